#include "engine/MemoryQorv.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Fade.h"
#include "dsp/simd/Width.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__GNUC__) && defined(__x86_64__)
    #include <immintrin.h>
#endif

namespace qorv::kyt
{

namespace
{

    inline StereoFrame operator* (StereoFrame f, float g) noexcept
    {
        return { f.left * g, f.right * g };
    }

    inline StereoFrame& operator+= (StereoFrame& a, StereoFrame b) noexcept
    {
        a.left += b.left;
        a.right += b.right;
        return a;
    }

    constexpr double highestRate = 8.0;         // speed 2 at +24 semitones
    constexpr double longestWindowSeconds = 32.0;
    constexpr double windowShareOfMemory = 0.45;
    constexpr double shortestWindow = 64.0;     // frames
    constexpr double playableShareOfMemory = 0.97;
    constexpr double silentBelowRate = 0.08;    // REPEAT fades to silence below this rate
    constexpr double pulseFiresAboveSpeed = 0.05;
    constexpr int maxPulseSlots = 16;
} // namespace

//==============================================================================
void MemoryQorv::prepare (double newSampleRate, int newMaxBlock) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxBlock = std::max (1, newMaxBlock);
    xfStep = (float) (1.0 / (0.006 * sampleRate));
    trapezoidEdge = (float) (0.003 * sampleRate);
    rateGlideCoef = smoothingCoef (rateGlideSeconds, sampleRate);
    reset();
}

void MemoryQorv::reset() noexcept
{
    mode = QorvMode::off;
    fade = 0.0f;
    barStatus = SongBarStatus::usable;
    repeatPhase = 0.0;
    winStart = 0.0;
    winLength = 0.0;
    blurOffset = 0.0;
    readPos = 0.0;
    readDelta = 0.0;
    travel = 0.0;
    velocityGlide.settleAt (1.0f);
    pitchGlide.settleAt (0.0f);
    ratioPitch = 0.0f;
    glidedRatio = 1.0;
    grainCountdown = 0.0;
    grainPhase = 0.0;
    clearModeState();
}

void MemoryQorv::clearModeState() noexcept
{
    repeatRunning = false;
    numHeads = 0;
    for (std::uint32_t m = activeMask; m != 0; m &= m - 1)
    {
        const int v = __builtin_ctz (m);
        lanes.age[v] = (int) (tick - lanes.start[v]);
        silence (v);
    }
    activeMask = 0;
    nextEnd = std::numeric_limits<std::int64_t>::max();
    lastSlice = -1;
}

void MemoryQorv::shiftPositions (double frames) noexcept
{
    winStart += frames;
    readPos += frames;
    for (auto& h : heads)
        h.position += frames;
    for (auto& q : lanes.quads)
        for (auto& p : q.position)
            p += frames;
}

//==============================================================================
void MemoryQorv::setSettings (const QorvSettings& settings, const MemoryReader& reader) noexcept
{
    targetMode = std::clamp (settings.mode, QorvMode::off, QorvMode::pulse);
    reach = std::clamp (settings.reach, ReachMode::now, ReachMode::songBar);
    chunkClock = std::isfinite (settings.chunkClock) ? settings.chunkClock : 0.0;
    beatSamples = settings.samplesPerBeat >= 1.0 ? settings.samplesPerBeat : 1.0;
    beats = settings.lengthBeats;
    noteSamples = beatSamples * beats;
    capacity = std::max (1, reader.capacity());

    maxWindow = std::min (longestWindowSeconds * sampleRate, windowShareOfMemory * capacity);
    window = noteSamples < shortestWindow ? shortestWindow : std::min (maxWindow, noteSamples);

    // The writer of another memory may be a few blocks ahead of the count we see.
    const double writerRoom = (double) (MemoryReader::leadBlocks * maxBlock + writerMarginFrames);
    limit = std::max (0.0, capacity - window - writerRoom);

    // A REPEAT window is held for a whole cycle while the writer moves on by the cycle's length,
    // and after the cycle the fading head plays on for 6 ms: it must not reach the window.
    const double xfSamples = 0.006 * sampleRate;
    const double fadingStep = 2.0 * highestRate * window / std::max (noteSamples, 1.0) + 2.0;
    const double cycleReserve = std::ceil (noteSamples + xfSamples * (1.0 + fadingStep)) + 2.0;
    repeatLimit = std::max (0.0, limit - cycleReserve);

    nowBack = clampSetting ((double) settings.focus, 0.0, 60.0) * sampleRate;
    const int barsAgo = settings.barsAgo;
    barsBack = std::max (0.0, barsAgo * beatsPerBar * beatSamples - window);
    songBar = settings.songBar;

    speed = clampSetting ((double) settings.speed, -2.0, 2.0);
    pitch = clampSetting ((double) settings.pitch, -24.0, 24.0);
    pitchRatio = std::exp2 (pitch / 12.0);
    direction = settings.reverse ? -1.0 : 1.0;
    velocityGlide.target = (float) (direction * speed);
    pitchGlide.target = (float) pitch;
    blur = clampSetting ((double) settings.blur, 0.0, 1.0);
    density = clampSetting ((double) settings.density, 0.0, 1.0);
    capture = settings.capture;

    const int sizeFrames = (int) (clampSetting ((double) settings.grainSize, 10.0, 1000.0) * 0.001 * sampleRate);
    grainLength = sizeFrames < 16 ? 16 : std::min (sizeFrames, (int) sampleRate);
    grainsPerSecond = std::pow (40.0, density);
    grainNormalise = (float) (1.0 / std::sqrt (std::max (1.0, grainsPerSecond * grainLength / sampleRate)));

    // How far back NOW and BARS AGO aim, outside REPEAT and in it.
    const double chunkBack0 = reach == ReachMode::barsAgo ? barsBack : nowBack;
    chunkBack[0] = backWithin (chunkBack0, limit);
    chunkBack[1] = backWithin (chunkBack0, repeatLimit);
    grainPhaseStep = direction * speed / std::max (noteSamples, 1.0);

    if (reader.frameShift() != 0)
        shiftPositions ((double) reader.frameShift());
}

StereoFrame MemoryQorv::process (int i, const MemoryReader& reader, juce::Random& random) noexcept
{
    if (targetMode == mode)
    {
        fade = std::min (1.0f, fade + xfStep);
    }
    else
    {
        fade -= xfStep;
        if (fade <= 0.0f)
        {
            fade = 0.0f;
            mode = targetMode;
            clearModeState();
        }
    }

    if (mode == QorvMode::off)
        return {};

    // NOW and BARS AGO aim where the chunk's settings put them; SONG BAR where its bar began.
    barStatus = SongBarStatus::usable;
    double back = mode == QorvMode::repeat ? chunkBack[1] : chunkBack[0];
    if (reach == ReachMode::songBar && ! aimAtSongBar (reader, back))
        return {};

    // GRAIN has no use for the clock.
    StereoFrame out;
    switch (mode)
    {
        case QorvMode::repeat:
            out = repeat (chunkClock + i / beatSamples, back, reader, random);
            break;
        case QorvMode::grain:
            out = grain (back, reader, random);
            break;
        case QorvMode::pulse:
            out = pulse (chunkClock + i / beatSamples, back, reader, random);
            break;
        case QorvMode::off:
            break;
    }
    return out * fade;
}

