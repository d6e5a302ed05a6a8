#include "AllocationCounter.h"

#include "model/ParamSpec.h"
#include "dsp/Smoother.h"
#include "engine/effects/EffectSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace qorv::kyt;

//==============================================================================
namespace
{
    constexpr double pi = 3.141592653589793;
    constexpr double twoPi = 2.0 * pi;

    struct Stereo
    {
        std::vector<float> left, right;

        explicit Stereo (size_t length) : left (length, 0.0f), right (length, 0.0f) {}
        size_t size() const { return left.size(); }
    };

    Stereo sine (size_t length, double rate, std::initializer_list<double> frequencies, float amplitude)
    {
        Stereo s (length);
        for (size_t n = 0; n < length; ++n)
        {
            double v = 0.0;
            for (double f : frequencies)
                v += std::sin (twoPi * f * (double) n / rate);
            s.left[n] = s.right[n] = amplitude * (float) v;
        }
        return s;
    }

    Stereo noise (size_t length, float amplitude, unsigned seed = 1)
    {
        Stereo s (length);
        unsigned state = seed;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return (float) (state >> 8) / 8388608.0f - 1.0f;
        };
        for (size_t n = 0; n < length; ++n)
        {
            s.left[n] = amplitude * next();
            s.right[n] = amplitude * next();
        }
        return s;
    }

    /** Settings of one run: type, knobs, mix and tempo, held for every chunk. */
    struct Settings
    {
        EffectType type = EffectType::Off;
        float a = 0.5f, b = 0.5f, mix = 1.0f;
        double samplesPerBeat = 24000.0;
    };

    /** Runs frames [begin, end) of `io` through the slot in place, in chunks of 32 as the engine does. */
    void run (EffectSlot& slot, Stereo& io, const Settings& s, size_t begin = 0, size_t end = SIZE_MAX)
    {
        end = std::min (end, io.size());
        for (size_t chunk = begin; chunk < end; chunk += 32)
        {
            slot.setSettings ({ (int) s.type, s.a, s.b, s.samplesPerBeat });
            for (size_t n = chunk; n < std::min (end, chunk + 32); ++n)
                slot.process (io.left[n], io.right[n], s.a, s.b, s.mix);
        }
    }

    /** Amplitude of one frequency in frames [start, start + count), Hann-windowed, so that a sine of
        amplitude 1 reads 1. */
    double toneLevel (const std::vector<float>& x, size_t start, size_t count, double frequency, double rate)
    {
        double re = 0.0, im = 0.0, windowSum = 0.0;
        for (size_t n = 0; n < count; ++n)
        {
            const double w = 0.5 - 0.5 * std::cos (twoPi * (double) n / (double) count);
            const double phase = twoPi * frequency * (double) n / rate;
            re += w * x[start + n] * std::cos (phase);
            im -= w * x[start + n] * std::sin (phase);
            windowSum += w;
        }
        return 2.0 * std::sqrt (re * re + im * im) / windowSum;
    }

    double decibels (double ratio)
    {
        return 20.0 * std::log10 (std::max (ratio, 1.0e-30));
    }

    double rms (const std::vector<float>& x, size_t start, size_t count)
    {
        double sum = 0.0;
        for (size_t n = start; n < start + count; ++n)
            sum += (double) x[n] * x[n];
        return std::sqrt (sum / (double) count);
    }

    /** Largest magnitude on either channel, in frames [from, to). */
    double peak (const Stereo& s, size_t from = 0, size_t to = SIZE_MAX)
    {
        double p = 0.0;
        for (size_t n = from; n < std::min (to, s.size()); ++n)
            p = std::max ({ p, (double) std::abs (s.left[n]), (double) std::abs (s.right[n]) });
        return p;
    }

    double largestStep (const std::vector<float>& x, size_t start, size_t end)
    {
        double step = 0.0;
        for (size_t n = std::max<size_t> (start, 1); n < end; ++n)
            step = std::max (step, (double) std::abs (x[n] - x[n - 1]));
        return step;
    }

    const char* nameOf (EffectType type)
    {
        return effectTypeNames[(int) type];
    }
} // namespace

//==============================================================================
TEST (EffectTables, TypeNamesAreTheChoicesOfBothTypeParameters)
{
    for (int index : { (int) param::colorType, (int) param::motionType })
    {
        const auto& choices = paramSpecs()[(size_t) index].choices;
        ASSERT_EQ ((int) choices.size(), numEffectTypes);
        for (int t = 0; t < numEffectTypes; ++t)
            EXPECT_EQ (choices[(size_t) t], effectTypeNames[t]) << t;
    }
}

TEST (EffectTables, EachTypeNamesItsTwoKnobs)
{
    const struct { EffectType type; const char* a; const char* b; } cases[] {
        { EffectType::Off, "A", "B" },          { EffectType::Lofi, "BITS", "RATE" },
        { EffectType::Stutter, "LENGTH", "REPEAT" }, { EffectType::TapeStop, "TIME", "STOP" },
        { EffectType::Echo, "TIME", "FEEDBK" },  { EffectType::DjFilter, "LP <> HP", "RESO" },
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ (effectKnobName ((int) c.type, 0), c.a);
        EXPECT_STREQ (effectKnobName ((int) c.type, 1), c.b);
        EXPECT_STREQ (effectKnobNames[2 * (int) c.type + 1], c.b);
    }
    EXPECT_STREQ (effectKnobName (99, 0), "A");
}

//==============================================================================
TEST (EffectSlot, LeavesTheSoundUntouchedWhenOffSilentOrUnprepared)
{
    const struct { const char* what; bool prepared; int type; float mix; } cases[] {
        { "unprepared", false, (int) EffectType::Resonator, 1.0f },
        { "type OFF", true, 0, 1.0f },
        { "type out of range", true, 16, 1.0f },
        { "mix 0", true, (int) EffectType::Resonator, 0.0f },
        { "mix below 0", true, (int) EffectType::Drive, -0.5f },
        { "ECHO unprepared, without its unit", false, (int) EffectType::Echo, 1.0f },
        { "SPACE unprepared, without its unit", false, (int) EffectType::Space, 1.0f },
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        if (c.prepared)
            slot.prepare (8000.0);
        const auto input = noise (2048, 0.8f); // whole chunks of 32
        auto io = input;
        for (size_t chunk = 0; chunk < io.size(); chunk += 32)
        {
            slot.setSettings ({ c.type, 0.7f, 0.9f, 4000.0 });
            for (size_t n = chunk; n < chunk + 32; ++n)
                slot.process (io.left[n], io.right[n], 0.7f, 0.9f, c.mix);
        }
        EXPECT_EQ (io.left, input.left) << c.what;
        EXPECT_EQ (io.right, input.right) << c.what;
    }
}

