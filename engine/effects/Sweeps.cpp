#include "engine/effects/Sweeps.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Series.h"
#include "dsp/Smoother.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace qorv::kyt::effects
{

namespace
{
    constexpr double ln20 = 2.995732273553991;
    constexpr double sqrt20 = 4.47213595499958;

    /** lowestHz x range^a cycles a second, as cycles per sample. */
    double sweepIncrement (SweepRate& rate, double lowestHz, double range, float a, double sampleRate) noexcept
    {
        if (a != rate.knob || sampleRate != rate.sampleRate)
        {
            rate.knob = a;
            rate.sampleRate = sampleRate;
            rate.increment = lowestHz * std::pow (range, (double) a) / sampleRate;
        }
        return rate.increment;
    }
} // namespace

void Chorus::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const double depthMs = 7.0 * b + 0.3;
    const double msToSamples = slot.sampleRate / 1000.0;
    auto& lines = slot.shortLines;

    lines.write (left, 0);
    lines.write (right, 1);
    const double delayLeft = (14.0 + depthMs * state.sines[0].sine (state.lfoPhase)) * msToSamples;
    const double delayRight = (14.0 + depthMs * state.sines[1].sine (state.lfoPhase, 0.5 * pi)) * msToSamples;
    left = lines.read<Interpolation::linear> (delayLeft, 0);
    right = lines.read<Interpolation::linear> (delayRight, 1);
    lines.advance();

    advancePhase (state.lfoPhase, sweepIncrement (state.rate, 0.05, 100.0, a, slot.sampleRate));
}

void Phaser::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const float feedback = 0.94f * b;
    if (slot.sampleRate != state.sampleRate)
    {
        state.sampleRate = slot.sampleRate;
        state.radiansPerHz = pi / slot.sampleRate;
        state.highestCentre = 0.45 * slot.sampleRate;
    }
    const double sweeps[2] { state.sines[0].sine (state.lfoPhase), state.sines[1].sine (state.lfoPhase, 0.7) };

