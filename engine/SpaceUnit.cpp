#include "engine/SpaceUnit.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Exp2.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Width.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorv::kyt
{

namespace
{
    constexpr double log2Of10 = 3.321928094887362;
    constexpr float springAllpassGain = 0.62f;
    constexpr float springBandGain = 1.4f;
    constexpr float shimmerGain = 0.55f;
    constexpr double shifterWindowSeconds = 0.045;
    constexpr double lfoHz = 0.31, cloudLfoHz = 0.17;
    inline float onePoleCoef (double hz, double rate) noexcept
    {
        return (float) onePoleFromHz (hz, rate);
    }

    /** One sample of SPRING's output: the mid signal through a 180 Hz .. 4.2 kHz band, the side
        signal at half level. */
    inline void springBandSample (float& left, float& right, float& lowPass, float& highPass,
                                  float lowCoef, float highCoef) noexcept
    {
        const float side = (left - right) * 0.5f;
        const float mid = (left + right) * 0.5f;
        lowPass = flushTiny (follow (lowPass, mid, lowCoef));
        highPass = flushTiny (follow (highPass, lowPass, highCoef));
        const float band = (lowPass - highPass) * springBandGain;
        left = band + 0.5f * side;
        right = band - 0.5f * side;
    }

    /** One of the input allpasses over a stretch of slots that holds no sample the stretch
        writes: the same operations as the sample-by-sample loop in inputPath. */
    inline void allpassStretch (float* slots, float* y, int n, float diffusion) noexcept
    {
        int t = 0;
#if defined(__SSE2__)
        const __m128 gain = _mm_set1_ps (diffusion), minusGain = _mm_set1_ps (-diffusion);
        const __m128 tiny = _mm_set1_ps (recirculationFloor);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (; t + 4 <= n; t += 4)
        {
            const __m128 x = _mm_loadu_ps (y + t);
            const __m128 w = _mm_add_ps (_mm_mul_ps (minusGain, x), _mm_loadu_ps (slots + t));
            __m128 stored = _mm_add_ps (_mm_mul_ps (gain, w), x);
            stored = _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (stored, magnitude), tiny), stored); // flushTiny
            _mm_storeu_ps (slots + t, stored);
            _mm_storeu_ps (y + t, w);
        }
#endif
        for (; t < n; ++t)
        {
            const float w = -diffusion * y[t] + slots[t];
            slots[t] = flushTiny (diffusion * w + y[t]);
            y[t] = w;
        }
    }
} // namespace

void SpaceUnit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const double rate = sampleRate;

    preDelay.prepare ((int) ((size_t) (0.26 * rate) + 8));
    for (size_t a = 0; a < allpasses.size(); ++a)
        allpasses[a].prepare (std::max (1, (int) std::lround (rate * spaceAllpassMs[a] / 1000.0)));
    network.prepare (rate);
    network.sampleRate = rate;
    shimmerLine.prepare ((int) ((size_t) (0.1 * rate) + 8));

    network.sizeGlide = onePoleCoef (2.0, rate);
    springLowCoef = onePoleCoef (4200.0, rate);
    springHighCoef = onePoleCoef (180.0, rate);
    shimmerHighPassCoef = onePoleCoef (300.0, rate);
    kindFade.prepare (fadeSeconds, rate);
    inputFade.prepare (fadeSeconds, rate);

    blockReady = false;
    reset();
}

void SpaceUnit::reset() noexcept
{
    clear();
    inputFade.jumpTo (true);
}

void SpaceUnit::restart() noexcept
{
    clear();
    inputFade.jumpTo (false);
}

void SpaceUnit::clear() noexcept
{
    preDelay.reset();
    for (auto& allpass : allpasses)
        allpass.reset();
    network.clear();
    shimmerLine.reset();
    springInputs.fill (0.0f);
    springOutputs.fill (0.0f);
    springLowPass = springHighPass = 0.0f;
    shimmerPhase = 0.0;
    shimmerFeed = 0.0f;
    shimmerHighPass = 0.0f;
    kindFade.jumpTo (true);
    unused = true;
}

