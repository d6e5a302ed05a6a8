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
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qorv::kyt
{

namespace
{
    constexpr double log2Of10 = 3.321928094887362;
    constexpr float hadamardNorm = 0.35355338f; // 1 / sqrt 8: the 8 x 8 Hadamard matrix becomes orthonormal
    constexpr float inputGain = 0.35f;          // diffused input into each line, alternating sign
    constexpr float outputGain = 0.3f;
    constexpr float springAllpassGain = 0.62f;
    constexpr float springBandGain = 1.4f;
    constexpr float shimmerGain = 0.55f;
    constexpr double shifterWindowSeconds = 0.045;
    constexpr double lfoHz = 0.31, cloudLfoHz = 0.17;
    constexpr int lfoAnchorSamples = 32;
#if defined(__SSE2__)
    inline __m128 fastExp2 (__m128 x) noexcept
    {
        return qorv::kyt::fastExp2 (simd::F4 { x }, FastExp2Constants<4>::load()).v;
    }
#endif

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

    /** In-place Walsh-Hadamard transform: row j, column m of the matrix is (-1)^popcount(j & m). */
    inline void hadamard8 (float* v) noexcept
    {
        for (int h = 1; h < 8; h *= 2)
            for (int start = 0; start < 8; start += 2 * h)
                for (int j = start; j < start + h; ++j)
                {
                    const float a = v[j], b = v[j + h];
                    v[j] = a + b;
                    v[j + h] = a - b;
                }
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
#if defined(__SSE2__)
    /** Four delays, as two pairs of doubles, split as the plain reads split one: the whole
        samples; all ones in a lane whose delay falls between two slots, so that its read starts
        one slot further back; and there the weight of the later slot, 0 elsewhere. */
    struct SplitDelays
    {
        __m128i wholes;
        __m128 betweens, frac;
    };

    /** Lane j of four slot indices, read as unsigned: they are never below 0, so they address a
        slot without widening. */
    inline unsigned int laneIndex (__m128i index, int j) noexcept
    {
        const __m128i lane = j == 0 ? index : j == 1 ? _mm_shuffle_epi32 (index, _MM_SHUFFLE (1, 1, 1, 1))
                                 : j == 2 ? _mm_unpackhi_epi32 (index, index)
                                          : _mm_shuffle_epi32 (index, _MM_SHUFFLE (3, 3, 3, 3));
        return (unsigned int) _mm_cvtsi128_si32 (lane);
    }

    inline SplitDelays splitDelays (const __m128d (&d)[2], __m128d one, __m128d zero) noexcept
    {
        __m128i whole[2];
        __m128 rest[2], between[2];
        for (int h = 0; h < 2; ++h)
        {
            whole[h] = _mm_cvttpd_epi32 (d[h]);
            const __m128d part = _mm_sub_pd (d[h], _mm_cvtepi32_pd (whole[h]));
            rest[h] = _mm_cvtpd_ps (_mm_sub_pd (one, part));
            between[h] = _mm_castpd_ps (_mm_cmpgt_pd (part, zero));
        }
        const __m128 betweens = _mm_shuffle_ps (between[0], between[1], _MM_SHUFFLE (2, 0, 2, 0));
        return { _mm_unpacklo_epi64 (whole[0], whole[1]), betweens, _mm_and_ps (betweens, _mm_movelh_ps (rest[0], rest[1])) };
    }
#endif
    /** The line oscillators worked out afresh at their phase. */
    template <typename Oscillators>
    void anchorOscillators (Oscillators& state) noexcept
    {
        state.sin1 = std::sin (twoPi * state.phase);
        state.cos1 = std::cos (twoPi * state.phase);
        state.sin2 = std::sin (twoPi * state.phase * 1.53 + 1.1);
        state.cos2 = std::cos (twoPi * state.phase * 1.53 + 1.1);
        state.countdown = lfoAnchorSamples;
    }
#if defined(__SSE2__)
    /** The two line oscillators side by side in registers, (sin1, sin2) and (cos1, cos2): each
        step gives what SpaceUnit::stepOscillators gives, each lane turned with the same
        operations. Within a run the phase is always the one they were turned to; only the
        countdown and the wrap anchor them afresh. */
    template <typename Oscillators>
    struct OscillatorPair
    {
        OscillatorPair (const Oscillators& from, double turnSin1, double turnCos1, double turnSin2,
                        double turnCos2, double phaseIncrement) noexcept
            : state (from),
              turnSin (_mm_setr_pd (turnSin1, turnSin2)),
              turnCos (_mm_setr_pd (turnCos1, turnCos2)),
              increment (phaseIncrement)
        {
            // Not at the phase they were turned to (a reset, a kind change): afresh before the
            // first step, as that step would.
            if (state.phase != state.statePhase)
                anchorOscillators (state);
            sines = _mm_setr_pd (state.sin1, state.sin2);
            cosines = _mm_setr_pd (state.cos1, state.cos2);
        }

        /** One sample: (s1, s2). */
        __m128d step() noexcept
        {
            if (state.countdown <= 0)
            {
                anchorOscillators (state);
                sines = _mm_setr_pd (state.sin1, state.sin2);
                cosines = _mm_setr_pd (state.cos1, state.cos2);
            }
            const __m128d now = sines;
            // Below 1 the step is the sum itself (wrapOnce's own test), never below the phase.
            const double sum = state.phase + increment;
            if (sum < 1.0)
            {
                state.phase = sum;
            }
            else
            {
                const double nextPhase = wrapOnce (sum);
                if (nextPhase < state.phase)
                    state.countdown = 0; // the second oscillator jumps where the phase wraps
                state.phase = nextPhase;
            }
            --state.countdown;
            sines = _mm_add_pd (_mm_mul_pd (now, turnCos), _mm_mul_pd (cosines, turnSin));
            cosines = _mm_sub_pd (_mm_mul_pd (cosines, turnCos), _mm_mul_pd (now, turnSin));
            return now;
        }

        /** The state the steps leave, after at least one. */
        Oscillators stepped() noexcept
        {
            state.statePhase = state.phase;
            _mm_storel_pd (&state.sin1, sines);
            _mm_storeh_pd (&state.sin2, sines);
            _mm_storel_pd (&state.cos1, cosines);
            _mm_storeh_pd (&state.cos2, cosines);
            return state;
        }

        Oscillators state;
        __m128d sines, cosines;
        const __m128d turnSin, turnCos;
        const double increment;
    };
#endif
} // namespace

void SpaceUnit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const double rate = sampleRate;

    preDelay.prepare ((int) ((size_t) (0.26 * rate) + 8));
    for (size_t a = 0; a < allpasses.size(); ++a)
        allpasses[a].prepare (std::max (1, (int) std::lround (rate * spaceAllpassMs[a] / 1000.0)));
    for (size_t k = 0; k < lines.size(); ++k)
        lines[k].prepare ((int) ((size_t) (spaceLineMs[k] * maxScale * rate / 1000.0) + 64));
    shimmerLine.prepare ((int) ((size_t) (0.1 * rate) + 8));

    sizeGlide = onePoleCoef (2.0, rate);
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
    for (auto& line : lines)
        line.reset();
    shimmerLine.reset();
    dampState.fill (0.0f);
    lfo.phase = 0.0;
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
    const auto& profile = spaceKindProfiles[(size_t) kindInUse];

    const float decay = settings.decay >= minDecay ? std::min (settings.decay, profile.maxDecay) : minDecay;
    // Each pass through a line of d samples loses 3 d / (decay x rate) decades: -60 dB per decay.
    lossPerSample = -3.0 * log2Of10 / ((double) decay * sampleRate);

    frozen = settings.freeze;
    const float damp = clampSetting (settings.damp, 0.0f, 1.0f) * profile.dampScale;
    dampCoef = frozen ? 1.0f : 1.0f - 0.85f * std::min (damp, 1.0f);

    sizeTarget = clampSetting (settings.size, 0.0f, 1.0f);

    const float preDelayMs = clampSetting (settings.preDelay, 0.0f, maxPreDelayMs);
    preDelaySamples = std::clamp ((int) ((double) preDelayMs * sampleRate / 1000.0), 0,
                                  preDelay.length() - 2);

    shifterWindow = shifterWindowSeconds * sampleRate;
    shifterStep = 1.0 / shifterWindow;
    lfoIncrement = (kindInUse == (int) SpaceKind::cloud ? cloudLfoHz : lfoHz) / sampleRate;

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

int SpaceUnit::runLength (int wanted) const noexcept
{
    // The shortest delay the run can reach: the first line (the shortest) at the smaller of the
    // size now and the size it glides to, swung as far as any line swings, and never below the
    // clamp of 2. A run shorter than it by 2 reads only samples written before the run.
    const auto& profile = spaceKindProfiles[(size_t) kindInUse];
    const double size = (double) std::min (smoothedSize, sizeTarget);
    const double scale = std::min (profile.scaleBase + profile.scaleRange * size, maxScale);
    const double swing = (double) profile.modulation * 1.2; // CLOUD swings a line by 1.16 at most
    const double shortest = std::max (2.0, spaceLineMs[0] * scale * sampleRate / 1000.0 - swing);
    int n = std::clamp ((int) shortest - 2, 1, std::min (wanted, maxRun));

    // Nor does a line's write index wrap within the run: the run's writes are then one stretch.
    for (const auto& line : lines)
        n = std::min (n, line.length() - line.writeIndex());
    return n;
}

void SpaceUnit::workOutLineBases() noexcept
{
    // The lines' delays before modulation and their swings follow the size, the kind and the
    // rate only; a settled size keeps them.
    const auto& profile = spaceKindProfiles[(size_t) kindInUse];
    const bool cloud = kindInUse == (int) SpaceKind::cloud;
    const double samplesPerMs = sampleRate / 1000.0;
    const auto modulation = (double) profile.modulation;
    baseSize = smoothedSize;
    baseKind = kindInUse;
    baseRate = sampleRate;
    lineScaleBase = profile.scaleBase;
    lineScaleRange = profile.scaleRange;
    lineSamplesPerMs = samplesPerMs;
    const double scale = std::min (profile.scaleBase + profile.scaleRange * (double) smoothedSize, maxScale);
    swingingLines = 0;
    for (size_t k = 0; k < numLines; ++k)
    {
        lineBase[k] = spaceLineMs[k] * scale * samplesPerMs;
        lineLongest[k] = (double) lines[k].length() - 4.0;
        // In CLOUD every line moves, the odd ones with the first oscillator and the even ones
        // with the second; otherwise only line 0 (the first) and line 5 (the second). A swing of
        // 0 adds exactly nothing.
        lineSwing1[k] = lineSwing2[k] = 0.0;
        if (cloud)
            ((k & 1) != 0 ? lineSwing1 : lineSwing2)[k] = (0.6 + 0.08 * (double) k) * modulation;
        else if (k == 0)
            lineSwing1[k] = modulation;
        else if (k == 5)
            lineSwing2[k] = modulation;
        swingingLines += lineSwing1[k] != 0.0 || lineSwing2[k] != 0.0 ? 1 : 0;
        lineSamples[k] = spaceLineMs[k] * samplesPerMs;
        lineReach[k] = std::abs (lineSwing1[k]) + std::abs (lineSwing2[k]) + 2.0;
    }
}

inline bool SpaceUnit::stepModulation (double& s1, double& s2) noexcept
{
    // One sample of the size's glide and of the two line oscillators; true when the lines' delays
    // before modulation were worked out afresh.
    smoothedSize = follow (smoothedSize, sizeTarget, sizeGlide);
    const bool moved = smoothedSize != baseSize || kindInUse != baseKind || sampleRate != baseRate;
    if (kindInUse != baseKind || sampleRate != baseRate)
    {
        workOutLineBases();
    }
    else if (moved)
    {
        // Only the size glides (every sample while it does): the bases alone follow it, as
        // workOutLineBases works them out.
        baseSize = smoothedSize;
        const double scale = std::min (lineScaleBase + lineScaleRange * (double) smoothedSize, maxScale);
        for (size_t k = 0; k < numLines; ++k)
            lineBase[k] = spaceLineMs[k] * scale * lineSamplesPerMs;
    }
    stepOscillators (lfo, s1, s2);
    return moved;
}

inline void SpaceUnit::stepOscillators (LineOscillators& state, double& s1, double& s2) const noexcept
{
    if (state.countdown <= 0 || state.phase != state.statePhase)
        anchorOscillators (state);
    s1 = state.sin1;
    s2 = state.sin2;
    const double nextPhase = wrapOnce (state.phase + lfoIncrement);
    if (nextPhase < state.phase)
        state.countdown = 0; // the second oscillator jumps where the phase wraps
    state.phase = state.statePhase = nextPhase;
    --state.countdown;
    state.sin1 = s1 * lfoTurnCos1 + state.cos1 * lfoTurnSin1;
    state.cos1 = state.cos1 * lfoTurnCos1 - s1 * lfoTurnSin1;
    state.sin2 = s2 * lfoTurnCos2 + state.cos2 * lfoTurnSin2;
    state.cos2 = state.cos2 * lfoTurnCos2 - s2 * lfoTurnSin2;
}

template <bool linesFull>
void SpaceUnit::readLines (int n, float (*o)[numLines]) noexcept
{
#if defined(__SSE2__)
    if constexpr (linesFull)
    {
        readFullLines (n, o);
        return;
    }
#endif

    // Every line's delay for every sample of the run first.
    alignas (16) double d[maxRun][numLines];
    bool baseMoved = false; // the delays before modulation changed after the run's first sample
    for (int t = 0; t < n; ++t)
    {
        double s1 = 0.0, s2 = 0.0;
        if (stepModulation (s1, s2))
            baseMoved = baseMoved || t > 0;
        for (size_t k = 0; k < numLines; ++k)
            d[t][k] = std::clamp (lineBase[k] + lineSwing1[k] * s1 + lineSwing2[k] * s2, 2.0, lineLongest[k]);
    }

    // The reads, line by line. head - d is split into its whole samples and the part between two
    // slots, worked out from d alone: d less its whole number is exact, and so is 1 less that
    // part, so a read is the same wherever the write index stands, and a line whose delay holds
    // still over the run reads one stretch of slots.
    alignas (16) float r[maxRun][numLines];
    for (size_t k = 0; k < numLines; ++k)
    {
        const float* const slots = lines[k].samples();
        const int head0 = lines[k].writeIndex(); // the run never wraps it
        const int size = lines[k].length();
        const int fresh = lines[k].freshCount();
        const bool still = lineSwing1[k] == 0.0 && lineSwing2[k] == 0.0 && ! baseMoved;

        if (linesFull && still)
        {
            const int whole = (int) d[0][k];
            const double part = d[0][k] - (double) whole;
            const bool between = part > 0.0;
            const float frac = between ? (float) (1.0 - part) : 0.0f;
            int index = head0 - whole - (between ? 1 : 0);
            if (index < 0)
                index += size;
            for (int t = 0; t < n; ++t)
            {
                const int next = index + 1 == size ? 0 : index + 1;
                const float y0 = slots[index], y1 = slots[next];
                r[t][k] = y0 + (y1 - y0) * frac;
                index = next;
            }
            continue;
        }

        for (int t = 0; t < n; ++t)
        {
            const int head = head0 + t;
            const int whole = (int) d[t][k];
            const double part = d[t][k] - (double) whole;
            const bool between = part > 0.0;
            int index = head - whole - (between ? 1 : 0);
            if (index < 0)
                index += size;
            const float frac = between ? (float) (1.0 - part) : 0.0f;
            const int next = index + 1 == size ? 0 : index + 1;
            float y0 = slots[index], y1 = slots[next];
            if constexpr (! linesFull)
            {
                // Slots written before the reset are silence, as DelayLine::read hears them.
                const int heard = std::min (fresh + t, size);
                const int age0 = head - index < 0 ? head - index + size : head - index;
                const int age1 = head - next < 0 ? head - next + size : head - next;
                if (heard < size)
                {
                    y0 = age0 > heard ? 0.0f : y0;
                    y1 = age1 > heard ? 0.0f : y1;
                }
            }
            r[t][k] = y0 + (y1 - y0) * frac;
        }
    }

    for (int t = 0; t < n; ++t)
    {
        // A line's gain follows its delay, which moves every sample in the modulated lines:
        // 2^(loss x delay) for all eight at once.
#if defined(__SSE2__)
        const __m128d loss = _mm_set1_pd (lossPerSample);
        const __m128 gainLow = fastExp2 (_mm_movelh_ps (_mm_cvtpd_ps (_mm_mul_pd (loss, _mm_load_pd (d[t]))),
                                                        _mm_cvtpd_ps (_mm_mul_pd (loss, _mm_load_pd (d[t] + 2)))));
        const __m128 gainHigh = fastExp2 (_mm_movelh_ps (_mm_cvtpd_ps (_mm_mul_pd (loss, _mm_load_pd (d[t] + 4))),
                                                         _mm_cvtpd_ps (_mm_mul_pd (loss, _mm_load_pd (d[t] + 6)))));

        // The damping and the gain, four lines to a register: the same operations as below.
        const __m128 coef = _mm_set1_ps (dampCoef);
        const __m128 tiny = _mm_set1_ps (recirculationFloor);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (size_t k = 0; k < numLines; k += 4)
        {
            const __m128 state = _mm_load_ps (dampState.data() + k);
            __m128 next = _mm_add_ps (state, _mm_mul_ps (_mm_sub_ps (_mm_load_ps (r[t] + k), state), coef));
            next = _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (next, magnitude), tiny), next); // flushTiny
            _mm_store_ps (dampState.data() + k, next);
            _mm_store_ps (o[t] + k, frozen ? next : _mm_mul_ps (next, k == 0 ? gainLow : gainHigh));
        }
#else
        for (size_t k = 0; k < numLines; ++k)
            dampState[k] = flushTiny (follow (dampState[k], r[t][k], dampCoef));
        for (size_t k = 0; k < numLines; ++k)
            o[t][k] = frozen ? dampState[k] : dampState[k] * fastExp2 ((float) (lossPerSample * d[t][k]));
#endif
    }
}

