// The plug-in under a hostile host, through the built VST3: every rate from 22050 to 192000 Hz,
// blocks from 1 to 8192 samples, fixed and changing from block to block, a transport that plays,
// stops, loops, jumps or reports positions that are not numbers, preparations at a new rate
// without a release, and parameters moved at random from two threads while audio runs.
// Whatever happens, the output is finite, free of denormals and within the output stage's
// ceiling, and the audio thread allocates nothing.

#include "AllocationCounter.h"
#include "HostRig.h"
#include "RandomDraws.h"

#include "model/ParamSpec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

using namespace qorv::host;
using qorv::kyt::numParams;
using qorv::kyt::paramSpecs;
namespace param = qorv::kyt::param;

namespace
{
    // The output stage's soft clip never goes above 0.89.
    constexpr float outputCeiling = 0.9f;

    constexpr double rates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    constexpr int fixedBlocks[] { 1, 31, 32, 64, 512, 4096, 8192 };
    constexpr int largestBlock = 8192;

    /** What the host's transport does during one stretch of audio. */
    enum class Motion
    {
        playing,   // moves on with the audio
        stopped,   // stands at a position
        looping,   // plays and jumps back to the start of a cycle
        jumping,   // plays, with a jump to anywhere every few blocks
        absent,    // reports no position at all
        notANumber,
        infinite,
        huge,      // a finite position far beyond any song
        numMotions
    };

    const char* nameOf (Motion m)
    {
        constexpr const char* names[] { "playing", "stopped", "looping", "jumping", "absent", "NaN", "infinite", "huge" };
        return names[(int) m];
    }

    /** Moves the transport before block k, which starts at frame start. */
    void moveTransport (Transport& t, Motion motion, double rate, double bpm, int k, int start, juce::Random& random)
    {
        const double beat = 30.0 + start * bpm / (60.0 * rate);
        t.hasPosition = motion != Motion::absent;
        t.info.setTimeInSamples (start);
        t.info.setBpm (bpm);
        t.info.setIsPlaying (motion != Motion::stopped);
        t.info.setIsLooping (motion == Motion::looping);
        switch (motion)
        {
            case Motion::playing:
            case Motion::absent: t.info.setPpqPosition (beat); break;
            case Motion::stopped: t.info.setPpqPosition (30.0); break;
            case Motion::looping: t.info.setPpqPosition (30.0 + std::fmod (beat - 30.0, 4.0)); break;
            case Motion::jumping: t.info.setPpqPosition (k % 3 == 0 ? random.nextDouble() * 2000.0 - 100.0 : beat); break;
            // Every other block is a bad one, so the good positions between them show what stuck.
            case Motion::notANumber: t.info.setPpqPosition (k % 2 == 0 ? std::nan ("") : beat); break;
            case Motion::infinite:
                t.info.setPpqPosition (k % 2 == 0 ? (k % 4 == 0 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity() : beat);
                t.info.setBpm (k % 3 == 0 ? std::numeric_limits<double>::infinity() : bpm);
                break;
            case Motion::huge: t.info.setPpqPosition (k % 2 == 0 ? 1.7e308 : -1.0e300); break;
            case Motion::numMotions: break;
        }
        if (motion == Motion::notANumber && k % 3 == 0)
            t.info.setBpm (std::nan (""));
    }

    /** A normalised value for a parameter: anywhere, an end, or just inside an end. */
    float drawValue (juce::Random& random)
    {
        switch (random.nextInt (6))
        {
            case 0: return 0.0f;
            case 1: return 1.0f;
            case 2: return random.nextBool() ? 1.0e-6f : 1.0f - 1.0e-6f;
            default: return random.nextFloat();
        }
    }

    /** A random vector over every parameter, with the wet stages woken more often than chance
        would (a vector with everything off proves little). Host values, so from the message
        thread. */
    void setRandomVector (juce::AudioPluginInstance& instance, juce::Random& random)
    {
        for (int i = 0; i < numParams; ++i)
            hosted (instance, i).setValue (drawValue (random));
        for (int i : { (int) param::wetMix, (int) param::echoLevel, (int) param::spaceLevel, (int) param::colorMix, (int) param::motionMix })
            hosted (instance, i).setValue (0.3f + 0.7f * random.nextFloat());
        hosted (instance, param::bypass).setValue (random.nextInt (8) == 0 ? 1.0f : 0.0f);
    }

    ::testing::AssertionResult clean (const juce::AudioBuffer<float>& out)
    {
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float x = out.getSample (c, i);
                if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL || std::abs (x) > outputCeiling)
                    return ::testing::AssertionFailure() << "sample " << x << " at frame " << i << " of channel " << c;
            }
        return ::testing::AssertionSuccess();
    }

    /** Runs cases 0, 1, ... until count are done or the budget (wall seconds) is spent, but at
        least minimum. Returns how many ran. Under the sanitizers the same budget runs fewer. */
    int runWithin (double budgetSeconds, int count, int minimum, const std::function<void (int)>& runCase)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        int n = 0;
        for (; n < count; ++n)
        {
            if (n >= minimum && juce::Time::getMillisecondCounterHiRes() - start > budgetSeconds * 1000.0)
                break;
            runCase (n);
            if (::testing::Test::HasFatalFailure())
                break;
        }
        return n;
    }
} // namespace

