#pragma once

// ENV: an ADSR envelope started by hits in the input, by MIDI notes, by the steps or by every beat.
// It runs once per sample on the audio thread; coefficients are set once per chunk. Nothing here
// allocates or locks.

#include "dsp/DspShared.h"
#include "dsp/simd/Width.h"

#include <cstdint>
#include <limits>

namespace qorv::kyt
{

/** Values of env_trigger; above 3 reads as Beat. */
enum class EnvTrigger : int
{
    Input = 0,
    Midi = 1,
    Steps = 2,
    Beat = 3
};

enum class EnvStage : int
{
    Idle = 0,
    Attack = 1,
    Decay = 2,
    Sustain = 3,
    Release = 4
};

/** What ENV needs for a chunk: its four stages and trigger, and the chunk's events. */
struct EnvelopeSettings
{
    float attack = 0.005f;   // seconds to rise from 0 to 1; below a sample counts as one sample
    float decay = 0.25f;     // seconds of the fall to the sustain level (4.4 time constants)
    float sustain = 0.3f;    // level held while the gate is open, 0..1
    float release = 0.3f;    // seconds of the fall to silence (4.4 time constants)
    EnvTrigger trigger = EnvTrigger::Input;
    float thresholdDb = -30.0f; // level an input hit must pass (INPUT)

    // The chunk's events.
    const NoteEvent* notes = nullptr; // note events of the current sub-block (MIDI), valid until the next call
    int noteCount = 0;
    int chunkOffset = 0;              // this chunk's first sample within the sub-block
    int* stepTrigger = nullptr;       // the STEPS trigger word (+1 start, -1 release, 0 none); taken (set
                                      // to 0) only while the trigger is STEPS, else left for a later step
                                      // change to overwrite
};

class Envelope
{
public:
    /** Ready for 48 kHz. */
    Envelope() noexcept;

    /** Sets the rate and the onset follower's coefficients, then resets. Message thread, audio
        stopped. */
    void prepare (double sampleRate) noexcept;

    /** IDLE at level 0, followers 0, gate closed, no beat seen, no notes held. */
    void reset() noexcept;

    /** Once per chunk, before its first sample. Under the STEPS trigger the settings' trigger
        word starts or releases the envelope at the chunk's first sample. */
    void setSettings (const EnvelopeSettings& settings) noexcept;

    /** One sample of the chunk, in order. inLeft/inRight: the input before the looper adds
        anything. beatPosition: the beat clock at this sample, in beats; beatRunning: whether it
        moves. Returns the envelope value (0..1). */
    float process (float inLeft, float inRight, double beatPosition, bool beatRunning) noexcept;

    /** `count` samples of the chunk at once, as `process` one after the other: sample i at the beat
        beatStart + i * beatPerSample (beatStart throughout while the clock stands still). values[i]
        takes the envelope value after sample i. */
    void process (const float* inLeft, const float* inRight, double beatStart, double beatPerSample,
                  bool beatRunning, float* values, int count) noexcept;

    float value() const noexcept { return envValue; }
    EnvStage stage() const noexcept { return envStage; }

    /** Attack, decay or sustain: what the editor shows as an open envelope. */
    bool isOpen() const noexcept
    {
        return envStage == EnvStage::Attack || envStage == EnvStage::Decay || envStage == EnvStage::Sustain;
    }

    // Onset detector, in multiples of the slow average: an onset needs the fast follower above
    // onsetRatio; while the gate is open, a further onset counts only after the follower has
    // fallen below rearmRatio since the last one, so a held tone is one hit, not a hit every 60 ms.
    static constexpr float onsetRatio = 1.6f;
    static constexpr float rearmRatio = 1.25f;

private:
    enum class Action
    {
        Run,
        Start,
        Release
    };

    /** The onset detector's running state (at rest as constructed), and the constants it works
        with. */
    struct Onset
    {
        float fastFollower = 0.0f;
        float slowAverage = 0.0f;
        int holdCount = 0;
        int sinceOnset = 0; // held at retriggerGap + 1, so a long gate never overflows it
        bool open = false;
        bool armed = true;
    };
    struct OnsetConstants
    {
        float fastAttackCoef, fastReleaseCoef, slowCoef, threshold;
        int retriggerGap, releaseHold;
    };
    /** The stage constants of the chunk. */
    struct Stages
    {
        float attackStep, decayCoef, releaseCoef, sustainLevel;
    };

    /** The input's level for the onset detector: the larger magnitude of the pair, 0 where it is
        not finite. */
    static float levelOf (float inLeft, float inRight) noexcept;
    /** levelOf of each sample, a batch at a time at `width`. */
    static void levelsOf (simd::Width width, const float* inLeft, const float* inRight, float* levels, int count) noexcept;
    static Action inputAction (float level, Onset& onset, const OnsetConstants& k) noexcept;
    Action inputAction (float inLeft, float inRight) noexcept;
    Action midiAction (int offsetInSubBlock) noexcept;
    Action beatAction (double beatPosition, bool beatRunning) noexcept;
    static void advance (Action action, const Stages& k, EnvStage& stage, float& level) noexcept;
    void advance (Action action) noexcept;
    OnsetConstants onsetConstants() const noexcept
    {
        return { fastAttackCoef, fastReleaseCoef, slowCoef, threshold, retriggerGap, releaseHold };
    }
    Stages stages() const noexcept { return { attackStep, decayCoef, releaseCoef, sustainLevel }; }

    static constexpr std::int64_t noBeat = std::numeric_limits<std::int64_t>::min();

    // Set by prepare.
    double envRate = 48000.0;
    float fastAttackCoef = 0.0f;  // 0.5 ms rise; larger than the fall's, which inputAction relies on
    float fastReleaseCoef = 0.0f; // 30 ms fall
    float slowCoef = 0.0f;        // 250 ms average
    int retriggerGap = 0;         // samples (60 ms) before an open gate takes a new onset
    int releaseHold = 0;          // samples (30 ms) below half the threshold before the gate closes

    // Set once per chunk.
    float attackStep = 1.0f;
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    float sustainLevel = 0.0f;
    float threshold = 1.0f; // linear
    // The settings the two coefficients and the threshold were worked out from; NaN: none yet.
    float decayFor = std::numeric_limits<float>::quiet_NaN();
    float releaseFor = std::numeric_limits<float>::quiet_NaN();
    float thresholdDbFor = std::numeric_limits<float>::quiet_NaN();
    EnvTrigger triggerKind = EnvTrigger::Input;
    const NoteEvent* notes = nullptr;
    int noteCount = 0;
    int chunkOffset = 0;
    int sampleInChunk = 0;
    Action pendingStepAction = Action::Run;

    // Running state.
    EnvStage envStage = EnvStage::Idle;
    float envLevel = 0.0f;
    float envValue = 0.0f;
    Onset onset;
    std::int64_t lastBeat = noBeat;
    int heldNotes = 0;
};

} // namespace qorv::kyt