TEST (EffectSlot, MixAboveOneActsAsOne)
{
    EffectSlot full, over;
    full.prepare (8000.0);
    over.prepare (8000.0);
    auto a = noise (4000, 0.5f);
    auto b = a;
    run (full, a, { EffectType::Resonator, 0.4f, 0.8f, 1.0f });
    run (over, b, { EffectType::Resonator, 0.4f, 0.8f, 3.0f });
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

//==============================================================================
TEST (EffectSlot, DriveToneIsFlatAtTheCentreAndTiltsAwayFromIt)
{
    // Both tones in one run, so the loudness match scales them alike.
    const double rate = 48000.0;
    const struct { float tone; double highOverLowDb; double tolerance; } cases[] {
        { 0.5f, 0.0, 0.05 },   // flat
        { 0.0f, -16.5, 1.5 },  // lows kept: a 1200 Hz low-pass
        { 1.0f, 21.5, 1.5 },   // highs kept: what the low-pass leaves
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (rate);
        auto io = sine (24000, rate, { 100.0, 8000.0 }, 0.005f);
        run (slot, io, { EffectType::Drive, 0.0f, c.tone });
        const double low = toneLevel (io.left, 12000, 12000, 100.0, rate);
        const double high = toneLevel (io.left, 12000, 12000, 8000.0, rate);
        EXPECT_NEAR (decibels (high / low), c.highOverLowDb, c.tolerance) << "TONE " << c.tone;
    }
}

TEST (EffectSlot, LoudnessMatchBringsTheDriveBackToTheInputLevel)
{
    const double rate = 8000.0;
    const struct { float drive, amplitude; double firstGain; } cases[] {
        { 0.0f, 0.01f, 1.4 },            // 1.4 times louder before the match
        { 0.5f, 0.01f, 1.4 * 3.3166 },   // gain 11 over sqrt(11): 1.4 sqrt(11) for small signals
        { 1.0f, 0.2f, 0.0 },             // saturating: no simple first gain
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (rate);
        const auto input = sine (4 * 8000, rate, { 200.0 }, c.amplitude);
        auto io = input;
        run (slot, io, { EffectType::Drive, c.drive, 0.5f });

        if (c.firstGain > 0.0)
        {
            EXPECT_NEAR (rms (io.left, 0, 160) / rms (input.left, 0, 160), c.firstGain, 0.03 * c.firstGain) << c.drive;
        }
        // After three seconds the output is as loud as the input.
        EXPECT_NEAR (decibels (rms (io.left, 24000, 8000) / rms (input.left, 24000, 8000)), 0.0, 0.3) << c.drive;
    }
}

TEST (EffectSlot, FoldingAddsOddHarmonicsAndBiasAddsEvenOnes)
{
    const double rate = 16000.0, f = 250.0;
    auto harmonics = [&] (float fold, float bias) {
        EffectSlot slot;
        slot.prepare (rate);
        auto io = sine (16000, rate, { f }, 0.5f);
        run (slot, io, { EffectType::Fold, fold, bias });
        std::vector<double> h;
        for (int k = 1; k <= 5; ++k)
            h.push_back (toneLevel (io.left, 8000, 8000, f * k, rate));
        return h;
    };

    const auto gentle = harmonics (0.0f, 0.5f);
    EXPECT_LT (decibels (gentle[2] / gentle[0]), -20.0);
    EXPECT_LT (decibels (gentle[1] / gentle[0]), -80.0); // symmetric: no even harmonics

    const auto folded = harmonics (1.0f, 0.5f);
    EXPECT_GT (folded[2] + folded[4], folded[0]); // the folds outweigh the fundamental
    EXPECT_LT (decibels (folded[1] / folded[2]), -60.0);

    const auto biased = harmonics (0.0f, 1.0f);
    EXPECT_GT (decibels (biased[1] / biased[0]), -20.0);
}

TEST (EffectSlot, LofiQuantisesToItsBitDepthAndHoldsEachValue)
{
    const struct { float bits, rate; double step; int hold; } cases[] {
        { 1.0f, 1.0f, 0.25, 49 },             // 3 bits, 1 + 48 samples
        { 1.0f, 0.5f, 0.25, 13 },             // 1 + (int) 12
        { 0.0f, 0.0f, 1.0 / 32768.0, 1 },     // 16 bits, every sample
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (8000.0);
        auto io = sine (800, 8000.0, { 37.0 }, 0.9f);
        run (slot, io, { EffectType::Lofi, c.bits, c.rate });

        for (size_t n = 0; n < io.size(); ++n)
        {
            const double steps = io.left[n] / c.step;
            ASSERT_NEAR (steps, std::round (steps), 1.0e-3) << n;
            const size_t held = n - n % (size_t) c.hold; // each value lasts `hold` samples from the start
            ASSERT_NEAR (io.left[n], io.left[held], 1.0e-6) << n;
        }
        if (c.hold > 1)
        {
            EXPECT_NE (io.left[(size_t) c.hold], io.left[0]);
        }
    }
}

TEST (EffectSlot, ChorusAndFlangerDelaysFollowTheSharedLfo)
{
    // An impulse every 400 samples (longer than the longest delay); the centroid of its delayed
    // copy is the delay the read took when it passed (linear interpolation spreads it over two
    // samples by its fraction).
    const double rate = 16000.0;
    const struct { EffectType type; float a, b; double centreMs, depthMs, rightOffset, lfoHz; } cases[] {
        { EffectType::Chorus, 0.5f, 1.0f, 14.0, 7.3, twoPi / 4.0, 0.5 },  // 0.05 x 100^0.5
        { EffectType::Chorus, 0.0f, 0.0f, 14.0, 0.3, twoPi / 4.0, 0.05 },
        { EffectType::Flanger, 1.0f, 0.0f, 4.1, 3.5, 0.5, 1.0 },          // 0.02 x 50
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (rate);
        Stereo io (32000);
        for (size_t n = 100; n < io.size(); n += 400)
            io.left[n] = io.right[n] = 1.0f;
        run (slot, io, { c.type, c.a, c.b });

        int checked = 0;
        for (size_t n = 100; n + 400 < io.size(); n += 400)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto& out = channel == 0 ? io.left : io.right;
                // The expected delay d solves d = delay at the time n + d of the read.
                double d = c.centreMs * rate / 1000.0;
                for (int i = 0; i < 20; ++i)
                {
                    const double phase = twoPi * c.lfoHz * ((double) n + d) / rate + (channel == 0 ? 0.0 : c.rightOffset);
                    d = (c.centreMs + c.depthMs * std::sin (phase)) * rate / 1000.0;
                }
                double sum = 0.0, weighted = 0.0;
                for (size_t k = n + 5; k < n + 395; ++k) // after the direct sound of FLANGER
                {
                    sum += out[k];
                    weighted += out[k] * (double) (k - n);
                }
                ASSERT_GT (sum, 0.0);
                EXPECT_NEAR (weighted / sum, d, 0.05) << nameOf (c.type) << " channel " << channel << " at " << n;
                ++checked;
            }
        }
        EXPECT_GT (checked, 150);
    }
}

