/*
 * Measures the state-variable filter's outputs with steady sines. levelDb prewarps a 1000 Hz
 * cutoff at 48 kHz and uses k = 1/Q. It ticks SvfState for 24000 settling samples, then reads the
 * tone's level over 9600 more. The table checks the low, band, high and notch outputs against dB
 * bounds at the cutoff and octaves away. The last test drives a near-undamped filter with one
 * impulse and checks that flush takes its integrator state to exact zero.
 */
#include "ToneLevel.h"
#include "dsp/Coefficients.h"
#include "dsp/Svf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qorv::kyt;
using qorv::test::decibels;
using qorv::test::toneAmplitude;

namespace
{
    enum class Output { low, band, high, notch };

    /** The level in dB of a sine at `hz` through the filter's output, after it has settled. */
    double levelDb (Output output, double cutoff, double q, double hz)
    {
        constexpr double rate = 48000.0;
        // 9600 samples at 48 kHz is 0.2 s, which holds whole cycles of 125, 1000, 4000 and 8000
        // Hz.
        constexpr int settle = 24000, window = 9600; // window: whole cycles of every tone below
        const auto k = (float) (1.0 / q);
        const SvfCoefficients coefs ((float) prewarp (cutoff, rate), k);
        SvfState state;
        std::vector<float> out;
        for (int n = 0; n < settle + window; ++n)
        {
            const auto x = (float) std::sin (twoPi * hz * n / rate);
            const auto y = state.tick (x, coefs);
            // The high-pass and notch outputs are formed from the input and k as well as the
            // state.
            const float value = output == Output::low    ? y.low
                                : output == Output::band ? y.band
                                : output == Output::high ? y.high (x, k)
                                                         : y.notch (x, k);
            if (n >= settle)
                out.push_back (value);
        }
        return decibels (toneAmplitude (out.data(), out.size(), hz, rate));
    }
} // namespace

TEST (Svf, EachOutputHasItsLevelAtChosenFrequencies)
{
    const struct
    {
        const char* what;
        Output output;
        double q, hz;
        double lowDb, highDb;
    } cases[] {
        { "low-pass at its cutoff: Butterworth -3 dB", Output::low, std::sqrt (0.5), 1000.0, -3.2, -2.8 },
        { "low-pass at its cutoff: peaks by Q", Output::low, 4.0, 1000.0, 11.9, 12.2 },
        { "low-pass passes three octaves below", Output::low, std::sqrt (0.5), 125.0, -0.1, 0.05 },
        { "low-pass falls 12 dB an octave: two octaves up", Output::low, std::sqrt (0.5), 4000.0, -25.0, -23.0 },
        { "band-pass peaks by Q at its centre", Output::band, 2.0, 1000.0, 5.9, 6.2 },
        { "high-pass at its cutoff: Butterworth -3 dB", Output::high, std::sqrt (0.5), 1000.0, -3.2, -2.8 },
        { "high-pass passes three octaves above", Output::high, std::sqrt (0.5), 8000.0, -0.1, 0.05 },
        { "notch is deep at its centre", Output::notch, 1.0, 1000.0, -300.0, -50.0 },
        { "notch passes far from its centre", Output::notch, 1.0, 125.0, -0.2, 0.05 },
    };

    for (const auto& c : cases)
    {
        // Every case uses the same 1000 Hz cutoff and varies Q and the tone.
        const double db = levelDb (c.output, 1000.0, c.q, c.hz);
        EXPECT_GE (db, c.lowDb) << c.what;
        EXPECT_LE (db, c.highDb) << c.what;
    }
}

TEST (Svf, AFlushedResonanceEndsInSilenceInsteadOfDenormals)
{
    // k = 0.05 is a Q of 20, so the single impulse rings for a long time.
    const SvfCoefficients coefs ((float) prewarp (1000.0, 48000.0), 0.05f);
    SvfState state;
    state.tick (1.0f, coefs);
    for (int n = 0; n < 48000 * 20; ++n)
    {
        state.tick (0.0f, coefs);
        state.flush();
        // After each flush, ic1 is either exactly 0 or at least 1e-20 in magnitude.
        ASSERT_TRUE (state.ic1 == 0.0f || std::abs (state.ic1) >= 1.0e-20f) << n;
    }
    // Twenty seconds later, both integrators are exactly zero.
    EXPECT_EQ (state.ic1, 0.0f);
    EXPECT_EQ (state.ic2, 0.0f);
}
