/*
 * Lays out and runs the RAMP, STEPS and DIP BANK page. The constructor builds three Sections, one
 * Dip strip per DIP and the header keys, and wires each key to a handler. Most actions copy
 * processor.currentValues(), edit the copy and hand it back through applyValues with an undo name.
 * The random keys call the processor's own random helpers instead. Each action then writes the
 * line over the bank through setMessage. A timer repaints the strips when the COLOR/MOTION pair
 * changes and tracks which template the settings match. The template menu's result is decoded
 * against the same list copies the menu was built from. File writes pass through takeFileResult,
 * which adopts the template list the write returned.
 */
#include "ui/editor/DipsPage.h"

#include "content/StepPatterns.h"
#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"
#include "ui/editor/DockChoices.h"
#include "ui/look/ChoiceControls.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    // Layout (page units): RAMP left of STEPS on top, the DIP BANK below, its strips in two rows
    // of eight.
    constexpr int topHeight = 196, rampWidth = 300, gap = 12;
    constexpr int stepsSideWidth = 480;
    constexpr int bankColumns = 8, bankRows = 2;
    // Strip grid origin inside bankSection, leaving 48 px for its header.
    constexpr int stripsX = 12, stripsY = 48;

    // The line over the DIP BANK: from 130 px in, up to 12 px before the TEMPLATE key.
    constexpr int messageX = 130, messageY = 10, messageHeight = 22, messageEndGap = 142;

    // An on DIP whose depth is nearer 0 than this saves as this, so it stays on.
    constexpr float smallestSavedDepth = 0.001f;
    // A gate at or below this is closed.
    constexpr float closedGate = 0.001f;
    // Saved RAMP shapes are clamped into 1..maxShape.
    constexpr int maxShape = 5;

    const char* const defaultTemplateName = "MY DIPS";

    int roundedValue (float plain) noexcept
    {
        return roundedChoice (plain);
    }
} // namespace

//==============================================================================
DipsPage::DipsPage (QorvKytProcessor& p) : processor (p), rampDisplay (p), stepEditor (p)
{
    // RAMP: shape and rate in the header, the trace below.
    rampSection.addChip (p, param::rampShape, 96);
    rampSection.addChip (p, param::rampRate, 86);
    rampSection.addAndMakeVisible (rampDisplay);

    // STEPS.
    stepsSection.addChip (p, param::seqRate, 70);
    stepsSection.addChip (p, param::seqLength, 98);
    patternsButton = addHeaderButton (stepsSection, "PATTERNS",
                                      "Ready-made step shapes: SAW, TRIANGLE, STAIRS, ARP, ROBOT, AURORA GATE ...");
    // The menu opens anchored to the PATTERNS key.
    patternsButton->onClick = [this] { showPatterns (*patternsButton); };

    auto* stepsRandom = stepsSection.addRandomButton();
    // MIDI-learn tag: midiActionBase plus the action's number.
    stepsRandom->getProperties().set (midiTargetProperty, midiActionBase + (int) MidiAction::stepsRandom);
    stepsRandom->setTooltip ("A new random pattern and length (smooth, on / off, or robot steps)");
    stepsRandom->onClick = [this] { randomSteps(); };

    auto* stepsClear = stepsSection.addClearButton();
    stepsClear->setTooltip ("Every step to zero");
    stepsClear->onClick = [this] { clearSteps(); };

    stepsSection.setSide (stepEditor, stepsSideWidth);
    stepsSection.addKnob (p, param::seqGlide);
    stepsSection.addKnob (p, param::seqGate);

    // DIP BANK.
    for (int j = 0; j < param::numDips; ++j)
    {
        // The page owns the strips through the vector. bankSection only shows them.
        dips.push_back (std::make_unique<Dip> (p, j));
        bankSection.addAndMakeVisible (*dips.back());
    }

    templatesButton = addHeaderButton (bankSection, "TEMPLATE",
                                       "Ready-made RAMP + DIP setups (FILTER SWEEP, FOG THROWS, TAPE STOP ...) and your "
                                       "own. They switch on the effects they need when those are off.");
    templatesButton->onClick = [this] { showTemplates(); };

    auto* dipsRandom = bankSection.addRandomButton();
    dipsRandom->getProperties().set (midiTargetProperty, midiActionBase + (int) MidiAction::dipsRandom);
    dipsRandom->setTooltip ("Pick 2 to 5 DIPs, depths, a RAMP shape and rate, and switch on any effect they need. "
                            "Like it? TEMPLATES > SAVE CURRENT keeps it. Undo takes it back.");
    dipsRandom->onClick = [this] { randomDips(); };

    auto* dipsClear = bankSection.addClearButton();
    dipsClear->setTooltip ("All DIPs off (the effects stay as they are)");
    dipsClear->onClick = [this] { clearDips(); };

    rampSection.setModule (p, param::rampOn, { param::rampShape, param::rampRate }, {});
    stepsSection.setModule (p, param::stepsOn, stepParameters(), {});
    bankSection.setModule (p, -1, dipParameters(), {});

    for (auto* s : { &rampSection, &stepsSection, &bankSection })
        addAndMakeVisible (s);

    // Read once here. After this the list changes only through takeFileResult.
    userTemplates = loadUserTemplates();
    startTimer (pollMs);
}