TEST (EffectSlot, PhaserNotchFollowsTheLfoSweep)
{
    // Without feedback the middle notch of the six stages sits where each stage turns the phase by
    // 90 degrees: at the sweep frequency. A tone there vanishes; one where the stages turn by 60
    // degrees passes. The LFO (0.03 Hz at A = 0) barely moves during a 50 ms window.
    const double rate = 16000.0;
    const double lfoHz = 0.03;
    auto sweepHz = [] (double s) { return 200.0 * std::pow (20.0, 0.5 + 0.5 * s); };
    auto peakHz = [&] (double centre) {
        return rate / pi * std::atan (std::tan (pi * centre / rate) * std::tan (pi / 6.0));
    };

    const struct { double lfoPhase; int channel; } cases[] {
        { 0.0, 0 },   // sin 0: 894 Hz
        { 0.0, 1 },   // the right channel is 0.7 rad ahead
        { 0.25, 0 },  // a quarter cycle later: 4000 Hz
        { 0.75, 0 },  // three quarters: 200 Hz
    };

    for (const auto& c : cases)
    {
        const auto settle = (size_t) std::llround (c.lfoPhase / lfoHz * rate);
        const double s = std::sin (twoPi * c.lfoPhase + (c.channel == 0 ? 0.0 : 0.7));
        const double notch = sweepHz (s), peak = peakHz (notch);

        EffectSlot slot;
        slot.prepare (rate);
        Stereo quiet (settle);
        run (slot, quiet, { EffectType::Phaser, 0.0f, 0.0f });

        // Both tones in one run, so the loudness match scales them alike.
        auto io = sine (800, rate, { notch, peak }, 0.25f);
        run (slot, io, { EffectType::Phaser, 0.0f, 0.0f });
        const auto& out = c.channel == 0 ? io.left : io.right;
        EXPECT_LT (decibels (toneLevel (out, 160, 640, notch, rate) / toneLevel (out, 160, 640, peak, rate)), -20.0)
            << "phase " << c.lfoPhase << " channel " << c.channel << " notch " << notch;
    }
}

TEST (EffectSlot, RingModulatorLeavesTheTwoSidebands)
{
    const double rate = 16000.0;
    const struct { float shape; double firstSideband, thirdSideband; } cases[] {
        { 0.0f, 0.25, 0.0 },                                  // sine: half of 0.5 each
        { 1.0f, 0.25 * 4.0 / pi, 0.25 * 4.0 / (3.0 * pi) }, // square: its odd harmonics
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (rate);
        // 1100 Hz lies between two harmonics of the 200 Hz carrier, so no image of a higher
        // harmonic of the square lands on the sidebands measured.
        auto io = sine (16000, rate, { 1100.0 }, 0.5f);
        run (slot, io, { EffectType::Ring, 0.5f, c.shape }); // 20 x 100^0.5 = 200 Hz

        EXPECT_NEAR (toneLevel (io.left, 0, 16000, 900.0, rate), c.firstSideband, 0.02 * c.firstSideband + 1.0e-4);
        EXPECT_NEAR (toneLevel (io.left, 0, 16000, 1300.0, rate), c.firstSideband, 0.02 * c.firstSideband + 1.0e-4);
        EXPECT_NEAR (toneLevel (io.left, 0, 16000, 1700.0, rate), c.thirdSideband, 0.05 * c.thirdSideband + 1.0e-3);
        if (c.shape == 0.0f)
        {
            EXPECT_LT (toneLevel (io.left, 0, 16000, 1100.0, rate), 1.0e-4); // the input itself is gone
        }
    }
}

// RING's oscillator turns on from sample to sample instead of calling a sine: at any rate and any
// setting of A, held or gliding, what it multiplies by stays the sine of its phase to within a
// float's rounding (at most one step of the float, -144 dB at full scale), for minutes on end.
TEST (EffectSlot, RingModulatorIsTheSineOfItsPhaseToAFloatsRounding)
{
    const struct { const char* name; double rate; float from, to; } cases[] {
        { "2 kHz at 44.1 kHz", 44100.0, 1.0f, 1.0f },
        { "200 Hz at 48 kHz", 48000.0, 0.5f, 0.5f },
        { "gliding through the range at 96 kHz", 96000.0, 0.0f, 1.0f },
        { "beyond the oscillator's largest turn at 16 kHz", 16000.0, 0.6f, 1.0f },
    };
    constexpr int samples = 120 * 44100;
    for (const auto& c : cases)
    {
        effects::Ring ring;
        effects::SlotContext context;
        context.sampleRate = c.rate;
        double phase = 0.0, increment = 0.0;
        float knob = -1.0f;
        double worst = 0.0;
        for (int n = 0; n < samples; ++n)
        {
            const float a = c.from + (c.to - c.from) * (float) n / (float) samples;
            float left = 1.0f, right = 1.0f;
            ring.process (left, right, a, 0.0f, context);
            worst = std::max (worst, (double) std::abs (left - (float) std::sin (twoPi * phase)));
            if (a != knob)
            {
                knob = a;
                increment = 20.0 * std::pow (100.0, (double) a) / c.rate;
            }
            advancePhase (phase, increment);
        }
        EXPECT_LE (worst, 0x1.0p-24) << c.name;
    }
}