#if defined(__SSE2__)
void SpaceUnit::readSettledLines (int n, float (*o)[numLines]) noexcept
{
    // readFullLines for a run whose delays before modulation hold (the size has settled): a line
    // that does not swing reads one stretch of slots with one fraction and one gain, four samples
    // at a time, and only the swinging lines work out a delay for every sample. The reads go line
    // by line, then turn round four samples by four lines for the damping. The same operations on
    // the same values as readFullLines, so the same results.
    // The size has settled: a step of its glide would leave it where it is, so only the
    // oscillators step.
    alignas (16) double swing1[maxRun], swing2[maxRun];
    {
        OscillatorPair<LineOscillators> oscillators (lfo, lfoTurnSin1, lfoTurnCos1, lfoTurnSin2, lfoTurnCos2, lfoIncrement);
        for (int t = 0; t < n; ++t)
        {
            const __m128d sines = oscillators.step();
            _mm_storel_pd (swing1 + t, sines);
            _mm_storeh_pd (swing2 + t, sines);
        }
        lfo = oscillators.stepped();
    }

    // Frozen, the lines keep their level: a loss of 0 makes every gain 2^0, exactly 1, and a
    // sample times 1 is the sample.
    const double loss = frozen ? 0.0 : lossPerSample;
    const int padded = (n + 3) & ~3;
    alignas (16) float r[numLines][maxRun];
    alignas (16) float gains[numLines][maxRun];
    alignas (16) float exponent[maxRun];
    for (size_t k = 0; k < numLines; ++k)
    {
        const float* const slots = lines[k].samples();
        const int head0 = lines[k].writeIndex(); // the run never wraps it
        const int size = lines[k].length();
        float* const read = r[k];

        if (lineSwing1[k] != 0.0 || lineSwing2[k] != 0.0)
        {
            // Four samples at a time: the delays as two pairs of doubles, split into whole samples
            // and the part between two slots as below, the indices as four int32 lanes.
            const __m128d base = _mm_set1_pd (lineBase[k]), swingOne = _mm_set1_pd (lineSwing1[k]);
            const __m128d swingTwo = _mm_set1_pd (lineSwing2[k]), longest = _mm_set1_pd (lineLongest[k]);
            const __m128d two = _mm_set1_pd (2.0), oneD = _mm_set1_pd (1.0), zeroD = _mm_setzero_pd();
            const __m128d lossPair = _mm_set1_pd (loss);
            const __m128i sizeLanes = _mm_set1_epi32 (size), lastLanes = _mm_set1_epi32 (size - 1);
            __m128i headLanes = _mm_add_epi32 (_mm_set1_epi32 (head0), _mm_setr_epi32 (0, 1, 2, 3));
            int t = 0;
            for (; t + 4 <= n; t += 4)
            {
                __m128d d[2];
                for (int h = 0; h < 2; ++h)
                {
                    const __m128d moved = _mm_add_pd (_mm_add_pd (base, _mm_mul_pd (swingOne, _mm_load_pd (swing1 + t + 2 * h))),
                                                      _mm_mul_pd (swingTwo, _mm_load_pd (swing2 + t + 2 * h)));
                    d[h] = _mm_min_pd (_mm_max_pd (moved, two), longest); // std::clamp: a delay is never NaN
                }
                const auto [wholes, betweens, frac] = splitDelays (d, oneD, zeroD);
                _mm_store_ps (exponent + t, _mm_movelh_ps (_mm_cvtpd_ps (_mm_mul_pd (lossPair, d[0])),
                                                           _mm_cvtpd_ps (_mm_mul_pd (lossPair, d[1]))));

                // head + t - whole - (between ? 1 : 0), wrapped once; the slot after it, wrapped.
                __m128i index = _mm_add_epi32 (_mm_sub_epi32 (headLanes, wholes), _mm_castps_si128 (betweens));
                index = _mm_add_epi32 (index, _mm_and_si128 (_mm_cmplt_epi32 (index, _mm_setzero_si128()), sizeLanes));
                headLanes = _mm_add_epi32 (headLanes, _mm_set1_epi32 (4));
                alignas (16) int at[4];
                _mm_store_si128 ((__m128i*) at, index);
                __m128 y0, y1;
                if (_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (index, lastLanes))) == 0)
                {
                    // No read straddles the wrap: each read's two slots are neighbours, one load.
                    // The indices are never below 0: unsigned, they need no widening.
                    const auto lane = [index] (int j) noexcept { return laneIndex (index, j); };
                    const __m128 low = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (slots + lane (0))),
                                                     (const __m64*) (slots + lane (1)));
                    const __m128 high = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (slots + lane (2))),
                                                      (const __m64*) (slots + lane (3)));
                    y0 = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
                    y1 = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
                }
                else
                {
                    const auto after = [size] (int i) noexcept { return i + 1 == size ? 0 : i + 1; };
                    y0 = _mm_setr_ps (slots[at[0]], slots[at[1]], slots[at[2]], slots[at[3]]);
                    y1 = _mm_setr_ps (slots[after (at[0])], slots[after (at[1])], slots[after (at[2])],
                                      slots[after (at[3])]);
                }
                _mm_storeu_ps (read + t, _mm_add_ps (y0, _mm_mul_ps (_mm_sub_ps (y1, y0), frac)));
            }
            for (; t < n; ++t)
            {
                const double d = std::clamp (lineBase[k] + lineSwing1[k] * swing1[t] + lineSwing2[k] * swing2[t],
                                             2.0, lineLongest[k]);
                const int whole = (int) d;
                const double part = d - (double) whole;
                const bool between = part > 0.0;
                const float frac = between ? (float) (1.0 - part) : 0.0f;
                int index = head0 + t - whole - (between ? 1 : 0);
                if (index < 0)
                    index += size;
                const int next = index + 1 == size ? 0 : index + 1;
                const float y0 = slots[index], y1 = slots[next];
                read[t] = y0 + (y1 - y0) * frac;
                exponent[t] = (float) (loss * d);
            }
            for (; t < padded; ++t)
                exponent[t] = 0.0f;
            for (int u = 0; u < padded; u += 4)
                _mm_store_ps (gains[k] + u, fastExp2 (_mm_load_ps (exponent + u)));
            continue;
        }

        // A swing of 0 adds exactly nothing: the delay is the base.
        const double d = std::clamp (lineBase[k], 2.0, lineLongest[k]);
        const int whole = (int) d;
        const double part = d - (double) whole;
        const bool between = part > 0.0;
        const float frac = between ? (float) (1.0 - part) : 0.0f;
        const __m128 gain = fastExp2 (_mm_set1_ps ((float) (loss * d)));
        for (int t = 0; t < maxRun; t += 4) // the whole row, in stores the compiler lays out one by one
            _mm_store_ps (gains[k] + t, gain);

        int index = head0 - whole - (between ? 1 : 0);
        if (index < 0)
            index += size;
        const __m128 part4 = _mm_set1_ps (frac);
        for (int t = 0; t < n;)
        {
            // Up to the ring's last slot each read's two slots are neighbours; the read there
            // takes its second slot from the start.
            const int stretch = std::min (n - t, size - 1 - index);
            const float* const from = slots + index;
            int s = 0;
            for (; s + 4 <= stretch; s += 4)
            {
                const __m128 y0 = _mm_loadu_ps (from + s), y1 = _mm_loadu_ps (from + s + 1);
                _mm_storeu_ps (read + t + s, _mm_add_ps (y0, _mm_mul_ps (_mm_sub_ps (y1, y0), part4)));
            }
            for (; s < stretch; ++s)
                read[t + s] = from[s] + (from[s + 1] - from[s]) * frac;
            t += stretch;
            index += stretch;
            if (t < n)
            {
                read[t] = slots[index] + (slots[0] - slots[index]) * frac;
                ++t;
                index = 0;
            }
        }
    }

    // The damping and the gains, four lines to a register, as in readFullLines.
    const __m128 coef = _mm_set1_ps (dampCoef);
    const __m128 tiny = _mm_set1_ps (recirculationFloor);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 damped[2] = { _mm_load_ps (dampState.data()), _mm_load_ps (dampState.data() + 4) };
    const auto damp = [&] (int t, int g, __m128 read, __m128 gain) noexcept
    {
        __m128 settled = _mm_add_ps (damped[g], _mm_mul_ps (_mm_sub_ps (read, damped[g]), coef));
        settled = _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (settled, magnitude), tiny), settled); // flushTiny
        damped[g] = settled;
        _mm_store_ps (o[t] + 4 * g, _mm_mul_ps (settled, gain));
    };
    int t = 0;
    for (; t + 4 <= n; t += 4)
        for (int g = 0; g < 2; ++g)
        {
            const size_t k = (size_t) (4 * g);
            __m128 r0 = _mm_load_ps (r[k] + t), r1 = _mm_load_ps (r[k + 1] + t);
            __m128 r2 = _mm_load_ps (r[k + 2] + t), r3 = _mm_load_ps (r[k + 3] + t);
            __m128 g0 = _mm_load_ps (gains[k] + t), g1 = _mm_load_ps (gains[k + 1] + t);
            __m128 g2 = _mm_load_ps (gains[k + 2] + t), g3 = _mm_load_ps (gains[k + 3] + t);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _MM_TRANSPOSE4_PS (g0, g1, g2, g3);
            damp (t, g, r0, g0);
            damp (t + 1, g, r1, g1);
            damp (t + 2, g, r2, g2);
            damp (t + 3, g, r3, g3);
        }
    for (; t < n; ++t)
        for (int g = 0; g < 2; ++g)
        {
            const size_t k = (size_t) (4 * g);
            damp (t, g, _mm_setr_ps (r[k][t], r[k + 1][t], r[k + 2][t], r[k + 3][t]),
                  _mm_setr_ps (gains[k][t], gains[k + 1][t], gains[k + 2][t], gains[k + 3][t]));
        }
    _mm_store_ps (dampState.data(), damped[0]);
    _mm_store_ps (dampState.data() + 4, damped[1]);
}

