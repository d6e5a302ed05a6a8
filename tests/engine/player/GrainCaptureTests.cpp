// CAPTURE pressed while a dense GRAIN cloud plays a held chord, as a listener hears it at the
// engine's output: more grains overlap than there are voices, so new grains take over voices
// while CAPTURE fades out the ones that would read past the held "now". Every voice that fades,
// whether once or again while it already falls, must go on from the level it has: the largest
// second difference after each press stays within twice the cloud's own (before the press, or
// held, whichever is larger).

#include "ChangeClick.h"
#include "content/FactoryPresets.h"
#include "dsp/Constants.h"
#include "engine/Engine.h"
#include "model/ParamMaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace qorv::kyt;
using qorv::test::Stereo;

namespace
{
    constexpr double rate = 48000.0;
    constexpr double bpm = 120.0;
    constexpr int hostBlock = 512;
    constexpr double seconds = 7.0;
    /** CAPTURE goes on at each of these for a second, at the first sample of a host block. */
    constexpr double presses[] { 2.0, 3.75, 5.5 };
    constexpr double pressHeld = 1.0;
    /** A press is measured over this long after it: the voices it fades and the take-overs of
        them that follow. After it, until the release, the held cloud sounds as it goes on. */
    constexpr double afterPress = 0.4;
    /** Twice the larger of the cloud's own and the held cloud's own. */
    constexpr double limit = 2.0;

    /** A minor held throughout, the right channel a quarter cycle later. */
    Stereo heldChord (std::size_t n)
    {
        Stereo s (n);
        const double notes[] { 220.0, 261.63, 329.63 };
        // Faded in over a quarter second: the grains that play its start play no step.
        const double fadeIn = 0.25 * rate;
        for (std::size_t i = 0; i < n; ++i)
            for (double hz : notes)
            {
                const double phase = twoPi * hz * (double) i / rate;
                const auto gain = (float) std::min (1.0, (double) i / fadeIn);
                s.left[i] += gain * 0.15f * (float) std::sin (phase);
                s.right[i] += gain * 0.15f * (float) std::cos (phase);
            }
        return s;
    }

    std::size_t frameAt (double t)
    {
        const auto frame = (std::size_t) std::lround (t * rate);
        return frame - frame % hostBlock;
    }

    /** The chord through a new engine with `values` over the defaults, the host playing from
        beat 0, in host blocks cut into chunks as the processor cuts them; with `pressing`,
        CAPTURE goes on and off at the presses. */
    Stereo render (const std::vector<std::pair<int, float>>& values, bool pressing)
    {
        Engine engine { paramDefaults() };
        engine.prepare (rate, hostBlock);
        for (const auto& [index, value] : values)
            engine.params[(size_t) index] = value;

        Stereo out = heldChord ((std::size_t) (seconds * rate));
        const double spb = samplesPerBeat (bpm, rate);
        for (std::size_t pos = 0; pos < out.size(); pos += hostBlock)
        {
            if (pressing)
                for (double on : presses)
                {
                    if (pos == frameAt (on))
                        engine.params[param::qorvCapture] = 1.0f;
                    if (pos == frameAt (on + pressHeld))
                        engine.params[param::qorvCapture] = 0.0f;
                }
            TransportInfo transport;
            transport.bpm = bpm;
            transport.ppq = (double) pos / spb;
            transport.isPlaying = 1;
            transport.hasPpq = 1;
            const int n = (int) std::min<std::size_t> (hostBlock, out.size() - pos);
            float inPeak = 0.0f, outPeak = 0.0f;
            for (int off = 0; off < n; off += Engine::maxChunk)
            {
                const int count = std::min (Engine::maxChunk, n - off);
                engine.chunkOffset = off;
                transport.ppq = engine.renderChunk (out.left.data() + pos + off, out.right.data() + pos + off, count,
                                                    transport, inPeak, outPeak);
            }
            engine.publishSubBlock (inPeak, outPeak, transport);
        }
        return out;
    }

    struct Case
    {
        std::string name;
        std::vector<std::pair<int, float>> values;
    };

    std::vector<Case> cases()
    {
        std::vector<Case> list;
        for (float size : { 600.0f, 1000.0f })
            for (float blur : { 0.0f, 0.9f })
                for (float pitch : { -12.0f, 0.0f, 12.0f })
                    list.push_back ({ "size " + std::to_string ((int) size) + " blur " + std::to_string (blur).substr (0, 3)
                                          + " pitch " + std::to_string ((int) pitch),
                                      { { param::qorvMode, 2.0f },
                                        { param::qorvDensity, 1.0f },
                                        { param::qorvSize, size },
                                        { param::qorvBlur, blur },
                                        { param::qorvPitch, pitch } } });
        // PULSE's slices fade from their trapezoid.
        list.push_back ({ "pulse 1/16", { { param::qorvMode, 3.0f }, { param::qorvLength, 2.0f }, { param::qorvDensity, 1.0f },
                                          { param::qorvSize, 1000.0f }, { param::qorvBlur, 0.9f } } });
        for (const auto& preset : factoryPresets())
            if (preset.name == "Time Smear")
                list.push_back ({ "Time Smear", preset.values });
        return list;
    }
} // namespace

TEST (GrainCapture, PressedOnADenseCloudGoesOnWithoutAClick)
{
    const auto all = cases();
    ASSERT_EQ (all.size(), 14u) << "the factory preset is there";
    for (const auto& c : all)
    {
        SCOPED_TRACE (c.name);
        const Stereo steady = render (c.values, false);
        const Stereo pressed = render (c.values, true);
        // The cloud's own: from a second in, where every voice sounds and new grains take over.
        const double own = qorv::test::largestSecondDifference (steady, (std::size_t) rate, steady.size());
        double worst = 0.0;
        for (double on : presses)
        {
            // And the held cloud's own, once the press has passed: at BLUR 0 the grains under
            // CAPTURE all read the same frames and add up in phase, far louder than before.
            const std::size_t from = frameAt (on), settled = from + (std::size_t) (afterPress * rate);
            const double held = qorv::test::largestSecondDifference (pressed, settled, frameAt (on + pressHeld));
            const double click = qorv::test::largestSecondDifference (pressed, from, settled) / std::max (own, held);
            worst = std::max (worst, click);
            EXPECT_LE (click, limit) << "CAPTURE pressed at " << on << " s";
        }
        std::printf ("[   INFO   ] %s: the largest click %.2fx the cloud's own\n", c.name.c_str(), worst);
    }
}
