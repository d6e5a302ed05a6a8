// Included by the per-width files only: the one kernel body every width runs.

#include "Vocabulary.h"

#include "dsp/DspShared.h"
#include "dsp/Exp2.h"
#include "dsp/SafeInput.h"
#include "dsp/Tanh.h"
#include "dsp/simd/Batch.h"
#include "dsp/StereoPair.h"
#include "dsp/simd/Int16Frames.h"
#include "dsp/simd/LineGathers.h"
#include "dsp/simd/Registers.h"

namespace qorv::kyt::test
{

template <int W>
VocabularyResult runVocabulary (const VocabularyProbe& p)
{
    using namespace simd;
    using L = Load<W>;
    using F = Floats<W>;
    const size_t n = p.x.size();
    VocabularyResult r;
    for (auto* v : { &r.exp2, &r.exp2WithinRange, &r.padeTanh, &r.flushed, &r.negated, &r.narrowed, &r.kept, &r.lowest,
                     &r.highest, &r.fromInts, &r.powers, &r.hadamard, &r.pair0, &r.pair1, &r.slot0, &r.slot1, &r.transposed })
        v->assign (n, 0.0f);
    for (auto* v : { &r.truncated, &r.rounded, &r.low16, &r.high16, &r.lanes })
        v->assign (n, 0);
    for (auto* v : { &r.selected, &r.absolute, &r.roots })
        v->assign (n, 0.0f);
    for (auto* v : { &r.widened, &r.keptDoubles, &r.addedInRegister })
        v->assign (n, 0.0);
    r.stereoRuns.assign (4 * n, 0);
    r.channelPairs.assign (VocabularyResult::channelPairValues * n, 0.0f);
    r.stereoFolds.assign (n / 2, 0.0f);
    r.keptInRegister.assign (n, 0.0f);
    r.safeInputs.assign (n, 0.0f);
    r.silencedInputs.assign (n, 0.0f);
    for (auto* v : { &r.int16Stores, &r.roundedAny })
        v->assign (n, 0);
    // Two int16 rings made of the pairs, so that frame m of them is int16Pairs[m].
    std::vector<std::int16_t> ringLeft (n), ringRight (n);
    for (size_t m = 0; m < n; ++m)
    {
        ringLeft[m] = (std::int16_t) (std::uint16_t) ((std::uint32_t) p.int16Pairs[m] & 0xffffu);
        ringRight[m] = (std::int16_t) (std::uint16_t) ((std::uint32_t) p.int16Pairs[m] >> 16);
    }

    const auto k = FastExp2Constants<W>::load();
    for (size_t i = 0; i < n; i += W)
    {
        const F x = L::at (p.x.data() + i);
        store (r.exp2.data() + i, fastExp2 (x, k));
        store (r.exp2WithinRange.data() + i, fastExp2WithinRange (L::at (p.inRange.data() + i), k));
        store (r.padeTanh.data() + i, padeTanh (L::at (p.inRange.data() + i)));
        store (r.flushed.data() + i, flushBelow (x, L::all (1.0e-3f)));
        store (r.negated.data() + i, negate (x));
        const auto d = L::at (p.d.data() + i), e = L::at (p.e.data() + i);
        store (r.narrowed.data() + i, narrow (d));
        store (r.kept.data() + i, keepWhere (greater (d, e), x) + zeroWhere (less (x, L::all (0.5f)), x));
        store (r.lowest.data() + i, min (x, L::at (p.inRange.data() + i)));
        store (r.highest.data() + i, max (x, L::at (p.inRange.data() + i)));
        const auto y = L::at (p.inRange.data() + i);
        store (r.selected.data() + i, select (lessEqual (x, y), x, negate (y)));
        store (r.absolute.data() + i, abs (x));
        store (r.roots.data() + i, squareRoot (x));
        store (r.widened.data() + i, widen (x));
        store (r.keptDoubles.data() + i, keepWhere (less (x, y), d));
        // e added where the probe is the first or the last of eight, through the registers of a
        // width's first and last lanes only: the other lanes there add 0, the rest nothing.
        alignas (32) double first[W], last[W];
        for (int j = 0; j < W; ++j)
        {
            const size_t at = i + (size_t) j;
            first[j] = at % 8 == 0 ? p.e[at] : 0.0;
            last[j] = at % 8 == 7 ? p.e[at] : 0.0;
        }
        store (r.addedInRegister.data() + i, addInRegisterOf<0> (addInRegisterOf<W - 1> (d, L::at (last)), L::at (first)));
        const auto whole = truncate (d);
        store (r.truncated.data() + i, whole);
        const auto rounded = roundToInt (L::at (p.inRange.data() + i));
        store (r.rounded.data() + i, rounded);
        store (r.fromInts.data() + i, toFloat (whole) + narrow (toDouble (rounded)));
        store (r.powers.data() + i, powerOfTwo (roundToInt (L::all (0.25f) * L::at (p.inRange.data() + i))));
        const auto pairs = L::at (p.int16Pairs.data() + i);
        store (r.low16.data() + i, lowInt16 (pairs));
        store (r.high16.data() + i, highInt16 (pairs));
        for (int j = 0; j < W; ++j)
            r.lanes[i + (size_t) j] = lane (pairs, j);

        // Lane j reads line (i + j) % 8 at its own index, as SPACE's eight lines are read.
        const float* lines[W];
        for (int j = 0; j < W; ++j)
            lines[j] = p.ring.data() + VocabularyProbe::ringLength * ((i + (size_t) j) % 8);
        const auto index = L::at (p.indices.data() + i);
        F y0, y1;
        pairsAt (lines, index, y0, y1);
        store (r.pair0.data() + i, y0);
        store (r.pair1.data() + i, y1);
        slotsAt (lines, index, index + L::all (1), y0, y1);
        store (r.slot0.data() + i, y0);
        store (r.slot1.data() + i, y1);

        // Lane j reads the four stereo frames from its index (one on, so never below 1), as
        // GRAIN's voices read the memory.
        Ints<W> runs[4];
        stereoRunsAt (ringLeft.data(), ringRight.data(), index + L::all (1), runs);
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < W; ++j)
                r.stereoRuns[4 * (i + (size_t) j) + (size_t) k] = lane (runs[k], j);

        std::int16_t stored[W];
        storeInt16 (stored, lowInt16 (pairs));
        for (int j = 0; j < W; ++j)
            r.int16Stores[i + (size_t) j] = stored[j];
        store (r.roundedAny.data() + i, roundToInt (x * L::all (3.0e7f)));
        store (r.keptInRegister.data() + i, keepInRegister (x));
    }

