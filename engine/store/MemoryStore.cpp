#include "engine/store/MemoryStore.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/Fade.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Int16Frames.h"
#include "dsp/simd/Steps.h"
#include "dsp/simd/Width.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    std::uint64_t nextSerial() noexcept
    {
        static std::atomic<std::uint64_t> counter { 0 };
        return counter.fetch_add (1, std::memory_order_relaxed) + 1;
    }

    /** Largest magnitude the ring can hold, as a value. */
    constexpr float largestValue = (float) MemoryStore::maxStored / MemoryStore::unitValue;

    /** toStored on a batch, before the int16: x × 16384 with NaN as 0, held within the ring's
        range, rounded in the current mode. */
    template <typename F>
    QORV_SIMD_INLINE auto storedOf (F x, F unit, F least, F most) noexcept
    {
        const F scaled = x * unit;
        return simd::roundToInt (simd::min (simd::max (simd::keepWhere (simd::equal (scaled, scaled), scaled), least), most));
    }

    /** The frames of a stretch from frame i that are their input as it stands (no REGEN, a
        settled high-pass, silence from the memory qorv), W at a time while they lie in the bar
        low0 .. high0 of the running clock: written to the ring from ringLeft and ringRight, their
        peak taken into `peak` as one frame at a time takes it. The clock only rises, so the first
        and the last of W tell for all of them. How many frames it wrote. */
    template <int W>
    QORV_SIMD_INLINE int writeAsTheyStand (const float* inLeft, const float* inRight, const float* qorvLeft,
                                           const float* qorvRight, int i, int stretch, double beatStart,
                                           double beatPerSample, double low0, double high0,
                                           std::int16_t* ringLeft, std::int16_t* ringRight, float& peak) noexcept
    {
        const auto beatAt = [=] (int f) { return beatStart + f * beatPerSample; };
        using F = simd::Floats<W>;
        using Load = simd::Load<W>;
        const F zero = Load::all (0.0f), unit = Load::all (MemoryStore::unitValue);
        const F most = Load::all ((float) MemoryStore::maxStored), least = Load::all ((float) -MemoryStore::maxStored);
        const F largest = Load::all (largestValue);
        F peaks = Load::all (peak);
        const int written = simd::overBatchesWhile<W> (0, stretch, [&] (auto, int k) noexcept
        {
            const int f = i + k;
            const double first = beatAt (f) / beatsPerBar, last = beatAt (f + W - 1) / beatsPerBar;
            if (! (first >= low0 && last < high0))
                return false;
            const F qL = Load::at (qorvLeft + f), qR = Load::at (qorvRight + f);
            if (! simd::all (simd::equal (qL, zero)) || ! simd::all (simd::equal (qR, zero)))
                return false;

            const F l = Load::at (inLeft + f), r = Load::at (inRight + f);
            simd::storeInt16 (ringLeft + k, storedOf (l, unit, least, most));
            simd::storeInt16 (ringRight + k, storedOf (r, unit, least, most));
            // As one frame at a time: a NaN left passes over the frame, a NaN right over the right.
            peaks = simd::max (simd::min (largest, simd::max (simd::abs (r), simd::abs (l))), peaks);
            return true;
        });
        peak = simd::largestLane (peaks);
        return written;
    }
} // namespace

//==============================================================================
int MemoryStore::capacityFor (double rate) noexcept
{
    const double frames = seconds * rate;
    if (! (frames > (double) minCapacity)) // also NaN
        return minCapacity;
    return (int) std::min (frames, 2.0e9);
}

std::shared_ptr<MemoryStore> MemoryStore::make (double rate)
{
    return std::make_shared<MemoryStore> (rate);
}

MemoryStore::MemoryStore (double rate)
    : sampleRate (rate),
      capacity (capacityFor (rate)),
      serial (nextSerial()),
      left ((size_t) capacity, 0),
      right ((size_t) capacity, 0)
{
    clearMarks();
}

void MemoryStore::clear() noexcept
{
    // A memory that was never written is silent already; filling 180 s again is only time.
    if (totalWritten.load (std::memory_order_acquire) > 0)
    {
        std::fill (left.begin(), left.end(), std::int16_t { 0 });
        std::fill (right.begin(), right.end(), std::int16_t { 0 });
    }
    clearMarks();
}

