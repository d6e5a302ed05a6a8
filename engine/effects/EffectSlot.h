#pragma once

#include "model/EffectType.h"
#include "dsp/Fade.h"
#include "engine/RingOut.h"
#include "engine/effects/Distortion.h"
#include "engine/effects/Repeats.h"
#include "engine/effects/Resonator.h"
#include "engine/effects/Shifters.h"
#include "engine/effects/SlotContext.h"
#include "engine/effects/SlotFilters.h"
#include "engine/effects/SlotUnits.h"
#include "engine/effects/Sweeps.h"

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

/** One effect slot (COLOR or MOTION): one of fifteen effects, run on a chunk of stereo samples.

    Per chunk the engine calls `setSettings` with the chunk's type, knobs and tempo, then
    `process` over the chunk's samples with their smoothed knobs and mix. Each effect is a small
    struct of its own (engine/effects/) that the slot runs by its type, with no virtual call; the
    delay lines the effects play from belong to the slot. Everything the audio thread touches is
    sized in `prepare`.

    ECHO and SPACE run a whole delay or reverb unit of the slot's own, over the whole chunk at
    once. Both units are made by the first `prepare` (message thread, audio stopped), whatever the
    type, so that the type is heard from its first chunk even in a render faster than real time;
    they stay until the slot is destroyed. Before that those two types leave the sound as it is.

    A change of type while the slot is heard crossfades: the new type starts from silence and runs
    unheard for `warmUpSeconds`, long enough for what a fresh start sounds like (empty lines,
    filters settling) to be over, then the old type fades out and the new one in over
    `changeFadeSeconds`. The two types run on separate delay lines meanwhile, and the new type's
    input fades in over its first `inputFadeSeconds`. Where nothing of the
    slot is heard (its mix at 0, or the first chunk after a reset) the new type takes over at once.

    While the mix is 0 the effect is not fed, but what it holds is not thrown away: its input
    fades out over `inputFadeSeconds` and it rings on unheard on silence (lines, feedback,
    resonances, the units' tails) until it has fallen below `silenceFloor` for longer than it
    reads back. A mix that comes back before then finds the tail where it would be had the slot
    been heard all along, and the input fades in again; after that the effect has stopped, and it
    starts from silence when the slot is heard again. STUTTER and TAPE STOP do not ring on: they
    replay what they took in, and start afresh when the slot is heard again. */
class EffectSlot
{
public:
    EffectSlot() noexcept;
    ~EffectSlot();

    EffectSlot (const EffectSlot&) = delete;
    EffectSlot& operator= (const EffectSlot&) = delete;

    /** Message thread, audio stopped: sizes the lines for a sample rate (44100 when not above 0),
        prepares every effect, makes the ECHO and SPACE units the first time (prepares them again
        after that), then resets. */
    void prepare (double rate);

    /** Clears every running state: every effect's, the lines' and the units' (all at constant
        cost), and the loudness match's. */
    void reset() noexcept;

    /** Audio thread, once per chunk before its samples. A type other than the one heard starts
        from silence: nothing it held before (lines, filters, counters, the units' lines) is heard
        again. While the slot is heard, the change crossfades (see above); a type asked for during
        a change follows once that change is over. */
    void setSettings (const SlotSettings& settings) noexcept;

    /** Audio thread, after setSettings: processes `count` pairs in place, each with its smoothed
        knobs (0..1) and mix (above 1 acts as 1). A type of OFF, a mix of 0 or less, an unprepared
        slot, or ECHO or SPACE without its unit leave a pair as it is. At a mix of 0 the effect
        rings out unheard (see above); once it has, or after OFF, the first sample heard starts the
        effect from silence, so no old tail comes back. Starting from silence costs the same at any
        sample rate: the lines are not filled. The result does not depend on how the samples are
        split between calls. */
    void process (float* left, float* right, const float* a, const float* b, const float* mix, int count) noexcept;

    /** One pair in place: the run's process for one sample. */
    void process (float& left, float& right, float a, float b, float mix) noexcept;

    /** A new type runs unheard this long before the crossfade: longer than the farthest any effect
        reads back into lines that start empty (the period of the lowest RESONATOR note, 31 ms;
        CHORUS reaches 21.3 ms). */
    static constexpr double warmUpSeconds = 0.035;
    /** The crossfade from the old type to the new one. */
    static constexpr double changeFadeSeconds = 0.005;
    /** An effect that starts from silence while the sound goes on (a new type, a return from a
        mix of 0) takes its input in over this fade. */
    static constexpr double inputFadeSeconds = 0.005;
    /** An effect ringing out unheard whose output stays below this (-120 dB) for longer than it
        reads back has fallen silent. */
    static constexpr float silenceFloor = 1.0e-6f;
    /** How long the output of an effect other than ECHO and SPACE (which know their own) must
        stay below silenceFloor: the farthest the effects read back, 50 ms, and as long again for
        their filters to settle. */
    static constexpr double ringOutSeconds = 0.1;

    /** Whether the effect of a type rings on by itself once its input stops (delay lines,
        feedback, resonances, filters): every type but STUTTER and TAPE STOP, which replay what
        they took in. */
    static bool ringsOn (EffectType type) noexcept;

    /** Whether the slot has made its ECHO or SPACE unit (by its first preparation). Message thread. */
    bool hasEchoUnit() const noexcept;
    bool hasSpaceUnit() const noexcept;

