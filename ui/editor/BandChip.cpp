/*
 * Two chips show and change this instance's place in the band: the track chip shows its own name
 * and opens a rename dialog, and the from chip shows whose memory is read and opens a popup menu
 * of the other members. A 250 ms timer reads the processor through the BandView helpers and
 * repaints only when the shown name changes. A menu choice or a rename runs the timer callback at
 * once, so the new name shows without waiting for the next poll. The asynchronous menu and dialog
 * callbacks hold a SafePointer, so a chip deleted while they are open is never called.
 */
#include "ui/editor/BandChip.h"

#include "core/QorvKytProcessor.h"
#include "ui/look/LearnableControls.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

namespace qorv::kyt::ui
{

namespace
{
    // A dismissed popup returns 0, so the fixed items start at 1, and members start at 100 so they
    // can never meet them; the third listed member is item 102, which maps to keys[2].
    constexpr int thisTrackItem = 1, renameItem = 2, firstMemberItem = 100;
} // namespace

BandChip::BandChip (QorvKytProcessor& p, int chipKind)
    : processor (p), kind (chipKind)
{
    // The kind is const, so the tooltip is chosen once here.
    setTooltip (kind == trackChip
                    ? "THIS TRACK: its name in the band (the DAW's track name). Click to rename."
                    : "FROM: whose memory the qorv reads. Any track with QORV ZEMBROVA on it is here, by name: play "
                      "the vocal's past through the drums.");
    neverTakeFocus (*this);
    setRepaintsOnMouseActivity (true); // the well lights under the mouse; the poll repaints only a new name
    // Polling starts with the chip and runs for its whole life, whether or not it is showing.
    startTimer (pollMs);
}

BandChip::~BandChip() = default;

void BandChip::timerCallback()
{
    // Each read goes through a BandView helper, which takes the processor's lock where it needs
    // one.
    const auto t = kind == trackChip ? bandSelf (processor).name : bandSourceName (processor);
    // An unchanged name returns without repainting, so a steady poll costs no painting.
    if (t == text)
        return;
    text = t;
    repaint();
}

//==============================================================================
juce::PopupMenu BandChip::buildBandMenu (juce::StringArray& keysOut) const
{
    // Members and self are each read once, so the whole menu is built from one snapshot.
    const auto members = bandMembers (processor);
    const auto self = bandSelf (processor);
    // keysOut is cleared before the loop so that its index i matches item 100 + i.
    keysOut.clear();

    juce::PopupMenu menu;
    menu.addSectionHeader ("THE BAND  |  THE QORV READS THE MEMORY OF");
    // THIS TRACK is ticked while the source is empty, which means the own memory is read.
    menu.addItem (thisTrackItem, "THIS TRACK  (" + self.name + ")", true, self.source.isEmpty());

    for (const auto& member : members)
    {
        // The own entry is left out because THIS TRACK already stands for it.
        if (member.key == self.key)
            continue;
        // The id comes from keysOut.size() before the key is added, so ids stay consecutive even
        // where the own entry was skipped. A member is enabled only when its memory can be read,
        // and it is ticked when it is the current source.
        menu.addItem (firstMemberItem + keysOut.size(), member.name, member.hasMemory,
                      self.source == member.key);
        keysOut.add (member.key);
    }

    // Id -1 is a disabled hint shown only when no other member is listed.
    if (keysOut.isEmpty())
        menu.addItem (-1, "(put QORV ZEMBROVA on another track: it shows up here)", false, false);

    menu.addSeparator();
    menu.addItem (renameItem, "RENAME THIS TRACK...");
    return menu;
}

void BandChip::bandMenuChosen (int result, const juce::StringArray& keys)
{
    // A dismissed menu changes nothing and skips the refresh.
    if (result == 0)
        return;

    // The bounds check ignores any id outside the keys the menu was built with; with three keys,
    // 105 does nothing.
    if (result == renameItem)
        rename();
    else if (result == thisTrackItem)
        setBandSource (processor, {});
    else if (result >= firstMemberItem && result - firstMemberItem < keys.size())
        setBandSource (processor, keys[result - firstMemberItem]);

    // The chip is refreshed now rather than at the next 250 ms poll.
    timerCallback();
}

void BandChip::mouseDown (const juce::MouseEvent& e)
{
    if (isRightClick (e))
        return;

    if (kind == trackChip)
    {
        rename();
        return;
    }

    // The keys are captured by value, so a result maps through the same list the menu showed, even
    // if the band changes while the menu is open.
    juce::StringArray keys;
    buildBandMenu (keys).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
        [safe = juce::Component::SafePointer<BandChip> (this), keys] (int result)
        {
            // The SafePointer becomes null if the chip was deleted while the menu was open.
            if (safe != nullptr)
                safe->bandMenuChosen (result, keys);
        });
}

