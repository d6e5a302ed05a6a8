#include "engine/space/SpringChain.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"

#include <type_traits>

#include "dsp/simd/Batch.h"

#include <algorithm>
#include <utility>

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

    /** The twelve stages side by side in registers of W, skewed: at step j stage s works on
        sample j - s, the sample stage s - 1 finished at the step before. Each stage does the same
        operations on the same values as the sample-by-sample loop; only the order of the
        samples' work differs. Stages with no sample at a step (the first and last eleven steps)
        keep their state. */
    template <int W>
    struct SkewedChain
    {
        using L = simd::Load<W>;
        using F = simd::Floats<W>;
        using I = simd::Ints<W>;
        static constexpr int registers = SpringChain::numStages / W;
        static constexpr int lastStage = SpringChain::numStages - 1;
        enum Work { idle, filling, full, emptying };

        F gain = L::all (springAllpassGain), tiny = L::all (recirculationFloor);
        // Each stage's output times the gain goes along with it (gained), worked out beside the
        // flush rather than after it: what the next step multiplies is then ready as soon as the
        // flush's mask is. Gain times the flushed output is the flushed gain times output, so the
        // values are the same.
        F in[registers], out[registers], gainedOut[registers];
        I stages[registers];

        SkewedChain (const float* inputs, const float* outputs) noexcept
        {
            for (int r = 0; r < registers; ++r)
            {
                in[r] = L::at (inputs + W * r);
                out[r] = L::at (outputs + W * r);
                gainedOut[r] = gain * out[r];
                stages[r] = L::counting (W * r);
            }
        }

        void keep (float* inputs, float* outputs) const noexcept
        {
            for (int r = 0; r < registers; ++r)
                simd::store (inputs + W * r, in[r]), simd::store (outputs + W * r, out[r]);
        }

        /** What register r does at phase P of the run: while the chain fills, register P takes
            its first samples (those after it none yet); then all are full; while it empties,
            register P - registers - 1 gives its last ones (those before it have none left). */
        static constexpr int workOf (int phase, int r) noexcept
        {
            if (phase < registers)
                return r < phase ? full : r == phase ? filling : idle;
            if (phase == registers)
                return full;
            const int q = phase - registers - 1;
            return r < q ? idle : r == q ? emptying : full;
        }

        template <int mode>
        QORV_SIMD_INLINE void work (int j, int n, int r, F x, F gainedX) noexcept
        {
            if constexpr (mode == idle)
                return;
            const F sum = (in[r] - gainedX) + gainedOut[r]; // -g x + in + g out
            const auto tinyOnes = simd::belowFloor (sum, tiny);
            const F y = simd::zeroWhere (tinyOnes, sum);
            const F gainedY = simd::zeroWhere (tinyOnes, gain * sum);
            if constexpr (mode == full)
            {
                in[r] = x, out[r] = y, gainedOut[r] = gainedY;
            }
            else if constexpr (mode == filling)
            {
                const auto waiting = simd::greater (stages[r], L::all (j));
                in[r] = simd::select (waiting, in[r], x), out[r] = simd::select (waiting, out[r], y);
                gainedOut[r] = simd::select (waiting, gainedOut[r], gainedY);
            }
            else
            {
                const auto going = simd::greater (stages[r], L::all (j - n));
                in[r] = simd::select (going, x, in[r]), out[r] = simd::select (going, y, out[r]);
                gainedOut[r] = simd::select (going, gainedY, gainedOut[r]);
            }
        }

        template <int phase, std::size_t... r>
        QORV_SIMD_INLINE void step (int j, int n, float enter, float* v, std::index_sequence<r...>) noexcept
        {
            // What each stage of a register takes in: the stage before's output, the first stage
            // the sample entering.
            F x[registers], gainedX[registers];
            x[0] = simd::shiftIn (out[0], simd::firstLane<W> (enter));
            gainedX[0] = simd::shiftIn (gainedOut[0], gain * simd::firstLane<W> (enter));
            for (int k = 1; k < registers; ++k)
            {
                x[k] = simd::shiftIn (out[k], simd::lastOf (out[k - 1]));
                gainedX[k] = simd::shiftIn (gainedOut[k], simd::lastOf (gainedOut[k - 1]));
            }
            (work<workOf (phase, (int) r)> (j, n, (int) r, x[r], gainedX[r]), ...);
            if (j >= lastStage)
                v[j - lastStage] = simd::lastLane (out[registers - 1]);
        }

        /** The steps of phase P and on: the phase's own stretch of j, then the next phase. */
        template <int phase, typename Band>
        QORV_SIMD_INLINE void runFrom (float* v, int n, Band& band) noexcept
        {
            int from, to;
            if constexpr (phase < registers)
                from = W * phase, to = std::min (W * phase + W, lastStage);
            else if constexpr (phase == registers)
                from = lastStage, to = n;
            else
                from = n + W * (phase - registers - 1), to = std::min (from + W, n + lastStage);
            for (int j = from; j < to; ++j)
            {
                step<phase> (j, n, j < n ? v[j] : 0.0f, v, std::make_index_sequence<registers>());
                if (j < n)
                    band (j);
            }
            if constexpr (phase < 2 * registers)
                runFrom<phase + 1> (v, n, band);
        }

        template <typename Band>
        void run (float* v, int n, Band&& band) noexcept
        {
            runFrom<0> (v, n, band);
        }
    };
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
    if (n >= numStages)
    {
        float low = lowPass, high = highPass;
        SkewedChain<simd::baseWidth> chain (inputs.data(), outputs.data());
        chain.run (v, n, [&] (int t) noexcept { bandSample (left[t], right[t], low, high, lowCoef, highCoef); });
        chain.keep (inputs.data(), outputs.data());
        lowPass = low;
        highPass = high;
        return;
    }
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