void SpaceUnit::readFullLines (int n, float (*o)[numLines]) noexcept
{
    // Where most lines swing (CLOUD), working four lines at once per sample costs less.
    if (swingingLines <= 2 && baseSize == smoothedSize && baseKind == kindInUse && baseRate == sampleRate
        && follow (smoothedSize, sizeTarget, sizeGlide) == smoothedSize)
    {
#if defined(__GNUC__) && defined(__x86_64__)
        if (simd::widest() == simd::Width::eight)
        {
            readSettledLinesWide (n, o);
            return;
        }
#endif
        readSettledLines (n, o);
        return;
    }

    // A new kind or rate first gets its lines' swings and longest delays; the bases are worked
    // out again at the run's first sample, for the size it glides to, as stepModulation does.
    if (baseKind != kindInUse || baseRate != sampleRate)
        workOutLineBases();
    const bool everyLineSwings = kindInUse == (int) SpaceKind::cloud;
#if defined(__GNUC__) && defined(__x86_64__)
    if (simd::widest() == simd::Width::eight)
    {
        readGlidingLinesWide (n, o, everyLineSwings, ! delaysInside());
        return;
    }
#endif
    if (delaysInside())
    {
        if (everyLineSwings)
            readGlidingLines<true, false> (n, o);
        else
            readGlidingLines<false, false> (n, o);
    }
    else
    {
        if (everyLineSwings)
            readGlidingLines<true, true> (n, o);
        else
            readGlidingLines<false, true> (n, o);
    }
}

