#pragma once

// The ring-out life cycle of a unit whose caller may stop sending it input (ECHO, SPACE and the
// effect the slot plays): whether it is fed and how its input fades in and out, whether it holds
// any sound, how long what it gives has stayed quiet since its input was gone (so that it can
// clear itself once nothing is left to come out); for ECHO and SPACE also the fade of a kind
// giving way to another, the glide of the level it is heard at, and the skeleton that runs all
// of it around their own sound (RingingUnit).

#include "dsp/Fade.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Stereo.h"
#include "dsp/simd/Steps.h"

#include <algorithm>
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

/** What a unit hears over a piece of samples, before its level: two channels, each aligned to
    the batch. */
struct HeardChannels
{
    const float* left;
    const float* right;

    template <int W>
    QORV_SIMD_INLINE void load (int k, simd::Floats<W>& l, simd::Floats<W>& r) const noexcept
    {
        l = simd::Load<W>::aligned (left + k);
        r = simd::Load<W>::aligned (right + k);
    }
    float leftAt (int k) const noexcept { return left[k]; }
    float rightAt (int k) const noexcept { return right[k]; }
    int lastLoud (int n, float silence) const noexcept { return QuietCount::lastLoud (left, right, 1, n, silence); }
};

/** What a unit hears over a piece of samples, before its level: frames (left, right), aligned
    to 16 bytes. */
struct HeardFrames
{
    const float* frames;

    template <int W>
    QORV_SIMD_INLINE void load (int k, simd::Floats<W>& l, simd::Floats<W>& r) const noexcept
    {
        simd::loadUnzipped (frames + 2 * k, l, r);
    }
    float leftAt (int k) const noexcept { return frames[2 * k]; }
    float rightAt (int k) const noexcept { return frames[2 * k + 1]; }
    int lastLoud (int n, float silence) const noexcept { return QuietCount::lastLoud (frames, frames + 1, 2, n, silence); }
};

/** The life of a unit that rings out and plays one of several kinds at a level (ECHO, SPACE):
    everything but its own sound. The unit derives from RingingUnit<Unit, Settings, numKinds> and
    plugs its sound in with these calls, which the skeleton makes without a virtual call:
    - isPrepared(): whether its prepare() has sized its buffers;
    - clear(): empties its own parts, the buffers as heard and every running state;
    - setUp (settings): its own part of a chunk's set-up, after the kind and before the level;
    - render (inLeft, inRight, outLeft, outRight, count): its sound over the chunk (a null input
      is silence), handing what it hears to giveOut() piece by piece, each piece's input read
      before its output is added;
    - ringOutSamples(): samples of quiet after which an unfed unit has nothing left to give,
      longer than anything in it could take to come out.

    Calling it:
    - The unit's prepare() on the message thread while audio is stopped (allocates).
    - Per chunk on the audio thread: setSettings() once, then process() over the chunk's samples.
    - feed (false) when the caller has nothing to send it (the engine while its send is 0, a
      slot while its mix is 0): the input fades out over `fadeSeconds` and what the unit holds
      rings on by itself, so a short pause leaves its tail as it was and a long one finds it
      decayed. Once nothing above `silenceFloor` has come out for ringOutSamples(), it empties
      itself as restart() does and holdsSound() turns false: the caller may then stop running
      it, and nothing of the old tail can come back. feed (true) fades the input in again.
    - restart() empties the unit while the sound around it goes on: what enters it next fades in
      over `fadeSeconds`, so nothing it keeps starts mid-waveform, which would click. reset()
      clears the same way for a start where the sound starts too (the engine's reset): the input
      enters at full level at once. Neither fills the unit's buffers: from then on every read of
      a sample written before counts as silence, until it has been written over. The sound is
      that of zeroed buffers, the cost is constant at any sample rate.

    The level glides to each new value over `levelSeconds` (a one-pole), so a level that jumps
    between chunks never steps the sound; an unused unit takes it at once.

    A change of kind fades the old kind's sound out over `fadeSeconds`, then clears the unit as
    restart() does and goes on in the new kind; an unused unit (just prepared, reset or
    restarted) takes the new kind at once.

    process() adds level times the unit's sound into the outputs and never clears them; the
    outputs may be the inputs (the engine runs the units in place). No allocation, lock or system
    call in setSettings, process or reset. One thread at a time. */
template <class Unit, class Settings, int numKinds>
class RingingUnit
{
public:
    /** The fades of a change of kind and of the input after restart() or a change of feed(). */
    static constexpr double fadeSeconds = 0.005;
    /** The time constant of the level's glide. */
    static constexpr double levelSeconds = 0.004;
    /** An unfed unit whose sound stays below this (-120 dB) for ringOutSamples() has rung out. */
    static constexpr float silenceFloor = 1.0e-6f;
    /** The loudest level the unit is heard at (+12 dB). */
    static constexpr float maxLevel = 4.0f;

    /** Whether the caller sends the unit its input; reset() feeds it. An empty unit left unfed
        takes its input in with a fade when it is fed again. */
    void feed (bool shouldFeed) noexcept { ringOut.feed (shouldFeed); }

    /** False while nothing can come out of the unit: after prepare, reset and restart, and once it
        has rung out unfed. An unfed unit that holds no sound does nothing in process(). */
    bool holdsSound() const noexcept { return ! ringOut.unused; }

    /** The level the unit is heard at now, on its glide to the last settings' level. */
    float heardLevel() const noexcept { return ringOut.level.now(); }

