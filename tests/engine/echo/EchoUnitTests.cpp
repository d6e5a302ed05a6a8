#include "BlockUnitSignals.h"
#include "EveryWidth.h"

#include "model/ChoiceTables.h"
#include "dsp/DspShared.h"
#include "dsp/Fade.h"
#include "dsp/simd/Width.h"
#include "engine/echo/EchoUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <iterator>
#include <string>
#include <vector>

using namespace qorv::kyt;
using qorv::test::hostileNoise;
using qorv::test::isFiniteNormal;
using qorv::test::noise;
using qorv::test::expectEveryWidthSoundsAsPlain;
using qorv::test::fadingOut;
using qorv::test::runInCallsOf;
using qorv::test::runInChunks;
using qorv::test::runUnfedUntilEmpty;
using qorv::test::Stereo;
using qorv::test::tailFrom;

namespace
{
    constexpr double pi = 3.141592653589793;

    EchoSettings echoSettings (EchoKind kind, double time, float feedback = 0.0f)
    {
        EchoSettings s;
        s.kind = (int) kind;
        s.time = time;
        s.feedback = feedback;
        s.tone = 16000.0f;
        s.wow = 0.0f;
        s.pingPong = false;
        s.level = 1.0f;
        return s;
    }

    Stereo impulse (size_t n, float leftGain = 1.0f, float rightGain = 1.0f)
    {
        Stereo s (n);
        s.left[0] = leftGain;
        s.right[0] = rightGain;
        return s;
    }

    size_t peakIndex (const std::vector<float>& x, size_t from, size_t to)
    {
        size_t best = from;
        for (size_t i = from; i < to; ++i)
            if (std::abs (x[i]) > std::abs (x[best]))
                best = i;
        return best;
    }

    float peakOf (const std::vector<float>& x, size_t from, size_t to)
    {
        float peak = 0.0f;
        for (size_t i = from; i < to && i < x.size(); ++i)
            peak = std::max (peak, std::abs (x[i]));
        return peak;
    }

    double energy (const std::vector<float>& x, size_t from, size_t to)
    {
        double e = 0.0;
        for (size_t i = from; i < to; ++i)
            e += (double) x[i] * x[i];
        return e;
    }

    /** Amplitude of a sine at `hz` in x[from, from + n), by Goertzel. */
    double goertzel (const std::vector<float>& x, size_t from, size_t n, double hz, double rate)
    {
        const double w = 2.0 * pi * hz / rate;
        const double coef = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            const double s0 = x[from + i] + coef * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coef * s1 * s2;
        return 2.0 * std::sqrt (std::max (0.0, power)) / (double) n;
    }

    /** |H| of a one-pole low-pass y += (x - y)(1 - a) at hz. */
    double lowPassGain (double cornerHz, double hz, double rate)
    {
        const double a = std::exp (-2.0 * pi * cornerHz / rate);
        const std::complex<double> z = std::polar (1.0, -2.0 * pi * hz / rate);
        return std::abs ((1.0 - a) / (1.0 - a * z));
    }

    /** |H| of the one-pole high-pass x - lowpass(x) at hz. */
    double highPassGain (double cornerHz, double hz, double rate)
    {
        const double b = std::exp (-2.0 * pi * cornerHz / rate);
        const std::complex<double> z = std::polar (1.0, -2.0 * pi * hz / rate);
        return std::abs (1.0 - (1.0 - b) / (1.0 - b * z));
    }
} // namespace

