// The cost of one instance, printed as one table: whole instances run through the processor as a
// host runs them, the DSP units side by side with the framework's own units on the same audio,
// the slowest chunk around every command and jump, and the resident memory of an instance.
//
//     qorv_bench [--sections=instance,units,chunks,memory] [--instructions] [Google Benchmark flags]
//
// Run it through scripts/bench.sh. Times are CPU time of the measuring thread (time another
// process had the core is not counted), the median of several short repetitions spread over the
// run. --instructions adds callgrind's instructions per frame, which do not depend on the load.
// Profiling the worst case:
//     valgrind --tool=callgrind --instr-atstart=no build/bench/qorv_bench --profile-worst-case=48000
//     perf record -e cpu-clock -g build/bench/qorv_bench --profile-worst-case=48000 60
// (the number after the rate is the seconds rendered; perf also sees the set-up, which enough
// seconds make small).

#include "Figures.h"
#include "Rows.h"
#include "Subprocesses.h"
#include "WorstChunks.h"

#include "dsp/simd/Width.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace qorv::bench;

namespace
{
// Many short repetitions, interleaved at random with every other row's, so that a spell of load
// from other processes touches every row a little rather than one row a lot.
constexpr int repetitions = 9;
constexpr double warmUpSeconds = 0.05;
constexpr double minSeconds = 0.15;
// Fewer and shorter for each of the many programs: the median over them evens the noise out.
constexpr int presetRepetitions = 3;
constexpr double presetSeconds = 0.05;
constexpr int worstChunkTries = 9;

/** The memory rows' ceilings: what this program measured for an instance before any work on its
    cost began (75.8, 150.2 and 299.1 MB), rounded up. Nearly all of it is the 180 s memory and
    the looper's buffers, zero-filled at preparation so that no page faults on the audio thread. */
struct MemoryCeiling
{
    double rate;
    double megabytes;
};
constexpr MemoryCeiling memoryCeilings[] { { 48000.0, 76.0 }, { 96000.0, 151.0 }, { 192000.0, 300.0 } };

//==============================================================================
/** CPU ns per iteration of a benchmark: its fastest repetition, the figure the table goes by
    (the load of other processes only ever adds time), and the median of its repetitions. */
struct Timing
{
    double fastest = -1.0;
    double median = -1.0;
};

/** Every benchmark that ran, by name. */
std::map<std::string, Timing> results;

class Collector final : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext (const Context&) override { return true; }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            if (run.error_occurred)
                continue;
            auto& timing = results[run.run_name.function_name];
            const double ns = run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                timing.median = ns;
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "fastest")
                timing.fastest = ns;
        }
    }
};

std::string programBenchmarkName (int program)
{
    return "preset " + std::to_string (program);
}

struct Sections
{
    bool instance = true, units = true, chunks = true, memory = true, instructions = false;

    bool wants (const Row& row) const { return row.section == Row::Section::instance ? instance : units; }
};

double fastestOf (const std::vector<double>& v)
{
    return *std::min_element (v.begin(), v.end());
}

void configure (benchmark::internal::Benchmark* b, int reps, double seconds)
{
    b->Unit (benchmark::kNanosecond)
        ->MinWarmUpTime (warmUpSeconds)
        ->MinTime (seconds)
        ->Repetitions (reps)
        ->ReportAggregatesOnly (true)
        ->ComputeStatistics ("fastest", fastestOf);
}

void registerBenchmarks (const Sections& sections)
{
    for (const auto& row : rows())
    {
        if (! sections.wants (row))
            continue;

        if (row.presets)
        {
            for (int program = 0; program < numPrograms(); ++program)
                configure (benchmark::RegisterBenchmark (programBenchmarkName (program).c_str(),
                                                         [program] (benchmark::State& state)
                                                         {
                                                             const auto iteration = startProgram (program);
                                                             for (auto _ : state)
                                                                 iteration();
                                                         }),
                           presetRepetitions, presetSeconds);
            continue;
        }

        configure (benchmark::RegisterBenchmark (row.name.c_str(),
                                                 [&row] (benchmark::State& state)
                                                 {
                                                     const auto iteration = row.start();
                                                     for (auto _ : state)
                                                         iteration();
                                                 }),
                   repetitions, minSeconds);
    }
}

