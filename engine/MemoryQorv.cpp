#include "engine/MemoryQorv.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Fade.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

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
    for (auto& g : grains)
        g.active = false;
    lastSlice = -1;
}

void MemoryQorv::shiftPositions (double frames) noexcept
{
    winStart += frames;
    readPos += frames;
    for (auto& h : heads)
        h.position += frames;
    for (auto& g : grains)
        g.position += frames;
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

    double back = 0.0;
    if (! aim (reader, back))
        return {};

    const double clock = chunkClock + i / beatSamples;
    StereoFrame out;
    switch (mode)
    {
        case QorvMode::repeat:
            out = repeat (clock, back, reader, random);
            break;
        case QorvMode::grain:
            out = grain (back, reader, random);
            break;
        case QorvMode::pulse:
            out = pulse (clock, back, reader, random);
            break;
        case QorvMode::off:
            break;
    }
    return out * fade;
}

bool MemoryQorv::aim (const MemoryReader& reader, double& back) noexcept
{
    barStatus = SongBarStatus::usable;
    const double modeLimit = mode == QorvMode::repeat ? repeatLimit : limit;

    double back0 = nowBack;
    if (reach == ReachMode::barsAgo)
    {
        back0 = barsBack;
    }
    else if (reach == ReachMode::songBar)
    {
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
        back0 = std::max (0.0, (double) age - window);
    }

    back = back0 < 0.0 ? (double) nowGuardFrames : std::min (back0, modeLimit) + nowGuardFrames;
    return true;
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
    grainPhase = fraction (grainPhase + direction * speed / std::max (noteSamples, 1.0));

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

StereoFrame MemoryQorv::voices (const MemoryReader& reader) noexcept
{
    StereoFrame sum;
    for (auto& g : grains)
    {
        if (! g.active)
            continue;

        float envelope = 0.0f;
        if (g.shape == GrainVoice::hann)
        {
            if ((g.age & (windowAnchorSamples - 1)) == 0)
            {
                const double angle = twoPi * g.age / g.length;
                g.windowCos = std::cos (angle);
                g.windowSin = std::sin (angle);
            }
            envelope = (float) (0.5 - 0.5 * g.windowCos);
            const double c = g.windowCos, s = g.windowSin;
            g.windowCos = c * g.stepCos - s * g.stepSin;
            g.windowSin = s * g.stepCos + c * g.stepSin;
        }
        else
            envelope = fadeCurve ((float) std::min (g.length - g.age, g.age) / trapezoidEdge);

        const StereoFrame f = reader.read (g.position);
        sum.left += g.gainL * envelope * f.left;
        sum.right += g.gainR * envelope * f.right;

        g.position += g.increment;
        if (++g.age >= g.length)
            g.active = false;
    }
    return sum;
}

void MemoryQorv::startGrain (double position, double increment, int length, float pan, std::uint8_t shape) noexcept
{
    GrainVoice* chosen = nullptr;
    for (auto& g : grains)
    {
        if (! g.active)
        {
            chosen = &g;
            break;
        }
    }
    if (chosen == nullptr)
    {
        chosen = &grains[0];
        for (auto& g : grains)
            if (g.age > chosen->age)
                chosen = &g;
    }

    chosen->position = position;
    chosen->increment = increment;
    chosen->length = std::max (16, length);
    chosen->age = 0;
    chosen->gainL = std::min (1.0f, 1.0f - pan);
    chosen->gainR = std::min (1.0f, 1.0f + pan);
    chosen->shape = shape;
    chosen->active = true;
    if (shape == GrainVoice::hann)
    {
        const double step = twoPi / chosen->length;
        chosen->stepCos = std::cos (step);
        chosen->stepSin = std::sin (step);
    }
}

//==============================================================================
int MemoryQorv::activeVoices() const noexcept
{
    return (int) std::count_if (std::begin (grains), std::end (grains), [] (const GrainVoice& g) { return g.active; });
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
        for (const auto& g : grains)
            if (g.active && used < count)
                fractions[used++] = ringFraction (g.position);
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
