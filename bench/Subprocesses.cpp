/*
 * Lets the benchmark program start copies of itself with special flags and read back what they
 * print or dump. runAsSubprocess is the child side: it matches argv against three flags and then
 * measures resident growth, counts one row under callgrind's client requests, or profiles the
 * worst case. The parent side builds the matching command lines: residentMegabytesOfOneInstance
 * parses one integer from standard output, and countInstructions runs valgrind once per row on a
 * pool of threads, then reads the dump files each child wrote into a shared temporary folder. The
 * flag strings are the only contract between the two sides.
 */
#include "Subprocesses.h"

#include "Figures.h"
#include "HostRun.h"
#include "Rows.h"

#include "dsp/simd/Width.h"
#include "model/ParamSpec.h"

#include <juce_events/juce_events.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QORV_HAS_CALLGRIND_REQUESTS 1
#else
// Without the valgrind header, RUNNING_ON_VALGRIND reads as zero and every client request expands
// to nothing, so the same code builds and runs uninstrumented; canCountInstructions then reports
// false.
#define QORV_HAS_CALLGRIND_REQUESTS 0
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qorv::bench
{

namespace
{
    // Each flag ends in '=' and its value is parsed straight after the prefix, so a child gets one
    // argument such as --count-instructions-of-row=3.
    constexpr const char* memoryFlag = "--resident-memory-of-one-instance=";
    constexpr const char* countFlag = "--count-instructions-of-row=";
    constexpr const char* profileFlag = "--profile-worst-case=";

    // Instruction counts are deterministic, so a short span is enough.
    constexpr double countedSeconds = 0.25;

    bool hasPrefix (const char* text, const char* prefix)
    {
        return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
    }

    juce::String self()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    }

    /** Runs a command to its end; its standard output, or nothing when it failed. */
    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        if (! child.start (command, juce::ChildProcess::wantStdOut))
            return {};
        const auto output = child.readAllProcessOutput();
        return child.getExitCode() == 0 ? output : juce::String();
    }

    //==========================================================================
    long long residentBytes()
    {
        long long pages = 0, resident = 0;
        // The second field of statm is the resident set in pages; if the file cannot be read both
        // stay zero and the result is 0.
        std::ifstream statm ("/proc/self/statm");
        statm >> pages >> resident;
        return resident * (long long) sysconf (_SC_PAGESIZE);
    }

    int printResidentGrowth (double rate)
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        // Touches the parameter specs before the first reading, so anything they set up on first
        // use is not counted as the instance's growth.
        qorv::kyt::paramSpecs();
        const auto before = residentBytes();
        HostRun instance (rate, framesPerIteration);
        instance.renderBlock();
        std::printf ("%lld\n", residentBytes() - before);
        return 0;
    }

    //==========================================================================
    int iterationsFor (double rate)
    {
        // At 48 kHz: 0.25 × 48000 / 512 = 23.4375, rounded up to 24 iterations, so the span is
        // never shorter than countedSeconds.
        return (int) std::ceil (countedSeconds * rate / framesPerIteration);
    }

    /** A few iterations uninstrumented, then the counted span, dumped under `name`. */
    void countSpan (const Iteration& iteration, int iterations, const std::string& name)
    {
        // The child starts with instrumentation off, so these warm-up calls, and any set-up they
        // trigger, stay out of the count.
        for (int i = 0; i < 4; ++i)
            iteration();
        CALLGRIND_START_INSTRUMENTATION;
        // Zeroing drops anything counted before the span; the dump is named so that readDumps can
        // match it to the row.
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < iterations; ++i)
            iteration();
        CALLGRIND_DUMP_STATS_AT (name.c_str());
        CALLGRIND_STOP_INSTRUMENTATION;
    }

    int countRow (size_t index)
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const auto& row = rows().at (index);
        const int iterations = iterationsFor (row.rate);
        // The preset row writes one dump per program, named by its number; the parent takes their
        // median, so the names only need to differ.
        if (row.presets)
            for (int program = 0; program < numPrograms(); ++program)
                countSpan (startProgram (program), iterations, "preset " + std::to_string (program));
        else
            countSpan (row.start(), iterations, row.name);
        releaseRows();
        return 0;
    }

    /** The instructions of every dump in callgrind's files for one subprocess, by dump name. */
    std::map<std::string, double> readDumps (const juce::File& folder, const juce::String& stem)
    {
        std::map<std::string, double> counts;
        // The stem is "rowN.", so the pattern takes every file that row's child wrote, and the dot
        // keeps row1 from also matching row10's files.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, stem + "*"))
        {
            juce::StringArray lines;
            file.readLines (lines);
            juce::String name;
            double total = -1.0;
            for (const auto& line : lines)
            {
                // A file without both a trigger name and a total is skipped.
                if (line.startsWith ("desc: Trigger: Client Request: "))
                    name = line.fromFirstOccurrenceOf ("Client Request: ", false, false).trim();
                else if (line.startsWith ("summary:") || line.startsWith ("totals:"))
                    total = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
            }
            if (name.isNotEmpty() && total >= 0.0)
                counts[name.toStdString()] = total;
        }
        return counts;
    }

} // namespace

