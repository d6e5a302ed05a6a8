#include "engine/age/Age.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/StereoPair.h"
#include "dsp/Tanh.h"
#include "dsp/simd/Width.h"
#include "engine/age/AgeKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qorv::kyt
{

namespace
{
    /** juce::Random's stream in the caller's registers: its seed steps and the conversions of
        nextFloat and nextDouble, inline, so a run of draws makes no call per value. */
    struct InlineRandom
    {
        explicit InlineRandom (const juce::Random& random) noexcept : seed ((std::uint64_t) random.getSeed()) {}

        /** Hands the seed back: the generator goes on after the last value drawn here. */
        void handBack (juce::Random& random) const noexcept { random = juce::Random ((juce::int64) seed); }

        std::uint32_t nextBits() noexcept
        {
            seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
            return (std::uint32_t) (seed >> 16);
        }

        float nextFloat() noexcept
        {
            const float result = (float) nextBits() / ((float) std::numeric_limits<std::uint32_t>::max() + 1.0f);
            return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
        }

        double nextDouble() noexcept { return nextBits() / (std::numeric_limits<std::uint32_t>::max() + 1.0); }

        std::uint64_t seed;
    };
} // namespace

void Age::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    lines.prepare ((int) ((size_t) (0.02 * rate) + 8));

    wowHoldSamples = std::max (1, (int) (0.35 * rate));
    wowWalkCoef = (float) std::min (1.0, 1.0 / (0.3 * rate));
    wowBaseStep = 0.45 / rate;
    wowWanderStep = 0.3 / rate;
    flutterStep = 7.3 / rate;
    flutterOvertoneStep = 1.83 * flutterStep;
    for (int k = 0; k < 2; ++k)
        flutterTurns[k] = rotorAt (twoPi * (k == 0 ? flutterStep : flutterOvertoneStep));
    wowDepthSamples = (float) (0.0045 * rate);
    flutterDepthSamples = (float) (0.0007 * rate);
    dropoutChance = (float) (1.4 / rate);
    dropoutSlope = (float) std::min (1.0, 1.0 / (0.005 * rate));

    reset();
}

void Age::reset() noexcept
{
    lines.reset();

    wowPhase = flutterPhase = flutterOvertonePhase = 0.0;
    wowSine.anchorNext();
    flutterSines.anchorNext();
    wowWalk = 0.0f;
    drawing = {};

    clearLoss();

    for (auto* glide : { &wow, &flutter, &loss, &dropout, &total, &satDrive, &satMakeup, &satMix })
        *glide = ChunkGlide {};
    started = false;
    asleep = true;
}

void Age::clearLoss() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        lossLow1[ch] = lossLow2[ch] = lossHigh[ch] = 0.0f;
    drawing.noise = 0.0f;
}

