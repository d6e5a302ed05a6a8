#include "engine/EffectSlot.h"

#include <algorithm>
#include <cmath>

// The ECHO and SPACE units are separate stages of the engine. The slot runs them once their
// classes are part of the build; without them those two types leave the sound as it is.
#include "dsp/DspShared.h"
#include "engine/EchoUnit.h"
#include "engine/SpaceUnit.h"

namespace qorv::kyt
{

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr float pi = 3.14159265358979f;

    /** Lengths of the STUTTER slice in beats, chosen by A. */
    constexpr double stutterBeats[] { 1.0 / 16.0, 1.0 / 8.0, 1.0 / 4.0, 1.0 / 2.0, 1.0 };

    /** ECHO times in beats, chosen by A. */
    constexpr double slotEchoBeats[] { 1.0 / 4.0, 1.0 / 3.0, 1.0 / 2.0, 2.0 / 3.0, 3.0 / 4.0, 1.0, 3.0 / 2.0, 2.0, 4.0 };

    constexpr int shortLineExtra = 8;
    constexpr int longLineExtra = 8;

    /** TAPE STOP: the read position may fall at most this many samples short of a whole line behind
        the write position; the tape fades out over the last `tapeFadeSeconds` of lag before it. */
    constexpr int tapeLagMargin = 8;
    constexpr double tapeFadeSeconds = 0.1;

    /** Slot `index` of a line written at `write`, or silence if it was written before the line's
        last clear. A clear only sets the line's count of fresh samples to 0 (constant cost, so it can
        run on the audio thread): the `fresh` slots behind `write` and the slot at `write` itself
        (written before any read that reaches it) hold audio since then, and the older ones read as
        silence until the line has been written once round. */
    inline float heardSlot (const std::vector<float>& line, int write, int index, int fresh) noexcept
    {
        const int n = (int) line.size();
        if (fresh < n)
        {
            int age = write - index; // samples since the slot was written
            if (age < 0)
                age += n;
            if (age > fresh)
                return 0.0f;
        }
        return line[(size_t) index];
    }

    /** Linear read `delay` samples behind `write`, of a line with `fresh` samples since its clear. */
    inline float readLinear (const std::vector<float>& line, int write, int fresh, double delay) noexcept
    {
        const int n = (int) line.size();
        double position = (double) write - delay;
        while (position < 0.0)
            position += n;
        const int i0 = (int) position % n;
        const int i1 = i0 + 1 < n ? i0 + 1 : 0;
        const auto fraction = (float) (position - std::floor (position));
        const float y0 = heardSlot (line, write, i0, fresh), y1 = heardSlot (line, write, i1, fresh);
        return y0 + fraction * (y1 - y0);
    }

    /** Four-point (Catmull-Rom) read `delay` samples behind `write`, of a line with `fresh` samples
        since its clear. The delay must be 2 or more: the read takes the sample after the next one,
        which must already be written. */
    inline float readCubic (const std::vector<float>& line, int write, int fresh, double delay) noexcept
    {
        const int n = (int) line.size();
        double position = (double) write - delay;
        while (position < 0.0)
            position += n;
        const int i = (int) position % n;
        const auto t = (float) (position - std::floor (position));
        return catmullRom (heardSlot (line, write, i > 0 ? i - 1 : n - 1, fresh), heardSlot (line, write, i, fresh),
                           heardSlot (line, write, (i + 1) % n, fresh), heardSlot (line, write, (i + 2) % n, fresh), t);
    }

    /** Second-order allpass in z^-2: y[n] = a (u[n] + y[n-2]) - u[n-2]. */
    struct ShifterCoefficients
    {
        float a[2][4];
    };

    // Chain A leads chain B delayed by one sample by 90 degrees (within about 1 degree from
    // 200 Hz to 10 kHz at 44.1 kHz and above).
    constexpr ShifterCoefficients shifterCoefficients { { { 0.1617585f, 0.7330289f, 0.94534963f, 0.99059916f },
                                                          { 0.4794009f, 0.8762185f, 0.97659755f, 0.9974992f } } };
} // namespace