TEST (HostAudio, RandomSettingsAtEveryRateBlockAndTransportGiveCleanOutput)
{
    // One instance per rate, prepared for the largest block; each case is a random vector
    // rendered in one block pattern under one transport motion, straight after the last.
    std::unique_ptr<juce::AudioPluginInstance> instances[std::size (rates)];
    Transport transports[std::size (rates)];

    constexpr int numCases = 400;
    const int ran = runWithin (20.0, numCases, 2 * (int) Motion::numMotions * (int) std::size (rates), [&] (int n)
    {
        juce::Random random (qorv::test::testSeed (n));
        const int r = n % (int) std::size (rates);
        const double rate = rates[r];
        auto& transport = transports[r];
        auto& instance = instances[r];
        if (instance == nullptr)
        {
            instance = loadPlugin (rate, largestBlock);
            ASSERT_NE (instance, nullptr);
            instance->setPlayHead (&transport);
            instance->prepareToPlay (rate, largestBlock);
            restoreOwnState (*instance, withLoop (ownState (*instance), {})); // a locked loop of one bar
        }

        setRandomVector (*instance, random);
        const auto motion = (Motion) ((n / (int) std::size (rates)) % (int) Motion::numMotions);
        const double bpm = random.nextInt (4) == 0 ? 1.0 + 998.0 * random.nextDouble() : 60.0 + 120.0 * random.nextDouble();

        // A fixed block, or a new length for every block.
        const int pattern = random.nextInt ((int) std::size (fixedBlocks) + 1);
        const int fixed = pattern < (int) std::size (fixedBlocks) ? fixedBlocks[pattern] : 0;
        const int frames = fixed == 1 ? 2048 : (int) (0.2 * rate);

        auto input = makeNoise (frames, random.nextBool() ? 0.5f : 4.0f, n);
        const auto out = render (*instance, input,
            [&] (int) { return fixed > 0 ? fixed : 1 + random.nextInt (largestBlock); },
            [&] (int k, int start) { moveTransport (transport, motion, rate, bpm, k, start, random); });

        EXPECT_TRUE (clean (out)) << "case " << n << ": " << rate << " Hz, block " << (fixed > 0 ? juce::String (fixed) : "varying")
                                  << ", transport " << nameOf (motion) << ", " << bpm << " bpm";
    });

    for (auto& instance : instances)
        if (instance != nullptr)
            instance->releaseResources();
    RecordProperty ("cases", ran);
}