int MemoryQorv::processRun (int i, int count, const MemoryReader& reader, juce::Random& random, StereoFrame* out) noexcept
{
#if defined(__SSE2__) && defined(__x86_64__)
    MemoryReader::RingSpan span;
    const int run = grainRun (std::min (count, maxRun), reader, span);
    if (run > 1)
    {
        // What process and grain do in each sample besides the voices, with no grain started.
        alignas (16) float fades[maxRun];
        float f = fade;
        double phase = grainPhase;
        for (int k = 0; k < run; ++k)
        {
            f = std::min (1.0f, f + xfStep);
            fades[k] = f;
            phase += grainPhaseStep;
            phase = phase >= 0.0 && phase < 1.0 ? phase : fraction (phase);
        }
        fade = f;
        grainPhase = phase;
        // Above 1 before each of them (no grain starts), the countdown's steps are exact: one
        // subtraction gives what they give.
        grainCountdown -= (double) run;
        barStatus = SongBarStatus::usable;
        winLength = window;
        winStart = (double) (reader.now() + run - 1) - chunkBack[0] - window;

        voicesInRing<true> (span, run, out);
        tick += run - 1;
        endVoices();
        for (int k = 0; k < run; ++k)
            out[k] = out[k] * grainNormalise * fades[k];
        return run;
    }
#endif
    out[0] = process (i, reader, random);
    return 1;
}

#if defined(__SSE2__) && defined(__x86_64__)
int MemoryQorv::grainRun (int count, const MemoryReader& reader, MemoryReader::RingSpan& span) const noexcept
{
    // Only GRAIN as it plays on, in the own memory, which its writer moves on by a frame a sample
    // (not under CAPTURE), with only Hann voices and no voice ending before the run's last sample.
    if (count < 2 || mode != QorvMode::grain || targetMode != mode || reach == ReachMode::songBar || capture
        || reader.readingOther() || activeMask == 0 || (activeMask & trapezoidMask) != 0 || ! reader.ringSpan (span))
        return 1;
    int run = (int) std::min<std::int64_t> (count - 1, nextEnd - tick) + 1;

    // No grain starts in it: the countdown stays above 0 (as grain counts it down). Above the
    // run's length, it stays above 1 before each step, where taking 1 off is exact.
    if (! (grainCountdown > (double) run))
    {
        double countdown = grainCountdown;
        for (int k = 0; k < run; ++k)
        {
            countdown -= 1.0;
            if (countdown <= 0.0)
            {
                run = k;
                break;
            }
        }
    }

    // The writer writes frame now + k - 1 before sample k reads: every sounding voice must read
    // only frames before "now" of the first sample, its highest (floor + 2) included, with room
    // for the roundings of the positions' steps. Positions move by a constant step, so the first
    // and the last sample tell for all.
    const __m128d highestStart = _mm_set1_pd (span.now - 4.0);
    while (run > 1)
    {
        const __m128d steps = _mm_set1_pd ((double) (run - 1));
        std::uint32_t tooClose = 0;
        std::uint32_t playing = activeMask;
        for (const VoiceQuad* quad = lanes.quads; playing != 0; ++quad, playing >>= 4)
        {
            if ((playing & 15u) == 0)
                continue;
            const __m128d low = _mm_load_pd (quad->position), high = _mm_load_pd (quad->position + 2);
            const __m128d lastLow = _mm_add_pd (low, _mm_mul_pd (steps, _mm_load_pd (quad->step)));
            const __m128d lastHigh = _mm_add_pd (high, _mm_mul_pd (steps, _mm_load_pd (quad->step + 2)));
            // Not below the limit (NaN included) counts as too close.
            const int lowClose = _mm_movemask_pd (_mm_cmpnlt_pd (_mm_max_pd (low, lastLow), highestStart));
            const int highClose = _mm_movemask_pd (_mm_cmpnlt_pd (_mm_max_pd (high, lastHigh), highestStart));
            tooClose |= (std::uint32_t) (lowClose | highClose << 2) & playing;
        }
        if ((tooClose & 15u) == 0)
            break;
        run /= 2;
    }
    return run;
}
#endif

void MemoryQorv::passOff (int count) noexcept
{
    // The step is positive: once the fade reaches 1 it stays there.
    float f = fade;
    for (int i = 0; i < count && f != 1.0f; ++i)
        f = std::min (1.0f, f + xfStep);
    fade = f;
}

bool MemoryQorv::aimAtSongBar (const MemoryReader& reader, double& back) noexcept
{
    const double modeLimit = mode == QorvMode::repeat ? repeatLimit : limit;
    const int bar = songBar - 1;
    const MemoryStore* store = reader.store();
    if (bar < 0 || bar >= MemoryStore::numBarStarts || store == nullptr)
    {
        barStatus = SongBarStatus::notInMemory;
        return false;
    }

    const auto start = store->barStart[bar].load (std::memory_order_relaxed);
    const auto age = reader.now() - start;
    // A bar is playable only while the whole window from its start can be read for as long
    // as the mode holds it.
    const auto tooOld = std::min ((std::int64_t) (playableShareOfMemory * capacity),
                                  (std::int64_t) std::floor (modeLimit + window) + 1);
    if (start < 0 || age >= tooOld)
    {
        barStatus = start < 0 ? SongBarStatus::notInMemory : SongBarStatus::overwritten;
        return false;
    }
    const double back0 = std::max (0.0, (double) age - window);

    back = backWithin (back0, modeLimit);
    return true;
}

double MemoryQorv::backWithin (double back0, double modeLimit) noexcept
{
    return back0 < 0.0 ? (double) nowGuardFrames : std::min (back0, modeLimit) + nowGuardFrames;
}

//==============================================================================
StereoFrame MemoryQorv::repeat (double clock, double back, const MemoryReader& reader, juce::Random& random) noexcept
{
    // PITCH and SPEED glide, so the rate bends smoothly however often the host moves them.
    if (repeatRunning)
    {
        velocityGlide.step (rateGlideCoef);
        pitchGlide.step (rateGlideCoef);
    }
    else
    {
        velocityGlide.settleAt (velocityGlide.target);
        pitchGlide.settleAt (pitchGlide.target);
    }
    if (pitchGlide.value != ratioPitch)
    {
        ratioPitch = pitchGlide.value;
        glidedRatio = std::exp2 ((double) ratioPitch / 12.0);
    }
    const double rate = (double) velocityGlide.value * glidedRatio;

    // The head travels through the window at the rate, so a new rate moves it on from where it
    // is; held, it is where frac (phase x |rate| + blur) puts it (mirrored for a negative rate).
    const double phase = fraction (clock / beats);
    if (! repeatRunning || phase < repeatPhase)
    {
        winLength = window;
        winStart = (double) reader.now() - back - window;
        blurOffset = blur > 0.0 ? blur * random.nextFloat() : 0.0;
        const double startTravel = phase * std::abs (rate) + blurOffset;
        travel = rate < 0.0 ? -startTravel : startTravel;
    }
    else
    {
        travel += rate * (phase - repeatPhase);
    }
    repeatPhase = phase;

    double u = fraction (travel);
    if (rate < 0.0 && u == 0.0)
        u = 1.0; // backwards, a whole window ends at the window's end
    const double pos = u * winLength + winStart;

    double prev = readPos;
    if (! repeatRunning)
    {
        repeatRunning = true;
        readDelta = 0.0;
        prev = pos;
        numHeads = 0;
        startRepeatHead();
    }

    const double step = pos - prev;
    const double expected = rate * winLength / std::max (noteSamples, 1.0);
    if (std::abs (step - expected) > std::abs (expected) + 2.0)
    {
        // A jump: the head that was playing runs on at its last speed from where it was and
        // fades out over 6 ms while a new one fades in here.
        heads[0].position = prev;
        heads[0].delta = readDelta;
        startRepeatHead();
    }
    else
    {
        readDelta = step;
    }

    readPos = pos;
    heads[0].position = pos;
    heads[0].delta = readDelta;
    return playRepeatHeads (reader) * (float) std::min (1.0, std::abs (rate) / silentBelowRate);
}

