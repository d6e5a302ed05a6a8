#pragma once

// The memory of one instance (the last 180 seconds of its track), the writer that fills it one
// frame per sample, and the reader that picks the memory the memory qorv plays from and guards
// every read against frames that are not (or no longer) in it.

#include "dsp/DspShared.h"
#include "dsp/StereoPair.h"
#include "dsp/simd/Int16Frames.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace qorv::kyt
{

/** One frame of two channels. */
struct StereoFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

/** The 180-second ring of one instance. Made on the message thread and shared by
    std::shared_ptr between its owner, the band and the instances that read it; audio threads only
    ever hold raw pointers to it (the owners keep it alive). Frame k of the song-so-far sits at
    ring index k mod capacity. */
class MemoryStore
{
public:
    static constexpr double seconds = 180.0;
    static constexpr int minCapacity = 1024;
    static constexpr int numBarStarts = 1024;
    static constexpr int numOverviewBins = 1800;
    /** The stored value of 1.0; the ring holds about ±2.0. */
    static constexpr float unitValue = 16384.0f;
    static constexpr int maxStored = 32767;

    /** Frames per channel for a rate: 180 seconds, but 1024 when that is not above 1024. */
    static int capacityFor (double rate) noexcept;

    /** Message thread. */
    static std::shared_ptr<MemoryStore> make (double rate);

    explicit MemoryStore (double rate);

    /** Back to the state of a new store, in place. Message thread, while the owner's audio is
        stopped. */
    void clear() noexcept;

    /** x × 16384, rounded to the nearest integer (ties to even), clamped to ±32767; NaN is 0. */
    static std::int16_t toStored (float x) noexcept;

    /** Catmull-Rom read at a fractional ring position; the neighbours wrap around the ring. */
    StereoFrame readCubic (double position) const noexcept;

    /** Catmull-Rom read at frame `frame` + t of the song-so-far (0 <= t < 1). */
    StereoFrame readCubicAt (std::int64_t frame, float t) const noexcept;

    /** Catmull-Rom read at ring index `index` (0 <= index < capacity) + t (0 <= t < 1). */
    StereoFrame readCubicAtIndex (int index, float t) const noexcept;

    /** Ring index of a frame of the song-so-far (also for frames below 0). */
    int ringIndex (std::int64_t frame) const noexcept;

    /** Whether an instance running at engineRate may read this memory: within 1 Hz of its rate,
        since a reader plays frames as they are, without resampling. */
    bool readableAt (double engineRate) const noexcept { return std::abs (sampleRate - engineRate) < 1.0; }

    // Set at construction and never changed, so any thread that holds a pointer reads them
    // without synchronisation.
    const double sampleRate;
    const int capacity;
    /** Identity of this store; a new store at a recycled address still gets a new serial. */
    const std::uint64_t serial;

    // The ring. Written by the owner's audio thread only; other instances read it with plain
    // loads (a sample overwritten during a read is only a glitch, and readers keep clear of the
    // writer by a margin).
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;

    /** Frames written since the store was made. Owner's audio thread stores with release order
        after each frame or run of frames (after their samples and bar starts); readers on other
        audio threads load with acquire order, so every frame below the loaded count is in the
        ring. */
    std::atomic<std::int64_t> totalWritten { 0 };

    /** For song bar b (0-based), the value of totalWritten at which it began; -1 while it has not
        begun. Owner's audio thread stores relaxed; readers and the editor load relaxed (each
        entry stands on its own). */
    std::atomic<std::int64_t> barStart[numBarStarts];

    /** Largest magnitude written in each 1/1800 of the ring, by ring position. Owner's audio
        thread stores relaxed; the editor loads relaxed. */
    std::atomic<float> overview[numOverviewBins];

    /** Song bar being written + 1; 0 while none. Stored relaxed by the owner's audio thread after
        every sub-block; loaded relaxed by readers and the editor. */
    std::atomic<int> currentBar { 0 };

private:
    void clearMarks() noexcept;
};

/** What the memory writer needs for a chunk. */
struct WriterSettings
{
    float regen = 0.0f;              // share of the memory qorv fed back into the memory, 0..1.2 (`qorv_regen`)
    float switchGain = 1.0f;         // the memory qorv's smoothed on-switch gain, 0..1; scales REGEN
    bool capture = false;            // nothing is written: the memory stands still
    double samplesPerBeat = 24000.0; // of the chunk
};

/** Writes the instance's own memory, one frame per sample, with REGEN, bar starts and the
    overview. Audio thread except prepare and reset. */
class MemoryWriter
{
public:
    /** What REGEN feeds back passes a high-pass this far below the audio band: the memory qorv
        can play a constant offset back louder than it came (overlapping grains add it up), and
        fed back it would grow until the memory held nothing else. */
    static constexpr double feedbackHighPassHz = 10.0;

    /** When CAPTURE lets go, the frames written next meet the last frame written before it
        across a gap in time. This long (seconds) the writer fades from what followed that frame
        (kept while CAPTURE began) into the new input, so nothing that plays across the join
        clicks. */
    static constexpr double spliceSeconds = 0.006;

    /** Takes the own store (the caller keeps it alive), sizes what it keeps for the CAPTURE
        splice for the store's rate and resets. Message thread, audio stopped. */
    void prepare (MemoryStore* ownStore);

    /** Clears the own store and starts writing at its first frame (message thread). */
    void reset() noexcept;

    void setSettings (const WriterSettings& settings) noexcept;

    /** One frame: the input pair of the chunk, the memory qorv's output pair, the beat clock at
        this sample (beats) and whether it runs. */
    void process (StereoFrame in, StereoFrame qorv, double beatClock, bool beatClockRuns) noexcept;

    /** process over the run of frames begin .. end - 1 of a chunk: frame i takes in[i] and qorv[i]
        at the beat clock beatStart + i x beatPerSample while it runs (beatStart throughout while it
        stands), the chunk's clock to the bit. The store's count of frames written is published
        after the run at the latest. */
    void process (const float* inLeft, const float* inRight, const float* qorvLeft, const float* qorvRight,
                  int begin, int end, double beatStart, double beatPerSample, bool beatClockRuns) noexcept;

    /** The own store's currentBar := the song bar being written + 1 (after every sub-block). */
    void publishCurrentBar() noexcept;

    int writeIndex() const noexcept { return index; }
    std::int64_t framesWritten() const noexcept { return written; }
    std::int64_t lastBar() const noexcept { return bar; }
    int currentBar() const noexcept { return bar < 0 ? 0 : (int) bar + 1; }

    /** Knee and width of the soft clip of what REGEN feeds back (largest magnitude 1.2). */
    static constexpr float regenKnee = 0.9f;
    static constexpr float regenWidth = 0.3f;

private:
    /** What the writer writes this sample: the input with the memory qorv's output fed back. */
    StereoFrame feedBack (StereoFrame in, StereoFrame qorv) noexcept;

    /** process over a run, its frames that are their input as they stand W at a time. */
    template <int W>
    void processRun (const float* inLeft, const float* inRight, const float* qorvLeft, const float* qorvRight,
                     int begin, int end, double beatStart, double beatPerSample, bool beatClockRuns) noexcept;

    MemoryStore* store = nullptr;
    int index = 0;
    std::int64_t written = 0;
    std::int64_t bar = -1;
    double barLow = 0.0, barHigh = 0.0; // bar positions (beats / 4) in bar `bar`: barLow <= p < barHigh; empty when unknown
    int overviewBin = 0;
    int nextBinStart = 0; // the next write index whose overview bin may differ from overviewBin
    float overviewPeak = 0.0f;
    float regenGain = 0.0f;
    bool holding = false;
    double beatSamples = 24000.0;

    float highPassCoef = 0.0f;
    StereoFrame feedbackLow;             // the low-pass the feedback's high-pass takes away

    // The CAPTURE splice: while CAPTURE holds, the frames that would have followed the last one
    // written are kept; after it, the writer fades from them into the new input.
    std::vector<StereoFrame> spliceTail; // sized in prepare
    int tailFrames = 0;                  // kept since CAPTURE began
    int spliceLength = 0;                // frames of the fade under way
    int spliceFrame = 0;                 // frames of it written
};

/** Picks the memory the memory qorv reads in each chunk (the own one or a FROM memory), keeps its
    "now", and does every read of it: a read of a frame that is not in the memory (not yet
    written, or already overwritten by its writer) is silent. Audio thread except prepare and
    reset. */
class MemoryReader
{
public:
    /** How many blocks another instance's writer may run ahead of the count we loaded. */
    static constexpr int leadBlocks = 4;

    /** The own store and the largest block (message thread). The caller keeps the store alive. */
    void prepare (MemoryStore* ownStore, int maxBlock) noexcept;

    /** Reads the own memory; nothing frozen. */
    void reset() noexcept;

    /** Once per chunk, before the memory qorv's chunk step: counts the chunk in chunksChosen,
        loads the FROM memory and takes it when it was recorded within 1 Hz of engineRate, else
        the own memory; sets this chunk's "now" (frozen under CAPTURE for another memory). The
        stores behind fromStore stay alive while published and after (the band code holds them
        until this chunk count shows that no chunk can still be reading them). */
    void chooseMemory (const std::atomic<MemoryStore*>& fromStore, double engineRate, bool capture,
                       const MemoryWriter& writer) noexcept;

    /** Chunks that have chosen their memory so far. The audio thread increments it just before
        each chunk loads the FROM pointer; both are sequentially consistent, as are the other
        side's store of a new pointer and its reading of this count after that store. So when
        the count has grown past what that reading gave, the chunk that may have taken the old
        pointer has ended and no later chunk takes it: the old memory may go. Audio thread
        writes; any thread reads. */
    std::atomic<std::uint64_t> chunksChosen { 0 };

    /** Every sample, just before the memory qorv: "now" and the span of frames that may be read. */
    void beginSample (const MemoryWriter& writer) noexcept;

    /** Catmull-Rom read at a (fractional) frame of the song-so-far of the read memory; silence
        when any of its four frames lies outside readable span. */
    StereoFrame read (double frame) const noexcept;

    /** Whether all four frames of a read at `frame` are in the memory. */
    bool canRead (double frame) const noexcept;

    /** What reads of this sample need to find their frames in the ring themselves, many at a
        time, with the results of read(): frame f (whole) may be read when
        lowest <= f - now < highest, and lies at ring index ringNow + floor (f) - now, wrapped
        once. */
    struct RingSpan
    {
        const MemoryStore* store = nullptr;
        const std::int16_t* left = nullptr;
        const std::int16_t* right = nullptr;
        int capacity = 1;
        int ringNow = 0;
        double now = 0.0;
        double lowest = 0.0;
        double highest = 0.0;
    };

    /** Fills `span` for this sample; false when read() has to find each frame on its own (no
        memory, or readable frames a ring or more away from "now"). */
    bool ringSpan (RingSpan& span) const noexcept
    {
        if (current == nullptr || current->serial != nowRingSerial || readNow != nowRingFrame
            || oldest - readNow < -(std::int64_t) readCapacity || newest - readNow > (std::int64_t) readCapacity)
            return false;
        span.store = current;
        span.left = current->left.data();
        span.right = current->right.data();
        span.capacity = readCapacity;
        span.ringNow = nowRing;
        span.now = (double) readNow;
        span.lowest = (double) (oldest - readNow + 1);
        span.highest = (double) (newest - readNow - 1);
        return true;
    }

    MemoryStore* store() const noexcept { return current; }
    int capacity() const noexcept { return readCapacity; }
    bool readingOther() const noexcept { return other; }

    /** "Now" in frames written of the read memory, and as a ring index. */
    std::int64_t now() const noexcept { return readNow; }
    double nowIndex() const noexcept { return readNowIndex; }

    /** The oldest and the newest frame that may be read at this sample. */
    std::int64_t oldestReadable() const noexcept { return oldest; }
    std::int64_t newestReadable() const noexcept { return newest; }

    /** Frames another memory's writer may be ahead of what we see: 0 for the own memory. */
    int writerLead() const noexcept { return other ? leadBlocks * blockSize : 0; }

    /** Another memory's count frozen under CAPTURE; -1 when none. */
    std::int64_t frozenCount() const noexcept { return frozen; }

    /** Frames to add to positions held from the previous chunk when this chunk reads another
        memory than the last: heads keep their distance from "now". 0 otherwise. */
    std::int64_t frameShift() const noexcept { return shift; }

private:
    MemoryStore* own = nullptr;
    MemoryStore* current = nullptr;
    int readCapacity = 1;
    int blockSize = 32;
    bool other = false;
    std::uint64_t currentSerial = 0;
    std::int64_t chunkNow = 0;
    std::int64_t readNow = 0;
    double readNowIndex = 0.0;
    std::int64_t oldest = 0;
    std::int64_t newest = -1;
    // The ring index of readNow in the current store, kept up by one step per sample, so that a
    // read finds its index without a 64-bit division.
    int nowRing = 0;
    std::int64_t nowRingFrame = 0;
    std::uint64_t nowRingSerial = 0; // of the store nowRing belongs to; serials start at 1
    std::int64_t frozen = -1;
    // Only compared, never followed: the store may be gone once nobody reads it.
    const MemoryStore* frozenStore = nullptr;
    std::int64_t shift = 0;
};

//==============================================================================
// The reads every voice makes every sample, inline so that the voices' loops hold them, and the
// reader's step of every sample.

inline StereoFrame MemoryStore::readCubicAtIndex (int i, float t) const noexcept
{
    constexpr float scale = 1.0f / unitValue;
    const auto* l = left.data();
    const auto* r = right.data();
    if (i >= 1 && i + 2 < capacity)
    {
        // Away from the ring's ends the four frames lie side by side: both channels at once,
        // each lane through catmullRom's operations.
        using Frame = simd::Stereo<simd::baseWidth>;
        Frame y[4];
        simd::scaledFramesAt (l + i - 1, r + i - 1, scale, y);
        const auto out = catmullRom (y[0], y[1], y[2], y[3], t);
        return { out.left(), out.right() };
    }

    const int before = i == 0 ? capacity - 1 : i - 1;
    const int after = i + 1 < capacity ? i + 1 : i + 1 - capacity;
    const int afterNext = i + 2 < capacity ? i + 2 : i + 2 - capacity;
    return { catmullRom ((float) l[before] * scale, (float) l[i] * scale, (float) l[after] * scale,
                         (float) l[afterNext] * scale, t),
             catmullRom ((float) r[before] * scale, (float) r[i] * scale, (float) r[after] * scale,
                         (float) r[afterNext] * scale, t) };
}

inline void MemoryReader::beginSample (const MemoryWriter& writer) noexcept
{
    if (current == nullptr)
        return;

    if (! other)
    {
        // The frame at the write index is overwritten only after the memory qorv has read.
        readNow = writer.framesWritten();
        readNowIndex = writer.writeIndex();
        newest = readNow - 1;
        oldest = readNow - readCapacity;
    }
    else
    {
        readNow = chunkNow;
        readNowIndex = current->ringIndex (chunkNow);
        const auto published = current->totalWritten.load (std::memory_order_acquire);
        newest = published - 1;
        oldest = published + writerLead() - readCapacity;
    }

    const bool sameStore = current->serial == nowRingSerial;
    if (sameStore && readNow == nowRingFrame)
        return;
    if (sameStore && readNow == nowRingFrame + 1)
        nowRing = nowRing + 1 < readCapacity ? nowRing + 1 : 0;
    else
        nowRing = current->ringIndex (readNow);
    nowRingFrame = readNow;
    nowRingSerial = current->serial;
}

inline StereoFrame MemoryReader::read (double frame) const noexcept
{
    if (current == nullptr)
        return {};
    const double base = std::floor (frame); // NaN fails both comparisons below
    if (! (base - 1.0 >= (double) oldest && base + 2.0 <= (double) newest))
        return {};

    // Readable frames lie within one ring of "now", so one step either way wraps the index.
    const auto whole = (std::int64_t) base;
    const auto offset = whole - readNow;
    const auto t = (float) (frame - base);
    if (current->serial != nowRingSerial || readNow != nowRingFrame || offset <= -readCapacity || offset >= readCapacity)
        return current->readCubicAt (whole, t);
    int index = nowRing + (int) offset;
    if (index < 0)
        index += readCapacity;
    else if (index >= readCapacity)
        index -= readCapacity;
    return current->readCubicAtIndex (index, t);
}

} // namespace qorv::kyt