void MemoryStore::clearMarks() noexcept
{
    for (auto& b : barStart)
        b.store (-1, std::memory_order_relaxed);
    for (auto& o : overview)
        o.store (0.0f, std::memory_order_relaxed);
    currentBar.store (0, std::memory_order_relaxed);
    totalWritten.store (0, std::memory_order_release);
}

std::int16_t MemoryStore::toStored (float x) noexcept
{
    return (std::int16_t) storedOf (x, unitValue, (float) -maxStored, (float) maxStored);
}

int MemoryStore::ringIndex (std::int64_t frame) const noexcept
{
    const auto index = frame % capacity;
    return (int) (index < 0 ? index + capacity : index);
}

StereoFrame MemoryStore::readCubicAt (std::int64_t frame, float t) const noexcept
{
    return readCubicAtIndex (ringIndex (frame), t);
}

StereoFrame MemoryStore::readCubic (double position) const noexcept
{
    if (! (position == position))
        return {};
    const double base = std::clamp (std::floor (position), 0.0, (double) (capacity - 1));
    return readCubicAt ((std::int64_t) base, (float) (position - base));
}

//==============================================================================
void MemoryWriter::prepare (MemoryStore* ownStore)
{
    store = ownStore;
    const double rate = store != nullptr ? store->sampleRate : 48000.0;
    highPassCoef = (float) onePoleFromHz (feedbackHighPassHz, rate);
    spliceTail.assign ((size_t) std::max (1, (int) (spliceSeconds * rate)), StereoFrame {});
    reset();
}

void MemoryWriter::reset() noexcept
{
    if (store != nullptr)
        store->clear();
    index = 0;
    written = 0;
    bar = -1;
    barLow = barHigh = 0.0;
    overviewBin = 0;
    nextBinStart = 0;
    overviewPeak = 0.0f;
    feedbackLow = {};
    holding = false;
    tailFrames = 0;
    spliceLength = 0;
    spliceFrame = 0;
}

void MemoryWriter::setSettings (const WriterSettings& settings) noexcept
{
    const float gain = settings.regen * settings.switchGain;
    regenGain = gain > 0.0f ? gain : 0.0f; // also NaN
    beatSamples = settings.samplesPerBeat;

    if (settings.capture && ! holding)
    {
        tailFrames = 0;
        spliceLength = 0;
    }
    else if (holding && ! settings.capture)
    {
        spliceLength = tailFrames;
        spliceFrame = 0;
    }
    holding = settings.capture;
}

inline StereoFrame MemoryWriter::feedBack (StereoFrame in, StereoFrame qorv) noexcept
{
    // The high-pass runs whether REGEN is up or not, so turning it up starts from a settled state.
    const StereoFrame fed { qorv.left - feedbackLow.left, qorv.right - feedbackLow.right };
    feedbackLow.left = flushTiny (follow (feedbackLow.left, qorv.left, highPassCoef));
    feedbackLow.right = flushTiny (follow (feedbackLow.right, qorv.right, highPassCoef));

    if (! (regenGain > 0.0f))
        return in;
    return { softClip (in.left + fed.left * regenGain, regenKnee, regenWidth),
             softClip (in.right + fed.right * regenGain, regenKnee, regenWidth) };
}

