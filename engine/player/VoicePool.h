#pragma once

// The voices of GRAIN and PULSE side by side, one array per field: lane v of every array is voice
// v (the lanes after the 24 voices hold voices on their way out), and the lanes come in quads
// (4n .. 4n + 3) that the voice kernels play together, four or eight lanes to a register or one
// at a time, all reading and writing this same storage.
// A voice is its lane in every array and its bit in every mask: the pool holds all of it.

#include "dsp/Fade.h"
#include "dsp/Rotor.h"
#include "engine/store/MemoryStore.h"

#include <algorithm>

#include <cstdint>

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
    std::uint32_t activeMask = 0;    // bit v: voice v sounds
    std::uint32_t trapezoidMask = 0; // bit v: voice v has (or last had) the trapezoid shape
    std::uint32_t anchorDue[anchorSlots] {}; // Hann voices whose window is worked out afresh when the call's count matches the slot

    bool sounds (int v) const noexcept { return (activeMask & (1u << v)) != 0; }
    /** Samples voice v has played, at the `tick`th voice call: while it sounds, since it began;
        after, how far it got. */
    int ageAt (int v, std::int64_t tick) const noexcept { return sounds (v) ? (int) (tick - start[v]) : age[v]; }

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
};

} // namespace qorv::kyt