/** ns per frame of a row; -1 when it did not run. The preset row: the median over the programs. */
Timing nanosPerFrame (const Row& row)
{
    const auto perFrame = [] (Timing t) {
        return Timing { t.fastest / framesPerIteration, t.median / framesPerIteration };
    };
    if (row.presets)
    {
        std::vector<double> fastest, medians;
        for (int program = 0; program < numPrograms(); ++program)
            if (const auto found = results.find (programBenchmarkName (program)); found != results.end())
            {
                fastest.push_back (found->second.fastest);
                medians.push_back (found->second.median);
            }
        return fastest.empty() ? Timing {} : perFrame ({ median (fastest), median (medians) });
    }
    const auto found = results.find (row.name);
    return found == results.end() || found->second.fastest <= 0.0 ? Timing {} : perFrame (found->second);
}

const Row* rowNamed (const std::string& name)
{
    for (const auto& row : rows())
        if (row.name == name)
            return &row;
    return nullptr;
}

//==============================================================================
// The table.

std::string fromFile (const char* path, const std::string& key)
{
    std::ifstream file (path);
    std::string line;
    while (std::getline (file, line))
        if (key.empty() || line.rfind (key, 0) == 0)
            return key.empty() ? line : line.substr (line.find (':') + 2);
    return "?";
}

std::string loadAverage()
{
    const auto line = fromFile ("/proc/loadavg", {});
    return line.substr (0, line.find (' '));
}

std::string fixed (double v, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof text, "%.*f", decimals, v);
    return text;
}

const char* verdict (bool met)
{
    return met ? "yes" : "NO";
}

/** The columns every instance and unit row has; the instruction count and the reference follow. */
void printRowStart (const std::string& label, const std::string& rate, const std::string& fastest,
                    const std::string& median, const std::string& realTime, const std::string& core,
                    const std::string& goal, const std::string& met)
{
    std::printf ("%-34s %7s %9s %9s %10s %9s  %-10s %-4s", label.c_str(), rate.c_str(), fastest.c_str(), median.c_str(),
                 realTime.c_str(), core.c_str(), goal.c_str(), met.c_str());
}

void printRows (Row::Section section, const std::map<std::string, double>& instructions)
{
    for (const auto& row : rows())
    {
        if (row.section != section)
            continue;

        const auto ns = nanosPerFrame (row);
        if (ns.fastest <= 0.0)
        {
            std::printf ("%-34s %7s  not measured\n", row.label.c_str(), rateText (row.rate).c_str());
            continue;
        }
        const double realTime = 1.0e9 / row.rate / ns.fastest;
        const double percent = 100.0 / realTime;

        double ratio = -1.0;
        if (const auto* reference = rowNamed (row.reference); reference != nullptr)
            if (const auto against = nanosPerFrame (*reference); against.fastest > 0.0)
                ratio = ns.fastest / against.fastest;
        // A goal on the ratio cannot be judged when the reference did not run (a filtered run).
        const bool judged = row.meets && (row.reference.empty() || ratio >= 0.0);
        const std::string met = judged ? verdict (row.meets (percent, ratio)) : "";

        printRowStart (row.label, rateText (row.rate), fixed (ns.fastest, 1), fixed (ns.median, 1),
                       fixed (realTime, 0) + " x", fixed (percent, 3) + " %", row.goal, met);
        if (! instructions.empty())
        {
            const auto found = instructions.find (row.name);
            std::printf (" %9s", found == instructions.end() ? "-" : fixed (found->second, 0).c_str());
        }
        if (ratio >= 0.0)
            std::printf ("  %s x %s", fixed (ratio, ratio < 10.0 ? 2 : 0).c_str(), row.reference.c_str());
        std::printf ("\n");
    }
}