EffectSlot::EffectSlot() noexcept = default;

EffectSlot::~EffectSlot() = default;

void EffectSlot::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    matchCoef = (float) (1.0 - std::exp (-1.0 / (0.3 * sampleRate)));
    driveCoef = (float) (1.0 - std::exp (-twoPi * 1200.0 / sampleRate));
    cutoffGlide = (float) (1.0 - std::exp (-1.0 / (0.008 * sampleRate)));
    tapeBlendStep = (float) (1.0 / (0.005 * sampleRate));

    // The shifter's feedback stays inside the band where its two chains are 90 degrees apart:
    // below 20 Hz and near half the sample rate they are not, and a loop gain above 1 there would
    // grow without bound.
    shiftLowCoef = (float) (1.0 - std::exp (-twoPi * std::min (12000.0, 0.25 * sampleRate) / sampleRate));
    shiftHighCoef = (float) (1.0 - std::exp (-twoPi * 20.0 / sampleRate));

    prepareUnits();

    const auto shortLength = (size_t) std::ceil (0.05 * sampleRate) + shortLineExtra;
    const auto longLength = (size_t) std::ceil (0.75 * sampleRate) + longLineExtra;
    shortLeft.assign (shortLength, 0.0f);
    shortRight.assign (shortLength, 0.0f);
    longLeft.assign (longLength, 0.0f);
    longRight.assign (longLength, 0.0f);

    reset();
}

void EffectSlot::reset() noexcept
{
    powerIn = 0.0f;
    powerOut = 0.0f;
    makeup = 1.0f;
    std::fill (shortLeft.begin(), shortLeft.end(), 0.0f);
    std::fill (shortRight.begin(), shortRight.end(), 0.0f);
    std::fill (longLeft.begin(), longLeft.end(), 0.0f);
    std::fill (longRight.begin(), longRight.end(), 0.0f);
    zeroedSamples += 2 * (shortLeft.size() + longLeft.size());
    clearSound();
    startFromSilence = false;
}

void EffectSlot::clearSound() noexcept
{
    // Constant cost whatever the sample rate: this runs on the audio thread when a paused slot
    // resumes or the type changes. The lines are not filled: their fresh counts make what they held
    // read as silence.
    lfoPhase = 0.0;
    ringPhase = 0.0;
    std::fill (std::begin (driveLow), std::end (driveLow), 0.0f);
    std::fill (std::begin (foldPrev), std::end (foldPrev), 0.0f);
    std::fill (std::begin (foldOut), std::end (foldOut), 0.0f);
    std::fill (std::begin (lofiHeld), std::end (lofiHeld), 0.0f);
    lofiHold = 0;
    shortWrite = 0;
    shortFresh = 0;
    std::fill (std::begin (flangerLast), std::end (flangerLast), 0.0f);
    for (auto& channel : phaserStages)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
    std::fill (std::begin (phaserLast), std::end (phaserLast), 0.0f);
    stutterCount = 0;
    stutterSlice = 0;
    stutterTotal = 0;
    tapeWrite = 0;
    tapeFresh = 0;
    tapeRead = 0.0;
    tapeSpeed = 1.0;
    tapeBlend = 0.0f;
    std::fill (std::begin (svfState1), std::end (svfState1), 0.0f);
    std::fill (std::begin (svfState2), std::end (svfState2), 0.0f);
    cutoffLog = -1.0f;
    djFilterSide = 0;
    std::fill (std::begin (resonatorLow), std::end (resonatorLow), 0.0f);
    for (auto& chain : shifterSections)
        for (auto& section : chain)
            for (auto& channel : section)
                channel = {};
    std::fill (std::begin (shifterPrevB), std::end (shifterPrevB), 0.0f);
    std::fill (std::begin (shifterOut), std::end (shifterOut), 0.0f);
    std::fill (std::begin (shifterLow), std::end (shifterLow), 0.0f);
    std::fill (std::begin (shifterHigh), std::end (shifterHigh), 0.0f);
    shiftPhase = 0.0;

    clearUnits();
}