bool SpaceUnit::delaysInside() const noexcept
{
    // Whether every delay the kind can reach at this rate lies between the clamps of 2 and
    // the line's longest, a sample to spare: the scale is never below the kind's base (the size
    // is never below 0) nor above maxScale, and no line swings further than 1.16 x modulation.
    const auto& profile = spaceKindProfiles[(size_t) kindInUse];
    const double samplesPerMs = sampleRate / 1000.0;
    const double reach = (double) profile.modulation * 1.2;
    bool inside = spaceLineMs[0] * profile.scaleBase * samplesPerMs - reach >= 3.0;
    for (size_t k = 0; k < numLines; ++k)
        inside = inside && spaceLineMs[k] * maxScale * samplesPerMs + reach <= lineLongest[k] - 1.0;
    return inside;
}

template <bool everyLineSwings, bool clamped>
void SpaceUnit::readGlidingLines (int n, float (*o)[numLines]) noexcept
{
    // readLines<true> sample by sample with the eight lines in registers, four to a register (two
    // to a register for the doubles): the same operations on the same values, so the same results.
    // Every line reads the same way, moving or still, and the run's delays are never stored.
    const float* slots[numLines];
    alignas (16) int heads[numLines], sizes[numLines];
    for (size_t k = 0; k < numLines; ++k)
    {
        slots[k] = lines[k].samples();
        heads[k] = lines[k].writeIndex(); // the run never wraps it
        sizes[k] = lines[k].length();
    }
    const __m128i oneSample = _mm_set1_epi32 (1);
    __m128i head[2] = { _mm_load_si128 ((const __m128i*) heads), _mm_load_si128 ((const __m128i*) (heads + 4)) };
    const __m128i size[2] = { _mm_load_si128 ((const __m128i*) sizes), _mm_load_si128 ((const __m128i*) (sizes + 4)) };
    const __m128i last[2] = { _mm_sub_epi32 (size[0], oneSample), _mm_sub_epi32 (size[1], oneSample) };
    const __m128d two = _mm_set1_pd (2.0), oneD = _mm_set1_pd (1.0), zeroD = _mm_setzero_pd();
    // Frozen, the lines keep their level: a loss of 0 makes every gain 2^0, exactly 1, and a
    // sample times 1 is the sample, so no sample needs to ask.
    const __m128d loss = _mm_set1_pd (frozen ? 0.0 : lossPerSample);
    const __m128 coef = _mm_set1_ps (dampCoef);
    const __m128 tiny = _mm_set1_ps (recirculationFloor);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 damped[2] = { _mm_load_ps (dampState.data()), _mm_load_ps (dampState.data() + 4) };
    const auto exp2Lanes = FastExp2Constants<4>::load();

    // The bases follow the size in registers, as stepModulation works them out: the line's
    // milliseconds times the scale, times the samples per millisecond. Outside CLOUD only line 0
    // swings (with the first oscillator) and line 5 (with the second); a swing of 0 would add
    // exactly nothing to a delay above 0, so the other lines' delays are their bases.
    __m128d lineMs[4], swingOne[4], swingTwo[4], longest[4], base[4];
    for (size_t i = 0; i < 4; ++i)
    {
        lineMs[i] = _mm_setr_pd (spaceLineMs[2 * i], spaceLineMs[2 * i + 1]);
        swingOne[i] = _mm_load_pd (lineSwing1.data() + 2 * i);
        swingTwo[i] = _mm_load_pd (lineSwing2.data() + 2 * i);
        longest[i] = _mm_load_pd (lineLongest.data() + 2 * i);
        base[i] = _mm_load_pd (lineBase.data() + 2 * i);
    }
    const __m128d perMs = _mm_set1_pd (lineSamplesPerMs);

    OscillatorPair<LineOscillators> oscillators (lfo, lfoTurnSin1, lfoTurnCos1, lfoTurnSin2, lfoTurnCos2, lfoIncrement);

    // The glide in locals: the stores of the readings could otherwise reach the members, as far
    // as the compiler knows, and every sample would load and store them again.
    float sizeNow = smoothedSize, sizeBase = baseSize;
    const float target = sizeTarget, glide = sizeGlide;
    const double scaleBase = lineScaleBase, scaleRange = lineScaleRange;

    // Where every delay lies inside its clamps (at least 3), a line whose reads over the whole
    // run stay behind its write index in the same lap, or all a lap back and clear of the ring's
    // last slot, needs neither the wrap of its index nor the test for the last slot: the lap is
    // added to its write index once. The delays' bounds over the run: the bases at the sizes it
    // can glide through (a step of the glide moves the size by at most glide x its distance from
    // the target, that distance only shrinks, and the rounding adds less than 1e-6), and at the
    // size of the bases it starts with, give or take the swings and a margin of 2 samples.
    bool oneLap[2] = { false, false };
    if constexpr (! clamped)
    {
        const auto scaleAt = [&] (double s) noexcept { return std::min (scaleBase + scaleRange * s, maxScale); };
        const double glideReach = (double) n * ((double) glide * std::abs ((double) target - (double) sizeNow) + 1.0e-6);
        const double lowest = std::min ((double) sizeBase, (double) sizeNow - glideReach);
        const double highest = std::max ((double) sizeBase, (double) sizeNow + glideReach);
        const __m128d scaleLow = _mm_set1_pd (scaleAt (lowest)), scaleHigh = _mm_set1_pd (scaleAt (highest));
        const __m128d runAhead = _mm_set1_pd ((double) (n + 1));
        for (int g = 0; g < 2; ++g)
        {
            // Two lines to a register: lapped where the write index, n + 1 on, is still short of
            // the shortest delay; behind where it is past the longest; else the run crosses.
            __m128 lapped[2], crossing[2];
            for (int h = 0; h < 2; ++h)
            {
                const size_t k = (size_t) (4 * g + 2 * h);
                const __m128d samples = _mm_load_pd (lineSamples.data() + k), reach = _mm_load_pd (lineReach.data() + k);
                const __m128d low = _mm_sub_pd (_mm_mul_pd (samples, scaleLow), reach);
                const __m128d high = _mm_add_pd (_mm_mul_pd (samples, scaleHigh), reach);
                const __m128d at = _mm_cvtepi32_pd (_mm_loadl_epi64 ((const __m128i*) (heads + k)));
                const __m128d back = _mm_cmple_pd (_mm_add_pd (at, runAhead), low);
                lapped[h] = _mm_castpd_ps (back);
                crossing[h] = _mm_castpd_ps (_mm_andnot_pd (back, _mm_cmplt_pd (at, high)));
            }
            const __m128 laps = _mm_shuffle_ps (lapped[0], lapped[1], _MM_SHUFFLE (2, 0, 2, 0));
            oneLap[g] = _mm_movemask_ps (_mm_shuffle_ps (crossing[0], crossing[1], _MM_SHUFFLE (2, 0, 2, 0))) == 0;
            if (oneLap[g])
                head[g] = _mm_add_epi32 (head[g], _mm_and_si128 (_mm_castps_si128 (laps), size[g]));
        }
    }

    for (int t = 0; t < n; ++t)
    {
        sizeNow = follow (sizeNow, target, glide);
        if (sizeNow != sizeBase)
        {
            sizeBase = sizeNow;
            const __m128d scale = _mm_set1_pd (std::min (scaleBase + scaleRange * (double) sizeNow, maxScale));
            for (size_t i = 0; i < 4; ++i)
                base[i] = _mm_mul_pd (_mm_mul_pd (lineMs[i], scale), perMs);
        }

        const __m128d sines = oscillators.step();
        const __m128d swing1 = _mm_unpacklo_pd (sines, sines), swing2 = _mm_unpackhi_pd (sines, sines);

        for (int g = 0; g < 2; ++g)
        {
            // The delays of four lines, clamped as std::clamp does (a delay is never NaN) where
            // the clamps can bite, then split into whole samples and the part between two slots
            // as the plain reads do.
            __m128d d[2];
            for (int h = 0; h < 2; ++h)
            {
                const size_t i = (size_t) (2 * g + h);
                __m128d moved = base[i];
                if constexpr (everyLineSwings)
                    moved = _mm_add_pd (_mm_add_pd (moved, _mm_mul_pd (swingOne[i], swing1)), _mm_mul_pd (swingTwo[i], swing2));
                else if (i == 0)
                    moved = _mm_add_pd (moved, _mm_mul_pd (swingOne[i], swing1));
                else if (i == 2)
                    moved = _mm_add_pd (moved, _mm_mul_pd (swingTwo[i], swing2));
                if constexpr (clamped)
                    moved = _mm_min_pd (_mm_max_pd (moved, two), longest[i]);
                d[h] = moved;
            }
            const auto [wholes, betweens, frac] = splitDelays (d, oneD, zeroD);

            // head - whole - (between ? 1 : 0), wrapped once; the slot after it, wrapped.
            const bool lapped = oneLap[g];
            __m128i index = _mm_add_epi32 (_mm_sub_epi32 (head[g], wholes), _mm_castps_si128 (betweens));
            __m128i atEnd = _mm_setzero_si128();
            if (! lapped)
            {
                index = _mm_add_epi32 (index, _mm_and_si128 (_mm_cmplt_epi32 (index, _mm_setzero_si128()), size[g]));
                atEnd = _mm_cmpeq_epi32 (index, last[g]);
            }
            // The indices are never below 0: unsigned, they need no widening to address a slot.
            const auto at = [index] (int j) noexcept { return laneIndex (index, j); };
            const float* const* const line = slots + 4 * g;
            __m128 y0, y1;
            if (lapped || _mm_movemask_ps (_mm_castsi128_ps (atEnd)) == 0)
            {
                // No read straddles the wrap: each line's two slots are neighbours, one load.
                const auto pair = [] (__m128 into, const float* from, bool high) noexcept
                {
                    return high ? _mm_loadh_pi (into, (const __m64*) from) : _mm_loadl_pi (into, (const __m64*) from);
                };
                const __m128 low = pair (pair (_mm_setzero_ps(), line[0] + at (0), false), line[1] + at (1), true);
                const __m128 high = pair (pair (_mm_setzero_ps(), line[2] + at (2), false), line[3] + at (3), true);
                y0 = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
                y1 = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
            }
            else
            {
                alignas (16) int from[4], after[4];
                _mm_store_si128 ((__m128i*) from, index);
                _mm_store_si128 ((__m128i*) after, _mm_andnot_si128 (atEnd, _mm_add_epi32 (index, oneSample)));
                y0 = _mm_setr_ps (line[0][from[0]], line[1][from[1]], line[2][from[2]], line[3][from[3]]);
                y1 = _mm_setr_ps (line[0][after[0]], line[1][after[1]], line[2][after[2]], line[3][after[3]]);
            }
            const __m128 r = _mm_add_ps (y0, _mm_mul_ps (_mm_sub_ps (y1, y0), frac));

            // The damping and the gain 2^(loss x delay), as in readLines. Where every delay lies
            // inside its clamps the rate is above 850 (the shortest line's delay is at least 3
            // there) and no delay is longer than 0.24 s: a loss of at most 60 dB in 0.2 s keeps
            // the exponents within -12 .. 0, where fastExp2's clamps change nothing.
            const __m128 exponents = _mm_movelh_ps (_mm_cvtpd_ps (_mm_mul_pd (loss, d[0])),
                                                    _mm_cvtpd_ps (_mm_mul_pd (loss, d[1])));
            const __m128 gain = (clamped ? fastExp2 (simd::F4 { exponents }, exp2Lanes) : fastExp2WithinRange (simd::F4 { exponents }, exp2Lanes)).v;
            __m128 settled = _mm_add_ps (damped[g], _mm_mul_ps (_mm_sub_ps (r, damped[g]), coef));
            settled = _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (settled, magnitude), tiny), settled); // flushTiny
            damped[g] = settled;
            _mm_store_ps (o[t] + 4 * g, _mm_mul_ps (settled, gain));
            head[g] = _mm_add_epi32 (head[g], oneSample);
        }
    }
    smoothedSize = sizeNow;
    baseSize = sizeBase;
    _mm_store_ps (dampState.data(), damped[0]);
    _mm_store_ps (dampState.data() + 4, damped[1]);
    for (size_t i = 0; i < 4; ++i)
        _mm_store_pd (lineBase.data() + 2 * i, base[i]);
    lfo = oscillators.stepped();
}

