// The memory qorv and the looper as a listener hears them: a 220 Hz sine at 0.25 played into the
// engine at 48 kHz and 120 bpm with the host running, measured at the output. A click shows as a
// second difference far above the sine's own, DC as a mean away from 0, crackle under automation
// as energy above 8 kHz that the same setting held still does not have. The settings the units
// multiply into their sound or their feedback, automated, as a listener hears them at the host's
// block edges: a ramp in blocks of 512 against the same ramp in blocks of 32.

#include "ToneLevel.h"
#include "core/ParamLayout.h"
#include "dsp/Coefficients.h"
#include "dsp/Svf.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace qorv::kyt;
using qorv::test::decibels;

namespace
{
    constexpr double rate = 48000.0;
    constexpr double bpm = 120.0;
    constexpr float amplitude = 0.25f;

    struct Setting
    {
        int index;
        float value;
    };

    /** A parameter moved in a straight line, one value per host block, as a host automates. */
    struct Sweep
    {
        int index = -1;
        float from = 0.0f, to = 0.0f;
        double startSeconds = 0.0, endSeconds = 0.0;
    };

    /** At a time: looper command bits to post, or a parameter to set. */
    struct Cue
    {
        double seconds;
        int loopBits;
        Setting setting { -1, 0.0f };
    };

    struct Take
    {
        std::vector<Setting> settings;
        double seconds = 5.0;
        int hostBlock = 512;
        double hz = 220.0;
        double inputEnds = 1.0e9; // seconds; silence after
        Sweep sweep {};
        std::vector<Cue> cues {};
    };

    struct Render
    {
        std::vector<float> in, out;
        static int frame (double seconds) { return (int) std::lround (seconds * rate); }
    };

    /** Plays the sine through a new engine in host blocks, each cut into chunks of 32 as the
        processor cuts them, the host playing from beat 0. The output is the left channel. */
    Render render (const Take& take)
    {
        Engine engine { paramDefaults() };
        engine.prepare (rate, 512);
        for (const auto& s : take.settings)
            engine.params[(size_t) s.index] = s.value;

        const int frames = Render::frame (take.seconds);
        Render r;
        r.in.resize ((size_t) frames);
        r.out.resize ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            if (i < take.inputEnds * rate)
                r.in[(size_t) i] = (float) (amplitude * std::sin (twoPi * take.hz * i / rate));

        const double spb = samplesPerBeat (bpm, rate);
        std::vector<float> right ((size_t) Engine::maxChunk);
        size_t nextCue = 0;
        for (int pos = 0; pos < frames; pos += take.hostBlock)
        {
            const double t = pos / rate;
            for (; nextCue < take.cues.size() && take.cues[nextCue].seconds <= t; ++nextCue)
            {
                const auto& cue = take.cues[nextCue];
                if (cue.loopBits != 0)
                    engine.looper.post (cue.loopBits);
                if (cue.setting.index >= 0)
                    engine.params[(size_t) cue.setting.index] = cue.setting.value;
            }
            const auto& sweep = take.sweep;
            if (sweep.index >= 0 && t >= sweep.startSeconds && t <= sweep.endSeconds)
            {
                const double x = (t - sweep.startSeconds) / (sweep.endSeconds - sweep.startSeconds);
                engine.params[(size_t) sweep.index] = (float) (sweep.from + (sweep.to - sweep.from) * x);
            }

            TransportInfo transport;
            transport.bpm = bpm;
            transport.ppq = pos / spb;
            transport.isPlaying = 1;
            transport.hasPpq = 1;

            const int n = std::min (take.hostBlock, frames - pos);
            float inPeak = 0.0f, outPeak = 0.0f;
            for (int off = 0; off < n; off += Engine::maxChunk)
            {
                const int count = std::min (Engine::maxChunk, n - off);
                float* left = r.out.data() + pos + off;
                std::copy_n (r.in.begin() + pos + off, count, left);
                std::copy_n (r.in.begin() + pos + off, count, right.begin());
                engine.chunkOffset = off;
                transport.ppq = engine.renderChunk (left, right.data(), count, transport, inPeak, outPeak);
            }
            engine.publishSubBlock (inPeak, outPeak, transport);
        }
        return r;
    }

    double largestSecondDifference (const std::vector<float>& x, double fromSeconds, double toSeconds)
    {
        double largest = 0.0;
        const int to = std::min ((int) x.size() - 1, Render::frame (toSeconds));
        for (int n = std::max (1, Render::frame (fromSeconds)); n < to; ++n)
        {
            const auto i = (size_t) n;
            largest = std::max (largest, std::abs ((double) x[i + 1] - 2.0 * x[i] + x[i - 1]));
        }
        return largest;
    }

    double mean (const std::vector<float>& x, double fromSeconds, double toSeconds)
    {
        double sum = 0.0;
        const int from = Render::frame (fromSeconds), to = Render::frame (toSeconds);
        for (int n = from; n < to; ++n)
            sum += x[(size_t) n];
        return sum / std::max (1, to - from);
    }

