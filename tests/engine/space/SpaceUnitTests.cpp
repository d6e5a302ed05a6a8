#include "BlockUnitSignals.h"

#include "dsp/Fade.h"
#include "dsp/simd/Width.h"
#include "engine/space/SpaceUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

using namespace qorv::kyt;
using qorv::test::hostileNoise;
using qorv::test::isFiniteNormal;
using qorv::test::noise;
using qorv::test::fadingOut;
using qorv::test::runInCallsOf;
using qorv::test::runInChunks;
using qorv::test::runUnfedUntilEmpty;
using qorv::test::Stereo;
using qorv::test::tailFrom;

namespace
{
    SpaceSettings spaceSettings (SpaceKind kind, float decay, float size = 0.5f)
    {
        SpaceSettings s;
        s.kind = (int) kind;
        s.decay = decay;
        s.size = size;
        s.damp = 0.0f;
        s.preDelay = 0.0f;
        s.freeze = false;
        s.level = 1.0f;
        return s;
    }

    float peakOf (const Stereo& x, size_t from, size_t to)
    {
        float peak = 0.0f;
        for (size_t i = from; i < to && i < x.size(); ++i)
            peak = std::max ({ peak, std::abs (x.left[i]), std::abs (x.right[i]) });
        return peak;
    }

    /** Level of both channels over [from, to) in dB (RMS). */
    double levelDb (const Stereo& x, size_t from, size_t to)
    {
        double e = 0.0;
        for (size_t i = from; i < to; ++i)
            e += (double) x.left[i] * x.left[i] + (double) x.right[i] * x.right[i];
        return 10.0 * std::log10 (e / (double) (to - from) + 1.0e-30);
    }

    /** Time to fall by 60 dB, from the backward-integrated energy curve between -5 and -35 dB. */
    double rt60Seconds (const Stereo& out, double rate)
    {
        std::vector<double> remaining (out.size() + 1, 0.0);
        for (size_t i = out.size(); i-- > 0;)
            remaining[i] = remaining[i + 1] + (double) out.left[i] * out.left[i] + (double) out.right[i] * out.right[i];

        double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;
        int points = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double db = 10.0 * std::log10 (remaining[i] / remaining[0] + 1.0e-300);
            if (db > -5.0)
                continue;
            if (db < -35.0)
                break;
            const double x = (double) i;
            sumX += x;
            sumY += db;
            sumXX += x * x;
            sumXY += x * db;
            ++points;
        }
        if (points < 2)
            return 0.0;
        const double slope = (points * sumXY - sumX * sumY) / (points * sumXX - sumX * sumX); // dB per sample
        return -60.0 / slope / rate;
    }

} // namespace

TEST (SpaceUnit, DecayTimeMatchesTheSettingPerKind)
{
    // An impulse rings for the decay time set (within 20 %), capped by the kind's longest decay.
    constexpr double rate = 16000.0;
    const struct Case
    {
        SpaceKind kind;
        float decay, size;
        double expected; // seconds
    } cases[] {
        { SpaceKind::hall, 2.0f, 0.6f, 2.0 },   { SpaceKind::room, 10.0f, 0.5f, 2.5 },
        { SpaceKind::room, 1.0f, 1.0f, 1.0 },   { SpaceKind::plate, 1.5f, 0.3f, 1.5 },
        { SpaceKind::spring, 8.0f, 0.0f, 6.0 }, { SpaceKind::shimmer, 2.0f, 0.5f, 2.0 },
        { SpaceKind::cloud, 3.0f, 1.0f, 3.0 },  { SpaceKind::hall, 0.5f, 0.0f, 0.5 },
    };

    for (const auto& c : cases)
    {
        SpaceUnit unit;
        unit.prepare (rate);
        Stereo input ((size_t) (1.5 * c.expected * rate) + 2000);
        input.left[0] = input.right[0] = 1.0f;
        const auto out = runInChunks (unit, input, spaceSettings (c.kind, c.decay, c.size));
        EXPECT_NEAR (rt60Seconds (out, rate), c.expected, 0.2 * c.expected)
            << "kind " << (int) c.kind << " decay " << c.decay;
    }

    // A decay below 0.2 s sounds as 0.2 s.
    SpaceUnit zero, shortest;
    zero.prepare (rate);
    shortest.prepare (rate);
    const auto input = noise (8000, 300, 0.5f);
    EXPECT_EQ (runInChunks (zero, input, spaceSettings (SpaceKind::plate, 0.0f)).left,
               runInChunks (shortest, input, spaceSettings (SpaceKind::plate, 0.2f)).left);
}

