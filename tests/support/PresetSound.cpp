#include "PresetSound.h"

#include "content/FactoryPresets.h"
#include "core/QorvKytProcessor.h"
#include "engine/Telemetry.h"
#include "model/ParamMaths.h"
#include "model/ParamSpec.h"

#include <algorithm>
#include <cmath>

namespace qorv::test
{

namespace
{
    constexpr double twoPi = 6.283185307179586;
    // Besides being the block size, this is the grid for PresetRender::switchAt, because
    // renderPreset only compares switchAt with block starts.
    constexpr int hostBlock = 512;

    // At presetBpm 120 this is 0.5 s, so a bar is 2 s and a sixteenth 0.125 s.
    double secondsPerBeat() { return 60.0 / presetBpm; }

    /** Adds a decaying sound to both channels from frame `at` on. */
    template <typename Voice>
    void addHit (juce::AudioBuffer<float>& b, int at, double rate, double seconds, Voice voice)
    {
        // The hit is cut off at the buffer's end; a start past the end makes n negative and
        // nothing is written. At 44.1 kHz a 0.4 s kick spans 17640 frames.
        const int n = std::min (b.getNumSamples() - at, (int) (seconds * rate));
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            // Samples are added rather than set, so overlapping hits sum.
            const auto v = voice (t);
            b.addSample (0, at + i, (float) v.first);
            b.addSample (1, at + i, (float) v.second);
        }
    }

    void addKick (juce::AudioBuffer<float>& b, int at, double rate)
    {
        double phase = 0.0;
        // The phase is accumulated per sample because the frequency changes during the hit; the
        // lambda holds it by reference, so it persists across calls.
        addHit (b, at, rate, 0.4, [&phase, rate] (double t)
                {
                    // The pitch sweeps from 158 Hz at the onset down toward 48 Hz, with a 40 ms
                    // time constant.
                    const double hz = 48.0 + 110.0 * std::exp (-t / 0.04);
                    phase += twoPi * hz / rate;
                    const double v = 0.3 * std::sin (phase) * std::exp (-t / 0.09);
                    return std::make_pair (v, v);
                });
    }

    void addSnare (juce::AudioBuffer<float>& b, int at, double rate, juce::Random& noise, float gain = 1.0f)
    {
        // Each channel draws its own noise from the shared generator, so the noise depends on the
        // order of all earlier draws.
        addHit (b, at, rate, 0.3, [&noise, gain] (double t)
                {
                    const double body = 0.11 * std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.05);
                    const double envelope = std::exp (-t / 0.09);
                    return std::make_pair (gain * (body + 0.2 * envelope * (2.0 * noise.nextDouble() - 1.0)),
                                           gain * (body + 0.2 * envelope * (2.0 * noise.nextDouble() - 1.0)));
                });
    }

    void addHat (juce::AudioBuffer<float>& b, int at, double rate, juce::Random& noise, float gain)
    {
        double lastL = 0.0, lastR = 0.0;
        // The [&] capture keeps lastL and lastR alive across samples, so each output is the
        // difference between successive noise values.
        addHit (b, at, rate, 0.08, [&, gain] (double t)
                {
                    // Differenced noise: mostly highs.
                    const double l = 2.0 * noise.nextDouble() - 1.0, r = 2.0 * noise.nextDouble() - 1.0;
                    const double e = gain * std::exp (-t / 0.018);
                    const auto v = std::make_pair (e * (l - lastL), e * (r - lastR));
                    lastL = l;
                    lastR = r;
                    return v;
                });
    }
} // namespace

juce::AudioBuffer<float> makeDrumLoop (double rate, double seconds)
{
    juce::AudioBuffer<float> b (2, (int) std::lround (seconds * rate));
    b.clear();
    // A fixed seed makes the loop identical on every run.
    juce::Random noise (4711);
    const double sixteenth = secondsPerBeat() / 4.0;

    for (int step = 0;; ++step)
    {
        // Each onset is rounded from step times the sixteenth rather than accumulated, so rounding
        // never drifts. At 44.1 kHz a sixteenth is 5512.5 frames, and step 1 lands on frame 5513.
        const int at = (int) std::lround (step * sixteenth * rate);
        if (at >= b.getNumSamples())
            break;
        const int inBar = step % 16, bar = (step / 16) % 4;

        // Kicks fall on beats one and three. In the second and fourth bars (bar 1 and 3) there is
        // an extra kick on the eighth after beat three.
        if (inBar == 0 || inBar == 8 || (bar % 2 == 1 && inBar == 10))
            addKick (b, at, rate);
        if (inBar == 4 || inBar == 12)
            addSnare (b, at, rate, noise);
        // The fill takes the last three sixteenths of the fourth bar, at half gain.
        if (bar == 3 && inBar >= 13)
            addSnare (b, at, rate, noise, 0.5f); // a fill into the next bar
        // Hats fall on every eighth and are louder on the quarters.
        if (inBar % 2 == 0)
            addHat (b, at, rate, noise, inBar % 4 == 0 ? 0.1f : 0.06f);
    }
    return b;
}