void Age::setSettings (const AgeSettings& settings) noexcept
{
    drawing.progress.begin (settings.chunkLength);

    const float gain = clampSetting (settings.switchGain, 0.0f, 1.0f);
    const float wowAmount = clampSetting (settings.wow, 0.0f, 1.0f) * gain;
    const float flutterAmount = clampSetting (settings.flutter, 0.0f, 1.0f) * gain;
    const float saturateAmount = clampSetting (settings.saturate, 0.0f, 1.0f) * gain;
    const float lossAmount = clampSetting (settings.loss, 0.0f, 1.0f) * gain;
    const float dropoutAmount = clampSetting (settings.dropout, 0.0f, 1.0f) * gain;

    // The amounts glide across the chunk: a step in the wow depth would jump the read position,
    // and the switch gain moves by up to a third per chunk at low rates.
    const bool jump = ! started;
    started = true;
    wow.moveTo (wowAmount, jump);
    flutter.moveTo (flutterAmount, jump);
    loss.moveTo (lossAmount, jump);
    dropout.moveTo (dropoutAmount, jump);
    total.moveTo (wowAmount + flutterAmount + saturateAmount + lossAmount + dropoutAmount, jump);

    const float drive = 1.0f + 8.0f * saturateAmount;
    satDrive.moveTo (drive, jump);
    satMakeup.moveTo (saturateAmount > 0.0f ? std::pow (drive, -0.8f) : 1.0f, jump);
    satMix.moveTo (std::min (1.0f, 2.0f * saturateAmount), jump);

    asleep = total.from < sleepTotal && total.to < sleepTotal;
    steadyAmounts = wow.from == wow.to && flutter.from == flutter.to && loss.from == loss.to && dropout.from == dropout.to;
    if (asleep)
    {
        // Nothing of a sleeping AGE may sound later: the loss filter starts from rest, and a
        // running dropout ends and recovers along its slope.
        clearLoss();
        drawing.dropoutCountdown = 0;
        drawing.dropoutTarget = 1.0f;
        return;
    }

    if (loss.isZero())
    {
        clearLoss();
        return;
    }

    // The loss filter's corners follow the chunk's loss: 18 kHz down to 2.2 kHz for the
    // low-pass poles, 25 Hz up to 285 Hz for the high-pass.
    const double lossTarget = loss.to;
    lossLowCoef = (float) onePoleFromAngle (twoPi * 18000.0 * std::pow (11.0 / 90.0, lossTarget) / rate);
    lossHighCoef = (float) onePoleFromHz (260.0 * lossTarget + 25.0, rate);

    // Decaying filter states would otherwise sink into denormal numbers.
    constexpr float tiny = 1.0e-15f;
    for (auto* state : { lossLow1, lossLow2, lossHigh })
        for (int ch = 0; ch < 2; ++ch)
            state[ch] = flushTiny (state[ch], tiny);
}

float Age::recoverDropout() noexcept
{
    float& gain = drawing.dropoutGain;
    if (gain >= 1.0f)
        return 1.0f;
    gain = follow (gain, 1.0f, dropoutSlope);
    if (gain >= dropoutRest)
        gain = 1.0f;
    return gain;
}

namespace
{
    /** count rounded up to whole batches of W, no more than a pending run holds. */
    int wholeBatches (int count, int width) noexcept
    {
        return std::min (Age::maxPending, (count + width - 1) / width * width);
    }
} // namespace

template <int W>
void Age::wowAndFlutterDelays (int count) noexcept
{
    // Three passes: which samples the wow and flutter move (a batch at a time), the walk and the
    // sines (sample by sample: each turn starts from the last), then the delays from the amounts
    // and the sines (a batch at a time again). The operations are those of one sample at a time.
    alignas (32) float moves[maxPending];
    const int rounded = wholeBatches (count, W);
    const ageKernels::Glides glides { wow.from, wow.to - wow.from, flutter.from, flutter.to - flutter.from };
    ageKernels::moves<W> (glides, pending.t, moves, rounded);

    // The running state in locals for the run: the stores of the sines would otherwise make the
    // compiler store and reload every member around each one. The flutter and its overtone go
    // side by side, a pair in one register where the width has them.
    using Pairs = simd::Pairs<W>;
    const float walkCoef = wowWalkCoef;
    const double baseStep = wowBaseStep, wanderStep = wowWanderStep;
    float walk = wowWalk;
    double wowPhase0 = wowPhase;
    auto wowRotor = wowSine;
    auto flutterRotors = flutterSines.template atWidth<W>();
    const auto fixed = pairOf<W> (flutterTurns[0], flutterTurns[1]);
    auto flutterPhases = Pairs::of (flutterPhase, flutterOvertonePhase);
    const auto flutterSteps = Pairs::of (flutterStep, flutterOvertoneStep);

    for (int i = 0; i < count; ++i)
    {
        if (moves[i] == 0.0f)
            continue;

        walk = follow (walk, pending.wowTarget[i], walkCoef);

        // A wow between 0.15 and 0.75 Hz that wanders; a flutter at 7.3 Hz.
        // The step is never below 0.15 Hz's nor above 0.75 Hz's: one subtraction wraps the phase.
        const double wowStep = baseStep + wanderStep * (double) walk;
        wowPhase0 = wrapOnce (wowPhase0 + wowStep);
        // The overtone runs on its own phase: restarting it with every flutter cycle would jump
        // the delay by a sample or more, 7.3 times a second.
        flutterPhases = simd::wrapAtOne (flutterPhases + flutterSteps);

        // The sines turn on to the phases just taken, and keep themselves exact. The wow's step
        // changes with every sample, but it is so small (below 0.75 Hz's, a ten-thousandth of a
        // turn at 44.1 kHz) that the sine and cosine of the turn need only the first terms of
        // their series: the next ones lie below double's resolution. The flutter and its overtone
        // turn by fixed steps.
        wowRotor.step ([&]() noexcept { return smallTurn<5> (twoPi * wowStep); },
                       [&]() noexcept { return twoPi * wowPhase0; });
        flutterRotors.step (fixed, [&]() noexcept { return Pairs::all (twoPi) * flutterPhases; });
        pending.wowSine[i] = wowRotor.sine();
        pending.flutterSine[i] = simd::low (flutterRotors.sine());
        pending.overtoneSine[i] = simd::high (flutterRotors.sine());
    }

    wowPhase = wowPhase0;
    flutterPhase = simd::low (flutterPhases);
    flutterOvertonePhase = simd::high (flutterPhases);
    wowWalk = walk;
    wowSine = wowRotor;
    flutterSines = flutterRotors.template atWidth<1>();

    // The sines of a sample the wow and flutter skip are stale; its delay takes -1 all the same.
    const ageKernels::DelayShape shape { wowDepthSamples, flutterDepthSamples, (float) (lines.length() - 4) };
    ageKernels::delays<W> (glides, shape, pending.t, pending.wowSine, pending.flutterSine, pending.overtoneSine, moves,
                           pending.delay, rounded);
}

