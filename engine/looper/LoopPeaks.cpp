#include "engine/looper/LoopPeaks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorv::kyt
{

void LoopPeaks::clear() noexcept
{
    peakBin = -1;
    forgetBinFrames();
    binPeak = 0.0f;
    refreshCursor = -1;
    refreshPeak = 0.0f;
    for (auto& p : shown)
        p.store (0.0f, std::memory_order_relaxed);
}

void LoopPeaks::startRecording() noexcept
{
    peakBin = -1;
    forgetBinFrames();
    binPeak = 0.0f;
    for (auto& p : shown)
        p.store (0.0f, std::memory_order_relaxed);
}

int LoopPeaks::binOf (int frame) const noexcept
{
    return std::clamp ((int) (frame / (binSeconds * sampleRate)), 0, numPeaks - 1);
}

void LoopPeaks::enterBin (int frame) noexcept
{
    const int bin = binOf (frame);
    if (bin != peakBin)
    {
        peakBin = bin;
        binPeak = 0.0f;
    }
    // binOf never falls as the frame grows: the bin's edges are found from a guess a frame
    // or so away.
    const double width = binSeconds * sampleRate;
    constexpr int none = std::numeric_limits<int>::min(), beyond = std::numeric_limits<int>::max();
    int first = none;
    if (bin > 0)
    {
        first = std::min (frame, (int) (bin * width));
        while (binOf (first) < bin)
            ++first;
        while (binOf (first - 1) == bin)
            --first;
    }
    int end = beyond;
    if (bin < numPeaks - 1)
    {
        end = std::max (frame + 1, (int) ((bin + 1) * width));
        while (binOf (end - 1) > bin)
            --end;
        while (binOf (end) == bin)
            ++end;
    }
    peakBinFirst = first;
    peakBinEnd = end;
}

void LoopPeaks::refresh (const LoopBuffers& buffers, int layer, int length) noexcept
{
    if (refreshCursor < 0 || length <= 0)
        return;

    // A bin may take several chunks at a high rate: its running peak waits in refreshPeak, and
    // the bin is published once it is whole, so the display never shows half a bin's peak.
    const auto* left = buffers.channel (layer, 0);
    const auto* right = buffers.channel (layer, 1);
    const int binWidth = std::max (1, (int) (binSeconds * sampleRate));
    const int end = std::min (refreshCursor + refreshFramesPerChunk, length);
    int frame = refreshCursor;
    while (frame < end)
    {
        const int bin = frame / binWidth;
        if (frame == bin * binWidth) // every rebuild starts at frame 0, a bin start
            refreshPeak = 0.0f;
        const int binEnd = std::min ((bin + 1) * binWidth, length);
        float peak = refreshPeak;
        for (const int last = std::min (binEnd, end); frame < last; ++frame)
            peak = std::max ({ peak, std::abs (left[frame].load (std::memory_order_relaxed)),
                               std::abs (right[frame].load (std::memory_order_relaxed)) });
        refreshPeak = peak;
        if (frame == binEnd)
            shown[std::min (bin, numPeaks - 1)].store (peak, std::memory_order_relaxed);
    }
    scannedThisChunk += end - refreshCursor;
    refreshCursor = end < length ? end : -1;
}

} // namespace qorv::kyt