bool EffectSlot::hasEchoUnit() const noexcept
{
    return echoUnit.load (std::memory_order_acquire) != nullptr;
}

bool EffectSlot::hasSpaceUnit() const noexcept
{
    return spaceUnit.load (std::memory_order_acquire) != nullptr;
}

//==============================================================================
void EffectSlot::beginChunk (int type, float a, float b, double samplesPerBeat) noexcept
{
    const int newType = type > 0 && type < numEffectTypes ? type : 0;
    if (newType != chunkType)
        startFromSilence = true; // what the previous type left in the lines, filters and units goes
    chunkType = newType;
    chunkSamplesPerBeat = samplesPerBeat >= 1.0 ? samplesPerBeat : 1.0;

    const auto effect = (EffectType) chunkType;
    if (effect == EffectType::Echo || effect == EffectType::Space)
        beginUnitChunk (effect, clampSetting (a, 0.0f, 1.0f), clampSetting (b, 0.0f, 1.0f));
}

void EffectSlot::processSample (float& left, float& right, float a, float b, float mix) noexcept
{
    const auto type = (EffectType) chunkType;
    const bool waitingForUnit = (type == EffectType::Echo && unitChunk.echo == nullptr)
                                || (type == EffectType::Space && unitChunk.space == nullptr);

    if (type == EffectType::Off || ! (mix > 0.0f) || shortLeft.empty() || waitingForUnit)
    {
        startFromSilence = true;
        return;
    }

    // Whatever the lines, filters and units held when the slot paused, or under the previous type,
    // is stale now.
    if (startFromSilence)
    {
        clearSound();
        startFromSilence = false;
    }

    a = clampSetting (a, 0.0f, 1.0f);
    b = clampSetting (b, 0.0f, 1.0f);
    const float dryLeft = left, dryRight = right;
    float wetLeft = left, wetRight = right;

    switch (type)
    {
        case EffectType::Drive:     drive (wetLeft, wetRight, a, b); break;
        case EffectType::Fold:      fold (wetLeft, wetRight, a, b); break;
        case EffectType::Lofi:      lofi (wetLeft, wetRight, a, b); break;
        case EffectType::Chorus:    chorus (wetLeft, wetRight, a, b); break;
        case EffectType::Phaser:    phaser (wetLeft, wetRight, a, b); break;
        case EffectType::Flanger:   flanger (wetLeft, wetRight, a, b); break;
        case EffectType::Ring:      ring (wetLeft, wetRight, a, b); break;
        case EffectType::Stutter:   stutter (wetLeft, wetRight, a, b); break;
        case EffectType::Resonator: resonator (wetLeft, wetRight, a, b); break;
        case EffectType::TapeStop:  tapeStop (wetLeft, wetRight, a, b); break;
        case EffectType::FreqShift: freqShift (wetLeft, wetRight, a, b); break;
        case EffectType::Echo:      runEcho (wetLeft, wetRight); break;
        case EffectType::Space:     runSpace (wetLeft, wetRight); break;
        case EffectType::Filter:    filter (wetLeft, wetRight, a, b); break;
        case EffectType::DjFilter:  djFilter (wetLeft, wetRight, a, b); break;
        case EffectType::Off:       break;
    }

    shortWrite = shortWrite + 1 < (int) shortLeft.size() ? shortWrite + 1 : 0;
    if (shortFresh < (int) shortLeft.size())
        ++shortFresh;

    if (effectMatchesLoudness (type))
    {
        const float pIn = (dryLeft * dryLeft + dryRight * dryRight) * 0.5f;
        const float pOut = (wetLeft * wetLeft + wetRight * wetRight) * 0.5f;
        powerIn = flushTiny (powerIn + matchCoef * (pIn - powerIn));
        powerOut = flushTiny (powerOut + matchCoef * (pOut - powerOut));
        if (powerIn > 1.0e-7f && powerOut > 1.0e-9f)
            makeup += matchCoef * (std::clamp (std::sqrt (powerIn / powerOut), 0.125f, 4.0f) - makeup);
        wetLeft *= makeup;
        wetRight *= makeup;
    }
    else
    {
        makeup = 1.0f;
    }

    const float amount = std::min (1.0f, mix);
    left = dryLeft + amount * (wetLeft - dryLeft);
    right = dryRight + amount * (wetRight - dryRight);
}

