#pragma once

// SPACE: a feedback-delay-network reverb of six kinds. A pre-delay, four diffusing allpasses,
// eight modulated lines mixed through an 8 x 8 Hadamard matrix, a damping low-pass and a decay gain
// per line. SPRING adds a dispersion chain and an output band-pass, SHIMMER an octave-up shifter in
// the feedback, CLOUD a heavy modulation of every line. Plain C++ (SSE2 where the
// machine has it, with the same results); block-based, audio thread.

#include "dsp/DelayLine.h"
#include "dsp/Fade.h"

#include <array>
#include <cstddef>

namespace qorv::kyt
{

/** The values of space_type. */
enum class SpaceKind : int
{
    hall = 0,
    room = 1,
    plate = 2,
    spring = 3,
    shimmer = 4,
    cloud = 5
};

inline constexpr int numSpaceKinds = 6;

/** What each kind makes of the network. */
struct SpaceKindProfile
{
    double scaleBase;  // line scale = scaleBase + scaleRange x size, at most 2.2
    double scaleRange;
    float diffusion;   // gain of the four input allpasses
    float modulation;  // swing of the modulated line delays, samples
    float dampScale;   // multiplies the damp setting
    float maxDecay;    // longest decay time, seconds
};

inline constexpr std::array<SpaceKindProfile, numSpaceKinds> spaceKindProfiles { {
    { 0.4, 1.8, 0.65f, 6.0f, 1.0f, 30.0f },   // HALL
    { 0.22, 0.55, 0.6f, 2.0f, 1.15f, 2.5f },  // ROOM
    { 0.35, 0.75, 0.78f, 3.0f, 0.35f, 30.0f }, // PLATE
    { 0.18, 0.3, 0.55f, 1.0f, 0.6f, 6.0f },   // SPRING
    { 0.6, 1.55, 0.7f, 8.0f, 0.7f, 30.0f },   // SHIMMER
    { 0.8, 1.4, 0.8f, 28.0f, 0.9f, 30.0f },   // CLOUD
} };

/** Base lengths of the eight network lines, milliseconds (mutually prime-ish, so their echoes do
    not line up). */
inline constexpr std::array<double, 8> spaceLineMs { 29.7, 37.1, 41.1, 43.7, 53.3, 59.1, 67.9, 73.1 };

/** The four input allpasses, milliseconds, in the order the signal passes them. */
inline constexpr std::array<double, 4> spaceAllpassMs { 4.77, 3.59, 12.73, 9.31 };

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
class SpaceUnit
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

    /** Whether the caller sends the unit its input (see the class notes); reset() feeds it. An
        empty unit left unfed takes its input in with a fade when it is fed again. */
    void feed (bool shouldFeed) noexcept
    {
        takesInput = shouldFeed;
        if (unused && ! shouldFeed)
            inputFade.jumpTo (false);
    }

    /** False while nothing can come out of the unit: after prepare, reset and restart, and once it
        has rung out unfed. An unfed unit that holds no sound does nothing in process(). */
    bool holdsSound() const noexcept { return ! unused; }

    /** The level the reverb is heard at now, on its glide to the last settings' level. */
    float heardLevel() const noexcept { return levelNow; }

    /** The set-up of one block: the kind (a change fades the old kind out, then clears), decay,
        damping, size target, pre-delay and oscillator rate. Does nothing when unprepared. */
    void setSettings (const SpaceSettings& settings) noexcept;

    /** Adds the room's answer to count input samples (null: silence) into the outputs, with the
        last settings; nothing before the first settings after prepare(). */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int count) noexcept;

    bool isPrepared() const noexcept { return lines[0].isPrepared(); }
    double getSampleRate() const noexcept { return sampleRate; }
    SpaceKind getKindInUse() const noexcept { return (SpaceKind) kindInUse; }
    int getLineLength (int k) const noexcept { return lines[(std::size_t) k].length(); }
    int getAllpassLength (int k) const noexcept { return allpasses[(std::size_t) k].length(); }
    int getPreDelayLength() const noexcept { return preDelay.length(); }
    int getShimmerLength() const noexcept { return shimmerLine.length(); }

    /** The fades of a change of kind and of the input after restart() or a change of feed(). */
    static constexpr double fadeSeconds = 0.005;
    /** The time constant of the level's glide. */
    static constexpr double levelSeconds = 0.004;
    /** An unfed unit whose lines stay below this (-120 dB) for longer than the sound takes to
        pass through it has rung out. */
    static constexpr float silenceFloor = 1.0e-6f;

    static constexpr double maxScale = 2.2;
    static constexpr float maxPreDelayMs = 250.0f;
    static constexpr float minDecay = 0.2f;
    static constexpr float maxLevel = 4.0f;

