#pragma once

// The loop display: one peak per 0.05 s bin of the loop, published into the telemetry's peaks.
// While a recording or an overdub runs, each bin keeps a running peak of the frames written into
// it. After the active layer changes as a whole (UNDO, REDO, a taken loop, an undone CLEAR) the
// bins are rebuilt from the layer, at most refreshFramesPerChunk frames per chunk, so the cost
// per chunk is bounded and a 32 s loop is rebuilt in a quarter of a second of chunks at any rate.
// Audio thread only, apart from prepare.

#include "engine/Telemetry.h"
#include "engine/looper/LoopBuffers.h"

#include <algorithm>

namespace qorv::kyt
{

class LoopPeaks
{
public:
    static constexpr int numPeaks = LoopTelemetry::numPeaks;
    static constexpr double binSeconds = 0.05;
    static constexpr int refreshFramesPerChunk = 4096;

    using Peaks = std::atomic<float>[numPeaks];

    /** Publishes into `peaks` (relaxed stores), which must outlive it. */
    explicit LoopPeaks (Peaks& peaks) noexcept : shown (peaks) {}

    /** Takes the rate that sets the bin width. Message thread, audio stopped. */
    void prepare (double rate) noexcept
    {
        sampleRate = rate;
        forgetBinFrames();
    }

    /** No loop: every bin 0, no running bin, no rebuild. */
    void clear() noexcept;

    /** A recording starts: every bin 0, the running bin starts afresh. A rebuild under way goes on. */
    void startRecording() noexcept;

    /** `frame` was written with this peak magnitude: its bin's running peak grows. A write into
        another bin than the last one starts that bin's running peak from this write. */
    void update (int frame, float peak) noexcept
    {
        // A write lands in the bin of the last one nearly always: the frames of that bin are
        // known, so the division runs only when the writes move on to another bin.
        if (frame < peakBinFirst || frame >= peakBinEnd)
            enterBin (frame);
        binPeak = std::max (peak, binPeak);
        shown[peakBin].store (binPeak, std::memory_order_relaxed);
    }

    /** Rebuilds every bin from the layer, from frame 0, over the next chunks. */
    void startRefresh() noexcept { refreshCursor = 0; }

    /** Once per chunk: starts the chunk's count of frames scanned. */
    void beginChunk() noexcept { scannedThisChunk = 0; }

    /** The chunk's part of a rebuild: at most refreshFramesPerChunk frames of `layer` (the
        first `length` frames of both channels of that buffer). Nothing without a rebuild
        under way or without a loop. */
    void refresh (const LoopBuffers& buffers, int layer, int length) noexcept;

    /** A rebuild is under way. */
    bool refreshing() const noexcept { return refreshCursor >= 0; }

    /** Frames read by refresh since the last beginChunk. */
    int framesScannedThisChunk() const noexcept { return scannedThisChunk; }

private:
    int binOf (int frame) const noexcept;
    /** A write outside peakBin's frames: the bin of `frame` becomes peakBin (its running peak
        starts afresh when it is another bin) and its frames are found. */
    void enterBin (int frame) noexcept;
    void forgetBinFrames() noexcept { peakBinFirst = peakBinEnd = 0; }

    Peaks& shown;
    double sampleRate = 48000.0;
    int peakBin = -1;           // bin whose running peak is binPeak; -1 none
    int peakBinFirst = 0, peakBinEnd = 0; // the frames of peakBin (first, one past the last); empty none
    float binPeak = 0.0f;
    int refreshCursor = -1;     // next frame of the rebuild; -1 none
    float refreshPeak = 0.0f;   // running peak of the bin the rebuild stopped in
    int scannedThisChunk = 0;
};

} // namespace qorv::kyt