TEST (EffectSlot, StutterRepeatsASliceOfTheChosenBeatDivision)
{
    // A ramp shows which input frames each output frame took: the slice's own, and at each join a
    // crossfade over 5 ms (240 frames). The first repeat's head fades in from the live input; each
    // repeat's end fades into itself read backwards, and that into the next head.
    constexpr int fade = 240;
    const struct { float length, repeat; double samplesPerBeat; int slice, plays; } cases[] {
        { 0.5f, 0.0f, 24000.0, 6000, 2 },   // 1/4 beat at 120 bpm, 48 kHz: live, then once more
        { 0.0f, 1.0f, 24000.0, 1500, 9 },   // 1/16 beat, nine times in all
        { 1.0f, 0.5f, 24000.0, 24000, 6 },  // one beat; 3.5 rounds to 4, plus 2
        { 1.0f, 0.0f, 96000.0, 35764, 2 },  // longer than the buffer: its length less 4 and a join
        { 0.0f, 0.0f, 100.0, 32, 2 },       // never shorter than 32; its joins a third as long
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (48000.0);
        const size_t total = (size_t) c.slice * (size_t) c.plays;
        Stereo io (total + 2 * c.slice);
        for (size_t n = 0; n < io.size(); ++n)
            io.left[n] = io.right[n] = 1.0e-4f * (float) n;
        const auto input = io;
        run (slot, io, { EffectType::Stutter, c.length, c.repeat, 1.0f, c.samplesPerBeat });

        const int join = std::min (fade, c.slice / 3);
        const auto crossfade = [join] (float from, float to, int at)
        { return from + fadeCurve ((float) at / (float) join) * (to - from); };
        const auto at = [&input] (int frame) { return input.left[(size_t) frame]; };
        for (size_t n = 0; n < total; ++n)
        {
            const auto i = (int) (n % (size_t) c.slice);
            const auto repeat = n / (size_t) c.slice;
            float expected = at (i);
            if (repeat == 0)
                expected = input.left[n];
            else if (i < join)
                expected = crossfade (repeat == 1 ? at (c.slice + i) : at (c.slice - 2 * join - i), at (i), i);
            else if (i >= c.slice - join)
                expected = crossfade (at (i), at (2 * (c.slice - join) - i), i - (c.slice - join));
            ASSERT_NEAR (io.left[n], expected, 1.0e-5f) << "slice " << c.slice << " frame " << n;
        }
        // A fresh slice starts live, fading in while the last repeat's end runs backwards.
        for (int j = 0; j < join; ++j)
            ASSERT_NEAR (io.left[total + (size_t) j], crossfade (at (c.slice - 2 * join - j), input.left[total + (size_t) j], j),
                         1.0e-5f) << "slice " << c.slice << " frame " << total + (size_t) j;
        EXPECT_EQ (io.left[total + (size_t) join], input.left[total + (size_t) join]) << c.slice;
    }
}

TEST (EffectSlot, StutterRepeatsOfASilentSliceAreSilent)
{
    // A short hit every half second, each just after a slice of half a beat at 120 bpm ends: the
    // slices are silent, and so must be their repeats. Only the first repeat's join may carry the
    // hit, as it fades out of the live input that is heard as it comes in.
    constexpr double rate = 48000.0;
    constexpr size_t slice = 12000, plays = 6, cycle = slice * plays; // A 0.7, B 0.6
    Stereo io (2 * cycle);
    for (size_t hit = slice; hit < io.size(); hit += 2 * slice)
        for (size_t n = 0; n < 240; ++n) // 5 ms of 1 kHz under a raised cosine
            io.left[hit + n] = io.right[hit + n] = 0.5f * (float) ((0.5 - 0.5 * std::cos (twoPi * (double) n / 240.0))
                                                                    * std::sin (twoPi * 1000.0 * (double) n / rate));
    EffectSlot slot;
    slot.prepare (rate);
    run (slot, io, { EffectType::Stutter, 0.7f, 0.6f, 1.0f, 24000.0 });

    const struct { size_t from, to; } silent[] {
        { slice + 240, cycle + slice },         // the first cycle's repeats, then the next slice live
        { cycle + slice + 240, 2 * cycle },     // the next cycle's repeats
    };
    for (const auto& window : silent)
    {
        const double level = decibels (peak (io, window.from, window.to));
        std::printf ("[   INFO   ] STUTTER, a silent slice's repeats %.3f to %.3f s: peak %.1f dBFS\n",
                     (double) window.from / rate, (double) window.to / rate, level);
        EXPECT_LT (level, -120.0) << (double) window.from / rate << " s";
    }
}

TEST (EffectSlot, StutterJoinsAreNoSteeperThanASteadySine)
{
    // A steady 1 kHz sine at 0.3 steps at most 0.039 from one sample to the next. Cut hard at its
    // joins, STUTTER stepped by up to 0.3; fading them, it stays within a tenth of the sine's own.
    constexpr double rate = 48000.0;
    const auto dry = sine (96000, rate, { 1000.0 }, 0.3f);
    const double ownStep = largestStep (dry.left, 0, dry.size());
    ASSERT_NEAR (ownStep, 0.039, 0.001);

    const struct { float length, repeat; double samplesPerBeat; } cases[] {
        { 0.0f, 1.0f, 24000.0 },  // 1/16 beat: 31.25 cycles, the head a quarter cycle off the run-on
        { 0.25f, 0.5f, 24000.0 }, // 1/8 beat: 62.5 cycles, half a cycle off
        { 0.5f, 0.0f, 24000.0 },  // 1/4 beat: whole cycles
        { 0.75f, 1.0f, 21000.0 }, // 1/2 beat at 137 bpm
        { 1.0f, 0.5f, 19000.0 },  // a beat at 151.6 bpm: 395.8 cycles
    };
    double steepest = 0.0;
    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (rate);
        auto io = dry;
        run (slot, io, { EffectType::Stutter, c.length, c.repeat, 1.0f, c.samplesPerBeat });
        const double step = std::max (largestStep (io.left, 0, io.size()), largestStep (io.right, 0, io.size()));
        steepest = std::max (steepest, step);
        EXPECT_LE (step, 1.1 * ownStep) << "A " << c.length << ", B " << c.repeat << ", " << c.samplesPerBeat << " samples a beat";
    }
    std::printf ("[   INFO   ] STUTTER on a 1 kHz sine at 0.3: largest step %.4f, the sine's %.4f\n", steepest, ownStep);
}

TEST (EffectSlot, ResonatorRingsAtTheNoteOfItsPitchKnob)
{
    // The ring's lowest mode (the note) is the spectral peak of the impulse response near the note.
    const double rate = 48000.0;
    auto powerAt = [&] (const std::vector<float>& x, double frequency) {
        const double k = 2.0 * std::cos (twoPi * frequency / rate);
        double s1 = 0.0, s2 = 0.0;
        for (float v : x)
        {
            const double s0 = v + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    };

    for (float pitch : { 0.0f, 0.625f, 1.0f })
    {
        EffectSlot slot;
        slot.prepare (rate);
        Stereo io (24000);
        io.left[0] = io.right[0] = 1.0f;
        run (slot, io, { EffectType::Resonator, pitch, 1.0f });

        const double note = 24.0 + 72.0 * pitch;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& out = channel == 0 ? io.left : io.right;
            const double expected = 440.0 * std::exp2 ((note - 69.0 + (channel == 0 ? 0.0 : 0.12)) / 12.0);
            const double step = 0.0005 * expected;
            int best = 0;
            double bestPower = 0.0;
            for (int i = -60; i <= 60; ++i)
            {
                const double p = powerAt (out, expected + i * step);
                if (p > bestPower)
                {
                    bestPower = p;
                    best = i;
                }
            }
            const double y0 = powerAt (out, expected + (best - 1) * step), y2 = powerAt (out, expected + (best + 1) * step);
            const double measured = expected + (best + 0.5 * (y0 - y2) / (y0 - 2.0 * bestPower + y2)) * step;
            EXPECT_NEAR (1200.0 * std::log2 (measured / expected), 0.0, 5.0) << "PITCH " << pitch << " channel " << channel;
        }
    }
}