DipsPage::~DipsPage()
{
    // Stops polling before members go away and takes down an open save dialog with the page.
    stopTimer();
    saveDialog.dismiss();
}

juce::TextButton* DipsPage::addHeaderButton (Section& section, const juce::String& text, const juce::String& tooltip)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setTooltip (tooltip);
    neverTakeFocus (*button);
    return section.addHeaderControl (std::move (button));
}

//==============================================================================
void DipsPage::resized()
{
    const int w = getWidth(), h = getHeight();

    // The top row is 196 px high unless the page is shorter. STEPS takes all the width RAMP and
    // the gap leave.
    const int top = std::min (h, topHeight);
    const int lw = std::min (w, rampWidth);
    rampSection.setBounds (0, 0, lw, top);
    stepsSection.setBounds (lw + gap, 0, std::max (0, w - lw - gap), top);

    const int rw = rampSection.getWidth(), rh = rampSection.getHeight();
    // Height is max(24, rh - 40) - 24: rh 196 gives 132, and any rh of 64 or less gives 0.
    rampDisplay.setBounds (14, 52, std::max (0, rw - 28), std::max (24, rh - 40) - 24);

    // The gap shrinks when the page leaves less than 12 px under the top row.
    const int g = std::min (h - top, gap);
    bankSection.setBounds (0, top + g, w, h - top - g);

    // A bank 900 px wide gives columns (900 - 24) / 8 = 109 px. The 56 px kept from the height is
    // the 48 px origin plus 8 below.
    const int cw = std::max (0, bankSection.getWidth() - 2 * stripsX) / bankColumns;
    const int stripHeight = std::max (0, bankSection.getHeight() - 56) / bankRows;
    for (int j = 0; j < (int) dips.size(); ++j)
        dips[(size_t) j]->setBounds (stripsX + (j % bankColumns) * cw, stripsY + (j / bankColumns) * stripHeight, cw,
                                     stripHeight);
}

//==============================================================================
void DipsPage::timerCallback()
{
    const auto values = processor.currentValues();

    // Packs both effect choices into one number, e.g. COLOR 3 and MOTION 7 give 307. lastEffectKey
    // starts at -1, so the first tick repaints.
    const int effectKey = roundedValue (values[param::colorType]) * 100 + roundedValue (values[param::motionType]);
    if (effectKey != lastEffectKey)
    {
        lastEffectKey = effectKey;
        for (auto& dip : dips)
            dip->repaint();
    }

    // Factory templates are tried first, so one that matches wins over a user template with the
    // same settings.
    auto name = matchingTemplateName (values, factoryDipTemplates());
    if (name.isEmpty())
        name = matchingTemplateName (values, userTemplates);

    // Repaints only when the match changes, not on every 250 ms tick.
    if (name != templateName)
    {
        templateName = name;
        repaint();
    }
}

