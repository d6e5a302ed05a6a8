#include "engine/age/Age.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace qorv::kyt;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int chunk = 32;

std::vector<float> sine (double freq, double rate, int length, float amplitude)
{
    std::vector<float> x ((size_t) length);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = amplitude * (float) std::sin (2.0 * pi * freq * (double) n / rate);
    return x;
}

double amplitudeAt (const float* x, size_t length, double freq, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < length; ++n)
    {
        const double phase = 2.0 * pi * freq * (double) n / rate;
        re += x[n] * std::cos (phase);
        im += x[n] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) length;
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t n = std::max<size_t> (from, 1); n < std::min (to, x.size()); ++n)
        largest = std::max (largest, std::abs (x[n] - x[n - 1]));
    return largest;
}

AgeSettings only (float AgeSettings::*amount, float value)
{
    AgeSettings s;
    s.*amount = value;
    return s;
}

/** Runs AGE over a stereo signal in chunks, with per-chunk settings, drawing from one generator
    as the engine does. */
struct AgeRig
{
    explicit AgeRig (double sampleRate) : rate (sampleRate) { age.prepare (rate); }

    using SettingsAt = std::function<AgeSettings (int firstSample)>;

    void run (std::vector<float>& left, std::vector<float>& right, const SettingsAt& settingsAt,
              float bypassAmount = 0.0f)
    {
        const int total = (int) left.size();
        for (int start = 0; start < total; start += chunk)
        {
            const int n = std::min (chunk, total - start);
            auto settings = settingsAt (start);
            settings.chunkLength = n;
            age.setSettings (settings);
            for (int i = start; i < start + n; ++i)
                age.process (left[(size_t) i], right[(size_t) i], bypassAmount, random);
        }
    }

    void run (std::vector<float>& left, std::vector<float>& right, const AgeSettings& settings, float bypassAmount = 0.0f)
    {
        run (left, right, [&] (int) { return settings; }, bypassAmount);
    }

    double rate;
    Age age;
    juce::Random random { 7749 };
};

/** Frequencies of the cycles between upward zero crossings, with linear interpolation. */
std::vector<double> cycleFrequencies (const std::vector<float>& x, size_t from, double rate)
{
    std::vector<double> crossings, freqs;
    for (size_t n = from + 1; n < x.size(); ++n)
        if (x[n - 1] < 0.0f && x[n] >= 0.0f)
            crossings.push_back ((double) (n - 1) + x[n - 1] / (double) (x[n - 1] - x[n]));
    for (size_t i = 1; i < crossings.size(); ++i)
        freqs.push_back (rate / (crossings[i] - crossings[i - 1]));
    return freqs;
}
} // namespace

TEST (AgePassThrough, NothingToDoPassesBitForBit)
{
    struct Case
    {
        const char* what;
        AgeSettings settings;
    };
    AgeSettings allOff;
    AgeSettings switchedOff { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f };
    AgeSettings belowThreshold { 0.0001f, 0.0001f, 0.0001f, 0.0001f, 0.0f, 1.0f };
    const Case cases[] {
        { "all amounts 0", allOff },
        { "all amounts 1 with the switch off", switchedOff },
        { "a total under 0.0005", belowThreshold },
    };
    for (const auto& c : cases)
    {
        AgeRig rig (8000.0);
        auto left = sine (440.0, 8000.0, 4000, 0.7f);
        auto right = sine (130.0, 8000.0, 4000, -0.3f);
        const auto dryLeft = left, dryRight = right;
        rig.run (left, right, c.settings);
        EXPECT_EQ (left, dryLeft) << c.what;
        EXPECT_EQ (right, dryRight) << c.what;

        // And it leaves the shared generator alone.
        juce::Random fresh (7749);
        EXPECT_EQ (rig.random.nextInt(), fresh.nextInt()) << c.what;
    }
}