//==============================================================================
void EffectSlot::advanceLfo (double rateHz) noexcept
{
    lfoPhase += rateHz / sampleRate;
    lfoPhase -= std::floor (lfoPhase);
}

void EffectSlot::drive (float& left, float& right, float a, float b) noexcept
{
    const float gain = 1.0f + 40.0f * a * a;
    const float level = 1.4f / std::sqrt (gain);
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const float driven = level * padeTanh (gain * *channels[c]);
        driveLow[c] = flushTiny (driveLow[c] + driveCoef * (driven - driveLow[c]));
        // B = 0.5 weighs the low and the high part alike: the spectrum stays flat.
        *channels[c] = 2.0f * (1.0f - b) * driveLow[c] + 2.0f * b * (driven - driveLow[c]);
    }
}

void EffectSlot::fold (float& left, float& right, float a, float b) noexcept
{
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const float folded = std::sin ((*channels[c] * (1.0f + 7.0f * a) + 0.8f * (b - 0.5f)) * pi * 0.5f);
        foldOut[c] = flushTiny (0.995f * foldOut[c] + (folded - foldPrev[c])); // DC blocker
        foldPrev[c] = folded;
        *channels[c] = 0.8f * foldOut[c];
    }
}

void EffectSlot::lofi (float& left, float& right, float a, float b) noexcept
{
    if (lofiHold > 0)
    {
        --lofiHold;
    }
    else
    {
        const float levels = std::exp2 (15.0f - 13.0f * a); // 16 bits at A = 0, 3 bits at A = 1
        lofiHeld[0] = std::round (left * levels) / levels;
        lofiHeld[1] = std::round (right * levels) / levels;
        lofiHold = (int) (48.0f * b * b);
    }

    left = lofiHeld[0];
    right = lofiHeld[1];
}

void EffectSlot::chorus (float& left, float& right, float a, float b) noexcept
{
    const double depthMs = 7.0 * b + 0.3;
    const double msToSamples = sampleRate / 1000.0;
    const double phase = twoPi * lfoPhase;

    shortLeft[(size_t) shortWrite] = left;
    shortRight[(size_t) shortWrite] = right;
    const double delayLeft = (14.0 + depthMs * std::sin (phase)) * msToSamples;
    const double delayRight = (14.0 + depthMs * std::sin (phase + 0.5 * 3.141592653589793)) * msToSamples;
    left = readLinear (shortLeft, shortWrite, shortFresh, delayLeft);
    right = readLinear (shortRight, shortWrite, shortFresh, delayRight);

    advanceLfo (0.05 * std::pow (100.0, (double) a));
}

void EffectSlot::phaser (float& left, float& right, float a, float b) noexcept
{
    const float feedback = 0.94f * b;
    const double phase = twoPi * lfoPhase;
    const double sweeps[2] { std::sin (phase), std::sin (phase + 0.7) };
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const double centre = std::min (0.45 * sampleRate, 200.0 * std::pow (20.0, 0.5 + 0.5 * sweeps[c]));
        const double t = std::tan (3.141592653589793 * centre / sampleRate);
        const auto coef = (float) ((t - 1.0) / (t + 1.0));

        const float x = *channels[c];
        float u = x + feedback * phaserLast[c];
        for (auto& state : phaserStages[c])
        {
            const float y = coef * u + state;
            state = flushTiny (u - coef * y);
            u = y;
        }
        phaserLast[c] = flushTiny (u);
        *channels[c] = 0.7f * (x + u);
    }

    advanceLfo (0.03 * std::pow (100.0, (double) a));
}

