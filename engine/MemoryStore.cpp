#include "engine/MemoryStore.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/Fade.h"
#include "dsp/Smoother.h"

#include <algorithm>
#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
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
    const float scaled = x * unitValue;
    if (! (scaled == scaled))
        return 0;
    const float limited = std::clamp (scaled, (float) -maxStored, (float) maxStored);
#if defined(__SSE2__)
    // The conversion rounds in the current mode, as nearbyint does, without a library call.
    return (std::int16_t) _mm_cvtss_si32 (_mm_set_ss (limited)); // default rounding: ties to even
#else
    return (std::int16_t) std::nearbyint (limited); // default rounding: ties to even
#endif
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
#if defined(__SSE2__)
            // Without REGEN, a settled high-pass and silence from the memory qorv, a frame is its
            // input as it stands: four at a time while they lie in the bar. The clock only rises,
            // so the first and the last of four tell for all of them.
            if (! (gain > 0.0f) && beatClockRuns && beatPerSample >= 0.0 && low.left == 0.0f && low.right == 0.0f
                && ! std::signbit (low.left) && ! std::signbit (low.right))
            {
                const __m128 signBit = _mm_set1_ps (-0.0f), zero = _mm_setzero_ps();
                const __m128 scale = _mm_set1_ps (MemoryStore::unitValue);
                const __m128 most = _mm_set1_ps ((float) MemoryStore::maxStored);
                const __m128 least = _mm_set1_ps ((float) -MemoryStore::maxStored);
                const __m128 largest = _mm_set1_ps (largestValue);
                __m128 peaks = _mm_set1_ps (peak);
                for (; k + 4 <= stretch; k += 4)
                {
                    const int f = i + k;
                    const double first = beatAt (f) / beatsPerBar, last = beatAt (f + 3) / beatsPerBar;
                    if (! (first >= low0 && last < high0))
                        break;
                    const __m128 qL = _mm_loadu_ps (qorvLeft + f), qR = _mm_loadu_ps (qorvRight + f);
                    if (_mm_movemask_ps (_mm_or_ps (_mm_cmpneq_ps (qL, zero), _mm_cmpneq_ps (qR, zero))) != 0)
                        break;

                    const __m128 l = _mm_loadu_ps (inLeft + f), r = _mm_loadu_ps (inRight + f);
                    // toStored: NaN stores 0, the rest is held within the ring's range and rounded
                    // in the current mode.
                    const auto stored = [&] (__m128 x) {
                        const __m128 scaled = _mm_mul_ps (x, scale);
                        const __m128 held = _mm_min_ps (_mm_max_ps (scaled, least), most);
                        return _mm_cvtps_epi32 (_mm_and_ps (held, _mm_cmpord_ps (scaled, scaled)));
                    };
                    _mm_storel_epi64 (reinterpret_cast<__m128i*> (ringLeft + k), _mm_packs_epi32 (stored (l), stored (l)));
                    _mm_storel_epi64 (reinterpret_cast<__m128i*> (ringRight + k), _mm_packs_epi32 (stored (r), stored (r)));

                    // As below: a NaN left passes over the frame, a NaN right over the right.
                    const __m128 p = _mm_max_ps (_mm_andnot_ps (signBit, r), _mm_andnot_ps (signBit, l));
                    peaks = _mm_max_ps (_mm_min_ps (largest, p), peaks);
                }
                peak = largestLane (peaks);
            }
#endif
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