//==============================================================================
class EffectSlotTapeStop : public testing::Test
{
protected:
    static constexpr double rate = 16000.0;
    // Largest change from one sample to the next of the input sine.
    static constexpr double inputSlope = 0.5 * twoPi * 200.0 / rate;

    EffectSlotTapeStop() { slot.prepare (rate); }

    EffectSlot slot;
    Stereo input = sine ((size_t) (6.0 * rate), rate, { 200.0 }, 0.5f);
};

TEST_F (EffectSlotTapeStop, HeldPartWayRunsOutSmoothlyAndStaysSilent)
{
    auto io = input;
    run (slot, io, { EffectType::TapeStop, 0.0f, 0.5f });

    // The half-speed tape plays on until the buffer runs out, fades, and stays silent: no hard
    // silence followed by present audio at full level.
    EXPECT_GT (rms (io.left, (size_t) (0.5 * rate), (size_t) (0.5 * rate)), 0.2);
    EXPECT_LT (largestStep (io.left, 0, io.size()), 1.2 * inputSlope);
    EXPECT_EQ (rms (io.left, (size_t) (2.0 * rate), io.size() - (size_t) (2.0 * rate)), 0.0);
}

TEST_F (EffectSlotTapeStop, StopsWithinItsTimeAndCatchesUpIntoTheInput)
{
    auto io = input;
    run (slot, io, { EffectType::TapeStop, 0.0f, 1.0f }, 0, (size_t) rate);
    run (slot, io, { EffectType::TapeStop, 0.0f, 0.0f }, (size_t) rate);

    // TIME 0: the speed falls to 0 in 0.05 s, the output fades over the last quarter of it.
    EXPECT_GT (rms (io.left, 0, (size_t) (0.02 * rate)), 0.3);
    EXPECT_EQ (rms (io.left, (size_t) (0.051 * rate), (size_t) (0.9 * rate)), 0.0);

    // Released: the tape starts, catches up at up to 1.5 times speed, then the input passes as it is.
    EXPECT_LT (largestStep (io.left, 0, io.size()), 1.6 * inputSlope);
    const auto tail = (size_t) (4.5 * rate);
    EXPECT_TRUE (std::equal (io.left.begin() + (long) tail, io.left.end(), input.left.begin() + (long) tail));
}

//==============================================================================
TEST (EffectSlot, FreqShiftMovesEveryToneOneWayAndSuppressesTheOtherSideband)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto settle = (size_t) (rate / 4.0), window = (size_t) (rate / 2.0); // window: 2 Hz bins
        for (float shift : { 0.55f, 0.45f })                                       // +100 Hz, -100 Hz
        {
            const double shiftHz = 2000.0 * (shift - 0.5);
            for (double f : { 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
            {
                EffectSlot slot;
                slot.prepare (rate);
                auto io = sine (settle + window, rate, { f }, 0.25f);
                run (slot, io, { EffectType::FreqShift, shift, 0.0f });

                const double wanted = toneLevel (io.left, settle, window, f + shiftHz, rate);
                const double other = toneLevel (io.left, settle, window, f - shiftHz, rate);
                EXPECT_NEAR (wanted, 0.25, 0.02) << rate << ": " << f << " Hz, shift " << shiftHz;
                EXPECT_LT (decibels (other / wanted), -30.0) << rate << ": " << f << " Hz, shift " << shiftHz;
            }
        }
    }
}

TEST (EffectSlot, FreqShiftFeedbackDiesAwayAtAnyStandingOscillatorPhase)
{
    // With SHIFT at the centre the oscillator stands where it was left. Near DC and near half the
    // sample rate the two chains are not 90 degrees apart, so some standing phases would give the
    // feedback a loop gain above 1 there.
    const double rate = 48000.0;
    for (double standing : { 0.0, 0.3, 0.6, 0.9 })
    {
        EffectSlot slot;
        slot.prepare (rate);
        Stereo lead ((size_t) (standing * rate / 1000.0)); // +1000 Hz for `standing` ms turns the phase by `standing`
        run (slot, lead, { EffectType::FreqShift, 1.0f, 0.0f });

        auto io = noise ((size_t) (2.0 * rate), 0.5f);
        std::fill (io.left.begin() + 4800, io.left.end(), 0.0f);
        std::fill (io.right.begin() + 4800, io.right.end(), 0.0f);
        run (slot, io, { EffectType::FreqShift, 0.5f, 1.0f });

        for (float v : io.left)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_LT (rms (io.left, (size_t) (1.5 * rate), (size_t) (0.5 * rate)), 1.0e-4) << "phase " << standing;
    }
}

//==============================================================================
TEST (EffectSlot, FilterLowPassesAtItsCutoffAndResonatesWithReso)
{
    const double rate = 16000.0;
    const float cutoffAt1k = (float) (std::log (1000.0 / 40.0) / std::log (450.0));
    const struct { float reso; double frequency; double gainDb; double tolerance; } cases[] {
        { 0.0f, 100.0, 0.0, 0.2 },
        { 0.0f, 1000.0, -6.02, 0.2 },  // two poles at the cutoff
        { 0.0f, 4000.0, -28.4, 0.5 },
        { 1.0f, 1000.0, 31.7, 1.0 },   // 1 / 0.03 at the peak, times 1.15 from the input drive stage
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (rate);
        auto io = sine (16000, rate, { c.frequency }, 0.001f);
        run (slot, io, { EffectType::Filter, cutoffAt1k, c.reso });
        EXPECT_NEAR (decibels (toneLevel (io.left, 8000, 8000, c.frequency, rate) / 0.001), c.gainDb, c.tolerance)
            << "RESO " << c.reso << " at " << c.frequency << " Hz";
    }
}

TEST (EffectSlot, DjFilterPassesTheSoundExactlyAtTheCentre)
{
    for (float position : { 0.47f, 0.5f, 0.53f })
        for (float reso : { 0.0f, 1.0f })
            for (float mix : { 1.0f, 0.4f })
            {
                EffectSlot slot;
                slot.prepare (8000.0);
                const auto input = noise (3000, 0.9f);
                auto io = input;
                run (slot, io, { EffectType::DjFilter, position, reso, mix });
                EXPECT_EQ (io.left, input.left) << position << " " << reso << " " << mix;
                EXPECT_EQ (io.right, input.right) << position << " " << reso << " " << mix;
            }
}