void EffectSlot::flanger (float& left, float& right, float a, float b) noexcept
{
    const float feedback = 0.97f * b;
    const double msToSamples = sampleRate / 1000.0;
    const double phase = twoPi * lfoPhase;
    const double delays[2] { ((std::sin (phase) + 1.0) * 3.5 + 0.6) * msToSamples,
                             ((std::sin (phase + 0.5) + 1.0) * 3.5 + 0.6) * msToSamples };
    std::vector<float>* lines[2] { &shortLeft, &shortRight };
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        auto& line = *lines[c];
        const float x = *channels[c];
        line[(size_t) shortWrite] = x + feedback * flangerLast[c];
        const float read = readLinear (line, shortWrite, shortFresh, delays[c]);
        flangerLast[c] = flushTiny (read);
        *channels[c] = 0.7f * (x + read);
    }

    advanceLfo (0.02 * std::pow (50.0, (double) a));
}

void EffectSlot::ring (float& left, float& right, float a, float b) noexcept
{
    const auto s = (float) std::sin (twoPi * ringPhase);
    const float m = (1.0f - b) * s + (s >= 0.0f ? b : -b); // B blends the sine into a square
    left *= m;
    right *= m;

    ringPhase += 20.0 * std::pow (100.0, (double) a) / sampleRate;
    ringPhase -= std::floor (ringPhase);
}

void EffectSlot::stutter (float& left, float& right, float a, float b) noexcept
{
    if (stutterTotal <= 0 || stutterCount >= stutterTotal)
    {
        const double beats = stutterBeats[readInt (4.0f * a, 0, 4)];
        const auto slice = (int) std::lround (chunkSamplesPerBeat * beats);
        stutterSlice = slice < 32 ? 32 : std::min (slice, (int) longLeft.size() - 4);
        stutterTotal = stutterSlice * (readInt (7.0f * b, 0, 7) + 2);
        stutterCount = 0;
    }

    if (stutterCount < stutterSlice)
    {
        // The slice is heard live while it is recorded.
        longLeft[(size_t) stutterCount] = left;
        longRight[(size_t) stutterCount] = right;
    }
    else
    {
        const int edge = std::min (64, stutterSlice / 4);
        const int i = (stutterCount - stutterSlice) % stutterSlice;
        float gain = 1.0f;
        if (i < edge)
            gain = (float) i / (float) edge;
        else if (i > stutterSlice - edge)
            gain = (float) (stutterSlice - i) / (float) edge;
        left = gain * longLeft[(size_t) i];
        right = gain * longRight[(size_t) i];
    }

    ++stutterCount;
}

void EffectSlot::resonator (float& left, float& right, float a, float b) noexcept
{
    const float note = 24.0f + 72.0f * a;
    const float feedback = 0.5f + 0.49f * b;
    const double frequency = 440.0 * std::exp2 ((note - 69.0) / 12.0);
    const double frequencies[2] { frequency, frequency * std::exp2 (0.12 / 12.0) };
    const double longestPeriod = (double) shortLeft.size() - 4.0;
    // The damping low-pass delays the loop by (1 - 0.55) / 0.55 samples at low frequencies; the
    // line is shortened by as much so that the loop rings at the note.
    constexpr double resonatorLowDelay = 0.45 / 0.55;
    std::vector<float>* lines[2] { &shortLeft, &shortRight };
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        auto& line = *lines[c];
        const double period = std::clamp (sampleRate / frequencies[c] - resonatorLowDelay, 2.0, longestPeriod);
        const float read = readLinear (line, shortWrite, shortFresh, period);
        resonatorLow[c] = flushTiny (resonatorLow[c] + 0.55f * (read - resonatorLow[c]));
        const float v = feedback * resonatorLow[c] + *channels[c];
        line[(size_t) shortWrite] = flushTiny (padeTanh (v));
        *channels[c] = 0.6f * v;
    }
}

