#pragma once

// ECHO: a stereo delay of four kinds. Two circular lines of four seconds, a delay time that
// glides towards its target, a two-speed wow of the read position, and a feedback path through a
// tone low-pass, a high-pass and a saturator. Plain C++; chunk by chunk, audio thread.

#include "dsp/DelayLine.h"
#include "dsp/Fade.h"
#include "dsp/Rotor.h"
#include "dsp/Smoother.h"
#include "engine/RingOut.h"

namespace qorv::kyt
{

/** The values of echo_type. */
enum class EchoKind : int
{
    tape = 0,    // 120 ms glide, wow, high-pass 90 Hz, drive 1.1
    digital = 1, // 10 ms glide, no wow, high-pass 30 Hz, hard clip while feedback <= 1
    bucket = 2,  // wow at 35 %, tone at most 3 kHz with a second pole, high-pass 140 Hz, drive 1.8,
                 // the output taken after the filters
    reverse = 3  // the line read backwards through two crossfaded windows, at most half the line
};

inline constexpr int numEchoKinds = 4;

/** What a caller hands the unit for a chunk. Every field is clamped where it is used, so any
    value (NaN included) is safe. */
struct EchoSettings
{
    double time = 0.0;     // delay in samples (the caller converts beats); 2 .. N - 8, REVERSE N / 2 - 8
    float feedback = 0.0f; // feedback gain, 0 .. 1.3
    float tone = 6000.0f;  // corner of the feedback low-pass in Hz, 200 .. 16000 (BUCKET: 3000 at most)
    float wow = 0.0f;      // wow depth, 0 .. 1
    bool pingPong = false; // input into the left line only, each line's feedback into the other
    float level = 0.0f;    // gain of the echo added to the outputs, 0 .. 4
    int kind = 0;          // EchoKind, 0 .. 3
};

/** The stereo delay. Owned by the engine for its ECHO stage and by an effect slot for its ECHO type.

    Calling it:
    - prepare() on the message thread while audio is stopped (allocates).
    - Per chunk on the audio thread: setSettings() once, then process() over the chunk's samples.
      setSettings() recomputes its filter and glide
      coefficients only when the kind or the tone changed, so a caller that runs one sample at a
      time may call it for every sample.
    - feed (false) when the caller has nothing to send it (the engine while its send is 0, a
      slot while its mix is 0): the input fades out over `fadeSeconds` and the echoes already in
      the lines ring on by themselves, so a short pause leaves them as they were and a long one
      finds them decayed. Once nothing above `silenceFloor` has come out for longer than the
      unit reads back, it empties itself as restart() does and holdsSound() turns false: the
      caller may then stop running it, and nothing of the old tail can come back. feed (true)
      fades the input in again.
    - restart() empties the unit while the sound around it goes on: what it writes next fades in
      over `fadeSeconds`, so its lines do not start mid-waveform, which would click one echo
      later. reset() clears the same way for a start where the sound starts too (the engine's
      reset): the writing is at full level at once. Both cost the same at any sample rate.

    The level glides to each new value over `levelSeconds` (a one-pole), so a level that jumps
    between chunks never steps the echo; an unused unit takes it at once. The feedback moves in a
    straight line across each chunk from where the last one left it, so a feedback that changes
    between chunks writes no step into the lines for the repeats to carry; an empty unit takes it
    at once.

    A change of kind fades the old kind's echo out over `fadeSeconds`, then clears the unit as
    restart() does and goes on in the new kind; an unused unit (just prepared, reset or restarted)
    takes the new kind at once. A change of ping-pong crossfades the routing of what is written
    over `fadeSeconds`, so the repeats change sides without a step.

    restart(), reset() and a change of kind do not touch the four-second lines: from then on every
    read of a sample written before counts as silence, until the write position has gone once round
    the lines. The sound is that of zeroed lines, the cost is constant per chunk.

    process() adds level times the echo into the outputs and never clears them; the outputs may be
    the inputs (the engine runs it in place): each sample's input is read before its output is added. No allocation, lock or system call in setSettings, process or
    reset. One thread at a time. */
class EchoUnit : public RingingUnit
{
public:
    EchoUnit() = default;

    /** Sizes each line to 4 s + 16 samples at the rate (44100 when not above 0) and clears it, and
        every running state. The kind in use stays. Message thread, audio stopped. */
    void prepare (double newSampleRate);

    /** Empties the lines (as heard) and clears every running state; the time then jumps to its
        target at the next chunk, and the input is written at full level at once. Constant cost;
        audio thread or message thread. */
    void reset() noexcept;

