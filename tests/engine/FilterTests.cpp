/*
 * Checks the Filter through a rig that calls prepare once, then before each 32-sample chunk calls
 * setSettings (with chunkLength set to that chunk's length) and processes the chunk's samples in
 * place. Most tests feed a sine, drop a settling stretch and read the tone's steady gain by
 * correlating what is left with a cosine and a sine at the tone's frequency. The tests cover
 * levels and slopes per kind, where the knob and envelope put the cutoff, drive gain, the
 * dry/filtered crossfade, exact pass-through when off, state after sleeping, finiteness and
 * denormals at extremes, and bit-identical output across SIMD widths. One test changes the global
 * SIMD width and sets it to eight when it is done.
 */
#include "engine/Filter.h"

#include "dsp/simd/Width.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace qorv::kyt;

namespace
{
constexpr double pi = 3.14159265358979323846;
// Samples per settings update; the fade test's 32 in its smoothing coefficient has to match it.
constexpr int chunk = 32;

/** Amplitude of the component at freq in x (a whole number of cycles long, or close to it). */
double amplitudeAt (const std::vector<float>& x, double freq, double rate)
{
    // A single DFT bin: for a sine of amplitude A over N samples of whole cycles, re sums to about
    // 0 and im to about A·N/2.
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double phase = 2.0 * pi * freq * (double) n / rate;
        re += x[n] * std::cos (phase);
        im += x[n] * std::sin (phase);
    }
    // Doubling |X|/N turns the bin back into the sine's amplitude: 2·(A·N/2)/N = A.
    return 2.0 * std::sqrt (re * re + im * im) / (double) x.size();
}

double toDb (double gain)
{
    // The floor at 1e-12 (-240 dB) keeps log10 finite when a notch cancels the tone to zero.
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}

// Fields not set here keep FilterSettings' own defaults; tests set drive, envelope and switch gain
// afterwards.
FilterSettings make (FilterType type, float cutoff, float reso = 0.0f)
{
    FilterSettings s;
    s.type = (int) type;
    s.cutoffHz = cutoff;
    s.resonance = reso;
    return s;
}

/** Runs the filter over a stereo signal in chunks, with per-chunk settings and envelope. */
struct FilterRig
{
    // prepare runs in the constructor, so run can be called straight away.
    explicit FilterRig (double sampleRate) : rate (sampleRate) { filter.prepare (rate); }

    using SettingsAt = std::function<FilterSettings (int firstSample)>;

    // settingsAt gets the index of the chunk's first sample; every sample gets the same envValue.
    void run (std::vector<float>& left, std::vector<float>& right, const SettingsAt& settingsAt, float envValue = 0.0f)
    {
        const int total = (int) left.size();
        for (int start = 0; start < total; start += chunk)
        {
            // The last chunk can be short: 3000 samples give 93 chunks of 32 and one of 24, and
            // chunkLength tells the filter which.
            const int n = std::min (chunk, total - start);
            auto settings = settingsAt (start);
            settings.chunkLength = n;
            filter.setSettings (settings);
            for (int i = start; i < start + n; ++i)
                filter.process (left[(size_t) i], right[(size_t) i], envValue);
        }
    }

    double rate;
    Filter filter;
};

/** Steady-state gain in dB of a sine at freq through the filter with fixed settings. */
double steadyGainDb (const FilterSettings& settings, double rate, double freq, float envValue = 0.0f,
                     float amplitude = 0.1f)
{
    FilterRig rig (rate);
    // 0.3 s is dropped so the filter's start-up transient has died away before measuring.
    const int settle = (int) (0.3 * rate);
    // At least 20 cycles, or about 0.2 s of tone when freq is 100 Hz or more. At 1 kHz and 16 kHz
    // that is 200 cycles, 3200 samples; at 62.5 Hz, 20 cycles, 5120 samples.
    const int cycles = std::max (20, (int) std::ceil (0.2 * freq));
    // Rounding to whole samples leaves the stretch only close to whole cycles, which is what
    // amplitudeAt allows for.
    const int measured = (int) std::lround (cycles * rate / freq);
    // right starts empty and is copied from left below, so both channels carry the same sine; only
    // left is measured.
    std::vector<float> left ((size_t) (settle + measured)), right;
    for (size_t n = 0; n < left.size(); ++n)
        left[n] = amplitude * (float) std::sin (2.0 * pi * freq * (double) n / rate);
    right = left;
    rig.run (left, right, [&] (int) { return settings; }, envValue);

    const std::vector<float> tail (left.begin() + settle, left.end());
    // The gain relative to the input amplitude, so the level of the input does not matter.
    return toDb (amplitudeAt (tail, freq, rate) / amplitude);
}