TEST (EchoUnit, FirstEchoLandsOnTheBeatDivision)
{
    // The caller turns a note length into samples; the first echo of an impulse comes out exactly
    // that many samples later, from the very first block (no glide from 0).
    const struct Case
    {
        EchoKind kind;
        int note;        // index into noteLengthChoices
        double bpm, rate;
        size_t expected; // sample of the first echo
    } cases[] {
        { EchoKind::digital, 6, 120.0, 48000.0, 18000 }, // 1/8 dotted at 120 bpm
        { EchoKind::tape, 8, 120.0, 8000.0, 4000 },      // 1/4
        { EchoKind::bucket, 2, 100.0, 8000.0, 1200 },    // 1/16 at 100 bpm
        { EchoKind::digital, 11, 60.0, 8000.0, 32000 },  // 1 bar at 60 bpm: the line's whole four seconds
        { EchoKind::reverse, 5, 120.0, 8000.0, 1999 },   // a window of 2000: the impulse plays back at its end
    };

    for (const auto& c : cases)
    {
        EchoUnit unit;
        unit.prepare (c.rate);
        const double time = noteLengthChoices[c.note].value * samplesPerBeat (c.bpm, c.rate);
        const auto out = runInChunks (unit, impulse (c.expected + c.expected / 2 + 64), echoSettings (c.kind, time, 0.3f));

        const size_t peak = peakIndex (out.left, 0, out.size());
        EXPECT_EQ (peak, c.expected) << "kind " << (int) c.kind;
        EXPECT_GT (std::abs (out.left[peak]), 0.3f);
        EXPECT_LT (peakOf (out.left, 0, c.expected - 2), 1.0e-6f) << "nothing before the echo";
        EXPECT_EQ (peakIndex (out.right, 0, out.size()), c.expected);
    }
}

TEST (EchoUnit, PingPongStartsOnTheLeftAndAlternates)
{
    // A signal in the right input only: the first echo comes out left at half amplitude, the
    // second right, the third left again.
    constexpr size_t time = 100;
    EchoUnit unit;
    unit.prepare (8000.0);
    auto settings = echoSettings (EchoKind::digital, (double) time, 0.8f);
    settings.pingPong = true;
    const auto out = runInChunks (unit, impulse (400, 0.0f, 1.0f), settings);

    EXPECT_FLOAT_EQ (out.left[time], 0.5f);
    EXPECT_EQ (out.right[time], 0.0f);

    for (int repeat = 1; repeat <= 3; ++repeat)
    {
        const size_t from = (size_t) repeat * time - 5, to = from + 60;
        const double left = energy (out.left, from, to), right = energy (out.right, from, to);
        const bool onLeft = repeat % 2 == 1;
        EXPECT_GT (onLeft ? left : right, 1.0e-3) << "repeat " << repeat;
        // Only what the 30 Hz high-pass lets trickle after each repeat crosses over.
        EXPECT_LT (onLeft ? right : left, 0.01 * (onLeft ? left : right)) << "repeat " << repeat;
    }
}

TEST (EchoUnit, ToneFilterDarkensEveryRepeat)
{
    // A 3 kHz burst: the first repeat leaves at full bandwidth (BUCKET: through its two tone poles
    // at 3 kHz at most and its high-pass), every further repeat has passed the tone low-pass and
    // the high-pass once more.
    constexpr double rate = 16000.0, hz = 3000.0;
    constexpr size_t time = 2000, burst = 1600, settle = 200, measure = 1200;

    const struct Case
    {
        EchoKind kind;
        float tone;
        double firstGain;  // first repeat / input
        double repeatGain; // second repeat / first repeat
    } cases[] {
        { EchoKind::digital, 16000.0f, 1.0, 0.5 * lowPassGain (16000.0, hz, rate) * highPassGain (30.0, hz, rate) },
        { EchoKind::digital, 500.0f, 1.0, 0.5 * lowPassGain (500.0, hz, rate) * highPassGain (30.0, hz, rate) },
        { EchoKind::bucket, 8000.0f, lowPassGain (3000.0, hz, rate) * lowPassGain (3000.0, hz, rate)
                                         * highPassGain (140.0, hz, rate),
          0.5 * lowPassGain (3000.0, hz, rate) * lowPassGain (3000.0, hz, rate) * highPassGain (140.0, hz, rate) },
    };

    for (const auto& c : cases)
    {
        Stereo input (3 * time + burst);
        for (size_t i = 0; i < burst; ++i)
            input.left[i] = input.right[i] = 0.05f * (float) std::sin (2.0 * pi * hz * (double) i / rate);

        EchoUnit unit;
        unit.prepare (rate);
        auto settings = echoSettings (c.kind, (double) time, 0.5f);
        settings.tone = c.tone;
        const auto out = runInChunks (unit, input, settings);

        const double in = goertzel (input.left, settle, measure, hz, rate);
        const double first = goertzel (out.left, time + settle, measure, hz, rate);
        const double second = goertzel (out.left, 2 * time + settle, measure, hz, rate);
        EXPECT_NEAR (first / in, c.firstGain, 0.03 * c.firstGain) << "tone " << c.tone;
        EXPECT_NEAR (second / first, c.repeatGain, 0.03 * c.repeatGain) << "tone " << c.tone;
    }
}