void MemoryQorv::startRepeatHead() noexcept
{
    // Every head moves one place older; when all are in use the oldest goes.
    numHeads = std::min (numHeads + 1, maxRepeatHeads);
    for (int k = numHeads - 1; k > 0; --k)
        heads[k] = heads[k - 1];
    heads[0].fadeIn = 0.0f;
}

StereoFrame MemoryQorv::playRepeatHeads (const MemoryReader& reader) noexcept
{
    // Each head fades in from its start; every newer head fades all older ones out with its own
    // fade-in, so the gains always add up to 1, and a head whose fade is not over when the next
    // jump comes bends smoothly into its fade-out instead of being cut.
    StereoFrame out;
    float remaining = 1.0f;
    for (int k = 0; k < numHeads; ++k)
    {
        auto& h = heads[k];
        if (k > 0)
            h.position += h.delta;

        const float shape = fadeCurve (h.fadeIn);
        h.fadeIn = std::min (1.0f, h.fadeIn + xfStep);
        headGains[k] = remaining * shape;
        if (headGains[k] > 0.0f)
            out += reader.read (h.position) * headGains[k];

        remaining *= 1.0f - shape;
        if (remaining <= 0.0f)
        {
            numHeads = k + 1; // every older head is silent from here on
            break;
        }
    }
    return out;
}

float MemoryQorv::fadingGain() const noexcept
{
    float sum = 0.0f;
    for (int k = 1; k < numHeads; ++k)
        sum += headGains[k];
    return sum;
}

StereoFrame MemoryQorv::grain (double back, const MemoryReader& reader, juce::Random& random) noexcept
{
    winLength = window;
    winStart = (double) reader.now() - back - window;
    // The phase stays in [0, 1) nearly always, where fraction () would give it back as it is.
    const double phase = grainPhase + grainPhaseStep;
    grainPhase = phase >= 0.0 && phase < 1.0 ? phase : fraction (phase);

    const double perSecond = grainsPerSecond;
    grainCountdown -= 1.0;
    if (grainCountdown <= 0.0)
    {
        const double r1 = random.nextDouble();
        grainCountdown += std::max (1.0, (1.0 + (r1 - 0.5) * blur) * sampleRate / (2.0 * perSecond));
        const double r2 = random.nextDouble();
        const double place = fraction ((r2 - 0.5) * blur + grainPhase);
        const float r3 = random.nextFloat();
        const auto pan = (float) (blur * (2.0 * r3 - 1.0));
        const double inc = direction * pitchRatio;

        // Keep the whole grain inside the memory: a forward grain ends behind the writer (which
        // moves on by the grain's length unless CAPTURE holds it), a backward grain ends before
        // the writer comes round to it.
        const double span = std::abs (inc) * grainLength;
        const double lag = capture ? 0.0 : (double) grainLength;
        const double minBack = inc > 0.0 ? std::max (0.0, span - lag) + nowGuardFrames : (double) nowGuardFrames;
        const double maxBack = std::max (capacity - 16.0 - lag - (inc < 0.0 ? span : 0.0) - reader.writerLead(),
                                         minBack);
        const double dist = std::clamp ((1.0 - place) * window + back, minBack, maxBack);
        startGrain ((double) reader.now() - dist, inc, grainLength, pan, GrainVoice::hann);
    }

    return voices (reader) * grainNormalise;
}

StereoFrame MemoryQorv::pulse (double clock, double back, const MemoryReader& reader, juce::Random& random) noexcept
{
    const double slice = std::max (noteSamples, shortestWindow);
    const int slots = std::clamp ((int) (maxWindow / slice), 1, maxPulseSlots);
    winLength = slots * slice;
    winStart = (double) reader.now() - back - winLength;

    constexpr double farthestSlice = 1.0e15; // keeps the conversion to int64 defined
    const double sliceClock = std::clamp (std::floor (clock / beats), -farthestSlice, farthestSlice);
    const auto q = (std::int64_t) sliceClock;
    if (q != lastSlice)
    {
        lastSlice = q;
        const float r1 = random.nextFloat();
        if (density > r1 && std::abs (speed) > pulseFiresAboveSpeed)
        {
            const float r2 = random.nextFloat();
            const int slicesBack = blur > r2 ? 1 + random.nextInt (slots) : 1;
            const float r4 = random.nextFloat();
            double slicePitch = pitch;
            if (blur * 0.4 > r4)
                slicePitch += random.nextBool() ? 12.0 : -12.0;

            const double inc = direction * std::exp2 (slicePitch / 12.0) * speed;
            const int sliceLength = (int) std::min (2.0 * slice, (double) grainLength);
            const double span = std::abs (inc) * sliceLength;
            double dist0 = slicesBack * slice + back;
            double reverseSpan = 0.0;
            if (inc < 0.0)
            {
                dist0 -= std::min (span, slice);
                reverseSpan = span;
            }

            const float r6 = random.nextFloat();
            const auto pan = (float) (blur * 0.6 * (2.0 * r6 - 1.0));

            const double lag = capture ? 0.0 : (double) sliceLength;
            const double minBack = inc > 0.0 ? std::max (0.0, span - lag) + nowGuardFrames : (double) nowGuardFrames;
            const double maxBack = std::max (capacity - 16.0 - lag - reverseSpan - reader.writerLead(), minBack);
            const double dist = std::clamp (dist0, minBack, maxBack);
            startGrain ((double) reader.now() - dist, inc, sliceLength, pan, GrainVoice::trapezoid);
        }
    }

    return voices (reader);
}

float MemoryQorv::trapezoidEnvelope (int v, int ahead) const noexcept
{
    const int age = (int) (tick + ahead - lanes.start[v]);
    return fadeCurve ((float) std::min (lanes.length[v] - age, age) / trapezoidEdge);
}

float MemoryQorv::voiceEnvelope (int v) noexcept
{
    auto& L = lanes;
    if (L.shape[v] != GrainVoice::hann)
        return trapezoidEnvelope (v);

    auto& q = L.quadOf (v);
    const int k = v & 3;
    const float envelope = 0.5f - 0.5f * q.windowCos[k];
    const float c = q.windowCos[k], s = q.windowSin[k];
    q.windowCos[k] = c * q.stepCos[k] - s * q.stepSin[k];
    q.windowSin[k] = s * q.stepCos[k] + c * q.stepSin[k];
    return envelope;
}

inline void MemoryQorv::beginVoices (int ahead) noexcept
{
    // Every sounding voice ages by one sample a call, so a voice's anchors fall on the calls
    // whose count matches its start's modulo windowAnchorSamples.
    for (std::uint32_t m = anchorDue[(tick + ahead) & (windowAnchorSamples - 1)] & activeMask; m != 0; m &= m - 1)
    {
        const int v = __builtin_ctz (m);
        auto& L = lanes;
        const double c = L.anchorCos[v], s = L.anchorSin[v];
        L.quadOf (v).windowCos[v & 3] = (float) c;
        L.quadOf (v).windowSin[v & 3] = (float) s;
        L.anchorCos[v] = c * L.anchorTurnCos[v] - s * L.anchorTurnSin[v];
        L.anchorSin[v] = s * L.anchorTurnCos[v] + c * L.anchorTurnSin[v];
    }
}

