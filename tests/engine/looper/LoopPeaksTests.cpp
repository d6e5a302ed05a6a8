#include "engine/looper/LoopPeaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace qorv::kyt;

TEST (LoopPeaks, RebuildReadsABoundedNumberOfFramesPerChunkAndNeverShowsHalfABin)
{
    // At 96 kHz a bin (4800 frames) is wider than a chunk's share: its peak must wait until the
    // bin is whole. At 4 kHz a chunk's share holds many bins.
    for (const double rate : { 4000.0, 44100.0, 96000.0 })
    {
        const int binWidth = (int) (0.05 * rate);
        const int frames = (int) (32.0 * rate) - 7; // the last bin short

        LoopBuffers buffers;
        buffers.prepare (frames);
        constexpr int layer = 2;
        buffers.make (layer); // the first spare is made on demand, as a loop handed in makes it
        std::vector<float> expected (LoopPeaks::numPeaks, 0.0f);
        std::uint32_t seed = 4711u;
        for (int f = 0; f < frames; ++f)
        {
            const int bin = f / binWidth;
            const float scale = 0.1f + 0.8f * (float) ((bin * 37) % 101) / 101.0f;
            for (int c = 0; c < LoopBuffers::numChannels; ++c)
            {
                const float v = scale * ((float) ((seed = seed * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f);
                buffers.channel (layer, c)[f].store (v);
                expected[(size_t) bin] = std::max (expected[(size_t) bin], std::abs (v));
            }
        }

        LoopTelemetry shown;
        LoopPeaks peaks (shown.peaks);
        peaks.prepare (rate);
        peaks.clear();
        peaks.startRefresh();

        int chunks = 0, halfBins = 0;
        while (peaks.refreshing() && chunks < 100000)
        {
            peaks.beginChunk();
            peaks.refresh (buffers, layer, frames);
            ++chunks;
            EXPECT_LE (peaks.framesScannedThisChunk(), LoopPeaks::refreshFramesPerChunk) << rate;
            for (int b = 0; b < LoopPeaks::numPeaks; ++b)
            {
                const float p = shown.peaks[b].load();
                halfBins += p != 0.0f && p != expected[(size_t) b] ? 1 : 0;
            }
        }

        EXPECT_EQ (halfBins, 0) << rate << " Hz: a bin was shown before it was whole";
        EXPECT_EQ (chunks, (frames + LoopPeaks::refreshFramesPerChunk - 1) / LoopPeaks::refreshFramesPerChunk) << rate;
        const int bins = (frames + binWidth - 1) / binWidth;
        for (int b = 0; b < LoopPeaks::numPeaks; ++b)
            ASSERT_EQ (shown.peaks[b].load(), b < bins ? expected[(size_t) b] : 0.0f) << rate << " Hz, bin " << b;
    }
}

TEST (LoopPeaks, WritesKeepARunningPeakPerBin)
{
    constexpr double rate = 1000.0; // 50 frames a bin
    LoopTelemetry shown;
    LoopPeaks peaks (shown.peaks);
    peaks.prepare (rate);
    peaks.clear();

    const struct Write
    {
        int frame;
        float peak;
        int bin;
        float shown;
    } writes[] {
        { 0, 0.2f, 0, 0.2f },
        { 10, 0.5f, 0, 0.5f },      // grows
        { 49, 0.1f, 0, 0.5f },      // a quieter frame keeps the peak
        { 50, 0.3f, 1, 0.3f },      // the next bin starts from its first write
        { 20, 0.1f, 0, 0.1f },      // back in bin 0 (the next pass of an overdub): starts over
        { 999999, 0.7f, LoopPeaks::numPeaks - 1, 0.7f }, // past the last bin: held in it
        { -5, 0.4f, 0, 0.4f },
    };
    for (const auto& w : writes)
    {
        peaks.update (w.frame, w.peak);
        EXPECT_EQ (shown.peaks[w.bin].load(), w.shown) << "frame " << w.frame;
    }

    peaks.startRefresh();
    peaks.startRecording();
    EXPECT_EQ (shown.peaks[1].load(), 0.0f) << "a recording starts with an empty display";
    EXPECT_TRUE (peaks.refreshing()) << "and leaves a rebuild alone";
    peaks.clear();
    EXPECT_FALSE (peaks.refreshing());
}
