#pragma once

#include "model/ParamSpec.h"
#include "ui/editor/ParameterListPage.h"

namespace qorv::kyt::ui
{

/** Interim LOOP page: the looper's commands as plain buttons with its state, and its
    parameters as a plain list, until the page's own controls arrive. */
class LoopPage : public juce::Component,
                 private juce::Timer
{
public:
    explicit LoopPage (QorvKytProcessor& p);

    void resized() override;

private:
    void timerCallback() override;

    QorvKytProcessor& processor;
    juce::TextButton commands[5];
    juce::Label state;
    ParameterListPage parameters;

    static std::vector<int> parameterIndices();
};

} // namespace qorv::kyt::ui
