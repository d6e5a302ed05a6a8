#pragma once

#include "model/EffectType.h"
#include "engine/effects/Distortion.h"
#include "engine/effects/Repeats.h"
#include "engine/effects/Resonator.h"
#include "engine/effects/Shifters.h"
#include "engine/effects/SlotContext.h"
#include "engine/effects/SlotFilters.h"
#include "engine/effects/SlotUnits.h"
#include "engine/effects/Sweeps.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace qorv::kyt
{

class EchoUnit;
class SpaceUnit;

/** What the slot needs for one chunk. */
struct SlotSettings
{
    int type = 0;                    // EffectType, 0 .. 15; out of range reads as OFF
    float a = 0.5f;                  // the knobs at the chunk's start, 0..1 (the ECHO and SPACE
    float b = 0.5f;                  // units take them once per chunk)
    double samplesPerBeat = 24000.0; // at least 1
};

/** One effect slot (COLOR or MOTION): one of fifteen effects, run on one stereo sample at a time.

    Per chunk the engine calls `setSettings` with the chunk's type, knobs and tempo, then
    `process` for every sample of the chunk with the smoothed knobs and mix. Each effect is a
    small struct of its own (engine/effects/) that the slot runs by its type, with no virtual call;
    the delay lines the effects play from belong to the slot. Everything the audio thread touches
    is sized in `prepare`; `ensureUnit` (message thread) is the only call that allocates after that.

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
        prepares every effect and the slot's units if there are any, then resets. */
    void prepare (double rate);

    /** Clears every running state: every effect's, the lines' and the units' (all at constant
        cost), and the loudness match's. */
    void reset() noexcept;

    /** Message thread (the 100 ms timer): makes the ECHO unit when `type` is ECHO, or the SPACE unit
        when it is SPACE, unless the slot already has one. Every other call does nothing. */
    void ensureUnit (int type);

    /** Audio thread, once per chunk before its samples. A type other than the last chunk's starts
        from silence: nothing the previous type held (lines, filters, counters, the units' lines)
        is heard again. */
    void setSettings (const SlotSettings& settings) noexcept;

    /** Audio thread, once per sample: processes the pair in place with the smoothed knobs (0..1)
        and mix (above 1 acts as 1). A type of OFF, a mix of 0 or less, an unprepared slot, or ECHO
        or SPACE without its unit leave the pair as it is and advance nothing; the first sample
        after such a pause starts the effect from silence, so no old tail comes back. Starting from
        silence costs the same at any sample rate: the lines are not filled. */
    void process (float& left, float& right, float a, float b, float mix) noexcept;

    /** Whether the slot has published its ECHO or SPACE unit. Any thread. */
    bool hasEchoUnit() const noexcept;
    bool hasSpaceUnit() const noexcept;

    /** Samples of line memory filled with zeros since the slot was made; only preparation fills
        the lines, nothing on the audio thread. Message thread (tests). */
    std::size_t lineSamplesZeroed() const noexcept;

private:
    /** Calls visit with the effect of a type; OFF has none. */
    template <typename Visit>
    void withEffect (EffectType type, Visit&& visit);

    /** Lets the effect of the current type start from silence, at constant cost. */
    void restartEffect() noexcept;

    /** The slow gain (0.125..4) that brings the level of the loudness-matched types back to the
        level of the slot's input. */
    struct LoudnessMatch
    {
        float powerIn = 0.0f, powerOut = 0.0f; // smoothed mean squares
        float makeup = 1.0f;

        void apply (float dryLeft, float dryRight, float& wetLeft, float& wetRight, float coef) noexcept;
    };

    effects::SlotContext context;
    effects::Drive drive;
    effects::Fold fold;
    effects::Lofi lofi;
    effects::Chorus chorus;
    effects::Phaser phaser;
    effects::Flanger flanger;
    effects::Ring ring;
    effects::Stutter stutter;
    effects::Resonator resonator;
    effects::TapeStop tapeStop;
    effects::FreqShift freqShift;
    effects::Echo echo;
    effects::Space space;
    effects::Filter filter;
    effects::DjFilter djFilter;

    LoudnessMatch match;
    float matchCoef = 0.0001f; // 0.3 s

    EffectType chunkType = EffectType::Off;
    bool startFromSilence = false; // the last sample went past untouched or the type changed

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