std::vector<float> sine (double freq, double rate, int length, float amplitude)
{
    std::vector<float> x ((size_t) length);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = amplitude * (float) std::sin (2.0 * pi * freq * (double) n / rate);
    return x;
}

// Largest jump between neighbouring samples from index `from` on; `from` is raised to 1 so x[n -
// 1] exists, and fewer than two samples give 0.
float largestStep (const std::vector<float>& x, size_t from = 1)
{
    float largest = 0.0f;
    for (size_t n = std::max<size_t> (from, 1); n < x.size(); ++n)
        largest = std::max (largest, std::abs (x[n] - x[n - 1]));
    return largest;
}
} // namespace

TEST (FilterResponse, EachKindHasItsLevelsAtChosenFrequencies)
{
    // At 16 kHz. Q 0.5 at resonance 0, 5 at 0.5 and 18.5 at 1.
    struct Case
    {
        const char* what;
        FilterType type;
        float cutoff, reso;
        double freq, loDb, hiDb;
    };
    // Worked bounds: Q 18.5 is 20·log10 (18.5) = 25.34 dB; the 24 dB kinds lose a Butterworth 3.01
    // dB, giving 22.33; BP at Q 0.5 is -6.02, 5 × 1.5 = 7.5 gives 17.5, and 18.5 × 2 = 37 gives
    // 31.36.
    const Case cases[] {
        { "LP 24 passes three octaves below", FilterType::lp24, 1000.0f, 0.0f, 125.0, -0.6, 0.1 },
        { "LP 12 passes three octaves below", FilterType::lp12, 1000.0f, 0.0f, 125.0, -0.6, 0.1 },
        { "HP 12 passes three octaves above", FilterType::hp12, 250.0f, 0.0f, 2000.0, -0.6, 0.1 },
        { "HP 24 passes three octaves above", FilterType::hp24, 250.0f, 0.0f, 2000.0, -0.6, 0.1 },
        { "LP 12 peaks by Q 18.5 at full resonance", FilterType::lp12, 1000.0f, 1.0f, 1000.0, 24.8, 25.8 },
        { "HP 12 peaks by Q 18.5 at full resonance", FilterType::hp12, 1000.0f, 1.0f, 1000.0, 24.8, 25.8 },
        { "LP 24: Butterworth -3 dB times Q 18.5", FilterType::lp24, 1000.0f, 1.0f, 1000.0, 21.8, 22.8 },
        { "HP 24: Butterworth -3 dB times Q 18.5", FilterType::hp24, 1000.0f, 1.0f, 1000.0, 21.8, 22.8 },
        { "BP at resonance 0: Q 0.5", FilterType::bp, 1000.0f, 0.0f, 1000.0, -6.3, -5.7 },
        { "BP at resonance 0.5: Q 5 times 1.5", FilterType::bp, 1000.0f, 0.5f, 1000.0, 17.2, 17.8 },
        { "BP at resonance 1: Q 18.5 times 2", FilterType::bp, 1000.0f, 1.0f, 1000.0, 30.9, 31.9 },
        { "NOTCH is deep at its centre", FilterType::notch, 1000.0f, 0.0f, 1000.0, -300.0, -40.0 },
        { "NOTCH at full resonance is deep too", FilterType::notch, 1000.0f, 1.0f, 1000.0, -300.0, -40.0 },
        { "NOTCH keeps a width of Q 5 however high the resonance", FilterType::notch, 1000.0f, 1.0f, 1100.0,
          -5.0, -2.0 },
        { "NOTCH passes far from its centre", FilterType::notch, 1000.0f, 0.0f, 62.5, -0.2, 0.05 },
    };
    for (const auto& c : cases)
    {
        // Every case runs at 16 kHz with the filter's envelope left at 0.
        const double db = steadyGainDb (make (c.type, c.cutoff, c.reso), 16000.0, c.freq);
        EXPECT_GE (db, c.loDb) << c.what;
        EXPECT_LE (db, c.hiDb) << c.what;
    }
}

