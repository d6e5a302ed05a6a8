// DC in the feedback paths: a loop whose gain at 0 Hz is close to 1 would pile up whatever DC its
// input carries (an interface's offset, an asymmetric source) into a large offset of its own.
// Each effect with feedback keeps DC out of its loop, so a sine with an offset comes out with at
// most twice that offset, while what is heard above 30 Hz sounds as it did.

#include "Goertzel.h"

#include "engine/echo/EchoUnit.h"
#include "engine/effects/EffectSlot.h"
#include "engine/space/SpaceUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace qorv::kyt;

namespace
{
    constexpr double rate = 48000.0;
    constexpr double twoPi = 6.283185307179586;
    constexpr int chunk = 32;

    struct Stereo
    {
        std::vector<float> left, right;
        explicit Stereo (size_t length) : left (length, 0.0f), right (length, 0.0f) {}
        size_t size() const { return left.size(); }
    };

    /** A wave with no DC whose peaks are lopsided (a 110 Hz sine and its octave at 0.7, a quarter
        cycle behind): what a saturator turns into DC. */
    Stereo lopsided (double seconds, float amplitude)
    {
        Stereo s ((size_t) (seconds * rate));
        for (size_t n = 0; n < s.size(); ++n)
        {
            const double t = (double) n / rate;
            s.left[n] = s.right[n] = amplitude * (float) (std::sin (twoPi * 110.0 * t) - 0.7 * std::cos (twoPi * 220.0 * t));
        }
        return s;
    }

    /** The sum of sines of `amplitude` each at `frequencies`, plus `offset`, in both channels. */
    Stereo tones (double seconds, std::initializer_list<double> frequencies, float amplitude, float offset)
    {
        Stereo s ((size_t) (seconds * rate));
        for (size_t n = 0; n < s.size(); ++n)
        {
            double v = 0.0;
            for (double f : frequencies)
                v += std::sin (twoPi * f * (double) n / rate);
            s.left[n] = s.right[n] = amplitude * (float) v + offset;
        }
        return s;
    }

    /** One effect with feedback, at the setting that feeds back the most, run in place. */
    struct FeedbackCase
    {
        const char* name;
        std::function<void (Stereo&)> run;
        // The levels at 30 Hz, 100 Hz and 1 kHz of the three tones played together (dB of the
        // amplitude, both channels' powers averaged), as the effect gave them before it kept DC
        // out of its loop.
        double levels[3];
    };

    std::function<void (Stereo&)> slotAtFullFeedback (EffectType type, float a)
    {
        return [type, a] (Stereo& io)
        {
            EffectSlot slot;
            slot.prepare (rate);
            for (size_t start = 0; start < io.size(); start += chunk)
            {
                slot.setSettings ({ (int) type, a, 1.0f, 24000.0 });
                for (size_t n = start; n < std::min (io.size(), start + chunk); ++n)
                    slot.process (io.left[n], io.right[n], a, 1.0f, 1.0f);
            }
        };
    }

    template <typename Unit, typename Settings>
    std::function<void (Stereo&)> unitAt (Settings settings)
    {
        return [settings] (Stereo& io)
        {
            Unit unit;
            unit.prepare (rate);
            for (size_t start = 0; start < io.size(); start += chunk)
            {
                const int n = (int) std::min<size_t> (chunk, io.size() - start);
                unit.setSettings (settings);
                unit.process (io.left.data() + start, io.right.data() + start, io.left.data() + start,
                              io.right.data() + start, n);
            }
        };
    }

    SpaceSettings spaceAtLongestDecay()
    {
        SpaceSettings s;
        s.kind = (int) SpaceKind::hall;
        s.decay = 30.0f;
        s.size = 0.5f;
        s.damp = 0.0f;
        s.preDelay = 0.0f;
        s.level = 1.0f;
        return s;
    }

    EchoSettings echoAtFullFeedback()
    {
        EchoSettings s;
        s.kind = (int) EchoKind::tape;
        s.time = 0.3 * rate;
        s.feedback = 1.0f;
        s.tone = 6000.0f;
        s.level = 1.0f;
        return s;
    }