    /** Energy above `hz`: through a fourth-order Butterworth high-pass, the sum of squares. */
    double energyAbove (double hz, const std::vector<float>& x, double fromSeconds, double toSeconds)
    {
        const auto g = (float) prewarp (hz, rate);
        const float damping[] { 1.0f / 0.5412f, 1.0f / 1.3066f };
        const SvfCoefficients stages[] { { g, damping[0] }, { g, damping[1] } };
        SvfState state[2];
        double energy = 0.0;
        const int from = Render::frame (fromSeconds), to = Render::frame (toSeconds);
        for (int n = 0; n < to; ++n)
        {
            float y = x[(size_t) n];
            for (int s = 0; s < 2; ++s)
                y = state[s].tick (y, stages[s]).high (y, damping[s]);
            if (n >= from)
                energy += (double) y * y;
        }
        return energy;
    }

    /** The level above 5 kHz in dBFS: the mean square through the high-pass. */
    double levelAbove5k (const std::vector<float>& x, double fromSeconds, double toSeconds)
    {
        const int frames = std::max (1, Render::frame (toSeconds) - Render::frame (fromSeconds));
        return 10.0 * std::log10 (std::max (energyAbove (5000.0, x, fromSeconds, toSeconds) / frames, 1.0e-30));
    }

    enum class Figure
    {
        meanOutput,     // the output's mean over [from, to)
        clicks,         // largest second difference over [from, to), dB over the input sine's own
        loopClicks,     // the same of what the looper adds (output minus input)
        sweepAbove8k,   // energy above 8 kHz over [from, to), dB over the sweep's first value held
        // The sweep in host blocks of 512 against the same sweep in blocks of 32, over [from, to):
        rampClicksBy512Over32, // the largest second differences, dB apart
        rampAbove5kBy512Over32, // the levels above 5 kHz, dB apart
    };

    struct Case
    {
        std::string name;
        Take take;
        Figure figure;
        double from, to; // seconds measured
        double limit;    // the figure stays below it
    };

    double measure (const Case& c)
    {
        const auto r = render (c.take);
        switch (c.figure)
        {
            case Figure::meanOutput:
                return mean (r.out, c.from, c.to);
            case Figure::clicks:
            case Figure::loopClicks:
            {
                auto heard = r.out;
                if (c.figure == Figure::loopClicks)
                    for (size_t i = 0; i < heard.size(); ++i)
                        heard[i] -= r.in[i];
                // The sine's own, before any input stops.
                const double own = largestSecondDifference (r.in, 0.5, std::min (3.5, c.take.inputEnds - 0.1));
                return decibels (largestSecondDifference (heard, c.from, c.to) / own);
            }
            case Figure::sweepAbove8k:
            {
                auto held = c.take;
                held.settings.push_back ({ held.sweep.index, held.sweep.from });
                held.sweep = {};
                const auto still = render (held);
                const double swept = energyAbove (8000.0, r.out, c.from, c.to);
                return 10.0 * std::log10 (swept / energyAbove (8000.0, still.out, c.from, c.to));
            }
            case Figure::rampClicksBy512Over32:
            case Figure::rampAbove5kBy512Over32:
            {
                auto finer = c.take;
                finer.hostBlock = 32;
                const auto fine = render (finer);
                if (c.figure == Figure::rampAbove5kBy512Over32)
                    return std::abs (levelAbove5k (r.out, c.from, c.to) - levelAbove5k (fine.out, c.from, c.to));
                return std::abs (decibels (largestSecondDifference (r.out, c.from, c.to)
                                           / largestSecondDifference (fine.out, c.from, c.to)));
            }
        }
        return 0.0;
    }