template <bool steady, typename Generator>
inline void Age::drawAwake (DrawState& s, Generator& random) noexcept
{
    const int i = std::min (s.pendingCount, maxPending - 1);
    s.pendingCount = i + 1;
    const float t = s.progress.next();
    pending.t[i] = t;

    // Held still, an amount at any progress is its value (but for the sign of a zero, which no
    // use below tells apart).
    const float wowAmount = steady ? wow.from : wow.at (t), flutterAmount = steady ? flutter.from : flutter.at (t);
    const float lossAmount = steady ? loss.from : loss.at (t), dropoutAmount = steady ? dropout.from : dropout.at (t);

    // The order of the draws is the order the sound needs them in: wow, hiss, dropout. The wow
    // and flutter move only where one of their amounts is above 0.
    if (wowAmount + flutterAmount > 0.0f && --s.wowCountdown <= 0)
    {
        s.wowCountdown = wowHoldSamples;
        s.wowTarget = 2.0f * random.nextFloat() - 1.0f;
    }
    pending.wowTarget[i] = s.wowTarget;

    if (lossAmount > 0.0f)
        s.noise = follow (s.noise, 2.0f * random.nextFloat() - 1.0f, 0.45f);
    pending.noise[i] = s.noise;

    // Dropouts: about 1.4 per second at full amount while none runs, 30 to 250 ms long.
    if (! (dropoutAmount > 0.0f || s.dropoutGain < 1.0f))
    {
        pending.dropout[i] = 1.0f;
        return;
    }
    if (dropoutAmount <= 0.0f)
    {
        // Turned down to nothing: the running dropout ends now, so it cannot come back.
        s.dropoutCountdown = 0;
        s.dropoutTarget = 1.0f;
    }
    else if (s.dropoutCountdown > 0)
    {
        // The depth follows the amount, so turning AGE down lifts a running dropout smoothly.
        s.dropoutTarget = --s.dropoutCountdown == 0 ? 1.0f : 1.0f - dropoutAmount * s.dropoutDepth;
    }
    else if (dropoutChance * dropoutAmount > random.nextFloat())
    {
        s.dropoutCountdown = std::max (1, (int) ((0.03 + 0.22 * random.nextDouble()) * rate));
        s.dropoutDepth = 0.4f + 0.55f * random.nextFloat();
        s.dropoutTarget = 1.0f - dropoutAmount * s.dropoutDepth;
    }

    s.dropoutGain = follow (s.dropoutGain, s.dropoutTarget, dropoutSlope);
    if (s.dropoutCountdown == 0 && s.dropoutGain >= dropoutRest)
        s.dropoutGain = 1.0f;
    pending.dropout[i] = s.dropoutGain;
}

