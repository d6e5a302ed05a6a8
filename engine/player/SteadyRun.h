#pragma once

// The voice kernels written once, over the SIMD vocabulary's batches of width W. What differs
// between widths beyond the batches is named by VoiceLanes<W>, written over the vocabulary too:
// how a group of voices is loaded from and stored to the pool, how the due anchors go into the
// windows, and how a group's parts add into the four-lane sums. Included by the per-width kernel
// files only, each of which builds the kernels for its width.
//
// A group is the W lanes the kernel plays at once: one lane of a quad (plain), a quad (four
// lanes) or two quads (eight lanes, the second possibly the first again when the count of quads
// is odd: then it is worked out alike and left out of the sums). `a` and `b` are the pool lanes
// where the group's first and, for eight lanes, second quad begin. The sums keep four lanes at
// every width, a quad's voices in the lanes of their place in the quad, so that each lane adds the
// same values in the same order whatever the width.

#include "dsp/Rotor.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Int16Frames.h"
#include "dsp/simd/Registers.h"
#include "engine/player/VoiceKernels.h"

namespace qorv::kyt::voiceKernels
{

/** A sample's sums, four lanes a channel at every width: four plain floats (`Four` float[4]) or a
    four-lane batch, into which the eight-lane kernels add both their quads. Folded the same way
    at every width. Forced inline, as the vocabulary is: the four-lane fold is built for SSE2 and
    for AVX2, and the linker must not pick the second for the first. */
template <typename Four>
struct QuadSums
{
    Four left {}, right {};

    QORV_SIMD_INLINE StereoFrame fold() const noexcept
    {
        const auto sums = simd::foldStereo (left, right);
        return { sums.left(), sums.right() };
    }
};

/** What the sums keep four lanes of: four plain floats at width 1, a four-lane batch wider. */
template <int W>
struct SumLanes
{
    using Type = simd::Floats<(W > 4 ? 4 : W)>;
};
template <>
struct SumLanes<1>
{
    using Type = float[4];
};

/** A group of W voices in the pool and the sums: how its groups cover the quads, how a group is
    loaded and stored (a quad's four lanes side by side; at eight lanes quad a in the low half and
    quad b in the high half), how the due anchors go into the windows and how a group's parts add
    into the four-lane sums (at eight lanes the low quad's, then the high one's unless it is the
    doubled last quad). */
template <int W>
struct VoiceLanes
{
    static constexpr int quadsPerGroup = W > 4 ? W / 4 : 1;
    static constexpr int lanesPerQuad = W < 4 ? W : 4;
    using Floats = simd::Floats<W>;
    using Doubles = simd::Doubles<W>;
    using Sums = QuadSums<typename SumLanes<W>::Type>;

    template <typename T>
    static QORV_SIMD_INLINE auto load (const T* field, int a, int b) noexcept
    {
        if constexpr (W == 8)
            return simd::Halves<W>::aligned (field + a, field + b);
        else
            return simd::Load<W>::aligned (field + a);
    }
    template <typename T, typename V>
    static QORV_SIMD_INLINE void store (T* field, int a, int b, V x) noexcept
    {
        if constexpr (W == 8)
            storeHalvesAligned (field + a, field + b, x); // found with x's type
        else
            simd::storeAligned (field + a, x);
    }

    /** x with the lanes whose anchor is due (bit a + k of `anchored` for quad a's lane k) taken
        from `anchors`. */
    static QORV_SIMD_INLINE Floats pick (Floats x, const float* anchors, std::uint32_t anchored, int a, int b) noexcept
    {
        if constexpr (W == 1)
            return (anchored >> a & 1u) != 0 ? anchors[a] : x;
        else
        {
            using Load = simd::Load<W>;
            std::uint32_t due = (anchored >> a) & 15u;
            if constexpr (W == 8)
                due |= ((anchored >> b) & 15u) << 4;
            const auto lanes = Load::counting (0);
            for (; due != 0; due &= due - 1)
            {
                const int lane = __builtin_ctz (due);
                x = simd::select (simd::equal (lanes, Load::all (lane)), Load::all (anchors[lane < 4 ? a + lane : b + lane - 4]), x);
            }
            return x;
        }
    }

    /** The group's windows as they stand. */
    static QORV_SIMD_INLINE Rotor<Floats> window (const PlayedVoices& voices, int a, int b) noexcept
    {
        return { load (voices.windowSin, a, b), load (voices.windowCos, a, b) };
    }