TEST (EffectSlot, DjFilterLowPassesLeftOfTheCentreAndHighPassesRightOfIt)
{
    const double rate = 16000.0;
    const struct { float position; double frequency; bool passes; } cases[] {
        { 0.2f, 100.0, true }, { 0.2f, 5000.0, false },   // low-pass near 680 Hz
        { 0.8f, 100.0, false }, { 0.8f, 5000.0, true },   // high-pass near 625 Hz
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (rate);
        auto io = sine (8000, rate, { c.frequency }, 0.5f);
        run (slot, io, { EffectType::DjFilter, c.position, 0.0f });
        const double gain = decibels (toneLevel (io.left, 4000, 4000, c.frequency, rate) / 0.5);
        if (c.passes)
        {
            EXPECT_NEAR (gain, 0.0, 0.5) << c.position << " " << c.frequency;
        }
        else
        {
            EXPECT_LT (gain, -24.0) << c.position << " " << c.frequency;
        }
    }
}

TEST (EffectSlot, DjFilterSweptThroughTheCentreKeepsTheSoundGoing)
{
    // Across the centre the low-pass ends near 18 kHz and the high-pass begins near 20 Hz: a sweep
    // from one side to the other must not dip while the cutoff or the filter state catches up.
    const double rate = 48000.0;
    for (bool upwards : { true, false })
    {
        for (double frequency : { 300.0, 2000.0 })
        {
            EffectSlot slot;
            slot.prepare (rate);
            const auto input = sine (9600, rate, { frequency }, 0.5f);
            auto io = input;
            for (size_t chunk = 0; chunk < io.size(); chunk += 32)
            {
                const double t = std::clamp (((double) chunk - 2400.0) / 2400.0, 0.0, 1.0);
                const auto position = (float) (upwards ? 0.44 + 0.12 * t : 0.56 - 0.12 * t);
                run (slot, io, { EffectType::DjFilter, position, 0.5f }, chunk, chunk + 32);
            }
            for (size_t start = 1200; start + 480 < io.size(); start += 96)
                ASSERT_GT (decibels (rms (io.left, start, 480) / rms (input.left, start, 480)), -1.0)
                    << (upwards ? "upwards " : "downwards ") << frequency << " Hz at " << start;
        }
    }
}

//==============================================================================
TEST (EffectSlot, ReturningAfterAPauseReplaysNoOldTail)
{
    // Sound through the effect, a pause (the type OFF, or a mix of 0 long after the effect has rung
    // out), then silence with the effect back: what comes out must be silence, not what the lines
    // held when the pause began.
    const struct { EffectType type; float a, b; bool pauseWithTypeOff; } cases[] {
        { EffectType::Resonator, 0.3f, 1.0f, false },
        { EffectType::Stutter, 1.0f, 1.0f, false },
        { EffectType::TapeStop, 0.0f, 1.0f, false },
        { EffectType::Flanger, 0.2f, 1.0f, false },
        { EffectType::Chorus, 0.2f, 1.0f, false },
        { EffectType::Phaser, 0.2f, 1.0f, false },
        { EffectType::FreqShift, 0.7f, 1.0f, false },
        { EffectType::Lofi, 0.5f, 1.0f, false },
        { EffectType::Filter, 0.5f, 1.0f, false },
        { EffectType::Drive, 0.5f, 0.2f, false },
        { EffectType::Fold, 0.5f, 0.5f, false },
        { EffectType::Resonator, 0.3f, 1.0f, true },
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (8000.0);
        auto sound = noise (2400, 0.8f);
        run (slot, sound, { c.type, c.a, c.b });
        // At a mix of 0 the effect rings out unheard: RESONATOR with the most feedback takes about
        // 8 s to fall by 120 dB.
        auto paused = noise (c.pauseWithTypeOff ? 800 : 20 * 8000, 0.8f, 7);
        if (c.pauseWithTypeOff)
            run (slot, paused, { EffectType::Off, c.a, c.b });
        else
            run (slot, paused, { c.type, c.a, c.b, 0.0f });
        Stereo silence (4000);
        run (slot, silence, { c.type, c.a, c.b });

        EXPECT_EQ (peak (silence), 0.0) << nameOf (c.type) << (c.pauseWithTypeOff ? " after OFF" : " after mix 0");
    }
}

TEST (EffectSlot, ReturningSoundsExactlyAsAFreshSlot)
{
    // The lines still hold the old sound when the slot returns; what the return reads of them before
    // they have been written once round must be silence, sample for sample as in a new slot. The
    // return comes mid-sound, so the effect takes its input in over a short fade: a new slot fed
    // the input faded the same way sounds the same, and once the fade is over, bit for bit.
    const struct { EffectType type; float a, b; } cases[] {
        { EffectType::Chorus, 0.2f, 1.0f },   // reads 50 to 170 samples back at once
        { EffectType::TapeStop, 0.0f, 1.0f }, // reads 2 samples back as it starts to slow
        { EffectType::Stutter, 0.0f, 1.0f },
    };
    const double rate = 8000.0;
    const auto fadeLength = (size_t) std::lround (EffectSlot::inputFadeSeconds * rate);

    for (const auto& c : cases)
        for (bool pauseWithTypeOff : { false, true })
        {
            EffectSlot used, fresh;
            used.prepare (rate);
            fresh.prepare (rate);
            auto sound = noise (8000, 0.8f); // longer than every line
            run (used, sound, { c.type, c.a, c.b });
            Stereo paused (4000); // at a mix of 0, long enough for CHORUS to ring out
            run (used, paused, { pauseWithTypeOff ? EffectType::Off : c.type, c.a, c.b, 0.0f });

            const auto input = noise (8000, 0.8f, 3);
            auto resumed = input, reference = input;
            FadeGain fadeIn;
            fadeIn.prepare (EffectSlot::inputFadeSeconds, rate);
            fadeIn.jumpTo (false);
            for (size_t n = 0; n < fadeLength; ++n)
            {
                const float gain = fadeIn.next (true);
                reference.left[n] *= gain;
                reference.right[n] *= gain;
            }
            run (used, resumed, { c.type, c.a, c.b });
            run (fresh, reference, { c.type, c.a, c.b });
            const char* pause = pauseWithTypeOff ? " after OFF" : " after mix 0";
            for (size_t n = 0; n < input.size(); ++n)
            {
                // Within the fade the slot's dry side is the input, the new slot's the faded input.
                const float tolerance = n < fadeLength ? 1.0e-6f : 0.0f;
                ASSERT_NEAR (resumed.left[n], reference.left[n], tolerance) << nameOf (c.type) << pause << " at " << n;
                ASSERT_NEAR (resumed.right[n], reference.right[n], tolerance) << nameOf (c.type) << pause << " at " << n;
            }
        }
}

