#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Interim page: a plain list of the page's parameters, each with a control bound to it, so
    every parameter can be reached until the page's own controls arrive. */
class ParameterListPage : public juce::Component
{
public:
    ParameterListPage (QorvKytProcessor& processor, std::vector<int> parameterIndices);
    ~ParameterListPage() override;

    void resized() override;

    const std::vector<int>& parameterIndices() const noexcept { return indices; }

    static constexpr int rowHeight = 22;
    static constexpr int columnWidth = 310;

private:
    struct Row;
    std::vector<int> indices;
    juce::Viewport viewport;
    juce::Component list;
    std::vector<std::unique_ptr<Row>> rows;
};

/** Parameter indices of a range [first, last]. */
std::vector<int> parameterRange (int first, int last);

} // namespace qorv::kyt::ui