TEST (EchoUnit, FeedbackAboveOneStaysBoundedForever)
{
    // Feedback up to 1.3 may make the loop grow, but the saturator (or DIGITAL's clip at 2) holds
    // it: after a loud burst the echo stays bounded for twenty seconds.
    constexpr double rate = 8000.0;
    const struct Case
    {
        EchoKind kind;
        float feedback;
        bool pingPong;
        float bound;
    } cases[] {
        { EchoKind::tape, 1.25f, false, 1.2f },    { EchoKind::digital, 1.25f, true, 1.2f },
        { EchoKind::digital, 1.0f, false, 2.4f },  { EchoKind::bucket, 1.3f, false, 1.2f },
        { EchoKind::reverse, 1.3f, true, 1.2f },
    };

    for (const auto& c : cases)
    {
        EchoUnit unit;
        unit.prepare (rate);
        auto settings = echoSettings (c.kind, 700.0, c.feedback);
        settings.wow = 1.0f;
        settings.pingPong = c.pingPong;
        const auto out = runInChunks (unit, noise ((size_t) (20 * rate), (size_t) (0.5 * rate), 1.0f), settings);

        // Past the last read of anything written during the burst (REVERSE reaches back 2 x 700).
        const auto after = (size_t) (0.5 * rate) + 1500;
        const float tail = peakOf (out.left, after, out.size());
        EXPECT_LT (tail, c.bound) << "kind " << (int) c.kind;
        EXPECT_LT (peakOf (out.right, after, out.size()), c.bound) << "kind " << (int) c.kind;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    }
}

TEST (EchoUnit, DelayShorterThanTwoSamplesNeverReplaysOldAudio)
{
    // The lines hold a loud tone from four seconds ago when the input falls silent. A delay below
    // two samples is raised to two, so the four-point read never touches the slot about to be
    // overwritten: the output is the input two samples late and then silence.
    constexpr double rate = 8000.0;
    for (const double time : { 0.0, 1.0, 1.5, 1.99 })
        for (const auto kind : { EchoKind::digital, EchoKind::tape })
        {
            EchoUnit unit;
            unit.prepare (rate);
            const auto n = (size_t) unit.getLineLength();
            Stereo input (2 * n);
            for (size_t i = 0; i < n; ++i)
                input.left[i] = input.right[i] = (float) std::sin (0.3 * (double) i);

            auto settings = echoSettings (kind, time, 0.0f);
            settings.wow = 1.0f; // TAPE's wow swings below the time; the read still stays at 2
            const auto out = runInChunks (unit, input, settings);

            if (kind == EchoKind::digital)
            {
                for (size_t i = 2; i < n; i += 97)
                    ASSERT_EQ (out.left[i], input.left[i - 2]) << "time " << time << " sample " << i;
            }
            EXPECT_EQ (peakOf (out.left, n + 40, 2 * n), 0.0f) << "time " << time << " kind " << (int) kind;
        }
}