juce::String DipsPage::messageLine() const
{
    // Every shown setMessage call passes non-empty text, so after the first action the template
    // match no longer shows.
    if (message.isNotEmpty())
        return message;
    if (templateName.isNotEmpty())
        return "TEMPLATE  |  " + templateName;
    return {};
}

juce::Rectangle<int> DipsPage::messageArea() const
{
    const auto bank = bankSection.getBounds();
    const int end = templatesButton != nullptr ? templatesButton->getX() : bank.getWidth();
    // The right edge lands at bank x + end - 12. With end 700 the line spans 130..688 inside the
    // bank.
    return { bank.getX() + messageX, bank.getY() + messageY, end - messageEndGap, messageHeight };
}

void DipsPage::paintOverChildren (juce::Graphics& g)
{
    const auto text = messageLine();
    if (text.isEmpty())
        return;

    g.setColour (currentPalette().dimText);
    g.setFont (plainFont (12.5f));
    // One line, squeezed horizontally to as little as 80 % before it is cut short.
    g.drawFittedText (text, messageArea(), juce::Justification::centredLeft, 1, 0.8f);
}

void DipsPage::setMessage (const juce::String& text)
{
    message = text;
    repaint();
}

//==============================================================================
void DipsPage::clearDips()
{
    zeroAsOneStep (param::numDips, param::dipOn, "DIPS CLEARED");
    setMessage ("CLEARED  |  every DIP off");
}

void DipsPage::randomDips()
{
    juce::String description;
    processor.dipsRandom (description);
    setMessage ("RANDOM  |  " + description);
}

void DipsPage::clearSteps()
{
    zeroAsOneStep (param::numSteps, param::step, "STEPS CLEARED");
    setMessage ("STEPS  |  CLEARED");
}

void DipsPage::zeroAsOneStep (int count, int (*indexOf) (int), const char* undoName)
{
    auto values = processor.currentValues();
    // indexOf maps position k to a parameter index, e.g. param::dipOn or param::step.
    for (int k = 0; k < count; ++k)
        values[(size_t) indexOf (k)] = 0.0f;
    // The whole vector goes back in one call, so all the zeroes are one undo step.
    processor.applyValues (values.data(), makeUndoName (undoName));
}

void DipsPage::randomSteps()
{
    juce::String description;
    processor.stepsRandom (description);
    setMessage ("STEPS  |  " + description);
}

//==============================================================================
int DipsPage::firstDeleteItem (int numUser) noexcept
{
    // Delete ids start at 500, or right after the last user id: 150 user templates give 500, 250
    // give 550, and negative counts count as 0.
    return std::max (500, firstUserItem + std::max (numUser, 0));
}

juce::PopupMenu DipsPage::buildTemplatesMenu (const std::vector<DipTemplate>& factory,
                                              const std::vector<DipTemplate>& user) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("DIP TEMPLATES  |  switch on the effects they need");

    for (size_t j = 0; j < factory.size(); ++j)
        menu.addItem (firstFactoryItem + (int) j, factory[j].name, true, factory[j].name == templateName);
    menu.addSeparator();

    if (user.empty())
    {
        // Disabled placeholder with id -1, so it can never be returned.
        menu.addItem (noUserTemplatesItem, "MY TEMPLATES  (none yet)", false, false);
    }
    else
    {
        juce::PopupMenu mine;
        for (size_t k = 0; k < user.size(); ++k)
            mine.addItem (firstUserItem + (int) k, user[k].name, true, user[k].name == templateName);
        menu.addSubMenu ("MY TEMPLATES", mine);
    }

    menu.addItem (saveItem, "SAVE CURRENT AS MY TEMPLATE...");

    if (! user.empty())
    {
        const int firstDelete = firstDeleteItem ((int) user.size());
        juce::PopupMenu deletion;
        for (size_t k = 0; k < user.size(); ++k)
            deletion.addItem (firstDelete + (int) k, user[k].name);
        menu.addSubMenu ("DELETE ONE OF MINE", deletion);
    }
    return menu;
}