void EffectSlot::tapeStop (float& left, float& right, float a, float b) noexcept
{
    const int length = (int) longLeft.size();
    const double target = 1.0 - b;
    const double step = 1.0 / ((0.05 + 1.95 * a) * sampleRate); // 0.05 .. 2 s for a whole stop or start
    tapeSpeed += std::clamp (target - tapeSpeed, -step, step);

    longLeft[(size_t) tapeWrite] = left;
    longRight[(size_t) tapeWrite] = right;

    // A slow tape falls behind by (1 - speed) samples per sample. Once it is a whole line behind
    // less the margin it is held there (silent, see below) instead of being overtaken by the
    // write position, which would bring present audio back at full level.
    const double longestLag = (double) (length - tapeLagMargin);
    double lag = tapeWrite - tapeRead;
    if (lag < 0.0)
        lag += length;
    if (lag > longestLag)
    {
        lag = longestLag;
        tapeRead = tapeWrite - longestLag;
        if (tapeRead < 0.0)
            tapeRead += length;
    }

    const bool running = target >= 0.999;
    double speed = tapeSpeed;
    if (running && tapeSpeed >= 0.999)
        speed = 1.0 + std::min (0.5, lag / (0.15 * sampleRate)); // the tape catches up

    const bool inStep = running && lag < 2.0;
    if (inStep)
    {
        tapeRead = tapeWrite;
        lag = 0.0;
    }

    // Between the direct input and the tape read (at least 2 samples late) the output crossfades
    // over 5 ms, so leaving and rejoining the input makes no step.
    tapeBlend = inStep ? std::max (0.0f, tapeBlend - tapeBlendStep) : std::min (1.0f, tapeBlend + tapeBlendStep);

    if (tapeBlend > 0.0f)
    {
        const double fadeLength = tapeFadeSeconds * sampleRate;
        const double runOut = std::clamp ((longestLag - lag) / fadeLength, 0.0, 1.0);
        const auto gain = (float) (std::min (1.0, 4.0 * speed) * runOut);
        const double delay = std::max (2.0, lag);
        const float tapeLeft = gain * readCubic (longLeft, tapeWrite, tapeFresh, delay);
        const float tapeRight = gain * readCubic (longRight, tapeWrite, tapeFresh, delay);
        left += tapeBlend * (tapeLeft - left);
        right += tapeBlend * (tapeRight - right);
    }

    if (! inStep)
    {
        tapeRead += speed;
        if (tapeRead >= length)
            tapeRead -= length;
    }

    tapeWrite = tapeWrite + 1 < length ? tapeWrite + 1 : 0;
    if (tapeFresh < length)
        ++tapeFresh;
}

