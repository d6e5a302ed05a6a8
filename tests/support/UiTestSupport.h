#pragma once

// Helpers of the editor's tests: the message queue, images of components and pictures for a
// person to look at, colour comparisons, and processor values as the editor reads them.

#include "core/QorvKytProcessor.h"
#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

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

/** Writes an image as NAME.png into rendersFolder(), replacing an older one. */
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

/** "qorv" or "space": a skin as the pictures' names say it. */
inline juce::String skinName (int skin)
{
    return skin == qorv::kyt::qorvSkin ? "qorv" : "space";
}

/** A component and its children drawn at 1:1 into an image that starts as `under` (at least
    1 x 1). */
inline juce::Image drawnOver (juce::Component& c, juce::Colour under)
{
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    juce::Graphics g (image);
    if (! under.isTransparent())
        g.fillAll (under);
    c.paintEntireComponent (g, false);
    return image;
}

/** A component and its children over the current skin's background, as the editor shows them. */
inline juce::Image snapshot (juce::Component& c)
{
    return drawnOver (c, qorv::kyt::currentPalette().background);
}

/** A component and its children over nothing: only what they paint themselves. */
inline juce::Image bareSnapshot (juce::Component& c)
{
    return drawnOver (c, juce::Colours::transparentBlack);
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

/** The glyphs a component's own paint draws (not its children's), each where its baseline
    starts, in the order drawn; blanks are not drawn. */
struct DrawnGlyph
{
    int glyph;
    juce::Point<float> at;
};

inline std::vector<DrawnGlyph> glyphsPaintedBy (juce::Component& c)
{
    struct Recorder : juce::LowLevelGraphicsSoftwareRenderer
    {
        using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        void drawGlyph (int glyph, const juce::AffineTransform& t) override
        {
            drawn.push_back ({ glyph, { t.getTranslationX(), t.getTranslationY() } });
            LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
        }

        std::vector<DrawnGlyph> drawn;
    };

    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    Recorder recorder (image);
    {
        juce::Graphics g (recorder);
        c.paint (g);
    }
    return recorder.drawn;
}

/** The glyphs of a text's visible characters in a font, in order: what drawing it whole draws. */
inline std::vector<int> glyphsOf (const juce::String& text, const juce::Font& font)
{
    const auto visible = text.removeCharacters (" ");
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (visible, glyphs, offsets);
    return { glyphs.begin(), glyphs.end() };
}

/** Counts the change gestures each parameter of a processor has open, as a host would see them. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (QorvKytProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.params)
            parameter->addListener (this);
    }

    ~GestureCounter() override
    {
        for (auto* parameter : processor.params)
            parameter->removeListener (this);
    }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override { open[index] += starting ? 1 : -1; }

    /** Parameters with a gesture open. */
    int openParameters() const
    {
        int n = 0;
        for (const auto& [index, count] : open)
            n += count != 0 ? 1 : 0;
        return n;
    }

    QorvKytProcessor& processor;
    std::map<int, int> open;
};

/** A parameter's plain value as the editor reads it. */
inline float plainValue (const QorvKytProcessor& processor, int index)
{
    auto* p = processor.params[(size_t) index];
    return p->convertFrom0to1 (p->getValue());
}

} // namespace qorv::test