// Returns -1 when argv matches no flag, so the caller carries on as the ordinary benchmark.
int runAsSubprocess (int argc, char** argv)
{
    // Valgrind cannot decode every AVX2 instruction: counted and profiled under it, the engine
    // takes its 128-bit paths, which do the same sums.
    if (RUNNING_ON_VALGRIND)
        qorv::kyt::simd::setWidest (qorv::kyt::simd::Width::four);
    if (argc == 2 && hasPrefix (argv[1], memoryFlag))
        return printResidentGrowth (std::atof (argv[1] + std::strlen (memoryFlag)));
    if (argc == 2 && hasPrefix (argv[1], countFlag))
        return countRow ((size_t) std::atoi (argv[1] + std::strlen (countFlag)));
    if ((argc == 2 || argc == 3) && hasPrefix (argv[1], profileFlag))
        return profileWorstCase (std::atof (argv[1] + std::strlen (profileFlag)),
                                 argc == 3 ? std::atof (argv[2]) : 2.0);
    return -1;
}

double residentMegabytesOfOneInstance (double rate)
{
    // The rate travels as an integer, so a fractional rate is truncated.
    const auto output = run ({ self(), memoryFlag + juce::String ((int) rate) });
    // Only a plain run of digits is accepted; empty output or a negative growth gives -1. The
    // bytes become decimal megabytes: 25000000 gives 25.0.
    return output.trim().containsOnly ("0123456789") && output.trim().isNotEmpty()
               ? (double) output.trim().getLargeIntValue() / 1.0e6
               : -1.0;
}

bool canCountInstructions()
{
    return QORV_HAS_CALLGRIND_REQUESTS != 0 && run ({ "valgrind", "--version" }).startsWith ("valgrind");
}

std::map<std::string, double> countInstructions (const std::function<bool (const Row&)>& wanted)
{
    const auto folder = juce::File::createTempFile ("qorv-callgrind");
    folder.createDirectory();

    const auto& list = rows();
    std::map<std::string, double> perFrame;
    std::mutex lock;
    std::atomic<size_t> next { 0 };

    const auto worker = [&]
    {
        // Each worker takes the next index from the shared counter, so every row goes to exactly
        // one worker; a worker stops once the index passes the end.
        for (size_t i = next++; i < list.size(); i = next++)
        {
            const auto& row = list[i];
            if (! wanted (row))
                continue;
            const auto stem = "row" + juce::String ((int) i) + ".";
            {
                const std::lock_guard<std::mutex> guard (lock);
                std::fprintf (stderr, "counting instructions: %s\n", row.name.c_str());
            }
            // Instrumentation starts off and only the spans between the start and stop requests
            // are counted; a failed child simply leaves no dumps, and its row is then absent.
            run ({ "valgrind", "--tool=callgrind", "--instr-atstart=no",
                   "--callgrind-out-file=" + folder.getChildFile (stem + "out").getFullPathName(), self(),
                   countFlag + juce::String ((int) i) });

            const auto dumps = readDumps (folder, stem);
            // At 48 kHz: 24 iterations × 512 = 12288 frames, so a total of 12,288,000 instructions
            // gives 1000 per frame.
            const double frames = (double) iterationsFor (row.rate) * framesPerIteration;
            std::vector<double> values;
            for (const auto& [name, total] : dumps)
                values.push_back (total / frames);

            const std::lock_guard<std::mutex> guard (lock);
            // An ordinary row needs exactly its own named dump; the preset row needs at least one.
            // A row with neither is left out of the map.
            if (row.presets ? ! values.empty() : dumps.count (row.name) == 1)
                perFrame[row.name] = row.presets ? median (values) : dumps.at (row.name) / frames;
        }
    };

    // Each subprocess is single-threaded and its count does not depend on the load, so several
    // run side by side.
    std::vector<std::thread> workers;
    // Half the hardware threads, but at least one even when the count is reported as 0.
    const auto count = std::max (1u, std::thread::hardware_concurrency() / 2);
    for (unsigned w = 0; w < count; ++w)
        workers.emplace_back (worker);
    for (auto& w : workers)
        w.join();

    folder.deleteRecursively();
    return perFrame;
}

int profileWorstCase (double rate, double seconds)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    HostRun instance (rate, framesPerIteration);
    // The set-up runs before instrumentation starts, so only the rendering is profiled.
    setUpWorstCase (instance);
    CALLGRIND_START_INSTRUMENTATION;
    instance.renderSeconds (seconds);
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
}

} // namespace qorv::bench