TEST (AgeWowFlutter, MovesThePitchByItsDepthWithoutTicks)
{
    // Cycle-by-cycle frequency of a 1 kHz tone. Flutter at full amount swings the pitch by up
    // to 2 %, wow (0.15 .. 0.75 Hz) by 0.2 .. 1 %. A restart of a modulation term would jump
    // the delay by more than a sample and show as a cycle some 10 % off.
    struct Case
    {
        const char* what;
        AgeSettings settings;
        double minSwing, maxSwing; // largest |f / 1 kHz - 1|
    };
    const Case cases[] {
        { "saturation alone keeps the pitch", only (&AgeSettings::saturate, 0.001f), 0.0, 0.0002 },
        { "full flutter", only (&AgeSettings::flutter, 1.0f), 0.012, 0.021 },
        { "half flutter", only (&AgeSettings::flutter, 0.5f), 0.006, 0.0105 },
        { "full wow", only (&AgeSettings::wow, 1.0f), 0.0015, 0.011 },
    };
    for (const auto& c : cases)
    {
        const double rate = 16000.0;
        AgeRig rig (rate);
        auto left = sine (1000.0, rate, (int) (6.0 * rate), 0.5f);
        auto right = left;
        rig.run (left, right, c.settings);

        double swing = 0.0;
        for (double f : cycleFrequencies (left, (size_t) (0.5 * rate), rate))
            swing = std::max (swing, std::abs (f / 1000.0 - 1.0));
        EXPECT_GE (swing, c.minSwing) << c.what;
        EXPECT_LE (swing, c.maxSwing) << c.what;
    }
}

TEST (AgeSaturation, SmallSignalsGainAndLargeOnesAreHeldWithOddHarmonics)
{
    struct Case
    {
        float saturate, amplitude;
        double gainDb, gainTolerance;   // fundamental out / in
        double thirdLoDb, thirdHiDb;    // third harmonic relative to the fundamental
    };
    const Case cases[] {
        { 1.0f, 0.001f, 3.82, 0.05, -300.0, -60.0 },  // small signals gain 9^0.2
        { 0.5f, 0.001f, 2.80, 0.05, -300.0, -60.0 },  // 5^0.2
        { 0.25f, 0.001f, 1.01, 0.05, -300.0, -60.0 }, // half of 3^0.2 mixed in
        { 1.0f, 1.0f, -13.2, 0.3, -11.0, -8.8 },     // nearly square, held under 9^-0.8
        { 0.25f, 0.5f, -0.73, 0.1, -27.0, -23.5 },
    };
    for (const auto& c : cases)
    {
        const double rate = 16000.0, freq = 250.0;
        AgeRig rig (rate);
        auto left = sine (freq, rate, 8000, c.amplitude);
        auto right = left;
        AgeSettings settings;
        settings.saturate = c.saturate;
        rig.run (left, right, settings);

        const float* tail = left.data() + 1600;
        const size_t length = 6400; // 100 cycles
        const double fundamental = amplitudeAt (tail, length, freq, rate);
        const double second = amplitudeAt (tail, length, 2.0 * freq, rate);
        const double third = amplitudeAt (tail, length, 3.0 * freq, rate);
        EXPECT_NEAR (20.0 * std::log10 (fundamental / c.amplitude), c.gainDb, c.gainTolerance) << c.saturate;
        const double thirdDb = 20.0 * std::log10 (std::max (third, 1.0e-15) / fundamental);
        EXPECT_GE (thirdDb, c.thirdLoDb) << c.saturate << " " << c.amplitude;
        EXPECT_LE (thirdDb, c.thirdHiDb) << c.saturate << " " << c.amplitude;
        EXPECT_LT (second / fundamental, 1.0e-4) << "a symmetric curve makes no even harmonics";

        float peak = 0.0f;
        for (size_t n = 1600; n < left.size(); ++n)
            peak = std::max (peak, std::abs (left[n]));
        if (c.saturate == 1.0f)
        {
            EXPECT_LE (peak, std::pow (9.0f, -0.8f) + 1.0e-6f) << "full saturation holds the level under 9^-0.8";
        }
    }
}

TEST (AgeLoss, IsTransparentAsLossApproachesZero)
{
    // A 100 Hz tone of 0.5: at loss 0 the band limits (a 25 Hz high-pass) alone would move it
    // by 0.12; the loss fades in instead, over the first tenth of its range.
    struct Case
    {
        float loss;
        float maxDeviation; // largest |out - in| for a 0.5 tone
    };
    const Case cases[] { { 0.0f, 0.0f }, { 0.0006f, 0.0015f }, { 0.005f, 0.012f } };
    for (const auto& c : cases)
    {
        const double rate = 8000.0;
        AgeRig rig (rate);
        auto left = sine (100.0, rate, 4000, 0.5f);
        auto right = left;
        const auto dry = left;
        rig.run (left, right, only (&AgeSettings::loss, c.loss));
        float deviation = 0.0f;
        for (size_t n = 0; n < left.size(); ++n)
            deviation = std::max (deviation, std::abs (left[n] - dry[n]));
        EXPECT_LE (deviation, c.maxDeviation) << c.loss;
    }
}