void SpaceUnit::setSettings (const SpaceSettings& settings) noexcept
{
    if (! isPrepared())
        return;

    // A new kind waits until the room of the old one has faded out (in process), then the unit
    // is cleared for it; an unused unit holds nothing to fade.
    kindAskedFor = std::clamp (settings.kind, 0, numSpaceKinds - 1);
    if (kindAskedFor != kindInUse && (unused || kindFade.isDown()))
    {
        if (! unused)
            restart();
        kindInUse = kindAskedFor;
    }
    network.kind = kindInUse;
    const auto& profile = spaceKindProfiles[(size_t) kindInUse];

    const float decay = settings.decay >= minDecay ? std::min (settings.decay, profile.maxDecay) : minDecay;
    // Each pass through a line of d samples loses 3 d / (decay x rate) decades: -60 dB per decay.
    network.lossPerSample = -3.0 * log2Of10 / ((double) decay * sampleRate);

    const bool frozen = network.frozen = settings.freeze;
    const float damp = clampSetting (settings.damp, 0.0f, 1.0f) * profile.dampScale;
    network.dampCoef = frozen ? 1.0f : 1.0f - 0.85f * std::min (damp, 1.0f);

    network.sizeTarget = clampSetting (settings.size, 0.0f, 1.0f);

    const float preDelayMs = clampSetting (settings.preDelay, 0.0f, maxPreDelayMs);
    preDelaySamples = std::clamp ((int) ((double) preDelayMs * sampleRate / 1000.0), 0,
                                  preDelay.length() - 2);

    shifterWindow = shifterWindowSeconds * sampleRate;
    shifterStep = 1.0 / shifterWindow;
    network.lfoIncrement = (kindInUse == (int) SpaceKind::cloud ? cloudLfoHz : lfoHz) / sampleRate;

    // Below -180 dB the reverb is inaudible; a smaller gain would only make denormal outputs.
    level = clampSetting (settings.level, 0.0f, maxLevel);
    if (level < 1.0e-9f)
        level = 0.0f;

    blockReady = true;
}

void SpaceUnit::springBand (float* left, float* right, int n) noexcept
{
    // The mid signal through a 180 Hz .. 4.2 kHz band, the side signal at half level.
    float lowPass = springLowPass, highPass = springHighPass;
    for (int t = 0; t < n; ++t)
        springBandSample (left[t], right[t], lowPass, highPass, springLowCoef, springHighCoef);
    springLowPass = lowPass;
    springHighPass = highPass;
}

void SpaceUnit::springChain (float* v, float* left, float* right, int n) noexcept
{
    // Twelve first-order allpasses on the input v: high frequencies come out before low ones, the
    // drip of a spring. The output band (left, right) goes along: both are chains of one sample on
    // the next, each bound by the time its operations take rather than by their number, so the
    // two side by side cost about what the longer does alone.
#if defined(__SSE2__)
    if (n >= numSpringStages)
    {
        float lowPass = springLowPass, highPass = springHighPass;
        const auto band = [&] (int t) noexcept
        {
            springBandSample (left[t], right[t], lowPass, highPass, springLowCoef, springHighCoef);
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
        __m128 in0 = _mm_loadu_ps (springInputs.data()), in1 = _mm_loadu_ps (springInputs.data() + 4),
               in2 = _mm_loadu_ps (springInputs.data() + 8);
        __m128 out0 = _mm_loadu_ps (springOutputs.data()), out1 = _mm_loadu_ps (springOutputs.data() + 4),
               out2 = _mm_loadu_ps (springOutputs.data() + 8);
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

        const int lastStage = numSpringStages - 1;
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
        _mm_storeu_ps (springInputs.data(), in0), _mm_storeu_ps (springInputs.data() + 4, in1);
        _mm_storeu_ps (springInputs.data() + 8, in2);
        _mm_storeu_ps (springOutputs.data(), out0), _mm_storeu_ps (springOutputs.data() + 4, out1);
        _mm_storeu_ps (springOutputs.data() + 8, out2);
        springLowPass = lowPass;
        springHighPass = highPass;
        return;
    }
#endif
    for (int t = 0; t < n; ++t)
    {
        float x = v[t];
        for (size_t s = 0; s < springInputs.size(); ++s)
        {
            const float y = flushTiny (-springAllpassGain * x + springInputs[s] + springAllpassGain * springOutputs[s]);
            springInputs[s] = x;
            springOutputs[s] = y;
            x = y;
        }
        v[t] = x;
    }
    springBand (left, right, n);
}

void SpaceUnit::shimmerFeedback (const float* feed, float* y, int n) noexcept
{
    // Two windows half a cycle apart read the reverb's own output at twice the speed: an octave up.
    // Each sample's shifter hears the output of the sample before. The reads are 2 or more
    // samples behind the write index, as DelayLine::read<linear> works them out.
    float* const slots = shimmerLine.samples();
    const int size = shimmerLine.length();
    const int head0 = shimmerLine.writeIndex();
    const int fresh0 = shimmerLine.freshCount();
    const double window = shifterWindow;
    double phase = shimmerPhase;
    float highPass = shimmerHighPass;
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
            slots[head0] = shimmerFeed;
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
                slots[head] = t == 0 ? shimmerFeed : feed[t - 1];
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
            phase = wrapOnce (phase + shifterStep);

            highPass = flushTiny (follow (highPass, shifted, shimmerHighPassCoef));
            shaped[t] = (shifted - highPass) * shimmerGain;
        }
    };
    if (fresh0 >= size && (double) size > window + (double) (n + 4))
        shift (std::true_type {});
    else
        shift (std::false_type {});
    shimmerLine.advanceBy (n);
    shimmerPhase = phase;
    shimmerHighPass = highPass;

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

