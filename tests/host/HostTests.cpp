// What a host sees of the built VST3 bundle, loaded through the framework's own VST3 hosting.

#include "HostRig.h"
#include "model/ParamSpec.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

using qorv::kyt::numParams;
using qorv::kyt::paramSpecs;
using qorv::host::bundle;
using qorv::host::hosted;
using qorv::host::pluginValue;

namespace
{
    // Each test gets its own format object, and every instance it makes is loaded from the built
    // bundle that bundle() points at.
    struct HostFixture : ::testing::Test
    {
        juce::VST3PluginFormat format;

        // Returns a copy of the bundle's description, or null when the scan finds none or more
        // than one type, so a test stops on its null assertion instead of loading the wrong type.
        std::unique_ptr<juce::PluginDescription> describe()
        {
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, bundle().getFullPathName());
            if (types.size() != 1)
                return nullptr;
            return std::make_unique<juce::PluginDescription> (*types[0]);
        }

        // A null result means the bundle could not be described. Any error text from the format is
        // reported as a test failure, but the instance, possibly null, is still returned for the
        // caller to assert on.
        std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
        {
            const auto description = describe();
            if (description == nullptr)
                return nullptr;
            juce::String error;
            auto instance = format.createInstanceFromDescription (*description, rate, block, error);
            EXPECT_TRUE (error.isEmpty()) << error;
            return instance;
        }
    };

    // The hash is read as unsigned and the mask keeps its low 31 bits only, so the decimal text
    // never carries a minus sign.
    juce::String vst3ParamId (const std::string& id)
    {
        // The wrapper numbers parameters by a hash of their identifier, kept positive for hosts
        // that treat the number as signed.
        return juce::String ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu);
    }

    // Runs one cleared stereo block with an empty MIDI buffer, so the instance moves forward in
    // time with nothing driving it.
    void processSilence (juce::AudioPluginInstance& instance, int frames)
    {
        juce::AudioBuffer<float> buffer (2, frames);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }
} // namespace

TEST_F (HostFixture, BundleIsFoundUnderItsName)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    const auto description = describe();
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (description->name, "QORV ZEMBROVA");
    EXPECT_EQ (description->manufacturerName, "Tolvaran");
    EXPECT_EQ (description->category, "Fx|Delay|Reverb");
    EXPECT_FALSE (description->isInstrument);
}

TEST_F (HostFixture, EveryParameterArrivesWithItsIdentifierNameAndRange)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // Ours come first; the wrapper adds its program choice and the MIDI controller stand-ins.
    const auto& parameters = instance->getParameters();
    // Only a lower bound is checked, because the wrapper adds rows of its own after ours.
    ASSERT_GE (parameters.size(), numParams);

    for (int i = 0; i < numParams; ++i)
    {
        const auto& e = paramSpecs()[(size_t) i];
        auto& p = hosted (*instance, i);
        SCOPED_TRACE (e.id);
        EXPECT_EQ (p.getParameterID(), vst3ParamId (e.id));
        EXPECT_EQ (p.getName (100), juce::String (e.name));

        // Each kind is checked by what a host can read. A choice exposes one step per entry and a
        // switch two steps. An integer shows its bounds as whole numbers at the two ends of the
        // normalised range. Integers and floats carry their unit as the label.
        switch (e.kind)
        {
            case qorv::kyt::ParamKind::Choice: EXPECT_EQ (p.getNumSteps(), (int) e.choices.size()); break;
            case qorv::kyt::ParamKind::Bool: EXPECT_EQ (p.getNumSteps(), 2); break;
            case qorv::kyt::ParamKind::Int:
                EXPECT_EQ (p.getText (1.0f, 100), juce::String ((int) e.maxValue));
                EXPECT_EQ (p.getText (0.0f, 100), juce::String ((int) e.minValue));
                EXPECT_EQ (p.getLabel(), juce::String (e.unit));
                break;
            case qorv::kyt::ParamKind::Float: EXPECT_EQ (p.getLabel(), juce::String (e.unit)); break;
        }
    }
}

TEST_F (HostFixture, DefaultsAndValueTextsMatchTheTable)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // Each row holds an index, its normalised default, the text shown at that default, and a probe
    // position with its text. Entry n of a list of N is stored at n / (N - 1): 15/63 selects entry
    // 15 of the 64 step counts, "16 STEPS".
    const struct { int index; float defaultNormalised; const char* defaultText; float probe; const char* probeText; } cases[] {
        { 0, 0.0f, "OFF", 1.0f, "PULSE" },
        { 1, 0.0f, "0 ms", 0.5f, "2.00 s" },
        { 2, 10.0f / 13.0f, "1/2", 0.0f, "1/32" },
        { 3, 0.75f, "x1.00", 0.0f, "x-2.00" },
        { 4, 0.5f, "0.0 st", 0.75f, "+12.0 st" },
        { 5, 0.5f, "120 ms", 1.0f, "1000 ms" },
        { 27, 0.36f, "45%", 1.0f, "125%" },
        { 38, 0.5f, "0.0 dB", 1.0f, "+12.0 dB" },
        { 43, 0.75f, "+50%", 0.375f, "-25%" },
        { 75, 15.0f / 63.0f, "16 STEPS", 0.0f, "1 STEP" },
        { 168, 3.0f / 63.0f, "4", 1.0f, "64" },
        { 173, 0.6101f, "2.00 kHz", 0.5f, "800 Hz" },
        { 182, 0.5f, "-30.0 dB", 0.0f, "-60.0 dB" },
        { 183, 1.0f, "On", 0.0f, "Off" },
        { 194, 0.0f, "HALL", 1.0f, "CLOUD" },
    };

    for (const auto& c : cases)
    {
        auto& p = hosted (*instance, c.index);
        SCOPED_TRACE (p.getName (100));
        // The tolerance allows for defaults written as rounded decimals, such as 0.6101 for index
        // 173, which carries a skew centre in the table.
        EXPECT_NEAR (p.getDefaultValue(), c.defaultNormalised, 1.0e-3f);
        EXPECT_EQ (p.getCurrentValueAsText(), c.defaultText);
        EXPECT_EQ (p.getText (c.probe, 100), c.probeText);
    }
}