void MemoryWriter::process (StereoFrame in, StereoFrame qorv, double beatClock, bool beatClockRuns) noexcept
{
    if (store == nullptr)
        return;

    StereoFrame w = feedBack (in, qorv);
    if (holding)
    {
        if (tailFrames < (int) spliceTail.size())
            spliceTail[(size_t) tailFrames++] = w;
        return;
    }

    if (spliceFrame < spliceLength)
    {
        const float shape = fadeCurve ((float) (spliceFrame + 1) / (float) (spliceLength + 1));
        const StereoFrame tail = spliceTail[(size_t) spliceFrame++];
        w.left = tail.left + (w.left - tail.left) * shape;
        w.right = tail.right + (w.right - tail.right) * shape;
    }

    store->left[(size_t) index] = MemoryStore::toStored (w.left);
    store->right[(size_t) index] = MemoryStore::toStored (w.right);

    // Bar starts: the frame count at which each song bar began, also when the clock enters a bar
    // in its middle (a host starting at beat 6 dates bar 1 two beats back).
    // Most samples lie in the bar of the one before: its range tells so without the rounding.
    constexpr double farthestBar = 1.0e15; // keeps the conversion to int64 defined
    const double barPos = beatClock / beatsPerBar;
    if (! (beatClockRuns && barPos >= barLow && barPos < barHigh))
    {
        if (beatClockRuns && std::abs (barPos) < farthestBar)
        {
            const double barFloor = std::floor (barPos);
            const auto nowBar = (std::int64_t) barFloor;
            if (nowBar != bar)
            {
                if (nowBar >= 0 && nowBar < MemoryStore::numBarStarts)
                    store->barStart[nowBar].store (written - std::llround ((barPos - barFloor) * beatsPerBar * beatSamples),
                                                   std::memory_order_relaxed);
                bar = nowBar;
            }
            // The positions whose floor is barFloor, where all of them are within farthestBar.
            const bool inside = std::abs (barFloor) + 1.0 < farthestBar;
            barLow = inside ? barFloor : 0.0;
            barHigh = inside ? barFloor + 1.0 : 0.0;
        }
        else
        {
            bar = -1;
            barLow = barHigh = 0.0;
        }
    }

    ++written;
    store->totalWritten.store (written, std::memory_order_release);

    // The overview shows what the ring holds, so its peaks stop where the ring's range does.
    const float peak = std::max (std::abs (w.left), std::abs (w.right));
    if (peak > overviewPeak)
        overviewPeak = std::min (peak, largestValue);
    // The bin is worked out only where it can change: a 64-bit division every sample costs more
    // than the rest of the writer.
    if (index == nextBinStart)
    {
        constexpr std::int64_t bins = MemoryStore::numOverviewBins;
        const auto capacity = (std::int64_t) store->capacity;
        const int bin = (int) ((std::int64_t) index * bins / capacity);
        if (bin != overviewBin)
        {
            store->overview[overviewBin].store (overviewPeak, std::memory_order_relaxed);
            overviewBin = bin;
            overviewPeak = 0.0f;
        }
        nextBinStart = (int) ((((std::int64_t) bin + 1) * capacity + bins - 1) / bins); // where a later bin begins
    }

    if (++index >= store->capacity)
    {
        index = 0;
        nextBinStart = 0;
    }
}

void MemoryWriter::process (const float* inLeft, const float* inRight, const float* qorvLeft, const float* qorvRight,
                            int begin, int end, double beatStart, double beatPerSample, bool beatClockRuns) noexcept
{
    if (store == nullptr)
        return;
    // The width is picked once for the run: a loop that could take either width in the middle
    // of the frame-by-frame one leaves the compiler less room for the latter.
    simd::atWidth (simd::widest(), [&] (auto width) {
        processRun<simd::inlineLanes<decltype (width)::value>> (inLeft, inRight, qorvLeft, qorvRight, begin, end,
                                                                beatStart, beatPerSample, beatClockRuns);
    });
}

