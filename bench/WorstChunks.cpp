#include "WorstChunks.h"

#include "Figures.h"
#include "HostRun.h"

#include "engine/looper/Looper.h"
#include "model/ParamMaths.h"
#include "model/ParamSpec.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace qorv::bench
{

using namespace qorv::kyt;

double threadCpuNanos() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1.0e9 * (double) t.tv_sec + (double) t.tv_nsec;
}

namespace
{
    /** The worst case at 192 kHz in blocks of one chunk, a second instance whose memory FROM can
        read, and the chunk times of the try being measured, in the order they ran. */
    struct Stage
    {
        HostRun run { chunkRate, chunkFrames };
        HostRun other { chunkRate, chunkFrames };
        ParamVector worstValues {};
        std::vector<double> tryNanos;
        bool advanceOther = false;

        Looper& looper() { return run.processor().engine.looper; }

        /** Times every chunk of a window that starts now. */
        void window (double seconds)
        {
            const int chunks = (int) (seconds * chunkRate / chunkFrames);
            for (int c = 0; c < chunks; ++c)
            {
                const double start = threadCpuNanos();
                run.renderBlock();
                tryNanos.push_back (threadCpuNanos() - start);
                if (advanceOther)
                    other.renderBlock(); // the band member FROM reads runs on too
            }
        }

        /** Posts UNDO or REDO and times the window after it; stops unless the layers swapped. */
        void swapLayers (int command, double seconds)
        {
            const int before = looper().readout().activeLayer;
            looper().post (command);
            window (seconds);
            require (looper().readout().activeLayer != before, "UNDO or REDO did not swap the layers");
        }

        /** Sets parameters as host automation (untimed), then times the window after it. */
        void afterSetting (const std::vector<Setting>& settings, double seconds)
        {
            run.set (settings);
            window (seconds);
        }

        /** Loads a whole parameter vector as one undo step, as a preset does (untimed), then times
            the window after it. */
        void afterLoading (const ParamVector& values, double seconds)
        {
            run.processor().applyValues (values.data(), "BENCH");
            window (seconds);
        }
    };

    // A change of kind, type, preset or memory does its work in the first chunks after it; what
    // it costs later is the steady cost of the new settings.
    constexpr double shortWindow = 0.02;
    // The UNDO copy of an overdub and the display refresh take a quarter of a second of chunks.
    constexpr double looperWindow = 0.3;

    struct Event
    {
        std::string name;
        std::function<void (Stage&)> once; // one try; the same chunks in the same order every time
    };

    /** Changes a choice parameter from the worst case's value to every other value and back. */
    void everyChoiceAndBack (Stage& s, int index)
    {
        const float home = s.worstValues[(size_t) index];
        const int count = (int) paramSpecs()[(size_t) index].choices.size();
        for (int v = 0; v < count; ++v)
        {
            if ((float) v == home)
                continue;
            s.afterSetting ({ { index, (float) v } }, shortWindow);
            s.afterSetting ({ { index, home } }, shortWindow);
        }
    }

    /** Every parameter somewhere in its range, as a RANDOM roll or a far preset; the same vector
        every time. */
    ParamVector farVector()
    {
        juce::Random random (18);
        ParamVector values {};
        for (int k = 0; k < numParams; ++k)
        {
            const auto& spec = paramSpecs()[(size_t) k];
            const float v = spec.minValue + random.nextFloat() * (spec.maxValue - spec.minValue);
            values[(size_t) k] = spec.kind == ParamKind::Float ? v : std::round (v);
        }
        values[param::bypass] = 0.0f;
        return values;
    }

