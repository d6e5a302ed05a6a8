#pragma once

// Helpers of the editor's tests: images for a person to look at, colour comparisons, and
// processor values as the editor reads them.

#include "core/QorvKytProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// The framework's own dispatcher of the message queue (the test program runs no message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qorv::test
{

/** Delivers the messages waiting in the queue (async callbacks, modal results), as a message
    loop would between two events. */
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs the message queue for a time, as a message loop would: timers that fall due meanwhile
    are called. */
inline void dispatchMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** build/renders, beside the test program's folder, for a person to look at. */
inline juce::File rendersFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("renders");
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    const auto folder = rendersFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Colour distance as the largest channel difference. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

/** Pixels of an image area within tolerance of a colour. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    area = area.getIntersection (image.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++n;
    return n;
}

inline float plainValue (const QorvKytProcessor& processor, int index)
{
    auto* p = processor.params[(size_t) index];
    return p->convertFrom0to1 (p->getValue());
}

} // namespace qorv::test
