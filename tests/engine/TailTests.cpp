// What a send of 0 does to the tails of ECHO and SPACE, through the whole engine: nothing is fed
// to a unit while its send is 0, but what it holds rings on. A short dip of the level leaves the
// tail as it was, a long one finds it decayed as it would be without the dip, and once the tail
// has died away nothing of it comes back. Neither way clicks.

#include "ChangeClick.h"

#include "model/ParamMaths.h"
#include "model/ParamSpec.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace qorv::kyt;
using qorv::test::Stereo;

namespace
{
    constexpr double rate = 48000.0;

    struct Setting
    {
        int index;
        float value;
    };

    /** A parameter held at 0 over whole host blocks: from the first block that starts at or after
        `startSeconds`, for `length` samples. */
    struct Dip
    {
        int index;
        double startSeconds;
        std::size_t length;
    };

    std::size_t at (double seconds)
    {
        return (std::size_t) std::lround (seconds * rate);
    }

    /** `seconds` of sound whose first 0.5 s are drums (hits at 0, 0.15 and 0.3 s, their noisy
        attacks and decaying bodies), faded out over the last 20 ms of them; silence after. */
    Stereo drums (double seconds)
    {
        Stereo s (at (seconds));
        for (double onset : { 0.0, 0.15, 0.3 })
        {
            const auto hit = qorv::test::drumSignal (s.size(), rate, at (onset), 0.5f);
            for (std::size_t n = 0; n < s.size(); ++n)
            {
                s.left[n] += hit.left[n];
                s.right[n] += hit.right[n];
            }
        }
        const std::size_t fadeFrom = at (0.48), end = at (0.5);
        for (std::size_t n = fadeFrom; n < s.size(); ++n)
        {
            const double t = n < end ? (double) (n - fadeFrom) / (double) (end - fadeFrom) : 1.0;
            const auto gain = (float) (0.5 + 0.5 * std::cos (3.141592653589793 * t));
            s.left[n] *= gain;
            s.right[n] *= gain;
        }
        return s;
    }

    /** The first sample of the dip: the start of the first host block at or after its time. */
    std::size_t dipStart (const Dip& dip, int block)
    {
        const std::size_t wanted = at (dip.startSeconds);
        return (wanted + (std::size_t) block - 1) / (std::size_t) block * (std::size_t) block;
    }

    /** The input through a new engine at 48 kHz on its own clock (120 bpm), in host blocks of
        `block` samples, each in chunks of at most 32; the parameters are set once per host block,
        as the processor does, with the dip's parameter at 0 during the dip. */
    Stereo render (const Stereo& input, const std::vector<Setting>& settings, int block, const Dip* dip = nullptr)
    {
        Engine engine { paramDefaults() };
        engine.prepare (rate, 512);
        const TransportInfo transport;
        Stereo out = input;
        for (std::size_t pos = 0; pos < out.size(); pos += (std::size_t) block)
        {
            engine.params = paramDefaults();
            for (const auto& s : settings)
                engine.params[(std::size_t) s.index] = s.value;
            if (dip != nullptr && pos >= dipStart (*dip, block) && pos < dipStart (*dip, block) + dip->length)
                engine.params[(std::size_t) dip->index] = 0.0f;

            const std::size_t end = std::min (out.size(), pos + (std::size_t) block);
            for (std::size_t first = pos; first < end; first += Engine::maxChunk)
            {
                const int count = (int) std::min<std::size_t> (Engine::maxChunk, end - first);
                float inPeak = 0.0f, outPeak = 0.0f;
                engine.chunkOffset = (int) (first - pos);
                engine.renderChunk (&out.left[first], &out.right[first], count, transport, inPeak, outPeak);
            }
        }
        return out;
    }

    /** The RMS of both channels over [from, to) seconds, in dB below full scale. */
    double levelDb (const Stereo& s, double from, double to)
    {
        double sum = 0.0;
        const std::size_t first = at (from), last = std::min (s.size(), at (to));
        for (std::size_t n = first; n < last; ++n)
            sum += (double) s.left[n] * s.left[n] + (double) s.right[n] * s.right[n];
        return 10.0 * std::log10 (std::max (sum / (double) (2 * (last - first)), 1.0e-60));
    }

    /** The largest sample-to-sample step of either channel over [from, to). */
    double largestStep (const Stereo& s, std::size_t from, std::size_t to)
    {
        double largest = 0.0;
        for (std::size_t n = std::max<std::size_t> (from, 1); n < std::min (to, s.size()); ++n)
            largest = std::max ({ largest, (double) std::abs (s.left[n] - s.left[n - 1]),
                                  (double) std::abs (s.right[n] - s.right[n - 1]) });
        return largest;
    }

    float peakFrom (const Stereo& s, std::size_t from)
    {
        float peak = 0.0f;
        for (std::size_t n = from; n < s.size(); ++n)
            peak = std::max ({ peak, std::abs (s.left[n]), std::abs (s.right[n]) });
        return peak;
    }

