#pragma once

// The parts of an open file chooser of the framework's own (not the desktop's), as a musician
// meets them: its browser, its name box once it has listed its folder, its path box and its
// up key. Needs a display (run under Xvfb).

#include "UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qorv::test
{

/** The file browser of an open chooser within c; null when none. */
inline juce::FileBrowserComponent* browserIn (juce::Component* c)
{
    if (c == nullptr)
        return nullptr;
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (c))
        return browser;
    for (auto* child : c->getChildren())
        if (auto* browser = browserIn (child))
            return browser;
    return nullptr;
}

/** Runs the message loop until the browser has listed its folder (for at most five seconds):
    the listing selects the file the chooser started with, and that writes its name into the name
    box, over whatever was typed before. */
inline void awaitListing (juce::FileBrowserComponent& browser)
{
    for (int i = 0; i < 500 && browser.getDisplayComponent()->directoryContentsList.isStillLoading(); ++i)
        dispatchMessagesFor (10);
    dispatchMessagesFor (100);
}

/** The first child of the browser of this type (its name box, its path box, its up key). */
template <typename Part>
Part* browserPart (juce::FileBrowserComponent& browser)
{
    for (auto* child : browser.getChildren())
        if (auto* part = dynamic_cast<Part*> (child))
            return part;
    return nullptr;
}

/** The box where an open chooser within c takes the file name, once the chooser has listed its
    folder; null when no such chooser is open. */
inline juce::TextEditor* fileNameBoxIn (juce::Component* c)
{
    auto* browser = browserIn (c);
    if (browser == nullptr)
        return nullptr;
    awaitListing (*browser);
    return browserPart<juce::TextEditor> (*browser);
}

} // namespace qorv::test