TEST (AgeLoss, BandLimitsNarrowsAndHisses)
{
    const double rate = 48000.0;
    struct Case
    {
        const char* what;
        double freq;
        float sideSign;   // right = sideSign * left
        double loDb, hiDb;
    };
    // At loss 1: 2.2 kHz double low-pass, 285 Hz high-pass, side at 0.3.
    const Case cases[] {
        { "mid in the band passes", 1000.0, 1.0f, -2.5, 0.0 },
        { "mid far above 2.2 kHz is cut", 12000.0, 1.0f, -40.0, -25.0 },
        { "mid far below 285 Hz is cut", 30.0, 1.0f, -25.0, -17.0 },
        { "side is narrowed to 0.3", 1000.0, -1.0f, -13.0, -10.5 },
    };
    for (const auto& c : cases)
    {
        AgeRig rig (rate);
        auto left = sine (c.freq, rate, (int) (0.6 * rate), 0.25f);
        std::vector<float> right (left.size());
        for (size_t n = 0; n < left.size(); ++n)
            right[n] = c.sideSign * left[n];
        rig.run (left, right, only (&AgeSettings::loss, 1.0f));
        const size_t from = (size_t) (0.2 * rate);
        const size_t length = (size_t) std::lround (std::floor (0.4 * c.freq) * rate / c.freq);
        const double db = 20.0 * std::log10 (amplitudeAt (left.data() + from, length, c.freq, rate) / 0.25);
        EXPECT_GE (db, c.loDb) << c.what;
        EXPECT_LE (db, c.hiDb) << c.what;
    }
}

TEST (AgeLoss, HissIsSilencedByBypass)
{
    struct Case
    {
        float bypass;
        double minRms, maxRms;
    };
    const Case cases[] { { 0.0f, 5.0e-4, 3.0e-3 }, { 1.0f, 0.0, 0.0 } };
    for (const auto& c : cases)
    {
        AgeRig rig (8000.0);
        std::vector<float> left (8000, 0.0f), right (8000, 0.0f);
        rig.run (left, right, only (&AgeSettings::loss, 1.0f), c.bypass);
        double sum = 0.0;
        for (float x : left)
            sum += (double) x * x;
        const double rms = std::sqrt (sum / (double) left.size());
        EXPECT_GE (rms, c.minRms) << c.bypass;
        EXPECT_LE (rms, c.maxRms) << c.bypass;
    }
}

TEST (AgeDropout, AboutOneAndAHalfPerSecondWithinTheirLengthAndDepth)
{
    // A steady level of 1 at full dropout shows the dropout gain itself: it falls from the
    // first sample of a dropout, rests at its depth and rises from the sample the dropout ends.
    const double rate = 4000.0;
    AgeRig rig (rate);
    const int length = (int) (120.0 * rate);
    std::vector<float> left ((size_t) length, 1.0f), right = left;
    rig.run (left, right, only (&AgeSettings::dropout, 1.0f));

    int count = 0;
    size_t start = 0;
    float deepest = 1.0f;
    bool falling = false;
    for (size_t n = 1; n < left.size(); ++n)
    {
        const float change = left[n] - left[n - 1];
        if (change < 0.0f && ! falling)
        {
            falling = true;
            start = n;
            deepest = 1.0f;
            ++count;
        }
        deepest = std::min (deepest, left[n]);
        if (change > 0.0f && falling)
        {
            falling = false;
            const double ms = 1000.0 * (double) (n - start) / rate;
            EXPECT_GE (ms, 29.5) << "dropout " << count;
            EXPECT_LE (ms, 250.5) << "dropout " << count;
            EXPECT_GE (deepest, 0.05f - 1.0e-4f) << "dropout " << count;
            EXPECT_LE (deepest, 0.6f + 0.003f) << "dropout " << count;
        }
    }
    // 1.4 per second while none runs, 140 ms on average each: about 1.17 per second.
    EXPECT_GE (count, 110);
    EXPECT_LE (count, 170);

    // Slopes of 5 ms: a dropout of at most 95 % moves by at most 0.95 / 20 per sample.
    EXPECT_LE (largestStep (left, 0, left.size()), 0.95f / 20.0f + 1.0e-4f);
}

