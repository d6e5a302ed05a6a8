#pragma once

// FILTER and DJ FILTER: the slot's resonant filters, a state-variable filter whose cutoff glides
// on a logarithmic scale.

#include "engine/effects/SlotContext.h"
#include "dsp/Svf.h"

namespace qorv::kyt::effects
{

/** The state-variable filter both types run: two channels and a cutoff that glides; its damping
    is the slot's (SlotContext::filterDamping). */
struct GlidingSvf
{
    SvfState channels[2];
    float cutoffLog = -1.0f; // smoothed natural log of the cutoff; below 0 the next cutoff is taken at once

    // While the knobs stand and the glides have settled, the tuning is the same every sample:
    // each value below is worked out again only when what it comes from moves.
    float knob = -1.0f, knobCutoff = 0.0f;       // A and the cutoff it asks for; -1 none yet
    float targetHz = -1.0f, targetLog = 0.0f;     // the cutoff asked for and its clamped log
    double targetRate = 0.0;
    float tunedLog = -1.0f, tunedDamping = -1.0f; // what `tuning` is for
    double tunedRate = 0.0;

    struct Tuning
    {
        SvfCoefficients coefs;
        float damping; // k, for the high-pass
    };
    Tuning tuning {};

    /** The cutoff A asks for, by `cutoffOf (a)`, worked out again only when A moves. */
    template <typename CutoffOf>
    float cutoffFor (float a, CutoffOf&& cutoffOf) noexcept
    {
        if (a != knob)
        {
            knob = a;
            knobCutoff = cutoffOf (a);
        }
        return knobCutoff;
    }

    /** The filter's tuning for this sample: the cutoff (20 Hz .. 0.45 x rate) and the damping
        each take one glide step towards these first; `glide` is the cutoff's coefficient. */
    Tuning step (float cutoffHz, float damping, float glide, SlotContext& slot) noexcept;
};

/** What both filters share: the coefficient of their cutoff's 8 ms glide. */
template <typename State>
class GlidingFilter : public SlotEffect<State>
{
public:
    void prepare (double sampleRate) noexcept;

protected:
    float glide = 0.0f;
};

/** A low-pass from 40 Hz to 18 kHz (A) with resonance and drive (B). */
class Filter : public GlidingFilter<GlidingSvf>
{
public:
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;
};

struct DjFilterState
{
    GlidingSvf svf;
    int side = 0; // at the last sample: 0 centre, 1 low-pass, 2 high-pass
};

/** Left of the centre (A below 0.47) a low-pass down to 60 Hz, right of it (above 0.53) a
    high-pass up to 8 kHz, the sound untouched in between; B the resonance. */
class DjFilter : public GlidingFilter<DjFilterState>
{
public:
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;
};

} // namespace qorv::kyt::effects