void MemoryQorv::endVoices() noexcept
{
    if (tick >= nextEnd)
    {
        nextEnd = std::numeric_limits<std::int64_t>::max();
        for (std::uint32_t m = activeMask; m != 0; m &= m - 1)
        {
            const int v = __builtin_ctz (m);
            const std::int64_t last = lanes.start[v] + lanes.length[v] - 1;
            if (last <= tick)
                stopVoice (v);
            else
                nextEnd = std::min (nextEnd, last);
        }
    }
    ++tick;
}

void MemoryQorv::stopVoice (int v) noexcept
{
    lanes.age[v] = (int) std::min<std::int64_t> (tick + 1 - lanes.start[v], lanes.length[v]);
    activeMask &= ~(1u << v);
    silence (v);
}

void MemoryQorv::silence (int v) noexcept
{
    auto& q = lanes.quadOf (v);
    q.playGainL[v & 3] = 0.0f;
    q.playGainR[v & 3] = 0.0f;
    q.step[v & 3] = 0.0;
    // The window stands where it is: a silent voice's gain stays 0 times a number.
    q.stepCos[v & 3] = 1.0f;
    q.stepSin[v & 3] = 0.0f;
}

namespace
{
    inline int lowestBit (std::uint32_t m) noexcept
    {
        return __builtin_ctz (m);
    }
} // namespace

StereoFrame MemoryQorv::voices (const MemoryReader& reader) noexcept
{
    if (activeMask == 0)
        return {};

    StereoFrame sum;
#if defined(__SSE2__) && defined(__x86_64__)
    MemoryReader::RingSpan span;
    if (reader.ringSpan (span))
    {
        voicesInRing<false> (span, 1, &sum);
        endVoices();
        return sum;
    }
#endif

    beginVoices();

    for (std::uint32_t m = activeMask; m != 0; m &= m - 1)
    {
        const int v = lowestBit (m);
        const float envelope = voiceEnvelope (v);
        const StereoFrame f = reader.read (lanes.quadOf (v).position[v & 3]);
        sum.left += lanes.gains[2 * v] * envelope * f.left;
        sum.right += lanes.gains[2 * v + 1] * envelope * f.right;
        lanes.quadOf (v).position[v & 3] += lanes.increment[v];
    }
    endVoices();
    return sum;
}

