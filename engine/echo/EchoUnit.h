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

/** The stereo delay. Owned by the engine for its ECHO stage and by an effect slot for its ECHO
    type. Its life (feed, ring-out, reset and restart, the level's glide, the fade of a change of
    kind, setSettings and process) is RingingUnit's, whose notes say how to call it; what is the
    echo's own:
    - setSettings() recomputes its filter and glide coefficients only when the kind or the tone
      changed, so a caller that runs one sample at a time may call it for every sample.
    - The feedback moves in a straight line across each chunk from where the last one left it, so
      a feedback that changes between chunks writes no step into the lines for the repeats to
      carry; an empty unit takes it at once.
    - Unfed, it rings out once nothing has come out for longer than it reads back.
    - restart() keeps its lines from starting mid-waveform, which would click one echo later;
      neither it nor reset() nor a change of kind touches the four-second lines: what was written
      before reads as silence until the write position has gone once round them.
    - A change of ping-pong crossfades the routing of what is written over `fadeSeconds`, so the
      repeats change sides without a step.
    - Each sample's input is read before its output is added, so it runs in place. */
class EchoUnit : public RingingUnit<EchoUnit, EchoSettings, numEchoKinds>
{
public:
    EchoUnit() = default;

    /** Sizes each line to 4 s + 16 samples at the rate (44100 when not above 0) and clears it, and
        every running state. The kind in use stays. Message thread, audio stopped. */
    void prepare (double newSampleRate);

    bool isPrepared() const noexcept { return lines.isPrepared(); }
    /** N, the length of each line in samples; 0 until prepared. */
    int getLineLength() const noexcept { return lines.isPrepared() ? lines.length() : 0; }

    static constexpr double lineSeconds = 4.0;
    static constexpr int lineExtra = 16;
    /** The shortest delay: the four-point read then never touches the slot about to be written. */
    static constexpr double minDelay = 2.0;
    static constexpr float maxFeedback = 1.3f;

private:
    friend RingingUnit;

    /** Empties the lines and clears the running state of the sample loop; the ring-out's own
        state is RingingUnit's. */
    void clear() noexcept;
    /** The echo's part of a chunk's set-up: the time target, the glide, the filters, the wow, the
        drive, the feedback and the routing. */
    void setUp (const EchoSettings& settings) noexcept;
    /** The echo of count samples added into the outputs, at the level and the kind's fade. */
    void render (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    void computeKindCoefficients() noexcept;
    void computeTonePole (float corner) noexcept;
    /** render() in the kind in use, at the width the vocabulary picks (engine/echo/SampleLoop.cpp). */
    void runKindInUse (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    /** render() for one kind at W lanes: what the kind does not use is compiled out of its sample loop. */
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
    // The wow oscillators' sines and cosines side by side (slow, fast), each turned on by a fixed
    // rotation every sample and worked out exactly from the phases every wowAnchorSamples, so the
    // rounding of the turns cannot build up (they stay within about 1e-14 of the exact values).
    static constexpr int wowAnchorSamples = 32;
    AnchoredRotor<simd::Pair, wowAnchorSamples> wowSines;
    Rotor<double> slowTurn { 0.0, 1.0 }, fastTurn { 0.0, 1.0 };
    float toneLeft = 0.0f, toneRight = 0.0f;         // first tone pole
    float highPassLeft = 0.0f, highPassRight = 0.0f; // the low-passed part the high-pass removes
    float toneLeft2 = 0.0f, toneRight2 = 0.0f;       // second tone pole (BUCKET)
    double reversePhase = 0.0;                       // REVERSE windows, [0, 1)
    double reverseWindow = 0.0, reverseStep = 0.0;   // the window reverseStep (1 / window) is for
    FadeGain pingPongFade;  // share of the ping-pong routing in what is written
    bool routingStarted = false; // false while the lines are empty: the routing is taken at once

    // Per-chunk set-up, from setUp().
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

extern template class RingingUnit<EchoUnit, EchoSettings, numEchoKinds>;

} // namespace qorv::kyt