//==============================================================================
void BandChip::rename()
{
    // The dialog texts go in the order title, prompt, starting text (the current name), then the
    // accept and cancel button labels.
    renameDialog.open (*this,
                       { "Rename this track", "Its name in the band (other tracks see it under FROM):", bandSelf (processor).name,
                         "RENAME", "CANCEL" },
                       [safe = juce::Component::SafePointer<BandChip> (this)] (int result, const juce::String& typed)
                       {
                           if (safe != nullptr)
                               safe->renameChosen (result, typed);
                       });
}

void BandChip::renameChosen (int result, const juce::String& typed)
{
    // Only result 1 renames; any other result leaves the name as it was.
    if (result != 1)
        return;

    // The name is trimmed, upper-cased and cut to 16 characters: "  drums left " becomes "DRUMS
    // LEFT". Input of only spaces ends up empty and is dropped.
    const auto name = typed.trim().toUpperCase().substring (0, maxNameLength);
    if (name.isNotEmpty())
        renameInBand (processor, name);

    timerCallback();
}

//==============================================================================
void BandChip::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const int w = getWidth(), h = getHeight();

    // The half-pixel inset puts the outline on pixel centres. isMouseOver (false) lights the well
    // only while the mouse is over the chip itself.
    drawWell (g, { 0.5f, 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0) }, isMouseOver (false));

    // m keeps 20 px on the right for the margin and the arrow; on a 200 px chip, m is 180.
    const int m = std::max (w - 20, 0), hh = std::max (h, 0);
    const juce::String label (kind == trackChip ? "THIS TRACK" : "FROM");
    const auto labelFont = plainFont (11.5f);
    // The label gets its text width plus 8 px, capped at m so it never runs past the right margin.
    const int a = std::min (m, (int) labelFont.getStringWidthFloat (label) + 8);
    g.setFont (labelFont);
    g.setColour (p.dimText);
    g.drawText (label, juce::Rectangle<float> (10.0f, 0.0f, (float) a, (float) hh), juce::Justification::centredLeft,
                true);

    auto nameColour = p.text;
    // On the from chip the name takes the accent colour once another member is chosen: accent
    // while that member's memory is held, accent2 while it is not.
    if (kind == fromChip && bandSelf (processor).source.isNotEmpty())
        nameColour = holdsSourceMemory (processor) ? p.accent : p.accent2;
    g.setFont (panelFont (11.0f));
    g.setColour (nameColour);
    // The from chip gives the name 12 px less so that it stops short of the arrow.
    const int nameWidth = kind == fromChip ? std::max (0, m - a - 12) : std::max (0, m - a);
    // The name starts 10 px past the label and stays on one line, squeezed down to 70 % width
    // before it is cut.
    g.drawFittedText (text, { a + 10, 0, nameWidth, hh }, juce::Justification::centredLeft, 1, 0.7f);

    if (kind == fromChip)
    {
        const float fw = (float) w;
        // y0 is the vertical centre of the well as it was drawn above.
        const float y0 = (float) std::max (h - 1, 0) * 0.5f + 0.5f;
        juce::Path arrow;
        // A downward triangle 7 px wide and 4 px tall, centred 14 px in from the right edge.
        arrow.addTriangle (fw - 17.5f, y0 - 1.5f, fw - 10.5f, y0 - 1.5f, fw - 14.0f, y0 + 2.5f);
        g.setColour (p.dimText);
        g.fillPath (arrow);
    }
}

} // namespace qorv::kyt::ui