    /** Twice the group's Hann envelope at `window` (1 - its cosine: the half is in the gains),
        and the window turned on by the voices' steps into their storage for the next sample. */
    static QORV_SIMD_INLINE Floats envelopeAndTurn (PlayedVoices& voices, int a, int b, const Rotor<Floats>& window,
                                                    Floats one) noexcept
    {
        const Rotor<Floats> turned = window.turned ({ load (voices.stepSin, a, b), load (voices.stepCos, a, b) });
        store (voices.windowCos, a, b, turned.cosine);
        store (voices.windowSin, a, b, turned.sine);
        return one - window.cosine;
    }

    /** Where the group reads this sample: the whole frame of each position lifted by `lift`
        (relative to now, lifted by a ring) into `whole`, and the fraction; the positions stepped
        on into their storage. */
    static QORV_SIMD_INLINE Floats readPoint (PlayedVoices& voices, int a, int b, Doubles lift,
                                              simd::Ints<W>& whole) noexcept
    {
        const Doubles position = load (voices.position, a, b);
        const Doubles lifted = position + lift;
        whole = simd::truncate (lifted);
        store (voices.position, a, b, position + load (voices.step, a, b));
        return simd::narrow (lifted - simd::toDouble (whole));
    }

    static QORV_SIMD_INLINE void addInto (Sums& sums, Floats partL, Floats partR, int lane, bool pair) noexcept
    {
        if constexpr (W == 1)
        {
            sums.left[lane] += partL;
            sums.right[lane] += partR;
        }
        else if constexpr (W == 4)
        {
            sums.left = sums.left + partL;
            sums.right = sums.right + partR;
        }
        else
        {
            sums.left = sums.left + lowHalf (partL);
            sums.right = sums.right + lowHalf (partR);
            if (pair)
            {
                sums.left = sums.left + highHalf (partL);
                sums.right = sums.right + highHalf (partR);
            }
        }
    }
};

/** Catmull-Rom at fraction t between the frames at index and index + 1 of each lane, as four
    weights, polynomials of the fraction alone:
      before = (t^2 - t) / 2 - h, at = 1 - t^2 + 3h, next = t^2 - 3h - (t^2 - t) / 2,
      after = h, with h = (t^3 - t^2) / 2.
    Worked out twice over (the half goes into the gains), which leaves every rounding as it was:
    a sum of a number with itself doubles it exactly, and 2h + h rounds once like 3 x h. */
template <int W>
QORV_SIMD_INLINE void interpolate (const std::int16_t* ringLeft, const std::int16_t* ringRight, simd::Ints<W> index,
                                   simd::Floats<W> t, simd::Floats<W> one, simd::Floats<W>& left,
                                   simd::Floats<W>& right) noexcept
{
    using Floats = simd::Floats<W>;
    const Floats tt = t * t;
    const Floats h = tt * t - tt;
    const Floats g = tt - t;
    const Floats h3 = (h + h) + h;
    const Floats rest = one - tt;
    const Floats wBefore = g - h;
    const Floats wAt = (rest + rest) + h3;
    const Floats wNext = ((tt + tt) - h3) - g;
    const Floats wAfter = h;

    // The frames widen exactly: int16 to int to float.
    simd::Ints<W> frames[4];
    simd::stereoRunsAt (ringLeft, ringRight, index, frames);
    Floats l[4], r[4];
    for (int k = 0; k < 4; ++k)
    {
        l[k] = simd::toFloat (simd::lowInt16 (frames[k]));
        r[k] = simd::toFloat (simd::highInt16 (frames[k]));
    }
    left = (wBefore * l[0] + wAt * l[1]) + (wNext * l[2] + wAfter * l[3]);
    right = (wBefore * r[0] + wAt * r[1]) + (wNext * r[2] + wAfter * r[3]);
}

/** What the steady loop reads and writes of the run's sounding quads, side by side in the order
    of the quads, a slot of four lanes each: on the stack, every field lies at a fixed offset from
    the stack pointer and the quads follow one another, where in the pool each field would take
    a register of its own (more than there are) and each quad a look-up. Copied in at the run's
    start and the state that moves copied back at its end. */
struct SteadySlots : PlayedVoices
{
    template <typename T>
    static QORV_SIMD_INLINE void copy (T* to, const T* from) noexcept
    {
        for (int k = 0; k < 4; ++k)
            to[k] = from[k];
    }
    QORV_SIMD_INLINE void copyIn (const PlayedVoices& pool, int at, int v) noexcept
    {
        copy (position + at, pool.position + v);
        copy (step + at, pool.step + v);
        copy (windowCos + at, pool.windowCos + v);
        copy (windowSin + at, pool.windowSin + v);
        copy (stepCos + at, pool.stepCos + v);
        copy (stepSin + at, pool.stepSin + v);
        copy (playGainL + at, pool.playGainL + v);
        copy (playGainR + at, pool.playGainR + v);
        copy (ringOffset + at, pool.ringOffset + v);
    }
    QORV_SIMD_INLINE void copyOut (PlayedVoices& pool, int at, int v) const noexcept
    {
        copy (pool.position + v, position + at);
        copy (pool.windowCos + v, windowCos + at);
        copy (pool.windowSin + v, windowSin + at);
    }
};

/** Whether the anchors due in a sample go into the windows as the groups load them (eight lanes)
    rather than into the slots before (fewer). A wide load of what a narrow store just wrote waits
    for the store to land; at eight lanes that wait costs more than picking the anchors into the
    registers, at four and one the picking costs more than the wait. */
template <int W>
inline constexpr bool anchorsPicked = W > 4;

template <int W>
void steadyRun (VoicePool& pool, const SteadyRun& run, StereoFrame* sums) noexcept
{
    using Lanes = VoiceLanes<W>;
    using Floats = simd::Floats<W>;
    using Doubles = simd::Doubles<W>;
    // Twice the envelope is 1 - cos: the half, like the scale of the stored values, is in the
    // gains (both powers of two, so the product is the same to the bit).
    const Floats one = simd::keepInRegister (simd::Load<W>::all (1.0f));
    const Doubles oneFrame = simd::Load<W>::all (1.0);
    Doubles lift = simd::Load<W>::all (run.liftFirst);
    // The anchors due in a sample where they are picked (anchorsPicked), by slot lane, as is
    // `anchored`.
    alignas (32) float anchorCos[PlayedVoices::numLanes];
    alignas (32) float anchorSin[PlayedVoices::numLanes];
    // The run's fields in locals: the stores of the voices' state could otherwise, for all the
    // compiler knows, change them, and it would read them again for every group.
    const std::int16_t* const ringLeft = run.ringLeft;
    const std::int16_t* const ringRight = run.ringRight;
    const int count = run.count;
    const int lanes = 4 * run.numQuads;

    SteadySlots slots;
    int slotLane[VoicePool::numQuads] {}; // of each sounding quad's first voice
    for (int k = 0; k < run.numQuads; ++k)
    {
        slotLane[run.quads[k]] = 4 * k;
        slots.copyIn (pool, 4 * k, 4 * run.quads[k]);
    }

    for (int sample = 0; sample < count; ++sample)
    {
        if (sample > 0)
            lift = lift - oneFrame;
        std::uint32_t anchored = 0;
        for (std::uint32_t m = run.anchorDue[(run.tick + sample) & (run.anchorSlots - 1)] & run.activeMask; m != 0;
             m &= m - 1)
        {
            const int v = __builtin_ctz (m);
            const int at = slotLane[v >> 2] + (v & 3);
            const Rotor<double> window = pool.takeAnchor (v);
            float* const intoCos = anchorsPicked<W> ? anchorCos : slots.windowCos;
            float* const intoSin = anchorsPicked<W> ? anchorSin : slots.windowSin;
            intoCos[at] = (float) window.cosine;
            intoSin[at] = (float) window.sine;
            anchored |= 1u << at;
        }

        typename Lanes::Sums sum {};
        for (int quadA = 0; quadA < lanes; quadA += 4 * Lanes::quadsPerGroup)
        {
            const bool pair = Lanes::quadsPerGroup == 2 && quadA + 4 < lanes;
            const int quadB = pair ? quadA + 4 : quadA;
            for (int lane = 0; lane < 4; lane += Lanes::lanesPerQuad)
            {
                const int a = quadA + lane, b = quadB + lane;
                // The windows: the envelope and one turn.
                Rotor<Floats> window = Lanes::window (slots, a, b);
                if (anchorsPicked<W> && anchored != 0)
                {
                    window.cosine = Lanes::pick (window.cosine, anchorCos, anchored, a, b);
                    window.sine = Lanes::pick (window.sine, anchorSin, anchored, a, b);
                }
                const Floats envelope = Lanes::envelopeAndTurn (slots, a, b, window, one);
                simd::Ints<W> whole;
                const Floats fraction = Lanes::readPoint (slots, a, b, lift, whole);

                const simd::Ints<W> offset = Lanes::load (slots.ringOffset, a, b) + simd::Load<W>::all (sample);
                Floats left, right;
                interpolate<W> (ringLeft, ringRight, whole + offset, fraction, one, left, right);
                const Floats partL = (Lanes::load (slots.playGainL, a, b) * envelope) * left;
                const Floats partR = (Lanes::load (slots.playGainR, a, b) * envelope) * right;
                Lanes::addInto (sum, partL, partR, lane, pair);
            }
        }
        sums[sample] = sum.fold();
    }

    for (int k = 0; k < run.numQuads; ++k)
        slots.copyOut (pool, 4 * k, 4 * run.quads[k]);
}

} // namespace qorv::kyt::voiceKernels