    /** Empties the unit (as heard) and clears every running state; its input then enters at full
        level at once. Constant cost; audio thread or message thread. */
    void reset() noexcept
    {
        unit().clear();
        ringOut.reset();
    }

    /** Clears as reset() does, for a unit that starts again while the sound around it goes on:
        what enters it next fades in over `fadeSeconds`. Constant cost; audio thread. */
    void restart() noexcept
    {
        unit().clear();
        ringOut.restart();
    }

    /** The set-up of one chunk: the kind (a change fades the old kind out, then clears), the
        unit's own settings, then the level. Does nothing when unprepared. */
    void setSettings (const Settings& settings) noexcept;

    /** Adds the unit's sound for count input samples (null: silence) into the outputs, with the
        last settings; nothing before the first settings after prepare(). */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;

protected:
    ~RingingUnit() = default;

    /** The last step of the unit's prepare(): the fades and the level's glide at the rate, no
        settings yet, and everything cleared as reset() does. */
    void prepareRingOut (double sampleRate) noexcept
    {
        ringOut.prepare (fadeSeconds, levelSeconds, sampleRate);
        chunkReady = false;
        reset();
    }

    int kindInUse() const noexcept { return ringOut.kind.inUse; }

    /** The output stage of a piece of n samples the unit hears (HeardChannels, HeardFrames): added
        into the outputs at the level heard and the fade of the kind, W samples at a time while
        neither moves. Once the input is gone, its quiet is counted, sample by sample so that the
        count does not depend on how the unit splits its runs; loudInside () gives the last sample
        at which the unit holds sound above silenceFloor that it does not give out yet (-1 none). */
    template <int W, class Heard, class LoudInside>
    QORV_SIMD_INLINE void giveOut (const Heard& heard, float* outLeft, float* outRight, int n,
                                   LoudInside&& loudInside) noexcept
    {
        const int loudest = inputGone ? std::max (heard.lastLoud (n, silenceFloor), loudInside()) : -1;
        ringOut.quiet.countRun (inputGone, loudest, n);
        addHeard<W> (heard, outLeft, outRight, n);
    }

    /** giveOut for a unit whose sound is all in what it gives out. */
    template <int W, class Heard>
    QORV_SIMD_INLINE void giveOut (const Heard& heard, float* outLeft, float* outRight, int n) noexcept
    {
        giveOut<W> (heard, outLeft, outRight, n, [] { return -1; });
    }

    // Fed or not, holding sound or not, the quiet once unfed; the input entering the unit, the
    // kind in use giving way to another, the level heard gliding to the settings' level.
    RingOut ringOut;

private:
    Unit& unit() noexcept { return static_cast<Unit&> (*this); }
    const Unit& unit() const noexcept { return static_cast<const Unit&> (*this); }

    template <int W, class Heard>
    QORV_SIMD_INLINE void addHeard (const Heard& heard, float* outLeft, float* outRight, int n) noexcept
    {
        using L = simd::Load<W>;
        int k = 0;
        if (! ringOut.kind.fading() && ! ringOut.level.moving())
        {
            const auto gain = L::all (ringOut.level.target());
            k = simd::overBatches<W> (0, n, [&] (auto, int t) noexcept
            {
                simd::Floats<W> l, r;
                heard.template load<W> (t, l, r);
                simd::store (outLeft + t, L::at (outLeft + t) + gain * l);
                simd::store (outRight + t, L::at (outRight + t) + gain * r);
            });
        }
        // The rest one by one, as every sample goes while the level glides or a kind fades (out
        // while another one is asked for, back in should it be asked for again before it is
        // gone). The glide and the fade step in locals: the outputs are floats, and the compiler
        // would otherwise store and reload them around each write.
        LevelGlide level = ringOut.level;
        KindChange kind = ringOut.kind;
        for (; k < n; ++k)
        {
            float gain = level.next();
            if (kind.fading())
                gain *= kind.step();
            outLeft[k] += gain * heard.leftAt (k);
            outRight[k] += gain * heard.rightAt (k);
        }
        ringOut.level = level;
        ringOut.kind = kind;
    }

    bool chunkReady = false; // settings taken since prepare
    bool inputGone = false;  // in this chunk: unfed, and the input had faded out at its start
};

template <class Unit, class Settings, int numKinds>
void RingingUnit<Unit, Settings, numKinds>::setSettings (const Settings& settings) noexcept
{
    if (! unit().isPrepared())
        return;

    // A new kind waits until the sound of the old one has faded out (in process), then the unit
    // is cleared for it; an unused unit holds nothing to fade.
    if (ringOut.askForKind (std::clamp (settings.kind, 0, numKinds - 1)))
        restart();
    unit().setUp (settings);
    ringOut.level.aimAt (settings.level, maxLevel);
    chunkReady = true;
}

template <class Unit, class Settings, int numKinds>
void RingingUnit<Unit, Settings, numKinds>::process (const float* inLeft, const float* inRight, float* outLeft,
                                                     float* outRight, int count) noexcept
{
    if (! unit().isPrepared() || ! chunkReady || count < 1)
        return;

    if (! ringOut.wakes()) // nothing in it and nothing to take: it sleeps
        return;

    // Unfed, the input fades out; once it has, nothing is taken from the input buffers.
    inputGone = ringOut.inputGone();
    if (inputGone)
        inLeft = inRight = nullptr;

    unit().render (inLeft, inRight, outLeft, outRight, count);

    // Unfed and quiet for longer than anything in the unit could take to come out: rung out.
    if (ringOut.endRun (unit().ringOutSamples()))
        restart();
}

} // namespace qorv::kyt
