// Included by the per-width files only: AGE's kernels, one body for every width.

#include "engine/age/AgeKernels.h"

#include "dsp/simd/Batch.h"
#include "dsp/simd/Steps.h"

namespace qorv::kyt::ageKernels
{

template <int W>
void moves (const Glides& g, const float* t, float* moves, int count) noexcept
{
    using namespace simd;
    using L = Load<W>;
    const auto wowFrom = L::all (g.wowFrom), wowSpan = L::all (g.wowSpan);
    const auto flutterFrom = L::all (g.flutterFrom), flutterSpan = L::all (g.flutterSpan);
    const auto zero = L::all (0.0f), one = L::all (1.0f);
    for (int i = 0; i < count; i += W)
    {
        const auto at = L::at (t + i);
        const auto sum = (wowFrom + wowSpan * at) + (flutterFrom + flutterSpan * at);
        store (moves + i, keepWhere (less (zero, sum), one));
    }
}

template <int W>
void delays (const Glides& g, const DelayShape& shape, const float* t, const double* wowSine, const double* flutterSine,
             const double* overtoneSine, const float* moves, float* delays, int count) noexcept
{
    using namespace simd;
    using L = Load<W>;
    const auto wowFrom = L::all (g.wowFrom), wowSpan = L::all (g.wowSpan);
    const auto flutterFrom = L::all (g.flutterFrom), flutterSpan = L::all (g.flutterSpan);
    const auto zero = L::all (0.0f), half = L::all (0.5f), none = L::all (-1.0f);
    const auto wowDepth = L::all (shape.wowDepth), flutterDepth = L::all (shape.flutterDepth);
    const auto flutterWeight = L::all (0.35f), overtoneWeight = L::all (0.15f), maxDelay = L::all (shape.maxDelay);
    for (int i = 0; i < count; i += W)
    {
        const auto at = L::at (t + i);
        const auto wowAmount = wowFrom + wowSpan * at;
        const auto flutterAmount = flutterFrom + flutterSpan * at;
        const auto wowPart = (wowAmount * wowDepth) * (half + half * narrow (L::at (wowSine + i)));
        const auto flutterShape = (half + flutterWeight * narrow (L::at (flutterSine + i)))
                                  + overtoneWeight * narrow (L::at (overtoneSine + i));
        const auto flutterPart = (flutterAmount * flutterDepth) * flutterShape;
        auto delay = zero + keepWhere (less (zero, wowAmount), wowPart);
        delay = delay + keepWhere (less (zero, flutterAmount), flutterPart);
        // Held to 0 .. maxDelay: the delay is never NaN nor -0.
        delay = min (max (delay, zero), maxDelay);
        store (delays + i, select (less (zero, L::at (moves + i)), delay, none));
    }
}

template <int W>
void readPoints (int head, int size, const float* delays, int* heads, int* index, int* next, float* part, int count) noexcept
{
    using namespace simd;
    using L = Load<W>;
    const auto sizes = L::all (size), lastIndex = L::all (size - 1), ones = L::all (1), step = L::all (W);
    const auto sizeD = L::all ((double) size), zeroD = L::all (0.0);
    // A run is shorter than the line: each write index wraps at most once.
    auto h = L::counting (head);
    for (int i = 0; i < count; i += W)
    {
        h = h - keepWhere (less (lastIndex, h), sizes);
        store (heads + i, h);
        auto position = toDouble (h) - widen (L::at (delays + i));
        position = position + keepWhere (less (position, zeroD), sizeD);
        auto whole = truncate (position);
        store (part + i, narrow (position - toDouble (whole)));
        // A position a hair below 0 rounds up to the whole length.
        whole = whole - keepWhere (less (lastIndex, whole), sizes);
        store (index + i, whole);
        const auto after = whole + ones;
        store (next + i, zeroWhere (equal (after, sizes), after));
        h = h + step;
    }
}

namespace detail
{
    template <int W>
    QORV_SIMD_INLINE void lossImageAt (int i, const float* amount, const float* filteredLeft, const float* filteredRight,
                                       const float* noise, const float* bypass, float* left, float* right) noexcept
    {
        using namespace simd;
        using L = Load<W>;
        const auto half = L::all (0.5f), one = L::all (1.0f), zero = L::all (0.0f);
        const auto lossAmount = L::at (amount + i);
        const auto fl = L::at (filteredLeft + i), fr = L::at (filteredRight + i);
        const auto mid = half * (fl + fr);
        const auto side = (half * (fl - fr)) * (one - L::all (0.7f) * lossAmount);
        // The bypass held to 0 .. 1 (a NaN to 0).
        const auto b = L::at (bypass + i);
        const auto held = keepWhere (lessEqual (zero, b), min (b, one));
        const auto hiss = (((L::at (noise + i) * lossAmount) * lossAmount) * L::all (0.006f)) * (one - held);
        const auto on = less (zero, lossAmount);
        store (left + i, select (on, (mid + side) + hiss, L::at (left + i)));
        store (right + i, select (on, (mid - side) + L::all (0.8f) * hiss, L::at (right + i)));
    }
} // namespace detail

template <int W>
void lossImage (const float* amount, const float* filteredLeft, const float* filteredRight, const float* noise,
                const float* bypass, float* left, float* right, int count) noexcept
{
    simd::overSamples<W> (0, count, [=] (auto lanes, int i) noexcept
    {
        detail::lossImageAt<decltype (lanes)::value> (i, amount, filteredLeft, filteredRight, noise, bypass, left, right);
    });
}

} // namespace qorv::kyt::ageKernels