    using namespace param;
    // ECHO TAPE with feedback 0.8 at a level of 0.6; SPACE HALL with a decay of 10 s at 0.8.
    const std::vector<Setting> echoSetting { { echoType, 0.0f }, { echoFeedback, 0.8f }, { echoLevel, 0.6f } };
    const std::vector<Setting> spaceSetting { { spaceType, 0.0f }, { spaceDecay, 10.0f }, { spaceLevel, 0.8f } };
    // The MOTION slot's own ECHO: 3/4 beat, feedback 0.8, at full mix.
    const std::vector<Setting> slotEchoSetting { { motionType, 12.0f }, { motionA, 0.5f }, { motionB, 0.8f },
                                                 { motionMix, 1.0f } };
} // namespace

TEST (EchoAndSpaceTails, ALevelDippedTo0KeepsTheTailAndDoesNotClick)
{
    // The level falls to 0 for one host block at 1 s (or for three seconds) and comes back. While
    // it is 0 the unit is fed nothing, but the echoes and the room ring on: after the dip the tail
    // is heard at the level it has without the dip. The level glides down and back, so the dip
    // steps no more than the tail itself. The same for a slot's ECHO switched off long enough for
    // its smoothed mix to reach 0, and on again.
    const struct
    {
        const char* name;
        const std::vector<Setting>& settings;
        int dipped;
        int block;
        std::size_t dipLength;
        double from, to; // the stretch measured, seconds
    } cases[] {
        { "ECHO, one block of 512", echoSetting, echoLevel, 512, 512, 1.1, 2.0 },
        { "ECHO, one block of 64", echoSetting, echoLevel, 64, 64, 1.1, 2.0 },
        { "ECHO, 3 s", echoSetting, echoLevel, 512, at (3.0), 4.1, 5.0 },
        { "SPACE, one block of 512", spaceSetting, spaceLevel, 512, 512, 1.1, 2.0 },
        { "SPACE, one block of 64", spaceSetting, spaceLevel, 64, 64, 1.1, 2.0 },
        { "SPACE, 3 s", spaceSetting, spaceLevel, 512, at (3.0), 4.1, 5.0 },
        { "MOTION ECHO switched off for 0.6 s", slotEchoSetting, motionOn, 512, at (0.6), 1.7, 2.5 },
    };

    for (const auto& c : cases)
    {
        const auto input = drums (c.to + 0.1);
        const Dip dip { c.dipped, 1.0, c.dipLength };
        const auto steady = render (input, c.settings, c.block);
        const auto dipped = render (input, c.settings, c.block, &dip);

        const double kept = levelDb (steady, c.from, c.to), heard = levelDb (dipped, c.from, c.to);
        std::printf ("[   INFO   ] %s: the tail from %.1f to %.1f s at %.1f dBFS, without the dip %.1f dBFS\n", c.name,
                     c.from, c.to, heard, kept);
        EXPECT_GT (kept, -90.0) << c.name << ": a tail to keep";
        EXPECT_NEAR (heard, kept, 0.1) << c.name;

        const std::size_t first = dipStart (dip, c.block);
        const std::size_t from = first - at (0.01), to = first + c.dipLength + at (0.05);
        EXPECT_LE (largestStep (dipped, from, to), largestStep (steady, from, to) * 1.01 + 1.0e-6) << c.name;
    }
}

TEST (EchoAndSpaceTails, ALongSilenceOfTheSendBringsBackNothingStale)
{
    // The level stays at 0 for 30 s, long after the tail has died away: when it comes back there
    // is nothing left to hear, not even below the floor at which the unit stopped running.
    for (const auto* settings : { &echoSetting, &spaceSetting })
    {
        const bool echo = settings == &echoSetting;
        const auto input = drums (32.0);
        const Dip dip { echo ? echoLevel : spaceLevel, 1.0, at (30.0) };
        const auto dipped = render (input, *settings, 512, &dip);
        EXPECT_EQ (peakFrom (dipped, dipStart (dip, 512) + dip.length), 0.0f) << (echo ? "ECHO" : "SPACE");
    }
}

TEST (EchoAndSpaceTails, ADipOnRampThatTakesTheLevelTo0KeepsTheRepeats)
{
    // DIP 13 on a one-bar RAMP SINE with a depth of -1 takes the ECHO level to 0 for most of a
    // second in every bar: the repeats ring on meanwhile. Around the next bar line the level is
    // back near 0.6 and the repeats are heard as without the DIP.
    auto settings = echoSetting;
    const std::vector<Setting> ramp { { rampShape, 4.0f }, { rampRate, 6.0f }, { dipOn (12), 1.0f },
                                      { dipSource (12), 0.0f }, { dipDepth (12), -1.0f } };
    const auto input = drums (2.2);
    const auto steady = render (input, settings, 512);
    settings.insert (settings.end(), ramp.begin(), ramp.end());
    const auto dipped = render (input, settings, 512);

    const double kept = levelDb (steady, 1.9, 2.1), heard = levelDb (dipped, 1.9, 2.1);
    std::printf ("[   INFO   ] the repeats around the bar line at %.1f dBFS, without the DIP %.1f dBFS\n", heard, kept);
    EXPECT_GT (kept, -90.0);
    // Within the ramp's own dip there: 0.6 - 0.0245 at 1.9 and 2.1 s.
    EXPECT_NEAR (heard, kept, 0.4);
}
