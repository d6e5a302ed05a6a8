/*
 * Lays out one labelled control per listed parameter in a scrolling grid that fills column by
 * column. Each Row reads its parameter's spec by index and builds the control that suits the kind.
 * A JUCE attachment binds the control to the processor's value tree state, so control and
 * parameter follow each other. resized picks the number of columns from the width and fills each
 * column from top to bottom.
 */
#include "ui/editor/ParameterListPage.h"

#include "model/ParamSpec.h"
#include "core/QorvKytProcessor.h"

namespace qorv::kyt::ui
{

using Apvts = juce::AudioProcessorValueTreeState;

/** One parameter: its name and the control that suits its kind. */
struct ParameterListPage::Row
{
    Row (QorvKytProcessor& processor, int index)
    {
        const auto& spec = paramSpecs()[(size_t) index];
        const juce::String id (spec.id);
        auto& state = processor.valueTreeState;
        label.setText (juce::String (spec.name), juce::dontSendNotification);

        switch (spec.kind)
        {
            case ParamKind::Choice:
            {
                auto box = std::make_unique<juce::ComboBox>();
                for (size_t c = 0; c < spec.choices.size(); ++c)
                    box->addItem (juce::String (spec.choices[c]), (int) c + 1);
                comboAttachment = std::make_unique<Apvts::ComboBoxAttachment> (state, id, *box);
                control = std::move (box);
                break;
            }
            case ParamKind::Bool:
            {
                auto button = std::make_unique<juce::ToggleButton>();
                buttonAttachment = std::make_unique<Apvts::ButtonAttachment> (state, id, *button);
                control = std::move (button);
                break;
            }
            case ParamKind::Int:
            case ParamKind::Float:
            {
                auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
                slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, rowHeight - 4);
                sliderAttachment = std::make_unique<Apvts::SliderAttachment> (state, id, *slider);
                control = std::move (slider);
                break;
            }
        }
    }

    juce::Label label;
    std::unique_ptr<juce::Component> control;
    // Declared after the control: an attachment must go before the control it is bound to.
    std::unique_ptr<Apvts::SliderAttachment> sliderAttachment;
    std::unique_ptr<Apvts::ComboBoxAttachment> comboAttachment;
    std::unique_ptr<Apvts::ButtonAttachment> buttonAttachment;
};

ParameterListPage::ParameterListPage (QorvKytProcessor& processor, std::vector<int> parameterIndices)
    : indices (std::move (parameterIndices))
{
    for (int index : indices)
    {
        auto row = std::make_unique<Row> (processor, index);
        list.addAndMakeVisible (row->label);
        list.addAndMakeVisible (*row->control);
        rows.push_back (std::move (row));
    }

    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

ParameterListPage::~ParameterListPage() = default;

void ParameterListPage::resized()
{
    viewport.setBounds (getLocalBounds());

    // Columns fit the width less the scroll bar, at least one. With 640 px left that is 2 columns;
    // 5 rows then give 3 per column, rows 0 to 2 in the first column and 3 and 4 in the second.
    const int columns = std::max (1, (getWidth() - viewport.getScrollBarThickness()) / columnWidth);
    const int perColumn = (int) (rows.size() + (size_t) columns - 1) / columns;
    // The list is sized to the whole grid, here 620 x 66, so the viewport can scroll it
    // vertically; with no rows it stays one row high.
    list.setSize (columns * columnWidth, std::max (1, perColumn) * rowHeight);

    for (size_t r = 0; r < rows.size(); ++r)
    {
        const int column = (int) r / std::max (1, perColumn);
        const int line = (int) r % std::max (1, perColumn);
        juce::Rectangle<int> cell (column * columnWidth, line * rowHeight, columnWidth - 10, rowHeight);
        // Each 300 px cell gives its label 110 px and the control the other 190, less a pixel at
        // top and bottom.
        rows[r]->label.setBounds (cell.removeFromLeft (110));
        rows[r]->control->setBounds (cell.reduced (0, 1));
    }
}

std::vector<int> parameterRange (int first, int last)
{
    std::vector<int> indices;
    // first above last gives an empty list.
    for (int i = first; i <= last; ++i)
        indices.push_back (i);
    return indices;
}

} // namespace qorv::kyt::ui
