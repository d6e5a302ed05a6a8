#include "engine/space/LineNetwork.h"

#include "engine/space/Kinds.h"

#include "dsp/Smoother.h"

namespace qorv::kyt::spaceParts
{

bool LineNetwork::delaysInside() const noexcept
{
    // Whether every delay the kind can reach at this rate lies between the clamps of 2 and
    // the line's longest, a sample to spare: the scale is never below the kind's base (the size
    // is never below 0) nor above maxScale, and no line swings further than 1.16 x modulation.
    const auto& profile = spaceKindProfiles[(size_t) kind];
    const double samplesPerMs = sampleRate / 1000.0;
    const double reach = (double) profile.modulation * 1.2;
    bool inside = spaceLineMs[0] * profile.scaleBase * samplesPerMs - reach >= 3.0;
    for (size_t k = 0; k < numLines; ++k)
        inside = inside && spaceLineMs[k] * maxScale * samplesPerMs + reach <= lineLongest[k] - 1.0;
    return inside;
}

bool LineNetwork::settled() const noexcept
{
    // Where most lines swing (CLOUD), working the lines side by side per sample costs less.
    return swingingLines <= 2 && baseSize == smoothedSize && baseKind == kind && baseRate == sampleRate
           && follow (smoothedSize, sizeTarget, sizeGlide) == smoothedSize;
}

void LineNetwork::read (int n, float (*o)[numLines], simd::Width width) noexcept
{
    bool full = true;
    for (const auto& line : lines)
        full = full && line.isFull();
    if (full && settled())
    {
        simd::atWidth (width, [&] (auto w) noexcept { readSettled<w> (*this, n, o); });
        return;
    }

    // A new kind or rate first gets its lines' swings and longest delays; the bases are worked
    // out again at the run's first sample, for the size it glides to.
    if (baseKind != kind || baseRate != sampleRate)
        workOutLineBases();
    const bool filling = ! full;
    const bool everyLineSwings = kind == (int) SpaceKind::cloud;
    const bool clamped = ! delaysInside(); // filling reads clamped whatever this says
    simd::atWidth (width, [&] (auto w) noexcept { readSideBySide<w> (*this, n, o, filling, everyLineSwings, clamped); });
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
