#include "engine/effects/Shifters.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Batch.h"

#include <algorithm>
#include <cmath>


namespace qorv::kyt::effects
{

namespace
{
    // Chain A leads chain B delayed by one sample by 90 degrees (within about 1 degree from
    // 200 Hz to 10 kHz at 44.1 kHz and above).
    constexpr float a0 = 0.1617585f, a1 = 0.7330289f, a2 = 0.94534963f, a3 = 0.99059916f;
    constexpr float b0 = 0.4794009f, b1 = 0.8762185f, b2 = 0.97659755f, b3 = 0.9974992f;
    // By section, in the lanes of the runs (chain A left and right, chain B left and right).
    alignas (16) constexpr float shifterCoefficients[4][4] { { a0, a0, b0, b0 }, { a1, a1, b1, b1 },
                                                             { a2, a2, b2, b2 }, { a3, a3, b3, b3 } };
} // namespace

void Ring::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    state.oscillator.turnTo (state.phase);
    const auto s = (float) state.oscillator.sine();
    const float m = (1.0f - b) * s + (s >= 0.0f ? b : -b); // B blends the sine into a square
    left *= m;
    right *= m;

    if (a != state.knob || slot.sampleRate != state.sampleRate)
    {
        state.knob = a;
        state.sampleRate = slot.sampleRate;
        state.increment = 20.0 * std::pow (100.0, (double) a) / slot.sampleRate;
    }
    advancePhase (state.phase, state.increment);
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
    state.oscillator.turnTo (state.phase);
    const auto cosine = (float) state.oscillator.cosine();
    const auto sine = (float) state.oscillator.sine();
    float* channels[2] { &left, &right };

    const float uLeft = left + feedback * state.out[0];
    const float uRight = right + feedback * state.out[1];
    alignas (16) float v[4];
    // The two chains' four all-pass stages, left and right side by side: lanes (left A, right A,
    // left B, right B), a batch of them at a time.
    {
        constexpr int W = simd::baseWidth;
        using L = simd::Load<W>;
        const auto floor = L::all (recirculationFloor);
        v[0] = v[2] = uLeft;
        v[1] = v[3] = uRight;
        for (int lane = 0; lane < 4; lane += W)
        {
            auto x = L::aligned (v + lane);
            for (int s = 0; s < 4; ++s)
            {
                const auto y = simd::flushBelow (L::aligned (shifterCoefficients[s] + lane) * (x + L::aligned (state.out2[s] + lane))
                                                     - L::aligned (state.in2[s] + lane),
                                                 floor);
                simd::storeAligned (state.in2[s] + lane, L::aligned (state.in1[s] + lane));
                simd::storeAligned (state.in1[s] + lane, x);
                simd::storeAligned (state.out2[s] + lane, L::aligned (state.out1[s] + lane));
                simd::storeAligned (state.out1[s] + lane, y);
                x = y;
            }
            simd::storeAligned (v + lane, x);
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        // Chain A is the in-phase part, chain B one sample late the quadrature part lagging it by
        // 90 degrees: cos - sin moves every frequency up by the oscillator's rate.
        const float out = cosine * v[c] - sine * state.previousB[c];
        state.previousB[c] = v[2 + c];

        state.low[c] = flushTiny (follow (state.low[c], out, lowCoef));
        state.high[c] = flushTiny (follow (state.high[c], state.low[c], highCoef));
        state.out[c] = state.low[c] - state.high[c];

        *channels[c] = out;
    }

    advancePhase (state.phase, 2000.0 * (a - 0.5) / slot.sampleRate); // -1000 .. +1000 Hz
}

} // namespace qorv::kyt::effects