    std::vector<Case> cases()
    {
        using namespace param;
        const Setting grain { qorvMode, 2 }, repeat { qorvMode, 1 }, pulse { qorvMode, 3 };
        const auto sweep = [] (int index, float from, float to) { return Sweep { index, from, to, 1.5, 3.5 }; };
        const auto sweepCase = [&] (const char* name, int index, float from, float to, int block)
        {
            Take take { { repeat, { index, from } }, 4.0, block };
            take.sweep = sweep (index, from, to);
            return Case { name, take, Figure::sweepAbove8k, 1.5, 3.5, 10.0 };
        };
        // Two bars at 120 bpm: recorded from the first bar line, closed at 4 s, wrapping at 8 and 12 s.
        const std::vector<Setting> twoBars { { loopBars, 2 } };
        const std::vector<Cue> record { { 0.0, LoopCommand::loop } };
        const std::vector<Cue> captureAWhile { { 1.0, 0, { qorvCapture, 1 } }, { 2.3, 0, { qorvCapture, 0 } } };

        return {
            { "GrainAtDensity1AndRegen1HoldsNoDc", { { grain, { qorvDensity, 1 }, { qorvRegen, 1.0f } }, 9.0 },
              Figure::meanOutput, 6.0, 9.0, 0.01 },
            { "GrainAtDensity1AndRegen1point2HoldsNoDc", { { grain, { qorvDensity, 1 }, { qorvRegen, 1.2f } }, 9.0 },
              Figure::meanOutput, 6.0, 9.0, 0.01 },
            { "Repeat1of16JoinsWithoutAClick", { { repeat, { qorvLength, 2 } } }, Figure::clicks, 1.0, 5.0, 10.0 },
            { "Repeat1of2JoinsWithoutAClick", { { repeat, { qorvLength, 10 } } }, Figure::clicks, 1.0, 5.0, 10.0 },
            sweepCase ("RepeatPitchSweptInBlocksOf64", qorvPitch, 0.0f, 12.0f, 64),
            sweepCase ("RepeatSpeedSweptInBlocksOf64", qorvSpeed, 1.0f, 2.0f, 64),
            sweepCase ("RepeatPitchSweptInBlocksOf512", qorvPitch, 0.0f, 12.0f, 512),
            sweepCase ("RepeatSpeedSweptInBlocksOf512", qorvSpeed, 1.0f, 2.0f, 512),
            { "ReleasingCaptureInRepeatLeavesNoClick",
              { { repeat }, 6.0, 512, 220.0, 1.0e9, {}, captureAWhile },
              Figure::clicks, 2.3, 6.0, 10.0 },
            { "PulseGateEdgesDoNotClick", { { pulse } }, Figure::clicks, 1.0, 5.0, 10.0 },
            { "LoopOfASineThatFitsItWrapsWithoutAClick", { twoBars, 13.0, 512, 220.0, 4.0, {}, record },
              Figure::loopClicks, 4.5, 13.0, 10.0 },
            { "LoopWhoseEndMissesItsHeadFadesAtTheWrap", { twoBars, 13.0, 512, 220.3, 4.0, {}, record },
              Figure::loopClicks, 4.5, 13.0, 10.0 },
            { "LoopRecordedWhileTheSineGoesOnWrapsWithoutAClick", { twoBars, 13.0, 512, 220.3, 1.0e9, {}, record },
              Figure::loopClicks, 4.5, 13.0, 10.0 },
        };
    }

    /** Each setting a unit multiplies into its sound or its feedback, ramped while the sine plays
        through it alone: in blocks of 512 it must sound as in blocks of 32, within 6 dB. */
    std::vector<Case> rampCases()
    {
        using namespace param;
        const Setting grain { qorvMode, 2 }, qorvOff { qorvMode, 0 };
        // Measured from the ramp's start to `until`.
        const auto ramp = [] (const char* name, std::vector<Setting> settings, Sweep sweep, Figure figure, double until)
        {
            settings.push_back ({ sweep.index, sweep.from });
            Take take { settings, 3.0, 512 };
            take.sweep = sweep;
            return Case { name, take, figure, sweep.startSeconds, until, 6.0 };
        };
        const auto clicks = Figure::rampClicksBy512Over32, above5k = Figure::rampAbove5kBy512Over32;
        const std::vector<Setting> echoAlone { qorvOff, { echoLevel, 1.0f } };
        const std::vector<Setting> spaceAlone { qorvOff, { spaceLevel, 1.0f } };
        return {
            // Steps of about 0.015 in blocks of 512, which the echo then repeats.
            ramp ("EchoFeedback", echoAlone, { echoFeedback, 0.0f, 0.88f, 1.0, 1.64 }, clicks, 3.0),
            // Where the grains overlap, their level is held by a gain that follows size and density.
            ramp ("GrainSize", { grain, { qorvDensity, 1.0f } }, { qorvSize, 20.0f, 250.0f, 1.0, 2.0 }, above5k, 2.0),
            ramp ("GrainDensity", { grain, { qorvSize, 300.0f } }, { qorvDensity, 0.3f, 1.0f, 1.0, 2.0 }, above5k, 2.0),
            ramp ("SpaceDecay", spaceAlone, { spaceDecay, 1.0f, 8.0f, 1.0, 3.0 }, above5k, 3.0),
            ramp ("AgeWow", { qorvOff }, { ageWow, 0.0f, 1.0f, 1.0, 3.0 }, above5k, 3.0),
        };
    }

    void PrintTo (const Case& c, std::ostream* os)
    {
        *os << c.name;
    }

    struct CleanPlayback : ::testing::TestWithParam<Case>
    {
    };
} // namespace

TEST_P (CleanPlayback, StaysBelowItsLimit)
{
    const auto& c = GetParam();
    const double figure = measure (c);
    RecordProperty ("figure", std::to_string (figure));
    if (c.figure == Figure::meanOutput)
    {
        EXPECT_LT (std::abs (figure), c.limit) << "mean over " << c.from << " to " << c.to << " s";
    }
    else
    {
        EXPECT_LT (figure, c.limit) << "dB over " << c.from << " to " << c.to << " s";
    }
}

INSTANTIATE_TEST_SUITE_P (MemoryQorvAndLooper, CleanPlayback, ::testing::ValuesIn (cases()),
                          [] (const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P (SettingsRampedAtBlockEdges, CleanPlayback, ::testing::ValuesIn (rampCases()),
                          [] (const ::testing::TestParamInfo<Case>& info) { return info.param.name; });