TEST (SpaceUnit, PreDelayMovesTheOnsetByItsTime)
{
    // The first sound of an impulse comes the pre-delay later; 300 ms is used as 250 ms. SPRING
    // swings its first line by one sample at most, so the onset is exact to a sample.
    constexpr double rate = 16000.0;
    const auto onset = [] (float preDelayMs) {
        SpaceUnit unit;
        unit.prepare (rate);
        Stereo input (6000);
        input.left[0] = 1.0f;
        auto settings = spaceSettings (SpaceKind::spring, 2.0f);
        settings.preDelay = preDelayMs;
        const auto out = runInChunks (unit, input, settings);
        for (size_t i = 0; i < out.size(); ++i)
            if (out.left[i] != 0.0f || out.right[i] != 0.0f)
                return (long) i;
        return -1L;
    };

    const long direct = onset (0.0f);
    ASSERT_GE (direct, 0);
    EXPECT_NEAR (onset (100.0f) - direct, 1600, 1);
    EXPECT_NEAR (onset (300.0f) - direct, 4000, 1);
}

TEST (SpaceUnit, FreezeHoldsTheLevel)
{
    // Frozen with the input silenced (as the engine does), every kind keeps ringing: over five
    // seconds it loses less than 4 dB (only the linear reads of its lines soften the highs), where
    // a decay of 2 s would have fallen by 150 dB.
    constexpr double rate = 16000.0;
    for (int kind = 0; kind < numSpaceKinds; ++kind)
    {
        SpaceUnit unit;
        unit.prepare (rate);
        auto settings = spaceSettings ((SpaceKind) kind, 2.0f, 0.7f);
        settings.damp = 0.6f;
        runInChunks (unit, noise ((size_t) rate, (size_t) rate, 0.5f), settings);

        settings.freeze = true;
        const auto out = runInChunks (unit, Stereo ((size_t) (6.5 * rate)), settings);
        const double early = levelDb (out, (size_t) (0.5 * rate), (size_t) (1.5 * rate));
        const double late = levelDb (out, (size_t) (5.5 * rate), (size_t) (6.5 * rate));
        EXPECT_GT (early, -30.0) << "kind " << kind;
        EXPECT_LT (early - late, 4.0) << "kind " << kind;
        EXPECT_GT (early - late, -0.5) << "kind " << kind << ": a frozen sound does not grow";
    }
}

TEST (SpaceUnit, ShimmerStaysBoundedAndDiesAway)
{
    // The octave-up feedback is saturated and each pass climbs an octave, so even at the longest
    // decay a loud burst neither grows nor rings forever: it falls by 60 dB within 1.5 decay times.
    constexpr double rate = 8000.0;
    for (const float size : { 0.0f, 1.0f })
    {
        SpaceUnit unit;
        unit.prepare (rate);
        const auto settings = spaceSettings (SpaceKind::shimmer, 30.0f, size);
        const auto out = runInChunks (unit, noise ((size_t) (47 * rate), (size_t) rate, 1.0f), settings);

        EXPECT_LT (peakOf (out, 0, out.size()), 1.5f) << "size " << size;
        const double after = levelDb (out, (size_t) (1 * rate), (size_t) (2 * rate));
        const double end = levelDb (out, (size_t) (46 * rate), (size_t) (47 * rate));
        EXPECT_LT (end, after - 60.0) << "size " << size;
    }
}

