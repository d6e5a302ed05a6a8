#include "dsp/QuadratureRotor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace qorv::kyt;

namespace
{
constexpr double cycle = 2.0 * 3.14159265358979323846;
}

// A frequency shifter's oscillator runs up or down for the whole session: the rotor's sine and
// cosine must stay on the exact ones through every wrap, either way, at the largest steps, with a
// wandering step and after jumps of the phase.
TEST (QuadratureRotor, StaysOnTheExactSineAndCosineOverAMinuteOfSamplesEitherWay)
{
    struct Case
    {
        const char* name;
        double step;   // cycles per sample, either sign
        double wander; // the step moves by up to this share, slowly
        int jumpEvery; // samples between phase jumps; 0: none
    };
    const Case cases[] {
        { "standing still", 0.0, 0.0, 0 },
        { "1 kHz up at 44.1 kHz", 1000.0 / 44100.0, 0.0, 0 },
        { "1 kHz down at 44.1 kHz", -1000.0 / 44100.0, 0.0, 0 },
        { "through 0 and back", 300.0 / 48000.0, 1.7, 0 },
        { "beyond the largest turn", 1000.0 / 8000.0, 0.0, 0 },
        { "jumps between runs", -7.0 / 96000.0, 0.2, 7777 },
    };

    constexpr int samples = 60 * 44100;
    for (const auto& c : cases)
    {
        QuadratureRotor rotor;
        double phase = 0.0;
        double worst = 0.0;
        for (int n = 0; n < samples; ++n)
        {
            rotor.turnTo (phase);
            worst = std::max (worst, std::abs (rotor.sine() - std::sin (cycle * phase)));
            worst = std::max (worst, std::abs (rotor.cosine() - std::cos (cycle * phase)));

            phase += c.step * (1.0 + c.wander * std::sin (n * 1.0e-5));
            phase -= std::floor (phase);
            if (c.jumpEvery > 0 && n % c.jumpEvery == 0)
                phase = std::fmod (phase + 0.37, 1.0);
        }
        EXPECT_LT (worst, 1.0e-12) << c.name;
    }
}

TEST (QuadratureRotor, StartsExactlyAndFollowsAnyPhaseItIsHanded)
{
    const double phases[] { 0.0, 0.25, 0.2501, 0.9, 0.1, 0.1, 0.0999, 0.5, 0.999, 0.0005, 0.9995 };
    QuadratureRotor rotor;
    for (const double phase : phases)
    {
        rotor.turnTo (phase);
        EXPECT_NEAR (rotor.sine(), std::sin (cycle * phase), 1.0e-14) << phase;
        EXPECT_NEAR (rotor.cosine(), std::cos (cycle * phase), 1.0e-14) << phase;
    }
}