void Age::draw (juce::Random& random) noexcept
{
    if (asleep)
    {
        drawQuietly (1);
        return;
    }
    auto state = drawing;
    if (steadyAmounts)
        drawAwake<true> (state, random);
    else
        drawAwake<false> (state, random);
    drawing = state;
}

void Age::draw (juce::Random& random, int count) noexcept
{
    if (asleep)
    {
        drawQuietly (count);
        return;
    }
    InlineRandom stream (random);
    auto state = drawing;
    if (steadyAmounts)
        for (int n = 0; n < count; ++n)
            drawAwake<true> (state, stream);
    else
        for (int n = 0; n < count; ++n)
            drawAwake<false> (state, stream);
    drawing = state;
    stream.handBack (random);
}

void Age::drawQuietly (int count) noexcept
{
    // Asleep, a draw is the chunk's progress and the dropout's recovery; the progress only the
    // waking draws read, so it moves on by the run at once (it never passes the chunk's length).
    if (count <= 0)
        return;
    auto& progress = drawing.progress;
    int& pendingCount = drawing.pendingCount;
    progress.sample = std::min (progress.sample + count, progress.length);
    if (drawing.dropoutGain >= 1.0f)
    {
        // Recovered, the gain stays at 1 for as long as AGE sleeps.
        const int first = std::min (pendingCount, maxPending - 1);
        pendingCount = std::min (pendingCount + count, maxPending);
        std::fill (pending.dropout + first, pending.dropout + pendingCount, 1.0f);
        return;
    }
    pendingDropouts = true;
    for (int n = 0; n < count; ++n)
    {
        const int i = std::min (pendingCount, maxPending - 1);
        pendingCount = i + 1;
        pending.dropout[i] = recoverDropout();
    }
}

template <int W>
void Age::readFullLines (float* left, float* right, int count) noexcept
{
    // Where every slot has been written no read falls on silence, and the read points of the run
    // (as the line works them out) need nothing of the sound: they go a batch at a time first.
    alignas (32) int heads[maxPending], index[maxPending], next[maxPending];
    alignas (32) float part[maxPending];
    ageKernels::readPoints<W> (lines.writeIndex(), lines.length(), pending.delay, heads, index, next, part,
                               wholeBatches (count, W));

    float* const ringLeft = lines.samples (0);
    float* const ringRight = lines.samples (1);
    for (int i = 0; i < count; ++i)
    {
        ringLeft[heads[i]] = left[i];
        ringRight[heads[i]] = right[i];
        // Read back at the delay (the pair just written, the lines not yet moved on).
        if (pending.delay[i] >= 0.0f)
        {
            const float t = part[i];
            const float left0 = ringLeft[index[i]], left1 = ringLeft[next[i]];
            const float right0 = ringRight[index[i]], right1 = ringRight[next[i]];
            left[i] = left0 + (left1 - left0) * t;
            right[i] = right0 + (right1 - right0) * t;
        }
    }
    lines.advanceBy (count);
}

void Age::process (float* left, float* right, const float* bypassAmount, int count) noexcept
{
    // The wow and flutter walk through every sample drawn, as they would sample by sample.
    const int drawn = drawing.pendingCount;
    count = std::min (count, drawn);
    drawing.pendingCount = 0;

    if (asleep)
    {
        // The lines always take the pair, so wow that starts later reads recent sound: the run
        // goes into them as it is, in at most two stretches, one each side of the ring's end.
        const int size = lines.length();
        for (int done = 0; done < count;)
        {
            const int head = lines.writeIndex();
            const int stretch = std::min (count - done, size - head);
            std::copy (left + done, left + done + stretch, lines.samples (0) + head);
            std::copy (right + done, right + done + stretch, lines.samples (1) + head);
            lines.advanceBy (stretch);
            done += stretch;
        }
        // A recovered dropout rests at exactly 1, which leaves the samples as they are.
        if (pendingDropouts)
        {
            for (int i = 0; i < count; ++i)
            {
                left[i] *= pending.dropout[i];
                right[i] *= pending.dropout[i];
            }
        }
        pendingDropouts = false;
        return;
    }

    // The width the kernels run at, picked once for the run.
    simd::atWidth (simd::widest(), [&] (auto width) noexcept
                   { processAwake<decltype (width)::value> (left, right, bypassAmount, count, drawn); });
}

