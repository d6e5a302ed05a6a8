// The line kernels, written once over the width W: included by the per-width kernel files only,
// each built for its instruction set. At width 1 they are the plain reference every width must
// match bit for bit: each lane does the same operations on the same values in the same order.

#include "engine/space/Kinds.h"
#include "engine/space/LineNetwork.h"
#include "engine/space/Mix.h"

#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Exp2.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/LineGathers.h"
#include "dsp/simd/Registers.h"
#include "dsp/simd/Steps.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace qorv::kyt::spaceParts
{

namespace
{
    /** The next narrower width, for the samples a width's steps leave over. */
    template <int W>
    constexpr int narrower = W == 8 ? 4 : 1;

    /** W delays (one where W is 1) split for their reads: the whole samples; -1 in a lane whose
        delay falls between two slots, so that its read starts one slot further back; and there the
        weight of the later slot, 0 elsewhere. d less its whole number is exact, and so is 1 less
        that part, so a read is the same wherever the write index stands. */
    template <int W>
    struct SplitDelays
    {
        simd::Ints<W> wholes, back;
        simd::Floats<W> frac;

        QORV_SIMD_INLINE SplitDelays (simd::Doubles<W> d) noexcept
        {
            using L = simd::Load<W>;
            wholes = simd::truncate (d);
            const auto part = d - simd::toDouble (wholes);
            const auto between = simd::greater (part, L::all (0.0));
            back = simd::minusOneWhere (between);
            frac = simd::keepWhere (between, simd::narrow (L::all (1.0) - part));
        }
    };

    /** (sin 2 pi p, sin (2 pi p 1.53 + 1.1)) at the phase p of each sample, then p on by the
        increment: the two line oscillators side by side (a register of two doubles where the width
        has them), each lane turned by its own rotor with the operations a rotor of one uses. */
    template <int W>
    struct OscillatorPair
    {
        using Pairs = simd::Pairs<W>;
        using P = typename Pairs::Type;

        OscillatorPair (const LineNetwork& network) noexcept
            : phase (network.lfo.phase),
              sines (network.lfo.sines.template atWidth<W>()),
              turn (pairOf<W> (network.lfoTurn1, network.lfoTurn2)),
              increment (network.lfoIncrement)
        {
            // Not at the phase they turn to next (a reset, a kind change): afresh at the first step.
            if (network.lfo.phase != network.lfo.statePhase)
                sines.anchorNext();
        }

        /** One sample: (s1, s2). */
        QORV_SIMD_INLINE P step() noexcept
        {
            sines.step (turn, [this]() noexcept { return Pairs::of (twoPi * phase, twoPi * phase * 1.53 + 1.1); });
            // Below 1 the step is the sum itself (wrapOnce's own test), never below the phase.
            const double sum = phase + increment;
            if (sum < 1.0)
            {
                phase = sum;
            }
            else
            {
                const double nextPhase = wrapOnce (sum);
                if (nextPhase < phase)
                    sines.anchorNext(); // the second oscillator jumps where the phase wraps
                phase = nextPhase;
            }
            return sines.sine();
        }

        /** The state the steps leave, after at least one. */
        LineOscillators stepped() const noexcept
        {
            return { phase, sines.template atWidth<1>(), phase };
        }

        double phase;
        AnchoredRotor<P, lfoAnchorSamples> sines;
        const Rotor<P> turn;
        const double increment;
    };

    template <typename Body, int... g>
    QORV_SIMD_INLINE void eachGroupOf (Body& body, std::integer_sequence<int, g...>) noexcept
    {
        (body (std::integral_constant<int, g>()), ...);
    }

    /** Runs body (group) for each group of lines, the group a constant: every register of a group
        then stays a register of its own, and what tells the groups apart is settled as the kernel
        is built. As a loop the compiler kept the groups' registers in memory and tested the group
        on every sample. */
    template <int groups, typename Body>
    QORV_SIMD_INLINE void eachGroup (Body&& body) noexcept
    {
        eachGroupOf (body, std::make_integer_sequence<int, groups>());
    }

    /** Runs body (width, t) W samples at a time from `from`, then narrower, then one at a time. */
    template <int W, typename Body>
    QORV_SIMD_INLINE int inSteps (int from, int n, Body&& body) noexcept
    {
        const int t = simd::overBatches<W> (from, n, body);
        if constexpr (W > 1)
            return inSteps<narrower<W>> (t, n, body);
        return t;
    }

    //==============================================================================
    // The stages of a line's read, shared by both ways a run walks the lines (the eight side by
    // side sample by sample, or one line at a time W samples at a time): the same operations on
    // the same values either way, so a run gives the same bits whichever way it is read.

    /** A line's delay before the clamps: its base, swung by each oscillator as far as the line
        swings (a swing of 0 adds exactly nothing). */
    template <typename D>
    QORV_SIMD_INLINE D swungDelay (D base, D swingOne, D swing1, D swingTwo, D swing2) noexcept
    {
        return base + swingOne * swing1 + swingTwo * swing2;
    }

    /** As std::clamp (d, 2, longest) (a delay is never NaN): no read reaches the slot the run is
        about to write, nor further back than the ring holds. */
    template <typename D>
    QORV_SIMD_INLINE D clampDelay (D d, D two, D longest) noexcept
    {
        return simd::min (simd::max (d, two), longest);
    }

    /** An index less than one ring below 0 brought into the ring. */
    template <int W>
    QORV_SIMD_INLINE simd::Ints<W> intoRing (simd::Ints<W> index, simd::Ints<W> size) noexcept
    {
        return index + simd::keepWhere (simd::less (index, simd::Load<W>::all (0)), size);
    }

    /** A read's two slots: y0 at `index` and y1 the slot after it, which after the ring's `last`
        slot is its first. `rings` holds each lane's own line (lines side by side) or is the one
        line every lane reads (a line's samples side by side). */
    template <int W, typename Rings>
    QORV_SIMD_INLINE void twoSlots (Rings rings, simd::Ints<W> index, simd::Ints<W> last, simd::Floats<W>& y0,
                                    simd::Floats<W>& y1) noexcept
    {
        const auto atEnd = simd::equal (index, last);
        if (! simd::any (atEnd))
        {
            simd::pairsAt (rings, index, y0, y1); // neighbours: one load a lane where the width has them
            return;
        }
        const auto after = simd::zeroWhere (atEnd, index + simd::Load<W>::all (1));
        if constexpr (std::is_same_v<Rings, const float*>)
        {
            const float* lines[W];
            std::fill (lines, lines + W, rings);
            simd::slotsAt (lines, index, after, y0, y1);
        }
        else
            simd::slotsAt (rings, index, after, y0, y1);
    }

    /** In a line still filling, a slot written before the line's reset is silence, as
        DelayLine::read hears it: more than `heard` samples behind the write index (`age`, the
        earlier slot's distance behind it, at least 2 as the delays are clamped). The later slot is
        one sample younger. */
    template <int W>
    QORV_SIMD_INLINE void silenceUnwritten (simd::Floats<W>& y0, simd::Floats<W>& y1, simd::Ints<W> age,
                                            simd::Ints<W> heard) noexcept
    {
        y0 = simd::zeroWhere (simd::less (heard, age), y0);
        y1 = simd::zeroWhere (simd::less (heard + simd::Load<W>::all (1), age), y1);
    }

    /** The read between the two slots: frac is the later slot's weight, 0 where the delay is whole. */
    template <typename F>
    QORV_SIMD_INLINE F between (F y0, F y1, F frac) noexcept
    {
        return y0 + (y1 - y0) * frac;
    }

    /** What a line gives the mix: its read through the damping low-pass, flushed so that a
        recirculating tail never turns denormal (`state` steps on), times its gain. */
    template <typename F>
    QORV_SIMD_INLINE F dampAndGain (F& state, F read, F gain, F coef, F tiny) noexcept
    {
        state = simd::flushBelow (state + (read - state) * coef, tiny);
        return state * gain;
    }

    //==============================================================================
    // The eight lines side by side, sample by sample: the general read.

    /** How a run of the lines side by side reads, settled as its kernel is built: whether some line
        is still filling (its slots written before its reset are silence), whether every line swings
        (CLOUD) or only firstSwingingLine and secondSwingingLine, and whether the delays can reach
        their clamps. */
    template <bool fillingLines, bool everyLineSwinging, bool clampedDelays>
    struct SideBySide
    {
        static constexpr bool filling = fillingLines, allSwing = everyLineSwinging, clamped = clampedDelays;
    };

    /** Where every delay lies inside its clamps (at least 3), a group of lines whose reads over
        the whole run stay behind its write index in the same lap, or all a lap back and clear of
        the ring's last slot, needs neither the wrap of its index nor the test for the last slot:
        marks those groups in oneLap and adds the lap to their write indices (heads) once. The
        delays' bounds over the run: the bases at the sizes it can glide through (a step of the
        glide moves the size by at most glide x its distance from the target, that distance only
        shrinks, and the rounding adds less than 1e-6), and at the size of the bases it starts
        with, give or take the swings and a margin of 2 samples. */
    template <int W>
    QORV_SIMD_INLINE void markOneLapGroups (const LineNetwork& net, int n, int* heads, const int* sizes, bool* oneLap) noexcept
    {
        using namespace simd;
        using L = Load<W>;
        using D = Doubles<W>;
        const double sizeNow = (double) net.smoothedSize;
        const auto scaleAt = [&net] (double s) noexcept
        { return std::min (net.lineScaleBase + net.lineScaleRange * s, LineNetwork::maxScale); };
        const double glideReach = (double) n * ((double) net.sizeGlide * std::abs ((double) net.sizeTarget - sizeNow) + 1.0e-6);
        const double lowest = std::min ((double) net.baseSize, sizeNow - glideReach);
        const double highest = std::max ((double) net.baseSize, sizeNow + glideReach);
        const D scaleLow = L::all (scaleAt (lowest)), scaleHigh = L::all (scaleAt (highest));
        const D runAhead = L::all ((double) (n + 1));
        eachGroup<numLines / W> ([&] (auto group) noexcept
        {
            constexpr int g = decltype (group)::value;
            // Lapped where the write index, n + 1 on, is still short of the shortest delay;
            // behind where it is past the longest; else the run crosses.
            const D samples = L::aligned (net.lineSamples.data() + W * g), reach = L::aligned (net.lineReach.data() + W * g);
            const D low = samples * scaleLow - reach;
            const D high = samples * scaleHigh + reach;
            const D at = toDouble (L::aligned (heads + W * g));
            const auto lapped = lessEqual (at + runAhead, low);
            oneLap[g] = ! any (andNot (lapped, less (at, high)));
            if (oneLap[g])
                store (heads + W * g, L::aligned (heads + W * g) + keepWhere (lapped, L::aligned (sizes + W * g)));
        });
    }

    /** The delays of group g's W lines at one sample. Outside CLOUD only firstSwingingLine swings
        (with the first oscillator) and secondSwingingLine (with the second); a swing of 0 would add
        exactly nothing to a delay above 0, so the lines that share a register with the one that
        swings take its swing, and the other registers take none (addInRegisterOf,
        dsp/simd/Registers.h). */
    template <int W, int g, typename Read, typename D>
    QORV_SIMD_INLINE D groupDelays (D base, D swingOne, D swing1, D swingTwo, D swing2, D two, D longest) noexcept
    {
        static_assert (0 <= firstSwingingLine && firstSwingingLine < numLines, "the first swinging line is not a line");
        static_assert (0 <= secondSwingingLine && secondSwingingLine < numLines, "the second swinging line is not a line");
        D d = base;
        if constexpr (Read::allSwing)
            d = swungDelay (base, swingOne, swing1, swingTwo, swing2);
        else
        {
            constexpr int first = firstSwingingLine, second = secondSwingingLine;
            if constexpr (W * g <= first && first < W * (g + 1))
                d = simd::addInRegisterOf<first - W * g> (d, swingOne * swing1);
            if constexpr (W * g <= second && second < W * (g + 1))
                d = simd::addInRegisterOf<second - W * g> (d, swingTwo * swing2);
        }
        if constexpr (Read::clamped)
            return clampDelay (d, two, longest);
        return d;
    }

    /** A run of the eight lines side by side, W to a register: every line reads the same way,
        moving or still, and the run's delays are never stored. The run's length and outputs as
        arguments: captured, they would be loaded again for every sample. */
    template <int W, typename Read>
    void readSideBySideAs (LineNetwork& net, int n, float (*o)[numLines]) noexcept
    {
        using namespace simd;
        using L = Load<W>;
        using F = Floats<W>;
        using D = Doubles<W>;
        using I = Ints<W>;
        constexpr int groups = numLines / W;

        const float* slots[numLines];
        alignas (32) int heads[numLines], sizes[numLines], fresh[numLines];
        for (size_t k = 0; k < numLines; ++k)
        {
            slots[k] = net.lines[k].samples();
            heads[k] = net.lines[k].writeIndex(); // the run never wraps it
            sizes[k] = net.lines[k].length();
            if constexpr (Read::filling)
                fresh[k] = net.lines[k].freshCount();
        }
        bool oneLap[groups] {};
        if constexpr (! Read::clamped)
            markOneLapGroups<W> (net, n, heads, sizes, oneLap);

        // The bases follow the size in registers, as workOutLineBases works them out: the line's
        // milliseconds times the scale, times the samples per millisecond.
        D lineMs[groups], swingOne[groups], swingTwo[groups], longest[groups], base[groups];
        F damped[groups];
        I head[groups], size[groups], last[groups], heard[groups];
        const I oneSample = L::all (1);
        eachGroup<groups> ([&] (auto group) noexcept
        {
            constexpr int g = decltype (group)::value;
            lineMs[g] = L::at (spaceLineMs.data() + W * g);
            swingOne[g] = L::aligned (net.lineSwing1.data() + W * g);
            swingTwo[g] = L::aligned (net.lineSwing2.data() + W * g);
            longest[g] = L::aligned (net.lineLongest.data() + W * g);
            base[g] = L::aligned (net.lineBase.data() + W * g);
            damped[g] = L::aligned (net.dampState.data() + W * g);
            head[g] = L::aligned (heads + W * g);
            size[g] = L::aligned (sizes + W * g);
            last[g] = size[g] - oneSample;
            if constexpr (Read::filling)
                heard[g] = L::aligned (fresh + W * g);
        });
        const D perMs = L::all (net.lineSamplesPerMs), two = L::all (2.0);
        // Frozen, the lines keep their level: a loss of 0 makes every gain 2^0, exactly 1, and a
        // sample times 1 is the sample, so no sample needs to ask.
        const D loss = L::all (net.frozen ? 0.0 : net.lossPerSample);
        const F coef = L::all (net.dampCoef), tiny = L::all (recirculationFloor);
        const auto exp2Constants = FastExp2Constants<W>::load();
        OscillatorPair<W> oscillators (net);

        // The glide in locals: the stores of the readings could otherwise reach the members, as
        // far as the compiler knows, and every sample would load and store them again.
        float sizeNow = net.smoothedSize, sizeBase = net.baseSize;
        const float target = net.sizeTarget, glide = net.sizeGlide;
        const double scaleBase = net.lineScaleBase, scaleRange = net.lineScaleRange;

        for (int t = 0; t < n; ++t)
        {
            sizeNow = follow (sizeNow, target, glide);
            if (sizeNow != sizeBase)
            {
                sizeBase = sizeNow;
                const D scale = L::all (std::min (scaleBase + scaleRange * (double) sizeNow, LineNetwork::maxScale));
                eachGroup<groups> ([&] (auto group) noexcept
                {
                    constexpr int g = decltype (group)::value;
                    base[g] = lineMs[g] * scale * perMs;
                });
            }

            const auto sines = oscillators.step();
            const D swing1 = spreadLow (sines, L()), swing2 = spreadHigh (sines, L());

            eachGroup<groups> ([&] (auto group) noexcept
            {
                constexpr int g = decltype (group)::value;
                const D d = groupDelays<W, g, Read> (base[g], swingOne[g], swing1, swingTwo[g], swing2, two, longest[g]);
                const SplitDelays<W> split (d);
                I index = head[g] - split.wholes + split.back;
                F y0, y1;
                if (oneLap[g])
                    pairsAt (slots + W * g, index, y0, y1); // never wraps, never at the ring's last slot
                else
                {
                    index = intoRing<W> (index, size[g]);
                    twoSlots<W> (slots + W * g, index, last[g], y0, y1);
                    if constexpr (Read::filling)
                        silenceUnwritten<W> (y0, y1, intoRing<W> (head[g] - index, size[g]), heard[g]);
                }

                // The gain 2^(loss x delay). Where every delay lies inside its clamps the rate is
                // above 850 (the shortest line's delay is at least 3 there) and no delay is longer
                // than 0.24 s: a loss of at most 60 dB in 0.2 s keeps the exponents within
                // -12 .. 0, where fastExp2's clamps change nothing.
                const F exponents = narrow (loss * d);
                const F gain = Read::clamped ? fastExp2 (exponents, exp2Constants) : fastExp2WithinRange (exponents, exp2Constants);
                storeAligned (o[t] + W * g, dampAndGain (damped[g], between (y0, y1, split.frac), gain, coef, tiny));
                head[g] = head[g] + oneSample;
                if constexpr (Read::filling)
                    heard[g] = heard[g] + oneSample;
            });
        }
        net.smoothedSize = sizeNow;
        net.baseSize = sizeBase;
        eachGroup<groups> ([&] (auto group) noexcept
        {
            constexpr int g = decltype (group)::value;
            storeAligned (net.dampState.data() + W * g, damped[g]);
            storeAligned (net.lineBase.data() + W * g, base[g]);
        });
        net.lfo = oscillators.stepped();
    }
    //==============================================================================
    // One line at a time, W samples at a time: a run whose size has settled.

    /** The two oscillators' values for every sample of the run. The size has settled: a step of
        its glide would leave it where it is, so only the oscillators step. */
    template <int W>
    void swingsOfRun (LineNetwork& net, int n, double* swing1, double* swing2) noexcept
    {
        OscillatorPair<W> oscillators (net);
        for (int t = 0; t < n; ++t)
        {
            const auto sines = oscillators.step();
            swing1[t] = simd::low (sines);
            swing2[t] = simd::high (sines);
        }
        net.lfo = oscillators.stepped();
    }

    /** A swinging line's reads (read) and gains (gains, padded to whole registers) for the run,
        W samples at a time: a delay for every sample, split as the side by side reads split one. */
    template <int W>
    void readSwingingLine (const LineNetwork& net, size_t k, int n, const double* swing1, const double* swing2,
                           double loss, float* read, float* gains) noexcept
    {
        using namespace simd;
        const float* const slots = net.lines[k].samples();
        const int head0 = net.lines[k].writeIndex(); // the run never wraps it
        const int size = net.lines[k].length();
        alignas (32) float exponent[maxRun];
        const auto readSamples = [&] (auto width, int t) noexcept
        {
            constexpr int w = decltype (width)::value;
            using L = Load<w>;
            const auto d = clampDelay (swungDelay (L::all (net.lineBase[k]), L::all (net.lineSwing1[k]), L::aligned (swing1 + t),
                                                   L::all (net.lineSwing2[k]), L::aligned (swing2 + t)),
                                       L::all (2.0), L::all (net.lineLongest[k]));
            const SplitDelays<w> split (d);
            storeAligned (exponent + t, narrow (L::all (loss) * d));
            const auto index = intoRing<w> (L::counting (head0 + t) - split.wholes + split.back, L::all (size));
            Floats<w> y0, y1;
            twoSlots<w> (slots, index, L::all (size - 1), y0, y1);
            storeAligned (read + t, between (y0, y1, split.frac));
        };
        overSamples<W> (0, n, readSamples);

        // The gains a whole register at a time, the exponents past the run 0.
        const int padded = (n + W - 1) & ~(W - 1);
        for (int t = n; t < padded; ++t)
            exponent[t] = 0.0f;
        const auto constants = FastExp2Constants<W>::load();
        for (int u = 0; u < padded; u += W)
            storeAligned (gains + u, fastExp2 (Load<W>::aligned (exponent + u), constants));
    }

    /** A line that does not swing reads one stretch of slots with one fraction and one gain, W
        samples at a time. */
    template <int W>
    void readStillLine (const LineNetwork& net, size_t k, int n, double loss, float* read, float* gains) noexcept
    {
        using namespace simd;
        const float* const slots = net.lines[k].samples();
        const int size = net.lines[k].length();

        // A swing of 0 adds exactly nothing: the delay is the base.
        const double d = clampDelay (net.lineBase[k], 2.0, net.lineLongest[k]);
        const SplitDelays<1> split (d);
        const auto gain = fastExp2 (Load<W>::all ((float) (loss * d)), FastExp2Constants<W>::load());
        for (int t = 0; t < maxRun; t += W) // the whole row, in stores the compiler lays out one by one
            storeAligned (gains + t, gain);

        int index = intoRing<1> (net.lines[k].writeIndex() - split.wholes + split.back, size);
        for (int t = 0; t < n;)
        {
            // Up to the ring's last slot each read's two slots are neighbours; the read there
            // takes its second slot from the start.
            const int stretch = std::min (n - t, size - 1 - index);
            const float* const from = slots + index;
            const auto readStretch = [&] (auto width, int s) noexcept
            {
                using L = Load<decltype (width)::value>;
                store (read + t + s, between (L::at (from + s), L::at (from + s + 1), L::all (split.frac)));
            };
            overSamples<W> (0, stretch, readStretch);
            t += stretch;
            index += stretch;
            if (t < n)
            {
                read[t] = between (slots[index], slots[0], split.frac);
                ++t;
                index = 0;
            }
        }
    }

    /** The damping and the gains of the rows, W lines to a register: W samples of W lines turned
        round, then the samples left one by one. */
    template <int W>
    void dampRows (LineNetwork& net, int n, const float (*reads)[maxRun], const float (*gains)[maxRun], float (*o)[numLines]) noexcept
    {
        using namespace simd;
        using F = Floats<W>;
        using L = Load<W>;
        constexpr int groups = numLines / W;
        const F coef = L::all (net.dampCoef), tiny = L::all (recirculationFloor);
        F damped[groups];
        for (int g = 0; g < groups; ++g)
            damped[g] = L::aligned (net.dampState.data() + W * g);
        const int rest = overBatches<W> (0, n, [&] (auto, int t) noexcept
        {
            for (int g = 0; g < groups; ++g)
            {
                F readings[W], gain[W];
                for (int i = 0; i < W; ++i)
                {
                    readings[i] = L::aligned (reads[W * g + i] + t);
                    gain[i] = L::aligned (gains[W * g + i] + t);
                }
                transpose (readings);
                transpose (gain);
                for (int j = 0; j < W; ++j)
                    storeAligned (o[t + j] + W * g, dampAndGain (damped[g], readings[j], gain[j], coef, tiny));
            }
        });
        // The samples left still fill a register, its lanes lines: not a narrower step of the same body.
        for (int t = rest; t < n; ++t)
            for (int g = 0; g < groups; ++g)
            {
                alignas (32) float readings[W], gain[W];
                for (int i = 0; i < W; ++i)
                    readings[i] = reads[W * g + i][t], gain[i] = gains[W * g + i][t];
                storeAligned (o[t] + W * g, dampAndGain (damped[g], L::aligned (readings), L::aligned (gain), coef, tiny));
            }
        for (int g = 0; g < groups; ++g)
            storeAligned (net.dampState.data() + W * g, damped[g]);
    }
} // namespace

template <int W>
void readSideBySide (LineNetwork& net, int n, float (*o)[numLines], bool filling, bool everyLineSwings, bool clamped) noexcept
{
    // Lines still filling read with every delay clamped and every index wrapped: the general
    // path, for the first moments after a reset only.
    if (filling)
        everyLineSwings ? readSideBySideAs<W, SideBySide<true, true, true>> (net, n, o)
                        : readSideBySideAs<W, SideBySide<true, false, true>> (net, n, o);
    else if (everyLineSwings)
        clamped ? readSideBySideAs<W, SideBySide<false, true, true>> (net, n, o)
                : readSideBySideAs<W, SideBySide<false, true, false>> (net, n, o);
    else
        clamped ? readSideBySideAs<W, SideBySide<false, false, true>> (net, n, o)
                : readSideBySideAs<W, SideBySide<false, false, false>> (net, n, o);
}

template <int W>
void readSettled (LineNetwork& net, int n, float (*o)[numLines]) noexcept
{
    // A run whose delays before modulation hold (the size has settled): a line that does not
    // swing reads one stretch of slots with one fraction and one gain, and only the swinging lines
    // work out a delay for every sample. The reads go line by line into rows, then turn round W
    // samples by W lines for the damping. The same stages on the same values as readSideBySide,
    // so the same results.
    alignas (32) double swing1[maxRun], swing2[maxRun];
    swingsOfRun<W> (net, n, swing1, swing2);

    // Frozen, the lines keep their level: a loss of 0 makes every gain 2^0, exactly 1, and a
    // sample times 1 is the sample.
    const double loss = net.frozen ? 0.0 : net.lossPerSample;
    alignas (32) float reads[numLines][maxRun];
    alignas (32) float gains[numLines][maxRun];
    for (size_t k = 0; k < numLines; ++k)
    {
        if (net.lineSwing1[k] != 0.0 || net.lineSwing2[k] != 0.0)
            readSwingingLine<W> (net, k, n, swing1, swing2, loss, reads[k], gains[k]);
        else
            readStillLine<W> (net, k, n, loss, reads[k], gains[k]);
    }
    dampRows<W> (net, n, reads, gains, o);
}

template <int W>
int mixIntoLines (float* const* dest, const float (*turned)[maxRun], const float* y, int from, int n) noexcept
{
    // W samples at a time, a register per line (the readings turned round): each butterfly of
    // the Hadamard mix is then one sum or difference of two registers, and each line's W samples
    // go to it in one store. The lines' addresses in locals: the stores could otherwise reach the
    // caller's array, as far as the compiler knows, and every step would load them again. The
    // rows of turned are aligned and `from` is a multiple of W, so every step's loads are too.
    float* lines[numLines];
    for (size_t k = 0; k < numLines; ++k)
        lines[k] = dest[k];
    return inSteps<W> (from, n, [&] (auto width, int t) noexcept
    {
        using L = simd::Load<decltype (width)::value>;
        decltype (L::all (0.0f)) v[numLines];
        for (size_t k = 0; k < numLines; ++k)
            v[k] = L::aligned (turned[k] + t);
        mixLines (v, L::at (y + t));
        for (size_t k = 0; k < numLines; ++k)
            simd::store (lines[k] + t, v[k]);
    });
}

template <int W>
void turnAndSum (const float (*o)[numLines], float (*turned)[maxRun], float* sumLeft, float* sumRight, int n) noexcept
{
    inSteps<W> (0, n, [&] (auto width, int t) noexcept
    {
        constexpr int w = decltype (width)::value;
        using L = simd::Load<w>;
        using F = simd::Floats<w>;
        F v[numLines];
        for (int h = 0; h < numLines / w; ++h)
        {
            F rows[w];
            for (int i = 0; i < w; ++i)
                rows[i] = L::aligned (o[t + i] + w * h);
            simd::transpose (rows); // line w h + j over the w samples
            for (int j = 0; j < w; ++j)
            {
                v[w * h + j] = rows[j];
                simd::storeAligned (turned[w * h + j] + t, rows[j]);
            }
        }
        F left, right;
        sumLines (v, left, right);
        simd::storeAligned (sumLeft + t, left);
        simd::storeAligned (sumRight + t, right);
    });
}

} // namespace qorv::kyt::spaceParts
