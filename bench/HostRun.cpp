#include "HostRun.h"

#include "dsp/DspShared.h"
#include "engine/looper/Looper.h"
#include "model/DipTargets.h"
#include "model/ParamSpec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qorv::bench
{

using namespace qorv::kyt;

void require (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "qorv_bench: set-up failed: %s\n", what);
    std::exit (1);
}

HostRun::HostRun (double sampleRate, int blockSize)
    : rate (sampleRate), block (blockSize), instance (std::make_unique<QorvKytProcessor>())
{
    // Longer than any block and not a whole number of them, so blocks meet the noise at every
    // offset.
    noise = makeNoise ((int) (rate * 1.5) + 17, 1);
    buffer.setSize (2, block);

    head.info.setBpm (hostBpm);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    head.info.setIsPlaying (true);

    instance->setPlayHead (&head);
    instance->setPlayConfigDetails (2, 2, rate, block);
    instance->prepareToPlay (rate, block);
}

HostRun::~HostRun()
{
    instance->setPlayHead (nullptr);
    instance->releaseResources();
}

void HostRun::set (const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
    {
        auto* p = instance->params[(size_t) s.index];
        p->setValueNotifyingHost (p->convertTo0to1 (s.value));
    }
    instance->timerCallback();
}

void HostRun::renderBlock() noexcept
{
    for (int done = 0; done < block;)
    {
        const int n = std::min (block - done, noise.getNumSamples() - noisePosition);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, done, noise, c, noisePosition, n);
        done += n;
        noisePosition = (noisePosition + n) % noise.getNumSamples();
    }

    head.info.setTimeInSamples (framesPlayed);
    head.info.setPpqPosition ((double) framesPlayed / rate * hostBpm / 60.0 + beatOffset);
    midi.clear();
    instance->processBlock (buffer, midi);
    framesPlayed += block;
}

void HostRun::renderSeconds (double seconds) noexcept
{
    const auto blocks = (std::int64_t) std::ceil (seconds * rate / block);
    for (std::int64_t b = 0; b < blocks; ++b)
        renderBlock();
}