void printRowHead (const char* first, bool counted, const char* last)
{
    printRowStart (first, "rate", "ns/frame", "median", "real time", "core", "goal", "met");
    if (counted)
        std::printf (" %9s", "Ir/frame");
    std::printf ("  %s\n", last);
}

void printTable (const Sections& run, const std::vector<WorstChunk>& chunks, const std::vector<double>& megabytes,
                 const std::map<std::string, double>& instructions, const std::string& loadBefore)
{
    const std::string rule (118, '-');
    const bool counted = ! instructions.empty();

    std::printf ("\nQORV ZEMBROVA: the cost of one instance\n");
    std::printf ("machine: %s, nproc %u; load average %s before, %s after\n",
                 fromFile ("/proc/cpuinfo", "model name").c_str(), std::thread::hardware_concurrency(),
                 loadBefore.c_str(), loadAverage().c_str());
    std::printf (
        "ns/frame: CPU time of the measuring thread per stereo frame, the fastest of %d repetitions of at least\n"
        "%.2f s (each after %.2f s of warm-up, interleaved at random across the rows), as other processes only\n"
        "ever add time; median: the median of the repetitions. Real time, core share, goals and ratios go by\n"
        "ns/frame. Presets: %d repetitions of %.2f s each, the median over the programs. Noise at -6 dBFS in;\n"
        "the host plays at 120 bpm.\n",
        repetitions, minSeconds, warmUpSeconds, presetRepetitions, presetSeconds);
    std::printf ("The engine's widest loops run %s.\n",
                 qorv::kyt::simd::widest() == qorv::kyt::simd::Width::eight ? "eight lanes at a time (AVX2)" : "four lanes at a time (this processor has no AVX2)");
    if (counted)
        std::printf ("Ir/frame: instructions per stereo frame under callgrind, which do not depend on the load; counted\n"
                     "on the four-lane loops, as callgrind cannot decode every AVX2 instruction.\n");

    if (run.instance)
    {
        std::printf ("%s\nWHOLE INSTANCE: QorvKytProcessor::processBlock with a play head, stereo, host blocks of %d\n",
                     rule.c_str(), framesPerIteration);
        std::printf ("(worst case: every stage at its heaviest, the looper dubbing a 32 s loop; worstCaseSettings in "
                     "bench/HostRun.cpp)\n");
        printRowHead ("case", counted, "");
        printRows (Row::Section::instance, instructions);
    }

    if (run.units)
    {
        std::printf ("%s\nUNITS: public interface, settings per chunk of %d, stereo; core share at the unit's rate\n",
                     rule.c_str(), unitChunk);
        printRowHead ("unit", counted, "cost against its reference, same run");
        printRows (Row::Section::units, instructions);
    }

    if (! chunks.empty())
    {
        std::printf (
            "%s\nWORST CHUNK: the worst case at %s in host blocks of %d (one chunk each), budget %.1f us a chunk\n",
            rule.c_str(), rateText (chunkRate).c_str(), chunkFrames, chunkBudgetMicros);
        std::printf ("%-54s %9s %11s %9s %10s %-7s %s\n", "command or jump", "typical", "slowest", "budget", "raw max",
                     "goal", "met");
        for (const auto& c : chunks)
        {
            const double percent = 100.0 * c.slowestMicros / chunkBudgetMicros;
            std::printf ("%-54s %9s %11s %9s %10s %-7s %s\n", c.event.c_str(),
                         (fixed (c.typicalMicros, 1) + " us").c_str(), (fixed (c.slowestMicros, 1) + " us").c_str(),
                         (fixed (percent, 1) + " %").c_str(), (fixed (c.worstMicros, 1) + " us").c_str(), "< 50 %",
                         verdict (percent < 50.0));
        }
        std::printf (
            "(typical: the median chunk. slowest: the slowest chunk position after the event, each position's\n"
            "time its median over %d tries, which drops the machine's own hiccups. raw max: the slowest single\n"
            "chunk, hiccups included.)\n",
            chunks.front().tries);
    }

    if (! megabytes.empty())
    {
        std::printf ("%s\nMEMORY: resident growth of a process that makes and prepares one INIT instance\n",
                     rule.c_str());
        std::printf ("%-10s %10s   %-12s %s\n", "rate", "resident", "goal", "met");
        for (size_t k = 0; k < megabytes.size(); ++k)
        {
            const auto& ceiling = memoryCeilings[k];
            const double mb = megabytes[k];
            std::printf ("%-10s %10s   %-12s %s\n", rateText (ceiling.rate).c_str(),
                         mb < 0.0 ? "failed" : (fixed (mb, 1) + " MB").c_str(),
                         ("<= " + fixed (ceiling.megabytes, 0) + " MB").c_str(),
                         verdict (mb >= 0.0 && mb <= ceiling.megabytes));
        }
    }
    std::printf ("%s\n", rule.c_str());
}

