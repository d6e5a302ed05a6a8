#include "engine/space/ShimmerShifter.h"

#include "engine/space/LineNetwork.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"
#include "dsp/Tanh.h"

#include <algorithm>
#include <type_traits>

#include "dsp/simd/Batch.h"
#include "dsp/simd/Steps.h"
#include "dsp/simd/Stereo.h"
#include "dsp/simd/Stereo.h"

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

    // The two windows side by side, a pair of doubles, as wrapOnce, the triangle and ringPoint
    // work them out one at a time; their gains and fractions narrowed, and their slots wrapped,
    // as a pair too.
    using Pairs = simd::Pairs<simd::baseWidth>;
    const auto one = Pairs::all (1.0), two = Pairs::all (2.0), windowPair = Pairs::all (window);
    const auto offsets = Pairs::of (0.0, 0.5), sizePair = Pairs::all ((double) size);
    using IntPairs = simd::IntPairs<simd::baseWidth>;
    const auto sizeInts = IntPairs::all (size), lastSlot = IntPairs::all (size - 1);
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
            // wrapOnce of phase + 0 and phase + 0.5, both below 2.
            auto f = Pairs::all (phase) + offsets;
            f = f - simd::keepWhere (simd::greaterEqual (f, one), one);
            const auto distance = (one - f) * windowPair + two;
            const auto gains = simd::narrow (one - simd::abs (two * f - one));
            auto position = Pairs::all ((double) head) - distance;
            position = position + simd::keepWhere (simd::less (position, Pairs::all (0.0)), sizePair);
            const auto whole = simd::truncate (position);
            const auto parts = simd::narrow (position - simd::toDouble (whole));
            // A position a hair below 0 rounds up to the whole length.
            const auto index = whole - simd::keepWhere (simd::greater (whole, lastSlot), sizeInts);
            float shifted = 0.0f;
            shifted += gains.left() * readAt (simd::low (index), parts.left(), fresh, head);
            shifted += gains.right() * readAt (simd::high (index), parts.right(), fresh, head);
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

    // padeTanh baseWidth samples at a time, then one by one; the input with it flushed.
    const auto saturate = [&] (auto width, int t) noexcept
    {
        using L = simd::Load<decltype (width)::value>;
        simd::store (y + t, simd::flushBelow (L::at (y + t) + padeTanh (L::at (shaped + t)), L::all (recirculationFloor)));
    };
    simd::overSamples<simd::baseWidth> (0, n, saturate);
}

} // namespace qorv::kyt::spaceParts