TEST_F (HostFixture, ReportsTailAndAcceptsOnlyStereoOutput)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTailLengthSeconds(), 12.0);
    EXPECT_TRUE (instance->acceptsMidi());

    using CS = juce::AudioChannelSet;
    // Mono or stereo input into stereo output is accepted; a mono or surround output is refused.
    const struct { CS in, out; bool accepted; } cases[] {
        { CS::stereo(), CS::stereo(), true },
        { CS::mono(), CS::stereo(), true },
        { CS::stereo(), CS::mono(), false },
        { CS::mono(), CS::mono(), false },
        { CS::create5point1(), CS::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (HostFixture, StateSavedByTheHostRestoresIntoANewInstance)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    source->prepareToPlay (48000.0, 512);

    // The edits cover several kinds. For example, 2/3 on index 0, a choice with maxValue 3 (four
    // entries), selects entry 2.
    const struct { int index; float normalised; } edits[] { { 0, 2.0f / 3.0f }, { 173, 0.3f }, { 43, 0.1f }, { 168, 15.0f / 63.0f }, { 39, 1.0f } };
    for (const auto& e : edits)
        hosted (*source, e.index).setValueNotifyingHost (e.normalised);
    // One block is processed after the edits so the instance has run with them before its state is
    // taken.
    processSilence (*source, 512);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    // The state goes into a second, untouched instance. The test then checks both the normalised
    // value and the text, which must equal what the source instance shows.
    restored->setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& e : edits)
    {
        auto& p = hosted (*restored, e.index);
        EXPECT_NEAR (p.getValue(), e.normalised, 1.0e-4f) << p.getName (100);
        EXPECT_EQ (p.getCurrentValueAsText(), hosted (*source, e.index).getCurrentValueAsText());
    }
}

TEST_F (HostFixture, AudioPassesThroughAtEveryRateAndBlockSize)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int block : { 32, 480, 1024 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (block));
            auto instance = load (rate, block);
            ASSERT_NE (instance, nullptr);
            instance->prepareToPlay (rate, block);

            // The mix starts on the dry side and settles within a few milliseconds.
            const int settleBlocks = (int) std::ceil (0.1 * rate / block);
            for (int round = 0; round < settleBlocks + 3; ++round)
            {
                juce::AudioBuffer<float> input (2, block);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        input.setSample (c, i, 0.5f * (float) std::sin (0.01 * (c + 1) * (i + round * block)));

                // The input is copied because processBlock works in place; the untouched input is
                // the reference for the comparison below.
                auto buffer = input;
                juce::MidiBuffer midi;
                instance->processBlock (buffer, midi);

                // Blocks before settling are only processed. Every block after that must equal its
                // input to within 1e-6 on both channels.
                if (round < settleBlocks)
                    continue;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i), 1.0e-6f) << "channel " << c << " frame " << i;
            }

            instance->releaseResources();
        }
    }
}

TEST_F (HostFixture, ProgramListHoldsEveryFactoryPresetByName)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    // INIT sits at program 0 and the last factory program at 211.
    ASSERT_EQ (instance->getNumPrograms(), 212);
    const struct { int program; const char* name; } checkpoints[] {
        { 0, "INIT" }, { 1, "Retro Loop" }, { 21, "Particle Cloud" }, { 80, "Bloom Verb" },
        { 169, "Robot Voice" }, { 185, "Loop and Leave" }, { 211, "Hit Ducker" },
    };
    for (const auto& c : checkpoints)
        EXPECT_EQ (instance->getProgramName (c.program), c.name);

    // Choosing a program from the host loads it: "Retro Loop" plays the memory in REPEAT over
    // one bar, INIT turns it off again. (The host hands the choice over before it saves a state.)
    instance->setCurrentProgram (1);
    EXPECT_EQ (instance->getCurrentProgram(), 1);
    // pluginValue reads values in the plug-in's own units, so length 11 is entry "1 BAR" of the
    // note lengths and 10 is "1/2".
    EXPECT_EQ (pluginValue (*instance, "qorv_mode"), 1.0);
    EXPECT_EQ (pluginValue (*instance, "qorv_length"), 11.0);

    instance->setCurrentProgram (0);
    EXPECT_EQ (pluginValue (*instance, "qorv_mode"), 0.0);
    EXPECT_EQ (pluginValue (*instance, "qorv_length"), 10.0);
    instance->releaseResources();
}
