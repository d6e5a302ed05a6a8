// The audio callback's contract: no allocation, the same sound whatever the host's block size,
// and finite, bounded, denormal-free output for any parameter vector.

#include "AllocationCounter.h"
#include "TestSupport.h"

#include "core/ParamLayout.h"
#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qorv::kyt;

namespace
{
    // Maps controller 1 to the filter cutoff, controller 2 to bypass and controller 3 to the loop
    // action, then places five events every blockSize / 8 samples (at least every sample). A
    // 32-sample block gets events at 0, 4, ... 28, so 40 events plus the program change at 0.
    juce::MidiBuffer busyMidi (QorvKytProcessor& processor, int blockSize)
    {
        auto& map = *processor.midiMap;
        map.slots[(size_t) MidiMap::slotFor (1, 1)].store (param::filterCutoff + 1);
        map.slots[(size_t) MidiMap::slotFor (1, 2)].store (param::bypass + 1);
        map.slots[(size_t) MidiMap::slotFor (1, 3)].store (midiActionBase + (int) MidiAction::loop + 1);

        juce::MidiBuffer midi;
        for (int i = 0; i < blockSize; i += std::max (1, blockSize / 8))
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (i * 7) % 128), i);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, (i * 13) % 128), i);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, (i * 29) % 128), i);
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), i);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), i);
        }
        midi.addEvent (juce::MidiMessage::programChange (1, 3), 0);
        return midi;
    }

    // A clean sample is finite, not subnormal, and within 0.9 of zero, the bound every output
    // check here uses.
    bool isClean (float x) { return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL && std::abs (x) <= 0.9f; }
} // namespace

// Every pairing of three rates and four block sizes gets a fresh processor. The first block runs
// uncounted, so only the 20 blocks after it must allocate nothing.
TEST (Realtime, ProcessingAllocatesNothingAfterTheFirstBlock)
{
    for (double rate : { 22050.0, 48000.0, 96000.0 })
    {
        for (int block : { 32, 64, 480, 4096 })
        {
            QorvKytProcessor processor;
            processor.prepareToPlay (rate, block);
            qorv::test::FakePlayHead host;
            host.info.setBpm (97.0);
            host.info.setPpqPosition (3.5);
            host.info.setIsPlaying (true);
            processor.setPlayHead (&host);

            // Every stage awake, the slots running the effects that own whole units.
            const struct { int index; float value; } settings[] {
                { param::colorType, 12.0f }, { param::motionType, 13.0f }, { param::echoLevel, 0.5f },
                { param::spaceLevel, 0.5f }, { param::filterType, 1.0f }, { param::ageWow, 0.5f },
                { param::ageDropout, 1.0f }, { param::ageLoss, 0.5f }, { param::rampShape, 5.0f },
                { param::dipOn (0), 1.0f }, { param::motionMix, 1.0f },
            };
            for (const auto& s : settings)
                qorv::test::setPlain (processor, s.index, s.value);
            // The tick runs before any audio, so the slot effects chosen above are in place before
            // the blocks that are counted.
            processor.timerCallback();

            auto buffer = qorv::test::makeNoise (block, 0.5f, 1);
            const auto midi = busyMidi (processor, block);
            juce::MidiBuffer blockMidi (midi);
            processor.processBlock (buffer, blockMidi);

            std::size_t allocations = 0;
            for (int round = 0; round < 20; ++round)
            {
                blockMidi = midi; // copied outside the counted region
                const qorv::test::ScopedAllocationCount counter;
                processor.processBlock (buffer, blockMidi);
                allocations += counter.count();
            }
            EXPECT_EQ (allocations, 0u) << rate << " Hz, block " << block;
            // The play head is detached because host is declared after processor and is destroyed
            // first.
            processor.setPlayHead (nullptr);
        }
    }
}