TEST (FilterResponse, SlopesPerOctaveMatchTheirKind)
{
    struct Case
    {
        const char* what;
        FilterType type;
        double from, to;     // one octave apart, far from the 250 Hz cutoff
        double loDb, hiDb;   // level at `to` minus level at `from`
    };
    // The windows allow ±1.5 dB around 12 and ±2 dB around 24 for the LP and HP kinds, and ±1 dB
    // around 6 for BP.
    const Case cases[] {
        { "LP 24 falls 24 dB per octave", FilterType::lp24, 1000.0, 2000.0, -26.5, -22.5 },
        { "LP 12 falls 12 dB per octave", FilterType::lp12, 1000.0, 2000.0, -13.5, -10.5 },
        { "HP 12 rises 12 dB per octave", FilterType::hp12, 31.25, 62.5, 10.5, 13.5 },
        { "HP 24 rises 24 dB per octave", FilterType::hp24, 31.25, 62.5, 22.5, 26.5 },
        { "BP falls 6 dB per octave above", FilterType::bp, 1000.0, 2000.0, -7.0, -5.0 },
        { "BP rises 6 dB per octave below", FilterType::bp, 31.25, 62.5, 5.0, 7.0 },
    };
    for (const auto& c : cases)
    {
        const auto settings = make (c.type, 250.0f);
        // Measured one octave apart, so the difference is the slope per octave with the passband
        // gain cancelled out.
        const double slope = steadyGainDb (settings, 16000.0, c.to) - steadyGainDb (settings, 16000.0, c.from);
        EXPECT_GE (slope, c.loDb) << c.what;
        EXPECT_LE (slope, c.hiDb) << c.what;
    }
}

TEST (FilterCutoff, LandsWhereTheKnobAndTheEnvelopePutIt)
{
    // A Q 0.5 low-pass is exactly 6.02 dB down at its cutoff, so the level there shows where the
    // cutoff is.
    struct Case
    {
        const char* what;
        double rate;
        float cutoff, envDepth;
        bool envOn;
        float envValue;
        double expectedHz;
    };
    // Full depth at envelope 1 moves the cutoff six octaves (64 times): half depth gives 100 · 2³
    // = 800, and depth 1 at 0.5 gives 800 · 8 = 6400. The limits: 0.45 · 16000 = 7200, 0.45 ·
    // 44100 = 19845, and 400 / 64 = 6.25 is held at 20 Hz.
    const Case cases[] {
        { "the knob alone", 16000.0, 1000.0f, 0.0f, false, 0.0f, 1000.0 },
        { "half depth, envelope at 1: three octaves up", 16000.0, 100.0f, 0.5f, true, 1.0f, 800.0 },
        { "negative depth moves down", 16000.0, 800.0f, -0.5f, true, 1.0f, 100.0 },
        { "full depth, envelope at 0.5", 16000.0, 800.0f, 1.0f, true, 0.5f, 6400.0 },
        { "ENV off: the envelope does nothing", 16000.0, 800.0f, 1.0f, false, 1.0f, 800.0 },
        { "64 times higher is held at 0.45 of the rate", 16000.0, 1000.0f, 1.0f, true, 1.0f, 7200.0 },
        { "20 kHz at 44.1 kHz is held at 19845 Hz", 44100.0, 20000.0f, 0.0f, false, 0.0f, 19845.0 },
        { "64 times lower is held at 20 Hz", 16000.0, 400.0f, -1.0f, true, 1.0f, 20.0 },
        { "a knob below range reads as 20 Hz", 16000.0, 10.0f, 0.0f, false, 0.0f, 20.0 },
    };
    for (const auto& c : cases)
    {
        auto settings = make (FilterType::lp12, c.cutoff, 0.0f);
        settings.envDepth = c.envDepth;
        settings.envOn = c.envOn;
        // The envelope value reaches every sample through the rig, and the tone is played at the
        // expected cutoff.
        const double db = steadyGainDb (settings, c.rate, c.expectedHz, c.envValue);
        EXPECT_NEAR (db, -6.02, 0.25) << c.what;
    }
}