    /** Clears as reset() does, for a unit that starts again while the sound around it goes on:
        what it writes next fades in over `fadeSeconds`. Constant cost; audio thread. */
    void restart() noexcept;

    /** The set-up of one chunk: the kind (a change fades the old kind out, then clears), the time
        target, the glide, the filters, the wow, the drive, the feedback, the routing and the
        level. Does nothing when unprepared. */
    void setSettings (const EchoSettings& settings) noexcept;

    /** Adds the echo of count input samples (null: silence) into the outputs, with the last
        settings; nothing before the first settings after prepare(). */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int count) noexcept;

    bool isPrepared() const noexcept { return lines.isPrepared(); }
    /** N, the length of each line in samples; 0 until prepared. */
    int getLineLength() const noexcept { return lines.isPrepared() ? lines.length() : 0; }

    /** The fades of a change of kind, of ping-pong, and of the writing after restart() or a
        change of feed(). */
    static constexpr double fadeSeconds = 0.005;
    /** The time constant of the level's glide. */
    static constexpr double levelSeconds = 0.004;
    /** An unfed unit whose output stays below this (-120 dB) for longer than it reads back has
        rung out. */
    static constexpr float silenceFloor = 1.0e-6f;

    static constexpr double lineSeconds = 4.0;
    static constexpr int lineExtra = 16;
    /** The shortest delay: the four-point read then never touches the slot about to be written. */
    static constexpr double minDelay = 2.0;
    static constexpr float maxFeedback = 1.3f;
    static constexpr float maxLevel = 4.0f;

private:
    /** Empties the lines and clears the running state of the sample loop; the ring-out's own
        state is the caller's. */
    void clear() noexcept;
    void computeKindCoefficients() noexcept;
    void computeTonePole (float corner) noexcept;
    /** process() in the kind in use, at the width the vocabulary picks (engine/echo/SampleLoop.cpp). */
    void runKindInUse (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    /** process() for one kind at W lanes: what the kind does not use is compiled out of its sample loop. */
    template <EchoKind kind, int W>
    void run (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    /** One run's state in locals and the stages of its signal flow (engine/echo/SampleLoop.cpp). */
    template <EchoKind kind, int W>
    class SampleLoop;
    /** How many samples back the unit reads at most, and a little more for its filters: quiet
        for that long, an unfed unit has nothing left to give. */
    int ringOutSamples() const noexcept;

    double sampleRate = 44100.0;
    StereoDelayLine lines;    // left and right
    double currentTime = 0.0; // gliding delay in samples; 0 = not started (jumps to the target)
    double wowPhaseSlow = 0.0, wowPhaseFast = 0.0; // [0, 1)
    // The wow oscillators' sines and cosines, turned on by a fixed rotation each sample and
    // worked out exactly from the phases every wowAnchorSamples, so the rounding of the turns
    // cannot build up (they stay within about 1e-14 of the exact values).
    static constexpr int wowAnchorSamples = 32;
    Rotor<double> slowWow { 0.0, 1.0 }, fastWow { 0.0, 1.0 };
    Rotor<double> slowTurn { 0.0, 1.0 }, fastTurn { 0.0, 1.0 };
    int wowCountdown = 0; // samples until the next exact value; 0: at the next sample
    float toneLeft = 0.0f, toneRight = 0.0f;         // first tone pole
    float highPassLeft = 0.0f, highPassRight = 0.0f; // the low-passed part the high-pass removes
    float toneLeft2 = 0.0f, toneRight2 = 0.0f;       // second tone pole (BUCKET)
    double reversePhase = 0.0;                       // REVERSE windows, [0, 1)
    double reverseWindow = 0.0, reverseStep = 0.0;   // the window reverseStep (1 / window) is for
    FadeGain pingPongFade;  // share of the ping-pong routing in what is written
    bool routingStarted = false; // false while the lines are empty: the routing is taken at once

    // Per-chunk set-up, from setSettings().
    bool chunkReady = false;
    double targetTime = minDelay;
    double glideCoef = 0.0;
    float tonePole = 0.0f, highPassPole = 0.0f;
    float toneCorner = -1.0f; // the corner tonePole was computed for; -1 none
    int coefficientKind = -1; // the kind the glide, high-pass and wow increments were computed for
    float wowDepth = 0.0f, drive = 1.1f;
    // The feedback gain, from where the last chunk left it to this chunk's value in a straight
    // line across the chunk: a gain held for a chunk would step at its edges, and the line would
    // carry each step on into every later repeat.
    ChunkGlide feedback;
    bool hardClip = false, pingPong = false;
    double slowIncrement = 0.0, fastIncrement = 0.0;
};

} // namespace qorv::kyt
