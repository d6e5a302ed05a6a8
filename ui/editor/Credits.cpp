#include "ui/editor/Credits.h"

#include "ui/look/Palette.h"

namespace qorv::thanks
{

NameSpot::NameSpot()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("THANK YOU: the people behind this");
}

void NameSpot::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

Page::Page (const juce::String& product)
    : productName (product)
{
    setWantsKeyboardFocus (true);
}

void Page::showOver (juce::Component& canvas)
{
    if (getParentComponent() != &canvas)
        canvas.addChildComponent (this);
    if (! onClose)
        onClose = [this] { close(); };

    setBounds (canvas.getLocalBounds());
    setVisible (true);
    toFront (true);
}

void Page::close()
{
    setVisible (false);
}

void Page::mouseUp (const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}

bool Page::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}

void Page::paint (juce::Graphics& g)
{
    const auto& p = qorv::kyt::currentPalette();
    g.fillAll (p.well.withAlpha (0.96f));
    g.setColour (p.accent);
    g.setFont (qorv::kyt::panelFont (22.0f));
    g.drawText (productName, getLocalBounds(), juce::Justification::centred, true);
}

} // namespace qorv::thanks
