// The host's bypass button, through the built VST3: it is the plug-in's own BYPASS, so it fades
// the effects out and in while they keep running, and the wrapper adds no "Bypass" of its own.

#include "HostRig.h"

#include "model/ParamSpec.h"

#include <gtest/gtest.h>

using namespace qorv::host;
using qorv::kyt::numParams;
namespace param = qorv::kyt::param;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    /** An instance with a long echo and a large space on, as a host holds it when the user
        reaches for the bypass button. */
    std::unique_ptr<juce::AudioPluginInstance> withTails()
    {
        auto instance = loadPlugin (rate, block);
        if (instance == nullptr)
            return nullptr;
        instance->prepareToPlay (rate, block);
        for (const auto& [index, value] : { std::pair { (int) param::echoLevel, 0.7f }, { (int) param::echoFeedback, 0.5f },
                                            { (int) param::spaceLevel, 0.7f }, { (int) param::wetMix, 1.0f } })
            hosted (*instance, index).setValue (value);
        return instance;
    }

    /** A sine for the first `soundFrames` frames, then silence. */
    juce::AudioBuffer<float> toneThenSilence (int frames, int soundFrames)
    {
        auto input = makeSine (frames, rate, 330.0, 0.4f);
        input.clear (soundFrames, frames - soundFrames);
        return input;
    }

    /** Renders input with the host's bypass pressed at block `on` and released at block `off`
        (-1: never). */
    juce::AudioBuffer<float> renderWithBypass (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                               int on, int off)
    {
        auto* bypass = instance.getBypassParameter();
        return render (instance, input, [] (int) { return block; }, [&] (int k, int)
        {
            if (k == on)
                bypass->setValue (1.0f);
            if (k == off)
                bypass->setValue (0.0f);
        });
    }
} // namespace

TEST (HostBypass, TheHostsBypassIsBypassAndNoOtherIsAdded)
{
    auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();

    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_EQ (instance->getBypassParameter(), parameters[param::bypass]);

    // After ours come only the wrapper's program choice and its MIDI controller stand-ins.
    for (int i = numParams; i < parameters.size(); ++i)
    {
        const auto name = parameters[i]->getName (100);
        EXPECT_TRUE (name == "Program" || name.startsWith ("MIDI CC ")) << "an extra parameter: " << name;
    }
    int namedBypass = 0;
    for (const auto* p : parameters)
        namedBypass += p->getName (100).equalsIgnoreCase ("Bypass") ? 1 : 0;
    EXPECT_EQ (namedBypass, 1);
}

TEST (HostBypass, PressingAndReleasingItFadesWithoutAStep)
{
    // A steady tone through the effects; the bypass pressed after 1 s and released after 2 s.
    // Against a render that stays in the state the change leads away from, what the change
    // adds must have no corner far sharper than the difference between the effects on and off
    // has of itself.
    constexpr int on = 188, off = 375;
    const auto input = makeSine ((int) (3.0 * rate), rate, 330.0, 0.4f);

    auto pressed = withTails(), neverPressed = withTails(), neverReleased = withTails();
    ASSERT_TRUE (pressed != nullptr && neverPressed != nullptr && neverReleased != nullptr);
    const auto out = renderWithBypass (*pressed, input, on, off);
    const auto wet = renderWithBypass (*neverPressed, input, -1, -1);
    const auto bypassed = renderWithBypass (*neverReleased, input, on, -1);
    ASSERT_TRUE (isClean (out, 0.9f));

    const auto minus = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        juce::AudioBuffer<float> d (a);
        for (int c = 0; c < d.getNumChannels(); ++c)
            d.addFrom (c, 0, b, c, 0, d.getNumSamples(), -1.0f);
        return d;
    };
    const float ownCorners = largestSecondDifference (minus (wet, input), on * block - 9600, on * block);
    ASSERT_GT (ownCorners, 0.0f);

    const struct { int block; juce::AudioBuffer<float> added; } changes[] {
        { on, minus (out, wet) }, { off, minus (out, bypassed) },
    };
    for (const auto& c : changes)
    {
        // The fade's own start bends the difference a little (about 8 times its own corners
        // here); a cut from one sound to the other is a step some 200 times them.
        const int at = c.block * block;
        const float before = largestSecondDifference (c.added, at - 4864, at - 64);
        EXPECT_LT (largestSecondDifference (c.added, at - 64, at + 4800), before + 16.0f * ownCorners) << "at block " << c.block;
    }
}

TEST (HostBypass, ReleasingItAfterSilenceBringsBackNoFrozenTail)
{
    // The tone stops and the bypass is pressed at once; 4 s later it is released. What plays
    // then is the tail as it has decayed in the meantime (no louder than without the bypass),
    // not the tail as it stood when the bypass was pressed.
    constexpr int on = 188, off = 188 + 750;
    const int frames = (int) (6.0 * rate);
    const auto input = toneThenSilence (frames, on * block);

    auto bypassed = withTails();
    auto plain = withTails();
    ASSERT_NE (bypassed, nullptr);
    ASSERT_NE (plain, nullptr);
    const auto out = renderWithBypass (*bypassed, input, on, off);
    const auto reference = renderWithBypass (*plain, input, -1, -1);

    const int released = off * block;
    const float tailJustAfterTheTone = reference.getRMSLevel (0, on * block, block * 8);
    ASSERT_GT (tailJustAfterTheTone, 0.01f) << "the settings leave a tail";

    const float afterRelease = out.getRMSLevel (0, released, (int) (0.5 * rate));
    const float decayedTail = reference.getRMSLevel (0, released, (int) (0.5 * rate));
    EXPECT_LE (juce::Decibels::gainToDecibels (afterRelease, -200.0f), juce::Decibels::gainToDecibels (decayedTail, -200.0f) + 1.0f);
    EXPECT_LT (afterRelease, 0.1f * tailJustAfterTheTone);
}
