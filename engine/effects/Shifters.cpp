#include "engine/effects/Shifters.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::effects
{

namespace
{
    // Chain A leads chain B delayed by one sample by 90 degrees (within about 1 degree from
    // 200 Hz to 10 kHz at 44.1 kHz and above).
    constexpr float shifterCoefficients[2][4] { { 0.1617585f, 0.7330289f, 0.94534963f, 0.99059916f },
                                                { 0.4794009f, 0.8762185f, 0.97659755f, 0.9974992f } };
} // namespace

void Ring::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const auto s = (float) std::sin (twoPi * state.phase);
    const float m = (1.0f - b) * s + (s >= 0.0f ? b : -b); // B blends the sine into a square
    left *= m;
    right *= m;

    advancePhase (state.phase, 20.0 * std::pow (100.0, (double) a) / slot.sampleRate);
}

void FreqShift::prepare (double sampleRate) noexcept
{
    // The feedback stays inside the band where the two chains are 90 degrees apart: below 20 Hz
    // and near half the sample rate they are not, and a loop gain above 1 there would grow
    // without bound.
    lowCoef = (float) onePoleFromHz (std::min (12000.0, 0.25 * sampleRate), sampleRate);
    highCoef = (float) onePoleFromHz (20.0, sampleRate);
}

void FreqShift::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const float feedback = 0.93f * b;
    const double theta = twoPi * state.phase;
    const auto cosine = (float) std::cos (theta);
    const auto sine = (float) std::sin (theta);
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const float u = *channels[c] + feedback * state.out[c];
        float chainOut[2] {};

        for (int chain = 0; chain < 2; ++chain)
        {
            float v = u;
            for (int s = 0; s < 4; ++s)
            {
                auto& section = state.sections[chain][s][c];
                const float y = flushTiny (shifterCoefficients[chain][s] * (v + section.out2) - section.in2);
                section.in2 = section.in1;
                section.in1 = v;
                section.out2 = section.out1;
                section.out1 = y;
                v = y;
            }
            chainOut[chain] = v;
        }

        // Chain A is the in-phase part, chain B one sample late the quadrature part lagging it by
        // 90 degrees: cos - sin moves every frequency up by the oscillator's rate.
        const float out = cosine * chainOut[0] - sine * state.previousB[c];
        state.previousB[c] = chainOut[1];

        state.low[c] = flushTiny (follow (state.low[c], out, lowCoef));
        state.high[c] = flushTiny (follow (state.high[c], state.low[c], highCoef));
        state.out[c] = state.low[c] - state.high[c];

        *channels[c] = out;
    }

    advancePhase (state.phase, 2000.0 * (a - 0.5) / slot.sampleRate); // -1000 .. +1000 Hz
}

} // namespace qorv::kyt::effects