    std::vector<Event> events()
    {
        return {
            { "none (steady: worst case, dubbing)", [] (Stage& s) { s.window (looperWindow); } },
            { "overdub start on a 32 s loop",
              [] (Stage& s)
              {
                  s.looper().post (LoopCommand::loop); // dubbing -> playing, untimed
                  s.run.renderSeconds (0.05);
                  require (s.looper().readout().state == LoopState::Playing, "the looper did not stop dubbing");
                  s.looper().post (LoopCommand::loop); // playing -> dubbing: the UNDO copy starts
                  s.window (looperWindow);
                  require (s.looper().readout().state == LoopState::Dubbing, "the looper did not dub again");
              } },
            { "UNDO (layer swap, display refresh)",
              [] (Stage& s)
              {
                  s.swapLayers (LoopCommand::undo, looperWindow);
                  s.looper().post (LoopCommand::redo); // back to the layer before, untimed
                  s.run.renderSeconds (looperWindow);
              } },
            { "REDO (layer swap, display refresh)",
              [] (Stage& s)
              {
                  s.looper().post (LoopCommand::undo); // untimed
                  s.run.renderSeconds (looperWindow);
                  s.swapLayers (LoopCommand::redo, looperWindow);
              } },
            { "ECHO kind change (to each kind, and back)", [] (Stage& s) { everyChoiceAndBack (s, param::echoType); } },
            { "SPACE kind change (to each kind, and back)",
              [] (Stage& s) { everyChoiceAndBack (s, param::spaceType); } },
            { "slot type change (COLOR, MOTION: each type, and back)",
              [] (Stage& s)
              {
                  everyChoiceAndBack (s, param::colorType);
                  everyChoiceAndBack (s, param::motionType);
              } },
            { "preset load (INIT, worst, random vector, worst)",
              [] (Stage& s)
              {
                  static const auto far = farVector();
                  s.afterLoading (paramDefaults(), shortWindow);
                  s.afterLoading (s.worstValues, shortWindow);
                  s.afterLoading (far, shortWindow);
                  s.afterLoading (s.worstValues, shortWindow);
              } },
            { "FROM switch (another memory, and back)",
              [] (Stage& s)
              {
                  auto& from = s.run.processor().engine.fromStore;
                  s.advanceOther = true;
                  from.store (s.other.processor().engine.ownStore.get(), std::memory_order_release);
                  s.window (shortWindow);
                  from.store (nullptr, std::memory_order_release);
                  s.window (shortWindow);
                  s.advanceOther = false;
              } },
            { "host position jump (64 bars back, and forth)",
              [] (Stage& s)
              {
                  const double beats = 64.0 * 4.0;
                  s.run.jumpBeats (-beats);
                  s.window (shortWindow);
                  s.run.jumpBeats (beats);
                  s.window (shortWindow);
              } },
        };
    }
} // namespace

std::vector<WorstChunk> measureWorstChunks (int tries)
{
    std::fprintf (stderr, "worst chunks: setting up the worst case at 192 kHz\n");
    auto stage = std::make_unique<Stage>();
    setUpWorstCase (stage->run);
    stage->worstValues = stage->run.processor().currentValues();
    fillMemoryBeyondReach (stage->other); // FROM then reads as much past as the own memory holds

    std::vector<WorstChunk> rows;
    for (const auto& event : events())
    {
        std::fprintf (stderr, "worst chunks: %s\n", event.name.c_str());
        std::vector<std::vector<double>> byTry;
        std::vector<double> all;
        for (int t = 0; t < tries; ++t)
        {
            stage->tryNanos.clear();
            event.once (*stage);
            byTry.push_back (stage->tryNanos);
            all.insert (all.end(), stage->tryNanos.begin(), stage->tryNanos.end());
            stage->run.renderSeconds (0.05); // settle between tries, untimed
        }

        // A try runs the same chunks in the same order every time, so the work an event causes
        // falls on the same positions in every try, while the machine's own hiccups (other
        // processes, the hypervisor) fall anywhere: the median of a position over the tries keeps
        // the first and drops the second.
        double slowest = 0.0;
        for (size_t position = 0; position < byTry.front().size(); ++position)
        {
            std::vector<double> atPosition;
            for (const auto& times : byTry)
                if (position < times.size())
                    atPosition.push_back (times[position]);
            slowest = std::max (slowest, median (atPosition));
        }

        WorstChunk row;
        row.event = event.name;
        row.typicalMicros = median (all) / 1000.0;
        row.slowestMicros = slowest / 1000.0;
        row.worstMicros = *std::max_element (all.begin(), all.end()) / 1000.0;
        row.tries = tries;
        rows.push_back (row);
    }
    return rows;
}

} // namespace qorv::bench