private:
    // The two line oscillators turn by a rotation from sample to sample and are worked out afresh
    // every lfoAnchorSamples, when the phase wraps, and whenever it is not the one they were
    // turned to (a reset, a kind change), so the rounding of the turns cannot build up. One
    // block, so that a run can step a copy of it in registers.
    struct LineOscillators
    {
        double phase = 0.0;       // [0, 1)
        double sin1 = 0.0, cos1 = 1.0, sin2 = 0.0, cos2 = 1.0;
        double statePhase = -1.0; // the phase the oscillators hold
        int countdown = 0;
    };

    static constexpr int numLines = 8;
    static constexpr int numAllpasses = 4;
    static constexpr int numSpringStages = 12;

    // The network runs up to maxRun samples at a time, stage by stage: every line is read for
    // the whole run (the run is shorter than the shortest delay, so no read needs a sample the run
    // writes), then the outputs, then the input path, then the mix written back.
    static constexpr int maxRun = 32;

    void clear() noexcept;
    void springChain (float* v, float* left, float* right, int n) noexcept;
    void springBand (float* left, float* right, int n) noexcept;
    void shimmerFeedback (const float* feed, float* y, int n) noexcept;
    int runLength (int wanted) const noexcept;
    void workOutLineBases() noexcept;
    bool stepModulation (double& s1, double& s2) noexcept;
    void stepOscillators (LineOscillators& state, double& s1, double& s2) const noexcept;
    bool delaysInside() const noexcept;
    template <bool everyLineSwings, bool clamped>
    void readGlidingLines (int n, float (*o)[numLines]) noexcept;
    // readGlidingLines eight lanes at a time, where the processor has AVX2: the same results.
    void readGlidingLinesWide (int n, float (*o)[numLines], bool everyLineSwings, bool clamped) noexcept;
    template <bool linesFull>
    void readLines (int n, float (*o)[numLines]) noexcept;
    void readFullLines (int n, float (*o)[numLines]) noexcept;
    void readSettledLines (int n, float (*o)[numLines]) noexcept;
    // readSettledLines eight samples at a time, where the processor has AVX2: the same results.
    void readSettledLinesWide (int n, float (*o)[numLines]) noexcept;
    void takeInput (const float* inLeft, const float* inRight, float* y, int n) noexcept;
    /** Samples of quiet after which an unfed unit has nothing left to give: the pre-delay, the
        allpasses, the shimmer's line and the longest line, and a little more for the filters. */
    int ringOutSamples() const noexcept;
    /** Unfed: counts on the quiet of a run's line readings and outputs, sample by sample. */
    void countQuiet (const float (*o)[numLines], const float* sumLeft, const float* sumRight, int n) noexcept;
    void inputPath (const float* feed, float* y, int n) noexcept;
    void writeLines (const float (*o)[numLines], const float (*turned)[maxRun], const float* y, int n) noexcept;

    // Each buffer is a delay line whose reset costs nothing: from a reset on, every read of a
    // sample written before it counts as silence.
    double sampleRate = 44100.0;
    DelayLine<> preDelay;
    std::array<DelayLine<>, numAllpasses> allpasses;
    std::array<DelayLine<>, numLines> lines;
    alignas (16) std::array<float, numLines> dampState {};
    LineOscillators lfo;
    double lfoTurnSin1 = 0.0, lfoTurnCos1 = 1.0, lfoTurnSin2 = 0.0, lfoTurnCos2 = 1.0;
    double lfoTurnFor = -1.0;   // the increment the turns are for
    // The lines' delays before modulation, their swings and their longest delays, for the size,
    // kind and rate they were worked out for.
    alignas (16) std::array<double, 8> lineBase {};
    alignas (16) std::array<double, 8> lineSwing1 {};
    alignas (16) std::array<double, 8> lineSwing2 {};
    alignas (16) std::array<double, 8> lineLongest {};
    // For bounds on the delays over a run: each line's samples at a scale of 1, and how far its
    // swings reach, 2 samples to spare.
    alignas (16) std::array<double, 8> lineSamples {};
    alignas (16) std::array<double, 8> lineReach {};
    int swingingLines = 0; // lines whose swing is not 0
    double lineScaleBase = 0.0, lineScaleRange = 0.0, lineSamplesPerMs = 0.0; // of the kind and rate in use
    float baseSize = -1.0f;
    int baseKind = -1;
    double baseRate = 0.0;
    float smoothedSize = 0.5f;  // survives preparation, clearing and kind changes
    std::array<float, numSpringStages> springInputs {}, springOutputs {};
    float springLowPass = 0.0f, springHighPass = 0.0f;
    DelayLine<> shimmerLine;
    double shimmerPhase = 0.0;  // the shifter's two windows, [0, 1)
    float shimmerFeed = 0.0f;   // mono output of the previous sample
    float shimmerHighPass = 0.0f;
    int kindInUse = 0;
    int kindAskedFor = 0;  // the kind of the last settings; while it differs, kindInUse fades out
    bool unused = true;    // nothing processed since prepare, reset or restart: a new kind needs no fade
    FadeGain kindFade;     // the room of the kind in use: down while it gives way to another
    FadeGain inputFade;    // the input entering the room: up from 0 after restart(), down unfed
    bool takesInput = true; // the caller sends its input; unfed, the input fades out and the room rings on
    int quietSamples = 0;   // unfed: the samples since the last one heard above silenceFloor
    float levelNow = 0.0f;  // the level heard, gliding to `level`
    float levelCoef = 1.0f; // its one-pole step per sample

    // Rate-only coefficients, from prepare().
    float sizeGlide = 0.0f, springLowCoef = 0.0f, springHighCoef = 0.0f, shimmerHighPassCoef = 0.0f;

    // Per-block set-up, from setSettings().
    bool blockReady = false;
    float dampCoef = 1.0f;
    double lossPerSample = 0.0; // log2 of the line gain per sample of delay
    float sizeTarget = 0.5f;
    int preDelaySamples = 0;
    double shifterWindow = 0.0;
    double shifterStep = 0.0; // 1 / shifterWindow: the windows' phase step per sample
    double lfoIncrement = 0.0;
    bool frozen = false;
    float level = 0.0f;
};

} // namespace qorv::kyt