#if defined(__SSE2__) && defined(__x86_64__)
template <bool inRun>
void MemoryQorv::voicesInRing (const MemoryReader::RingSpan& span, int count, StereoFrame* sums) noexcept
{
    // Four voices at a time, one voice to a lane: their windows, fractions, ring indices, gains
    // and interpolation weights in one register each, their positions in two registers of
    // doubles (a grain reads for up to a second at up to eight frames a sample, and only doubles
    // keep its fraction exact over that). Each voice's four frames are loaded as [left, right]
    // pairs and turned so that one register holds one of the four frames of all four voices;
    // the Catmull-Rom weights, worked out once for the four fractions, then serve both channels.
    // The voices add up in the lanes of a left and a right sum that are folded once at the end
    // of each sample. Silent voices play with gain 0 and stand still (their step is 0).
    // Over `count` samples the constants stay put: sample k reads with "now" k frames on (the
    // span's "now" moves with the writer, one frame a sample) and works its windows out afresh
    // where beginVoices would have in that sample. In a run (inRun: processRun's, where no
    // trapezoid sounds) the quads whose four voices read readable frames side by side in the
    // ring for the whole run are found at its start and play without the per-sample tests.
    auto& L = lanes;
    // A readable frame lies less than a ring behind now, so rel + capacity is positive and
    // truncation floors it; the span's bounds are whole frames, so the floor is enough to test.
    // (capacity - now is a whole number, so the position takes it in one rounding, and so is
    // each later sample's, one less.)
    const __m128d liftFirst = _mm_set1_pd ((double) span.capacity - span.now);
    const __m128d oneFrame = _mm_set1_pd (1.0);
    const __m128i liftedLowest = _mm_set1_epi32 ((int) span.lowest + span.capacity - 1);
    const __m128i liftedHighest = _mm_set1_epi32 ((int) span.highest + span.capacity);
    const __m128i cap = _mm_set1_epi32 (span.capacity);
    const __m128i zero = _mm_setzero_si128();
    const __m128i fastEnd = _mm_set1_epi32 (span.capacity - 3); // the four frames from index - 1 lie side by side below here
    const __m128i lowHalf = _mm_set1_epi32 (1); // picks the left of a [left, right] pair of int16
    const __m128 unscale = _mm_set1_ps (2.0f * MemoryStore::unitValue); // and twice, like the weights

    // Indices are never negative: unsigned, they need no widening to address the ring. The
    // ring's pointers in locals: the stores of the voices' state could otherwise, for all the
    // compiler knows, change them.
    const std::int16_t* const ringLeft = span.left;
    const std::int16_t* const ringRight = span.right;
    const auto frameRun = [ringLeft, ringRight] (std::uint32_t index) {
        return _mm_unpacklo_epi16 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (ringLeft + index - 1)),
                                   _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (ringRight + index - 1)));
    };
    // Catmull-Rom as four weights, polynomials of the fraction alone:
    //   before = (t^2 - t) / 2 - h, at = 1 - t^2 + 3h, next = t^2 - 3h - (t^2 - t) / 2,
    //   after = h, with h = (t^3 - t^2) / 2.
    // Worked out twice over (the half goes into the gains), which leaves every rounding
    // as it was: a sum of a number with itself doubles it exactly, and 2h + h rounds
    // once like 3 x h.
    const auto interpolate = [&frameRun, lowHalf] (__m128i index, __m128 t, __m128 one, __m128& left, __m128& right) {
        const __m128 tt = _mm_mul_ps (t, t);
        const __m128 h = _mm_sub_ps (_mm_mul_ps (tt, t), tt);
        const __m128 g = _mm_sub_ps (tt, t);
        const __m128 h3 = _mm_add_ps (_mm_add_ps (h, h), h);
        const __m128 rest = _mm_sub_ps (one, tt);
        const __m128 wBefore = _mm_sub_ps (g, h);
        const __m128 wAt = _mm_add_ps (_mm_add_ps (rest, rest), h3);
        const __m128 wNext = _mm_sub_ps (_mm_sub_ps (_mm_add_ps (tt, tt), h3), g);
        const __m128 wAfter = h;

        // [left, right] pairs of frames index - 1 .. index + 2 of each voice, turned into
        // one register per frame with the four voices' pairs side by side.
        // The indices come out two at a time.
        const auto at01 = (std::uint64_t) _mm_cvtsi128_si64 (index);
        const auto at23 = (std::uint64_t) _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (index, index));
        const __m128i r0 = frameRun ((std::uint32_t) at01);
        const __m128i r1 = frameRun ((std::uint32_t) (at01 >> 32));
        const __m128i r2 = frameRun ((std::uint32_t) at23);
        const __m128i r3 = frameRun ((std::uint32_t) (at23 >> 32));
        const __m128i early01 = _mm_unpacklo_epi32 (r0, r1);
        const __m128i late01 = _mm_unpackhi_epi32 (r0, r1);
        const __m128i early23 = _mm_unpacklo_epi32 (r2, r3);
        const __m128i late23 = _mm_unpackhi_epi32 (r2, r3);
        const __m128i before = _mm_unpacklo_epi64 (early01, early23);
        const __m128i at0 = _mm_unpackhi_epi64 (early01, early23);
        const __m128i next = _mm_unpacklo_epi64 (late01, late23);
        const __m128i after = _mm_unpackhi_epi64 (late01, late23);
        // The pairs widen exactly: the left by a multiply-add with [1, 0], the right by a shift.
        left = _mm_add_ps (_mm_add_ps (_mm_mul_ps (wBefore, _mm_cvtepi32_ps (_mm_madd_epi16 (before, lowHalf))),
                                       _mm_mul_ps (wAt, _mm_cvtepi32_ps (_mm_madd_epi16 (at0, lowHalf)))),
                           _mm_add_ps (_mm_mul_ps (wNext, _mm_cvtepi32_ps (_mm_madd_epi16 (next, lowHalf))),
                                       _mm_mul_ps (wAfter, _mm_cvtepi32_ps (_mm_madd_epi16 (after, lowHalf)))));
        right = _mm_add_ps (_mm_add_ps (_mm_mul_ps (wBefore, _mm_cvtepi32_ps (_mm_srai_epi32 (before, 16))),
                                        _mm_mul_ps (wAt, _mm_cvtepi32_ps (_mm_srai_epi32 (at0, 16)))),
                            _mm_add_ps (_mm_mul_ps (wNext, _mm_cvtepi32_ps (_mm_srai_epi32 (next, 16))),
                                        _mm_mul_ps (wAfter, _mm_cvtepi32_ps (_mm_srai_epi32 (after, 16)))));
    };

    // The steady quads of a run: every one of their four voices (silent ones included) reads
    // readable frames, all four of them side by side in the ring, in every sample of the run.
    // Positions move by a constant step and "now" by a frame a sample, so the first and the last
    // sample tell for all, with a frame of room for the roundings of the steps. Such a voice
    // reads at ring index floor (position - now) + ringNow (wrapped once, by the same amount
    // all run), which is the lifted whole frame plus an offset and the sample's number: the
    // same index as the general path's, without its masks and wraps. Each voice also stays
    // behind now, so the general path would never have wrapped it past the ring's end.
    std::uint32_t steady = 0;
    if constexpr (inRun)
    {
        const __m128d now = _mm_set1_pd (span.now);
        const __m128d lastSample = _mm_set1_pd ((double) (count - 1));
        const __m128d lowestRel = _mm_set1_pd (span.lowest + 1.0);
        const __m128d highestRel = _mm_set1_pd (std::min (span.highest, 0.0) - 1.0);
        const __m128d ringNowFrame = _mm_set1_pd ((double) span.ringNow);
        const __m128d ring = _mm_set1_pd ((double) span.capacity);
        const __m128d firstInside = _mm_set1_pd (2.0);
        const __m128d lastInside = _mm_set1_pd ((double) span.capacity - 4.0);
        const __m128i offsetBase = _mm_set1_epi32 (span.ringNow - span.capacity);
        std::uint32_t playing = activeMask;
        for (int n = 0; playing != 0; ++n, playing >>= 4)
        {
            if ((playing & 15u) == 0)
                continue;
            VoiceQuad& q = L.quads[n];
            int fits = 0;
            __m128i shifts[2];
            for (int h = 0; h < 2; ++h)
            {
                // Relative to now: first the position, then, lastRel, the frame relative to the
                // last sample's now; place: where in the ring (before wrapping).
                const __m128d first = _mm_sub_pd (_mm_load_pd (q.position + 2 * h), now);
                const __m128d last = _mm_add_pd (first, _mm_mul_pd (lastSample, _mm_load_pd (q.step + 2 * h)));
                const __m128d lastRel = _mm_sub_pd (last, lastSample);
                const __m128d relLow = _mm_min_pd (first, lastRel);
                const __m128d relHigh = _mm_max_pd (first, lastRel);
                const __m128d placeLow = _mm_add_pd (_mm_min_pd (first, last), ringNowFrame);
                const __m128d placeHigh = _mm_add_pd (_mm_max_pd (first, last), ringNowFrame);
                const __m128d shift = _mm_sub_pd (_mm_and_pd (_mm_cmplt_pd (placeLow, _mm_setzero_pd()), ring),
                                                  _mm_and_pd (_mm_cmpge_pd (placeLow, ring), ring));
                const __m128d fit = _mm_and_pd (_mm_and_pd (_mm_cmpge_pd (relLow, lowestRel), _mm_cmple_pd (relHigh, highestRel)),
                                                _mm_and_pd (_mm_cmpge_pd (_mm_add_pd (placeLow, shift), firstInside),
                                                            _mm_cmple_pd (_mm_add_pd (placeHigh, shift), lastInside)));
                fits |= _mm_movemask_pd (fit) << (2 * h);
                shifts[h] = _mm_cvttpd_epi32 (shift);
            }
            if (fits == 15)
            {
                steady |= 1u << (4 * n);
                _mm_store_si128 (reinterpret_cast<__m128i*> (L.quads[n].ringOffset),
                                 _mm_add_epi32 (_mm_unpacklo_epi64 (shifts[0], shifts[1]), offsetBase));
            }
        }
    }

    // The samples, in two versions: one for runs where every sounding quad is steady, which
    // keeps its constants in registers, and one for the rest.
    const VoiceQuad* steadyEnd = L.quads;
    const auto play = [&] (auto steadyOnly) {
        constexpr bool allSteady = decltype (steadyOnly)::value;
        // 1 in a register: out of the compiler's sight it is not rebuilt from memory in every quad.
        __m128 one = _mm_set1_ps (1.0f);
        __asm__ ("" : "+x"(one));
        __m128d lift = liftFirst;
        int ringNowIndex = span.ringNow;
        for (int sample = 0; sample < count; ++sample)
        {
            if (sample > 0)
            {
                lift = _mm_sub_pd (lift, oneFrame);
                ringNowIndex = ringNowIndex + 1 < span.capacity ? ringNowIndex + 1 : 0;
            }
            beginVoices (sample);
            const __m128i ringNow = _mm_set1_epi32 (ringNowIndex);
            const __m128i sampleOffset = _mm_set1_epi32 (sample);

            // The quads in turn by pointer, their voices' bits shifted down with them, until no later
            // voice sounds.
            std::uint32_t playing = activeMask;
            std::uint32_t trapezoids = inRun ? 0u : activeMask & trapezoidMask;
            std::uint32_t steadyQuads = steady;
            __m128 sumL = _mm_setzero_ps();
            __m128 sumR = _mm_setzero_ps();
            for (VoiceQuad* quad = L.quads; allSteady ? quad != steadyEnd : playing != 0;
                 ++quad, playing >>= 4, trapezoids >>= 4, steadyQuads >>= 4)
            {
                if (! allSteady && (playing & 15u) == 0)
                    continue;
                auto& q = *quad;

                // The windows: the envelope and one turn.
                const __m128 c = _mm_load_ps (q.windowCos);
                const __m128 s = _mm_load_ps (q.windowSin);
                const __m128 sc = _mm_load_ps (q.stepCos);
                const __m128 ss = _mm_load_ps (q.stepSin);
                // Twice the envelope: the half, like the scale of the stored values, is in the gains
                // (both powers of two, so the product is the same to the bit).
                __m128 envelope = _mm_sub_ps (one, c);
                _mm_store_ps (q.windowCos, _mm_sub_ps (_mm_mul_ps (c, sc), _mm_mul_ps (s, ss)));
                _mm_store_ps (q.windowSin, _mm_add_ps (_mm_mul_ps (s, sc), _mm_mul_ps (c, ss)));
                if (! inRun && (trapezoids & 15u) != 0)
                {
                    const int a = 4 * (int) (quad - L.quads);
                    alignas (16) float e[4];
                    _mm_store_ps (e, envelope);
                    for (int k = 0; k < 4; ++k)
                        if ((trapezoids >> k & 1u) != 0)
                            e[k] = 2.0f * trapezoidEnvelope (a + k, sample);
                    envelope = _mm_load_ps (e);
                }
                // Where each reads: the whole frame relative to now (lifted by a ring), the fraction.
                const __m128d positionLow = _mm_load_pd (q.position);
                const __m128d positionHigh = _mm_load_pd (q.position + 2);
                const __m128d liftedLow = _mm_add_pd (positionLow, lift);
                const __m128d liftedHigh = _mm_add_pd (positionHigh, lift);
                const __m128i wholeLow = _mm_cvttpd_epi32 (liftedLow);
                const __m128i wholeHigh = _mm_cvttpd_epi32 (liftedHigh);
                const __m128i whole = _mm_unpacklo_epi64 (wholeLow, wholeHigh);
                const __m128 fraction = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (liftedLow, _mm_cvtepi32_pd (wholeLow))),
                                                       _mm_cvtpd_ps (_mm_sub_pd (liftedHigh, _mm_cvtepi32_pd (wholeHigh))));
                _mm_store_pd (q.position, _mm_add_pd (positionLow, _mm_load_pd (q.step)));
                _mm_store_pd (q.position + 2, _mm_add_pd (positionHigh, _mm_load_pd (q.step + 2)));

                __m128 left, right;
                __m128 heard = envelope;
                if (allSteady || (inRun && (steadyQuads & 1u) != 0))
                {
                    const __m128i offset = _mm_add_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (q.ringOffset)), sampleOffset);
                    interpolate (_mm_add_epi32 (whole, offset), fraction, one, left, right);
                }
                else if constexpr (! allSteady)
                {
                    // Whether each voice's four frames are readable; nothing read (index at now,
                    // fraction 0) where a voice cannot be read. A position too far away to convert
                    // turns into the lowest int32, which is never readable. A silent voice reads where
                    // it stopped, if it can, with gain 0.
                    const __m128i readable = _mm_and_si128 (_mm_cmpgt_epi32 (whole, liftedLowest), _mm_cmplt_epi32 (whole, liftedHighest));
                    const __m128 t = _mm_and_ps (fraction, _mm_castsi128_ps (readable));

                    // Frames behind now wrap below the ring's start. Frames ahead of now (another memory's
                    // writer may be ahead) wrap past its end only where now is near it: those reads, like
                    // those whose four frames straddle an end, are left to the store's own read.
                    __m128i index = _mm_add_epi32 (_mm_and_si128 (_mm_sub_epi32 (whole, cap), readable), ringNow);
                    index = _mm_add_epi32 (index, _mm_and_si128 (_mm_cmplt_epi32 (index, zero), cap));
                    const bool inside = _mm_movemask_epi8 (_mm_and_si128 (_mm_cmpgt_epi32 (index, zero), _mm_cmplt_epi32 (index, fastEnd))) == 0xffff;
                    if (inside)
                    {
                        interpolate (index, t, one, left, right);
                    }
                    else
                    {
                        alignas (16) std::uint32_t at[4];
                        _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
                        // Near the ring's ends the neighbours wrap: the store's own read does that.
                        alignas (16) float tf[4];
                        _mm_store_ps (tf, t);
                        StereoFrame f[4];
                        for (int k = 0; k < 4; ++k)
                        {
                            const int i = (int) at[k];
                            f[k] = span.store->readCubicAtIndex (i < span.capacity ? i : i - span.capacity, tf[k]);
                        }
                        left = _mm_mul_ps (_mm_setr_ps (f[0].left, f[1].left, f[2].left, f[3].left), unscale);
                        right = _mm_mul_ps (_mm_setr_ps (f[0].right, f[1].right, f[2].right, f[3].right), unscale);
                    }
                    heard = _mm_and_ps (envelope, _mm_castsi128_ps (readable));
                }

                // gain x envelope x frame, nothing where nothing sounds or is read: the gains are never
                // negative, so a gain times an envelope of +0 is the +0 the product's mask would give.
                const __m128 gainL = _mm_mul_ps (_mm_load_ps (q.playGainL), heard);
                const __m128 gainR = _mm_mul_ps (_mm_load_ps (q.playGainR), heard);
                sumL = _mm_add_ps (sumL, _mm_mul_ps (gainL, left));
                sumR = _mm_add_ps (sumR, _mm_mul_ps (gainR, right));
            }

            // Voices 0 + 2 and 1 + 3 of the lanes first, then the two.
            const __m128 pairs = _mm_add_ps (_mm_unpacklo_ps (sumL, sumR), _mm_unpackhi_ps (sumL, sumR));
            alignas (16) float out[4];
            _mm_store_ps (out, _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs)));
            sums[sample] = { out[0], out[1] };
        }
    };
    if constexpr (inRun)
    {
        // All of them steady, and the first ones: the quads in turn up to the last, none to skip.
        std::uint32_t playingQuads = 0, firstQuads = 0;
        int numQuads = 0;
        for (std::uint32_t playing = activeMask, bit = 1; playing != 0; playing >>= 4, bit <<= 4)
        {
            playingQuads |= (playing & 15u) != 0 ? bit : 0u;
            firstQuads |= bit;
            ++numQuads;
        }
        steadyEnd = L.quads + numQuads;
#if defined(__GNUC__) && defined(__x86_64__)
        if (steady == playingQuads && simd::widest() == simd::Width::eight)
        {
            steadyRunWide (span, count, sums);
            return;
        }
#endif
        if (steady == playingQuads && playingQuads == firstQuads)
        {
            play (std::true_type {});
            return;
        }
    }
    play (std::false_type {});
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
    #pragma GCC push_options
    #pragma GCC target("avx2")