void SpaceUnit::takeInput (const float* inLeft, const float* inRight, float* y, int n) noexcept
{
    // The run's input in mono, none while frozen. Flushed here unless the spring's chain (which
    // flushes its own output) or the shimmer (which flushes the input with its own) follows.
    const bool flush = kindInUse != (int) SpaceKind::spring && kindInUse != (int) SpaceKind::shimmer;
    int t = 0;
#if defined(__SSE2__)
    if (inLeft != nullptr && inRight != nullptr && inputFade.isUp() && ! network.frozen)
    {
        // safeInput four samples at a time: a sample beyond the limit (infinities included) goes
        // to the limit with its sign, a NaN to 0.
        // A NaN becomes +0 first (it is the only value unequal to itself); the clamps then hold
        // everything else, infinities included, to the limit: the same bits as safeInput.
        const __m128 limit = _mm_set1_ps (1.0e6f), minusLimit = _mm_set1_ps (-1.0e6f);
        const __m128 half = _mm_set1_ps (0.5f);
        const auto safe = [&] (__m128 x) noexcept
        {
            return _mm_min_ps (_mm_max_ps (_mm_and_ps (x, _mm_cmpeq_ps (x, x)), minusLimit), limit);
        };
        const __m128 tiny = _mm_set1_ps (flush ? recirculationFloor : 0.0f);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (; t + 4 <= n; t += 4)
        {
            const __m128 u = _mm_mul_ps (_mm_add_ps (safe (_mm_loadu_ps (inLeft + t)), safe (_mm_loadu_ps (inRight + t))),
                                         half);
            // flushTiny where it is wanted; below a floor of 0 nothing is.
            _mm_storeu_ps (y + t, _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (u, magnitude), tiny), u));
        }
    }
#endif
    for (; t < n; ++t)
    {
        float u = (safeInput (inLeft, t) + safeInput (inRight, t)) * 0.5f;
        if (! inputFade.isUp()) // after restart() the input fades in
            u *= inputFade.next (true);
        y[t] = network.frozen ? 0.0f : flush ? flushTiny (u) : u;
    }
}

void SpaceUnit::inputPath (const float* feed, float* y, int n) noexcept
{
    const auto& profile = spaceKindProfiles[(size_t) kindInUse];
    const bool shimmer = kindInUse == (int) SpaceKind::shimmer;
    const float diffusion = profile.diffusion;

    // The input after the spring's chain (its output is flushed already), then the shimmer;
    // each sample's shimmer hears the output of the sample before. Frozen, the input is 0; else
    // takeInput has flushed it, or the shimmer flushes it with its own added.
    if (shimmer && ! network.frozen)
        shimmerFeedback (feed, y, n);
    shimmerFeed = feed[n - 1];

    {
        // Pre-delay: 0 reads the sample just written. A slot further back than the samples
        // written since the reset is silence.
        float* const slots = preDelay.samples();
        const int size = preDelay.length();
        int head = preDelay.writeIndex();
        const int fresh = preDelay.freshCount();
        const int back = preDelaySamples;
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
                int index = head - preDelaySamples;
                if (index < 0)
                    index += size;
                y[t] = preDelaySamples > std::min (fresh + t, size) ? 0.0f : slots[index];
                head = head + 1 == size ? 0 : head + 1;
            }
            preDelay.advanceBy (n);
        }
    }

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
#if defined(__SSE2__)
        const __m128 gain = _mm_set1_ps (diffusion), minusGain = _mm_set1_ps (-diffusion);
        const __m128 tiny = _mm_set1_ps (recirculationFloor);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