juce::AudioBuffer<float> makeNoise (int frames, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, noisePeak * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

//==============================================================================
namespace
{
    float maxOf (int index)
    {
        return paramSpecs()[(size_t) index].maxValue;
    }

    /** The index of a choice text of a parameter. */
    float choice (int index, const std::string& text)
    {
        const auto& choices = paramSpecs()[(size_t) index].choices;
        const auto found = std::find (choices.begin(), choices.end(), text);
        require (found != choices.end(), "a choice text that the parameter does not have");
        return (float) std::distance (choices.begin(), found);
    }

    // The heaviest SPACE kind and effect-slot type, by the unit rows when this case was written:
    // SHIMMER took the most time and instructions of the kinds; the SPACE type took the most
    // instructions of the slot types, PHASER about as much time. See the unit rows for today's order.
    constexpr const char* heaviestSpaceKind = "SHIMMER";
    constexpr const char* heaviestSlotType = "SPACE";
} // namespace

std::vector<Setting> worstCaseSettings()
{
    using namespace param;
    std::vector<Setting> s {
        // GRAIN: the longest grains, every voice, the most blur, two octaves up, the most REGEN,
        // reaching as many bars back as it can.
        { qorvMode, choice (qorvMode, "GRAIN") },
        { qorvSize, maxOf (qorvSize) },
        { qorvDensity, 1.0f },
        { qorvBlur, 1.0f },
        { qorvPitch, maxOf (qorvPitch) },
        { qorvRegen, maxOf (qorvRegen) },
        { qorvReach, choice (qorvReach, "BARS AGO") },
        { qorvBarsAgo, maxOf (qorvBarsAgo) },
        // FILTER: LP 24 with full resonance, drive and envelope.
        { filterType, choice (filterType, "LP 24") },
        { filterReso, 1.0f },
        { filterDrive, 1.0f },
        { filterEnv, maxOf (filterEnv) },
        // COLOR and MOTION on their heaviest type at full mix.
        { colorType, choice (colorType, heaviestSlotType) },
        { colorMix, 1.0f },
        { motionType, choice (motionType, heaviestSlotType) },
        { motionMix, 1.0f },
        // All five AGE amounts.
        { ageWow, 1.0f },
        { ageFlutter, 1.0f },
        { ageSaturate, 1.0f },
        { ageLoss, 1.0f },
        { ageDropout, 1.0f },
        // ECHO REVERSE, feedback at its maximum, wow and ping-pong.
        { echoLevel, 1.0f },
        { echoType, choice (echoType, "REVERSE") },
        { echoFeedback, maxOf (echoFeedback) },
        { echoWow, 1.0f },
        { echoPingpong, 1.0f },
        // SPACE on its heaviest kind, size 1, decay 30, pre-delay 250.
        { spaceLevel, 1.0f },
        { spaceType, choice (spaceType, heaviestSpaceKind) },
        { spaceSize, 1.0f },
        { spaceDecay, maxOf (spaceDecay) },
        { spacePre, maxOf (spacePre) },
        // RAMP, STEPS with glide, ENV on INPUT.
        { rampShape, choice (rampShape, "SINE") },
        { rampRate, choice (rampRate, "1/4") },
        { seqRate, choice (seqRate, "1/16") },
        { seqLength, choice (seqLength, "16 STEPS") },
        { seqGlide, 1.0f },
        { envTrigger, choice (envTrigger, "INPUT") },
        // The looper's playback: pitch, fade, speed 2, reverse and a section.
        { loopPitch, 7.0f },
        { loopFade, 0.5f },
        { loopSpeed, choice (loopSpeed, "2x") },
        { loopReverse, 1.0f },
        { loopStart, 0.25f },
        { loopEnd, 0.75f },
        // Output +12 dB.
        { outputGain, maxOf (outputGain) },
    };

    for (int k = 0; k < 16; ++k) // the sixteen steps played
        s.push_back ({ step (k), (float) (k % 4) / 3.0f });

    // All sixteen DIPs at depth 1 from mixed sources. A DIP pushes up where pushing down could
    // quieten a stage into sleep or thin out the grains, and down everywhere else.
    const auto pushesUp = [] (int target)
    {
        for (int p : { qorvBlur, qorvDensity, qorvRegen, qorvMix, ageWow, echoLevel, spaceLevel, wetMix })
            if (target == p)
                return true;
        return false;
    };
    for (int j = 0; j < numDips; ++j)
    {
        s.push_back ({ dipOn (j), 1.0f });
        s.push_back ({ dipDepth (j), pushesUp (dipTargetParams[(size_t) j]) ? 1.0f : -1.0f });
        s.push_back ({ dipSource (j), (float) (j % 3) }); // RAMP, STEPS, ENV in turn
    }
    return s;
}

std::vector<Setting> grainDensityOneSettings()
{
    return { { param::qorvMode, choice (param::qorvMode, "GRAIN") }, { param::qorvDensity, 1.0f } };
}

void fillMemoryBeyondReach (HostRun& run)
{
    // Without this past the grains of BARS AGO would read silence.
    const double reachSeconds = maxOf (param::qorvBarsAgo) * beatsPerBar * 60.0 / hostBpm;
    run.renderSeconds (reachSeconds + 8.0);
}

void setUpWorstCase (HostRun& run)
{
    auto& processor = run.processor();
    const double rate = run.sampleRate();

    fillMemoryBeyondReach (run);

    // A 32 s loop at 120 bpm (16 bars), locked to the bars, as a restored project hands it over.
    auto loop = std::make_unique<PendingLoop>();
    const int frames = (int) (Looper::maxSeconds * rate);
    const auto noise = makeNoise (frames, 2);
    loop->left.assign (noise.getReadPointer (0), noise.getReadPointer (0) + frames);
    loop->right.assign (noise.getReadPointer (1), noise.getReadPointer (1) + frames);
    auto& d = loop->description;
    d.state = (int) LoopState::Playing;
    d.locked = true;
    d.samplesPerBeat = rate * 60.0 / hostBpm;
    d.loopBeats = frames / d.samplesPerBeat;
    d.startBeat = 0.0;
    d.layers = 1;
    d.length = frames;
    loop->sampleRate = rate;
    processor.pendingLoop = std::move (loop);
    processor.applyPendingLoop();

    run.set (worstCaseSettings());
    run.renderSeconds (0.1);
    require (processor.engine.looper.readout().state == LoopState::Playing && processor.engine.looper.readout().length == frames,
             "the looper did not take the 32 s loop");

    processor.engine.looper.post (LoopCommand::loop); // playing -> dubbing
    run.renderSeconds (3.0);
    require (processor.engine.looper.readout().state == LoopState::Dubbing, "the worst case's looper is not dubbing");
}

} // namespace qorv::bench