#if defined(__GNUC__) && defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target ("avx2")
namespace
{
    /** fastExp2WithinRange on eight values: the same operations, lane by lane, so the same bits. */
    __m256 fastExp2WithinRangeWide (__m256 x) noexcept
    {
        using namespace fastExp2Detail;
        const __m256i whole = _mm256_cvtps_epi32 (x);
        const __m256 f = _mm256_sub_ps (x, _mm256_cvtepi32_ps (whole));
        __m256 p = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (c6), f), _mm256_set1_ps (c5));
        p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (c4));
        p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (c3));
        p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (c2));
        p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (c1));
        p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (c0));
        const __m256i bits = _mm256_slli_epi32 (_mm256_add_epi32 (whole, _mm256_set1_epi32 (127)), 23);
        return _mm256_mul_ps (p, _mm256_castsi256_ps (bits));
    }

    /** fastExp2 on eight values, clamps first as the four-value one does (a NaN to the lowest). */
    __m256 fastExp2Wide (__m256 x) noexcept
    {
        x = _mm256_max_ps (x, _mm256_set1_ps (fastExp2Lowest));
        x = _mm256_min_ps (x, _mm256_set1_ps (fastExp2Highest));
        return fastExp2WithinRangeWide (x);
    }

    /** splitDelays for eight delays, as two groups of four doubles, the lanes in line order. */
    struct SplitDelaysWide
    {
        __m256i wholes;
        __m256 betweens, frac;
    };

    /** writeLines's four-sample loop eight samples at a time: the same operations on each
        sample. Returns how many samples it wrote, a multiple of 8. */
    int mixIntoLinesWide (float* const* dest, const float* turned, int stride, const float* y, int n) noexcept
    {
        const __m256 norm = _mm256_set1_ps (hadamardNorm);
        const __m256 gainIn = _mm256_set1_ps (inputGain);
        const __m256 sign = _mm256_castsi256_ps (_mm256_set1_epi32 ((int) 0x80000000));
        const __m256 tiny = _mm256_set1_ps (recirculationFloor);
        const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        int t = 0;
        for (; t + 8 <= n; t += 8)
        {
            __m256 v[8];
            for (size_t k = 0; k < 8; ++k)
                v[k] = _mm256_loadu_ps (turned + (size_t) stride * k + (size_t) t);
            for (size_t h = 1; h < 8; h *= 2)
                for (size_t j = 0; j < 8; ++j)
                    if ((j & h) == 0)
                    {
                        const __m256 a = v[j], b = v[j + h];
                        v[j] = _mm256_add_ps (a, b);
                        v[j + h] = _mm256_sub_ps (a, b);
                    }
            const __m256 fed = _mm256_mul_ps (gainIn, _mm256_loadu_ps (y + t));
            const __m256 fedOdd = _mm256_xor_ps (fed, sign);
            for (size_t k = 0; k < 8; ++k)
            {
                __m256 mixed = _mm256_add_ps (_mm256_mul_ps (v[k], norm), (k & 1) == 0 ? fed : fedOdd);
                mixed = _mm256_andnot_ps (_mm256_cmp_ps (_mm256_and_ps (mixed, magnitude), tiny, _CMP_LT_OS), mixed); // flushTiny
                _mm256_storeu_ps (dest[k] + t, mixed);
            }
        }
        return t;
    }

    SplitDelaysWide splitDelaysWide (const __m256d (&d)[2], __m256d one, __m256d zero) noexcept
    {
        __m128i whole[2];
        __m128 rest[2];
        __m256 between[2];
        for (int h = 0; h < 2; ++h)
        {
            whole[h] = _mm256_cvttpd_epi32 (d[h]);
            const __m256d part = _mm256_sub_pd (d[h], _mm256_cvtepi32_pd (whole[h]));
            rest[h] = _mm256_cvtpd_ps (_mm256_sub_pd (one, part));
            between[h] = _mm256_castpd_ps (_mm256_cmp_pd (part, zero, _CMP_GT_OS));
        }
        // The masks' low halves side by side come out as lines 0, 1, 4, 5 | 2, 3, 6, 7: the
        // middle pairs change places.
        const __m256 mixed = _mm256_shuffle_ps (between[0], between[1], _MM_SHUFFLE (2, 0, 2, 0));
        const __m256 betweens = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (mixed), _MM_SHUFFLE (3, 1, 2, 0)));
        return { _mm256_set_m128i (whole[1], whole[0]), betweens, _mm256_and_ps (betweens, _mm256_set_m128 (rest[1], rest[0])) };
    }
} // namespace

