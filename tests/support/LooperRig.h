#pragma once

// A looper played the way the engine plays it, and the signals and loops its tests feed it.
// Plain C++: no framework.

#include "ToneLevel.h"

#include "dsp/DspShared.h"
#include "engine/looper/Looper.h"
#include "model/ParamMaths.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace qorv::test::looper
{
using namespace qorv::kyt;

inline constexpr double lowRate = 4000.0; // crossfade 24 frames, 32 s = 128000 frames
inline constexpr double twoPi = 6.283185307179586;

using Input = std::function<std::pair<float, float> (long)>;

inline Input silence()
{
    return [] (long) { return std::pair<float, float> { 0.0f, 0.0f }; };
}

inline Input sine (double hz, double rate, float amplitude = 0.5f)
{
    return [=] (long n)
    {
        const auto v = (float) (amplitude * std::sin (twoPi * hz * (double) n / rate));
        return std::pair<float, float> { v, v };
    };
}

/** Power of one frequency in a signal (goertzelPower under the name the looper tests use). */
inline double goertzel (const std::vector<float>& x, double hz, double rate)
{
    return goertzelPower (x, hz, rate);
}

/** A looper played the way the engine plays it: chunks of 32 samples, the beat clock built
    per sample from a host transport, the loop's playback collected as in THROUGH FX. */
struct Rig
{
    LoopTelemetry shown;
    Looper looper { shown };
    ParamVector settings = paramDefaults();
    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;
    bool hasPpq = true;
    long sampleCount = 0;               // samples played so far: the input's time
    bool wholeChunks = false;           // each chunk through process, as the engine plays it, not sample by sample
    std::vector<float> outL, outR;      // what the loop added during the last run
    int mostCopiedInAChunk = 0;

    explicit Rig (double rate = lowRate, bool synced = false)
    {
        looper.prepare (rate);
        settings[param::loopSync] = synced ? 1.0f : 0.0f;
    }

    double spb() const { return samplesPerBeat (bpm, looper.sampleRate()); }

    void run (int frames, const Input& input = silence())
    {
        frames = std::max (0, frames);
        outL.assign ((size_t) frames, 0.0f);
        outR.assign ((size_t) frames, 0.0f);
        for (int done = 0; done < frames;)
        {
            const int count = std::min (32, frames - done);
            const double s = spb();
            const bool clockRuns = playing || ! hasPpq;
            looper.beginChunk (loopSettingsFrom (settings), ppq, s);
            if (wholeChunks)
            {
                float inL[32], inR[32];
                for (int i = 0; i < count; ++i)
                    std::tie (inL[i], inR[i]) = input (sampleCount + done + i);
                looper.process (inL, inR, &outL[(size_t) done], &outR[(size_t) done], count,
                                LoopClockRun { ppq, clockRuns ? 1.0 / s : 0.0, clockRuns, s, hasPpq, clockRuns });
            }
            else
            {
                for (int i = 0; i < count; ++i)
                {
                    const LoopClock clock { clockRuns ? ppq + i / s : ppq, s, hasPpq, clockRuns };
                    const auto [inL, inR] = input (sampleCount + done + i);
                    looper.processSample (inL, inR, outL[(size_t) (done + i)], outR[(size_t) (done + i)], clock);
                }
            }
            mostCopiedInAChunk = std::max (mostCopiedInAChunk, looper.readout().framesCopiedThisChunk);
            if (clockRuns)
                ppq += count / s;
            done += count;
        }
        sampleCount += frames;
    }

    /** Posts bits and runs one chunk. */
    void press (int bits, const Input& input = silence())
    {
        looper.post (bits);
        run (32, input);
    }

    /** A free loop of `frames` (a multiple of 32) of the input, closed, seam finished. */
    void recordFree (int frames, const Input& input)
    {
        settings[param::loopSync] = 0.0f;
        looper.post (LoopCommand::loop);
        run (frames, input);
        press (LoopCommand::loop, input);
        run (64, input);
    }

    std::vector<float> activeLeft() const
    {
        LoopAudio audio;
        return looper.copyLoop (audio) ? audio.left : std::vector<float> {};
    }

    float peak() const
    {
        float p = 0.0f;
        for (const float v : outL)
            p = std::max (p, std::abs (v));
        return p;
    }
};

/** Hands over a loop with a known content, at the looper's rate. */
inline bool handOver (Looper& looper, const std::vector<float>& audio, LoopSnapshot description)
{
    return looper.handOverLoop (audio.data(), audio.data(), (int) audio.size(), looper.sampleRate(), description);
}

inline std::vector<float> ramp (int frames, float scale = 1.0f)
{
    std::vector<float> v ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        v[(size_t) i] = scale * ((float) (i % 1000) / 1000.0f - 0.5f);
    return v;
}

inline LoopSnapshot freeLoop (int state = (int) LoopState::Playing)
{
    LoopSnapshot d;
    d.state = state;
    d.layers = 1;
    return d;
}

inline LoopSnapshot lockedLoop (double beats, double startBeat, double spb)
{
    LoopSnapshot d;
    d.state = (int) LoopState::Playing;
    d.locked = true;
    d.loopBeats = beats;
    d.startBeat = startBeat;
    d.samplesPerBeat = spb;
    d.layers = 1;
    return d;
}

} // namespace qorv::test::looper