void DipsPage::showTemplates()
{
    // Copies captured by value into the callback, so the handler decodes ids against the lists
    // shown, even if userTemplates changes while the menu is open.
    auto factory = factoryDipTemplates();
    auto user = userTemplates;
    auto options = juce::PopupMenu::Options();
    if (templatesButton != nullptr)
        options = options.withTargetComponent (templatesButton);

    buildTemplatesMenu (factory, user)
        .showMenuAsync (options,
                        [safe = juce::Component::SafePointer<DipsPage> (this), factory, user] (int result)
                        {
                            // The SafePointer turns a choice made after the page was deleted into
                            // a no-op.
                            if (safe != nullptr)
                                safe->templateMenuChosen (result, factory, user);
                        });
}

void DipsPage::templateMenuChosen (int result, const std::vector<DipTemplate>& factory,
                                   const std::vector<DipTemplate>& user)
{
    // 0 is what a dismissed menu returns.
    if (result == 0)
        return;

    const int numFactory = (int) factory.size(), numUser = (int) user.size();
    const int firstDelete = firstDeleteItem (numUser);

    // Ranges are tested in order: factory, user, delete, then save. An id outside all of them is
    // ignored.
    if (result >= firstFactoryItem && result < firstFactoryItem + numFactory)
    {
        applyTemplate (factory[(size_t) (result - firstFactoryItem)]);
    }
    else if (result >= firstUserItem && result < firstUserItem + numUser)
    {
        applyTemplate (user[(size_t) (result - firstUserItem)]);
    }
    else if (result >= firstDelete && result < firstDelete + numUser)
    {
        // By name, from the file as it is now: another window may have changed it since the
        // menu opened.
        const auto name = user[(size_t) (result - firstDelete)].name;
        takeFileResult (deleteUserTemplate (name), "DELETED TEMPLATE  |  " + name, "TEMPLATE NOT DELETED  |  " + name);
    }
    else if (result == saveItem)
    {
        showSaveDialog();
    }
}

void DipsPage::applyTemplate (const DipTemplate& t)
{
    // The settings from before the template are kept to tell which effect groups were asleep
    // before it woke them.
    const auto before = processor.currentValues();
    const auto values = applyDipTemplate (before, t);

    juce::StringArray switchedOn;
    for (int j = 0; j < param::numDips; ++j)
    {
        const auto group = dipTargets[(size_t) j].group;
        // A DIP is listed only if the template leaves it on, its group is not Mix, and that group
        // was asleep beforehand.
        if (values[(size_t) param::dipOn (j)] >= 0.5f && group != Group::Mix && isAsleep (before, group))
            switchedOn.add (dipTargetName (values, j));
    }

    processor.applyValues (values.data(), makeUndoName ("DIPS  " + t.name));

    auto text = "TEMPLATE  |  " + t.name;
    if (! switchedOn.isEmpty())
        text << "   |   SWITCHED ON FOR: " << switchedOn.joinIntoString (", ");
    setMessage (text);
}

void DipsPage::showSaveDialog()
{
    const TextDialog::Texts texts { "Save DIP template", "Name this RAMP + DIP setup:",
                                    juce::String (defaultTemplateName) + " " + juce::String ((int) userTemplates.size() + 1),
                                    "SAVE", "CANCEL" };
    saveDialog.open (*this, texts,
                     [safe = juce::Component::SafePointer<DipsPage> (this)] (int result, const juce::String& typed)
                     {
                         if (safe != nullptr)
                             safe->templateNameChosen (result, typed);
                     });
}

void DipsPage::templateNameChosen (int result, const juce::String& typed)
{
    // Any result other than 1 (SAVE) leaves the file alone.
    if (result != 1)
        return;

    // Trimmed, uppercased and cut to 32 characters. A blank name falls back to "MY DIPS".
    auto name = typed.trim().toUpperCase().substring (0, maxNameLength);
    if (name.isEmpty())
        name = defaultTemplateName;

    // The file is read again and the template of that name replaced, so nothing another window
    // saved meanwhile is lost.
    takeFileResult (saveUserTemplate (templateFromValues (processor.currentValues(), name)),
                    "SAVED TEMPLATE  |  " + name, "TEMPLATE NOT SAVED  |  " + name);
}