juce::AudioBuffer<float> makeChords (double rate, double seconds)
{
    // A minor, F, C, G: MIDI notes of each chord.
    const int chords[4][4] { { 57, 60, 64, 69 }, { 53, 57, 60, 65 }, { 48, 55, 60, 64 }, { 55, 59, 62, 67 } };
    const int frames = (int) std::lround (seconds * rate);
    const double bar = 4.0 * secondsPerBeat();
    const double glide = 0.03;

    juce::AudioBuffer<float> b (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        // There is one chord per 2 s bar, cycling through all four.
        const int chord = (int) (t / bar) % 4;
        const double intoBar = t - std::floor (t / bar) * bar;
        // Each chord fades in over 30 ms and out over the last 30 ms of its bar.
        const double gain = std::min ({ 1.0, intoBar / glide, (bar - intoBar) / glide });
        double l = 0.0, r = 0.0;
        for (int n = 0; n < 4; ++n)
        {
            // MIDI note 69 maps to 440 Hz at twelve notes per octave, so note 57 is 220 Hz.
            const double hz = 440.0 * std::pow (2.0, (chords[chord][n] - 69) / 12.0);
            // Two harmonics, a little detuned between the sides.
            l += std::sin (twoPi * hz * t) + 0.3 * std::sin (twoPi * 2.0 * hz * t);
            // The right side runs 0.2% sharp, and each note's fundamental is offset by n radians,
            // which decorrelates the two sides.
            r += std::sin (twoPi * hz * 1.002 * t + n) + 0.3 * std::sin (twoPi * 2.0 * hz * 1.002 * t);
        }
        b.setSample (0, i, (float) (0.055 * gain * l));
        b.setSample (1, i, (float) (0.055 * gain * r));
    }
    return b;
}

juce::AudioBuffer<float> makeHeldChord (double rate, double seconds)
{
    auto b = makeChords (rate, seconds);
    // The progression is kept up to one bar (88200 frames at 44.1 kHz); the min covers buffers
    // shorter than a bar.
    const int stop = std::min (b.getNumSamples(), (int) std::lround (4.0 * secondsPerBeat() * rate));
    b.clear (stop, b.getNumSamples() - stop);
    return b;
}

juce::AudioBuffer<float> makeLoneHit (double rate, double seconds, double hitSeconds)
{
    juce::AudioBuffer<float> b (2, (int) std::lround (seconds * rate));
    b.clear();
    juce::Random noise (99);
    const int at = (int) std::lround (hitSeconds * rate);
    // The kick and the snare start on the same frame, so together they form one hit.
    addKick (b, at, rate);
    addSnare (b, at, rate, noise);
    return b;
}

qorv::kyt::ParamVector presetValues (int program)
{
    auto values = qorv::kyt::paramDefaults();
    // Each preset entry is a parameter index and its value, and it overwrites the default at that
    // index.
    for (const auto& [param, value] : qorv::kyt::factoryPresets()[(size_t) program].values)
        values[(size_t) param] = value;
    return values;
}