TEST (FilterDrive, LevelDoesNotStepWhenDriveReachesZero)
{
    // Small-signal gain of the drive through a low-pass far above the test tone.
    struct Case
    {
        float drive;
        double expectedDb;
    };
    // 20·log10 (1.2 · sqrt (1.4)) = 3.04 dB and 20·log10 (1.2 · 3) = 11.13 dB.
    const Case cases[] {
        { 0.0f, 0.0 },
        { 0.001f, 0.0 },      // the shaper's 1.2 gain fades in, no 1.6 dB step at 0
        { 0.05f, 3.04 },      // 1.2 * sqrt (1.4)
        { 1.0f, 11.13 },      // 1.2 * sqrt (9)
    };
    for (const auto& c : cases)
    {
        auto settings = make (FilterType::lp24, 7000.0f);
        settings.drive = c.drive;
        // An amplitude of 0.001 keeps the drive's shaper in its small-signal range, and the 7 kHz
        // cutoff leaves 100 Hz unfiltered.
        EXPECT_NEAR (steadyGainDb (settings, 16000.0, 100.0, 0.0f, 0.001f), c.expectedDb, 0.1) << c.drive;
    }
}

TEST (FilterSwitch, CrossfadesBetweenDryAndFiltered)
{
    // A tone far below a high-pass: the filtered signal is nearly silent, so the output level is
    // the dry share 1 - gain.
    struct Case
    {
        float gain;
        double loDb, hiDb;
    };
    // The dry share 1 - gain: 0.5 is -6.02 dB and 0.75 is -2.50 dB; at gain 1 only the filtered
    // signal, 50 Hz far below a 4 kHz high-pass, is left.
    const Case cases[] {
        { 1.0f, -300.0, -40.0 },
        { 0.5f, -6.3, -5.8 },
        { 0.25f, -2.7, -2.3 },
    };
    for (const auto& c : cases)
    {
        auto settings = make (FilterType::hp24, 4000.0f);
        settings.switchGain = c.gain;
        const double db = steadyGainDb (settings, 16000.0, 50.0);
        EXPECT_GE (db, c.loDb) << c.gain;
        EXPECT_LE (db, c.hiDb) << c.gain;
    }
}

TEST (FilterSwitch, OffOrTypeOffPassesBitForBit)
{
    struct Case
    {
        const char* what;
        FilterType type;
        float gain;
    };
    // A switch gain equal to Filter::sleepGain counts as off.
    const Case cases[] {
        { "type OFF", FilterType::off, 1.0f },
        { "switch off", FilterType::lp24, 0.0f },
        { "switch gain at the sleep threshold", FilterType::notch, Filter::sleepGain },
    };
    for (const auto& c : cases)
    {
        FilterRig rig (8000.0);
        auto left = sine (440.0, 8000.0, 2000, 0.7f);
        auto right = sine (300.0, 8000.0, 2000, -0.4f);
        const auto dryLeft = left, dryRight = right;
        // Full resonance and full drive would change the sound audibly if the filter ran, so
        // bit-for-bit equality shows it is passed by.
        auto settings = make (c.type, 500.0f, 1.0f);
        settings.drive = 1.0f;
        settings.switchGain = c.gain;
        rig.run (left, right, [&] (int) { return settings; });
        EXPECT_EQ (left, dryLeft) << c.what;
        EXPECT_EQ (right, dryRight) << c.what;
        // Passing through is not enough: the filter must also report itself inactive.
        EXPECT_FALSE (rig.filter.isActive()) << c.what;
    }
}