TEST (AgeTurnDown, NeverStepsAndLeavesNothingStale)
{
    // A deep dropout is under way when something is turned down. The output must glide, recover
    // to the plain signal, and nothing of the old state may come back when AGE wakes again.
    const double rate = 8000.0;
    const float onGainCoef = (float) (1.0 - std::exp (-32.0 / (0.01 * rate)));

    struct Case
    {
        const char* what;
        AgeSettings awake;
        std::function<AgeSettings (AgeSettings, float secondsSinceTurn)> turned;
    };
    const AgeSettings everything { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    AgeSettings dropoutAndLoss;
    dropoutAndLoss.dropout = 1.0f;
    dropoutAndLoss.loss = 0.5f;

    const Case cases[] {
        { "AGE switched off", everything,
          [gain = 1.0f, onGainCoef] (AgeSettings s, float) mutable
          {
              gain -= gain * onGainCoef;
              s.switchGain = gain;
              return s;
          } },
        { "dropout set to 0 at once", only (&AgeSettings::dropout, 1.0f),
          [] (AgeSettings s, float)
          {
              s.dropout = 0.0f;
              return s;
          } },
        { "loss turned to 0 over 50 ms, dropout to 0", dropoutAndLoss,
          [] (AgeSettings s, float seconds)
          {
              s.loss = std::max (0.0f, 0.5f * (1.0f - seconds / 0.05f));
              s.dropout = 0.0f;
              return s;
          } },
    };

    for (const auto& c : cases)
    {
        AgeRig rig (rate);
        const int length = (int) (8.0 * rate);
        auto left = sine (50.0, rate, length, 0.5f);
        auto right = left;
        const auto dry = left;

        // Awake until the peak of one 50 Hz cycle (five chunks) falls under 55 % of the usual
        // peak: a deep dropout. Then turned down for a second; then awake with only a trace of
        // saturation.
        const int window = 5 * chunk;
        int turnAt = -1, wakeAt = -1;
        float usualPeak = 0.0f, windowPeak = 0.0f;
        auto turned = c.turned;
        for (int first = 0; first + chunk <= length; first += chunk)
        {
            AgeSettings s = c.awake;
            if (turnAt >= 0)
                s = turned (c.awake, (float) (first - turnAt) / (float) rate);
            if (wakeAt >= 0 && first >= wakeAt)
                s = only (&AgeSettings::saturate, 0.001f);

            s.chunkLength = chunk;
            rig.age.setSettings (s);
            for (int i = first; i < first + chunk; ++i)
            {
                rig.age.process (left[(size_t) i], right[(size_t) i], 0.0f, rig.random);
                windowPeak = std::max (windowPeak, std::abs (left[(size_t) i]));
            }

            if ((first + chunk) % window == 0)
            {
                if (turnAt < 0 && first > (int) (0.5 * rate) && windowPeak < 0.55f * usualPeak)
                {
                    turnAt = first + chunk;
                    wakeAt = turnAt + (int) rate;
                }
                if (first > (int) (0.25 * rate))
                    usualPeak = std::max (usualPeak, windowPeak);
                windowPeak = 0.0f;
            }
        }
        ASSERT_GE (turnAt, 0) << c.what;
        ASSERT_LT (wakeAt + (int) rate, length) << c.what;

        // The tone's own largest step is 0.0196; a jump of the dropout gain, the loss filter or
        // the read position would be several times that.
        EXPECT_LT (largestStep (left, (size_t) turnAt - window, (size_t) wakeAt), 0.04f) << c.what;
        EXPECT_LT (largestStep (left, (size_t) wakeAt - window, left.size()), 0.021f) << c.what;

        // Recovered well before it wakes: the plain tone, bit for bit.
        for (int n = wakeAt - 2000; n < wakeAt; ++n)
            ASSERT_EQ (left[(size_t) n], dry[(size_t) n]) << c.what << " at " << n;

        // Awake with a trace of saturation: the plain tone again, no old dropout or filter state.
        for (int n = wakeAt; n < length; ++n)
            ASSERT_NEAR (left[(size_t) n], dry[(size_t) n], 0.002f) << c.what << " at " << n;
    }
}

TEST (AgeSafety, StaysFiniteAndNeverDenormalAtEveryExtreme)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double rate = 4000.0;
    int combos = 0;
    for (int bits = 0; bits < 32; ++bits)
        for (float gain : { 1.0f, 0.3f })
            for (float bypass : { 0.0f, 1.0f })
            {
                auto amount = [bits] (int i) { return (bits >> i) & 1 ? 1.0f : 0.0f; };
                AgeSettings s { amount (0), amount (1), amount (2), amount (3), amount (4), gain };
                AgeRig rig (rate);
                std::vector<float> left ((size_t) (2.0 * rate), 0.0f), right (left.size(), 0.0f);
                unsigned seed = 3;
                for (size_t n = 0; n < 400; ++n)
                {
                    seed = seed * 1664525u + 1013904223u;
                    left[n] = 4.0f * ((float) (seed >> 8) / 16777216.0f * 2.0f - 1.0f);
                    right[n] = 0.5f * left[n];
                }
                rig.run (left, right, s, bypass);
                for (size_t n = 0; n < left.size(); ++n)
                    for (float x : { left[n], right[n] })
                        ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 5.0f
                                     && std::fpclassify (x) != FP_SUBNORMAL)
                            << "amounts " << bits << " gain " << gain << " bypass " << bypass << " at " << n;
                ++combos;
            }
    EXPECT_EQ (combos, 128);

    // Out-of-range and NaN settings read as the nearest valid amounts.
    for (float odd : { -1.0f, 2.0f, nan, std::numeric_limits<float>::infinity() })
    {
        AgeRig rig (rate);
        auto left = sine (300.0, rate, 4000, 0.9f);
        auto right = left;
        rig.run (left, right, AgeSettings { odd, odd, odd, odd, odd, odd });
        for (float x : left)
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 2.0f) << odd;
    }
}