juce::AudioBuffer<float> renderPreset (const PresetRender& how, const juce::AudioBuffer<float>& input, double rate)
{
    QorvKytProcessor processor;

    // getPosition returns whatever the loop stored last; the fields are refreshed before every
    // block.
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } head;

    processor.setPlayHead (&head);
    // The channel counts, rate and block size are set before prepareToPlay, which receives the
    // same rate and block.
    processor.setPlayConfigDetails (2, 2, rate, hostBlock);
    processor.prepareToPlay (rate, hostBlock);

    processor.loadFactoryPreset (how.program);
    if (how.dipsOff)
        for (int j = 0; j < qorv::kyt::param::numDips; ++j)
            processor.setParameterWithGesture (qorv::kyt::param::dipOn (j), 0.0f);
    // This runs once the start-up parameters are in place and before any audio, just as it does
    // after a mid-render switch.
    processor.timerCallback();

    // Record two bars from the first bar line, then play them.
    const int loopStart = 0, loopEnd = (int) std::lround (8.0 * secondsPerBeat() * rate);

    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block (2, hostBlock);
    juce::MidiBuffer midi;

    for (int pos = 0; pos < input.getNumSamples(); pos += hostBlock)
    {
        // Only the last block can be shorter than 512.
        const int n = std::min (hostBlock, input.getNumSamples() - pos);
        // The switch fires only when a block starts exactly on switchAt, so any other value never
        // switches.
        if (how.switchTo >= 0 && pos == how.switchAt)
        {
            if (how.switchOnly.empty())
                processor.loadFactoryPreset (how.switchTo);
            // Each parameter rebuilds the whole preset vector and takes only that parameter's
            // value from it.
            for (const int param : how.switchOnly)
                processor.setParameterWithGesture (param, presetValues (how.switchTo)[(size_t) param]);
            processor.timerCallback();
        }
        // A loop command is posted in the block that contains loopStart, which is the first one,
        // and again in the block that contains loopEnd. At 44.1 kHz that is the block starting at
        // 176128.
        if (how.recordLoop && ((pos <= loopStart && loopStart < pos + n) || (pos <= loopEnd && loopEnd < pos + n)))
            processor.postLoopCommand (qorv::kyt::LoopCommand::loop);

        head.info.setBpm (presetBpm);
        head.info.setIsPlaying (true);
        // The position in quarter notes is seconds divided by 0.5 s per beat; frame 22050 is 1.0.
        head.info.setPpqPosition (pos / rate / secondsPerBeat());
        head.info.setTimeInSamples (pos);

        // The block is shrunk to n without reallocating; its contents are replaced by the copy
        // below.
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, pos, n);
        midi.clear();
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, pos, block, c, 0, n);
    }
    return output;
}

double rmsDb (const juce::AudioBuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    // The std::max keeps an empty or reversed range from dividing by zero.
    const double ms = sum / std::max (1, (to - from) * b.getNumChannels());
    return ms > 1.0e-20 ? 10.0 * std::log10 (ms) : -200.0;
}

namespace
{
    /** A biquad in direct form I, coefficients normalised by a0. */
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

        double operator() (double x)
        {
            // This is direct form I: the filter keeps its own last two inputs and outputs, so one
            // instance must see one channel's samples in order.
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    Biquad highShelf (double rate, double hz, double gainDb, double q)
    {
        // a is the square root of the linear gain: 4 dB gives about 1.26. w is the corner
        // frequency in radians per sample.
        const double a = std::pow (10.0, gainDb / 40.0), w = twoPi * hz / rate, c = std::cos (w);
        const double alpha = std::sin (w) / (2.0 * q), s = 2.0 * std::sqrt (a) * alpha;
        const double a0 = (a + 1) - (a - 1) * c + s;
        return { a * ((a + 1) + (a - 1) * c + s) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
                 a * ((a + 1) + (a - 1) * c - s) / a0, 2 * ((a - 1) - (a + 1) * c) / a0, ((a + 1) - (a - 1) * c - s) / a0 };
    }

    Biquad highPass (double rate, double hz, double q)
    {
        const double w = twoPi * hz / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1 + alpha;
        return { (1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0 };
    }
} // namespace

double loudnessDb (const juce::AudioBuffer<float>& b, int from, int to, double rate)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        // Fresh filters for each channel keep one channel's state out of the next.
        auto shelf = highShelf (rate, 1500.0, 4.0, 0.7071);
        auto cut = highPass (rate, 38.0, 0.5);
        // The filters run from the start, so the window is measured settled.
        for (int i = 0; i < to; ++i)
        {
            const double y = cut (shelf (b.getSample (c, i)));
            if (i >= from)
                sum += y * y;
        }
    }
    const double ms = sum / std::max (1, (to - from) * b.getNumChannels());
    return ms > 1.0e-20 ? 10.0 * std::log10 (ms) : -200.0;
}

