#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qorv::thanks
{

/** The clickable product name: a pointing hand and a tooltip over the title the canvas paints. */
class NameSpot : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    NameSpot();

    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onClick;
};

/** Interim credits page: a dark sheet over the canvas that a click or ESC closes, until the
    rows of thanks arrive. */
class Page : public juce::Component
{
public:
    explicit Page (const juce::String& product);

    /** Lays the page over the whole canvas and shows it. */
    void showOver (juce::Component& canvas);
    void close();

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void()> onClose;
    juce::String productName;
};

} // namespace qorv::thanks