// Renders one second of noise twice, in 64- and 4096-sample blocks, and requires the two outputs
// to be bit-identical.
TEST (Realtime, HostBlockSizeDoesNotChangeTheSound)
{
    const auto input = qorv::test::makeNoise (48000, 0.9f, 7);

    auto renderWith = [&] (int block)
    {
        QorvKytProcessor processor;
        // Every stage sounding, so any stage that depended on the host's block would show.
        const struct { int index; float value; } settings[] {
            { param::wetMix, 0.6f },      { param::outputGain, 9.0f },   { param::seqGate, 0.5f },
            { param::qorvMode, 2.0f },    { param::qorvFocus, 0.1f },    { param::qorvRegen, 0.5f },
            { param::filterType, 1.0f },  { param::filterEnv, 0.5f },    { param::colorType, 5.0f },
            { param::motionType, 8.0f },  { param::motionMix, 1.0f },    { param::ageWow, 0.6f },
            { param::ageDropout, 0.8f },  { param::ageLoss, 0.4f },      { param::echoLevel, 0.7f },
            { param::spaceLevel, 0.5f },  { param::rampShape, 5.0f },    { param::dipOn (0), 1.0f },
            { param::dipOn (11), 1.0f },  { param::seqRate, 0.0f },      { param::step (1), 1.0f },
            { param::loopSync, 0.0f },
        };
        for (const auto& s : settings)
            qorv::test::setPlain (processor, s.index, s.value);
        processor.prepareToPlay (48000.0, block);
        // Posted straight to the looper after prepareToPlay, so both renders start recording on
        // their first sample.
        processor.engine.looper.post (LoopCommand::loop); // recording from the start
        return qorv::test::render (processor, input, block);
    };

    const auto small = renderWith (64);
    const auto large = renderWith (4096);
    EXPECT_EQ (qorv::test::maxDifference (small, large), 0.0f);
    // Without this, two renders that both passed the input through untouched would also match.
    EXPECT_GT (qorv::test::maxDifference (small, input), 0.1f); // the stages did shape the sound
}

// Loud noise (amplitude 4) at 8000 Hz is fed through four blocks per setting, so problems that
// build up over several blocks also show. First each parameter is taken to its minimum and maximum
// alone, then 20 random vectors put every parameter at one of its extremes.
TEST (Realtime, EveryParameterExtremeGivesCleanOutput)
{
    QorvKytProcessor processor;
    processor.prepareToPlay (8000.0, 256);
    const auto loud = qorv::test::makeNoise (256, 4.0f, 3);
    const auto defaults = paramDefaults();

    auto check = [&] (const juce::String& what)
    {
        for (int round = 0; round < 4; ++round)
        {
            auto buffer = loud;
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (isClean (buffer.getSample (c, i))) << what << ": " << buffer.getSample (c, i);
        }
    };

    for (int k = 0; k < numParams; ++k)
    {
        const auto& e = paramSpecs()[(size_t) k];
        for (float value : { e.minValue, e.maxValue })
        {
            qorv::test::setPlain (processor, k, value);
            check (juce::String (e.id) + " = " + juce::String (value));
        }
        // Restored to its default so the next parameter's extremes are tested with every other
        // parameter at its default.
        qorv::test::setPlain (processor, k, defaults[(size_t) k]);
    }

    juce::Random random (11);
    for (int vector = 0; vector < 20; ++vector)
    {
        for (int k = 0; k < numParams; ++k)
        {
            const auto& e = paramSpecs()[(size_t) k];
            qorv::test::setPlain (processor, k, random.nextBool() ? e.minValue : e.maxValue);
        }
        check ("extreme vector " + juce::String (vector));
    }
}

// make_unique and the vector make one allocation each. Seeing exactly 2 shows the counter works,
// so the zero counts in the test above mean something.
TEST (Realtime, AllocationCounterSeesAllocations)
{
    const qorv::test::ScopedAllocationCount counter;
    auto p = std::make_unique<int> (1);
    std::vector<float> v (100);
    EXPECT_EQ (counter.count(), 2u);
}

// Two seconds of a 300 Hz sine at 8000 Hz, with NaN, both infinities and 1e30 injected at samples
// 100 to 103.
TEST (Realtime, OneBadInputSampleDoesNotSilenceTheSound)
{
    QorvKytProcessor processor;
    const struct { int index; float value; } settings[] {
        { param::filterType, 1.0f }, { param::ageLoss, 0.5f },   { param::colorType, 5.0f },
        { param::motionType, 1.0f }, { param::motionMix, 1.0f }, { param::echoLevel, 0.5f },
        { param::qorvMode, 1.0f },   { param::qorvFocus, 0.05f },
    };
    for (const auto& s : settings)
        qorv::test::setPlain (processor, s.index, s.value);
    processor.prepareToPlay (8000.0, 256);

    auto input = qorv::test::makeSine (16000, 8000.0, 300.0, 0.3f);
    input.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 101, std::numeric_limits<float>::infinity());
    input.setSample (0, 102, -std::numeric_limits<float>::infinity());
    input.setSample (1, 103, 1.0e30f);
    const auto output = qorv::test::render (processor, input, 256);

    float lateLevel = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            // Every output sample must stay clean, including those around the injected samples.
            ASSERT_TRUE (isClean (output.getSample (c, i))) << c << " " << i;
            // Past 12000 samples (1.5 s) the output must still carry the sine above 0.05, so the
            // bad input did not leave any stage stuck silent.
            if (i > 12000)
                lateLevel = std::max (lateLevel, std::abs (output.getSample (c, i)));
        }
    EXPECT_GT (lateLevel, 0.05f);
}