TEST (FilterSwitch, FadesOutAndInWithoutZipperSteps)
{
    // The switch gain moves once per 32-sample chunk, by a third of the way at 8 kHz (10 ms);
    // within the chunk the crossfade must glide, or a low tone under a high-pass would step.
    const double rate = 8000.0;
    // 1 - exp (-32 / 80) = 1 - e^-0.4 ≈ 0.33, a third of the way per chunk.
    const float onGainCoef = (float) (1.0 - std::exp (-32.0 / (0.01 * rate)));
    const int length = 8000;
    const int offAt = 2000, onAt = 5000;
    auto left = sine (20.0, rate, length, 0.5f);
    auto right = left;
    const auto dry = left;

    FilterRig rig (rate);
    float gain = 1.0f;
    rig.run (left, right, [&] (int first)
    {
        // Chunks starting in [2000, 5000) head for 0, all others for 1, each chunk closing a third
        // of the gap.
        gain += ((first >= offAt && first < onAt ? 0.0f : 1.0f) - gain) * onGainCoef;
        auto s = make (FilterType::hp24, 2000.0f);
        s.switchGain = gain;
        return s;
    });

    // A 20 Hz sine of 0.5 at 8 kHz steps at most about 0.5 · 2π · 20 / 8000 ≈ 0.0079 per sample;
    // the crossfade may add at most 0.008 to that.
    const float toneStep = largestStep (dry);
    // Measuring starts at sample 1000, well before the switch-off at 2000.
    EXPECT_LT (largestStep (left, 1000), toneStep + 0.008f);

    // Asleep well before it is switched on again: the dry signal bit for bit.
    for (int n = onAt - 500; n < onAt; ++n)
        ASSERT_EQ (left[(size_t) n], dry[(size_t) n]) << n;
}

TEST (FilterState, ASleepingFilterForgetsItsRinging)
{
    // A resonant filter rings after a burst; put to sleep and woken again in silence, it must
    // stay silent instead of resuming the old ringing.
    struct Case
    {
        const char* what;
        FilterSettings asleep;
    };
    auto ringing = make (FilterType::lp24, 500.0f, 1.0f);
    auto typeOff = ringing;
    typeOff.type = (int) FilterType::off;
    auto switchOff = ringing;
    switchOff.switchGain = 0.0f;
    const Case cases[] { { "type OFF", typeOff }, { "switch off", switchOff } };

    for (const auto& c : cases)
    {
        const double rate = 8000.0;
        FilterRig rig (rate);
        // A 500 Hz burst of 3200 samples, then 3200 samples of silence.
        auto left = sine (500.0, rate, 3200, 0.8f);
        left.resize (6400, 0.0f);
        auto right = left;
        // Resonant before 3200 and again from 4800; asleep (OFF or switched off) in between.
        rig.run (left, right, [&] (int first) { return first < 3200 || first >= 4800 ? ringing : c.asleep; });

        // The burst must have set the filter going for the test to mean anything.
        ASSERT_GT (std::abs (left[3199]) + std::abs (left[3198]), 0.1f) << c.what;
        // The input is zero from 3200 on, so any nonzero sample after waking would be old state
        // coming back.
        for (size_t n = 4800; n < left.size(); ++n)
            ASSERT_EQ (left[n], 0.0f) << c.what << " at " << n;
    }
}