//==============================================================================
/** Points HOME at a new folder, so the instances read no user's MIDI map and write nothing into
    the user's Music folder. Subprocesses inherit it. */
juce::File useTemporaryHome()
{
    char pattern[] = "/tmp/qorv-bench-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return {};
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);
    unsetenv ("XDG_MUSIC_DIR");
    return juce::File (home);
}

/** Reads the program's own flags; the others go to the benchmark library, with its random
    interleaving on unless the caller set it. */
Sections readFlags (int argc, char** argv, std::vector<std::string>& libraryArgs)
{
    Sections s;
    bool interleavingGiven = false;
    libraryArgs = { argv[0] };
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.rfind ("--sections=", 0) == 0)
        {
            const auto list = "," + arg.substr (11) + ",";
            const auto has = [&] (const char* name)
            { return list.find (std::string (",") + name + ",") != std::string::npos; };
            s.instance = has ("instance");
            s.units = has ("units");
            s.chunks = has ("chunks");
            s.memory = has ("memory");
            continue;
        }
        if (arg == "--instructions")
        {
            s.instructions = true;
            continue;
        }
        interleavingGiven = interleavingGiven || arg.rfind ("--benchmark_enable_random_interleaving", 0) == 0;
        libraryArgs.push_back (arg);
    }
    if (! interleavingGiven)
        libraryArgs.push_back ("--benchmark_enable_random_interleaving=true");
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = useTemporaryHome();
    if (const int code = runAsSubprocess (argc, argv); code >= 0)
    {
        home.deleteRecursively();
        return code;
    }

    std::vector<std::string> libraryArgs;
    const auto run = readFlags (argc, argv, libraryArgs);
    std::vector<char*> libraryArgv;
    for (auto& a : libraryArgs)
        libraryArgv.push_back (a.data());
    int libraryArgc = (int) libraryArgv.size();

    const auto loadBefore = loadAverage();
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        benchmark::Initialize (&libraryArgc, libraryArgv.data());

        if (run.instance || run.units)
        {
            registerBenchmarks (run);
            Collector collector;
            benchmark::RunSpecifiedBenchmarks (&collector);
            releaseRows();
        }

        std::vector<WorstChunk> chunks;
        if (run.chunks)
            chunks = measureWorstChunks (worstChunkTries);

        std::vector<double> megabytes;
        if (run.memory)
        {
            std::fprintf (stderr, "measuring resident memory\n");
            for (const auto& ceiling : memoryCeilings)
                megabytes.push_back (residentMegabytesOfOneInstance (ceiling.rate));
        }

        std::map<std::string, double> instructions;
        if (run.instructions && (run.instance || run.units))
        {
            if (canCountInstructions())
                instructions = countInstructions ([&run] (const Row& row) { return run.wants (row); });
            else
                std::fprintf (stderr, "no instruction counts: valgrind or its headers are missing\n");
        }

        printTable (run, chunks, megabytes, instructions, loadBefore);
        benchmark::Shutdown();
    }
    home.deleteRecursively();
    return 0;
}
