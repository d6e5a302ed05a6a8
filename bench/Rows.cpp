/*
 * Builds the benchmark's rows once and hands each row a start function that makes its subject
 * lazily and returns the per-iteration work. Whole instances and units live in two static maps
 * keyed by row name, so the first start of a row pays for set-up and warm-up, and later
 * repetitions reuse the same object. The preset row has no start of its own: the caller registers
 * one benchmark per program and goes through startProgram, which shares a single instance among
 * all programs. releaseRows empties both maps, destroying every instance and unit, and is called
 * once all benchmarks have run.
 */
#include "Rows.h"

#include "Figures.h"
#include "HostRun.h"
#include "UnitAdapters.h"

#include "engine/echo/EchoUnit.h"
#include "engine/space/SpaceUnit.h"
#include "model/EffectType.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace qorv::bench
{

namespace
{
    using qorv::kyt::EffectType;

    //==========================================================================
    // Whole instances. Each is made and set up the first time its row starts and lives until
    // releaseRows(), so the repetitions of its benchmark can be spread over the whole run; the
    // units below are kept the same way.

    std::map<std::string, std::unique_ptr<HostRun>>& instances()
    {
        static std::map<std::string, std::unique_ptr<HostRun>> m;
        return m;
    }

    // Keyed by name only: the first call makes the instance and runs setUp, and later calls with
    // the same name return it untouched, ignoring rate and setUp.
    HostRun& instance (const std::string& name, double rate, const std::function<void (HostRun&)>& setUp)
    {
        auto& run = instances()[name];
        if (run == nullptr)
        {
            std::fprintf (stderr, "setting up %s\n", name.c_str());
            run = std::make_unique<HostRun> (rate, framesPerIteration);
            setUp (*run);
        }
        return *run;
    }

    Row instanceRow (const std::string& label, double rate, std::string goal,
                     std::function<bool (double, double)> meets, std::function<void (HostRun&)> setUp)
    {
        Row row;
        row.section = Row::Section::instance;
        // The name keys both the instance map and the benchmark, so the two worst-case rows stay
        // apart, for example "worst case 48 kHz" and "worst case 192 kHz".
        row.name = label + " " + rateText (rate);
        row.label = label;
        row.rate = rate;
        row.goal = std::move (goal);
        row.meets = std::move (meets);
        // Captures name, rate and setUp by value, so the start function stays usable after this
        // function returns.
        row.start = [name = row.name, rate, setUp]() -> Iteration
        {
            auto* run = &instance (name, rate, setUp);
            return [run] { run->renderBlock(); };
        };
        return row;
    }

    //==========================================================================
    // Units: 48 kHz, chunks of 32, all on the same noise.

    struct UnitRun
    {
        std::unique_ptr<UnitUnderTest> unit;
        // Seed 3 keeps the unit noise apart from the host runs' noise, and the odd length shifts
        // the chunk offsets on each pass.
        juce::AudioBuffer<float> input = makeNoise ((int) (unitRate * 1.5) + 17, 3);
        std::vector<float> outLeft = std::vector<float> (unitChunk), outRight = std::vector<float> (unitChunk);
        int position = 0;

        void iterate() noexcept
        {
            for (int done = 0; done < framesPerIteration; done += unitChunk)
            {
                // Wraps before a chunk would run past the noise, so every chunk is whole. A tail
                // shorter than a chunk is never read.
                if (position + unitChunk > input.getNumSamples())
                    position = 0;
                unit->processChunk (input.getReadPointer (0, position), input.getReadPointer (1, position),
                                    outLeft.data(), outRight.data(), unitChunk);
                // These calls keep the compiler from dropping the unit's output writes as unused,
                // which would make the timing meaningless.
                benchmark::DoNotOptimize (outLeft.data());
                benchmark::DoNotOptimize (outRight.data());
                benchmark::ClobberMemory();
                position += unitChunk;
            }
        }
    };

    std::map<std::string, std::unique_ptr<UnitRun>>& units()
    {
        static std::map<std::string, std::unique_ptr<UnitRun>> m;
        return m;
    }

    Row unitRow (const std::string& name, std::string reference, std::string goal,
                 std::function<bool (double, double)> meets, std::function<std::unique_ptr<UnitUnderTest>()> make)
    {
        Row row;
        row.section = Row::Section::units;
        row.name = row.label = name;
        row.rate = unitRate;
        row.reference = std::move (reference);
        row.goal = std::move (goal);
        row.meets = std::move (meets);
        row.start = [name, make]() -> Iteration
        {
            auto& run = units()[name];
            if (run == nullptr)
            {
                run = std::make_unique<UnitRun>();
                run->unit = make();
                // Warm-up runs whole iterations: (int) (2 × unitRate) / framesPerIteration of
                // them, rounded down.
                run->unit->prepare (unitRate);
                // Two seconds first, so that the lines and tails are full of sound, as in use.
                for (int i = 0; i < (int) (2.0 * unitRate) / framesPerIteration; ++i)
                    run->iterate();
            }
            // Holds a raw pointer into the map's UnitRun, which stays valid until releaseRows.
            return [r = run.get()] { r->iterate(); };
        };
        return row;
    }

    std::vector<Row> buildRows()
    {
        // meets is called with (percent of a core, ratio to the reference), and each helper judges
        // only one of the two.
        const auto percentAtMost = [] (double limit) { return [limit] (double p, double) { return p <= limit; }; };
        const auto ratioAtMost = [] (double limit) { return [limit] (double, double r) { return r <= limit; }; };

        std::vector<Row> list;
        list.push_back (instanceRow ("INIT", 48000.0, "<= 0.25 %", percentAtMost (0.25), [] (HostRun&) {}));

        // MEDIAN OVER THE FACTORY PRESETS: one benchmark per program of the host's list (see
        // startProgram), the row shows their median. It follows getNumPrograms(), so it stays
        // right whatever the list holds.
        Row presets;
        presets.section = Row::Section::instance;
        presets.name = "factory presets";
        presets.label = "factory presets, median of " + std::to_string (numPrograms());
        presets.rate = 48000.0;
        presets.goal = "<= 1 %";
        presets.meets = percentAtMost (1.0);
        presets.presets = true;
        // With presets set and no start, this row's time comes from the per-program benchmarks and
        // is their median, via nanosPerFrame.
        list.push_back (presets);

        list.push_back (instanceRow ("worst case", 48000.0, "<= 2 %", percentAtMost (2.0), setUpWorstCase));
        list.push_back (instanceRow ("worst case", 192000.0, "<= 8 %", percentAtMost (8.0), setUpWorstCase));
        list.push_back (instanceRow ("GRAIN at density 1", 48000.0, {}, {},
                                     [] (HostRun& run)
                                     {
                                         fillMemoryBeyondReach (run);
                                         run.set (grainDensityOneSettings());
                                         run.renderSeconds (2.0);
                                     }));

        const std::string copyName = "copy of the audio (floor)";
        const std::string reverbName = "juce::dsp::Reverb";
        const std::string delayName = "juce::dsp::DelayLine, Lagrange";
        // The copy floor serves as the reference for the framework units and the slot rows. SPACE
        // rows are judged against the reverb, and ECHO rows against the delay line.
        list.push_back (unitRow (copyName, {}, {}, {}, makeCopyFloor));
        list.push_back (unitRow (reverbName, copyName, {}, {}, makeFrameworkReverb));
        for (int kind = 0; kind < qorv::kyt::numSpaceKinds; ++kind)
            list.push_back (unitRow ("SPACE " + spaceKindName (kind), reverbName, "<= 1.0 x", ratioAtMost (1.0),
                                     [kind] { return makeSpaceUnit (kind); }));
        list.push_back (unitRow (delayName, copyName, {}, {}, makeFrameworkDelay));
        for (int kind = 0; kind < qorv::kyt::numEchoKinds; ++kind)
            list.push_back (unitRow ("ECHO " + echoKindName (kind), delayName, "<= 3 x", ratioAtMost (3.0),
                                     [kind] { return makeEchoUnit (kind); }));
        // Every type a slot can hold, so that the heaviest one (the worst case puts it in both
        // slots) shows.
        for (int type = (int) EffectType::Drive; type < qorv::kyt::numEffectTypes; ++type)
            list.push_back (unitRow ("slot " + effectTypeName (type), copyName, {}, {},
                                     [type] { return makeEffectSlot (type); }));
        return list;
    }
} // namespace

const std::vector<Row>& rows()
{
    static const std::vector<Row> list = buildRows();
    return list;
}

int numPrograms()
{
    // A throwaway processor is made once, only to count the programs.
    static const int n = QorvKytProcessor().getNumPrograms();
    return n;
}

Iteration startProgram (int program)
{
    // Every program shares this one instance. Its name differs from every instanceRow name,
    // because those always end in a rate.
    auto* run = &instance ("factory presets", 48000.0, [] (HostRun&) {});
    // Remembers the loaded program, so back-to-back starts of the same program skip reloading.
    // Under random interleaving, a reload happens whenever a different program comes up.
    static int loaded = -1;
    if (loaded != program)
    {
        run->processor().setCurrentProgram (program);
        run->processor().timerCallback();
        // One second after the program change lets the new settings settle. This runs before the
        // benchmark's timed loop, so it is not counted.
        run->renderSeconds (1.0);
        loaded = program;
    }
    return [run] { run->renderBlock(); };
}

void releaseRows()
{
    // Destroying each HostRun sets its play head back to null and releases the processor's
    // resources.
    instances().clear();
    units().clear();
}

} // namespace qorv::bench
