#pragma once

#include "ui/look/ChoiceControls.h"
#include "ui/look/LearnableControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>
#include <vector>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** A titled panel holding the controls of one sound module: its ON light (a click switches the
    module; its controls dim while it is off), a strip of header controls right of the title, a
    grid of controls below, an optional side display left of the grid, and the module menu on a
    right-click in the title strip (ON / OFF, the module's own entries, RESET, MIDI learn of the
    ON switch). Message thread only.

    Geometry (w x h): title strip y 0..39; ON light zone x 12..53, y 8..33; header controls
    right-aligned at y 10, 22 high, 6 apart, ending 12 px from the right; content from (8, 50),
    max(w - 16, 0) by max(h - 60, 0). */
class Section : public juce::Component,
                public juce::TooltipClient
{
public:
    explicit Section (const juce::String& title);
    ~Section() override;

    /** Binds the section to its module: onParam its ON switch (-1 none), resetParams what RESET
        returns to the defaults, menuItems extra menu entries (text, parameter) that set their
        parameter to 0 and are enabled only while it is at least 0.5. */
    void setModule (QorvKytProcessor& processor, int onParam, std::vector<int> resetParams,
                    std::vector<std::pair<juce::String, int>> menuItems);

    /** Grid knob, captioned as its parameter's row says or with a caption of its own; the result
        stays owned by the section. */
    Knob* addKnob (QorvKytProcessor& processor, int parameterIndex);
    Knob* addKnob (QorvKytProcessor& processor, int parameterIndex, const juce::String& caption);
    void addSegmented (QorvKytProcessor& processor, int parameterIndex, int width);
    void addChip (QorvKytProcessor& processor, int parameterIndex, int width);
    /** Header keys; the caller wires their clicks (and the RANDOM key's MIDI target). */
    LearnableButton* addRandomButton();
    juce::TextButton* addClearButton();

    /** Shows a control in the header strip, after those already there; the section owns it. */
    template <typename Control>
    Control* addHeaderControl (std::unique_ptr<Control> control)
    {
        auto* raw = control.get();
        addAndMakeVisible (*raw);
        headerControls.push_back (std::move (control));
        return raw;
    }

    /** Shows a display left of the grid, width px wide; the page keeps owning it. */
    void setSide (juce::Component& display, int width);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    juce::String getTooltip() override;

    /** The module menu (the builder and the handler of its result, split so that both can be
        checked without a display). Ids: 1 ON / OFF, 2 RESET, 3 MIDI LEARN, 100 + i menu item i. */
    juce::PopupMenu buildModuleMenu() const;
    void moduleMenuChosen (int result);

    /** Whether a point of the section lies in its title strip / its ON light's zone. */
    bool inTitleStrip (juce::Point<int> p) const noexcept;
    static bool inLightZone (juce::Point<int> p) noexcept;

    std::vector<std::unique_ptr<juce::Component>> controls;
    juce::String title;
    int rows = 1;
    QorvKytProcessor* processor = nullptr;
    int onParam = -1;
    bool on = true;
    std::vector<int> resetParams;
    std::vector<std::pair<juce::String, int>> menuItems;
    std::unique_ptr<juce::ParameterAttachment> onAttachment;
    std::vector<std::unique_ptr<juce::Component>> headerControls;
    /** Optional display left of the grid (see setSide); owned by the page. */
    juce::Component* side = nullptr;
    int sideWidth = 0;

    /** Alpha of a module's controls while it is off. */
    static constexpr float offAlpha = 0.45f;

private:
    void showModuleMenu();
    void switchModule();
    void onChanged (float value);

    JUCE_DECLARE_NON_COPYABLE (Section)
};

} // namespace qorv::kyt::ui