void EffectSlot::freqShift (float& left, float& right, float a, float b) noexcept
{
    const float feedback = 0.93f * b;
    const double theta = twoPi * shiftPhase;
    const auto cosine = (float) std::cos (theta);
    const auto sine = (float) std::sin (theta);
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        const float u = *channels[c] + feedback * shifterOut[c];
        float chainOut[2] {};

        for (int chain = 0; chain < 2; ++chain)
        {
            float v = u;
            for (int s = 0; s < 4; ++s)
            {
                auto& section = shifterSections[chain][s][c];
                const float y = flushTiny (shifterCoefficients.a[chain][s] * (v + section.out2) - section.in2);
                section.in2 = section.in1;
                section.in1 = v;
                section.out2 = section.out1;
                section.out1 = y;
                v = y;
            }
            chainOut[chain] = v;
        }

        // Chain A is the in-phase part, chain B one sample late the quadrature part lagging it by
        // 90 degrees: cos - sin moves every frequency up by the oscillator's rate.
        const float out = cosine * chainOut[0] - sine * shifterPrevB[c];
        shifterPrevB[c] = chainOut[1];

        shifterLow[c] = flushTiny (shifterLow[c] + shiftLowCoef * (out - shifterLow[c]));
        shifterHigh[c] = flushTiny (shifterHigh[c] + shiftHighCoef * (shifterLow[c] - shifterHigh[c]));
        shifterOut[c] = shifterLow[c] - shifterHigh[c];

        *channels[c] = out;
    }

    shiftPhase += 2000.0 * (a - 0.5) / sampleRate; // -1000 .. +1000 Hz
    shiftPhase -= std::floor (shiftPhase);
}

//==============================================================================
void EffectSlot::updateFilter (float cutoffHz, float damping, float& g, float& h, float& r) noexcept
{
    const float logCutoff = std::log (std::clamp (cutoffHz, 20.0f, (float) (0.45 * sampleRate)));
    if (cutoffLog < 0.0f)
        cutoffLog = logCutoff;
    else
        cutoffLog += cutoffGlide * (logCutoff - cutoffLog);

    dampingSmoothed += 0.002f * (damping - dampingSmoothed);
    r = std::max (0.02f, dampingSmoothed);
    g = (float) std::tan (3.141592653589793 * std::exp ((double) cutoffLog) / sampleRate);
    h = 1.0f / (1.0f + g * (r + g));
}

void EffectSlot::filterChannel (int c, float x, float g, float h, float r, float& low, float& high) noexcept
{
    // State-variable filter in trapezoidal form.
    const float diff = x - svfState2[c];
    const float band = h * svfState1[c] + h * g * diff;
    low = svfState2[c] + h * g * svfState1[c] + h * g * g * diff;
    high = x - r * band - low;
    svfState1[c] = flushTiny (2.0f * band - svfState1[c]);
    svfState2[c] = flushTiny (2.0f * low - svfState2[c]);
}

void EffectSlot::filter (float& left, float& right, float a, float b) noexcept
{
    float g, h, r;
    updateFilter (40.0f * std::pow (450.0f, a), 2.0f - 1.97f * b, g, h, r);
    const float drive = 1.0f + 2.5f * b;
    float* channels[2] { &left, &right };

    for (int c = 0; c < 2; ++c)
    {
        float x = *channels[c];
        if (drive > 1.0f)
            x = padeTanh (drive * x) / drive * 1.15f;
        float low, high;
        filterChannel (c, x, g, h, r, low, high);
        *channels[c] = 1.25f * padeTanh (0.8f * low);
    }
}

void EffectSlot::djFilter (float& left, float& right, float a, float b) noexcept
{
    const int side = a < 0.47f ? 1 : (a > 0.53f ? 2 : 0);
    const bool sideChanged = side != djFilterSide;
    djFilterSide = side;
    if (side == 0)
        return; // the centre passes the sound and the filter stands still

    const bool lowPass = side == 1;
    float* channels[2] { &left, &right };

    // Both sides start next to the centre close to a plain pass (low-pass near 18 kHz, high-pass
    // near 20 Hz). Taking a side starts the cutoff there at once and the filter from the state a
    // pass would leave (the low-pass holding the input, the high-pass empty); gliding in from the
    // other side's cutoff or old state would drop the sound for several milliseconds.
    if (sideChanged)
    {
        cutoffLog = -1.0f;
        for (int c = 0; c < 2; ++c)
        {
            svfState1[c] = 0.0f;
            svfState2[c] = lowPass ? *channels[c] : 0.0f;
        }
    }

    float g, h, r;
    const float cutoff = lowPass ? 60.0f * std::pow (300.0f, a / 0.47f) : 20.0f * std::pow (400.0f, (a - 0.53f) / 0.47f);
    updateFilter (cutoff, 2.0f - 1.6f * b, g, h, r);

    for (int c = 0; c < 2; ++c)
    {
        float low, high;
        filterChannel (c, *channels[c], g, h, r, low, high);
        *channels[c] = lowPass ? low : high;
    }
}

