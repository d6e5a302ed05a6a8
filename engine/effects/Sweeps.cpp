#include "engine/effects/Sweeps.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DcBlocker.h"
#include "dsp/DspShared.h"
#include "dsp/Series.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Stereo.h"

#include <cmath>

namespace qorv::kyt::effects
{

namespace
{
    constexpr double ln20 = 2.995732273553991;
    constexpr double sqrt20 = 4.47213595499958;
} // namespace

void Sweep::advance (double lowestHz, double range, float a, double sampleRate) noexcept
{
    if (a != rateKnob || sampleRate != rateSampleRate)
    {
        rateKnob = a;
        rateSampleRate = sampleRate;
        increment = lowestHz * std::pow (range, (double) a) / sampleRate;
    }
    advancePhase (phase, increment);
}

void Chorus::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const double depthMs = 7.0 * b + 0.3;
    const double msToSamples = slot.sampleRate / 1000.0;
    auto& lines = slot.shortLines;

    lines.write (left, 0);
    lines.write (right, 1);
    const double delayLeft = (14.0 + depthMs * state.sineOf (0)) * msToSamples;
    const double delayRight = (14.0 + depthMs * state.sineOf (1, 0.5 * pi)) * msToSamples;
    left = lines.read<Interpolation::linear> (delayLeft, 0);
    right = lines.read<Interpolation::linear> (delayRight, 1);
    lines.advance();

    state.advance (0.05, 100.0, a, slot.sampleRate);
}

void Phaser::prepare (double sampleRate) noexcept
{
    dcCoef = (float) onePoleFromHz (dcBlockHz, sampleRate);
}

void Phaser::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const float feedback = 0.94f * b;
    if (slot.sampleRate != state.sampleRate)
    {
        state.sampleRate = slot.sampleRate;
        state.radiansPerHz = pi / slot.sampleRate;
        state.highestCentre = 0.45 * slot.sampleRate;
    }

    // Both channels side by side, in this file's lanes: each step of the two is one instruction
    // where the lanes hold a pair.
    using Doubles = simd::Pairs<simd::baseWidth>;
    using Floats = simd::Stereo<simd::baseWidth>;
    const auto sweeps = Doubles::of (state.sweep.sineOf (0), state.sweep.sineOf (1, 0.7));
    // The centre sweeps from 200 Hz to 4 kHz: 200 x 20^((1 + s) / 2), or sqrt (20) x 200 x
    // e^(s ln 20 / 2), whose exponent stays within +-1.5.
    const auto centre = simd::min (Doubles::all (sqrt20 * 200.0) * expShort (Doubles::all (0.5 * ln20) * sweeps),
                                   Doubles::all (state.highestCentre));
    // The allpass coefficient (t - 1) / (t + 1), t = tan (pi centre / rate), is the tangent of
    // that angle less a quarter turn, which lies within +-pi / 4 for every centre up to 0.45 x
    // rate.
    const auto coef = simd::narrow (tanShort (centre * Doubles::all (state.radiansPerHz) - Doubles::all (0.25 * pi)));

    // The loop's gain at 0 Hz is 1 / (1 - feedback): it would pile up the DC of its input. The
    // input enters with as much of its DC taken away as the loop adds, so DC passes at unity. The
    // blocker stands outside the loop: a high-pass inside it would move that resonance from 0 Hz
    // up to where it is heard.
    const auto x = Floats::of (left, right);
    auto inputLow = Floats::load (state.inputLow);
    auto u = blockDc (inputLow, x, dcCoef, feedback) + Floats::all (feedback) * Floats::load (state.last);
    inputLow.store (state.inputLow);
    for (auto& stage : state.stages)
    {
        const auto y = coef * u + Floats::load (stage);
        flushTinyEach (u - coef * y, recirculationFloor).store (stage);
        u = y;
    }
    flushTinyEach (u, recirculationFloor).store (state.last);
    const auto out = 0.7f * (x + u);
    left = out.left();
    right = out.right();

    state.sweep.advance (0.03, 100.0, a, slot.sampleRate);
}

void Flanger::prepare (double sampleRate) noexcept
{
    dcCoef = (float) onePoleFromHz (dcBlockHz, sampleRate);
}

void Flanger::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const float feedback = 0.97f * b;
    const double msToSamples = slot.sampleRate / 1000.0;
    const double delays[2] { ((state.sweep.sineOf (0) + 1.0) * 3.5 + 0.6) * msToSamples,
                             ((state.sweep.sineOf (1, 0.5) + 1.0) * 3.5 + 0.6) * msToSamples };
    auto& lines = slot.shortLines;

    // The input enters the loop with as much of its DC taken away as the loop adds, as in the
    // phaser; both channels' blockers side by side.
    using Floats = simd::Stereo<simd::baseWidth>;
    const float x[2] { left, right };
    auto inputLow = Floats::load (state.inputLow);
    const auto fed = blockDc (inputLow, Floats::of (left, right), dcCoef, feedback);
    inputLow.store (state.inputLow);
    const float into[2] { fed.left(), fed.right() };
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        lines.write (into[c] + feedback * state.last[c], c);
        const float read = lines.read<Interpolation::linear> (delays[c], c);
        state.last[c] = flushTiny (read);
        *channels[c] = 0.7f * (x[c] + read);
    }
    lines.advance();

    state.sweep.advance (0.02, 50.0, a, slot.sampleRate);
}

} // namespace qorv::kyt::effects