    /** Samples of line memory filled with zeros since the slot was made; only preparation fills
        the lines, nothing on the audio thread. Message thread (tests). */
    std::size_t lineSamplesZeroed() const noexcept;

private:
    /** Calls visit with the effect of a type; OFF has none. */
    template <typename Visit>
    void withEffect (EffectType type, Visit&& visit);

    /** Whether a type leaves the sound as it is: OFF, and ECHO or SPACE without its unit. */
    bool passesDry (EffectType type) const noexcept;

    /** Lets the effect of a type start from silence on a pair of lines, at constant cost. */
    void restartEffect (EffectType type, effects::SlotContext& lines) noexcept;

    /** The type heard takes over at once (nothing of the slot is heard). */
    void takeTypeAtOnce (EffectType type) noexcept;

    /** The crossfade to a new type begins: the old one goes on with its lines, the new one gets
        the other pair. */
    void beginChange (EffectType type) noexcept;

    /** The most samples the slot runs through its effects at once; longer calls go in runs. */
    static constexpr int maxRun = 64;

    /** Runs the effect of a type over `count` samples with the given lines: `left` and `right`
        hold a copy of the input (`inLeft`, `inRight`) and take the result; a type that passes dry
        leaves them. */
    void runEffect (EffectType type, effects::SlotContext& lines, const float* inLeft, const float* inRight,
                    float* left, float* right, const float* a, const float* b, int count, bool fed = true) noexcept;

    /** A run at a mix of 0: the effect heard last, unless it has stopped, takes its input out
        and rings on unheard; once it has fallen silent it stops. The pairs are left as they are. */
    void ringOnUnheard (const float* left, const float* right, const float* a, const float* b, int count) noexcept;

    /** Up to maxRun samples, every one with a mix above 0, in place. */
    void processHeard (float* left, float* right, const float* a, const float* b, const float* mix, int count) noexcept;

    /** Of the next `count` samples, how many still belong to the change under way (the one on
        which it completes included); 0 without one. */
    int samplesOfTheChange (int count) const noexcept;
    /** The first sample from `start` on whose mix is above 0 (`count` when none). */
    static int silentUntil (const float* mix, int start, int count) noexcept;

    /** The slot's mix fell to 0: nothing is heard, nothing advances, and what is heard next starts
        from silence. */
    void pause() noexcept;

    /** The slow gain (0.125..4) that brings the level of the loudness-matched types back to the
        level of the slot's input. */
    struct LoudnessMatch
    {
        float powerIn = 0.0f, powerOut = 0.0f; // smoothed mean squares
        float makeup = 1.0f;

        /** Measures `count` samples (count <= maxRun) and puts the gain each asks for into
            target; below 0 where either power is too small to ask for one. The square root and
            the division take no part in the powers' recursion, so they run apart from it, four
            samples at a time. */
        void measure (const float* dryLeft, const float* dryRight, const float* wetLeft, const float* wetRight,
                      float coef, int count, float* target) noexcept;

        /** The gain of one measured sample on the wet pair. `unheard`: a new type warming up,
            whose gain follows its measurement at once. */
        void apply (float target, float& wetLeft, float& wetRight, float coef, bool unheard) noexcept
        {
            if (target >= 0.0f)
                makeup = unheard ? target : makeup + (target - makeup) * coef;
            wetLeft *= makeup;
            wetRight *= makeup;
        }
    };

    /** Two pairs of lines and what the effects keep beside them: the type heard plays on
        `contexts[current]`, the type fading out of a change on the other. */
    effects::SlotContext contexts[2];
    int current = 0;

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

    EffectType sounding = EffectType::Off; // the type heard; during a change the incoming one
    EffectType leaving = EffectType::Off;  // during a change, the type fading out
    bool heard = false;          // the last sample had a mix above 0: a change must crossfade
    bool restartPending = false; // the effect heard starts from silence at its next sample
    bool running = false;        // samples have passed since the reset: a restart happens mid-sound
    // The effect heard: fed (mix above 0) or ringing on unheard, its input's fade (in after it
    // started mid-sound, out unfed) and its quiet below silenceFloor once the input is gone. `heard`
    // is another question: whether the slot's sound reaches the listener, so that a change of type
    // must crossfade; after a reset nothing is heard yet, while the effect takes its first input
    // at full level.
    RingOutCore ringOut;
    int ringOutSamples = 1; // ringOutSeconds at the rate

    bool changing = false;
    int warmUpLeft = 0;            // samples the incoming type still runs unheard
    int warmUpSamples = 0;
    FadeGain change;               // the incoming type's share of the crossfade
    bool changeEqualPower = false; // one of the two types is unrelated to the input
    float leavingMakeup = 1.0f;    // the outgoing type's loudness match, held
    // The knobs at the last sample heard, and the outgoing type's, held from the change's start:
    // knobs that move with the change (a preset loaded) are the new type's, and would throw the
    // old one somewhere it never sounded while it fades out.
    float lastA = 0.5f, lastB = 0.5f;
    float leavingA = 0.5f, leavingB = 0.5f;

    // The units, made by the first prepare while audio is stopped and never replaced or freed
    // while the slot lives.
    std::unique_ptr<EchoUnit> ownedEcho;
    std::unique_ptr<SpaceUnit> ownedSpace;
};

} // namespace qorv::kyt