TEST (HostAudio, BadPositionsPoisonNoLaterBlock)
{
    // A locked loop and the resonant FILTER are what a bad position used to poison for good: one
    // block with a position or tempo that is not a number, and the sound comes back as it was.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan ("");
    const struct { double ppq, bpm; } cases[] {
        { nan, 120.0 }, { inf, 120.0 }, { -inf, 120.0 }, { 1.7e308, 120.0 }, { -1.7e308, 120.0 },
        { 9.0, nan }, { 9.0, inf }, { 9.0, -inf }, { 9.0, 0.0 }, { 9.0, -120.0 },
    };

    const auto input = makeSine (48000, 48000.0, 220.0, 0.4f);
    auto run = [&] (std::optional<std::pair<double, double>> badBlock)
    {
        auto instance = loadPlugin (48000.0, 512);
        Transport transport;
        instance->setPlayHead (&transport);
        instance->prepareToPlay (48000.0, 512);
        restoreOwnState (*instance, withLoop (ownState (*instance), {}));
        for (const auto& [index, value] : { std::pair { (int) param::filterOn, 1.0f }, { (int) param::filterReso, 0.8f },
                                            { (int) param::echoLevel, 0.5f }, { (int) param::rampShape, 0.5f } })
            hosted (*instance, index).setValue (value);

        auto out = render (*instance, input, [] (int) { return 512; }, [&] (int k, int start)
        {
            const bool bad = badBlock.has_value() && k == 20;
            transport.info.setBpm (bad ? badBlock->second : 120.0);
            transport.info.setIsPlaying (true);
            transport.info.setTimeInSamples (start);
            transport.info.setPpqPosition (bad ? badBlock->first : 8.0 + start / 24000.0);
        });
        instance->releaseResources();
        return out;
    };

    const auto reference = run (std::nullopt);
    const float referenceLevel = reference.getRMSLevel (0, 30000, 18000);
    ASSERT_GT (referenceLevel, 0.05f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("position " + juce::String (c.ppq) + ", tempo " + juce::String (c.bpm));
        const auto out = run (std::pair { c.ppq, c.bpm });
        EXPECT_TRUE (clean (out));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (out.getRMSLevel (0, 30000, 18000)),
                     juce::Decibels::gainToDecibels (referenceLevel), 1.0);
    }
}

TEST (HostAudio, PreparingAtANewRateWithoutAReleaseKeepsWorking)
{
    auto instance = loadPlugin (44100.0, 256);
    ASSERT_NE (instance, nullptr);
    const struct { double rate; int block; } preparations[] {
        { 44100.0, 256 }, { 96000.0, 64 }, { 22050.0, 4096 }, { 192000.0, 32 }, { 48000.0, 8192 }, { 48000.0, 512 },
    };

    for (const auto& p : preparations)
    {
        SCOPED_TRACE (juce::String (p.rate) + " Hz, " + juce::String (p.block));
        instance->prepareToPlay (p.rate, p.block); // no release in between
        hosted (*instance, param::echoLevel).setValue (0.4f);
        hosted (*instance, param::spaceLevel).setValue (0.4f);

        const auto input = makeSine ((int) (0.25 * p.rate), p.rate, 330.0, 0.5f);
        const auto out = render (*instance, input, p.block);
        EXPECT_TRUE (clean (out));
        EXPECT_GT (out.getRMSLevel (0, 0, out.getNumSamples()), 0.1f);
    }
    instance->releaseResources();
}

TEST (HostAudio, ParametersMovedFromTwoThreadsWhileAudioRuns)
{
    auto instance = loadPlugin (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    Transport transport;
    instance->setPlayHead (&transport);
    instance->prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<bool> dirty { false };
    std::atomic<int> blocks { 0 };

    // The host's audio thread.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (11);
        int start = 0;
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
            transport.info.setTimeInSamples (start);
            transport.info.setPpqPosition (start / 24000.0);
            transport.info.setBpm (120.0);
            transport.info.setIsPlaying (true);
            midi.clear();
            instance->processBlock (buffer, midi);
            if (! clean (buffer))
                dirty = true;
            start += 256;
            ++blocks;
        }
    });

    // Automation from a thread of the host's own.
    std::thread automation ([&]
    {
        juce::Random random (12);
        while (running.load())
            hosted (*instance, random.nextInt (numParams)).setValue (drawValue (random));
    });

    // The user on the message thread, which also runs the plug-in's timers.
    juce::Random random (13);
    while (blocks.load() < 2000)
    {
        for (int i = 0; i < 20; ++i)
        {
            auto& p = hosted (*instance, random.nextInt (numParams));
            p.beginChangeGesture();
            p.setValueNotifyingHost (drawValue (random));
            p.endChangeGesture();
        }
        dispatchMessagesFor (2);
    }

    running = false;
    audio.join();
    automation.join();
    EXPECT_FALSE (dirty.load());
    instance->releaseResources();
}