TEST (EchoUnit, KindChangeFadesTheTailOutAndStartsEmpty)
{
    // Switching the kind while an echo rings: the old tail fades out over the unit's fade (the
    // block in which it ends finishes silent), and nothing of it is heard after that; from the next
    // block on the new kind sounds exactly as a unit restarted then, starting empty with its input
    // fading in.
    constexpr double rate = 8000.0;
    constexpr size_t block = 32;
    const size_t faded = (size_t) std::ceil (EchoUnit::fadeSeconds * rate / (double) block) * block;
    for (int from = 0; from < numEchoKinds; ++from)
        for (int to = 0; to < numEchoKinds; ++to)
        {
            if (from == to)
                continue;

            EchoUnit unit;
            unit.prepare (rate);
            const auto n = (size_t) unit.getLineLength();
            // Long enough to fill the whole lines, so that old audio sits everywhere.
            auto ringing = echoSettings ((EchoKind) from, 333.0, 0.97f);
            ringing.wow = 0.5f;
            runInChunks (unit, noise (n + 5000, n + 5000, 0.8f, 3), ringing);

            auto next = echoSettings ((EchoKind) to, 555.0, 0.7f);
            next.wow = 0.5f;
            next.pingPong = true;
            const auto silentAfterChange = runInChunks (unit, Stereo (n + 100), next);
            EXPECT_GT (peakOf (silentAfterChange.left, 0, 8), 0.05f) << from << " -> " << to << ": the tail fades, not cut";
            EXPECT_EQ (peakOf (silentAfterChange.left, faded, n + 100), 0.0f) << from << " -> " << to;
            EXPECT_EQ (peakOf (silentAfterChange.right, faded, n + 100), 0.0f) << from << " -> " << to;

            // Old audio in the lines again, then a change with fresh input.
            runInChunks (unit, noise (n + 3000, n + 3000, 0.8f, 4), ringing);
            const auto input = noise (n + 3000, 2000, 0.8f, 5);
            const auto changed = runInChunks (unit, input, next);

            EchoUnit restarted;
            restarted.prepare (rate);
            restarted.restart();
            const auto reference = runInChunks (restarted, tailFrom (input, faded), next);
            ASSERT_TRUE (std::equal (reference.left.begin(), reference.left.end(), changed.left.begin() + (long) faded))
                << from << " -> " << to;
            ASSERT_TRUE (std::equal (reference.right.begin(), reference.right.end(), changed.right.begin() + (long) faded))
                << from << " -> " << to;
        }
}

TEST (EchoUnit, UnfedItRingsOnThenEmptiesItself)
{
    // A caller with nothing to send (the engine at a send of 0, a slot at a mix of 0) stops feeding
    // the unit: its input fades out and the echoes already in the lines ring on, sample for sample
    // as in a unit fed that input faded out. Once they have stayed below the floor for longer than
    // the unit reads back, it empties itself: fed again, nothing of the old sound comes back, and
    // it echoes new input as a restarted unit does.
    constexpr double rate = 8000.0;
    const auto settings = echoSettings (EchoKind::tape, 500.0, 0.85f);

    EchoUnit unfed, reference;
    unfed.prepare (rate);
    reference.prepare (rate);
    // Long enough to fill the whole lines, so that old audio sits everywhere.
    const auto filled = (size_t) unfed.getLineLength() + 2000;
    const auto burst = noise (filled, filled, 0.8f);
    runInChunks (unfed, burst, settings);
    runInChunks (reference, burst, settings);

    // The input goes on, loud; the unfed unit takes it in over the fade only.
    const auto input = noise (20 * 8000, 20 * 8000, 0.8f, 5);
    FadeGain fade;
    fade.prepare (EchoUnit::fadeSeconds, rate);
    const auto heard = runInChunks (reference, fadingOut (input, fade), settings);

    const auto [out, rungOut] = runUnfedUntilEmpty (unfed, input, settings);
    ASSERT_GT (rungOut, 0u) << "an unfed unit empties itself once it has rung out";
    EXPECT_GT (peakOf (heard.left, 0, 4000), 0.05f) << "a tail to ring on";
    for (size_t n = 0; n < rungOut; ++n)
    {
        ASSERT_EQ (out.left[n], heard.left[n]) << n;
        ASSERT_EQ (out.right[n], heard.right[n]) << n;
    }
    // Only after it has stayed quiet for longer than the delay and its filters take.
    EXPECT_LT (peakOf (heard.left, rungOut - 900, rungOut), EchoUnit::silenceFloor);
    EXPECT_LT (peakOf (heard.right, rungOut - 900, rungOut), EchoUnit::silenceFloor);

    unfed.feed (true);
    const Stereo silence (8000);
    const auto resumed = runInChunks (unfed, silence, settings);
    EXPECT_EQ (peakOf (resumed.left, 0, silence.size()), 0.0f);
    EXPECT_EQ (peakOf (resumed.right, 0, silence.size()), 0.0f);

    EchoUnit restarted;
    restarted.prepare (rate);
    restarted.restart();
    runInChunks (restarted, silence, settings);
    const auto next = noise (4000, 300, 0.8f, 9);
    EXPECT_EQ (runInChunks (unfed, next, settings).left, runInChunks (restarted, next, settings).left);
}