TEST (FilterState, ALowPassTurnedOnUnderASignalStartsFromIt)
{
    // Turning the type from OFF to a low-pass at full switch gain: the output starts where a
    // filter that had run all along would be, not at silence (which would click).
    for (auto type : { FilterType::lp24, FilterType::lp12 })
    {
        const double rate = 8000.0;
        auto on = make (type, 2000.0f);
        auto off = on;
        off.type = (int) FilterType::off;

        FilterRig switched (rate), always (rate);
        auto left = sine (20.0, rate, 4000, 0.5f);
        auto right = left;
        auto steadyLeft = left, steadyRight = left;
        // On near a peak of the tone (0.475), where starting from silence would be furthest off.
        const int onAt = 2080;
        // At 8 kHz a 20 Hz cycle lasts 400 samples; 2080 is 80 into one, where 0.5 · sin (72°) ≈
        // 0.475, and it is also a chunk boundary (65 × 32).
        switched.run (left, right, [&] (int first) { return first < onAt ? off : on; });
        always.run (steadyLeft, steadyRight, [&] (int) { return on; });

        // The first 100 samples after the switch must track the filter that ran all along to
        // within 0.02.
        for (size_t n = onAt; n < onAt + 100; ++n)
            ASSERT_NEAR (left[n], steadyLeft[n], 0.02f) << (int) type << " at " << n;
    }
}

TEST (FilterSafety, StaysFiniteAtEveryExtreme)
{
    const double rate = 8000.0;
    // 0 and 1e9 lie outside the range the knob is meant to reach.
    const float cutoffs[] { 0.0f, 20.0f, 20000.0f, 1.0e9f };
    int combos = 0;
    // Nine type codes, -1 to 7, with every combination of resonance, drive, cutoff, depth and
    // envelope.
    for (int type = -1; type <= 7; ++type)
        for (float reso : { 0.0f, 1.0f })
            for (float drive : { 0.0f, 1.0f })
                for (float cutoff : cutoffs)
                    for (float depth : { -1.0f, 1.0f })
                        for (float env : { 0.0f, 1.0f })
                        {
                            FilterRig rig (rate);
                            std::vector<float> left (3000, 0.0f), right (3000, 0.0f);
                            // The same seed for every combination gives each the same noise.
                            unsigned seed = 1;
                            for (size_t n = 0; n < 1500; ++n)
                            {
                                seed = seed * 1664525u + 1013904223u;
                                // Takes the generator's top 24 bits to [-1, 1) and scales by 4, so
                                // the noise peaks far above full scale; the second 1500 samples
                                // stay silent.
                                left[n] = 4.0f * ((float) (seed >> 8) / 16777216.0f * 2.0f - 1.0f);
                                right[n] = -left[n];
                            }
                            auto s = make ((FilterType) type, cutoff, reso);
                            s.type = type;
                            s.drive = drive;
                            s.envDepth = depth;
                            s.envOn = true;
                            rig.run (left, right, [&] (int) { return s; }, env);
                            for (size_t n = 0; n < left.size(); ++n)
                                ASSERT_TRUE (std::isfinite (left[n]) && std::abs (left[n]) < 1.0e4f
                                             && std::isfinite (right[n]) && std::abs (right[n]) < 1.0e4f)
                                    << "type " << type << " reso " << reso << " drive " << drive << " cutoff "
                                    << cutoff << " depth " << depth << " env " << env << " at " << n;
                            ++combos;
                        }
    // 9 · 2 · 2 · 4 · 2 · 2 = 576 combinations.
    EXPECT_EQ (combos, 9 * 2 * 2 * 4 * 2 * 2);
}

