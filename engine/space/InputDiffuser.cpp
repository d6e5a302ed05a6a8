#include "engine/space/InputDiffuser.h"

#include "engine/space/Kinds.h"

#include "dsp/DspShared.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Steps.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qorv::kyt::spaceParts
{

namespace
{
    /** One allpass over w samples x (any width) of a stretch of slots that holds no sample the
        stretch writes: x becomes what goes on. */
    template <typename F>
    QORV_SIMD_INLINE void allpassStep (F& x, float* slots, F gain, F minusGain, F tiny) noexcept
    {
        const F w = minusGain * x + simd::Load<sizeof (F) / sizeof (float)>::at (slots);
        simd::store (slots, simd::flushBelow (gain * w + x, tiny));
        x = w;
    }

    /** One of the input allpasses over a stretch of slots that holds no sample the stretch
        writes, baseWidth samples at a time and the rest one by one. */
    inline void allpassStretch (float* slots, float* y, int n, float diffusion) noexcept
    {
        const auto run = [&] (auto width, int t) noexcept
        {
            using L = simd::Load<decltype (width)::value>;
            auto x = L::at (y + t);
            allpassStep (x, slots + t, L::all (diffusion), L::all (-diffusion), L::all (recirculationFloor));
            simd::store (y + t, x);
        };
        simd::overSamples<simd::baseWidth> (0, n, run);
    }
} // namespace

void InputDiffuser::prepare (double rate)
{
    preDelay.prepare ((int) ((size_t) (0.26 * rate) + 8));
    for (size_t a = 0; a < allpasses.size(); ++a)
        allpasses[a].prepare (std::max (1, (int) std::lround (rate * spaceAllpassMs[a] / 1000.0)));
}

void InputDiffuser::clear() noexcept
{
    preDelay.reset();
    for (auto& allpass : allpasses)
        allpass.reset();
}

void InputDiffuser::delay (float* y, int n, int back) noexcept
{
    // Pre-delay: 0 reads the sample just written. A slot further back than the samples
    // written since the reset is silence.
    float* const slots = preDelay.samples();
    const int size = preDelay.length();
    int head = preDelay.writeIndex();
    const int fresh = preDelay.freshCount();
    if (back == 0 || (back >= n && fresh >= back))
    {
        // Every read is of a sample written before the run and heard (or of the sample just
        // written): the reads are one stretch of slots, the writes another, each wrapped.
        float read[maxRun];
        if (back > 0)
        {
            const int from = head - back < 0 ? head - back + size : head - back;
            const int first = std::min (n, size - from);
            for (int t = 0; t < first; ++t)
                read[t] = slots[from + t];
            for (int t = first; t < n; ++t)
                read[t] = slots[t - first];
        }
        const int first = std::min (n, size - head);
        for (int t = 0; t < first; ++t)
            slots[head + t] = y[t];
        for (int t = first; t < n; ++t)
            slots[t - first] = y[t];
        if (back > 0)
            for (int t = 0; t < n; ++t)
                y[t] = read[t];
        preDelay.advanceBy (n);
    }
    else
    {
        for (int t = 0; t < n; ++t)
        {
            slots[head] = y[t];
            int index = head - back;
            if (index < 0)
                index += size;
            y[t] = back > std::min (fresh + t, size) ? 0.0f : slots[index];
            head = head + 1 == size ? 0 : head + 1;
        }
        preDelay.advanceBy (n);
    }
}

void InputDiffuser::process (float* y, int n, int preDelaySamples, float diffusion) noexcept
{
    delay (y, n, preDelaySamples);

    // Once every allpass has been written round and is no shorter than the run, each reads and
    // writes each of its slots once over the run: no sample of one allpass waits on another
    // sample of it, and the four can go one after the other sample by sample, the run's samples
    // in registers, four at a time between the allpasses' wraps. The same operations on the same
    // values as the allpass by allpass loops below.
    bool together = true;
    for (const auto& allpass : allpasses)
        together = together && allpass.isFull() && allpass.length() >= n;
    if (together)
    {
        float* from[numAllpasses];
        int beforeWrap[numAllpasses];
        for (size_t a = 0; a < numAllpasses; ++a)
        {
            from[a] = allpasses[a].samples() + allpasses[a].writeIndex();
            beforeWrap[a] = allpasses[a].length() - allpasses[a].writeIndex();
        }
        for (int t = 0; t < n;)
        {
            int stretch = n - t;
            for (const int left : beforeWrap)
                stretch = std::min (stretch, left);
            // The run's samples baseWidth at a time through the four, then one by one.
            const auto run = [&] (auto width, int at) noexcept
            {
                using L = simd::Load<decltype (width)::value>;
                const auto gain = L::all (diffusion), minusGain = L::all (-diffusion), tiny = L::all (recirculationFloor);
                auto x = L::at (y + t + at);
                for (float* const slots : from)
                    allpassStep (x, slots + at, gain, minusGain, tiny);
                simd::store (y + t + at, x);
            };
            simd::overSamples<simd::baseWidth> (0, stretch, run);
            t += stretch;
            for (size_t a = 0; a < numAllpasses; ++a)
            {
                from[a] += stretch;
                beforeWrap[a] -= stretch;
                if (beforeWrap[a] == 0)
                {
                    from[a] = allpasses[a].samples();
                    beforeWrap[a] = allpasses[a].length();
                }
            }
        }
        for (auto& allpass : allpasses)
            allpass.advanceBy (n);
        return;
    }

    for (auto& allpass : allpasses)
    {
        // The oldest slot, the one the allpass's length back, is the one at the write index; it
        // is silence until the allpass has been written once round.
        float* const slots = allpass.samples();
        const int size = allpass.length();
        int head = allpass.writeIndex();
        const int silentFor = std::max (0, std::min (size - allpass.freshCount(), n));
        if (silentFor == 0 && size >= n)
        {
            // No longer than the allpass, the run reads and writes each slot once: its samples
            // do not depend on each other, and the stretches before and after the wrap can go
            // four at a time.
            const int first = std::min (n, size - head);
            allpassStretch (slots + head, y, first, diffusion);
            allpassStretch (slots, y + first, n - first, diffusion);
            allpass.advanceBy (n);
            continue;
        }
        for (int t = 0; t < n; ++t)
        {
            const float stored = t < silentFor ? 0.0f : slots[head];
            const float w = -diffusion * y[t] + stored;
            slots[head] = flushTiny (diffusion * w + y[t]);
            head = head + 1 == size ? 0 : head + 1;
            y[t] = w;
        }
        allpass.advanceBy (n);
    }
}

} // namespace qorv::kyt::spaceParts