TEST (EchoUnit, ItsLevelGlidesAndAnUnusedUnitTakesItAtOnce)
{
    // A level that jumps between blocks does not step the echo: it glides over a few
    // milliseconds. A unit with nothing in it yet takes the new level at once.
    constexpr double rate = 8000.0;
    auto settings = echoSettings (EchoKind::digital, 100.0, 0.0f);
    EchoUnit unit;
    unit.prepare (rate);
    const Stereo dc = [] { Stereo s (2000); std::fill (s.left.begin(), s.left.end(), 0.5f); s.right = s.left; return s; }();
    settings.level = 0.8f;
    const auto first = runInChunks (unit, tailFrom (dc, 1000), settings);
    EXPECT_FLOAT_EQ (first.left[200], 0.4f) << "no glide from 0 on the first block";

    settings.level = 0.2f;
    const auto after = runInChunks (unit, tailFrom (dc, 1000), settings);
    float largestStep = 0.0f;
    for (size_t n = 1; n < after.size(); ++n)
        largestStep = std::max (largestStep, std::abs (after.left[n] - after.left[n - 1]));
    EXPECT_LT (largestStep, 0.3f / 8.0f) << "the drop of 0.3 spreads over more than eight samples";
    EXPECT_NEAR (after.left[0], 0.4f, 0.3f * 0.05f);
    EXPECT_FLOAT_EQ (after.left[900], 0.1f) << "and arrives";
    EXPECT_FLOAT_EQ (unit.heardLevel(), 0.2f);
}