template <int W>
void MemoryWriter::processRun (const float* inLeft, const float* inRight, const float* qorvLeft, const float* qorvRight,
                               int begin, int end, double beatStart, double beatPerSample, bool beatClockRuns) noexcept
{
    const auto beatAt = [&] (int i) { return beatStart + (beatClockRuns ? i * beatPerSample : 0.0); };
    for (int i = begin; i < end;)
    {
        // Stretches of frames that neither hold, splice, wrap the ring, reach an overview bin's
        // start nor leave the bar go with the writer's state in locals; each frame as writeFrame
        // would write it.
        const int stretch = holding || spliceFrame < spliceLength
                                ? 0
                                : std::min ({ end - i, nextBinStart - index, store->capacity - 1 - index });
        int k = 0;
        if (stretch > 0)
        {
            std::int16_t* const ringLeft = store->left.data() + index;
            std::int16_t* const ringRight = store->right.data() + index;
            StereoFrame low = feedbackLow;
            float peak = overviewPeak;
            const float coef = highPassCoef, gain = regenGain;
            const double low0 = barLow, high0 = barHigh;
            // Without REGEN, a settled high-pass and silence from the memory qorv, a frame is its
            // input as it stands: a batch at a time while they lie in the bar.
            if (! (gain > 0.0f) && beatClockRuns && beatPerSample >= 0.0 && low.left == 0.0f && low.right == 0.0f
                && ! std::signbit (low.left) && ! std::signbit (low.right))
                k = writeAsTheyStand<W> (inLeft, inRight, qorvLeft, qorvRight, i, stretch, beatStart, beatPerSample,
                                         low0, high0, ringLeft, ringRight, peak);
            for (; k < stretch; ++k)
            {
                const double barPos = beatAt (i + k) / beatsPerBar;
                if (! (beatClockRuns && barPos >= low0 && barPos < high0))
                    break;

                const float qL = qorvLeft[i + k], qR = qorvRight[i + k];
                const StereoFrame fed { qL - low.left, qR - low.right };
                low.left = flushTiny (follow (low.left, qL, coef));
                low.right = flushTiny (follow (low.right, qR, coef));
                StereoFrame w { inLeft[i + k], inRight[i + k] };
                if (gain > 0.0f)
                    w = { softClip (w.left + fed.left * gain, regenKnee, regenWidth),
                          softClip (w.right + fed.right * gain, regenKnee, regenWidth) };

                ringLeft[k] = MemoryStore::toStored (w.left);
                ringRight[k] = MemoryStore::toStored (w.right);

                const float p = std::max (std::abs (w.left), std::abs (w.right));
                if (p > peak)
                    peak = std::min (p, largestValue);
            }
            feedbackLow = low;
            overviewPeak = peak;
            written += k;
            index += k;
            i += k;
        }
        // The frame that ended the stretch, as one frame.
        if (i < end)
        {
            process ({ inLeft[i], inRight[i] }, { qorvLeft[i], qorvRight[i] }, beatAt (i), beatClockRuns);
            ++i;
        }
    }
    store->totalWritten.store (written, std::memory_order_release);
}

void MemoryWriter::publishCurrentBar() noexcept
{
    if (store != nullptr)
        store->currentBar.store (currentBar(), std::memory_order_relaxed);
}

//==============================================================================
void MemoryReader::prepare (MemoryStore* ownStore, int maxBlock) noexcept
{
    own = ownStore;
    blockSize = std::max (1, maxBlock);
    reset();
}

void MemoryReader::reset() noexcept
{
    current = own;
    readCapacity = own != nullptr ? own->capacity : 1;
    currentSerial = own != nullptr ? own->serial : 0;
    other = false;
    chunkNow = 0;
    readNow = 0;
    readNowIndex = 0.0;
    oldest = 0;
    newest = -1;
    nowRing = 0;
    nowRingFrame = 0;
    nowRingSerial = 0;
    frozen = -1;
    frozenStore = nullptr;
    shift = 0;
}

void MemoryReader::chooseMemory (const std::atomic<MemoryStore*>& fromStore, double engineRate, bool capture,
                                 const MemoryWriter& writer) noexcept
{
    chunksChosen.fetch_add (1, std::memory_order_seq_cst);
    MemoryStore* const from = fromStore.load (std::memory_order_seq_cst);
    const bool usable = from != nullptr && from->readableAt (engineRate);
    MemoryStore* const chosen = usable ? from : own;

    shift = 0;
    if (chosen == nullptr)
    {
        current = nullptr;
        readCapacity = 1;
        other = false;
        frozen = -1;
        return;
    }

    if (chosen == own)
    {
        other = false;
        frozen = -1;
        chunkNow = writer.framesWritten();
    }
    else
    {
        other = true;
        if (! capture)
        {
            frozen = -1;
            chunkNow = chosen->totalWritten.load (std::memory_order_acquire);
        }
        else if (frozen >= 0 && frozenStore == chosen)
        {
            chunkNow = frozen;
        }
        else
        {
            chunkNow = chosen->totalWritten.load (std::memory_order_acquire);
            frozen = chunkNow;
            frozenStore = chosen;
        }
    }

    if (chosen->serial != currentSerial)
    {
        // Positions held from the last chunk count frames of the memory read then; keep their
        // distance from "now" in the memory read from here on.
        shift = chunkNow - readNow;
        currentSerial = chosen->serial;
    }
    current = chosen;
    readCapacity = chosen->capacity;
}

bool MemoryReader::canRead (double frame) const noexcept
{
    if (current == nullptr)
        return false;
    const double base = std::floor (frame); // NaN fails both comparisons below
    return base - 1.0 >= (double) oldest && base + 2.0 <= (double) newest;
}

} // namespace qorv::kyt
