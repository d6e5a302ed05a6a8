#pragma once

// FILTER and DJ FILTER: the slot's resonant filters, a state-variable filter whose cutoff glides
// on a logarithmic scale.

#include "engine/effects/SlotContext.h"
#include "dsp/Svf.h"

namespace qorv::kyt::effects
{

/** The state-variable filter both types run: its cutoff glides over 8 ms; its damping is the
    slot's (SlotContext::filterDamping). */
struct GlidingSvf
{
    void prepare (double sampleRate) noexcept;

    struct Tuning
    {
        SvfCoefficients coefs;
        float damping; // k, for the high-pass
    };

    /** The filter's tuning for this sample: the cutoff (20 Hz .. 0.45 x rate) and the damping
        each take one glide step towards these first. */
    Tuning step (float cutoffHz, float damping, SlotContext& slot) noexcept;

    /** Starts the cutoff at its next target, without a glide. */
    void restartCutoff() noexcept { cutoffLog = -1.0f; }

    SvfState channels[2];

private:
    float cutoffGlide = 0.0f;
    float cutoffLog = -1.0f; // smoothed natural log of the cutoff; below 0 not started
};

/** A low-pass from 40 Hz to 18 kHz (A) with resonance and drive (B). */
struct Filter
{
    void prepare (double sampleRate) noexcept { svf.prepare (sampleRate); }
    void reset() noexcept
    {
        svf.channels[0] = svf.channels[1] = {};
        svf.restartCutoff();
    }
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    GlidingSvf svf;
};

/** Left of the centre (A below 0.47) a low-pass down to 60 Hz, right of it (above 0.53) a
    high-pass up to 8 kHz, the sound untouched in between; B the resonance. */
struct DjFilter
{
    void prepare (double sampleRate) noexcept { svf.prepare (sampleRate); }
    void reset() noexcept
    {
        svf.channels[0] = svf.channels[1] = {};
        svf.restartCutoff();
        side = 0;
    }
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    GlidingSvf svf;
    int side = 0; // at the last sample: 0 centre, 1 low-pass, 2 high-pass
};

} // namespace qorv::kyt::effects