TEST (AgeRuns, ARunOfDrawsSoundsAsTheSamplesOneAtATime)
{
    // The engine draws a run at once and then hears it; a rig that draws and hears sample by
    // sample must give the same bits and leave the generator at the same place. Runs of 1 to 64
    // in changing lengths cross the line's end many times; the amounts move, rest, sleep and
    // wake, and a dropout gets its chance at every sample.
    const double rate = 8000.0;
    const int total = (int) (6.0 * rate);
    const auto settingsAt = [] (int chunkIndex)
    {
        const int phase = (chunkIndex / 40) % 4;
        const float moving = 0.5f + 0.5f * (float) std::sin (0.1 * chunkIndex);
        switch (phase)
        {
            case 0: return AgeSettings { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
            case 1: return AgeSettings { moving, 0.0f, 0.3f, moving, 1.0f, 1.0f };
            case 2: return AgeSettings { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
            default: return AgeSettings { 0.0f, moving, 0.0f, 0.05f, 1.0f, 0.7f };
        }
    };
    auto input = sine (220.0, rate, total, 0.8f);
    const std::vector<float> bypass ((size_t) Age::maxPending, 0.25f);

    Age bySample, byRun;
    bySample.prepare (rate);
    byRun.prepare (rate);
    juce::Random sampleRandom { 99 }, runRandom { 99 };
    auto sampleLeft = input, sampleRight = input, runLeft = input, runRight = input;
    for (float& x : sampleRight)
        x *= -0.5f;
    runRight = sampleRight;

    int chunkIndex = 0;
    for (int start = 0; start < total; ++chunkIndex)
    {
        const int n = std::min (1 + (chunkIndex * 13) % Age::maxPending, total - start);
        auto settings = settingsAt (chunkIndex);
        settings.chunkLength = n;
        bySample.setSettings (settings);
        byRun.setSettings (settings);
        for (int i = start; i < start + n; ++i)
            bySample.process (sampleLeft[(size_t) i], sampleRight[(size_t) i], bypass[0], sampleRandom);
        byRun.draw (runRandom, n);
        byRun.process (runLeft.data() + start, runRight.data() + start, bypass.data(), n);
        ASSERT_EQ (sampleRandom.getSeed(), runRandom.getSeed()) << "chunk " << chunkIndex;
        start += n;
    }
    EXPECT_EQ (std::memcmp (sampleLeft.data(), runLeft.data(), sampleLeft.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (sampleRight.data(), runRight.data(), sampleRight.size() * sizeof (float)), 0);
}
