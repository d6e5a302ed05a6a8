#include "ui/editor/ScreenFit.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    // Room for what cannot be measured while the window is being put together: a border that
    // grows once the host makes the window resizable, a host's own title bar.
    constexpr int unmeasuredFrame = 40;
} // namespace

juce::Point<int> frameAround (const juce::Component& c)
{
    juce::Point<int> frame;
    const auto* inner = &c;
    for (auto* outer = c.getParentComponent(); outer != nullptr; inner = outer, outer = outer->getParentComponent())
    {
        // A window's size may not follow its content yet; its border and title bar are known.
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (outer))
        {
            const auto border = window->getContentComponentBorder();
            frame += { border.getLeftAndRight(), border.getTopAndBottom() };
            continue;
        }
        frame += { std::max (0, outer->getWidth() - inner->getWidth()),
                   std::max (0, outer->getHeight() - inner->getHeight()) };
    }

    if (auto* peer = c.getPeer())
        if (const auto native = peer->getFrameSizeIfPresent())
            frame += { native->getLeftAndRight(), native->getTopAndBottom() };

    return frame + juce::Point<int> (unmeasuredFrame, unmeasuredFrame);
}

juce::Rectangle<int> userAreaFor (const juce::Component& c)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* top = c.getTopLevelComponent();
    const auto* display = top->isOnDesktop() ? displays.getDisplayForRect (top->getScreenBounds()) : nullptr;
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

float scaleThatFits (float wanted, float smallest, juce::Point<int> canvasSize, juce::Point<int> frame,
                     juce::Rectangle<int> area)
{
    if (area.isEmpty() || canvasSize.x <= 0 || canvasSize.y <= 0)
        return wanted;

    const auto fits = std::min ((float) (area.getWidth() - frame.x) / (float) canvasSize.x,
                                (float) (area.getHeight() - frame.y) / (float) canvasSize.y);
    return std::max (smallest, std::min (wanted, fits));
}

juce::Rectangle<int> placedWithin (juce::Rectangle<int> bounds, juce::BorderSize<int> frame, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return bounds;

    const auto outer = frame.addedTo (bounds);
    const int x = juce::jlimit (area.getX(), std::max (area.getX(), area.getRight() - outer.getWidth()), outer.getX());
    const int y = juce::jlimit (area.getY(), std::max (area.getY(), area.getBottom() - outer.getHeight()), outer.getY());
    return bounds.translated (x - outer.getX(), y - outer.getY());
}

} // namespace qorv::kyt::ui