void SpaceUnit::readGlidingLinesWide (int count, float (*out)[numLines], bool everyLineSwings, bool clamped) noexcept
{
    // readGlidingLines with all eight lines in one register (four to a register for the doubles):
    // each line's operations are the very same, in the same order, so the same results.
    // The run's length and outputs as arguments: captured, they would be loaded again for every
    // sample.
    const auto run = [this] (int n, float (*o)[numLines], auto everyLineSwingsType, auto clampedType) noexcept
    {
        constexpr bool allSwing = decltype (everyLineSwingsType)::value;
        constexpr bool clamp = decltype (clampedType)::value;
        const float* slots[numLines];
        alignas (32) int heads[numLines], sizes[numLines];
        for (size_t k = 0; k < numLines; ++k)
        {
            slots[k] = lines[k].samples();
            heads[k] = lines[k].writeIndex(); // the run never wraps it
            sizes[k] = lines[k].length();
        }
        const __m256d two = _mm256_set1_pd (2.0), oneD = _mm256_set1_pd (1.0), zeroD = _mm256_setzero_pd();
        const __m256d loss = _mm256_set1_pd (frozen ? 0.0 : lossPerSample);
        const __m256 coef = _mm256_set1_ps (dampCoef);
        const __m256 tiny = _mm256_set1_ps (recirculationFloor);
        const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        __m256 damped = _mm256_loadu_ps (dampState.data());

        __m256d lineMs[2], swingOne[2], swingTwo[2], longest[2], base[2];
        for (size_t i = 0; i < 2; ++i)
        {
            lineMs[i] = _mm256_loadu_pd (spaceLineMs.data() + 4 * i);
            swingOne[i] = _mm256_loadu_pd (lineSwing1.data() + 4 * i);
            swingTwo[i] = _mm256_loadu_pd (lineSwing2.data() + 4 * i);
            longest[i] = _mm256_loadu_pd (lineLongest.data() + 4 * i);
            base[i] = _mm256_loadu_pd (lineBase.data() + 4 * i);
        }
        const __m256d perMs = _mm256_set1_pd (lineSamplesPerMs);

        OscillatorPair<LineOscillators> oscillators (lfo, lfoTurnSin1, lfoTurnCos1, lfoTurnSin2, lfoTurnCos2, lfoIncrement);

        float sizeNow = smoothedSize, sizeBase = baseSize;
        const float target = sizeTarget, glide = sizeGlide;
        const double scaleBase = lineScaleBase, scaleRange = lineScaleRange;

        // The laps of readGlidingLines, group by group of four lines. Where both groups need
        // neither wrap nor last-slot test, no sample asks; where one does, both groups take the
        // wrap and the test, which leave a lapped group's indices as they are (each of its reads
        // lies inside the ring and short of its last slot).
        bool lapped = false;
        if constexpr (! clamp)
        {
            const auto scaleAt = [&] (double s) noexcept { return std::min (scaleBase + scaleRange * s, maxScale); };
            const double glideReach = (double) n * ((double) glide * std::abs ((double) target - (double) sizeNow) + 1.0e-6);
            const double lowest = std::min ((double) sizeBase, (double) sizeNow - glideReach);
            const double highest = std::max ((double) sizeBase, (double) sizeNow + glideReach);
            const __m128d scaleLow = _mm_set1_pd (scaleAt (lowest)), scaleHigh = _mm_set1_pd (scaleAt (highest));
            const __m128d runAhead = _mm_set1_pd ((double) (n + 1));
            lapped = true;
            for (int g = 0; g < 2; ++g)
            {
                __m128 laps[2], crossing[2];
                for (int h = 0; h < 2; ++h)
                {
                    const size_t k = (size_t) (4 * g + 2 * h);
                    const __m128d samples = _mm_load_pd (lineSamples.data() + k), reach = _mm_load_pd (lineReach.data() + k);
                    const __m128d low = _mm_sub_pd (_mm_mul_pd (samples, scaleLow), reach);
                    const __m128d high = _mm_add_pd (_mm_mul_pd (samples, scaleHigh), reach);
                    const __m128d at = _mm_cvtepi32_pd (_mm_loadl_epi64 ((const __m128i*) (heads + k)));
                    const __m128d back = _mm_cmple_pd (_mm_add_pd (at, runAhead), low);
                    laps[h] = _mm_castpd_ps (back);
                    crossing[h] = _mm_castpd_ps (_mm_andnot_pd (back, _mm_cmplt_pd (at, high)));
                }
                const __m128 lapLanes = _mm_shuffle_ps (laps[0], laps[1], _MM_SHUFFLE (2, 0, 2, 0));
                const bool oneLap = _mm_movemask_ps (_mm_shuffle_ps (crossing[0], crossing[1], _MM_SHUFFLE (2, 0, 2, 0))) == 0;
                if (oneLap)
                {
                    __m128i* const groupHeads = (__m128i*) (heads + 4 * g);
                    const __m128i groupSizes = _mm_load_si128 ((const __m128i*) (sizes + 4 * g));
                    _mm_store_si128 (groupHeads, _mm_add_epi32 (_mm_load_si128 (groupHeads),
                                                                _mm_and_si128 (_mm_castps_si128 (lapLanes), groupSizes)));
                }
                lapped = lapped && oneLap;
            }
        }
        const __m256i oneSample = _mm256_set1_epi32 (1);
        __m256i head = _mm256_load_si256 ((const __m256i*) heads);
        const __m256i size = _mm256_load_si256 ((const __m256i*) sizes);
        const __m256i last = _mm256_sub_epi32 (size, oneSample);

        for (int t = 0; t < n; ++t)
        {
            sizeNow = follow (sizeNow, target, glide);
            if (sizeNow != sizeBase)
            {
                sizeBase = sizeNow;
                const __m256d scale = _mm256_set1_pd (std::min (scaleBase + scaleRange * (double) sizeNow, maxScale));
                for (size_t i = 0; i < 2; ++i)
                    base[i] = _mm256_mul_pd (_mm256_mul_pd (lineMs[i], scale), perMs);
            }

            const __m128d sines = oscillators.step();
            const __m256d swing1 = _mm256_broadcastsd_pd (sines);
            const __m256d swing2 = _mm256_permute4x64_pd (_mm256_castpd128_pd256 (sines), _MM_SHUFFLE (1, 1, 1, 1));

            // Outside CLOUD the first four lines take the first oscillator (only line 0 with a
            // swing) and the last four the second (only line 5): a swing of 0 adds exactly
            // nothing to a delay above 0, as for line 1 in readGlidingLines.
            __m256d d[2];
            for (size_t h = 0; h < 2; ++h)
            {
                __m256d moved = base[h];
                if constexpr (allSwing)
                    moved = _mm256_add_pd (_mm256_add_pd (moved, _mm256_mul_pd (swingOne[h], swing1)),
                                           _mm256_mul_pd (swingTwo[h], swing2));
                else if (h == 0)
                    moved = _mm256_add_pd (moved, _mm256_mul_pd (swingOne[h], swing1));
                else
                    moved = _mm256_add_pd (moved, _mm256_mul_pd (swingTwo[h], swing2));
                if constexpr (clamp)
                    moved = _mm256_min_pd (_mm256_max_pd (moved, two), longest[h]);
                d[h] = moved;
            }
            const auto [wholes, betweens, frac] = splitDelaysWide (d, oneD, zeroD);

            __m256i index = _mm256_add_epi32 (_mm256_sub_epi32 (head, wholes), _mm256_castps_si256 (betweens));
            __m256i atEnd = _mm256_setzero_si256();
            if (! lapped)
            {
                index = _mm256_add_epi32 (index, _mm256_and_si256 (_mm256_cmpgt_epi32 (_mm256_setzero_si256(), index), size));
                atEnd = _mm256_cmpeq_epi32 (index, last);
            }
            __m256 y0, y1;
            if (lapped || _mm256_testz_si256 (atEnd, atEnd) != 0)
            {
                // No read straddles the wrap: each line's two slots are neighbours, one load.
                const __m128i lowIndex = _mm256_castsi256_si128 (index), highIndex = _mm256_extracti128_si256 (index, 1);
                // Lines k and k + 1, whose indices lie in lanes j and j + 1 of at.
                const auto pairs = [&] (__m128i at, size_t k, int j) noexcept
                {
                    const __m128 first = _mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (slots[k] + laneIndex (at, j)));
                    return _mm_loadh_pi (first, (const __m64*) (slots[k + 1] + laneIndex (at, j + 1)));
                };
                const __m256 a = _mm256_set_m128 (pairs (highIndex, 4, 0), pairs (lowIndex, 0, 0));
                const __m256 b = _mm256_set_m128 (pairs (highIndex, 6, 2), pairs (lowIndex, 2, 2));
                y0 = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
                y1 = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
            }
            else
            {
                alignas (32) int from[numLines], after[numLines];
                _mm256_store_si256 ((__m256i*) from, index);
                _mm256_store_si256 ((__m256i*) after, _mm256_andnot_si256 (atEnd, _mm256_add_epi32 (index, oneSample)));
                y0 = _mm256_setr_ps (slots[0][from[0]], slots[1][from[1]], slots[2][from[2]], slots[3][from[3]],
                                     slots[4][from[4]], slots[5][from[5]], slots[6][from[6]], slots[7][from[7]]);
                y1 = _mm256_setr_ps (slots[0][after[0]], slots[1][after[1]], slots[2][after[2]], slots[3][after[3]],
                                     slots[4][after[4]], slots[5][after[5]], slots[6][after[6]], slots[7][after[7]]);
            }
            const __m256 r = _mm256_add_ps (y0, _mm256_mul_ps (_mm256_sub_ps (y1, y0), frac));

            const __m256 exponents = _mm256_set_m128 (_mm256_cvtpd_ps (_mm256_mul_pd (loss, d[1])),
                                                      _mm256_cvtpd_ps (_mm256_mul_pd (loss, d[0])));
            const __m256 gain = clamp ? fastExp2Wide (exponents) : fastExp2WithinRangeWide (exponents);
            __m256 settled = _mm256_add_ps (damped, _mm256_mul_ps (_mm256_sub_ps (r, damped), coef));
            settled = _mm256_andnot_ps (_mm256_cmp_ps (_mm256_and_ps (settled, magnitude), tiny, _CMP_LT_OS), settled); // flushTiny
            damped = settled;
            _mm256_storeu_ps (o[t], _mm256_mul_ps (settled, gain));
            head = _mm256_add_epi32 (head, oneSample);
        }
        smoothedSize = sizeNow;
        baseSize = sizeBase;
        _mm256_storeu_ps (dampState.data(), damped);
        for (size_t i = 0; i < 2; ++i)
            _mm256_storeu_pd (lineBase.data() + 4 * i, base[i]);
        lfo = oscillators.stepped();
    };
    using Yes = std::true_type;
    using No = std::false_type;
    if (everyLineSwings)
        clamped ? run (count, out, Yes(), Yes()) : run (count, out, Yes(), No());
    else
        clamped ? run (count, out, No(), Yes()) : run (count, out, No(), No());
}

