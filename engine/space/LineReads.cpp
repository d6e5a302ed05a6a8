#include "engine/space/LineNetwork.h"

#include "engine/space/Kinds.h"

namespace qorv::kyt::spaceParts
{

void LineNetwork::read (int n, float (*o)[numLines], simd::Width width) noexcept
{
    bool full = true;
    for (const auto& line : lines)
        full = full && line.isFull();
    if (! full)
    {
        readFilling (n, o, width);
        return;
    }
    if (settled())
    {
        simd::atWidth (width, [&] (auto w) noexcept { readSettled<w> (*this, n, o); });
        return;
    }

    // A new kind or rate first gets its lines' swings and longest delays; the bases are worked
    // out again at the run's first sample, for the size it glides to, as stepModulation does.
    if (baseKind != kind || baseRate != sampleRate)
        workOutLineBases();
    const bool everyLineSwings = kind == (int) SpaceKind::cloud;
    const bool clamped = ! delaysInside();
    simd::atWidth (width, [&] (auto w) noexcept { readGliding<w> (*this, n, o, everyLineSwings, clamped); });
}

void LineNetwork::mixIn (const float (*turned)[maxRun], const float* y, int n, simd::Width width) noexcept
{
    // The mix, with the input, back into the lines; the run never wraps a write index.
    float* dest[numLines];
    for (size_t k = 0; k < numLines; ++k)
        dest[k] = lines[k].samples() + lines[k].writeIndex();
    simd::atWidth (width, [&] (auto w) noexcept { mixIntoLines<w> (dest, turned, y, 0, n); });
    for (auto& line : lines)
        line.advanceBy (n);
}

} // namespace qorv::kyt::spaceParts