TEST (SpaceUnit, KindChangeLeavesNoOldAudio)
{
    // Switching the kind during a long tail: the old tail fades out over the unit's fade (the block
    // in which it ends finishes silent), and nothing of it is heard after that; from the next block
    // on the new kind sounds exactly as a unit restarted then, starting empty with its input fading
    // in.
    constexpr double rate = 8000.0;
    constexpr size_t block = 32;
    const size_t faded = (size_t) std::ceil (SpaceUnit::fadeSeconds * rate / (double) block) * block;
    for (int from = 0; from < numSpaceKinds; ++from)
        for (int to = 0; to < numSpaceKinds; ++to)
        {
            if (from == to)
                continue;

            SpaceUnit unit;
            unit.prepare (rate);
            // Half a second of noise fills every buffer (the longest, the pre-delay, holds 0.26 s).
            auto ringing = spaceSettings ((SpaceKind) from, 20.0f);
            ringing.preDelay = 200.0f;
            runInChunks (unit, noise (4000, 4000, 0.8f, 3), ringing);

            auto next = spaceSettings ((SpaceKind) to, 5.0f);
            next.preDelay = 40.0f;
            next.damp = 0.3f;
            const auto silentAfterChange = runInChunks (unit, Stereo (8000), next);
            EXPECT_GT (peakOf (silentAfterChange, 0, 8), 0.01f) << from << " -> " << to << ": the tail fades, not cut";
            EXPECT_EQ (peakOf (silentAfterChange, faded, 8000), 0.0f) << from << " -> " << to;

            runInChunks (unit, noise (4000, 4000, 0.8f, 4), ringing);
            const auto input = noise (6000, 3000, 0.8f, 5);
            const auto changed = runInChunks (unit, input, next);

            SpaceUnit restarted;
            restarted.prepare (rate);
            restarted.restart();
            const auto reference = runInChunks (restarted, tailFrom (input, faded), next);
            ASSERT_TRUE (std::equal (reference.left.begin(), reference.left.end(), changed.left.begin() + (long) faded))
                << from << " -> " << to;
            ASSERT_TRUE (std::equal (reference.right.begin(), reference.right.end(), changed.right.begin() + (long) faded))
                << from << " -> " << to;
        }
}

TEST (SpaceUnit, UnfedItRingsOnThenEmptiesItself)
{
    // A caller with nothing to send (the engine at a send of 0, a slot at a mix of 0) stops feeding
    // the unit: its input fades out and the room rings on, as in a unit fed that input faded out.
    // Once its lines have stayed below the floor for longer than the sound takes to pass through,
    // it empties itself: fed again, nothing of the old tail comes back, and it answers new input
    // as a restarted unit does.
    constexpr double rate = 8000.0;
    auto settings = spaceSettings (SpaceKind::hall, 2.0f);
    settings.preDelay = 100.0f;

    SpaceUnit unfed, reference;
    unfed.prepare (rate);
    reference.prepare (rate);
    const auto burst = noise (4000, 4000, 0.8f);
    runInChunks (unfed, burst, settings);
    runInChunks (reference, burst, settings);

    // The input goes on, loud; the unfed unit takes it in over the fade only.
    const auto input = noise (20 * 8000, 20 * 8000, 0.8f, 5);
    FadeGain fade;
    fade.prepare (SpaceUnit::fadeSeconds, rate);
    const auto heard = runInChunks (reference, fadingOut (input, fade), settings);

    const auto [out, rungOut] = runUnfedUntilEmpty (unfed, input, settings);
    ASSERT_GT (rungOut, 0u) << "an unfed unit empties itself once it has rung out";
    EXPECT_GT (peakOf (heard, 0, 4000), 0.01f) << "a tail to ring on";
    // The fade rounds (l + r) / 2 x gain where the reference rounds (l x gain + r x gain) / 2.
    for (size_t n = 0; n < rungOut; ++n)
    {
        ASSERT_NEAR (out.left[n], heard.left[n], 1.0e-6f) << n;
        ASSERT_NEAR (out.right[n], heard.right[n], 1.0e-6f) << n;
    }
    // Only after it has stayed quiet for longer than the longest way through (0.1 + 0.03 + 0.16 s)
    // and its filters take.
    EXPECT_LT (peakOf (heard, rungOut - 2700, rungOut), SpaceUnit::silenceFloor);

    unfed.feed (true);
    const Stereo silence (8000);
    EXPECT_EQ (peakOf (runInChunks (unfed, silence, settings), 0, silence.size()), 0.0f);

    SpaceUnit restarted;
    restarted.prepare (rate);
    restarted.restart();
    runInChunks (restarted, silence, settings);
    const auto next = noise (4000, 300, 0.8f, 9);
    EXPECT_EQ (runInChunks (unfed, next, settings).left, runInChunks (restarted, next, settings).left);
}

