#include "engine/space/ShimmerShifter.h"

#include "engine/space/LineNetwork.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"
#include "dsp/Tanh.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorv::kyt::spaceParts
{

namespace
{
    constexpr float shimmerGain = 0.55f;
    constexpr double windowSeconds = 0.045;
} // namespace

void ShimmerShifter::prepare (double rate)
{
    line.prepare ((int) ((size_t) (0.1 * rate) + 8));
    highPassCoef = (float) onePoleFromHz (300.0, rate);
    windowSamples = windowSeconds * rate;
    step = 1.0 / windowSamples;
}

void ShimmerShifter::clear() noexcept
{
    line.reset();
    windowPhase = 0.0;
    lastOutput = 0.0f;
    highPassState = 0.0f;
}

void ShimmerShifter::feedBack (const float* feed, float* y, int n) noexcept
{
    // Two windows half a cycle apart read the reverb's own output at twice the speed: an octave up.
    // Each sample's shifter hears the output of the sample before. The reads are 2 or more
    // samples behind the write index, as DelayLine::read<linear> works them out.
    float* const slots = line.samples();
    const int size = line.length();
    const int head0 = line.writeIndex();
    const int fresh0 = line.freshCount();
    const double window = windowSamples;
    double phase = windowPhase;
    float highPass = highPassState;
    int head = head0;
    alignas (16) float shaped[maxRun + 3];

    // A read `distance` behind head, interpolated; slots written before the reset are silence
    // (a line written once round has no such slot).
    const auto readAt = [&] (int index, float part, int fresh, int atHead) noexcept
    {
        // Never below 0: unsigned, an index needs no widening to address a slot.
        const auto at = (unsigned int) index;
        const unsigned int next = at + 1 == (unsigned int) size ? 0 : at + 1;
        float y0 = slots[at], y1 = slots[next];
        if (fresh < size)
        {
            const int age0 = atHead - index < 0 ? atHead - index + size : atHead - index;
            const int age1 = atHead - (int) next < 0 ? atHead - (int) next + size : atHead - (int) next;
            y0 = age0 > fresh ? 0.0f : y0;
            y1 = age1 > fresh ? 0.0f : y1;
        }
        return y0 + (y1 - y0) * part;
    };

#if defined(__SSE2__)
    // The two windows side by side, as doubles: the same operations as windowAt and ringPoint.
    const __m128d one = _mm_set1_pd (1.0), two = _mm_set1_pd (2.0), windowPair = _mm_set1_pd (window);
    const __m128d offsets = _mm_setr_pd (0.0, 0.5), sizePair = _mm_set1_pd ((double) size);
    const __m128d magnitudeD = _mm_castsi128_pd (_mm_set_epi32 (0x7fffffff, -1, 0x7fffffff, -1));
    const __m128i sizeInt = _mm_set1_epi32 (size), lastInt = _mm_set1_epi32 (size - 1);
#endif
    // Once the line has been written round, and where the reads (less than a window and 3 behind
    // a sample's write index) reach no slot the run writes later, the run's writes go first, in
    // one pass, and no read asks how fresh its slots are.
    const auto shift = [&] (auto writtenRound) noexcept
    {
        constexpr bool ahead = decltype (writtenRound)::value;
        if constexpr (ahead)
        {
            // The previous run's last output, then this run's but its last, wrapped once.
            slots[head0] = lastOutput;
            const int at = head0 + 1 == size ? 0 : head0 + 1;
            const int first = std::min (n - 1, size - at);
            std::copy (feed, feed + first, slots + at);
            std::copy (feed + first, feed + n - 1, slots);
        }
        for (int t = 0; t < n; ++t)
        {
            int fresh = size;
            if constexpr (! ahead)
            {
                slots[head] = t == 0 ? lastOutput : feed[t - 1];
                fresh = std::min (fresh0 + t, size);
            }
#if defined(__SSE2__)
            // wrapOnce of phase + 0 and phase + 0.5, both below 2.
            __m128d f = _mm_add_pd (_mm_set1_pd (phase), offsets);
            f = _mm_sub_pd (f, _mm_and_pd (_mm_cmpge_pd (f, one), one));
            const __m128d distance = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, f), windowPair), two);
            const __m128 gains = _mm_cvtpd_ps (_mm_sub_pd (one, _mm_and_pd (_mm_sub_pd (_mm_mul_pd (two, f), one), magnitudeD)));
            __m128d position = _mm_sub_pd (_mm_set1_pd ((double) head), distance);
            position = _mm_add_pd (position, _mm_and_pd (_mm_cmplt_pd (position, _mm_setzero_pd()), sizePair));
            __m128i index = _mm_cvttpd_epi32 (position);
            const __m128 parts = _mm_cvtpd_ps (_mm_sub_pd (position, _mm_cvtepi32_pd (index)));
            index = _mm_sub_epi32 (index, _mm_and_si128 (_mm_cmpgt_epi32 (index, lastInt), sizeInt));
            const int index0 = _mm_cvtsi128_si32 (index), index1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, 1));
            alignas (16) float gain[4], part[4];
            _mm_store_ps (gain, gains);
            _mm_store_ps (part, parts);
            float shifted = 0.0f;
            shifted += gain[0] * readAt (index0, part[0], fresh, head);
            shifted += gain[1] * readAt (index1, part[1], fresh, head);
#else
            float shifted = 0.0f;
            for (const double offset : { 0.0, 0.5 })
            {
                // The window at its phase: its read distance and its gain (a triangle over the cycle).
                const double f = wrapOnce (phase + offset);
                const double distance = (1.0 - f) * window + 2.0;
                const auto gain = (float) (1.0 - std::abs (2.0 * f - 1.0));
                int index;
                float part;
                ringPoint (head, size, distance, index, part);
                shifted += gain * readAt (index, part, fresh, head);
            }
#endif
            head = head + 1 == size ? 0 : head + 1;
            phase = wrapOnce (phase + step);

            highPass = flushTiny (follow (highPass, shifted, highPassCoef));
            shaped[t] = (shifted - highPass) * shimmerGain;
        }
    };
    if (fresh0 >= size && (double) size > window + (double) (n + 4))
        shift (std::true_type {});
    else
        shift (std::false_type {});
    line.advanceBy (n);
    windowPhase = phase;
    highPassState = highPass;

    int t = 0;
#if defined(__SSE2__)
    // padeTanh four samples at a time, the same operations; the input with it flushed.
    const __m128 low = _mm_set1_ps (-3.0f), high = _mm_set1_ps (3.0f);
    const __m128 nine = _mm_set1_ps (9.0f), twentySeven = _mm_set1_ps (27.0f);
    const __m128 tiny = _mm_set1_ps (recirculationFloor);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (; t + 4 <= n; t += 4)
    {
        const __m128 x = _mm_min_ps (_mm_max_ps (_mm_load_ps (shaped + t), low), high);
        const __m128 x2 = _mm_mul_ps (x, x);
        const __m128 tanh = _mm_div_ps (_mm_mul_ps (x, _mm_add_ps (x2, twentySeven)),
                                        _mm_add_ps (_mm_mul_ps (nine, x2), twentySeven));
        const __m128 sum = _mm_add_ps (_mm_loadu_ps (y + t), tanh);
        _mm_storeu_ps (y + t, _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (sum, magnitude), tiny), sum)); // flushTiny
    }
#endif
    for (; t < n; ++t)
        y[t] = flushTiny (y[t] + padeTanh (shaped[t]));
}

} // namespace qorv::kyt::spaceParts