void MemoryQorv::steadyRunWide (const MemoryReader::RingSpan& span, int count, StereoFrame* sums) noexcept
{
    // What the steady samples of voicesInRing do, two quads to a register: the low half one
    // quad, the high half the next, so that every 128-bit op of the four-lane loop becomes one
    // 256-bit op (AVX2 works per 128-bit half). The sounding quads' state is copied side by side
    // for the run, played there and copied back. An odd last quad is doubled into the high half,
    // which is worked out but left out of the sums. Each quad's contribution still adds to the
    // four-lane sums in the order of the quads, so every lane adds the same values in the same
    // order as before.
    auto& L = lanes;
    constexpr int maxSlots = numVoices / 4 + 1; // one spare for the doubled quad
    alignas (32) double position[4 * maxSlots];
    alignas (32) double step[4 * maxSlots];
    alignas (32) float windowCos[4 * maxSlots];
    alignas (32) float windowSin[4 * maxSlots];
    alignas (32) float stepCos[4 * maxSlots];
    alignas (32) float stepSin[4 * maxSlots];
    alignas (32) float gainL[4 * maxSlots];
    alignas (32) float gainR[4 * maxSlots];
    alignas (32) std::int32_t ringOffset[4 * maxSlots];
    int quadAt[maxSlots];
    int slotOf[numVoices / 4] {};

    int slots = 0;
    const auto copyIn = [&] (int to, const VoiceQuad& q) {
        const int at = 4 * to;
        std::memcpy (position + at, q.position, sizeof (q.position));
        std::memcpy (step + at, q.step, sizeof (q.step));
        std::memcpy (windowCos + at, q.windowCos, sizeof (q.windowCos));
        std::memcpy (windowSin + at, q.windowSin, sizeof (q.windowSin));
        std::memcpy (stepCos + at, q.stepCos, sizeof (q.stepCos));
        std::memcpy (stepSin + at, q.stepSin, sizeof (q.stepSin));
        std::memcpy (gainL + at, q.playGainL, sizeof (q.playGainL));
        std::memcpy (gainR + at, q.playGainR, sizeof (q.playGainR));
        std::memcpy (ringOffset + at, q.ringOffset, sizeof (q.ringOffset));
    };
    std::uint32_t playing = activeMask;
    for (int n = 0; playing != 0; ++n, playing >>= 4)
    {
        if ((playing & 15u) == 0)
            continue;
        slotOf[n] = slots;
        quadAt[slots] = n;
        copyIn (slots++, L.quads[n]);
    }
    const int pairs = slots / 2;
    const bool odd = (slots & 1) != 0;
    if (odd)
        copyIn (slots, L.quads[quadAt[slots - 1]]);

    // 1 in a register: out of the compiler's sight it is not rebuilt from memory in every pair.
    __m256 one = _mm256_set1_ps (1.0f);
    __asm__ ("" : "+x"(one));
    const __m256d oneFrame = _mm256_set1_pd (1.0);
    const __m256i laneNumbers = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    alignas (32) float anchorCos[4 * maxSlots];
    alignas (32) float anchorSin[4 * maxSlots];
    const __m256i lowHalf = _mm256_set1_epi32 (1); // picks the left of a [left, right] pair of int16
    __m256d lift = _mm256_set1_pd ((double) span.capacity - span.now);
    const std::int16_t* const ringLeft = span.left;
    const std::int16_t* const ringRight = span.right;
    const auto frameRun = [ringLeft, ringRight] (std::uint32_t index) {
        return _mm_unpacklo_epi16 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (ringLeft + index - 1)),
                                   _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (ringRight + index - 1)));
    };
    // voicesInRing's interpolation, eight voices at a time.
    const auto interpolate = [&frameRun, lowHalf] (__m256i index, __m256 t, __m256 one8, __m256& left, __m256& right) {
        const __m256 tt = _mm256_mul_ps (t, t);
        const __m256 h = _mm256_sub_ps (_mm256_mul_ps (tt, t), tt);
        const __m256 g = _mm256_sub_ps (tt, t);
        const __m256 h3 = _mm256_add_ps (_mm256_add_ps (h, h), h);
        const __m256 rest = _mm256_sub_ps (one8, tt);
        const __m256 wBefore = _mm256_sub_ps (g, h);
        const __m256 wAt = _mm256_add_ps (_mm256_add_ps (rest, rest), h3);
        const __m256 wNext = _mm256_sub_ps (_mm256_sub_ps (_mm256_add_ps (tt, tt), h3), g);
        const __m256 wAfter = h;

        // The indices come out two at a time.
        const __m128i indexLow = _mm256_castsi256_si128 (index);
        const __m128i indexHigh = _mm256_extracti128_si256 (index, 1);
        const auto at01 = (std::uint64_t) _mm_cvtsi128_si64 (indexLow);
        const auto at23 = (std::uint64_t) _mm_extract_epi64 (indexLow, 1);
        const auto at45 = (std::uint64_t) _mm_cvtsi128_si64 (indexHigh);
        const auto at67 = (std::uint64_t) _mm_extract_epi64 (indexHigh, 1);
        const __m256i r0 = _mm256_set_m128i (frameRun ((std::uint32_t) at45), frameRun ((std::uint32_t) at01));
        const __m256i r1 = _mm256_set_m128i (frameRun ((std::uint32_t) (at45 >> 32)), frameRun ((std::uint32_t) (at01 >> 32)));
        const __m256i r2 = _mm256_set_m128i (frameRun ((std::uint32_t) at67), frameRun ((std::uint32_t) at23));
        const __m256i r3 = _mm256_set_m128i (frameRun ((std::uint32_t) (at67 >> 32)), frameRun ((std::uint32_t) (at23 >> 32)));
        const __m256i early01 = _mm256_unpacklo_epi32 (r0, r1);
        const __m256i late01 = _mm256_unpackhi_epi32 (r0, r1);
        const __m256i early23 = _mm256_unpacklo_epi32 (r2, r3);
        const __m256i late23 = _mm256_unpackhi_epi32 (r2, r3);
        const __m256i before = _mm256_unpacklo_epi64 (early01, early23);
        const __m256i at0 = _mm256_unpackhi_epi64 (early01, early23);
        const __m256i next = _mm256_unpacklo_epi64 (late01, late23);
        const __m256i after = _mm256_unpackhi_epi64 (late01, late23);
        left = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (wBefore, _mm256_cvtepi32_ps (_mm256_madd_epi16 (before, lowHalf))),
                                             _mm256_mul_ps (wAt, _mm256_cvtepi32_ps (_mm256_madd_epi16 (at0, lowHalf)))),
                              _mm256_add_ps (_mm256_mul_ps (wNext, _mm256_cvtepi32_ps (_mm256_madd_epi16 (next, lowHalf))),
                                             _mm256_mul_ps (wAfter, _mm256_cvtepi32_ps (_mm256_madd_epi16 (after, lowHalf)))));
        right = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (wBefore, _mm256_cvtepi32_ps (_mm256_srai_epi32 (before, 16))),
                                              _mm256_mul_ps (wAt, _mm256_cvtepi32_ps (_mm256_srai_epi32 (at0, 16)))),
                               _mm256_add_ps (_mm256_mul_ps (wNext, _mm256_cvtepi32_ps (_mm256_srai_epi32 (next, 16))),
                                              _mm256_mul_ps (wAfter, _mm256_cvtepi32_ps (_mm256_srai_epi32 (after, 16)))));
    };

    const int registers = pairs + (odd ? 1 : 0);
    for (int sample = 0; sample < count; ++sample)
    {
        if (sample > 0)
            lift = _mm256_sub_pd (lift, oneFrame);
        // beginVoices, into the copies. The anchors are put into the registers as they are loaded,
        // not stored into the window copies: a 256-bit load of what a 32-bit store just wrote waits
        // for the store to reach the cache.
        std::uint32_t anchored = 0;
        for (std::uint32_t m = anchorDue[(tick + sample) & (windowAnchorSamples - 1)] & activeMask; m != 0; m &= m - 1)
        {
            const int v = __builtin_ctz (m);
            const double c = L.anchorCos[v], s = L.anchorSin[v];
            const int at = 4 * slotOf[v >> 2] + (v & 3);
            anchorCos[at] = (float) c;
            anchorSin[at] = (float) s;
            anchored |= 1u << at;
            L.anchorCos[v] = c * L.anchorTurnCos[v] - s * L.anchorTurnSin[v];
            L.anchorSin[v] = s * L.anchorTurnCos[v] + c * L.anchorTurnSin[v];
        }
        const __m256i sampleOffset = _mm256_set1_epi32 (sample);

        __m128 sumL = _mm_setzero_ps();
        __m128 sumR = _mm_setzero_ps();
        for (int p = 0; p < registers; ++p)
        {
            const int at = 8 * p;
            __m256 c = _mm256_load_ps (windowCos + at);
            __m256 s = _mm256_load_ps (windowSin + at);
            for (std::uint32_t lanesDue = (anchored >> at) & 0xffu; lanesDue != 0; lanesDue &= lanesDue - 1)
            {
                const int lane = __builtin_ctz (lanesDue);
                const __m256 here = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (laneNumbers, _mm256_set1_epi32 (lane)));
                c = _mm256_blendv_ps (c, _mm256_broadcast_ss (anchorCos + at + lane), here);
                s = _mm256_blendv_ps (s, _mm256_broadcast_ss (anchorSin + at + lane), here);
            }
            const __m256 sc = _mm256_load_ps (stepCos + at);
            const __m256 ss = _mm256_load_ps (stepSin + at);
            const __m256 envelope = _mm256_sub_ps (one, c);
            _mm256_store_ps (windowCos + at, _mm256_sub_ps (_mm256_mul_ps (c, sc), _mm256_mul_ps (s, ss)));
            _mm256_store_ps (windowSin + at, _mm256_add_ps (_mm256_mul_ps (s, sc), _mm256_mul_ps (c, ss)));

            const __m256d positionLow = _mm256_load_pd (position + at);
            const __m256d positionHigh = _mm256_load_pd (position + at + 4);
            const __m256d liftedLow = _mm256_add_pd (positionLow, lift);
            const __m256d liftedHigh = _mm256_add_pd (positionHigh, lift);
            const __m128i wholeLow = _mm256_cvttpd_epi32 (liftedLow);
            const __m128i wholeHigh = _mm256_cvttpd_epi32 (liftedHigh);
            const __m256i whole = _mm256_set_m128i (wholeHigh, wholeLow);
            const __m256 fraction = _mm256_set_m128 (_mm256_cvtpd_ps (_mm256_sub_pd (liftedHigh, _mm256_cvtepi32_pd (wholeHigh))),
                                                     _mm256_cvtpd_ps (_mm256_sub_pd (liftedLow, _mm256_cvtepi32_pd (wholeLow))));
            _mm256_store_pd (position + at, _mm256_add_pd (positionLow, _mm256_load_pd (step + at)));
            _mm256_store_pd (position + at + 4, _mm256_add_pd (positionHigh, _mm256_load_pd (step + at + 4)));

            __m256 left, right;
            const __m256i offset = _mm256_add_epi32 (_mm256_load_si256 (reinterpret_cast<const __m256i*> (ringOffset + at)), sampleOffset);
            interpolate (_mm256_add_epi32 (whole, offset), fraction, one, left, right);

            const __m256 partL = _mm256_mul_ps (_mm256_mul_ps (_mm256_load_ps (gainL + at), envelope), left);
            const __m256 partR = _mm256_mul_ps (_mm256_mul_ps (_mm256_load_ps (gainR + at), envelope), right);
            sumL = _mm_add_ps (sumL, _mm256_castps256_ps128 (partL));
            sumR = _mm_add_ps (sumR, _mm256_castps256_ps128 (partR));
            if (p < pairs)
            {
                sumL = _mm_add_ps (sumL, _mm256_extractf128_ps (partL, 1));
                sumR = _mm_add_ps (sumR, _mm256_extractf128_ps (partR, 1));
            }
        }

        // Voices 0 + 2 and 1 + 3 of the lanes first, then the two.
        const __m128 pairSums = _mm_add_ps (_mm_unpacklo_ps (sumL, sumR), _mm_unpackhi_ps (sumL, sumR));
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_add_ps (pairSums, _mm_movehl_ps (pairSums, pairSums)));
        sums[sample] = { out[0], out[1] };
    }

    for (int k = 0; k < slots; ++k)
    {
        VoiceQuad& q = L.quads[quadAt[k]];
        std::memcpy (q.position, position + 4 * k, sizeof (q.position));
        std::memcpy (q.windowCos, windowCos + 4 * k, sizeof (q.windowCos));
        std::memcpy (q.windowSin, windowSin + 4 * k, sizeof (q.windowSin));
    }
}
    #pragma GCC pop_options
