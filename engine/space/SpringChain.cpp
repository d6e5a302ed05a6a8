#include "engine/space/SpringChain.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorv::kyt::spaceParts
{

namespace
{
    constexpr float springAllpassGain = 0.62f;
    constexpr float springBandGain = 1.4f;

    /** One sample of SPRING's output: the mid signal through a 180 Hz .. 4.2 kHz band, the side
        signal at half level. */
    inline void bandSample (float& left, float& right, float& lowPass, float& highPass, float lowCoef,
                            float highCoef) noexcept
    {
        const float side = (left - right) * 0.5f;
        const float mid = (left + right) * 0.5f;
        lowPass = flushTiny (follow (lowPass, mid, lowCoef));
        highPass = flushTiny (follow (highPass, lowPass, highCoef));
        const float band = (lowPass - highPass) * springBandGain;
        left = band + 0.5f * side;
        right = band - 0.5f * side;
    }
} // namespace

void SpringChain::prepare (double rate) noexcept
{
    lowCoef = (float) onePoleFromHz (4200.0, rate);
    highCoef = (float) onePoleFromHz (180.0, rate);
}

void SpringChain::clear() noexcept
{
    inputs.fill (0.0f);
    outputs.fill (0.0f);
    lowPass = highPass = 0.0f;
}

void SpringChain::band (float* left, float* right, int n) noexcept
{
    // The mid signal through a 180 Hz .. 4.2 kHz band, the side signal at half level.
    float low = lowPass, high = highPass;
    for (int t = 0; t < n; ++t)
        bandSample (left[t], right[t], low, high, lowCoef, highCoef);
    lowPass = low;
    highPass = high;
}

void SpringChain::chainAndBand (float* v, float* left, float* right, int n) noexcept
{
    // Twelve first-order allpasses on the input v: high frequencies come out before low ones, the
    // drip of a spring. The output band (left, right) goes along: both are chains of one sample on
    // the next, each bound by the time its operations take rather than by their number, so the
    // two side by side cost about what the longer does alone.
#if defined(__SSE2__)
    if (n >= numStages)
    {
        float low = lowPass, high = highPass;
        const auto band = [&] (int t) noexcept
        {
            bandSample (left[t], right[t], low, high, lowCoef, highCoef);
        };
        // The twelve stages side by side in three registers, skewed: at step j stage s works on
        // sample j - s, the sample stage s - 1 finished at the step before. Each stage does the
        // same operations on the same values as below; only the order of the samples' work
        // differs. Stages with no sample at a step (the first and last eleven steps) keep their
        // state.
        const __m128 gain = _mm_set1_ps (springAllpassGain);
        const __m128 tiny = _mm_set1_ps (recirculationFloor);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128i stage0 = _mm_set_epi32 (3, 2, 1, 0);
        const __m128i stage1 = _mm_set_epi32 (7, 6, 5, 4);
        const __m128i stage2 = _mm_set_epi32 (11, 10, 9, 8);
        __m128 in0 = _mm_loadu_ps (inputs.data()), in1 = _mm_loadu_ps (inputs.data() + 4),
               in2 = _mm_loadu_ps (inputs.data() + 8);
        __m128 out0 = _mm_loadu_ps (outputs.data()), out1 = _mm_loadu_ps (outputs.data() + 4),
               out2 = _mm_loadu_ps (outputs.data() + 8);
        __m128 gainedOut0 = _mm_mul_ps (gain, out0), gainedOut1 = _mm_mul_ps (gain, out1),
               gainedOut2 = _mm_mul_ps (gain, out2);

        // [enter, a0, a1, a2]: what each stage of a register takes in at the next step.
        const auto shiftIn = [] (__m128 a, __m128 enter) noexcept
        {
            return _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (a), 4)), enter);
        };
        // Each stage's output times the gain goes along with it (gained), worked out beside the
        // flush rather than after it: what the next step multiplies is then ready as soon as the
        // flush's mask is. Gain times the flushed output is the flushed gain times output, so the
        // values are the same.
        const auto stage = [&] (__m128 gainedX, __m128 stateIn, __m128 gainedOut, __m128& y, __m128& gainedY) noexcept
        {
            const __m128 sum = _mm_add_ps (_mm_sub_ps (stateIn, gainedX), gainedOut); // -g x + in + g out
            const __m128 tinyOnes = _mm_cmplt_ps (_mm_and_ps (sum, magnitude), tiny);  // flushTiny
            y = _mm_andnot_ps (tinyOnes, sum);
            gainedY = _mm_andnot_ps (tinyOnes, _mm_mul_ps (gain, sum));
        };
        const auto keepWhere = [] (__m128i active, __m128 now, __m128 before) noexcept
        {
            const __m128 m = _mm_castsi128_ps (active);
            return _mm_or_ps (_mm_and_ps (m, now), _mm_andnot_ps (m, before));
        };

        const int lastStage = numStages - 1;
        // Stage s has a sample at step j when 0 <= j - s < n: while the chain fills (j < 11) the
        // stages after j have none, while it empties (j >= n, and n > 11 here) the stages up to
        // j - n have none; in between every stage has one. A register none of whose stages has
        // a sample is left alone.
        enum Work { idle, filling, full, emptying };
        const auto work = [&] (auto mode, int j, __m128i stages, __m128 x, __m128 gainedX, __m128& in, __m128& out,
                               __m128& gainedOut) noexcept
        {
            if constexpr (decltype (mode)::value == idle)
                return;
            __m128 y, gainedY;
            stage (gainedX, in, gainedOut, y, gainedY);
            if constexpr (decltype (mode)::value == full)
            {
                in = x, out = y, gainedOut = gainedY;
            }
            else if constexpr (decltype (mode)::value == filling)
            {
                const __m128i waiting = _mm_cmpgt_epi32 (stages, _mm_set1_epi32 (j));
                in = keepWhere (waiting, in, x), out = keepWhere (waiting, out, y);
                gainedOut = keepWhere (waiting, gainedOut, gainedY);
            }
            else
            {
                const __m128i going = _mm_cmpgt_epi32 (stages, _mm_set1_epi32 (j - n));
                in = keepWhere (going, x, in), out = keepWhere (going, y, out);
                gainedOut = keepWhere (going, gainedY, gainedOut);
            }
        };
        const auto lastOf = [] (__m128 a) noexcept { return _mm_shuffle_ps (a, a, _MM_SHUFFLE (3, 3, 3, 3)); };
        const auto step = [&] (int j, float enter, auto mode0, auto mode1, auto mode2) noexcept
        {
            const __m128 x0 = shiftIn (out0, _mm_set_ss (enter));
            const __m128 x1 = shiftIn (out1, lastOf (out0));
            const __m128 x2 = shiftIn (out2, lastOf (out1));
            const __m128 gainedX0 = shiftIn (gainedOut0, _mm_mul_ss (gain, _mm_set_ss (enter)));
            const __m128 gainedX1 = shiftIn (gainedOut1, lastOf (gainedOut0));
            const __m128 gainedX2 = shiftIn (gainedOut2, lastOf (gainedOut1));
            work (mode0, j, stage0, x0, gainedX0, in0, out0, gainedOut0);
            work (mode1, j, stage1, x1, gainedX1, in1, out1, gainedOut1);
            work (mode2, j, stage2, x2, gainedX2, in2, out2, gainedOut2);
            if (j >= lastStage)
                v[j - lastStage] = _mm_cvtss_f32 (lastOf (out2));
        };
        using Idle = std::integral_constant<int, idle>;
        using Filling = std::integral_constant<int, filling>;
        using Full = std::integral_constant<int, full>;
        using Emptying = std::integral_constant<int, emptying>;
        for (int j = 0; j < 4; ++j)
            step (j, v[j], Filling(), Idle(), Idle()), band (j);
        for (int j = 4; j < 8; ++j)
            step (j, v[j], Full(), Filling(), Idle()), band (j);
        for (int j = 8; j < lastStage; ++j)
            step (j, v[j], Full(), Full(), Filling()), band (j);
        for (int j = lastStage; j < n; ++j)
            step (j, v[j], Full(), Full(), Full()), band (j);
        for (int j = n; j < n + 4; ++j)
            step (j, 0.0f, Emptying(), Full(), Full());
        for (int j = n + 4; j < n + 8; ++j)
            step (j, 0.0f, Idle(), Emptying(), Full());
        for (int j = n + 8; j < n + lastStage; ++j)
            step (j, 0.0f, Idle(), Idle(), Emptying());
        _mm_storeu_ps (inputs.data(), in0), _mm_storeu_ps (inputs.data() + 4, in1);
        _mm_storeu_ps (inputs.data() + 8, in2);
        _mm_storeu_ps (outputs.data(), out0), _mm_storeu_ps (outputs.data() + 4, out1);
        _mm_storeu_ps (outputs.data() + 8, out2);
        lowPass = low;
        highPass = high;
        return;
    }
#endif
    for (int t = 0; t < n; ++t)
    {
        float x = v[t];
        for (size_t s = 0; s < inputs.size(); ++s)
        {
            const float y = flushTiny (-springAllpassGain * x + inputs[s] + springAllpassGain * outputs[s]);
            inputs[s] = x;
            outputs[s] = y;
            x = y;
        }
        v[t] = x;
    }
    band (left, right, n);
}

} // namespace qorv::kyt::spaceParts