    std::vector<FeedbackCase> feedbackCases()
    {
        return {
            { "FLANGER", slotAtFullFeedback (EffectType::Flanger, 1.0f), { -18.28, -28.01, -29.51 } },
            { "PHASER", slotAtFullFeedback (EffectType::Phaser, 1.0f), { -16.95, -26.15, -32.79 } },
            { "RESONATOR", slotAtFullFeedback (EffectType::Resonator, 0.5f), { -17.11, -25.55, -21.11 } },
            { "SPACE", unitAt<SpaceUnit> (spaceAtLongestDecay()), { -23.05, -17.15, -22.17 } },
            { "ECHO", unitAt<EchoUnit> (echoAtFullFeedback()), { -13.83, -12.54, -1.67 } },
        };
    }

    double meanOf (const Stereo& x, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t n = from; n < to; ++n)
            sum += (double) x.left[n] + (double) x.right[n];
        return sum / (2.0 * (double) (to - from));
    }

    /** The level of `hz` over [from, to), in dB of its amplitude: the squared amplitudes of whole
        tenths of a second (whole cycles of every tone here) of both channels averaged, so that a
        sweep that moves the tone's phase does not cancel it. */
    double toneLevelDb (const Stereo& x, size_t from, size_t to, double hz)
    {
        const size_t piece = (size_t) (0.1 * rate);
        double sum = 0.0;
        int pieces = 0;
        for (size_t start = from; start + piece <= to; start += piece)
            for (const auto* channel : { &x.left, &x.right })
            {
                const double amplitude = qorv::test::toneAmplitude (channel->data() + start, piece, hz, rate);
                sum += amplitude * amplitude;
                ++pieces;
            }
        return 10.0 * std::log10 (std::max (sum / pieces, 1.0e-60));
    }
} // namespace

TEST (FeedbackDc, NoLoopMultipliesTheInputsOffsetByMoreThanTwo)
{
    // ECHO's output is its input and the first repeat, each with the offset (its feedback path
    // high-passes the rest away): exactly twice, give or take the rounding of the mean.
    constexpr float offset = 0.01f;
    for (const auto& c : feedbackCases())
    {
        auto io = tones (16.0, { 220.0 }, 0.25f, offset);
        c.run (io);
        // After the longest loop (SPACE at 30 s) has had time to build its offset up.
        const double dc = meanOf (io, (size_t) (8.0 * rate), io.size());
        std::printf ("[   INFO   ] %-9s DC out %.6f for %.4f in (%.2fx)\n", c.name, dc, (double) offset, dc / offset);
        EXPECT_LE (std::abs (dc), 2.0 * offset + 1.0e-6) << c.name;
    }
}

TEST (FeedbackDc, NoLoopMakesAnOffsetOfItsOwn)
{
    // A saturator in a loop turns a lopsided wave into DC, which the loop would pile up as it
    // piles up the input's.
    for (const auto& c : feedbackCases())
    {
        auto io = lopsided (8.0, 0.7f);
        c.run (io);
        const double dc = meanOf (io, (size_t) (4.0 * rate), io.size());
        std::printf ("[   INFO   ] %-9s DC out %.6f of a lopsided wave without any\n", c.name, dc);
        EXPECT_LE (std::abs (dc), 0.001) << c.name;
    }
}

TEST (FeedbackDc, WhatIsHeardAboveThirtyHertzStaysAsItWas)
{
    const double frequencies[3] { 30.0, 100.0, 1000.0 };
    for (const auto& c : feedbackCases())
    {
        auto io = tones (8.0, { 30.0, 100.0, 1000.0 }, 0.1f, 0.0f);
        c.run (io);
        for (int f = 0; f < 3; ++f)
        {
            const double level = toneLevelDb (io, (size_t) (4.0 * rate), io.size(), frequencies[f]);
            std::printf ("[   INFO   ] %-9s %6.0f Hz: %7.2f dB (before %7.2f)\n", c.name, frequencies[f], level, c.levels[f]);
            EXPECT_NEAR (level, c.levels[f], 1.0) << c.name << " at " << frequencies[f] << " Hz";
        }
    }
}