double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
        {
            const double d = (double) a.getSample (c, i) - b.getSample (c, i);
            sum += d * d;
        }
    // The channel count comes from a; b must have at least as many channels and frames.
    const double ms = sum / std::max (1, (to - from) * a.getNumChannels());
    return ms > 1.0e-20 ? 10.0 * std::log10 (ms) : -200.0;
}

double peakDb (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, b.getMagnitude (c, 0, b.getNumSamples()));
    return peak > 0.0f ? 20.0 * std::log10 (peak) : -200.0;
}

double clippedShare (const juce::AudioBuffer<float>& b, int from, int to)
{
    int over = 0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            over += std::abs (b.getSample (c, i)) > 0.7f ? 1 : 0;
    return (double) over / std::max (1, (to - from) * b.getNumChannels());
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

double meanFrequency (const juce::AudioBuffer<float>& b, int from, int to, double rate)
{
    double power = 0.0, slopePower = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer (c);
        // The loop starts at frame 1 or later so that x[i - 1] stays inside the buffer.
        for (int i = std::max (1, from); i < to; ++i)
        {
            const double step = (double) x[i] - x[i - 1];
            power += (double) x[i] * x[i];
            slopePower += step * step;
        }
    }
    if (power <= 0.0)
        return 0.0;
    // For a sine at w radians per sample the ratio is 2 sin (w / 2). The clamp at 2 caps the
    // result at Nyquist: a ratio of 2 gives w = pi, which is 22050 Hz at 44.1 kHz.
    const double ratio = std::min (2.0, std::sqrt (slopePower / power));
    return 2.0 * std::asin (ratio / 2.0) * rate / twoPi;
}

double crestDb (const juce::AudioBuffer<float>& b, int from, int to)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            peak = std::max (peak, std::abs (b.getSample (c, i)));
    // The floor of 1e-10 keeps log10 finite on silence; rmsDb returns -200 there.
    return 20.0 * std::log10 (std::max (1.0e-10f, peak)) - rmsDb (b, from, to);
}

namespace
{
    constexpr double levelWindowSeconds = 0.05;
} // namespace

double levelSlopeDb (const juce::AudioBuffer<float>& b, int from, int to, double rate)
{
    const int window = (int) (levelWindowSeconds * rate);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    // Only whole 50 ms windows (2205 frames at 44.1 kHz) are used. t counts windows from `from`,
    // so it keeps its spacing when silent windows are skipped.
    for (int i = from, k = 0; i + window <= to; i += window, ++k)
    {
        const double t = k * levelWindowSeconds, level = rmsDb (b, i, i + window);
        if (level <= -150.0) // digital silence has no level to follow
            continue;
        ++count;
        sx += t;
        sy += level;
        sxx += t * t;
        sxy += t * level;
    }
    // This is the ordinary least-squares slope. With two or fewer loud windows it returns 0.
    return count > 2 ? (count * sxy - sx * sy) / (count * sxx - sx * sx) : 0.0;
}

double secondsAbove (const juce::AudioBuffer<float>& b, int from, double thresholdDb, double rate)
{
    const int window = (int) (levelWindowSeconds * rate);
    double last = 0.0;
    // k starts at 1 so the result marks the end of a window: a loud first window alone gives 0.05
    // s.
    int k = 1;
    for (int i = from; i + window <= b.getNumSamples(); i += window, ++k)
        if (rmsDb (b, i, i + window) > thresholdDb)
            last = k * levelWindowSeconds;
    return last;
}

double secondsHeldWithin (const juce::AudioBuffer<float>& b, int from, double referenceDb, double rangeDb, double rate)
{
    constexpr double windowSeconds = 0.5;
    const int window = (int) (windowSeconds * rate);
    double held = 0.0;
    // held grows by 0.5 s only for windows that pass; the first window out of range stops the
    // count.
    for (int i = from; i + window <= b.getNumSamples(); i += window, held += windowSeconds)
        if (std::abs (rmsDb (b, i, i + window) - referenceDb) > rangeDb)
            break;
    return held;
}

bool presetHasDips (int program)
{
    using namespace qorv::kyt;
    for (const auto& [index, value] : factoryPresets()[(size_t) program].values)
        for (int j = 0; j < param::numDips; ++j)
            if (index == param::dipOn (j) && value >= 0.5f)
                return true;
    return false;
}

} // namespace qorv::test