TEST (EffectSlot, AMixThatDipsTo0KeepsTheTail)
{
    // The mix glides to 0 (over 5 ms, as the engine's smoothing does) just as the input stops, stays
    // there a moment and comes back. Nothing is fed to the effect meanwhile, but what it held rings
    // on unheard: after the return its tail is heard at the level of a slot whose mix never moved
    // (only the loudness match, which stands still while nothing is heard, may differ a little),
    // and the return steps no more than that tail does.
    const double rate = 8000.0;
    const size_t inputEnd = 2000, ramp = 40;
    const struct { EffectType type; float a, b; size_t hold, measured; } cases[] {
        { EffectType::Chorus, 0.2f, 1.0f, 16, 100 }, // its tail is the 21 ms its line reaches back
        { EffectType::Flanger, 0.2f, 1.0f, 512, 800 },
        { EffectType::Resonator, 0.3f, 1.0f, 512, 800 },
        { EffectType::Phaser, 0.5f, 1.0f, 16, 40 },
        { EffectType::Echo, 0.0f, 0.8f, 512, 4000 },  // repeats every 1000 samples
        { EffectType::Space, 0.5f, 0.8f, 512, 4000 }, // a decay of 8.6 s
    };

    for (const auto& c : cases)
    {
        const size_t back = inputEnd + c.hold + ramp, length = back + c.measured;
        std::vector<float> a (length, c.a), b (length, c.b), dippedMix (length, 1.0f), steadyMix (length, 1.0f);
        for (size_t n = inputEnd - ramp; n < back; ++n)
        {
            const double down = (double) (inputEnd - std::min (n, inputEnd)) / (double) ramp;
            const double up = n < inputEnd + c.hold ? 0.0 : (double) (n - inputEnd - c.hold) / (double) ramp;
            const double t = n < inputEnd ? down : up;
            dippedMix[n] = (float) (0.5 - 0.5 * std::cos (pi * t));
        }
        Stereo steady (length), dipped (length);
        const auto input = noise (inputEnd, 0.8f);
        for (auto* io : { &steady, &dipped })
        {
            std::copy (input.left.begin(), input.left.end(), io->left.begin());
            std::copy (input.right.begin(), input.right.end(), io->right.begin());
        }
        for (auto [io, mix] : { std::pair { &steady, &steadyMix }, std::pair { &dipped, &dippedMix } })
        {
            EffectSlot slot;
            slot.prepare (rate);
            for (size_t chunk = 0; chunk < length; chunk += 32)
            {
                const int count = (int) std::min<size_t> (32, length - chunk);
                slot.setSettings ({ (int) c.type, c.a, c.b, 4000.0 });
                slot.process (&io->left[chunk], &io->right[chunk], &a[chunk], &b[chunk], &(*mix)[chunk], count);
            }
        }

        const double kept = rms (steady.left, back, c.measured), heard = rms (dipped.left, back, c.measured);
        EXPECT_GT (kept, 1.0e-4) << nameOf (c.type) << ": a tail to keep";
        EXPECT_NEAR (decibels (heard / kept), 0.0, 1.0) << nameOf (c.type);

        double stepSteady = 0.0, stepDipped = 0.0;
        for (size_t n = inputEnd + 1; n < length; ++n)
        {
            stepSteady = std::max (stepSteady, (double) std::abs (steady.left[n] - steady.left[n - 1]));
            stepDipped = std::max (stepDipped, (double) std::abs (dipped.left[n] - dipped.left[n - 1]));
        }
        EXPECT_LE (stepDipped, stepSteady * 1.01 + 1.0e-6) << nameOf (c.type);
    }
}

TEST (EffectSlot, ReturningOrChangingTypeFillsNoLineMemoryAtAnySampleRate)
{
    // Returns and changes of type happen on the audio thread: the lines must fall silent without
    // being zero-filled, which at 192 kHz would mean about 1 MB in one chunk.
    for (double rate : { 8000.0, 192000.0 })
    {
        EffectSlot slot;
        slot.prepare (rate);
        const auto afterPrepare = slot.lineSamplesZeroed();

        auto io = noise (3200, 0.5f);
        const struct { EffectType type; float mix; } steps[] {
            { EffectType::Chorus, 1.0f },    { EffectType::Chorus, 0.0f },   { EffectType::Chorus, 1.0f },
            { EffectType::Off, 1.0f },       { EffectType::TapeStop, 1.0f }, { EffectType::Stutter, 1.0f },
            { EffectType::Resonator, 1.0f }, { EffectType::Drive, 1.0f },    { EffectType::Flanger, 1.0f },
        };
        size_t start = 0;
        for (const auto& step : steps)
        {
            run (slot, io, { step.type, 0.3f, 1.0f, step.mix }, start, start + 320);
            start += 320;
        }
        EXPECT_EQ (slot.lineSamplesZeroed(), afterPrepare) << rate;
    }
}

TEST (EffectSlot, ChangingTypeAndBackReplaysNothingOfTheFirstType)
{
    // Sound through one type, then silence through another for a second, then silence through the
    // first again: nothing the first type held (echo line, reverb, tape, stutter slice, the lines the
    // short-delay types share) may come back in either. The first type is heard fading out over the
    // change (its warm-up and crossfade); from then on there is silence.
    const double rate = 8000.0;
    const auto changeLength = (size_t) std::ceil ((EffectSlot::warmUpSeconds + EffectSlot::changeFadeSeconds) * rate) + 32;
    const struct { EffectType first; float a, b, bOnReturn; EffectType between; } cases[] {
        { EffectType::Echo, 0.6f, 0.8f, 0.8f, EffectType::Drive },
        { EffectType::Space, 0.8f, 1.0f, 1.0f, EffectType::Drive },
        { EffectType::TapeStop, 0.0f, 1.0f, 0.0f, EffectType::Drive }, // stopped, then let go
        { EffectType::Stutter, 0.5f, 1.0f, 1.0f, EffectType::Drive },  // 1000-sample slice, 9 plays
        { EffectType::Chorus, 0.2f, 1.0f, 1.0f, EffectType::Flanger },
        { EffectType::Resonator, 0.3f, 1.0f, 1.0f, EffectType::Chorus },
    };

    for (const auto& c : cases)
    {
        EffectSlot slot;
        slot.prepare (rate);
        auto sound = noise (2400, 0.8f);
        run (slot, sound, { c.first, c.a, c.b, 1.0f, 4000.0 });
        ASSERT_GT (rms (sound.left, 0, 2400), 0.05) << nameOf (c.first);

        Stereo between ((size_t) rate), back (2 * (size_t) rate);
        run (slot, between, { c.between, 0.5f, 0.5f, 1.0f, 4000.0 });
        run (slot, back, { c.first, c.a, c.bOnReturn, 1.0f, 4000.0 });
        Stereo afterTheChange (between.size() - changeLength);
        std::copy (between.left.begin() + (long) changeLength, between.left.end(), afterTheChange.left.begin());
        std::copy (between.right.begin() + (long) changeLength, between.right.end(), afterTheChange.right.begin());
        EXPECT_EQ (peak (afterTheChange), 0.0) << nameOf (c.first) << " then " << nameOf (c.between);
        EXPECT_EQ (peak (back), 0.0) << nameOf (c.first) << " after " << nameOf (c.between);
    }
}