TEST (Realtime, FeedbackStaysBoundedOverSeconds)
{
    // The output clip would hide a runaway, so the output is turned down to look behind it:
    // at -24 dB a wet path up to 8 times the input still reads below 0.5.
    const struct Case { const char* what; std::vector<std::pair<int, float>> settings; } cases[] {
        { "echo tape", { { param::echoLevel, 1.0f }, { param::echoFeedback, 1.25f }, { param::echoType, 0.0f } } },
        { "echo digital ping pong", { { param::echoLevel, 1.0f }, { param::echoFeedback, 1.25f }, { param::echoType, 1.0f }, { param::echoPingpong, 1.0f } } },
        { "echo bucket", { { param::echoLevel, 1.0f }, { param::echoFeedback, 1.25f }, { param::echoType, 2.0f } } },
        { "echo reverse", { { param::echoLevel, 1.0f }, { param::echoFeedback, 1.25f }, { param::echoType, 3.0f } } },
        { "shimmer", { { param::spaceLevel, 1.0f }, { param::spaceDecay, 30.0f }, { param::spaceType, 4.0f } } },
        { "cloud frozen", { { param::spaceLevel, 1.0f }, { param::spaceDecay, 30.0f }, { param::spaceType, 5.0f }, { param::spaceFreeze, 1.0f } } },
        { "repeat regen", { { param::qorvMode, 1.0f }, { param::qorvRegen, 1.2f }, { param::qorvLength, 2.0f } } },
        { "grain regen", { { param::qorvMode, 2.0f }, { param::qorvRegen, 1.2f }, { param::qorvDensity, 1.0f } } },
        { "pulse regen", { { param::qorvMode, 3.0f }, { param::qorvRegen, 1.2f } } },
        { "flanger", { { param::colorType, 6.0f }, { param::colorB, 1.0f }, { param::colorA, 1.0f } } },
        { "phaser", { { param::colorType, 5.0f }, { param::colorB, 1.0f } } },
        { "resonator", { { param::colorType, 9.0f }, { param::colorB, 1.0f } } },
        { "freq shift", { { param::colorType, 11.0f }, { param::colorB, 1.0f } } },
        { "slot echo and space", { { param::colorType, 12.0f }, { param::colorB, 1.0f }, { param::motionType, 13.0f }, { param::motionB, 1.0f }, { param::motionMix, 1.0f } } },
        { "everything", { { param::echoLevel, 1.0f }, { param::echoFeedback, 1.25f }, { param::spaceLevel, 1.0f }, { param::spaceDecay, 30.0f },
                          { param::qorvMode, 1.0f }, { param::qorvRegen, 1.2f }, { param::filterType, 3.0f }, { param::filterReso, 1.0f },
                          { param::ageSaturate, 1.0f }, { param::colorType, 6.0f }, { param::colorB, 1.0f } } },
    };

    // Six seconds at 8000 Hz. Each case runs with maximum feedback, regeneration, decay or
    // resonance.
    const auto input = qorv::test::makeNoise (8000 * 6, 0.5f, 5);
    for (const auto& c : cases)
    {
        QorvKytProcessor processor;
        // The output gain is set before the case's settings, so every case is judged behind the
        // same -24 dB.
        qorv::test::setPlain (processor, param::outputGain, -24.0f);
        for (const auto& [index, value] : c.settings)
            qorv::test::setPlain (processor, index, value);
        processor.prepareToPlay (8000.0, 512);
        processor.timerCallback(); // the slots' units

        const auto output = qorv::test::render (processor, input, 512);
        float lastSecond = 0.0f;
        // Looks only at the last 8000 samples (the final second), after any runaway would have had
        // five seconds to grow.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = output.getNumSamples() - 8000; i < output.getNumSamples(); ++i)
                lastSecond = std::max (lastSecond, std::abs (output.getSample (ch, i)));
        EXPECT_LT (lastSecond, 0.5f) << c.what;
    }
}
