#pragma once

#include "model/EffectType.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace qorv::kyt
{

class EchoUnit;
class SpaceUnit;

/** One effect slot (COLOR or MOTION): one of fifteen effects, run on one stereo sample at a time.

    The engine calls, per chunk, `beginChunk` with the chunk's type, knobs and tempo, then
    `processSample` for every sample of the chunk with the smoothed knobs and mix. Everything the
    audio thread touches is sized in `prepare`; `ensureUnit` (message thread) is the only call that
    allocates after that.

    ECHO and SPACE run a whole delay or reverb unit of the slot's own. The unit is made on the
    message thread the first time the type asks for it, fully prepared, then published to the
    audio thread through an atomic pointer; it stays until the slot is destroyed. Until it exists
    those two types leave the sound as it is. */
class EffectSlot
{
public:
    EffectSlot() noexcept;
    ~EffectSlot();

    EffectSlot (const EffectSlot&) = delete;
    EffectSlot& operator= (const EffectSlot&) = delete;

    /** Message thread, audio stopped: sizes the lines for a sample rate (44100 when not above 0),
        prepares the slot's units if there are any, then resets. */
    void prepare (double rate);

    /** Clears every running state, zero-fills the lines and clears the units. Message thread, audio
        stopped. */
    void reset() noexcept;

    /** Message thread (the 100 ms timer): makes the ECHO unit when `type` is ECHO, or the SPACE unit
        when it is SPACE, unless the slot already has one. Every other call does nothing. */
    void ensureUnit (int type);

    /** Audio thread, once per chunk before its samples: the type (the nearest integer of the
        modulated type parameter), the knobs as they stand at the chunk's start (they set the
        ECHO and SPACE units, whose settings hold for a whole chunk) and the chunk's samples per
        beat. A type other than the last chunk's starts from silence: nothing the previous type
        held (lines, filters, counters, the units' lines) is heard again. */
    void beginChunk (int type, float a, float b, double samplesPerBeat) noexcept;

    /** Audio thread, once per sample: processes the pair in place with the smoothed knobs (0..1)
        and mix (above 1 acts as 1). A type of OFF, a mix of 0 or less, an unprepared slot, or ECHO
        or SPACE without its unit leave the pair as it is and advance nothing; the first sample
        after such a pause starts the effect from silence, so no old tail comes back. Starting from
        silence costs the same at any sample rate: the lines are not filled. */
    void processSample (float& left, float& right, float a, float b, float mix) noexcept;

    /** Whether the slot has published its ECHO or SPACE unit. Any thread. */
    bool hasEchoUnit() const noexcept;
    bool hasSpaceUnit() const noexcept;

    /** Samples of line memory that `reset` has zero-filled since the slot was made; nothing else
        fills the lines, and nothing on the audio thread. Message thread (tests). */
    std::size_t lineSamplesZeroed() const noexcept { return zeroedSamples; }

    /** Pre-delay in ms that the SPACE type hands its unit. */
    static constexpr float spacePreDelay = 10.0f;

private:
    struct AllpassSection
    {
        float in1 = 0.0f, in2 = 0.0f, out1 = 0.0f, out2 = 0.0f; // last two inputs and outputs
    };

    /** Lets every running state go, the units' too, at constant cost (audio thread). */
    void clearSound() noexcept;

    void drive (float& left, float& right, float a, float b) noexcept;
    void fold (float& left, float& right, float a, float b) noexcept;
    void lofi (float& left, float& right, float a, float b) noexcept;
    void chorus (float& left, float& right, float a, float b) noexcept;
    void phaser (float& left, float& right, float a, float b) noexcept;
    void flanger (float& left, float& right, float a, float b) noexcept;
    void ring (float& left, float& right, float a, float b) noexcept;
    void stutter (float& left, float& right, float a, float b) noexcept;
    void resonator (float& left, float& right, float a, float b) noexcept;
    void tapeStop (float& left, float& right, float a, float b) noexcept;
    void freqShift (float& left, float& right, float a, float b) noexcept;
    void filter (float& left, float& right, float a, float b) noexcept;
    void djFilter (float& left, float& right, float a, float b) noexcept;
    void advanceLfo (double rateHz) noexcept;
    void updateFilter (float cutoffHz, float damping, float& g, float& h, float& r) noexcept;
    void filterChannel (int channel, float x, float g, float h, float r, float& low, float& high) noexcept;

    // The ECHO and SPACE units: everything that calls into them.
    void prepareUnits();
    void clearUnits() noexcept;
    void beginUnitChunk (EffectType type, float a, float b) noexcept;
    void runEcho (float& left, float& right) noexcept;
    void runSpace (float& left, float& right) noexcept;

    double sampleRate = 44100.0;
    std::size_t zeroedSamples = 0; // see lineSamplesZeroed()

    // Loudness match: smoothed mean squares of the slot's input and the effect's output, and the
    // gain (0.125..4) that brings the second to the first.
    float powerIn = 0.0f, powerOut = 0.0f;
    float makeup = 1.0f;
    float matchCoef = 0.0001f;

    double lfoPhase = 0.0;  // 0..1, shared by CHORUS, PHASER and FLANGER
    double ringPhase = 0.0; // 0..1

    float driveLow[2] {};
    float driveCoef = 0.0f; // 1200 Hz one-pole of the DRIVE tone
    float foldPrev[2] {}, foldOut[2] {};
    float lofiHeld[2] {};
    int lofiHold = 0;

    // 50 ms lines of CHORUS, FLANGER and RESONATOR, with their common write index and the samples
    // written since their last clear (at most their length); older slots read as silence.
    std::vector<float> shortLeft, shortRight;
    int shortWrite = 0;
    int shortFresh = 0;
    float flangerLast[2] {};
    float phaserStages[2][6] {};
    float phaserLast[2] {};

    // 0.75 s buffers of STUTTER and TAPE STOP. STUTTER only replays the slice it has just recorded;
    // TAPE STOP reads behind its write index, where slots older than `tapeFresh` (the samples
    // written since the last clear, at most the length) read as silence.
    std::vector<float> longLeft, longRight;
    int stutterCount = 0, stutterSlice = 0, stutterTotal = 0;
    int tapeWrite = 0;
    int tapeFresh = 0;
    double tapeRead = 0.0;
    double tapeSpeed = 1.0;
    float tapeBlend = 0.0f;     // 0 the input passes, 1 the tape is heard; glides over 5 ms
    float tapeBlendStep = 0.0f; // per sample

    float svfState1[2] {}, svfState2[2] {};
    float cutoffLog = -1.0f;      // smoothed natural log of the cutoff; -1 not started
    float dampingSmoothed = 0.5f; // kept by reset
    float cutoffGlide = 0.0f;     // 8 ms
    int djFilterSide = 0;         // DJ FILTER at its last sample: 0 centre, 1 low-pass, 2 high-pass

    float resonatorLow[2] {};

    // FREQ SHIFT: two chains of four sections per channel; the second chain is heard one sample
    // late, which puts it 90 degrees behind the first over the audio band.
    AllpassSection shifterSections[2][4][2] {};
    float shifterPrevB[2] {};
    float shifterOut[2] {};  // the feedback sample, band-limited
    float shifterLow[2] {};  // feedback low-pass state
    float shifterHigh[2] {}; // feedback high-pass state (the part taken away)
    float shiftLowCoef = 0.0f, shiftHighCoef = 0.0f;
    double shiftPhase = 0.0;

    int chunkType = 0;                    // EffectType of the current chunk
    double chunkSamplesPerBeat = 24000.0; // at least 1
    bool startFromSilence = false;        // the last sample went past untouched or the type changed

    /** What the ECHO or SPACE type hands its unit for the current chunk. */
    struct UnitChunk
    {
        EchoUnit* echo = nullptr;   // the published units, loaded once at the chunk's start
        SpaceUnit* space = nullptr;
    } unitChunk;

    // Owners of the units: used by the message thread (ensureUnit, prepare, reset) and the
    // destructor only.
    std::unique_ptr<EchoUnit> ownedEcho;
    std::unique_ptr<SpaceUnit> ownedSpace;

    // The published units. Written once each by ensureUnit on the message thread, by a
    // sequentially consistent exchange after the unit is built and prepared; loaded with acquire
    // order by the audio thread once per chunk, which makes the prepared unit visible to it. A unit
    // is never replaced or freed while the slot lives, so a loaded pointer stays valid.
    std::atomic<EchoUnit*> echoUnit { nullptr };
    std::atomic<SpaceUnit*> spaceUnit { nullptr };
};

} // namespace qorv::kyt
