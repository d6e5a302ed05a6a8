/*
 * Drive, Fold and Lofi each reshape one stereo sample in place per call and keep their state
 * between calls. Drive turns A into a gain and a level that matches its loudness, then tilts the
 * saturated sample around a one-pole split. Fold folds each sample through a sine and strips the
 * DC its bias adds. Lofi rounds each sample to a coarser grid and holds the pair for a while.
 */
#include "engine/effects/Distortion.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"

#include <cmath>

namespace qorv::kyt::effects
{

void Drive::prepare (double sampleRate) noexcept
{
    toneCoef = (float) onePoleFromHz (1200.0, sampleRate);
}

void Drive::process (float& left, float& right, float a, float b, SlotContext&) noexcept
{
    // The gain and level are worked out again only when A moves; the initial knob of -1 forces the
    // first call to compute them.
    if (a != state.knob)
    {
        state.knob = a;
        state.gain = 1.0f + 40.0f * a * a;
        // For example, A = 0.5 gives a gain of 11 and a level of 1.4 / sqrt(11), about 0.42.
        state.level = 1.4f / std::sqrt (state.gain);
    }
    const float gain = state.gain, level = state.level;
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const float driven = level * padeTanh (gain * *channels[c]);
        state.low[c] = flushTiny (follow (state.low[c], driven, toneCoef));
        // B = 0.5 weighs the low and the high part alike: the spectrum stays flat.
        *channels[c] = 2.0f * (1.0f - b) * state.low[c] + 2.0f * b * (driven - state.low[c]);
    }
}

void Fold::process (float& left, float& right, float a, float b, SlotContext&) noexcept
{
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const float folded = std::sin ((*channels[c] * (1.0f + 7.0f * a) + 0.8f * (b - 0.5f)) * (float) pi * 0.5f);
        state.out[c] = flushTiny (0.995f * state.out[c] + (folded - state.previous[c])); // DC blocker
        state.previous[c] = folded;
        *channels[c] = 0.8f * state.out[c];
    }
}

void Lofi::process (float& left, float& right, float a, float b, SlotContext&) noexcept
{
    if (state.hold > 0)
    {
        --state.hold;
    }
    else
    {
        const float levels = std::exp2 (15.0f - 13.0f * a); // 16 bits at A = 0, 3 bits at A = 1
        // Rounding snaps each sample to steps of 1 / levels: at A = 1, levels is 4, so 0.3 becomes
        // round(1.2) / 4 = 0.25.
        state.held[0] = std::round (left * levels) / levels;
        state.held[1] = std::round (right * levels) / levels;
        // With B = 1 the pair holds 48 more samples, so a new pair is taken every 49 samples; with
        // B = 0, every sample.
        state.hold = (int) (48.0f * b * b);
    }

    left = state.held[0];
    right = state.held[1];
}

} // namespace qorv::kyt::effects