#endif

void MemoryQorv::startGrain (double position, double increment, int length, float pan, std::uint8_t shape) noexcept
{
    int chosen = -1;
    for (int v = 0; v < numVoices; ++v)
        if ((activeMask & (1u << v)) == 0)
        {
            chosen = v;
            break;
        }
    if (chosen < 0)
    {
        // All sound: the one that started first is the oldest.
        chosen = 0;
        for (int v = 0; v < numVoices; ++v)
            if (lanes.start[v] < lanes.start[chosen])
                chosen = v;
    }

    auto& L = lanes;
    const int v = chosen;
    auto& q = L.quadOf (v);
    const int k = v & 3;
    q.position[k] = position;
    L.increment[v] = increment;
    L.length[v] = std::max (16, length);
    L.age[v] = 0;
    L.start[v] = tick;
    nextEnd = std::min (nextEnd, tick + L.length[v] - 1);
    for (auto& due : anchorDue)
        due &= ~(1u << v);
    L.gains[2 * v] = std::min (1.0f, 1.0f - pan);
    L.gains[2 * v + 1] = std::min (1.0f, 1.0f + pan);
    q.playGainL[k] = L.gains[2 * v] * playScale;
    q.playGainR[k] = L.gains[2 * v + 1] * playScale;
    q.step[k] = increment;
    L.shape[v] = shape;
    if (shape == GrainVoice::hann)
        trapezoidMask &= ~(1u << v);
    else
        trapezoidMask |= 1u << v;
    activeMask |= 1u << v;
    if (shape == GrainVoice::hann)
    {
        anchorDue[tick & (windowAnchorSamples - 1)] |= 1u << v;
        const double step = twoPi / L.length[v];
        q.stepCos[k] = (float) std::cos (step);
        q.stepSin[k] = (float) std::sin (step);
        L.anchorCos[v] = 1.0;
        L.anchorSin[v] = 0.0;
        L.anchorTurnCos[v] = std::cos (step * windowAnchorSamples);
        L.anchorTurnSin[v] = std::sin (step * windowAnchorSamples);
    }
    else
    {
        // A trapezoid has no window to turn: the rotation leaves it standing.
        q.windowCos[k] = 1.0f;
        q.windowSin[k] = 0.0f;
        q.stepCos[k] = 1.0f;
        q.stepSin[k] = 0.0f;
    }
}

