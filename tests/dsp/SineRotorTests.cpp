#include "dsp/SineRotor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace qorv::kyt;

namespace
{
constexpr double cycle = 2.0 * 3.14159265358979323846;
}

// A modulation oscillator runs for the whole session: the rotor's value must stay on the exact
// sine however long it runs, through every wrap of the phase, with a steady or a wandering step
// and after jumps of the phase (a reset, a skipped stretch).
TEST (SineRotor, StaysOnTheExactSineOverTwoMinutesOfSamples)
{
    struct Case
    {
        const char* name;
        double step;     // cycles per sample
        double wander;   // the step moves by up to this share, slowly
        double offset;   // radians
        int jumpEvery;   // samples between phase jumps; 0: none
    };
    const Case cases[] {
        { "slow wow at 44.1 kHz", 0.31 / 44100.0, 0.0, 0.0, 0 },
        { "flutter overtone at 8 kHz", 1.83 * 7.3 / 8000.0, 0.0, 0.0, 0 },
        { "wandering wow", 0.45 / 48000.0, 0.6, 0.0, 0 },
        { "sweep with an offset", 3.0 / 96000.0, 0.0, 0.7, 0 },
        { "jumps between runs", 5.0 / 48000.0, 0.0, 0.5 * 3.14159265358979323846, 7777 },
    };

    constexpr int samples = 120 * 44100;
    for (const auto& c : cases)
    {
        SineRotor rotor;
        double phase = 0.0;
        double worst = 0.0;
        for (int n = 0; n < samples; ++n)
        {
            const double value = rotor.sine (phase, c.offset);
            worst = std::max (worst, std::abs (value - std::sin (cycle * phase + c.offset)));

            const double step = c.step * (1.0 + c.wander * std::sin (n * 1.0e-5));
            phase += step;
            phase -= std::floor (phase);
            if (c.jumpEvery > 0 && n % c.jumpEvery == 0)
                phase = std::fmod (phase + 0.37, 1.0);
        }
        EXPECT_LT (worst, 1.0e-12) << c.name;
    }
}

TEST (SineRotor, StartsExactlyAndFollowsAnyPhaseItIsHanded)
{
    // Phases far apart, backwards and repeated: each value is the sine of the phase handed in.
    const double phases[] { 0.0, 0.25, 0.2501, 0.9, 0.1, 0.1, 0.0999, 0.5, 0.999, 0.0005 };
    SineRotor rotor;
    for (const double phase : phases)
        EXPECT_NEAR (rotor.sine (phase), std::sin (cycle * phase), 1.0e-14) << phase;
}
