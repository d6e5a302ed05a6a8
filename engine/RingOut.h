#pragma once

// The ring-out life cycle of a unit whose caller may stop sending it input (ECHO, SPACE and the
// effect the slot plays): whether it is fed and how its input fades in and out, whether it holds
// any sound, how long what it gives has stayed quiet since its input was gone (so that it can
// clear itself once nothing is left to come out); for ECHO and SPACE also the fade of a kind
// giving way to another, and the glide of the level it is heard at.

#include "dsp/Fade.h"
#include "dsp/Smoother.h"

#include <cmath>

namespace qorv::kyt
{

/** How long what a unit gives has stayed quiet since its input was gone, counted sample by
    sample, so that the count does not depend on how the caller splits its runs. */
struct QuietCount
{
    int samples = 0; // since the last sample heard above the floor, once the input was gone

    /** The last sample of a run of n stereo samples heard at or above silence (-1 none); the
        channels are read every stride values from left and right. */
    static int lastLoud (const float* left, const float* right, int stride, int n, float silence) noexcept
    {
        for (int k = n - 1; k >= 0; --k)
            if (std::abs (left[stride * k]) >= silence || std::abs (right[stride * k]) >= silence)
                return k;
        return -1;
    }

    /** One run of n samples heard. Until the input is gone nothing counts as quiet; after it, the
        samples since the last loud one (lastLoud: its index in the run, -1 none) add up. */
    void countRun (bool inputGone, int lastLoud, int n) noexcept
    {
        samples = ! inputGone ? 0 : (lastLoud < 0 ? samples + n : n - 1 - lastLoud);
    }

    bool atLeast (int ringOutSamples) const noexcept { return samples >= ringOutSamples; }
    void clear() noexcept { samples = 0; }
};

/** The kind a unit plays and the kind its settings last asked for. A new kind waits until the
    sound of the old one has faded out, and the unit is cleared for it; asked for again before it
    is gone, the old kind fades back in. */
struct KindChange
{
    int inUse = 0;
    int askedFor = 0; // while it differs from inUse, inUse fades out
    FadeGain fade;    // the sound of the kind in use: down while it gives way to another

    bool givesWay() const noexcept { return askedFor != inUse; }
    /** Whether the gain of the kind in use moves, or stands below 1. */
    bool fading() const noexcept { return givesWay() || ! fade.isUp(); }
    /** One sample's step of the fade (only while fading()): the gain after it. */
    float step() noexcept { return fade.next (! givesWay()); }
    /** The gain of the kind in use at the next sample. */
    float gain() noexcept { return fading() ? step() : 1.0f; }
};

/** The level a unit is heard at, gliding to the level of its last settings. */
struct LevelGlide
{
    /** The glide takes its target once this close to it, instead of creeping on through the
        denormals. */
    static constexpr float arrival = 1.0e-6f;

    Smoother level; // value: heard now; target: the settings' level
    float coef = 1.0f; // the one-pole step per sample

    /** The glide's time constant at a rate. */
    void prepare (double seconds, double sampleRate) noexcept;

    /** The settings' level, held to 0..maxLevel; below -180 dB it is inaudible, and a smaller
        gain would only make denormal outputs. */
    void aimAt (float settingsLevel, float maxLevel) noexcept;

    float now() const noexcept { return level.value; }
    float target() const noexcept { return level.target; }
    bool moving() const noexcept { return level.value != level.target; }
    void arrive() noexcept { level.value = level.target; }

    /** The level heard at the next sample. */
    float next() noexcept
    {
        if (moving())
            level.stepWithin (coef, arrival);
        return level.value;
    }
};

/** The life cycle of a unit that can ring out, as far as its input goes: fed or not, holding
    sound or not, quiet for how long once unfed, and its input's fade. The slot holds it for the
    effect it plays; RingOut adds a kind and a level on top for ECHO and SPACE. */
struct RingOutCore
{
    bool unused = true;     // nothing processed since the last clear: nothing to hear, nothing to fade
    bool takesInput = true; // the caller sends its input; unfed, the input fades out and the sound rings on
    QuietCount quiet;
    FadeGain input;         // what enters the unit: up from 0 after restart(), down unfed

    /** The input fade's length at a rate. */
    void prepare (double fadeSeconds, double sampleRate) noexcept { input.prepare (fadeSeconds, sampleRate); }

