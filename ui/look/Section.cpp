/*
 * Implements a titled module panel. setModule binds the ON parameter through a ParameterAttachment
 * whose callback, onChanged, records the on state, dims or restores every child and repaints. Grid
 * and header controls are owned in two vectors; resized lays the header out right to left and the
 * grid row by row beside an optional side display. A left-click on the light toggles the ON
 * parameter as one gesture, and a right-click in the title strip opens the module menu
 * asynchronously, whose result moduleMenuChosen turns into parameter edits. The tooltip, mouse and
 * menu handlers do nothing until setModule has set processor.
 */
#include "ui/look/Section.h"

#include "core/QorvKytProcessor.h"
#include "model/ParamMaths.h"
#include "ui/look/HelpTexts.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

namespace qorv::kyt::ui
{

namespace
{
    constexpr int titleStripHeight = 40;
    constexpr int headerY = 10, headerHeight = 22, headerGap = 6, headerRightMargin = 12;
    constexpr int contentX = 8, contentY = 50;
    constexpr float frameCorner = 10.0f;
    constexpr int defaultHeaderWidth = 56;
    constexpr int minButtonWidth = 44, buttonPadding = 22;

    // Text buttons get their label's width in a 12.5 pt plain font plus 22 px, never below 44 px:
    // a label measuring 30 px gives 52. Other controls keep their current width, or 56 px while
    // they have none.
    int headerWidth (const juce::Component& c)
    {
        if (auto* button = dynamic_cast<const juce::TextButton*> (&c))
            return std::max ((int) plainFont (12.5f).getStringWidthFloat (button->getButtonText()) + buttonPadding,
                             minButtonWidth);
        return c.getWidth() > 0 ? c.getWidth() : defaultHeaderWidth;
    }
} // namespace

Section::Section (const juce::String& sectionTitle)
    : title (sectionTitle)
{
}

Section::~Section()
{
    // Header controls first, then the ON binding, as they were made last.
    headerControls.clear();
    onAttachment.reset();
}

void Section::setModule (QorvKytProcessor& p, int onParameter, std::vector<int> reset,
                         std::vector<std::pair<juce::String, int>> items)
{
    processor = &p;
    onParam = onParameter;
    resetParams = std::move (reset);
    menuItems = std::move (items);

    // Without an ON switch no attachment is made, so on stays true and the children keep full
    // alpha.
    if (onParam < 0)
        return;

    onAttachment = std::make_unique<juce::ParameterAttachment> (
        *p.params[(size_t) onParam], [this] (float value) { onChanged (value); }, &p.undoManager);
    // Runs onChanged at once with the current value, so the dimming matches the parameter before
    // any change arrives.
    onAttachment->sendInitialUpdate();
}

void Section::onChanged (float value)
{
    on = value >= 0.5f;
    const float alpha = on ? 1.0f : offAlpha;
    // Every child is dimmed, including header controls and the side display, and only children
    // whose alpha differs are touched.
    for (auto* child : getChildren())
        if (child->getAlpha() != alpha)
            child->setAlpha (alpha);
    repaint();
}

//==============================================================================
Knob* Section::addKnob (QorvKytProcessor& p, int parameterIndex)
{
    return addKnob (p, parameterIndex, captionOf (parameterIndex));
}

Knob* Section::addKnob (QorvKytProcessor& p, int parameterIndex, const juce::String& caption)
{
    auto knob = std::make_unique<Knob> (p, parameterIndex, caption);
    auto* raw = knob.get();
    addAndMakeVisible (*raw);
    controls.push_back (std::move (knob));
    return raw;
}

void Section::addSegmented (QorvKytProcessor& p, int parameterIndex, int width)
{
    addHeaderControl (std::make_unique<Segmented> (p, parameterIndex, width));
}

void Section::addChip (QorvKytProcessor& p, int parameterIndex, int width)
{
    addHeaderControl (std::make_unique<Chip> (p, parameterIndex, width));
}

LearnableButton* Section::addRandomButton()
{
    return addHeaderControl (std::make_unique<LearnableButton> ("RANDOM"));
}

juce::TextButton* Section::addClearButton()
{
    auto button = std::make_unique<juce::TextButton> ("CLEAR");
    neverTakeFocus (*button);
    return addHeaderControl (std::move (button));
}

void Section::setSide (juce::Component& display, int width)
{
    side = &display;
    sideWidth = width;
    addAndMakeVisible (display);
}

//==============================================================================
void Section::paint (juce::Graphics& g)
{
    // The last argument is -1 for a module without a switch, 1 while on and 0 while off.
    drawPanelFrame (g, getLocalBounds().toFloat(), frameCorner, title, onParam < 0 ? -1 : (on ? 1 : 0));
}

void Section::resized()
{
    const int w = getWidth(), h = getHeight();

    // The header is walked in reverse, so the first control added ends leftmost. With w = 400 and
    // two 50 px controls, the last spans x 338..388 and the first 282..332.
    int x = w - headerRightMargin;
    for (auto it = headerControls.rbegin(); it != headerControls.rend(); ++it)
    {
        auto& c = **it;
        const int width = headerWidth (c);
        c.setBounds (x - width, headerY, width, headerHeight);
        x -= width + headerGap;
    }

    const int aw = std::max (w - 16, 0), ah = std::max (h - 60, 0);
    int gx = contentX, gw = aw;
    if (side != nullptr)
    {
        // The side is clamped to the content width and drawn 12 px narrower from x 14. With
        // sideWidth 100 and w 400 (aw 384), it spans 14..102 and the grid starts at x 108, 284
        // wide.
        const int sw = std::min (sideWidth, aw);
        side->setBounds (14, contentY, std::max (sw - 12, 0), ah);
        gx = sw + 8;
        gw = aw - sw;
    }

    if (controls.empty())
        return;

    const int n = (int) controls.size();
    // Rows below 1 count as 1, keeping the divisions below safe.
    const int r = std::max (rows, 1);
    // Ceiling division, filled row by row: 5 controls on 2 rows give 3 per row, so the first row
    // holds 3 cells of gw / 3 and the second holds 2.
    const int perRow = (n + r - 1) / r;
    const int rh = ah / r, cw = gw / perRow;
    for (int k = 0; k < n; ++k)
        controls[(size_t) k]->setBounds (gx + (k % perRow) * cw, contentY + (k / perRow) * rh, cw, rh);
}

//==============================================================================
bool Section::inTitleStrip (juce::Point<int> p) const noexcept
{
    return p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < titleStripHeight;
}

bool Section::inLightZone (juce::Point<int> p) noexcept
{
    return p.x >= 12 && p.x <= 53 && p.y >= 8 && p.y <= 33;
}

juce::String Section::getTooltip()
{
    // Outside the title strip the empty string means no tooltip.
    if (processor == nullptr || ! inTitleStrip (getMouseXYRelative()))
        return {};

    if (onParam >= 0)
        return title + ": click the light to switch it " + (on ? "OFF" : "ON") + " (every setting stays). "
             + "Right-click here: " + "ON / OFF, " + "RESET " + title + ".";
    return "Right-click here: RESET " + title + ".";
}

void Section::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (processor == nullptr || ! inTitleStrip (p))
        return;

