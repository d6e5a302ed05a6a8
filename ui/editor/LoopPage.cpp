#include "ui/editor/LoopPage.h"

#include "core/QorvKytProcessor.h"

namespace qorv::kyt::ui
{

namespace
{
    const struct { const char* text; int bits; } loopKeys[] {
        { "REC / PLAY / DUB", LoopCommand::loop }, { "STOP", LoopCommand::stop }, { "UNDO", LoopCommand::undo },
        { "REDO", LoopCommand::redo },             { "CLEAR", LoopCommand::clear },
    };

    const char* const stateNames[] { "EMPTY", "ARMED", "RECORDING", "PLAYING", "DUBBING", "STOPPED" };

    constexpr int keyHeight = 28;
    constexpr int statePollMs = 83;
} // namespace

LoopPage::LoopPage (QorvKytProcessor& p)
    : processor (p), parameters (p, parameterIndices())
{
    for (size_t k = 0; k < std::size (loopKeys); ++k)
    {
        auto& key = commands[k];
        key.setButtonText (loopKeys[k].text);
        const int bits = loopKeys[k].bits;
        key.onClick = [this, bits] { processor.postLoopCommand (bits); };
        addAndMakeVisible (key);
    }
    addAndMakeVisible (state);
    addAndMakeVisible (parameters);
    startTimer (statePollMs);
}

void LoopPage::resized()
{
    auto area = getLocalBounds();
    auto keys = area.removeFromTop (keyHeight);
    for (auto& key : commands)
        key.setBounds (keys.removeFromLeft (150).reduced (4, 0));
    state.setBounds (keys.reduced (8, 0));
    area.removeFromTop (12);
    parameters.setBounds (area);
}

void LoopPage::timerCallback()
{
    const auto& looper = processor.telemetry().looper;
    const int s = juce::jlimit (0, 5, looper.state.load (std::memory_order_relaxed));
    state.setText (juce::String (stateNames[s]) + "   " + juce::String (looper.layers.load (std::memory_order_relaxed))
                       + " LAYERS   " + juce::String (looper.seconds.load (std::memory_order_relaxed), 1) + " s",
                   juce::dontSendNotification);
}

std::vector<int> LoopPage::parameterIndices()
{
    auto indices = parameterRange (param::loopLevel, param::loopTempo);
    indices.push_back (param::loopStart);
    indices.push_back (param::loopEnd);
    return indices;
}

} // namespace qorv::kyt::ui
