// Included by the per-width files only: the one kernel body every width runs.

#include "Vocabulary.h"

#include "dsp/Exp2.h"
#include "dsp/Tanh.h"
#include "dsp/simd/Batch.h"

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
    for (auto* v : { &r.selected, &r.absolute })
        v->assign (n, 0.0f);
    for (auto* v : { &r.widened, &r.keptDoubles })
        v->assign (n, 0.0);
    r.stereoRuns.assign (4 * n, 0);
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
        store (r.widened.data() + i, widen (x));
        store (r.keptDoubles.data() + i, keepWhere (less (x, y), d));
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