TEST (EchoUnit, ExtremeSettingsNeverMakeNanInfOrDenormals)
{
    // Every setting at both ends of its range and beyond (NaN included), kinds out of range, and an
    // input with huge, infinite and NaN samples: the output stays finite and never subnormal.
    constexpr double rate = 8000.0;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    const auto input = hostileNoise (32 * 94, 400);

    const double times[] { -5.0, 0.0, 1.0e9, (double) nan };
    const float feedbacks[] { -1.0f, 1.3f, 5.0f, nan };
    const float tones[] { -1.0f, 1.0e6f, nan };
    const float wows[] { 0.0f, 5.0f, nan };
    const float levels[] { 1.0e-30f, 1.0e30f, nan };
    const int kinds[] { -1, 0, 1, 2, 3, 7 };

    EchoUnit unprepared;
    Stereo untouched (32);
    unprepared.setSettings (echoSettings (EchoKind::tape, 100.0));
    unprepared.process (input.left.data(), input.right.data(), untouched.left.data(), untouched.right.data(), 32);
    EXPECT_EQ (peakOf (untouched.left, 0, 32), 0.0f);

    // Three hundred draws over the extremes (a fixed seed), one unit throughout, so that kind
    // changes and jumps between extremes are part of the run.
    std::mt19937 generator (77);
    const auto pick = [&generator] (const auto& values) {
        return values[std::uniform_int_distribution<size_t> (0, std::size (values) - 1) (generator)];
    };

    EchoUnit unit;
    unit.prepare (rate);
    for (int draw = 0; draw < 300; ++draw)
    {
        const EchoSettings s { pick (times), pick (feedbacks), pick (tones), pick (wows),
                               (draw & 1) == 1, pick (levels), pick (kinds) };
        Stereo out (input.size());
        for (size_t start = 0; start < input.size(); start += 32)
        {
            unit.setSettings (s);
            unit.process (input.left.data() + start, input.right.data() + start, out.left.data() + start,
                          out.right.data() + start, 32);
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (isFiniteNormal (out.left[i]) && isFiniteNormal (out.right[i]))
                << "kind " << s.kind << " time " << s.time << " fb " << s.feedback << " tone " << s.tone << " wow "
                << s.wow << " level " << s.level << " sample " << i << " " << out.left[i];
        ASSERT_LE (peakOf (out.left, 0, out.size()), EchoUnit::maxLevel * 1.0e6f * 1.5f);
    }
}

namespace
{
    /** One unit through calls of 1 .. 32 samples and longer ones, with settings that move: the time
        (so the glide and REVERSE's window move), the tone, ping-pong switched now and then (the
        routing crossfades), the level, a stretch unfed (the input fades out and back in), a kind
        change and back, and the input with huge, infinite and NaN samples in its first part. The
        output, left then right. */
    std::vector<float> echoAtWidth (int kind, double rate, bool shortTime, simd::Width width)
    {
        simd::setWidest (width);
        EchoUnit unit;
        unit.prepare (rate);
        const size_t length = (size_t) ((rate < 10000.0 ? 9.0 : 1.5) * rate);
        const auto wild = hostileNoise (length / 4, 400);
        auto input = noise (length, length / 2, 0.8f);
        std::copy (wild.left.begin(), wild.left.end(), input.left.begin());
        std::copy (wild.right.begin(), wild.right.end(), input.right.begin());
        const auto both = runInCallsOf (
            unit, input, [] (int call) { return call % 9 == 8 ? 40 + call % 90 : 1 + call % 32; },
            [&] (int call, size_t start)
            {
                const double base = shortTime ? 70.0 : 0.05 * rate;
                auto s = echoSettings ((EchoKind) kind, base + (double) (call / 20 % 5) * 0.2 * base,
                                       0.9f + 0.3f * (float) (call / 50 % 2));
                s.tone = 1500.0f + 700.0f * (float) (call / 30 % 4);
                s.wow = 0.8f;
                s.pingPong = call / 70 % 2 == 1;
                s.level = 0.5f + 0.5f * (float) (call / 45 % 3);
                if (start > length * 5 / 8 && start < length * 11 / 16)
                    s.kind = (kind + 1) % numEchoKinds;
                unit.feed (! (start > length / 3 && start < length / 2));
                unit.setSettings (s);
            });
        EXPECT_GT (peakOf (both, 0, both.size()), 0.01f) << "the case must make sound, or the comparison says nothing";
        return both;
    }
} // namespace

TEST (EchoUnit, SoundsTheSameAtEveryWidth)
{
    // Every kind, with times long enough for REVERSE to read whole pieces ahead of its writes and
    // short enough that it reads what it writes, and at a low rate for long enough that the writes
    // wrap round the lines twice.
    for (int kind = 0; kind < numEchoKinds; ++kind)
        for (const bool shortTime : { false, true })
            for (const double rate : { 44100.0, 2000.0 })
                expectEveryWidthSoundsAsPlain ([=] (simd::Width width) { return echoAtWidth (kind, rate, shortTime, width); },
                                               "kind " + std::to_string (kind) + " at " + std::to_string ((int) rate)
                                                   + (shortTime ? " Hz, short" : " Hz, long"));
}