#endif
        for (int t = 0; t < n;)
        {
            int stretch = n - t;
            for (const int left : beforeWrap)
                stretch = std::min (stretch, left);
            int s = 0;
#if defined(__SSE2__)
            for (; s + 4 <= stretch; s += 4)
            {
                __m128 x = _mm_loadu_ps (y + t + s);
                for (float* const slots : from)
                {
                    const __m128 w = _mm_add_ps (_mm_mul_ps (minusGain, x), _mm_loadu_ps (slots + s));
                    __m128 stored = _mm_add_ps (_mm_mul_ps (gain, w), x);
                    stored = _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (stored, magnitude), tiny), stored); // flushTiny
                    _mm_storeu_ps (slots + s, stored);
                    x = w;
                }
                _mm_storeu_ps (y + t + s, x);
            }
#endif
            for (; s < stretch; ++s)
            {
                float x = y[t + s];
                for (float* const slots : from)
                {
                    const float w = -diffusion * x + slots[s];
                    slots[s] = flushTiny (diffusion * w + x);
                    x = w;
                }
                y[t + s] = x;
            }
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

void SpaceUnit::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         int count) noexcept
{
    if (! isPrepared() || ! blockReady || count < 1)
        return;

    const bool spring = kindInUse == (int) SpaceKind::spring;

    network.turnOscillators();
    // The width every kernel runs at, for the whole call.
    const simd::Width width = simd::widest();

    alignas (32) float o[maxRun][numLines];
    float feed[maxRun];
    float y[maxRun];
    float addLeft[maxRun], addRight[maxRun];

    for (int done = 0; done < count;)
    {
        const int n = network.runLength (count - done);
        const float* const runLeft = inLeft == nullptr ? nullptr : inLeft + done;
        const float* const runRight = inRight == nullptr ? nullptr : inRight + done;

        network.read (n, o, width);

        // What the run's readings give the outputs, and the shimmer its input: the lines' sums,
        // with the readings turned round line by line for the mix back into the lines.
        const bool plain = kindAskedFor == kindInUse && kindFade.isUp();
        alignas (32) float sumLeft[maxRun], sumRight[maxRun];
        alignas (32) float turned[numLines][maxRun];
        simd::atWidth (width, [&] (auto w) noexcept { spaceParts::turnAndSum<w> (o, turned, sumLeft, sumRight, n); });

        // The run's input is read before its output is added: the engine runs the unit in place.
        // The spring's chain on the input and its band on the output go side by side.
        takeInput (runLeft, runRight, y, n);
        if (spring && ! network.frozen)
            springChain (y, sumLeft, sumRight, n);
        else if (spring)
            springBand (sumLeft, sumRight, n);

        int first = 0;
#if defined(__SSE2__)
        if (plain)
        {
            // At the level alone the feed and the outputs go four samples at a time too, the
            // outputs straight in: the run's input has been read.
            const __m128 half = _mm_set1_ps (0.5f);
            const __m128 gainLevel = _mm_set1_ps (level);
            const __m128 tiny = _mm_set1_ps (recirculationFloor);
            const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            const auto flush = [&] (__m128 x) noexcept
            {
                return _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (x, magnitude), tiny), x);
            };
            for (; first + 4 <= n; first += 4)
            {
                const __m128 left = _mm_load_ps (sumLeft + first), right = _mm_load_ps (sumRight + first);
                _mm_storeu_ps (feed + first, flush (_mm_mul_ps (_mm_add_ps (left, right), half)));
                float* const toLeft = outLeft + done + first;
                float* const toRight = outRight + done + first;
                _mm_storeu_ps (toLeft, _mm_add_ps (_mm_loadu_ps (toLeft), _mm_mul_ps (gainLevel, flush (left))));
                _mm_storeu_ps (toRight, _mm_add_ps (_mm_loadu_ps (toRight), _mm_mul_ps (gainLevel, flush (right))));
            }
        }
#endif
        for (int t = first; t < n; ++t)
        {
            const float left = sumLeft[t], right = sumRight[t];
            feed[t] = flushTiny ((left + right) * 0.5f);

            // The kind in use fades out while another one is asked for (and back in should it be
            // asked for again before it is gone).
            float gain = level;
            const bool giveWay = kindAskedFor != kindInUse;
            if (giveWay || ! kindFade.isUp())
                gain *= kindFade.next (! giveWay);

            addLeft[t] = gain * flushTiny (left);
            addRight[t] = gain * flushTiny (right);
        }

        inputPath (feed, y, n);
        network.mixIn (turned, y, n, width);
        for (int t = first; t < n; ++t)
        {
            outLeft[done + t] += addLeft[t];
            outRight[done + t] += addRight[t];
        }

        done += n;
    }
    unused = false;
}

} // namespace qorv::kyt