#if defined(__SSE2__)
    // Both channels side by side, each step one vector instruction: the same operations in the
    // same order as the plain loops below, so the same values.
    // Built from registers, not loaded from the arrays just written: a wide load of two narrow
    // stores waits for them to land.
    const __m128d s = _mm_set_pd (sweeps[1], sweeps[0]);
    const __m128d w = _mm_mul_pd (_mm_set1_pd (0.25 * 0.5 * ln20), s);
    const __m128d w2 = _mm_mul_pd (w, w);
    const __m128d w4 = _mm_mul_pd (w2, w2);
    const __m128d w8 = _mm_mul_pd (w4, w4);
    const auto pair = [w] (int k) { return _mm_add_pd (_mm_set1_pd (expSeries[k]), _mm_mul_pd (_mm_set1_pd (expSeries[k + 1]), w)); };
    const __m128d p03 = _mm_add_pd (pair (0), _mm_mul_pd (w2, pair (2)));
    const __m128d p47 = _mm_add_pd (pair (4), _mm_mul_pd (w2, pair (6)));
    const __m128d p810 = _mm_add_pd (pair (8), _mm_mul_pd (w2, _mm_set1_pd (expSeries[10])));
    __m128d e = _mm_add_pd (_mm_add_pd (p03, _mm_mul_pd (w4, p47)), _mm_mul_pd (w8, p810));
    e = _mm_mul_pd (e, e);
    e = _mm_mul_pd (e, e);
    const __m128d centre = _mm_min_pd (_mm_mul_pd (_mm_set1_pd (sqrt20 * 200.0), e), _mm_set1_pd (state.highestCentre));
    const __m128d t = _mm_sub_pd (_mm_mul_pd (centre, _mm_set1_pd (state.radiansPerHz)), _mm_set1_pd (0.25 * pi));
    const __m128d t2 = _mm_mul_pd (t, t);
    __m128d num = _mm_sub_pd (_mm_set1_pd (378.0), t2);
    num = _mm_sub_pd (_mm_set1_pd (17325.0), _mm_mul_pd (t2, num));
    num = _mm_mul_pd (t, _mm_sub_pd (_mm_set1_pd (135135.0), _mm_mul_pd (t2, num)));
    __m128d den = _mm_sub_pd (_mm_set1_pd (3150.0), _mm_mul_pd (t2, _mm_set1_pd (28.0)));
    den = _mm_sub_pd (_mm_set1_pd (62370.0), _mm_mul_pd (t2, den));
    den = _mm_sub_pd (_mm_set1_pd (135135.0), _mm_mul_pd (t2, den));
    const __m128 coef = _mm_cvtpd_ps (_mm_div_pd (num, den)); // two lanes used

    const __m128 sign = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 floor = _mm_set1_ps (recirculationFloor);
    const auto flush = [sign, floor] (__m128 v) { return _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (v, sign), floor), v); };
    const auto loadPair = [] (const float* p) { return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))); };
    const auto storePair = [] (float* p, __m128 v) { _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (v)); };

    const __m128 in = _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right));
    __m128 v = _mm_add_ps (in, _mm_mul_ps (_mm_set1_ps (feedback), loadPair (state.last)));
    for (auto& stage : state.stages)
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (coef, v), loadPair (stage));
        storePair (stage, flush (_mm_sub_ps (v, _mm_mul_ps (coef, y))));
        v = y;
    }
    storePair (state.last, flush (v));
    const __m128 out = _mm_mul_ps (_mm_set1_ps (0.7f), _mm_add_ps (in, v));
    left = _mm_cvtss_f32 (out);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    float coefs[2];
    for (int c = 0; c < 2; ++c)
    {
        // The centre sweeps from 200 Hz to 4 kHz: 200 x 20^((1 + s) / 2), or sqrt (20) x 200 x
        // e^(s ln 20 / 2), whose exponent stays within +-1.5.
        const double centre = std::min (state.highestCentre, sqrt20 * 200.0 * expShort (0.5 * ln20 * sweeps[c]));
        // The allpass coefficient (t - 1) / (t + 1), t = tan (pi centre / rate), is the tangent of
        // that angle less a quarter turn, which lies within +-pi / 4 for every centre up to 0.45
        // x rate.
        coefs[c] = (float) tanShort (centre * state.radiansPerHz - 0.25 * pi);
    }

    const float x[2] { left, right };
    float u[2];
    for (int c = 0; c < 2; ++c)
        u[c] = x[c] + feedback * state.last[c];
    for (auto& stage : state.stages)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float y = coefs[c] * u[c] + stage[c];
            stage[c] = flushTiny (u[c] - coefs[c] * y);
            u[c] = y;
        }
    }
    for (int c = 0; c < 2; ++c)
        state.last[c] = flushTiny (u[c]);
    left = 0.7f * (x[0] + u[0]);
    right = 0.7f * (x[1] + u[1]);
#endif

    advancePhase (state.lfoPhase, sweepIncrement (state.rate, 0.03, 100.0, a, slot.sampleRate));
}

void Flanger::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    const float feedback = 0.97f * b;
    const double msToSamples = slot.sampleRate / 1000.0;
    const double delays[2] { ((state.sines[0].sine (state.lfoPhase) + 1.0) * 3.5 + 0.6) * msToSamples,
                             ((state.sines[1].sine (state.lfoPhase, 0.5) + 1.0) * 3.5 + 0.6) * msToSamples };
    auto& lines = slot.shortLines;
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const float x = *channels[c];
        lines.write (x + feedback * state.last[c], c);
        const float read = lines.read<Interpolation::linear> (delays[c], c);
        state.last[c] = flushTiny (read);
        *channels[c] = 0.7f * (x + read);
    }
    lines.advance();

    advancePhase (state.lfoPhase, sweepIncrement (state.rate, 0.02, 50.0, a, slot.sampleRate));
}

} // namespace qorv::kyt::effects
