#include "engine/effects/Sweeps.h"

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
    constexpr double ln20 = 2.995732273553991;

    /** lowestHz x range^a cycles a second, as cycles per sample. */
    double sweepIncrement (SweepRate& rate, double lowestHz, double range, float a, double sampleRate) noexcept
    {
        if (a != rate.knob || sampleRate != rate.sampleRate)
        {
            rate.knob = a;
            rate.sampleRate = sampleRate;
            rate.increment = lowestHz * std::pow (range, (double) a) / sampleRate;
        }
        return rate.increment;
    }
} // namespace

void Chorus::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const double depthMs = 7.0 * b + 0.3;
    const double msToSamples = slot.sampleRate / 1000.0;
    auto& lines = slot.shortLines;

    lines.write (left, 0);
    lines.write (right, 1);
    const double delayLeft = (14.0 + depthMs * state.sines[0].sine (state.lfoPhase)) * msToSamples;
    const double delayRight = (14.0 + depthMs * state.sines[1].sine (state.lfoPhase, 0.5 * pi)) * msToSamples;
    left = lines.read<Interpolation::linear> (delayLeft, 0);
    right = lines.read<Interpolation::linear> (delayRight, 1);
    lines.advance();

    advancePhase (state.lfoPhase, sweepIncrement (state.rate, 0.05, 100.0, a, slot.sampleRate));
}

void Phaser::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const float feedback = 0.94f * b;
    const double sweeps[2] { state.sines[0].sine (state.lfoPhase), state.sines[1].sine (state.lfoPhase, 0.7) };
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        // 20^x as e^(x ln 20): the same value to within a few parts in 1e16, at half the cost of pow.
        const double centre = std::min (0.45 * slot.sampleRate, 200.0 * std::exp ((0.5 + 0.5 * sweeps[c]) * ln20));
        const double t = prewarp (centre, slot.sampleRate);
        const auto coef = (float) ((t - 1.0) / (t + 1.0));

        const float x = *channels[c];
        float u = x + feedback * state.last[c];
        for (auto& stage : state.stages[c])
        {
            const float y = coef * u + stage;
            stage = flushTiny (u - coef * y);
            u = y;
        }
        state.last[c] = flushTiny (u);
        *channels[c] = 0.7f * (x + u);
    }

    advancePhase (state.lfoPhase, sweepIncrement (state.rate, 0.03, 100.0, a, slot.sampleRate));
}

void Flanger::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const float feedback = 0.97f * b;
    const double msToSamples = slot.sampleRate / 1000.0;
    const double delays[2] { ((state.sines[0].sine (state.lfoPhase) + 1.0) * 3.5 + 0.6) * msToSamples,
                             ((state.sines[1].sine (state.lfoPhase, 0.5) + 1.0) * 3.5 + 0.6) * msToSamples };
    auto& lines = slot.shortLines;
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const float x = *channels[c];
        lines.write (x + feedback * state.last[c], c);
        const float read = lines.read<Interpolation::linear> (delays[c], c);
        state.last[c] = flushTiny (read);
        *channels[c] = 0.7f * (x + read);
    }
    lines.advance();

    advancePhase (state.lfoPhase, sweepIncrement (state.rate, 0.02, 50.0, a, slot.sampleRate));
}

} // namespace qorv::kyt::effects
