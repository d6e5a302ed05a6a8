#include "engine/effects/Resonator.h"

#include "dsp/DspShared.h"
#include "dsp/Smoother.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::effects
{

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
        for (int c = 0; c < 2; ++c)
            state.periods[c] = std::clamp (slot.sampleRate / frequencies[c] - lowPassDelay, 2.0, longestPeriod);
    }
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const float read = lines.read<Interpolation::linear> (state.periods[c], c);
        state.low[c] = flushTiny (follow (state.low[c], read, 0.55f));
        const float v = feedback * state.low[c] + *channels[c];
        lines.write (flushTiny (padeTanh (v)), c);
        *channels[c] = 0.6f * v;
    }
    lines.advance();
}

} // namespace qorv::kyt::effects