GrainVoice MemoryQorv::voice (int v) const noexcept
{
    GrainVoice g;
    g.position = lanes.quadOf (v).position[v & 3];
    g.increment = lanes.increment[v];
    g.active = (activeMask & (1u << v)) != 0;
    g.age = g.active ? (int) (tick - lanes.start[v]) : lanes.age[v];
    g.length = lanes.length[v];
    g.gainL = lanes.gains[2 * v];
    g.gainR = lanes.gains[2 * v + 1];
    const auto& q = lanes.quadOf (v);
    g.windowCos = q.windowCos[v & 3];
    g.windowSin = q.windowSin[v & 3];
    g.stepCos = q.stepCos[v & 3];
    g.stepSin = q.stepSin[v & 3];
    g.shape = lanes.shape[v];
    g.active = (activeMask & (1u << v)) != 0;
    return g;
}

//==============================================================================
int MemoryQorv::activeVoices() const noexcept
{
    return __builtin_popcount (activeMask);
}

float MemoryQorv::ringFraction (double frame) const noexcept
{
    const double cap = capacity;
    double wrapped = frame - std::floor (frame / cap) * cap;
    if (! (wrapped < cap) || wrapped < 0.0)
        wrapped = 0.0;
    return (float) (wrapped / cap);
}

void MemoryQorv::playheads (float* fractions, int count) const noexcept
{
    int used = 0;
    if (mode == QorvMode::repeat && count > 0)
    {
        fractions[used++] = ringFraction (readPos);
    }
    else if (mode == QorvMode::grain || mode == QorvMode::pulse)
    {
        for (int v = 0; v < numVoices && used < count; ++v)
            if ((activeMask & (1u << v)) != 0)
                fractions[used++] = ringFraction (lanes.quadOf (v).position[v & 3]);
    }
    for (int k = used; k < count; ++k)
        fractions[k] = -1.0f;
}

float MemoryQorv::windowStartFraction() const noexcept
{
    return mode == QorvMode::off ? -1.0f : ringFraction (winStart);
}

float MemoryQorv::windowLengthFraction() const noexcept
{
    return mode == QorvMode::off ? 0.0f : (float) (winLength / capacity);
}

} // namespace qorv::kyt
