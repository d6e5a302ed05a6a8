// Included by the per-width files only: the one body every width runs.

#include "StereoVocabulary.h"

#include "dsp/Series.h"
#include "dsp/StereoPair.h"
#include "dsp/simd/Stereo.h"

namespace qorv::kyt::test
{

template <int W>
StereoResult runStereoVocabulary (const StereoProbe& p)
{
    using namespace simd;
    using S = Stereo<W>;
    using S2 = StereoTwice<W>;
    using P = Pairs<W>;
    using IP = IntPairs<W>;
    const size_t frames = p.x.size() / 4; // four frames from x[i .. i + 7] per probe, overlapping
    StereoResult r;
    const auto put = [] (std::vector<float>& v, S s)
    {
        float two[2];
        s.store (two);
        v.push_back (two[0]);
        v.push_back (two[1]);
    };
    const auto putTwo = [&put] (std::vector<float>& v, S2 s)
    {
        alignas (16) float four[4];
        s.storeTwoAligned (four);
        v.insert (v.end(), four, four + 4);
        put (v, first (s));
        put (v, second (s));
    };
    for (size_t i = 0; i + 8 <= p.x.size() && i / 4 < frames; i += 4)
    {
        const float* x = p.x.data() + i;
        const S a = S::load (x), b = S::load (x + 2), c = S::of (x[4], x[5]), e = S::load (x + 6);
        put (r.sum, a + b);
        put (r.difference, a - b);
        put (r.product, a * b);
        put (r.quotient, a / b);
        put (r.clamped, clampEach (a, -3.0f, 3.0f));
        put (r.flushed, flushTinyEach (a, 1.0e-3f));
        put (r.crossedOver, crossed (a));
        put (r.interpolated, catmullRom (a, b, c, e, S::all (0.375f) * S::of (1.0f, 2.0f)));
        put (r.interpolated, catmullRom (a, b, c, e, 0.7f));
        put (r.followed, followEach (a, b, 0.01f));
        put (r.saturated, padeTanhEach (a));
        put (r.scaled, 0.5f * a + 2.0f);
        r.channels.push_back (a.left());
        r.channels.push_back (a.right());

        const S2 early = S2::loadTwo (x), late = S2::loadTwoAligned (p.x.data() + (i & ~size_t (3)) + 4);
        putTwo (r.firstsOf, firsts (early, late));
        putTwo (r.secondsOf, seconds (early, late));
        put (r.firstOf, first (early));
        put (r.secondOf, second (late));
        putTwo (r.kept, keepNoOlderThan (early, p.ages[i / 4], StereoProbe::limit));
        const auto pair = P::of (p.d[i / 2], p.d[i / 2 + 1]);
        putTwo (r.framed, framesOf (pair));
        S low, high;
        spreadNarrowed (pair, low, high);
        put (r.spreadLow, low);
        put (r.spreadHigh, high);
        putTwo (r.twiceSaturated, flushTinyEach (crossed (padeTanhEach (early * 1.8f) / S2::all (1.8f)) + late, 1.0e-3f));

        const auto other = P::of (p.d[i / 2 + 2], p.d[i / 2 + 3]);
        const auto lowest = min (max (pair, P::all (-1.0)), other), highest = max (pair, other);
        r.lowest.push_back (simd::low (lowest));
        r.lowest.push_back (simd::high (lowest));
        r.highest.push_back (simd::low (highest));
        r.highest.push_back (simd::high (highest));
        r.anyBelow.push_back (any (less (pair, other)) ? 1 : 0);
        const auto whole = truncate (pair), wholeOther = truncate (other);
        const auto sum = whole + wholeOther, difference = whole - wholeOther;
        const auto kept = keepWhere (greater (whole, IP::all (3)), whole) + keepWhere (less (wholeOther, IP::all (-2)), IP::all (7));
        r.intSums.insert (r.intSums.end(), { simd::low (sum), simd::high (sum) });
        r.intDifferences.insert (r.intDifferences.end(), { simd::low (difference), simd::high (difference) });
        r.intKept.insert (r.intKept.end(), { simd::low (kept), simd::high (kept) });
    }

    // Two neighbouring values of a run as a frame, in the vocabulary's probe.
    const auto& v = p.values;
    const size_t n = v.x.size();
    using D = typename P::Type;
    for (auto* out : { &r.pairArithmetic, &r.pairLowest, &r.pairFlushed, &r.pairNarrowed, &r.pairLanes })
        out->assign (n, 0.0f);
    for (auto* out : { &r.pairWidened, &r.pairDoubleLowest, &r.pairQuotients, &r.pairExpShort, &r.pairTanShort })
        out->assign (n, 0.0);
    const auto keepDoubles = [] (std::vector<double>& out, size_t i, D x)
    {
        out[i] = simd::low (x);
        out[i + 1] = simd::high (x);
    };
    for (size_t i = 0; i + 2 <= n; i += 2)
    {
        const S x = S::load (v.x.data() + i), y = S::of (v.inRange[i], v.inRange[i + 1]);
        ((x + y) * x - S::all (0.5f)).store (r.pairArithmetic.data() + i);
        min (x, y).store (r.pairLowest.data() + i);
        flushTinyEach (x, 1.0e-3f).store (r.pairFlushed.data() + i);
        const auto d = P::of (v.d[i], v.d[i + 1]), e = P::of (v.e[i], v.e[i + 1]);
        narrow (d).store (r.pairNarrowed.data() + i);
        r.pairLanes[i] = y.left();
        r.pairLanes[i + 1] = y.right();
        keepDoubles (r.pairWidened, i, widen (x));
        keepDoubles (r.pairDoubleLowest, i, min (d, e));
        keepDoubles (r.pairQuotients, i, d / e);
        // Inside the short forms' ranges: |x| <= 1.5 for e^x, pi / 4 for tan.
        keepDoubles (r.pairExpShort, i, expShort (widen (y) * Fill<D>::all (0.012)));
        keepDoubles (r.pairTanShort, i, tanShort (widen (y) * Fill<D>::all (0.006)));
    }

    // Two stereo stages side by side, the second a sample behind: (a0, a1, b0, b1) for a probe
    // pair a and the next pair b, then the right-first frames of a, then b's and a's frames taken
    // back out.
    r.stacked.assign (4 * n, 0.0f);
    for (size_t i = 0; i + 4 <= n; i += 4)
    {
        const S a = S::load (v.x.data() + i), b = S::load (v.x.data() + i + 2);
        float* out = r.stacked.data() + 4 * i;
        alignas (16) float four[4];
        firsts (a, b).storeTwoAligned (four);
        std::copy (four, four + 4, out);
        framesRightFirst (a).storeTwoAligned (four);
        std::copy (four, four + 4, out + 4);
        first (firsts (b, a)).store (out + 8);
        second (firsts (b, a)).store (out + 10);
        firsts (a, b).storeSecond (out + 12);
    }

    // Zipped and unzipped a batch at a time.
    alignas (32) float zipped[16];
    for (size_t i = 0; i + W <= p.x.size() / 2; i += W)
    {
        const auto a = Load<W>::at (p.x.data() + i), b = Load<W>::at (p.x.data() + p.x.size() / 2 + i);
        storeZipped (zipped, a, b);
        r.zipped.insert (r.zipped.end(), zipped, zipped + 2 * W);
        Floats<W> evens, odds;
        loadUnzipped (zipped, evens, odds);
        alignas (32) float back[8];
        store (back, evens);
        r.evens.insert (r.evens.end(), back, back + W);
        store (back, odds);
        r.odds.insert (r.odds.end(), back, back + W);
    }
    return r;
}

} // namespace qorv::kyt::test