void DipsPage::takeFileResult (const UserTemplatesWrite& result, const juce::String& done, const juce::String& failed)
{
    // The list is replaced with what the write returned, whether or not the save or delete worked.
    userTemplates = result.templates;
    setMessage (result.saved ? done : failed);

    if (result.note.isNotEmpty())
    {
        // The status text is also written by the processor's timer, under this lock.
        const juce::ScopedLock sl (processor.messageSideLock);
        processor.postStatus (result.note);
    }
}

DipTemplate DipsPage::templateFromValues (const ParamVector& v, const juce::String& name)
{
    DipTemplate t;
    t.name = name;
    // Shape is clamped into 1..5. Rate is stored as its rounded choice.
    t.shape = juce::jlimit (1, maxShape, roundedValue (v[param::rampShape]));
    t.rate = roundedValue (v[param::rampRate]);

    std::array<bool, numWakeableGroups> used {};
    bool anyFollowsSteps = false;
    for (int j = 0; j < param::numDips; ++j)
    {
        // DIPs that are off are skipped, so their entries keep the template's defaults.
        if (! (v[(size_t) param::dipOn (j)] >= 0.5f))
            continue;

        const float depth = v[(size_t) param::dipDepth (j)];
        // A depth within 0.001 of zero saves as +0.001, whatever its sign, so the DIP stays on
        // when applied.
        t.depth[(size_t) j] = std::abs (depth) < smallestSavedDepth ? smallestSavedDepth : depth;

        const int source = roundedValue (v[(size_t) param::dipSource (j)]);
        t.followsSteps[(size_t) j] = source == Dip::stepsSource;
        t.followsEnv[(size_t) j] = source == Dip::envSource;
        anyFollowsSteps = anyFollowsSteps || t.followsSteps[(size_t) j];

        const int g = (int) dipTargets[(size_t) j].group;
        // Only groups below numWakeableGroups are recorded for waking.
        if (g < numWakeableGroups)
            used[(size_t) g] = true;
    }

    // Steps are saved when the gate is above 0.001 or any saved DIP follows STEPS.
    if (v[param::seqGate] > closedGate || anyFollowsSteps)
    {
        t.hasSteps = true;
        for (int i = 0; i < param::numSteps; ++i)
            t.steps[(size_t) i] = v[(size_t) param::step (i)];
        // Saved as the rounded length choice plus one.
        t.stepLength = roundedValue (v[param::seqLength]) + 1;
        t.stepRate = roundedValue (v[param::seqRate]);
        t.stepGlide = v[param::seqGlide];
        t.stepGate = v[param::seqGate];
    }

    for (int g = 0; g < numWakeableGroups; ++g)
    {
        // Wake settings are saved only for groups a saved DIP uses that are awake now.
        if (! used[(size_t) g] || isAsleep (v, (Group) g))
            continue;
        for (int index : groupWakeParams ((Group) g))
            t.wake.push_back ({ index, v[(size_t) index] });
    }
    return t;
}

//==============================================================================
juce::PopupMenu DipsPage::buildPatternsMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("STEP PATTERNS");
    const auto& patterns = buildPatterns();
    for (size_t n = 0; n < patterns.size(); ++n)
        menu.addItem ((int) n + 1, patterns[n].name);
    return menu;
}

void DipsPage::showPatterns (juce::Component& at)
{
    buildPatternsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&at),
                                       [safe = juce::Component::SafePointer<DipsPage> (this)] (int result)
                                       {
                                           if (safe != nullptr)
                                               safe->patternMenuChosen (result);
                                       });
}

void DipsPage::patternMenuChosen (int result)
{
    const auto& patterns = buildPatterns();
    // Dismissal (0) and any id past the list are ignored.
    if (result < 1 || result > (int) patterns.size())
        return;

    const auto& pattern = patterns[(size_t) (result - 1)];
    auto values = processor.currentValues();
    // The pattern is written into a copy of the current values and applied as one undo step named
    // after it.
    writePattern (values, pattern);
    processor.applyValues (values.data(), makeUndoName ("STEPS  " + pattern.name));
    setMessage ("STEPS  |  " + pattern.name);
}

} // namespace qorv::kyt::ui
