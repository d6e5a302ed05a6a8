#pragma once

#include "content/UserDipTemplates.h"
#include "ui/editor/DipStrip.h"
#include "ui/editor/RampDisplay.h"
#include "ui/editor/StepEditor.h"
#include "ui/editor/TextDialog.h"
#include "ui/look/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Page 3: what moves the sound by itself. RAMP (shape, rate, a live trace), STEPS (rate,
    length, the step editor, ready-made patterns, a random pattern, CLEAR, GLIDE and GATE) and
    the DIP BANK (sixteen DIP strips, the DIP templates menu, random DIPs, CLEAR). A line over
    the DIP BANK says what the last page action did, or, until the first one, which template
    the settings equal. Every page action is one named undo step. A 250 ms poll keeps that line
    and the strips' names (which follow the COLOR and MOTION effects) current.
    Message thread only. */
class DipsPage : public juce::Component,
                 public juce::Timer
{
public:
    explicit DipsPage (QorvKytProcessor& processor);
    ~DipsPage() override;

    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The sections' CLEAR and RANDOM keys.
    void clearDips();
    void randomDips();
    void clearSteps();
    void randomSteps();

    // DIP TEMPLATES: the menu at the TEMPLATE key, split into builder and result handler so both
    // can be checked without a display. The handler resolves ids against the lists the menu was
    // built from.
    void showTemplates();
    juce::PopupMenu buildTemplatesMenu (const std::vector<DipTemplate>& factory,
                                        const std::vector<DipTemplate>& user) const;
    void templateMenuChosen (int result, const std::vector<DipTemplate>& factory,
                             const std::vector<DipTemplate>& user);
    /** The template over the current settings as one undo step, waking the effects it needs. */
    void applyTemplate (const DipTemplate& t);
    /** Opens the dialog that names the current setup; its result goes to templateNameChosen. */
    void showSaveDialog();
    /** Saves the current setup as the user's template named typed (result 1) or does nothing. */
    void templateNameChosen (int result, const juce::String& typed);

    // STEP PATTERNS: the menu at the PATTERNS key.
    void showPatterns (juce::Component& at);
    static juce::PopupMenu buildPatternsMenu();
    void patternMenuChosen (int result);

    /** Menu ids of the DIP TEMPLATES menu. */
    static constexpr int saveItem = 1;
    static constexpr int noUserTemplatesItem = -1;
    static constexpr int firstFactoryItem = 100;
    static constexpr int firstUserItem = 300;
    /** The id of "delete user template 0" for a list of numUser templates: 500, or past the
        user items when there are more than 200 of them, so no two items share an id. */
    static int firstDeleteItem (int numUser) noexcept;

    /** The template that holds the current RAMP + DIP setup: shape and rate, every DIP that is
        on with its depth (never 0, so it stays on) and source, the steps when the gate is up or a
        DIP follows them, and the settings of every effect that a DIP of it moves and that is on. */
    static DipTemplate templateFromValues (const ParamVector& values, const juce::String& name);

    /** The text over the DIP BANK: the last action's message, else "TEMPLATE  |  " and the
        template the settings equal, else nothing. */
    juce::String messageLine() const;
    /** Where that line is drawn, in page coordinates. */
    juce::Rectangle<int> messageArea() const;

    QorvKytProcessor& processor;
    Section rampSection { "RAMP" };
    Section stepsSection { "STEPS" };
    Section bankSection { "DIP BANK" };
    RampDisplay rampDisplay;
    StepEditor stepEditor;
    std::vector<std::unique_ptr<Dip>> dips;
    juce::TextButton* templatesButton = nullptr; // owned by the DIP BANK's header
    juce::TextButton* patternsButton = nullptr;  // owned by the STEPS header
    juce::String message;
    juce::String templateName;
    int lastEffectKey = -1;
    std::vector<DipTemplate> userTemplates;
    /** The save dialog; taken down with the page, so with the editor. */
    TextDialog saveDialog;

    static constexpr int pollMs = 250;
    static constexpr int maxNameLength = 32;

private:
    /** Parameters indexOf (0) .. indexOf (count - 1) to 0, as one undo step of that name. */
    void zeroAsOneStep (int count, int (*indexOf) (int), const char* undoName);
    juce::TextButton* addHeaderButton (Section& section, const juce::String& text, const juce::String& tooltip);
    /** Shows what a write to the templates file did: the result's templates become the page's,
        the line says whether it worked, and a note goes to the status line. */
    void takeFileResult (const UserTemplatesWrite& result, const juce::String& done, const juce::String& failed);
    void setMessage (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE (DipsPage)
};

} // namespace qorv::kyt::ui
