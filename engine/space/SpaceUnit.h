#pragma once

// SPACE: a feedback-delay-network reverb of six kinds. A pre-delay, four diffusing allpasses,
// eight modulated lines mixed through an 8 x 8 Hadamard matrix, a damping low-pass and a decay gain
// per line. SPRING adds a dispersion chain and an output band-pass, SHIMMER an octave-up shifter in
// the feedback, CLOUD a heavy modulation of every line. The unit holds the settings and the run loop
// (its ring-out, the fade of a change of kind and the level's glide are RingingUnit's); the parts
// of the signal flow live in engine/space/ (the kinds, the line network and its kernels, ...).
// Chunk by chunk, audio thread.

#include "engine/space/Kinds.h"
#include "engine/space/InputDiffuser.h"
#include "engine/space/LineNetwork.h"
#include "engine/space/ShimmerShifter.h"
#include "engine/space/SpringChain.h"

#include "dsp/DelayLine.h"
#include "engine/RingOut.h"

#include <array>
#include <cstddef>

namespace qorv::kyt
{

/** What a caller hands the unit for a chunk. Every field is clamped where it is used, so any
    value (NaN included) is safe. */
struct SpaceSettings
{
    float size = 0.5f;     // room size 0 .. 1, smoothed (2 Hz one-pole)
    float decay = 2.0f;    // time to fall by 60 dB, seconds: 0.2 .. maxDecay of the kind
    float damp = 0.0f;     // high-frequency damping 0 .. 1
    float preDelay = 0.0f; // milliseconds, 0 .. 250
    bool freeze = false;   // no new input and no loss: the network holds its sound
    float level = 0.0f;    // gain of the reverb added to the outputs, 0 .. 4
    int kind = 0;          // SpaceKind, 0 .. 5
};

/** The reverb. Owned by the engine for its SPACE stage and by an effect slot for its SPACE type.
    Its life (feed, ring-out, reset and restart, the level's glide, the fade of a change of kind,
    setSettings and process) is RingingUnit's, whose notes say how to call it; what is the room's
    own:
    - setSettings() evaluates no transcendental function, so a caller that runs one sample at a
      time may call it for every sample.
    - Unfed, it rings out once nothing has come out of its lines for longer than the sound takes
      to pass through the unit; a frozen room never rings out.
    - restart() keeps the first reflections from starting mid-waveform; neither it nor reset()
      nor a change of kind touches the buffers: what was written before reads as silence until
      each buffer has been written once round. Neither clears the smoothed size.
    - A chunk's input is read before its output is added, so it runs in place. */
class SpaceUnit : public RingingUnit<SpaceUnit, SpaceSettings, numSpaceKinds>
{
public:
    SpaceUnit() = default;

    /** Sizes and clears every buffer for the rate (44100 when not above 0): the pre-delay line
        0.26 s + 8, the allpasses, the eight lines (their longest at scale 2.2, + 64) and the
        shifter line 0.1 s + 8. The smoothed size and the kind in use stay. Message thread, audio
        stopped. */
    void prepare (double newSampleRate);

    bool isPrepared() const noexcept { return network.lines[0].isPrepared(); }

    static constexpr double maxScale = spaceParts::LineNetwork::maxScale;
    static constexpr float maxPreDelayMs = 250.0f;
    static constexpr float minDecay = 0.2f;

private:
    friend RingingUnit;

    static constexpr int numLines = spaceParts::numLines;
    static constexpr int maxRun = spaceParts::maxRun;

    /** Empties every part of the room but the smoothed size; the ring-out's own state is
        RingingUnit's. */
    void clear() noexcept;
    /** The room's part of a chunk's set-up: decay, damping, size target, pre-delay and
        oscillator rate. */
    void setUp (const SpaceSettings& settings) noexcept;
    /** The room's answer to count samples added into the outputs, at the level and the kind's
        fade. */
    void render (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    void takeInput (const float* inLeft, const float* inRight, float* y, int n) noexcept;
    /** Samples of quiet after which an unfed unit has nothing left to give: the pre-delay, the
        allpasses, the shimmer's line and the longest line, and a little more for the filters. */
    int ringOutSamples() const noexcept;
    /** The sums of a run's line readings flushed of what is tiny, as the outputs hear them, and
        their mean, as the shimmer hears it. */
    static void hearSums (float* sumLeft, float* sumRight, float* feed, int n) noexcept;
    /** The last sample of a run whose line readings are above silenceFloor; -1 none. */
    static int lastLoudLine (const float (*o)[numLines], int n) noexcept;
    void inputPath (const float* feed, float* y, int n) noexcept;

    double sampleRate = 44100.0;
    spaceParts::InputDiffuser diffuser;
    spaceParts::LineNetwork network;
    spaceParts::SpringChain spring;
    spaceParts::ShimmerShifter shimmer;
    float inputLow = 0.0f;  // the DC blocker of what enters the lines
    float dcCoef = 0.0f;    // its one-pole step per sample

    // Per-chunk set-up, from setUp().
    int preDelaySamples = 0;
};

extern template class RingingUnit<SpaceUnit, SpaceSettings, numSpaceKinds>;

} // namespace qorv::kyt