    // The input cleaner over a buffer whose end is no whole batch: W at a time, then one by one.
    if (const int walked = (int) n - 3; walked > 0)
    {
        safeInputs<W> (p.x.data(), r.safeInputs.data(), walked);
        safeInputs<W, Infinities::silenced> (p.x.data(), r.silencedInputs.data(), walked);
    }

    // Both channels of the probe's four frames side by side, as the memory's reads take them, and
    // a Catmull-Rom read between them; the same pair at every width from four.
    using Frame = Stereo<W>;
    for (size_t i = 0; i < n; ++i)
    {
        Frame y[4];
        const size_t first = (size_t) p.indices[i];
        scaledFramesAt (ringLeft.data() + first, ringRight.data() + first, 1.0f / 16384.0f, y);
        float* out = r.channelPairs.data() + VocabularyResult::channelPairValues * i;
        for (int k = 0; k < 4; ++k)
        {
            out[2 * k] = y[k].left();
            out[2 * k + 1] = y[k].right();
        }
        const auto read = catmullRom (y[0], y[1], y[2], y[3], Frame::all (std::abs (p.inRange[i]) / 128.0f));
        out[8] = read.left();
        out[9] = read.right();
    }

    // Four lanes of sums a channel, the left from four probes and the right from the next four.
    for (size_t g = 0; g + 8 <= n; g += 8)
    {
        StereoFloats sums;
        if constexpr (W == 1)
        {
            float left[4], right[4];
            for (int k = 0; k < 4; ++k)
                left[k] = p.x[g + (size_t) k], right[k] = p.x[g + 4 + (size_t) k];
            sums = foldStereo (left, right);
        }
        else
        {
            using Four = Load<(W > 4 ? 4 : W)>; // the sums keep four lanes at eight too
            sums = foldStereo (Four::at (p.x.data() + g), Four::at (p.x.data() + g + 4));
        }
        r.stereoFolds[g / 4] = sums.left();
        r.stereoFolds[g / 4 + 1] = sums.right();
    }

    // The Hadamard mix: lane j mixes the eight values of group g + j.
    for (size_t g = 0; g + W <= n / 8; g += W)
    {
        alignas (32) float lanes[8][W];
        F v[8];
        for (int m = 0; m < 8; ++m)
        {
            for (int j = 0; j < W; ++j)
                lanes[m][j] = p.x[(g + (size_t) j) * 8 + (size_t) m];
            v[m] = L::at (lanes[m]);
        }
        hadamard8 (v);
        for (int m = 0; m < 8; ++m)
        {
            store (lanes[m], v[m]);
            for (int j = 0; j < W; ++j)
                r.hadamard[(g + (size_t) j) * 8 + (size_t) m] = lanes[m][j];
        }
    }

    // W rows of W turned round, block by block.
    for (size_t b = 0; b + W * W <= n; b += W * W)
    {
        F rows[W];
        for (int i = 0; i < W; ++i)
            rows[i] = L::at (p.x.data() + b + (size_t) (i * W));
        transpose (rows);
        for (int i = 0; i < W; ++i)
            store (r.transposed.data() + b + (size_t) (i * W), rows[i]);
    }
    return r;
}

} // namespace qorv::kyt::test