void SpaceUnit::readSettledLinesWide (int n, float (*o)[numLines]) noexcept
{
    // readSettledLines eight samples at a time (eight lines at a time for the damping), with
    // four-sample and single-sample steps for the rest of the run: each sample of each line goes
    // through the very same operations, so the same results.
    alignas (32) double swing1[maxRun], swing2[maxRun];
    {
        OscillatorPair<LineOscillators> oscillators (lfo, lfoTurnSin1, lfoTurnCos1, lfoTurnSin2, lfoTurnCos2, lfoIncrement);
        for (int t = 0; t < n; ++t)
        {
            const __m128d sines = oscillators.step();
            _mm_storel_pd (swing1 + t, sines);
            _mm_storeh_pd (swing2 + t, sines);
        }
        lfo = oscillators.stepped();
    }

    const double loss = frozen ? 0.0 : lossPerSample;
    const int padded = (n + 3) & ~3;
    alignas (32) float r[numLines][maxRun];
    alignas (32) float gains[numLines][maxRun];
    alignas (32) float exponent[maxRun];
    for (size_t k = 0; k < numLines; ++k)
    {
        const float* const slots = lines[k].samples();
        const int head0 = lines[k].writeIndex(); // the run never wraps it
        const int size = lines[k].length();
        float* const read = r[k];

        if (lineSwing1[k] != 0.0 || lineSwing2[k] != 0.0)
        {
            const auto after = [size] (int i) noexcept { return i + 1 == size ? 0 : i + 1; };
            int t = 0;
            {
                const __m256d base = _mm256_set1_pd (lineBase[k]), swingOne = _mm256_set1_pd (lineSwing1[k]);
                const __m256d swingTwo = _mm256_set1_pd (lineSwing2[k]), longest = _mm256_set1_pd (lineLongest[k]);
                const __m256d two = _mm256_set1_pd (2.0), oneD = _mm256_set1_pd (1.0), zeroD = _mm256_setzero_pd();
                const __m256d lossLanes = _mm256_set1_pd (loss);
                const __m256i sizeLanes = _mm256_set1_epi32 (size), lastLanes = _mm256_set1_epi32 (size - 1);
                __m256i headLanes = _mm256_add_epi32 (_mm256_set1_epi32 (head0), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
                for (; t + 8 <= n; t += 8)
                {
                    __m256d d[2];
                    for (int h = 0; h < 2; ++h)
                    {
                        const __m256d moved = _mm256_add_pd (_mm256_add_pd (base, _mm256_mul_pd (swingOne, _mm256_load_pd (swing1 + t + 4 * h))),
                                                             _mm256_mul_pd (swingTwo, _mm256_load_pd (swing2 + t + 4 * h)));
                        d[h] = _mm256_min_pd (_mm256_max_pd (moved, two), longest);
                    }
                    const auto [wholes, betweens, frac] = splitDelaysWide (d, oneD, zeroD);
                    _mm256_store_ps (exponent + t, _mm256_set_m128 (_mm256_cvtpd_ps (_mm256_mul_pd (lossLanes, d[1])),
                                                                    _mm256_cvtpd_ps (_mm256_mul_pd (lossLanes, d[0]))));
                    __m256i index = _mm256_add_epi32 (_mm256_sub_epi32 (headLanes, wholes), _mm256_castps_si256 (betweens));
                    index = _mm256_add_epi32 (index, _mm256_and_si256 (_mm256_cmpgt_epi32 (_mm256_setzero_si256(), index), sizeLanes));
                    headLanes = _mm256_add_epi32 (headLanes, _mm256_set1_epi32 (8));
                    __m256 y0, y1;
                    const __m256i atEnd = _mm256_cmpeq_epi32 (index, lastLanes);
                    if (_mm256_testz_si256 (atEnd, atEnd) != 0)
                    {
                        const __m128i lowIndex = _mm256_castsi256_si128 (index), highIndex = _mm256_extracti128_si256 (index, 1);
                        const auto pairs = [slots] (__m128i at, int j) noexcept
                        {
                            const __m128 first = _mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (slots + laneIndex (at, j)));
                            return _mm_loadh_pi (first, (const __m64*) (slots + laneIndex (at, j + 1)));
                        };
                        const __m256 a = _mm256_set_m128 (pairs (highIndex, 0), pairs (lowIndex, 0));
                        const __m256 b = _mm256_set_m128 (pairs (highIndex, 2), pairs (lowIndex, 2));
                        y0 = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
                        y1 = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
                    }
                    else
                    {
                        alignas (32) int at[8];
                        _mm256_store_si256 ((__m256i*) at, index);
                        y0 = _mm256_setr_ps (slots[at[0]], slots[at[1]], slots[at[2]], slots[at[3]], slots[at[4]],
                                             slots[at[5]], slots[at[6]], slots[at[7]]);
                        y1 = _mm256_setr_ps (slots[after (at[0])], slots[after (at[1])], slots[after (at[2])],
                                             slots[after (at[3])], slots[after (at[4])], slots[after (at[5])],
                                             slots[after (at[6])], slots[after (at[7])]);
                    }
                    _mm256_store_ps (read + t, _mm256_add_ps (y0, _mm256_mul_ps (_mm256_sub_ps (y1, y0), frac)));
                }
            }
            for (; t < n; ++t)
            {
                const double d = std::clamp (lineBase[k] + lineSwing1[k] * swing1[t] + lineSwing2[k] * swing2[t],
                                             2.0, lineLongest[k]);
                const int whole = (int) d;
                const double part = d - (double) whole;
                const bool between = part > 0.0;
                const float frac = between ? (float) (1.0 - part) : 0.0f;
                int index = head0 + t - whole - (between ? 1 : 0);
                if (index < 0)
                    index += size;
                const float y0 = slots[index], y1 = slots[after (index)];
                read[t] = y0 + (y1 - y0) * frac;
                exponent[t] = (float) (loss * d);
            }
            for (; t < padded; ++t)
                exponent[t] = 0.0f;
            int u = 0;
            for (; u + 8 <= padded; u += 8)
                _mm256_store_ps (gains[k] + u, fastExp2Wide (_mm256_load_ps (exponent + u)));
            for (; u < padded; u += 4)
                _mm_store_ps (gains[k] + u, fastExp2 (_mm_load_ps (exponent + u)));
            continue;
        }

        // A swing of 0 adds exactly nothing: the delay is the base.
        const double d = std::clamp (lineBase[k], 2.0, lineLongest[k]);
        const int whole = (int) d;
        const double part = d - (double) whole;
        const bool between = part > 0.0;
        const float frac = between ? (float) (1.0 - part) : 0.0f;
        const __m128 gain = fastExp2 (_mm_set1_ps ((float) (loss * d)));
        const __m256 gainLanes = _mm256_set_m128 (gain, gain);
        for (int t = 0; t < maxRun; t += 8)
            _mm256_store_ps (gains[k] + t, gainLanes);

        int index = head0 - whole - (between ? 1 : 0);
        if (index < 0)
            index += size;
        const __m256 part8 = _mm256_set1_ps (frac);
        for (int t = 0; t < n;)
        {
            const int stretch = std::min (n - t, size - 1 - index);
            const float* const from = slots + index;
            int s = 0;
            for (; s + 8 <= stretch; s += 8)
            {
                const __m256 y0 = _mm256_loadu_ps (from + s), y1 = _mm256_loadu_ps (from + s + 1);
                _mm256_storeu_ps (read + t + s, _mm256_add_ps (y0, _mm256_mul_ps (_mm256_sub_ps (y1, y0), part8)));
            }
            for (; s < stretch; ++s)
                read[t + s] = from[s] + (from[s + 1] - from[s]) * frac;
            t += stretch;
            index += stretch;
            if (t < n)
            {
                read[t] = slots[index] + (slots[0] - slots[index]) * frac;
                ++t;
                index = 0;
            }
        }
    }

    // The damping and the gains, the eight lines in one register, sample by sample.
    const __m256 coef = _mm256_set1_ps (dampCoef);
    const __m256 tiny = _mm256_set1_ps (recirculationFloor);
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 damped = _mm256_loadu_ps (dampState.data());
    const auto damp = [&] (int t, __m256 readings, __m256 gain) noexcept
    {
        __m256 settled = _mm256_add_ps (damped, _mm256_mul_ps (_mm256_sub_ps (readings, damped), coef));
        settled = _mm256_andnot_ps (_mm256_cmp_ps (_mm256_and_ps (settled, magnitude), tiny, _CMP_LT_OS), settled); // flushTiny
        damped = settled;
        _mm256_storeu_ps (o[t], _mm256_mul_ps (settled, gain));
    };
    // Eight rows of eight turned round: row j of the result is column j of the rows.
    const auto transpose = [] (const float (*rows)[maxRun], int t, __m256 (&out)[8]) noexcept
    {
        __m256 low[4], high[4], four[8];
        for (int i = 0; i < 4; ++i)
        {
            const __m256 a = _mm256_load_ps (rows[2 * i] + t), b = _mm256_load_ps (rows[2 * i + 1] + t);
            low[i] = _mm256_unpacklo_ps (a, b);
            high[i] = _mm256_unpackhi_ps (a, b);
        }
        for (int i = 0; i < 2; ++i)
        {
            four[4 * i] = _mm256_shuffle_ps (low[2 * i], low[2 * i + 1], _MM_SHUFFLE (1, 0, 1, 0));
            four[4 * i + 1] = _mm256_shuffle_ps (low[2 * i], low[2 * i + 1], _MM_SHUFFLE (3, 2, 3, 2));
            four[4 * i + 2] = _mm256_shuffle_ps (high[2 * i], high[2 * i + 1], _MM_SHUFFLE (1, 0, 1, 0));
            four[4 * i + 3] = _mm256_shuffle_ps (high[2 * i], high[2 * i + 1], _MM_SHUFFLE (3, 2, 3, 2));
        }
        for (int j = 0; j < 4; ++j)
        {
            out[j] = _mm256_permute2f128_ps (four[j], four[4 + j], 0x20);
            out[4 + j] = _mm256_permute2f128_ps (four[j], four[4 + j], 0x31);
        }
    };
    int t = 0;
    for (; t + 8 <= n; t += 8)
    {
        __m256 readings[8], gain[8];
        transpose (r, t, readings);
        transpose (gains, t, gain);
        for (int j = 0; j < 8; ++j)
            damp (t + j, readings[j], gain[j]);
    }
    for (; t < n; ++t)
        damp (t, _mm256_setr_ps (r[0][t], r[1][t], r[2][t], r[3][t], r[4][t], r[5][t], r[6][t], r[7][t]),
              _mm256_setr_ps (gains[0][t], gains[1][t], gains[2][t], gains[3][t], gains[4][t], gains[5][t],
                              gains[6][t], gains[7][t]));
    _mm256_storeu_ps (dampState.data(), damped);
}
#pragma GCC pop_options
#endif
#else
void SpaceUnit::readFullLines (int n, float (*o)[numLines]) noexcept
{
    readLines<true> (n, o);
}
#endif

