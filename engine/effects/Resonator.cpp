#include "engine/effects/Resonator.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DcBlocker.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Stereo.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::effects
{

namespace
{
    /** The corner of the DC blocker inside the loop. A high-pass in a loop whose gain at 0 Hz is
        close to 1 moves the loop's resonance at 0 Hz up to about sqrt (corner x note / 2 pi); this
        low a corner keeps it below 30 Hz up to the highest note (some 10 Hz there), where 5 Hz
        would put it at 40 Hz, 16 dB up. */
    constexpr double loopDcHz = 0.3;
} // namespace

void Resonator::prepare (double sampleRate) noexcept
{
    loopDcCoef = (float) onePoleFromHz (loopDcHz, sampleRate);
}

void Resonator::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const float feedback = 0.5f + 0.49f * b;
    auto& lines = slot.shortLines;
    if (a != state.knob || slot.sampleRate != state.sampleRate || lines.length() != state.lineLength)
    {
        state.knob = a;
        state.sampleRate = slot.sampleRate;
        state.lineLength = lines.length();

        const float note = 24.0f + 72.0f * a;
        const double frequency = 440.0 * std::exp2 ((note - 69.0) / 12.0);
        const double frequencies[2] { frequency, frequency * std::exp2 (0.12 / 12.0) };
        const double longestPeriod = (double) lines.length() - 4.0;
        // The damping low-pass delays the loop by (1 - 0.55) / 0.55 samples at low frequencies; the
        // line is shortened by as much so that the loop rings at the note.
        constexpr double lowPassDelay = 0.45 / 0.55;
        // The loop's DC blocker, (1 - p) (1 - z^-1) / (1 - p z^-1), leads the note by its phase
        // there; the line is longer by as much, so that the lowest notes stay in tune.
        const double pole = poleFromHz (loopDcHz, slot.sampleRate);
        for (int c = 0; c < 2; ++c)
        {
            const double w = twoPi * frequencies[c] / slot.sampleRate;
            const double lead = 0.5 * (pi - w) - std::atan2 (pole * std::sin (w), 1.0 - pole * std::cos (w));
            state.periods[c] = std::clamp (slot.sampleRate / frequencies[c] - lowPassDelay + lead / w, 2.0, longestPeriod);
        }
    }
    // The loop's arithmetic runs on both channels side by side up to the saturator.
    using Floats = simd::Stereo<simd::baseWidth>;
    const auto read = Floats::of (lines.read<Interpolation::linear> (state.periods[0], 0),
                                  lines.read<Interpolation::linear> (state.periods[1], 1));
    const auto low = flushTinyEach (follow (Floats::load (state.low), read, Floats::all (0.55f)), recirculationFloor);
    low.store (state.low);
    // The loop's gain at 0 Hz is up to 0.99: the DC of the input, and the DC the saturator
    // makes of a lopsided wave, would pile up a hundredfold. The loop loses it through a
    // high-pass far below the lowest note.
    auto loopLow = Floats::load (state.loopLow);
    const auto fed = blockDc (loopLow, low, loopDcCoef);
    loopLow.store (state.loopLow);
    const auto v = Floats::all (feedback) * fed + Floats::of (left, right);
    lines.write (flushTiny (padeTanh (v.left())), 0);
    lines.write (flushTiny (padeTanh (v.right())), 1);
    const auto out = Floats::all (0.6f) * v;
    left = out.left();
    right = out.right();
    lines.advance();
}

} // namespace qorv::kyt::effects