    // A right-click opens the menu anywhere in the strip, while a left-click acts only inside the
    // light zone.
    if (isRightClick (e))
    {
        showModuleMenu();
        return;
    }

    if (onParam >= 0 && inLightZone (p))
    {
        // The light switches at once, before the editor hears the mouse-down.
        beginGestureAt (*this);
        switchModule();
    }
}

void Section::switchModule()
{
    // Writes the opposite of the current state. The attachment's callback then updates on and the
    // dimming.
    if (onAttachment != nullptr)
        onAttachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
}

//==============================================================================
juce::PopupMenu Section::buildModuleMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (title);

    if (onParam >= 0)
        menu.addItem (1, on ? "TURN OFF  (every setting stays)" : "TURN ON");

    for (size_t i = 0; i < menuItems.size(); ++i)
    {
        auto* parameter = processor->params[(size_t) menuItems[i].second];
        // Menu items are compared in their real range, not 0..1. The fourth addItem argument is
        // isEnabled, so an item is enabled only while its parameter is at least 0.5. Choosing it
        // sets the parameter to 0, which disables the item.
        const bool set = parameter->convertFrom0to1 (parameter->getValue()) >= 0.5f;
        menu.addItem (100 + (int) i, menuItems[i].first, set, false);
    }

    if (! resetParams.empty())
        menu.addItem (2, "RESET " + title + "  (its settings back to the start; UNDO takes it back)");

    if (onParam >= 0)
    {
        menu.addSeparator();
        menu.addItem (3, "MIDI LEARN  ON / OFF");
    }
    return menu;
}

void Section::showModuleMenu()
{
    // The SafePointer drops the result if the section is deleted while the menu is open.
    buildModuleMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                     [safe = juce::Component::SafePointer<Section> (this)] (int result)
                                     {
                                         if (safe != nullptr)
                                             safe->moduleMenuChosen (result);
                                     });
}

void Section::moduleMenuChosen (int result)
{
    // A result of 0 means the menu was dismissed.
    if (processor == nullptr || result == 0)
        return;

    if (result == 1 && onParam >= 0)
    {
        // A menu choice comes after the click's mouse-up: a gesture of its own.
        beginGestureAt (*this);
        switchModule();
        nameGestureAt (*this);
        return;
    }

    if (result == 2)
    {
        // All current values are copied and only resetParams are replaced, so the reset is applied
        // as a single named edit.
        auto values = processor->currentValues();
        const auto defaults = paramDefaults();
        for (int i : resetParams)
            values[(size_t) i] = defaults[(size_t) i];
        // Named without a time, unlike the other named edits.
        processor->applyValues (values.data(), "RESET " + title);
        return;
    }

    if (result == 3 && onParam >= 0)
    {
        // Stores the ON parameter as the MIDI map's learn target.
        processor->midiMap->learnTarget.store (onParam);
        return;
    }

    // Ids from 100 map to menuItems. Any id out of range is ignored.
    const int item = result - 100;
    if (item >= 0 && item < (int) menuItems.size())
    {
        beginGestureAt (*this);
        processor->setParameterWithGesture (menuItems[(size_t) item].second, 0.0f);
        nameGestureAt (*this);
    }
}

} // namespace qorv::kyt::ui