void SpaceUnit::takeInput (const float* inLeft, const float* inRight, float* y, int n) noexcept
{
    // The run's input in mono, none while frozen. Flushed here unless the spring's chain (which
    // flushes its own output) or the shimmer (which flushes the input with its own) follows.
    const bool flush = kindInUse != (int) SpaceKind::spring && kindInUse != (int) SpaceKind::shimmer;
    int t = 0;
#if defined(__SSE2__)
    if (inLeft != nullptr && inRight != nullptr && inputFade.isUp() && ! frozen)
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
        y[t] = frozen ? 0.0f : flush ? flushTiny (u) : u;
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
    if (shimmer && ! frozen)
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

void SpaceUnit::writeLines (const float (*o)[numLines], [[maybe_unused]] const float (*turned)[maxRun], const float* y,
                            int n) noexcept
{
    // The mix, with the input, back into the lines; the run never wraps a write index.
    float* dest[numLines];
    for (size_t k = 0; k < numLines; ++k)
        dest[k] = lines[k].samples() + lines[k].writeIndex();

    int t = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (simd::widest() == simd::Width::eight)
        t = mixIntoLinesWide (dest, turned[0], maxRun, y, n);
#endif
#if defined(__SSE2__)
    // Four samples at a time, a register per line (the readings as the outputs' sums turned them
    // round, four samples at a time from the first): each butterfly of hadamard8 is then one sum
    // or difference of two registers, the same operations on the same values as below, and each
    // line's four samples go to it in one store.
    const __m128 norm = _mm_set1_ps (hadamardNorm);
    const __m128 gainIn = _mm_set1_ps (inputGain);
    const __m128 sign = _mm_castsi128_ps (_mm_set1_epi32 ((int) 0x80000000));
    const __m128 tiny = _mm_set1_ps (recirculationFloor);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (; t + 4 <= n; t += 4)
    {
        __m128 v[numLines];
        for (size_t k = 0; k < numLines; ++k)
            v[k] = _mm_load_ps (turned[k] + t);
        for (size_t h = 1; h < numLines; h *= 2)
            for (size_t j = 0; j < numLines; ++j)
                if ((j & h) == 0)
                {
                    const __m128 a = v[j], b = v[j + h];
                    v[j] = _mm_add_ps (a, b);
                    v[j + h] = _mm_sub_ps (a, b);
                }
        const __m128 fed = _mm_mul_ps (gainIn, _mm_loadu_ps (y + t));
        const __m128 fedOdd = _mm_xor_ps (fed, sign); // the sign flipped, exactly
        for (size_t k = 0; k < numLines; ++k)
        {
            __m128 mixed = _mm_add_ps (_mm_mul_ps (v[k], norm), (k & 1) == 0 ? fed : fedOdd);
            mixed = _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (mixed, magnitude), tiny), mixed); // flushTiny
            _mm_storeu_ps (dest[k] + t, mixed);
        }
    }
#endif
    for (; t < n; ++t)
    {
        float mixed[numLines];
        std::copy (o[t], o[t] + numLines, mixed);
        hadamard8 (mixed);
        for (size_t k = 0; k < numLines; ++k)
        {
            const float fed = (k & 1) == 0 ? inputGain * y[t] : -inputGain * y[t];
            dest[k][t] = flushTiny (mixed[k] * hadamardNorm + fed);
        }
    }
    for (auto& line : lines)
        line.advanceBy (n);
}

void SpaceUnit::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         int count) noexcept
{
    if (! isPrepared() || ! blockReady || count < 1)
        return;

    const bool spring = kindInUse == (int) SpaceKind::spring;

    if (lfoIncrement != lfoTurnFor)
    {
        lfoTurnFor = lfoIncrement;
        lfoTurnSin1 = std::sin (twoPi * lfoIncrement);
        lfoTurnCos1 = std::cos (twoPi * lfoIncrement);
        lfoTurnSin2 = std::sin (twoPi * lfoIncrement * 1.53);
        lfoTurnCos2 = std::cos (twoPi * lfoIncrement * 1.53);
        lfo.countdown = 0;
    }

    alignas (16) float o[maxRun][numLines];
    float feed[maxRun];
    float y[maxRun];
    float addLeft[maxRun], addRight[maxRun];

    for (int done = 0; done < count;)
    {
        const int n = runLength (count - done);
        const float* const runLeft = inLeft == nullptr ? nullptr : inLeft + done;
        const float* const runRight = inRight == nullptr ? nullptr : inRight + done;

        bool full = true;
        for (const auto& line : lines)
            full = full && line.isFull();
        if (full)
            readLines<true> (n, o);
        else
            readLines<false> (n, o);

        // What the run's readings give the outputs, and the shimmer its input: the lines' sums,
        // four samples at a time with the lines turned round four by four, the same sums in the
        // same order as the plain sums below.
        const bool plain = kindAskedFor == kindInUse && kindFade.isUp();
        alignas (16) float sumLeft[maxRun], sumRight[maxRun];
        alignas (32) float turned[numLines][maxRun]; // the readings line by line, where summed
        int summed = 0;
#if defined(__SSE2__)
        {
            const __m128 gainOut = _mm_set1_ps (outputGain);
            for (; summed + 4 <= n; summed += 4)
            {
                const int t = summed;
                __m128 a0 = _mm_load_ps (o[t]), a1 = _mm_load_ps (o[t + 1]);
                __m128 a2 = _mm_load_ps (o[t + 2]), a3 = _mm_load_ps (o[t + 3]);
                __m128 b0 = _mm_load_ps (o[t] + 4), b1 = _mm_load_ps (o[t + 1] + 4);
                __m128 b2 = _mm_load_ps (o[t + 2] + 4), b3 = _mm_load_ps (o[t + 3] + 4);
                _MM_TRANSPOSE4_PS (a0, a1, a2, a3); // line k over the four samples
                _MM_TRANSPOSE4_PS (b0, b1, b2, b3); // line 4 + k
                // Kept for the mix back into the lines, which wants them so turned round too.
                _mm_store_ps (turned[0] + t, a0), _mm_store_ps (turned[1] + t, a1);
                _mm_store_ps (turned[2] + t, a2), _mm_store_ps (turned[3] + t, a3);
                _mm_store_ps (turned[4] + t, b0), _mm_store_ps (turned[5] + t, b1);
                _mm_store_ps (turned[6] + t, b2), _mm_store_ps (turned[7] + t, b3);
                _mm_store_ps (sumLeft + t, _mm_mul_ps (gainOut, _mm_add_ps (_mm_add_ps (_mm_add_ps (a0, a2), b0), b2)));
                _mm_store_ps (sumRight + t, _mm_mul_ps (gainOut, _mm_add_ps (_mm_add_ps (_mm_add_ps (a1, a3), b1), b3)));
            }
        }
#endif
        for (int t = summed; t < n; ++t)
        {
            sumLeft[t] = outputGain * (o[t][0] + o[t][2] + o[t][4] + o[t][6]);
            sumRight[t] = outputGain * (o[t][1] + o[t][3] + o[t][5] + o[t][7]);
        }

        // The run's input is read before its output is added: the engine runs the unit in place.
        // The spring's chain on the input and its band on the output go side by side.
        takeInput (runLeft, runRight, y, n);
        if (spring && ! frozen)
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
        writeLines (o, turned, y, n);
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
