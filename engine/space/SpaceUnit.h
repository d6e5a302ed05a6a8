#pragma once

// SPACE: a feedback-delay-network reverb of six kinds. A pre-delay, four diffusing allpasses,
// eight modulated lines mixed through an 8 x 8 Hadamard matrix, a damping low-pass and a decay gain
// per line. SPRING adds a dispersion chain and an output band-pass, SHIMMER an octave-up shifter in
// the feedback, CLOUD a heavy modulation of every line. The unit holds the settings and the run loop
// (its ring-out, the fade of a change of kind and the level's glide are RingingUnit's); the parts
// of the signal flow live in engine/space/ (the kinds, the line network and its kernels, ...).
// Block-based, audio thread.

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

/** What a caller hands the unit for a block. Every field is clamped where it is used, so any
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

    Calling it:
    - prepare() on the message thread while audio is stopped (allocates).
    - Per block on the audio thread: setSettings() once, then process() over the block's samples.
      setSettings() evaluates no transcendental
      function, so a caller that runs one sample at a time may call it for every sample.
    - feed (false) when the caller has nothing to send it (the engine while its send is 0, a
      slot while its mix is 0): the input fades out over `fadeSeconds` and the room rings on by
      itself, so a short pause leaves its tail as it was and a long one finds it decayed. Once
      nothing above `silenceFloor` has come out of its lines for longer than the sound takes to
      pass through the unit, it empties itself as restart() does and holdsSound() turns false:
      the caller may then stop running it, and nothing of the old tail can come back. A frozen
      room never rings out. feed (true) fades the input in again.
    - restart() empties the unit while the sound around it goes on: what enters it next fades in
      over `fadeSeconds`, so the first reflections do not start mid-waveform. reset() clears the
      same way for a start where the sound starts too (the engine's reset): the input enters at
      full level at once. Both cost the same at any sample rate.

    The level glides to each new value over `levelSeconds` (a one-pole), so a level that jumps
    between blocks never steps the reverb; an unused unit takes it at once.

    A change of kind fades the old kind's room out over `fadeSeconds`, then clears the unit as
    restart() does and goes on in the new kind; an unused unit (just prepared, reset or
    restarted) takes the new kind at once.

    restart(), reset() and a change of kind do not touch the buffers: from then on every read of a
    sample written before counts as silence, until each buffer has been written once round. The
    sound is that of zeroed buffers, the cost is constant per block.

    process() adds level times the reverb into the outputs and never clears them; the outputs may
    be the inputs (the engine runs it in place): a block's input is read before its output is added. No allocation, lock or system call in setSettings, process or
    reset. One thread at a time. */
class SpaceUnit : public RingingUnit
{
public:
    SpaceUnit() = default;

    /** Sizes and clears every buffer for the rate (44100 when not above 0): the pre-delay line
        0.26 s + 8, the allpasses, the eight lines (their longest at scale 2.2, + 64) and the
        shifter line 0.1 s + 8. The smoothed size and the kind in use stay. Message thread, audio
        stopped. */
    void prepare (double newSampleRate);

    /** Empties every buffer (as heard) and clears every running state except the smoothed size;
        the input then enters at full level at once. Constant cost; audio thread or message
        thread. */
    void reset() noexcept;

    /** Clears as reset() does, for a unit that starts again while the sound around it goes on:
        what enters it next fades in over `fadeSeconds`. Constant cost; audio thread. */
    void restart() noexcept;

    /** The set-up of one block: the kind (a change fades the old kind out, then clears), decay,
        damping, size target, pre-delay and oscillator rate. Does nothing when unprepared. */
    void setSettings (const SpaceSettings& settings) noexcept;

    /** Adds the room's answer to count input samples (null: silence) into the outputs, with the
        last settings; nothing before the first settings after prepare(). */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int count) noexcept;

    bool isPrepared() const noexcept { return network.lines[0].isPrepared(); }

    /** The fades of a change of kind and of the input after restart() or a change of feed(). */
    static constexpr double fadeSeconds = 0.005;
    /** The time constant of the level's glide. */
    static constexpr double levelSeconds = 0.004;
    /** An unfed unit whose lines stay below this (-120 dB) for longer than the sound takes to
        pass through it has rung out. */
    static constexpr float silenceFloor = 1.0e-6f;

    static constexpr double maxScale = spaceParts::LineNetwork::maxScale;
    static constexpr float maxPreDelayMs = 250.0f;
    static constexpr float minDecay = 0.2f;
    static constexpr float maxLevel = 4.0f;

private:
    static constexpr int numLines = spaceParts::numLines;
    static constexpr int maxRun = spaceParts::maxRun;

    /** Empties every part of the room; the ring-out's own state is the caller's. */
    void clear() noexcept;
    void takeInput (const float* inLeft, const float* inRight, float* y, int n) noexcept;
    /** Samples of quiet after which an unfed unit has nothing left to give: the pre-delay, the
        allpasses, the shimmer's line and the longest line, and a little more for the filters. */
    int ringOutSamples() const noexcept;
    /** The last sample of a run whose line readings or outputs are heard above silenceFloor; -1 none. */
    static int lastLoud (const float (*o)[numLines], const float* sumLeft, const float* sumRight, int n) noexcept;
    void inputPath (const float* feed, float* y, int n) noexcept;

    double sampleRate = 44100.0;
    spaceParts::InputDiffuser diffuser;
    spaceParts::LineNetwork network;
    spaceParts::SpringChain spring;
    spaceParts::ShimmerShifter shimmer;
    float inputLow = 0.0f;  // the DC blocker of what enters the lines
    float dcCoef = 0.0f;    // its one-pole step per sample

    // Per-block set-up, from setSettings().
    bool blockReady = false;
    int preDelaySamples = 0;
};

} // namespace qorv::kyt