TEST (EffectSlot, ExtremeSettingsStayFiniteBoundedAndFreeOfDenormals)
{
    // No flush-to-zero here: the slot must keep its decaying states out of the denormal range itself.
    const double rate = 8000.0;
    for (int type = 1; type < numEffectTypes; ++type)
        for (float a : { 0.0f, 0.5f, 1.0f })
            for (float b : { 0.0f, 1.0f })
                for (double samplesPerBeat : { 1.0, 3.0 * rate })
                {
                    EffectSlot slot;
                    slot.prepare (rate);
                    auto io = noise (4000, 4.0f);
                    std::fill (io.left.begin() + 1600, io.left.begin() + 2000, 1.0f); // full-scale DC
                    std::fill (io.right.begin() + 1600, io.right.begin() + 2000, -1.0f);
                    std::fill (io.left.begin() + 2000, io.left.end(), 0.0f);
                    std::fill (io.right.begin() + 2000, io.right.end(), 0.0f);
                    run (slot, io, { (EffectType) type, a, b, 8.0f, samplesPerBeat });

                    for (const auto* channel : { &io.left, &io.right })
                        for (float v : *channel)
                        {
                            ASSERT_TRUE (std::isfinite (v)) << effectTypeNames[type] << " " << a << " " << b;
                            ASSERT_LT (std::abs (v), 50.0f) << effectTypeNames[type] << " " << a << " " << b;
                            ASSERT_TRUE (v == 0.0f || std::abs (v) >= FLT_MIN) << effectTypeNames[type] << " " << a << " " << b;
                        }
                }
}

TEST (EffectSlot, AChunkAtOnceSoundsAsItsSamplesOneByOne)
{
    // The slot runs a chunk in runs between its pauses (mix at 0) and the end of a change of type;
    // sample by sample it must sound the same, bit for bit: across a change from every type to
    // another, with the mix falling to 0 and coming back inside chunks, and a change asked for
    // while the slot is silent.
    const double rate = 8000.0;
    const int length = 1600, chunk = 32;
    for (int first = 0; first < numEffectTypes; ++first)
    {
        const int second = (first + 5) % numEffectTypes;
        EffectSlot bySample, byChunk;
        bySample.prepare (rate);
        byChunk.prepare (rate);
        auto one = noise ((size_t) length, 0.7f, 3u + (unsigned) first);
        auto all = one;

        std::vector<float> a ((size_t) length), b ((size_t) length), mix ((size_t) length);
        for (int n = 0; n < length; ++n)
        {
            a[(size_t) n] = 0.3f + 0.4f * (float) n / (float) length;
            b[(size_t) n] = 0.8f - 0.5f * (float) n / (float) length;
            const bool silent = (n >= 1000 && n < 1017) || (n >= 1200 && n < 1300);
            mix[(size_t) n] = silent ? 0.0f : 0.9f;
        }

        for (int start = 0; start < length; start += chunk)
        {
            const int type = start < 300 || (start >= 1200 && start < 1300) ? first : second;
            const SlotSettings settings { type, a[(size_t) start], b[(size_t) start], 2000.0 };
            bySample.setSettings (settings);
            byChunk.setSettings (settings);
            for (int n = start; n < start + chunk; ++n)
                bySample.process (one.left[(size_t) n], one.right[(size_t) n], a[(size_t) n], b[(size_t) n], mix[(size_t) n]);
            byChunk.process (&all.left[(size_t) start], &all.right[(size_t) start], &a[(size_t) start],
                             &b[(size_t) start], &mix[(size_t) start], chunk);
        }

        for (int n = 0; n < length; ++n)
        {
            ASSERT_EQ (one.left[(size_t) n], all.left[(size_t) n]) << nameOf ((EffectType) first) << " sample " << n;
            ASSERT_EQ (one.right[(size_t) n], all.right[(size_t) n]) << nameOf ((EffectType) first) << " sample " << n;
        }
    }
}

TEST (EffectSlot, ProcessingAllocatesNothing)
{
    EffectSlot slot;
    slot.prepare (8000.0);
    auto io = noise (640, 0.7f);

    const qorv::test::ScopedAllocationCount counter;
    for (int type = 0; type < numEffectTypes; ++type)
    {
        run (slot, io, { (EffectType) type, 0.3f, 0.8f }, 0, 320);
        run (slot, io, { (EffectType) type, 0.3f, 0.8f, 0.0f }, 320, 352); // a pause ...
        run (slot, io, { (EffectType) type, 0.9f, 0.1f }, 352);           // ... and the return clears
    }
    EXPECT_EQ (counter.count(), 0u);
}

//==============================================================================
// ECHO and SPACE run units of the slot's own, made by its preparation.

TEST (EffectSlotUnits, ThePreparationMakesBothUnitsWhateverTheType)
{
    EffectSlot slot;
    EXPECT_FALSE (slot.hasEchoUnit());
    EXPECT_FALSE (slot.hasSpaceUnit());

    slot.prepare (8000.0);
    EXPECT_TRUE (slot.hasEchoUnit());
    EXPECT_TRUE (slot.hasSpaceUnit());

    // A second preparation keeps them.
    slot.prepare (16000.0);
    EXPECT_TRUE (slot.hasEchoUnit());
    EXPECT_TRUE (slot.hasSpaceUnit());
}

TEST (EffectSlotUnits, EchoTypeRepeatsOneBeatLaterAtTimeSix)
{

    // 120 bpm at 48 kHz; A = 0.6 picks one beat: 24000 samples, give or take the wow (0.15 of
    // +-4.1 ms).
    EffectSlot slot;
    slot.prepare (48000.0);
    Stereo io (30000);
    io.left[0] = io.right[0] = 1.0f;
    run (slot, io, { EffectType::Echo, 0.6f, 0.0f });

    const auto loudest = std::max_element (io.left.begin() + 100, io.left.end(),
                                           [] (float x, float y) { return std::abs (x) < std::abs (y); });
    EXPECT_NEAR ((double) (loudest - io.left.begin()), 24000.0, 40.0);
    EXPECT_GT (std::abs (*loudest), 0.2f);
}

TEST (EffectSlotUnits, SpaceTypeAddsADecayingTail)
{

    EffectSlot slot;
    slot.prepare (16000.0);
    Stereo io (48000);
    io.left[0] = io.right[0] = 1.0f;
    run (slot, io, { EffectType::Space, 0.5f, 0.2f });

    const double early = rms (io.left, 1600, 8000), late = rms (io.left, 40000, 8000);
    EXPECT_GT (early, 1.0e-4);
    EXPECT_LT (late, early);
}