TEST (HostAudio, EveryValueTextReadsBackAsTheSameValue)
{
    auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);

    for (int i = 0; i < numParams; ++i)
    {
        auto& p = hosted (*instance, i);
        SCOPED_TRACE (paramSpecs()[(size_t) i].id);
        for (float v : { 0.0f, 0.013f, 0.25f, 0.5f, 0.61f, 0.75f, 0.999f, 1.0f })
        {
            const auto text = p.getText (v, 1024);
            const float back = p.getValueForText (text);
            EXPECT_EQ (p.getText (back, 1024), text) << "normalised " << v << " reads \"" << text << "\", which reads back as " << back;
        }
    }
}

TEST (HostAudio, TypedValuesWithExponentsBeyondAnyRangeReadAsTooLarge)
{
    // An exponent past a 32-bit number overflowed the framework's reader inside the plug-in;
    // it reads as any number too large does.
    auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);
    for (int i = 0; i < numParams; ++i)
    {
        if (paramSpecs()[(size_t) i].kind != qorv::kyt::ParamKind::Float)
            continue;
        auto& p = hosted (*instance, i);
        SCOPED_TRACE (paramSpecs()[(size_t) i].id);
        EXPECT_EQ (p.getValueForText ("1e2147483648"), p.getValueForText ("1e400"));
        EXPECT_EQ (p.getValueForText ("-1e2147483648"), p.getValueForText ("-1e400"));
    }
    // "+0%" is a value text of its own, and reads back as the 0 it is.
    auto& depth = hosted (*instance, qorv::kyt::paramIndexOf ("dip1_depth"));
    EXPECT_EQ (depth.getText (depth.getValueForText ("+0%"), 1024), "0%");
}

TEST (HostAudio, TheAudioThreadAllocatesNothing)
{
    auto instance = loadPlugin (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    Transport transport;
    instance->setPlayHead (&transport);
    instance->prepareToPlay (48000.0, 512);

    // Every stage awake, including the slots' ECHO and SPACE units, parameters moving every block.
    const struct { int index; float normalised; } settings[] {
        { param::colorType, 12.0f / 15.0f }, { param::motionType, 13.0f / 15.0f }, { param::colorMix, 1.0f },
        { param::motionMix, 1.0f }, { param::echoLevel, 0.5f }, { param::spaceLevel, 0.5f }, { param::filterOn, 1.0f },
        { param::ageWow, 0.5f }, { param::qorvMode, 1.0f / 3.0f }, { param::rampShape, 0.5f }, { param::wetMix, 0.7f },
    };
    for (const auto& s : settings)
        hosted (*instance, s.index).setValue (s.normalised);

    // The framework allocates on its own account on both sides (the host's side, and the
    // plug-in's wrapper, which copies its channel layout for every block); counted is what
    // happens inside the processor's own audio callback.
    const auto [codeBegin, codeEnd] = pluginFunction ("_ZN16QorvKytProcessor12processBlockERN4juce11AudioBufferIfEERNS0_10MidiBufferE");
    ASSERT_NE (codeBegin, nullptr);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);
    std::size_t allocations = 0, largest = 0;
    for (int k = 0; k < 400; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));
        transport.info.setTimeInSamples (k * 512);
        transport.info.setPpqPosition (k * 512 / 24000.0);
        transport.info.setBpm (120.0);
        transport.info.setIsPlaying (true);
        hosted (*instance, param::filterCutoff).setValue (random.nextFloat());
        hosted (*instance, param::echoFeedback).setValue (random.nextFloat());
        midi.clear();

        qorv::test::ScopedAllocationCount counter;
        counter.onlyWithin (codeBegin, codeEnd);
        instance->processBlock (buffer, midi);
        if (k >= 8) // the first blocks of a host may set things up
        {
            allocations += counter.count();
            largest = std::max (largest, counter.largest());
        }
    }
    EXPECT_EQ (allocations, 0u) << "largest " << largest << " bytes";
    instance->releaseResources();
}