TEST (SpaceUnit, ExtremeSettingsNeverMakeNanInfOrDenormals)
{
    // Every setting at both ends of its range and beyond (NaN included), kinds out of range, and an
    // input with huge, infinite and NaN samples: the output stays finite and never subnormal.
    constexpr double rate = 8000.0;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    const auto input = hostileNoise (32 * 94, 400);

    const float sizes[] { -1.0f, 0.0f, 1.0f, 9.0f, nan };
    const float decays[] { -1.0f, 0.0f, 30.0f, 1.0e9f, inf, nan };
    const float damps[] { -1.0f, 0.0f, 1.0f, 9.0f, nan };
    const float preDelays[] { -5.0f, 0.0f, 250.0f, 1.0e9f, nan };
    const float levels[] { 1.0e-30f, 1.0e30f, nan };
    const int kinds[] { -1, 0, 1, 2, 3, 4, 5, 9 };

    SpaceUnit unprepared;
    Stereo untouched (32);
    unprepared.setSettings (spaceSettings (SpaceKind::hall, 2.0f));
    unprepared.process (input.left.data(), input.right.data(), untouched.left.data(), untouched.right.data(), 32);
    EXPECT_EQ (peakOf (untouched, 0, 32), 0.0f);

    // Three hundred draws over the extremes (a fixed seed), one unit throughout, so that kind
    // changes and jumps between extremes are part of the run.
    std::mt19937 generator (77);
    const auto pick = [&generator] (const auto& values) {
        return values[std::uniform_int_distribution<size_t> (0, std::size (values) - 1) (generator)];
    };

    SpaceUnit unit;
    unit.prepare (rate);
    for (int draw = 0; draw < 300; ++draw)
    {
        const SpaceSettings s { pick (sizes), pick (decays), pick (damps), pick (preDelays),
                                draw % 5 == 4, pick (levels), pick (kinds) };
        Stereo out (input.size());
        for (size_t start = 0; start < input.size(); start += 32)
        {
            unit.setSettings (s);
            unit.process (input.left.data() + start, input.right.data() + start, out.left.data() + start,
                          out.right.data() + start, 32);
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (isFiniteNormal (out.left[i]) && isFiniteNormal (out.right[i]))
                << "kind " << s.kind << " size " << s.size << " decay " << s.decay << " damp " << s.damp
                << " pre " << s.preDelay << " level " << s.level << " sample " << i;
    }

    // Tails left to die out at the shortest decay pass -400 dB and go to exact silence rather
    // than through denormal numbers.
    for (int kind = 0; kind < numSpaceKinds; ++kind)
    {
        auto s = spaceSettings ((SpaceKind) kind, 0.0f);
        s.damp = 1.0f;
        const auto out = runInChunks (unit, noise ((size_t) (4 * rate), 400, 1.0f), s);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (isFiniteNormal (out.left[i]) && isFiniteNormal (out.right[i])) << "kind " << kind << " " << i;
        EXPECT_EQ (peakOf (out, out.size() - 100, out.size()), 0.0f) << "kind " << kind;
    }
}

namespace
{
    /** Runs at every width this machine runs, the plain one (the reference) first; the widest is
        allowed again afterwards. */
    class SpaceUnitWideAndNarrow : public ::testing::Test
    {
    protected:
        void TearDown() override { simd::setWidest (simd::Width::eight); }
    };

    struct WideCase
    {
        SpaceKind kind;
        double rate;
        bool gliding; // the size moves every call
        bool freezes; // frozen for a stretch in the middle
    };

    /** The unit over calls of 1 .. 32 samples (and a few longer ones), with the size moving on
        every call where asked: the output, left then right. */
    std::vector<float> renderOf (const WideCase& c, simd::Width width)
    {
        simd::setWidest (width);
        SpaceUnit unit;
        unit.prepare (c.rate);
        const auto length = (size_t) (1.2 * c.rate) + 3000;
        const auto input = noise (length, length / 2, 0.8f, 5);
        return runInCallsOf (
            unit, input, [] (int call) { return call % 9 == 8 ? 40 + call % 23 : 1 + call % 32; },
            [&] (int call, size_t start)
            {
                auto s = spaceSettings (c.kind, 1.5f, 0.6f);
                s.damp = 0.4f;
                if (c.gliding)
                    s.size = 0.5f + 0.45f * std::sin ((float) call * 0.05f);
                s.freeze = c.freezes && start > length / 3 && start < length / 2;
                unit.setSettings (s);
            });
    }
} // namespace

TEST_F (SpaceUnitWideAndNarrow, GiveTheSameBits)
{
    // Every kind (CLOUD swings every line) at rates where the delays stay inside their clamps and
    // at low ones where they reach them, the size gliding or settled, frozen for a while; long
    // enough for every line to wrap its ring several times, so reads cross the ring's end and
    // runs start at every distance from it.
    std::vector<WideCase> cases;
    for (int kind = 0; kind < numSpaceKinds; ++kind)
        for (const double rate : { 44100.0, 96000.0, 1000.0, 600.0 })
            for (const bool gliding : { true, false })
                cases.push_back ({ (SpaceKind) kind, rate, gliding, kind % 2 == 0 });
    std::vector<simd::Width> widths;
    for (const auto width : { simd::Width::four, simd::Width::eight })
        if ((int) width <= (int) simd::widestBuilt())
            widths.push_back (width);
    for (const auto& c : cases)
    {
        const auto plain = renderOf (c, simd::Width::plain);
        for (const auto width : widths)
        {
            const auto wide = renderOf (c, width);
            ASSERT_EQ (plain.size(), wide.size());
            EXPECT_EQ (std::memcmp (plain.data(), wide.data(), plain.size() * sizeof (float)), 0)
                << (int) width << " lanes, kind " << (int) c.kind << " rate " << c.rate << (c.gliding ? " gliding" : " settled");
        }
    }
}

TEST_F (SpaceUnitWideAndNarrow, LinesFillingAfterARestartGiveTheSameBits)
{
    // A restart leaves the old tail in the rings: until a line is written round again, its slots
    // from before count as silence. Every width must hear that silence where the plain width does,
    // in every kind (CLOUD swings every line), at a rate where the delays stay inside their clamps
    // and one where they reach them.
    for (int kind = 0; kind < numSpaceKinds; ++kind)
        for (const double rate : { 48000.0, 1000.0 })
        {
            const auto renderAt = [&] (simd::Width width)
            {
                simd::setWidest (width);
                SpaceUnit unit;
                unit.prepare (rate);
                const auto s = spaceSettings ((SpaceKind) kind, 8.0f, 0.7f);
                const auto length = (size_t) (0.6 * rate) + 200;
                runInChunks (unit, noise (length, length, 0.8f, 6), s);
                unit.restart();
                return runInChunks (unit, noise (length, length / 2, 0.8f, 7), s);
            };
            const auto plain = renderAt (simd::Width::plain);
            ASSERT_GT (peakOf (plain, 0, plain.size()), 0.01f) << "kind " << kind << " rate " << rate;
            for (const auto width : { simd::Width::four, simd::Width::eight })
            {
                if ((int) width > (int) simd::widestBuilt())
                    continue;
                const auto wide = renderAt (width);
                ASSERT_EQ (plain.size(), wide.size());
                // Compared as bits: -0 against +0 differs, and a NaN is the same as itself.
                EXPECT_TRUE (std::memcmp (plain.left.data(), wide.left.data(), plain.left.size() * sizeof (float)) == 0
                             && std::memcmp (plain.right.data(), wide.right.data(), plain.right.size() * sizeof (float)) == 0)
                    << (int) width << " lanes, kind " << kind << " rate " << rate;
            }
        }
}
