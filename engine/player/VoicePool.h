#pragma once

// The voices of GRAIN and PULSE side by side, one array per field: lane v of every array is voice
// v (the lanes after the 24 voices hold voices on their way out), and the lanes come in quads
// (4n .. 4n + 3) that the voice kernels play together, four or eight lanes to a register or one
// at a time, all reading and writing this same storage.
// A voice is its lane in every array and its bit in every mask: the pool holds all of it, and
// starts, fades, stops and silences it, counting the calls that play the voices to know their ages.

#include "dsp/Fade.h"
#include "dsp/Rotor.h"
#include "engine/store/MemoryStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qorv::kyt
{

/** What the voice kernels read and write every sample, voice v in lane v of every field: the
    pool's voices, and the steady loop's copy of them. Aligned for the widest register, so that a
    quad's lanes are one aligned load at every width. */
struct PlayedVoices
{
    static constexpr int numVoices = 24;
    /** Lanes after the voices, where a voice that a new grain takes over plays out its fade
        instead of stopping in the middle of its window. A fade lasts a few milliseconds and
        grains come at most 80 a second, so two at a time are the most that leave in practice;
        should more, the one nearest its end gives way. */
    static constexpr int numLeaving = 8;
    static constexpr int numLanes = numVoices + numLeaving;

    alignas (32) double position[numLanes]; // frame of the read memory's song-so-far
    // What the kernels play with: the increment and the gains (times VoicePool::playScale) while a voice
    // sounds, 0 after (and its window stands still), so that a quad's voices are played alike
    // whether they all sound or not.
    alignas (32) double step[numLanes];
    // The windows turn in floats: anchored every windowAnchorSamples, their error stays near a
    // millionth of full scale.
    alignas (32) float windowCos[numLanes];
    alignas (32) float windowSin[numLanes];
    alignas (32) float stepCos[numLanes];
    alignas (32) float stepSin[numLanes];
    alignas (32) float playGainL[numLanes];
    alignas (32) float playGainR[numLanes];
    // In a run where a quad's voices all read side by side in the ring: their ring index is the
    // lifted whole frame plus this and the sample's number.
    alignas (32) std::int32_t ringOffset[numLanes];
};

struct VoicePool : PlayedVoices
{
    static constexpr int numQuads = numLanes / 4;
    /** The voice kernels read the stored values unscaled, play twice the Hann window and
        interpolate with twice the weights: the scale and the two halves go into its gains. */
    static constexpr float playScale = 0.25f / MemoryStore::unitValue;

    alignas (32) double increment[numLanes];
    // The window's cos and sin at the voice's next anchor, and the turn from one anchor to the
    // next (windowAnchorSamples steps), in doubles: anchors follow one another by this turn
    // instead of a cos and sin each, and stay within a few double epsilons of exact.
    Rotor<double> anchor[numLanes];
    Rotor<double> anchorTurn[numLanes];
    float gains[2 * numLanes];    // left and right of each voice in turn
    std::int64_t start[numLanes]; // the count of voice calls at which each sounding voice began
    int age[numLanes];            // of a voice that no longer sounds: how far it played
    int length[numLanes];
    /** The window a voice plays. */
    enum Shape : std::uint8_t
    {
        hann = 0,     // GRAIN
        trapezoid = 1 // PULSE, 3 ms edges
    };
    std::uint8_t shape[numLanes];

    /** A Hann voice's window is worked out afresh from its anchor every this many voice calls (a
        power of two), and turned on by a rotation in between. */
    static constexpr int anchorSlots = 32;
    /** A voice that a new grain takes over fades out over this long beside the new grain instead
        of stopping in the middle of its window: where more grains overlap than there are voices,
        the sound smears instead of crackling. Its S-curve is smooth at 3 ms already, and the
        shorter the fade, the less often the densest settings play a leaving lane beside the 24. */
    static constexpr double leaveSeconds = 0.003;
    /** The rise and the fall of a trapezoid's envelope. */
    static constexpr double trapezoidEdgeSeconds = 0.003;

    std::uint32_t activeMask = 0;    // bit v: voice v sounds
    std::uint32_t trapezoidMask = 0; // bit v: voice v has (or last had) the trapezoid shape
    std::uint32_t anchorDue[anchorSlots] {}; // Hann voices whose window is worked out afresh when the call's count matches the slot
    std::int64_t tick = 0;           // calls of the voices so far: every sounding voice's age goes up with it
    std::int64_t nextEnd = 0;        // the call in which the first sounding voice plays its last sample
    // Prepared.
    float trapezoidEdge = 1.0f;      // samples
    int leaveSamples = 1;

    /** The fades' lengths at the sample rate; the voices stay as they are. */
    void prepare (double sampleRate) noexcept
    {
        trapezoidEdge = (float) (trapezoidEdgeSeconds * sampleRate);
        leaveSamples = std::max (1, (int) std::lround (leaveSeconds * sampleRate));
    }

    bool sounds (int v) const noexcept { return (activeMask & (1u << v)) != 0; }
    /** Samples voice v has played: while it sounds, since it began; after, how far it got. */
    int voiceAge (int v) const noexcept { return sounds (v) ? (int) (tick - start[v]) : age[v]; }

    /** Voice v's window is no longer worked out afresh. */
    void dropAnchors (int v) noexcept
    {
        for (auto& due : anchorDue)
            due &= ~(1u << v);
    }

    /** Voice v's window stands at `angle` in voice call `at` and turns by `turn` a call: its
        rotation for every call, and its anchors every anchorSlots calls from `at` on. */
    void startWindow (int v, std::int64_t at, double angle, double turn) noexcept
    {
        dropAnchors (v);
        anchorDue[at & (anchorSlots - 1)] |= 1u << v;
        anchor[v] = rotorAt (angle);
        anchorTurn[v] = rotorAt (turn * anchorSlots);
        const Rotor<double> oneCall = rotorAt (turn);
        stepCos[v] = (float) oneCall.cosine;
        stepSin[v] = (float) oneCall.sine;
        windowCos[v] = (float) anchor[v].cosine;
        windowSin[v] = (float) anchor[v].sine;
    }

    /** Lane `to` takes over everything voice `from` plays with and is, its masks included, so it
        sounds on from there as the voice would have. (The ring offsets are worked out afresh for
        every run.) */
    void copyVoice (int from, int to) noexcept
    {
        const std::uint32_t fromBit = 1u << from, toBit = 1u << to;
        const auto copyBit = [fromBit, toBit] (std::uint32_t mask) { return (mask & ~toBit) | ((mask & fromBit) != 0 ? toBit : 0u); };
        for (auto& due : anchorDue)
            due = copyBit (due);
        trapezoidMask = copyBit (trapezoidMask);
        activeMask = copyBit (activeMask);
        position[to] = position[from];
        step[to] = step[from];
        increment[to] = increment[from];
        windowCos[to] = windowCos[from];
        windowSin[to] = windowSin[from];
        stepCos[to] = stepCos[from];
        stepSin[to] = stepSin[from];
        playGainL[to] = playGainL[from];
        playGainR[to] = playGainR[from];
        gains[2 * to] = gains[2 * from];
        gains[2 * to + 1] = gains[2 * from + 1];
        anchor[to] = anchor[from];
        anchorTurn[to] = anchorTurn[from];
        start[to] = start[from];
        length[to] = length[from];
        age[to] = age[from];
        shape[to] = shape[from];
    }

    /** Voice v's window at its anchor now due, the anchor turned on to the next. */
    Rotor<double> takeAnchor (int v) noexcept
    {
        const Rotor<double> due = anchor[v];
        anchor[v] = due.turned (anchorTurn[v]);
        return due;
    }

    /** The windows of the voices in `due` worked out afresh from their anchors, and the anchors
        turned on to the next. */
    void anchorWindows (std::uint32_t due) noexcept
    {
        for (std::uint32_t m = due; m != 0; m &= m - 1)
        {
            const int v = __builtin_ctz (m);
            const Rotor<double> window = takeAnchor (v);
            windowCos[v] = (float) window.cosine;
            windowSin[v] = (float) window.sine;
        }
    }

    /** A trapezoid voice's envelope at the count of voice calls `at`, its edges `edge` samples long. */
    float trapezoidEnvelope (int v, std::int64_t at, float edge) const noexcept
    {
        const int played = (int) (at - start[v]);
        return fadeCurve ((float) std::min (length[v] - played, played) / edge);
    }
    /** A trapezoid voice's envelope in this call. */
    float trapezoidEnvelope (int v) const noexcept { return trapezoidEnvelope (v, tick, trapezoidEdge); }

    /** A voice reading from frame `from` on, `frameStep` frames a sample, for `samples` (16 at
        least), panned by `pan` (-1..1), in the `window` shape. It starts in the first idle slot,
        or in place of the oldest when all 24 sound; that one goes on in a lane of its own,
        fading out over leaveSeconds. */
    void startVoice (double from, double frameStep, int samples, float pan, Shape window) noexcept;

    /** Voice v goes on in a free leaving lane (or the one nearest its end) and fades out there. */
    void leave (int v) noexcept;

    /** Voice v's envelope falls from where it stands to 0 over `samples` from this call on,
        unless the voice ends sooner by itself. */
    void fadeOut (int v, int samples) noexcept;

    /** Voice v no longer sounds: it keeps how far it played, up to its length. */
    void stopVoice (int v) noexcept
    {
        age[v] = (int) std::min<std::int64_t> (tick + 1 - start[v], length[v]);
        activeMask &= ~(1u << v);
        silence (v);
    }

    /** Voice v plays nothing: its gains and step are 0. */
    void silence (int v) noexcept
    {
        playGainL[v] = 0.0f;
        playGainR[v] = 0.0f;
        step[v] = 0.0;
        // The window stands where it is: a silent voice's gain stays 0 times a number.
        stepCos[v] = 1.0f;
        stepSin[v] = 0.0f;
    }

    /** Every voice stops where it is, keeping the age it reached. */
    void silenceAll() noexcept
    {
        for (std::uint32_t m = activeMask; m != 0; m &= m - 1)
        {
            const int v = __builtin_ctz (m);
            age[v] = (int) (tick - start[v]);
            silence (v);
        }
        activeMask = 0;
        nextEnd = std::numeric_limits<std::int64_t>::max();
    }

    /** The windows due to be worked out afresh in this call. Every sounding voice ages by one
        sample a call, so a voice's anchors fall on the calls whose count matches its start's
        modulo anchorSlots. */
    void beginCall() noexcept { anchorWindows (anchorDue[tick & (anchorSlots - 1)] & activeMask); }

    /** Voice v's envelope in this call; a Hann voice's window turns on to the next. */
    float nextEnvelope (int v) noexcept
    {
        if (shape[v] != hann)
            return trapezoidEnvelope (v);

        const Rotor<float> now { windowSin[v], windowCos[v] };
        const Rotor<float> next = now.turned ({ stepSin[v], stepCos[v] });
        windowCos[v] = next.cosine;
        windowSin[v] = next.sine;
        return 0.5f - 0.5f * now.cosine;
    }

    /** The last of `calls` calls is over (no voice ends before it): the voices that played their
        last sample in it stop, and the count moves on. */
    void endCalls (int calls = 1) noexcept
    {
        tick += calls - 1;
        if (tick >= nextEnd)
        {
            nextEnd = std::numeric_limits<std::int64_t>::max();
            for (std::uint32_t m = activeMask; m != 0; m &= m - 1)
            {
                const int v = __builtin_ctz (m);
                const std::int64_t last = start[v] + length[v] - 1;
                if (last <= tick)
                    stopVoice (v);
                else
                    nextEnd = std::min (nextEnd, last);
            }
        }
        ++tick;
    }
};

} // namespace qorv::kyt