    /** Whether the caller sends the input; an empty unit left unfed takes its input in with a
        fade (from 0) when it is fed again. */
    void feed (bool shouldFeed) noexcept
    {
        takesInput = shouldFeed;
        if (unused && ! shouldFeed)
            input.jumpTo (false);
    }

    /** Empty again: nothing heard, nothing counted. */
    void clear() noexcept
    {
        quiet.clear();
        unused = true;
    }

    /** Cleared and fed, its input at full level at once: as after prepare. */
    void reset() noexcept
    {
        clear();
        input.jumpTo (true);
        takesInput = true;
    }

    /** Cleared for a unit that starts again while the sound around it goes on: its input fades in. */
    void restart() noexcept
    {
        clear();
        input.jumpTo (false);
    }

    /** Unfed, and its input has faded out: nothing more is taken from the input. */
    bool inputGone() const noexcept { return ! takesInput && input.isDown(); }
    /** The input fades in (fed) or out (unfed). */
    bool inputFading() const noexcept { return takesInput ? ! input.isUp() : ! input.isDown(); }
    /** The gain of the input at the next sample, while inputFading(). */
    float inputGain() noexcept { return input.next (takesInput); }

    /** Nothing in it and nothing to take: processing would give only silence. */
    bool sleeps() const noexcept { return unused && ! takesInput; }

    /** Unfed and quiet for at least ringOutSamples (longer than anything in the unit could take
        to come out): it has rung out and should clear itself. */
    bool rungOut (int ringOutSamples) const noexcept { return ! takesInput && quiet.atLeast (ringOutSamples); }

    /** At the end of a unit's processing: it holds sound now. Whether it has rung out (see
        rungOut), and should clear itself. */
    bool endRun (int ringOutSamples) noexcept
    {
        unused = false;
        return rungOut (ringOutSamples);
    }
};

/** The whole life cycle of a unit that can ring out and plays one of several kinds at a level
    (ECHO, SPACE): the input's part, the fade of its kind and the glide of its level. */
struct RingOut : RingOutCore
{
    KindChange kind;
    LevelGlide level;

    /** The fades' length and the level's time constant at a rate. */
    void prepare (double fadeSeconds, double levelSeconds, double sampleRate) noexcept;

    // Each way of emptying the unit also ends a kind's fade: an empty unit has no old kind to
    // fade out.
    void clear() noexcept
    {
        RingOutCore::clear();
        kind.fade.jumpTo (true);
    }
    void reset() noexcept
    {
        RingOutCore::reset();
        kind.fade.jumpTo (true);
    }
    void restart() noexcept
    {
        RingOutCore::restart();
        kind.fade.jumpTo (true);
    }

    /** The kind the settings ask for (a valid one). It is taken at once by an empty unit, and by
        one whose old kind has faded out: then the unit must clear itself for it (restart()),
        which the answer says. */
    bool askForKind (int asked) noexcept
    {
        kind.askedFor = asked;
        if (asked == kind.inUse || ! (unused || kind.fade.isDown()))
            return false;
        kind.inUse = asked;
        return ! unused;
    }

    /** At the start of a unit's processing: false while it sleeps. Empty, it is heard at its
        level at once: there is nothing to glide from. */
    bool wakes() noexcept
    {
        if (sleeps())
            return false;
        if (unused)
            level.arrive();
        return true;
    }
};

/** What a unit that rings out (ECHO, SPACE) shows its caller of its ring-out, and keeps for its
    own processing. The unit's own calls (prepare, reset, restart, process) say what it clears. */
class RingingUnit
{
public:
    /** Whether the caller sends the unit its input (see the unit's class notes); reset() feeds
        it. An empty unit left unfed takes its input in with a fade when it is fed again. */
    void feed (bool shouldFeed) noexcept { ringOut.feed (shouldFeed); }

    /** False while nothing can come out of the unit: after prepare, reset and restart, and once it
        has rung out unfed. An unfed unit that holds no sound does nothing in process(). */
    bool holdsSound() const noexcept { return ! ringOut.unused; }

    /** The level the unit is heard at now, on its glide to the last settings' level. */
    float heardLevel() const noexcept { return ringOut.level.now(); }

protected:
    ~RingingUnit() = default;

    int kindInUse() const noexcept { return ringOut.kind.inUse; }

    // Fed or not, holding sound or not, the quiet once unfed; the input entering the unit, the
    // kind in use giving way to another, the level heard gliding to the settings' level.
    RingOut ringOut;
};

} // namespace qorv::kyt