template <int W>
void Age::processAwake (float* left, float* right, const float* bypassAmount, int count, int drawn) noexcept
{
    wowAndFlutterDelays<W> (drawn);
    if (lines.isFull() && lines.length() > maxPending)
        readFullLines<W> (left, right, count);
    else
        readLines (left, right, count);

    // Saturation: a tanh curve with its level brought down as the drive rises. Where the mix is
    // 0 the sum adds 0, which leaves the sample as it is.
    if (! satMix.isZero())
    {
        alignas (16) float mix[maxPending], drive[maxPending], makeup[maxPending];
        alignas (16) float shapedLeft[maxPending], shapedRight[maxPending];
        for (int i = 0; i < count; ++i)
        {
            const float t = pending.t[i];
            mix[i] = std::max (0.0f, satMix.at (t));
            drive[i] = satDrive.at (t);
            makeup[i] = satMakeup.at (t);
            shapedLeft[i] = drive[i] * left[i];
            shapedRight[i] = drive[i] * right[i];
        }
        closeTanh (shapedLeft, count);
        closeTanh (shapedRight, count);
        for (int i = 0; i < count; ++i)
        {
            left[i] += (shapedLeft[i] * makeup[i] - left[i]) * mix[i];
            right[i] += (shapedRight[i] * makeup[i] - right[i]) * mix[i];
        }
    }

    // Loss: band limiting, a narrower image and hiss. The filters go sample by sample with both
    // channels side by side; what follows them goes a batch at a time.
    if (! loss.isZero())
    {
        alignas (16) float amount[maxPending], lossMix[maxPending], filteredLeft[maxPending], filteredRight[maxPending];
        for (int i = 0; i < count; ++i)
        {
            amount[i] = loss.at (pending.t[i]);
            lossMix[i] = std::min (1.0f, amount[i] / lossFadeSpan);
        }

        // The coefficients in locals: the stores into the sample arrays would otherwise reload them.
        const float lowCoef = lossLowCoef, highCoef = lossHighCoef;
        auto low1 = StereoPair::load (lossLow1);
        auto low2 = StereoPair::load (lossLow2);
        auto high = StereoPair::load (lossHigh);
        for (int i = 0; i < count; ++i)
        {
            if (! (amount[i] > 0.0f))
            {
                // The loss passes this sample and its filters stand still.
                filteredLeft[i] = left[i];
                filteredRight[i] = right[i];
                continue;
            }
            const auto x = StereoPair::of (left[i], right[i]);
            low1 = followEach (low1, x, lowCoef);
            low2 = followEach (low2, low1, lowCoef);
            high = followEach (high, low2, highCoef);
            const auto y = x + ((low2 - high) - x) * lossMix[i];
            filteredLeft[i] = y.left();
            filteredRight[i] = y.right();
        }
        low1.store (lossLow1);
        low2.store (lossLow2);
        high.store (lossHigh);

        ageKernels::lossImage<W> (amount, filteredLeft, filteredRight, pending.noise, bypassAmount, left, right, count);
    }

    for (int i = 0; i < count; ++i)
    {
        left[i] *= pending.dropout[i];
        right[i] *= pending.dropout[i];
    }
}

void Age::readLines (float* left, float* right, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        lines.write (left[i], 0);
        lines.write (right[i], 1);
        // Read back at the delay (the pair just written, the lines not yet moved on).
        if (const float delay = pending.delay[i]; delay >= 0.0f)
        {
            float pair[2];
            lines.readEveryChannel<Interpolation::linear> ((double) delay, pair);
            left[i] = pair[0];
            right[i] = pair[1];
        }
        lines.advance();
    }
}

void Age::process (float& left, float& right, float bypassAmount, juce::Random& random) noexcept
{
    draw (random);
    process (&left, &right, &bypassAmount, 1);
}

} // namespace qorv::kyt