//==============================================================================
// ECHO and SPACE units. Everything that touches the unit classes is below.

void EffectSlot::beginUnitChunk (EffectType type, float a, float b) noexcept
{
    // The unit's settings hold for the whole chunk, so its coefficients are worked out here once,
    // not for every sample.
    if (type == EffectType::Echo)
    {
        unitChunk.echo = echoUnit.load (std::memory_order_acquire);
        if (unitChunk.echo == nullptr)
            return;

        EchoSettings settings;
        settings.time = chunkSamplesPerBeat * slotEchoBeats[readInt (8.0f * a, 0, 8)];
        settings.feedback = b;
        settings.tone = 6000.0f;
        settings.wow = 0.15f;
        settings.pingPong = true;
        settings.level = 1.0f;
        settings.kind = (int) EchoKind::tape;
        unitChunk.echo->setSettings (settings);
    }
    else
    {
        unitChunk.space = spaceUnit.load (std::memory_order_acquire);
        if (unitChunk.space == nullptr)
            return;

        const float decay = 0.3f * std::pow (66.7f, b); // 0.3 .. 20 s
        SpaceSettings settings;
        settings.size = a;
        settings.decay = decay;
        settings.damp = 0.4f;
        settings.preDelay = std::clamp (spacePreDelay, 0.0f, 250.0f);
        settings.freeze = false;
        settings.level = 1.0f / std::sqrt (1.0f + 0.25f * decay);
        settings.kind = (int) SpaceKind::hall;
        unitChunk.space->setSettings (settings);
    }
}

void EffectSlot::ensureUnit (int type)
{
    if (type == (int) EffectType::Echo && ownedEcho == nullptr)
    {
        auto unit = std::make_unique<EchoUnit>();
        unit->prepare (sampleRate);
        echoUnit.exchange (unit.get(), std::memory_order_seq_cst);
        ownedEcho = std::move (unit);
    }
    else if (type == (int) EffectType::Space && ownedSpace == nullptr)
    {
        auto unit = std::make_unique<SpaceUnit>();
        unit->prepare (sampleRate);
        spaceUnit.exchange (unit.get(), std::memory_order_seq_cst);
        ownedSpace = std::move (unit);
    }
}

void EffectSlot::prepareUnits()
{
    if (ownedEcho != nullptr)
        ownedEcho->prepare (sampleRate);
    if (ownedSpace != nullptr)
        ownedSpace->prepare (sampleRate);
}

void EffectSlot::clearUnits() noexcept
{
    // Constant cost whatever the line lengths: this also runs on the audio thread when a paused
    // slot resumes.
    if (auto* unit = echoUnit.load (std::memory_order_acquire))
        unit->reset();
    if (auto* unit = spaceUnit.load (std::memory_order_acquire))
        unit->reset();
}

// Each unit turns one sample pair into outputs that start at 0; they are added to the pair.
void EffectSlot::runEcho (float& left, float& right) noexcept
{
    const float inLeft = left, inRight = right;
    float outLeft = 0.0f, outRight = 0.0f;
    unitChunk.echo->process (&inLeft, &inRight, &outLeft, &outRight, 1);
    left += outLeft;
    right += outRight;
}

void EffectSlot::runSpace (float& left, float& right) noexcept
{
    const float inLeft = left, inRight = right;
    float outLeft = 0.0f, outRight = 0.0f;
    unitChunk.space->process (&inLeft, &inRight, &outLeft, &outRight, 1);
    left += outLeft;
    right += outRight;
}

} // namespace qorv::kyt
