#include "engine/effects/SlotFilters.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::effects
{

template <typename State>
void GlidingFilter<State>::prepare (double sampleRate) noexcept
{
    glide = smoothingCoef (0.008, sampleRate);
}

template class GlidingFilter<GlidingSvf>;
template class GlidingFilter<DjFilterState>;

GlidingSvf::Tuning GlidingSvf::step (float cutoffHz, float damping, float glide, SlotContext& slot) noexcept
{
    if (cutoffHz != targetHz || slot.sampleRate != targetRate)
    {
        targetHz = cutoffHz;
        targetRate = slot.sampleRate;
        targetLog = std::log (std::clamp (cutoffHz, 20.0f, (float) (0.45 * slot.sampleRate)));
    }
    cutoffLog = cutoffLog < 0.0f ? targetLog : follow (cutoffLog, targetLog, glide);

    slot.filterDamping = follow (slot.filterDamping, damping, 0.002f);
    const float k = std::max (0.02f, slot.filterDamping);
    if (cutoffLog != tunedLog || k != tunedDamping || slot.sampleRate != tunedRate)
    {
        tunedLog = cutoffLog;
        tunedDamping = k;
        tunedRate = slot.sampleRate;
        const auto g = (float) prewarp (std::exp ((double) cutoffLog), slot.sampleRate);
        tuning = { { g, k }, k };
    }
    return tuning;
}

void Filter::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const float cutoff = state.cutoffFor (a, [] (float knob) { return 40.0f * std::pow (450.0f, knob); });
    const auto tuning = state.step (cutoff, 2.0f - 1.97f * b, glide, slot);
    const float drive = 1.0f + 2.5f * b;
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        float x = *channels[c];
        if (drive > 1.0f)
            x = padeTanh (drive * x) / drive * 1.15f;
        const auto out = state.channels[c].tick (x, tuning.coefs);
        state.channels[c].flush();
        *channels[c] = 1.25f * padeTanh (0.8f * out.low);
    }
}

void DjFilter::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const int side = a < 0.47f ? 1 : (a > 0.53f ? 2 : 0);
    const bool sideChanged = side != state.side;
    state.side = side;
    if (side == 0)
        return; // the centre passes the sound and the filter stands still

    const bool lowPass = side == 1;
    float* channels[2] { &left, &right };
    auto& svf = state.svf;

    // Both sides start next to the centre close to a plain pass (low-pass near 18 kHz, high-pass
    // near 20 Hz). Taking a side starts the cutoff there at once and the filter from the state a
    // pass would leave (the low-pass holding the input, the high-pass empty); gliding in from the
    // other side's cutoff or old state would drop the sound for several milliseconds.
    if (sideChanged)
    {
        svf.cutoffLog = -1.0f;
        svf.knob = -1.0f; // the other side maps A to another cutoff
        for (int c = 0; c < 2; ++c)
            svf.channels[c] = { 0.0f, lowPass ? *channels[c] : 0.0f };
    }

    const float cutoff = svf.cutoffFor (a, [lowPass] (float knob)
                                        { return lowPass ? 60.0f * std::pow (300.0f, knob / 0.47f)
                                                         : 20.0f * std::pow (400.0f, (knob - 0.53f) / 0.47f); });
    const auto tuning = svf.step (cutoff, 2.0f - 1.6f * b, glide, slot);

    for (int c = 0; c < 2; ++c)
    {
        const auto out = svf.channels[c].tick (*channels[c], tuning.coefs);
        svf.channels[c].flush();
        *channels[c] = lowPass ? out.low : out.high (*channels[c], tuning.damping);
    }
}

} // namespace qorv::kyt::effects