TEST (FilterSafety, ADecayingResonanceNeverTurnsDenormal)
{
    // The slowest decays: 20 Hz at full resonance. Without flushing, the integrators would pass
    // through the denormal range well within 40 s at 4 kHz.
    for (auto type : { FilterType::lp12, FilterType::bp, FilterType::hp24, FilterType::notch })
    {
        const double rate = 4000.0;
        FilterRig rig (rate);
        // Two cycles of 20 Hz at 4 kHz (400 samples), then silence to 40 s, 160000 samples.
        auto left = sine (20.0, rate, 400, 1.0f);
        left.resize ((size_t) (40.0 * rate), 0.0f);
        auto right = left;
        rig.run (left, right, [&] (int) { return make (type, 20.0f, 1.0f); });
        for (size_t n = 0; n < left.size(); ++n)
            ASSERT_NE (std::fpclassify (left[n]), FP_SUBNORMAL) << (int) type << " at " << n;
        // The ringing must not only skip the subnormals but end at exactly zero.
        EXPECT_EQ (left.back(), 0.0f) << (int) type;
    }
}

TEST (FilterWidths, EveryKindSoundsTheSameAtEveryWidthAsInPlainFloats)
{
    // The plain loops are the reference: the gains two at a time and the 24 dB kinds' two stages
    // side by side must give their bits, under an envelope that moves the cutoff every sample, in
    // runs of every length (a settled stretch leaves an odd start), through a change of kind.
    struct Case
    {
        FilterType first, then;
        float drive;
    };
    const Case cases[] { { FilterType::lp24, FilterType::hp24, 0.6f }, { FilterType::hp24, FilterType::lp12, 0.0f },
                         { FilterType::lp12, FilterType::lp24, 1.0f }, { FilterType::bp, FilterType::notch, 0.3f },
                         { FilterType::hp12, FilterType::off, 0.0f },  { FilterType::notch, FilterType::lp24, 0.02f } };
    // Lengths that cycle through odd and even sizes, so runs start at every alignment, including
    // after the held stretch.
    const int runs[] { 1, 7, 32, 33, 64, 5, 2, 100 };
    const double rate = 44100.0;
    const int total = 8000;

    const auto render = [&] (const Case& c, simd::Width width)
    {
        simd::setWidest (width);
        Filter filter;
        filter.prepare (rate);
        std::vector<float> left (total), right (total), env (total);
        unsigned seed = 7;
        for (int n = 0; n < total; ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            left[(size_t) n] = 0.8f * ((float) (seed >> 8) / 16777216.0f * 2.0f - 1.0f);
            right[(size_t) n] = 0.5f * (float) std::sin (0.01 * n);
            // Moving, then held (a settled cutoff), then moving again.
            env[(size_t) n] = n < 3000 || n >= 5000 ? 0.5f + 0.5f * (float) std::sin (0.003 * n) : 0.25f;
        }
        int start = 0;
        for (int r = 0; start < total; ++r)
        {
            const int n = std::min (runs[r % (int) std::size (runs)], total - start);
            // The kind changes at the first run starting at or after sample 4000.
            auto settings = make (start < total / 2 ? c.first : c.then, 800.0f, 0.9f);
            settings.drive = c.drive;
            settings.envDepth = -0.7f;
            settings.envOn = true;
            settings.chunkLength = n;
            filter.setSettings (settings);
            filter.process (left.data() + start, right.data() + start, env.data() + start, n);
            start += n;
        }
        simd::setWidest (simd::Width::eight);
        // Right is appended after left, so one comparison covers both channels.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    std::vector<simd::Width> widths { simd::Width::four };
    // Eight lanes are compared only when that width is built in.
    if (simd::widestBuilt() == simd::Width::eight)
        widths.push_back (simd::Width::eight);
    for (const auto& c : cases)
    {
        const auto plain = render (c, simd::Width::plain);
        // The plain render must actually move, or matching it would prove nothing.
        ASSERT_GT (largestStep (plain), 0.01f) << (int) c.first;
        for (const auto width : widths)
        {
            const auto wide = render (c, width);
            // memcmp compares bits, so even 0 against -0, which == treats as equal, counts as a
            // difference.
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ (0, std::memcmp (&plain[i], &wide[i], sizeof (float)))
                    << (int) c.first << " then " << (int) c.then << " at " << (int) width << " lanes differs at " << i
                    << ": " << wide[i] << " vs " << plain[i];
        }
    }
}
