// The DIPS page: its layout, the step editor (drawing, one undo step per draw, gestures that
// always close), the DIP strips bound to their parameters and MIDI targets, the RAMP trace, the
// page actions, the templates and patterns menus with their results, the user's templates file
// as the page changes it, the save dialog's life; and its pictures for review.

#include "ByName.h"
#include "EditorHarness.h"
#include "MenuItems.h"

#include "content/StepPatterns.h"
#include "content/UserDipTemplates.h"
#include "model/EffectType.h"
#include "model/ParamMaths.h"
#include "ui/editor/DipsPage.h"
#include "ui/look/HelpTexts.h"

#include <set>

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::GestureCounter;
using qorv::test::MouseDriver;
using qorv::test::menuItems;
using qorv::test::snapshot;
using qorv::test::submenuOf;

namespace
{
    constexpr double rate = qorv::test::playRate;

    const DipTemplate& factoryTemplate (const char* name)
    {
        return qorv::test::byName (factoryDipTemplates(), name);
    }

    int factoryIndex (const char* name)
    {
        return qorv::test::indexByName (factoryDipTemplates(), name);
    }

    DipTemplate userTemplate (const juce::String& name, int dip, float depth)
    {
        DipTemplate t;
        t.name = name;
        t.shape = 3;
        t.rate = 5;
        t.depth[(size_t) dip] = depth;
        return t;
    }

    struct DipsFixture : qorv::test::PartHarness
    {
        /** Renders silence for a time, so the engine publishes its modulators. */
        void run (double seconds) { qorv::test::playSilence (processor, seconds); }
    };

    /** The full editor on the DIPS page, so gestures are named as in use. */
    struct DipsEditorFixture : qorv::test::EditorHarness
    {
        DipsEditorFixture()
        {
            editor->showPage (3);
            mouse();
        }

        DipsPage& page() { return editor->dipsPage; }
    };

    // The step editor of the page at 952 x 552: 468 x 136, a plot 448 x 104 from (10, 10).
    constexpr float plotTop = 10.0f, plotHeight = 104.0f;

    juce::Point<float> stepPoint (int column, int columns, float value)
    {
        const float cw = 448.0f / (float) columns;
        return { 10.0f + cw * ((float) column + 0.5f), plotTop + (1.0f - value) * plotHeight };
    }
} // namespace

//==============================================================================
TEST_F (DipsFixture, SectionsStripsAndDisplaysSitWhereThePageSizeSays)
{
    DipsPage page (processor);
    page.setSize (952, 552);

    EXPECT_EQ (page.rampSection.getBounds(), juce::Rectangle<int> (0, 0, 300, 196));
    EXPECT_EQ (page.stepsSection.getBounds(), juce::Rectangle<int> (312, 0, 640, 196));
    EXPECT_EQ (page.bankSection.getBounds(), juce::Rectangle<int> (0, 208, 952, 344));
    EXPECT_EQ (page.rampDisplay.getBounds(), juce::Rectangle<int> (14, 52, 272, 132));
    EXPECT_EQ (page.stepEditor.getBounds(), juce::Rectangle<int> (14, 50, 468, 136));
    EXPECT_EQ (page.stepEditor.getParentComponent(), &page.stepsSection);
    EXPECT_EQ (page.rampDisplay.getParentComponent(), &page.rampSection);

    ASSERT_EQ (page.dips.size(), 16u);
    for (int j = 0; j < 16; ++j)
    {
        const auto& dip = *page.dips[(size_t) j];
        EXPECT_EQ (dip.index, j);
        EXPECT_EQ (dip.getBounds(), juce::Rectangle<int> (12 + (j % 8) * 116, 48 + (j / 8) * 144, 116, 144)) << j;
        EXPECT_EQ (dip.switchArea, juce::Rectangle<int> (47, 16, 22, 40));
        EXPECT_EQ (dip.depthSlider.getBounds(), juce::Rectangle<int> (8, 116, 100, 22));
        EXPECT_EQ (dip.sourceArea, juce::Rectangle<int> (8, 93, 100, 15));
    }

    // GLIDE and GATE right of the step editor.
    ASSERT_EQ (page.stepsSection.controls.size(), 2u);
    EXPECT_EQ (dynamic_cast<Knob&> (*page.stepsSection.controls[0]).index, param::seqGlide);
    EXPECT_EQ (dynamic_cast<Knob&> (*page.stepsSection.controls[1]).index, param::seqGate);
    EXPECT_EQ (page.stepsSection.controls[0]->getX(), 488);

    // Header rows left to right, and the keys' MIDI actions.
    auto headerTexts = [] (Section& s)
    {
        std::vector<std::pair<int, juce::String>> row;
        for (auto& c : s.headerControls)
        {
            juce::String text = "chip";
            if (auto* b = dynamic_cast<juce::TextButton*> (c.get()))
                text = b->getButtonText();
            row.push_back ({ c->getX(), text });
        }
        std::sort (row.begin(), row.end(), [] (auto& a, auto& b) { return a.first < b.first; });
        juce::StringArray texts;
        for (auto& [x, t] : row)
            texts.add (t);
        return texts.joinIntoString (" ");
    };
    EXPECT_EQ (headerTexts (page.rampSection), "chip chip");
    EXPECT_EQ (headerTexts (page.stepsSection), "chip chip PATTERNS RANDOM CLEAR");
    EXPECT_EQ (headerTexts (page.bankSection), "TEMPLATE RANDOM CLEAR");
    EXPECT_EQ ((int) page.stepsSection.headerControls[3]->getProperties()["midiTarget"], 100002);
    EXPECT_EQ ((int) page.bankSection.headerControls[1]->getProperties()["midiTarget"], 100001);
    EXPECT_EQ (page.templatesButton, page.bankSection.headerControls[0].get());

    // The message line ends 12 px before the TEMPLATE key.
    EXPECT_EQ (page.messageArea(),
               juce::Rectangle<int> (130, 218, page.templatesButton->getX() - 142, 22));

    page.setSize (280, 552);
    EXPECT_EQ (page.rampSection.getBounds(), juce::Rectangle<int> (0, 0, 280, 196));
    EXPECT_EQ (page.stepsSection.getWidth(), 0);
    page.setSize (952, 100);
    EXPECT_EQ (page.bankSection.getHeight(), 0);
    EXPECT_EQ (page.dips[0]->getHeight(), 0);
}

TEST_F (DipsFixture, SectionsSwitchAndResetTheirModules)
{
    DipsPage page (processor);
    EXPECT_EQ (page.rampSection.onParam, param::rampOn);
    EXPECT_EQ (page.stepsSection.onParam, param::stepsOn);
    EXPECT_EQ (page.bankSection.onParam, -1);

    // RESET of the DIP BANK brings all 48 DIP parameters back; of STEPS the settings and steps.
    for (int j = 0; j < 16; ++j)
    {
        set (param::dipOn (j), 1.0f);
        set (param::dipDepth (j), -0.3f);
        set (param::dipSource (j), 2.0f);
    }
    set (param::rampShape, 3.0f);
    page.bankSection.moduleMenuChosen (2);
    const auto defaults = paramDefaults();
    for (int j = 0; j < 16; ++j)
        for (int i : { param::dipOn (j), param::dipDepth (j), param::dipSource (j) })
            EXPECT_EQ (plain (i), defaults[(size_t) i]) << paramSpecs()[(size_t) i].id;
    EXPECT_EQ (plain (param::rampShape), 3.0f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "RESET DIP BANK");

    for (int i : { (int) param::seqRate, (int) param::seqLength, (int) param::seqGlide, (int) param::seqGate,
                   param::step (0), param::step (40), param::step (63) })
        set (i, 0.75f * paramSpecs()[(size_t) i].maxValue);
    page.stepsSection.moduleMenuChosen (2);
    for (int i : { (int) param::seqRate, (int) param::seqLength, (int) param::seqGlide, (int) param::seqGate,
                   param::step (0), param::step (40), param::step (63) })
        EXPECT_EQ (plain (i), defaults[(size_t) i]) << paramSpecs()[(size_t) i].id;

    page.rampSection.moduleMenuChosen (2);
    EXPECT_EQ (plain (param::rampShape), defaults[param::rampShape]);

    // STEPS off dims the step editor with the rest of the section.
    set (param::stepsOn, 0.0f);
    EXPECT_NEAR (page.stepEditor.getAlpha(), Section::offAlpha, 0.01f);
}

//==============================================================================
TEST_F (DipsFixture, StepEditorShowsAsManyColumnsAsThePatternNeeds)
{
    StepEditor editor (processor);
    editor.setSize (468, 136);

    struct Case
    {
        float seqLength;
        int playing, columns;
    };
    for (const auto& c : { Case { 0.0f, 1, 16 }, Case { 15.0f, 16, 16 }, Case { 16.0f, 17, 32 },
                           Case { 31.0f, 32, 32 }, Case { 32.0f, 33, 64 }, Case { 63.0f, 64, 64 } })
    {
        set (param::seqLength, c.seqLength);
        EXPECT_EQ (editor.playingLength(), c.playing) << c.seqLength;
        EXPECT_EQ (StepEditor::visibleSteps (editor.playingLength()), c.columns) << c.seqLength;

        // Every point names a step, also right of the last bar, left of the first and below.
        const float cw = 448.0f / (float) c.columns;
        EXPECT_EQ (editor.targetAt ({ 0, 50 }), param::step (0));
        EXPECT_EQ (editor.targetAt ({ 467, 135 }), param::step (c.columns - 1));
        EXPECT_EQ (editor.targetAt ({ (int) (10.0f + cw * 2.5f), 5 }), param::step (2));
    }

    // Steps 1..16 and 17..64 lie on both sides of the sixteen DIP sources.
    EXPECT_EQ (StepEditor::stepParameterIndex (0), 78);
    EXPECT_EQ (StepEditor::stepParameterIndex (15), 93);
    EXPECT_EQ (StepEditor::stepParameterIndex (16), 110);
    EXPECT_EQ (StepEditor::stepParameterIndex (63), 157);
}

TEST_F (DipsEditorFixture, ADragSetsTheStepsItCrossesAsOneNamedUndoStep)
{
    auto& editorOfSteps = page().stepEditor;
    ASSERT_EQ (editorOfSteps.getWidth(), 468);
    ASSERT_EQ (plain (param::seqLength), 15.0f); // 16 columns

    // Top of column 2, then one drag event to the bottom of column 6: a straight line.
    GestureCounter gestures (processor);
    mouse().press (editorOfSteps, stepPoint (2, 16, 1.0f));
    EXPECT_EQ (gestures.openParameters(), 64); // all steps, also those the drag never reaches
    mouse().dragTo (editorOfSteps, stepPoint (6, 16, 0.0f));
    mouse().release (editorOfSteps, stepPoint (6, 16, 0.0f));
    EXPECT_EQ (gestures.openParameters(), 0);

    const float expected[] { 1.0f, 0.75f, 0.5f, 0.25f, 0.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (plain (param::step (2 + i)), expected[i], 1.0e-4f) << i;
    EXPECT_EQ (plain (param::step (1)), 0.0f);
    EXPECT_EQ (plain (param::step (7)), 0.0f);

    // One step, named from the lowest step that changed.
    EXPECT_EQ (steps(), 1);
    EXPECT_EQ (lastStep(), "STEP 3 + 3 MORE"); // step 7 was 0 and stays 0

    // A long drag back and forth over drawn columns rewrites them and is still one step.
    mouse().press (editorOfSteps, stepPoint (0, 16, 0.5f));
    for (int k = 0; k < 40; ++k)
        mouse().dragTo (editorOfSteps, stepPoint (k % 2 == 0 ? 15 : 0, 16, (float) (k % 5) / 4.0f));
    mouse().dragTo (editorOfSteps, stepPoint (15, 16, 1.0f));
    mouse().release (editorOfSteps, stepPoint (15, 16, 1.0f));
    EXPECT_EQ (steps(), 2);
    EXPECT_EQ (gestures.openParameters(), 0);

    processor.undoManager.undo();
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (plain (param::step (2 + i)), expected[i], 1.0e-4f) << i;
    processor.undoManager.undo();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (plain (param::step (i)), 0.0f) << i;
}

TEST_F (DipsEditorFixture, StepEditorPressesOutsideThePlotClampAndTheRightButtonDrawsNothing)
{
    auto& editorOfSteps = page().stepEditor;
    GestureCounter gestures (processor);

    // Above the plot: 1; on or below its bottom edge: 0; left of the first bar: column 0.
    mouse().click (editorOfSteps, { 2.0f, 2.0f });
    EXPECT_EQ (plain (param::step (0)), 1.0f);
    mouse().click (editorOfSteps, { 466.0f, plotTop + plotHeight });
    EXPECT_EQ (plain (param::step (15)), 0.0f);
    set (param::step (15), 0.5f);
    mouse().click (editorOfSteps, { 466.0f, 134.0f });
    EXPECT_EQ (plain (param::step (15)), 0.0f);

    const int before = steps();
    mouse().press (editorOfSteps, stepPoint (4, 16, 0.8f), {}, true);
    mouse().dragTo (editorOfSteps, stepPoint (8, 16, 0.8f));
    mouse().release (editorOfSteps, stepPoint (8, 16, 0.8f));
    for (int i = 4; i <= 8; ++i)
        EXPECT_EQ (plain (param::step (i)), 0.0f) << i;
    EXPECT_EQ (steps(), before);
    EXPECT_EQ (gestures.openParameters(), 0);

    // Steps beyond the length keep their values and come back into play unchanged.
    set (param::seqLength, 31.0f);
    mouse().click (editorOfSteps, stepPoint (20, 32, 0.5f));
    EXPECT_NEAR (plain (param::step (20)), 0.5f, 0.01f);
    set (param::seqLength, 15.0f);
    set (param::seqLength, 31.0f);
    EXPECT_NEAR (plain (param::step (20)), 0.5f, 0.01f);
}

TEST_F (DipsFixture, ClosingTheWindowMidDrawLeavesNoGestureOpen)
{
    GestureCounter gestures (processor);
    auto steps = std::make_unique<StepEditor> (processor);
    auto& m = show (*steps, { 0, 0, 468, 136 });
    m.press (*steps, { 60.0f, 40.0f });
    m.dragTo (*steps, { 200.0f, 80.0f });
    EXPECT_EQ (gestures.openParameters(), 64);
    EXPECT_TRUE (steps->drawing);

    steps.reset(); // the host closes the window before the release
    EXPECT_EQ (gestures.openParameters(), 0);
    m.release (window, { 200.0f, 80.0f });
    EXPECT_EQ (gestures.openParameters(), 0);
}

TEST_F (DipsFixture, StepEditorLightsThePlayingStepWithinTheLengthOnly)
{
    useSkin (qorvSkin);
    const auto& p = currentPalette();
    StepEditor editor (processor);
    editor.setSize (468, 136);
    for (int i = 0; i < 64; ++i)
        set (param::step (i), 1.0f);

    auto columnColour = [&] (int column, int columns)
    {
        const auto image = snapshot (editor);
        const auto c = stepPoint (column, columns, 0.5f).roundToInt();
        return image.getPixelAt (c.x, c.y);
    };

    processor.engine.telemetry.stepIndex.store (3);
    EXPECT_LE (qorv::test::colourDistance (columnColour (3, 16), p.accent2), 4);
    EXPECT_LE (qorv::test::colourDistance (columnColour (4, 16), p.accent), 4);

    // Length 20: 32 columns, the last 12 dimmed; a playing step past the length is not lit.
    set (param::seqLength, 19.0f);
    processor.engine.telemetry.stepIndex.store (25);
    EXPECT_GT (qorv::test::colourDistance (columnColour (25, 32), p.accent2), 40);
    EXPECT_GT (qorv::test::colourDistance (columnColour (25, 32), p.accent), 40);
    EXPECT_LE (qorv::test::colourDistance (columnColour (19, 32), p.accent), 4);
}

//==============================================================================
TEST_F (DipsFixture, EveryDipStripIsBoundToItsThreeParametersAndTargets)
{
    for (int j = 0; j < 16; ++j)
    {
        Dip dip (processor, j);
        dip.setSize (116, 144);
        const auto n = juce::String (j + 1);

        // MIDI learn: the switch on the strip, the depth on its slider, the source on the picker.
        EXPECT_EQ (midiTargetOf (&dip, { 58.0f, 30.0f }), param::dipOn (j)) << n;
        EXPECT_EQ (midiTargetOf (&dip.depthSlider, { 50.0f, 11.0f }), param::dipDepth (j)) << n;
        EXPECT_EQ (midiTargetOf (&dip, { 58.0f, 100.0f }), param::dipSource (j)) << n;
        EXPECT_EQ (dip.targetAt ({ 58, 30 }), -1);

        // The user counts the DIPs from 1 in every text: tooltip, MIDI learn name, undo names.
        EXPECT_TRUE (dip.tooltipAt ({ 58, 30 }).startsWith ("DIP " + n + ":")) << dip.tooltipAt ({ 58, 30 });
        EXPECT_EQ (midiTargetName (param::dipOn (j)), "DIP " + n);
        EXPECT_EQ (midiTargetName (param::dipSource (j)), "DIP " + n + " SOURCE");

        // The host moves all three; the strip follows.
        set (param::dipOn (j), 1.0f);
        set (param::dipDepth (j), -0.35f);
        set (param::dipSource (j), 2.0f);
        EXPECT_TRUE (dip.on) << n;
        EXPECT_TRUE (dip.depthSlider.isEnabled()) << n;
        EXPECT_NEAR (dip.depthSlider.getValue(), -0.35, 1.0e-4) << n;
        EXPECT_EQ (dip.source, Dip::envSource) << n;

        set (param::dipOn (j), 0.0f);
        EXPECT_FALSE (dip.on) << n;
        EXPECT_FALSE (dip.depthSlider.isEnabled()) << n;

        // The slider moves the depth parameter.
        dip.depthSlider.setValue (0.6, juce::sendNotificationSync);
        EXPECT_NEAR (plain (param::dipDepth (j)), 0.6f, 1.0e-4f) << n;
    }
}

TEST_F (DipsFixture, StripClicksSwitchTheDipOrPickTheSourceAsOneStepEach)
{
    Dip dip (processor, 4);
    auto& m = show (dip, { 0, 0, 116, 144 });
    processor.undoManager.clearUndoHistory();
    const int on = param::dipOn (4), source = param::dipSource (4);

    // The number, the switch, the name and the depth text all switch the DIP.
    int expectedSteps = 0;
    for (const float y : { 10.0f, 36.0f, 70.0f, 85.0f, 113.0f })
    {
        const float before = plain (on);
        m.click (dip, { 58.0f, y });
        EXPECT_EQ (plain (on), 1.0f - before) << y;
        EXPECT_EQ (steps(), ++expectedSteps) << y;
    }

    // Within 2 px above the slider: nothing. The right button: nothing.
    for (const float y : { 114.0f, 115.0f })
    {
        const float before = plain (on);
        m.click (dip, { 58.0f, y });
        EXPECT_EQ (plain (on), before) << y;
    }
    m.click (dip, { 58.0f, 36.0f }, {}, true);
    m.click (dip, { 90.0f, 100.0f }, {}, true);
    EXPECT_EQ (steps(), expectedSteps);

    // The picker's thirds, and up to 2 px beyond its ends.
    struct Case
    {
        float x, y;
        int source;
    };
    for (const auto& c : { Case { 20.0f, 100.0f, 0 }, Case { 58.0f, 100.0f, 1 }, Case { 100.0f, 100.0f, 2 },
                           Case { 6.0f, 100.0f, 0 }, Case { 109.0f, 92.0f, 2 }, Case { 50.0f, 109.0f, 1 } })
    {
        m.click (dip, { c.x, c.y });
        EXPECT_EQ ((int) plain (source), c.source) << c.x << " " << c.y;
        EXPECT_EQ (dip.source, c.source);
    }

    // Tooltips by area: the source's help on the picker, the switch's elsewhere.
    EXPECT_EQ (dip.tooltipAt ({ 58, 100 }), helpText (source));
    EXPECT_EQ (dip.tooltipAt ({ 7, 92 }), helpText (source));
    EXPECT_EQ (dip.tooltipAt ({ 58, 36 }), helpText (on));
    EXPECT_TRUE (dip.depthSlider.getTooltip().isEmpty());
    EXPECT_TRUE (helpText (on).contains ("DIP 5")); // the user counts the DIPs from 1

    // Double-click on the slider: depth 0, read as 0% without a sign.
    set (on, 1.0f);
    m.doubleClick (dip.depthSlider, MouseDriver::centreOf (dip.depthSlider).translated (30.0f, 0.0f));
    EXPECT_EQ (plain (param::dipDepth (4)), 0.0f);
}

TEST (DipStripText, DepthReadsSignedPerCentAfterItsPrefix)
{
    struct Case
    {
        float depth;
        const char* prefix;
        const char* text;
    };
    for (const auto& c : { Case { 0.35f, "", "+35%" }, Case { -0.2f, "", "-20%" }, Case { 0.0f, "", "0%" },
                           Case { 0.005f, "", "+1%" }, Case { -0.004f, "", "0%" }, Case { 0.35f, "COLOR", "COLOR  +35%" },
                           Case { -1.0f, "MOTION", "MOTION  -100%" }, Case { std::nanf (""), "", "0%" } })
        EXPECT_EQ (Dip::depthText (c.depth, c.prefix), c.text) << c.depth;
}

TEST_F (DipsFixture, StripsDrawTheirNumberFromOneAndTheLoadedEffectsKnobNames)
{
    useSkin (qorvSkin);
    const auto& p = currentPalette();
    DipsPage page (processor);
    page.setSize (952, 552);
    page.timerCallback();
    const int startKey = page.lastEffectKey;
    EXPECT_EQ (startKey, 0);

    set (param::colorType, (float) EffectType::Drive);
    page.timerCallback();
    EXPECT_EQ (page.lastEffectKey, 100);
    EXPECT_EQ (dipTargetName (processor.currentValues(), 7), "DRIVE");

    // An on strip lights its switch knob up top in accent; an off one shows it low in dimText.
    set (param::dipOn (7), 1.0f);
    const auto image = snapshot (*page.dips[7]);
    EXPECT_LE (qorv::test::colourDistance (image.getPixelAt (58, 16 + 11), p.accent), 4);
    const auto off = snapshot (*page.dips[8]);
    EXPECT_LE (qorv::test::colourDistance (off.getPixelAt (58, 16 + 29), p.dimText), 4);
    // Its number, 9, is drawn (the strip of index 8).
    EXPECT_GT (qorv::test::countNear (off, { 50, 4, 16, 14 }, p.dimText, 40), 3);
}

//==============================================================================
TEST_F (DipsFixture, RampTraceFollowsTheShapeAndTheRate)
{
    RampDisplay display (processor);
    display.setSize (272, 132);
    processor.prepareToPlay (rate, 512);

    // One tick of the display per 33 ms of audio; the drops of a RISE count its periods.
    auto trace = [&] (float shape, float rateChoice)
    {
        set (param::rampShape, shape);
        set (param::rampRate, rateChoice);
        for (int i = 0; i < RampDisplay::historySize; ++i)
        {
            run (0.033);
            display.timerCallback();
        }
        std::vector<float> values;
        for (int i = 0; i < RampDisplay::historySize; ++i)
            values.push_back (display.history[(size_t) ((display.writeIndex + i) % RampDisplay::historySize)]);
        return values;
    };
    auto jumps = [] (const std::vector<float>& v, float sign)
    {
        int n = 0;
        for (size_t i = 1; i < v.size(); ++i)
            n += sign * (v[i] - v[i - 1]) > 0.5f ? 1 : 0;
        return n;
    };

    // 120 BPM: 1/4 is 0.5 s, so 3.17 s hold six periods; 1/2 three.
    const auto quarter = trace (2.0f, 4.0f);
    EXPECT_NEAR (jumps (quarter, -1.0f), 6, 1);
    EXPECT_EQ (jumps (quarter, 1.0f), 0);
    for (float v : quarter)
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << v;

    const auto half = trace (2.0f, 5.0f);
    EXPECT_NEAR (jumps (half, -1.0f), 3, 1);

    const auto falling = trace (3.0f, 4.0f);
    EXPECT_NEAR (jumps (falling, 1.0f), 6, 1);
    EXPECT_EQ (jumps (falling, -1.0f), 0);

    // The trace lies on the picture in accent; the dot at the right end in text.
    useSkin (qorvSkin);
    const auto& p = currentPalette();
    const auto lit = snapshot (display);
    EXPECT_GT (qorv::test::countNear (lit, { 14, 12, 244, 108 }, p.accent, 30), 150);

    // OFF: the ring fills with gaps, and only the hint is drawn.
    const auto off = trace (0.0f, 4.0f);
    for (float v : off)
        EXPECT_LT (v, 0.0f);
    const auto hint = snapshot (display);
    EXPECT_EQ (qorv::test::countNear (hint, { 14, 12, 244, 108 }, p.accent, 30), 0);
    EXPECT_GT (qorv::test::countNear (hint, { 14, 12, 244, 108 }, p.dimText, 30), 100);

    // Back on: the trace grows from the right, the OFF samples leave a gap.
    set (param::rampShape, 2.0f);
    for (int i = 0; i < 10; ++i)
    {
        run (0.033);
        display.timerCallback();
    }
    const auto growing = snapshot (display);
    EXPECT_EQ (qorv::test::countNear (growing, { 14, 12, 180, 108 }, p.accent, 30), 0);
    EXPECT_GT (qorv::test::countNear (growing, { 230, 12, 28, 108 }, p.accent, 30), 10);
    bool clicks = true, childClicks = true;
    display.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks); // transparent to the mouse
}

//==============================================================================
TEST_F (DipsFixture, ClearAndRandomAreNamedStepsThatSayWhatTheyDid)
{
    DipsPage page (processor);
    page.setSize (952, 552);
    processor.undoManager.clearUndoHistory();

    for (int j : { 2, 9 })
    {
        set (param::dipOn (j), 1.0f);
        set (param::dipDepth (j), -0.4f);
        set (param::dipSource (j), 1.0f);
    }
    page.clearDips();
    EXPECT_EQ (lastStep(), "DIPS CLEARED");
    EXPECT_EQ (page.message, "CLEARED  |  every DIP off");
    for (int j : { 2, 9 })
    {
        EXPECT_EQ (plain (param::dipOn (j)), 0.0f);
        EXPECT_NEAR (plain (param::dipDepth (j)), -0.4f, 1.0e-4f); // switching it on again brings it back
        EXPECT_EQ (plain (param::dipSource (j)), 1.0f);
    }

    // Everything already off: nothing written, the message still set.
    const int before = steps();
    page.message.clear();
    page.clearDips();
    EXPECT_EQ (steps(), before);
    EXPECT_EQ (page.message, "CLEARED  |  every DIP off");

    set (param::seqLength, 40.0f);
    set (param::seqRate, 5.0f);
    set (param::seqGlide, 0.3f);
    set (param::seqGate, 0.6f);
    for (int i = 0; i < 64; ++i)
        set (param::step (i), 0.5f);
    page.clearSteps();
    EXPECT_EQ (lastStep(), "STEPS CLEARED");
    EXPECT_EQ (page.message, "STEPS  |  CLEARED");
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (plain (param::step (i)), 0.0f) << i;
    EXPECT_EQ (plain (param::seqLength), 40.0f);
    EXPECT_EQ (plain (param::seqRate), 5.0f);
    EXPECT_NEAR (plain (param::seqGlide), 0.3f, 1.0e-4f);
    EXPECT_NEAR (plain (param::seqGate), 0.6f, 1.0e-4f);

    page.randomDips();
    EXPECT_EQ (lastStep(), "DIPS RANDOM");
    EXPECT_TRUE (page.message.startsWith ("RANDOM  |  ")) << page.message;
    EXPECT_GT (page.message.length(), 12);

    page.randomSteps();
    EXPECT_EQ (lastStep(), "STEPS RANDOM");
    EXPECT_EQ (page.message, "STEPS  |  RANDOM PATTERN, " + juce::String ((int) plain (param::seqLength) + 1) + " STEPS");
}

TEST_F (DipsFixture, TheLineShowsTheMatchingTemplateUntilTheFirstAction)
{
    saveUserTemplates ({ userTemplate ("MINE", 3, 0.4f) });
    DipsPage page (processor);
    page.setSize (952, 552);

    page.timerCallback();
    EXPECT_TRUE (page.messageLine().isEmpty()); // fresh settings equal no template

    // A user template shows only while no factory template matches.
    processor.applyValues (applyDipTemplate (processor.currentValues(), page.userTemplates[0]).data(), "x");
    page.timerCallback();
    EXPECT_EQ (page.messageLine(), "TEMPLATE  |  MINE");

    processor.applyValues (applyDipTemplate (processor.currentValues(), factoryTemplate ("FOG THROWS")).data(), "x");
    page.timerCallback();
    EXPECT_EQ (page.messageLine(), "TEMPLATE  |  FOG THROWS");

    // From the first action on the line says what the action did, whatever matches later.
    page.clearDips();
    processor.applyValues (applyDipTemplate (processor.currentValues(), factoryTemplate ("TAPE STOP")).data(), "x");
    page.timerCallback();
    EXPECT_EQ (page.templateName, "TAPE STOP");
    EXPECT_EQ (page.messageLine(), "CLEARED  |  every DIP off");

    // It is drawn in dimText over the DIP BANK.
    useSkin (qorvSkin);
    const auto image = snapshot (page);
    EXPECT_GT (qorv::test::countNear (image, page.messageArea(), currentPalette().dimText, 30), 20);
}

//==============================================================================
TEST_F (DipsFixture, TemplatesMenuListsFactoryAndUserTemplatesWithTicks)
{
    // No user templates: a disabled placeholder, no DELETE submenu.
    {
        DipsPage page (processor);
        const auto items = menuItems (page.buildTemplatesMenu (factoryDipTemplates(), page.userTemplates));
        ASSERT_EQ (items.size(), 34u);
        EXPECT_TRUE (items[0].header);
        EXPECT_EQ (items[0].text, "DIP TEMPLATES  |  switch on the effects they need");
        for (int j = 0; j < 30; ++j)
        {
            EXPECT_EQ (items[(size_t) j + 1].id, 100 + j);
            EXPECT_EQ (items[(size_t) j + 1].text, factoryDipTemplates()[(size_t) j].name);
            EXPECT_TRUE (items[(size_t) j + 1].enabled);
            EXPECT_FALSE (items[(size_t) j + 1].ticked);
        }
        EXPECT_TRUE (items[31].separator);
        EXPECT_EQ (items[32].text, "MY TEMPLATES  (none yet)");
        EXPECT_FALSE (items[32].enabled);
        EXPECT_EQ (items[33].id, 1);
        EXPECT_EQ (items[33].text, "SAVE CURRENT AS MY TEMPLATE...");
    }

    // A known templates file, and settings that equal its second template.
    saveUserTemplates ({ userTemplate ("ONE", 0, 0.2f), userTemplate ("TWO", 5, -0.5f) });
    DipsPage page (processor);
    ASSERT_EQ (page.userTemplates.size(), 2u);
    processor.applyValues (applyDipTemplate (processor.currentValues(), page.userTemplates[1]).data(), "x");
    page.timerCallback();
    ASSERT_EQ (page.templateName, "TWO");

    const auto menu = page.buildTemplatesMenu (factoryDipTemplates(), page.userTemplates);
    const auto items = menuItems (menu);
    ASSERT_EQ (items.size(), 35u);
    EXPECT_TRUE (items[32].submenu);
    EXPECT_EQ (items[32].text, "MY TEMPLATES");
    EXPECT_EQ (items[33].id, 1);
    EXPECT_TRUE (items[34].submenu);
    EXPECT_EQ (items[34].text, "DELETE ONE OF MINE");

    const auto mine = menuItems (*submenuOf (menu, "MY TEMPLATES"));
    ASSERT_EQ (mine.size(), 2u);
    EXPECT_EQ (mine[0].id, 300);
    EXPECT_EQ (mine[0].text, "ONE");
    EXPECT_FALSE (mine[0].ticked);
    EXPECT_EQ (mine[1].id, 301);
    EXPECT_TRUE (mine[1].ticked);

    const auto deletion = menuItems (*submenuOf (menu, "DELETE ONE OF MINE"));
    ASSERT_EQ (deletion.size(), 2u);
    EXPECT_EQ (deletion[0].id, 500);
    EXPECT_EQ (deletion[1].id, 501);
    EXPECT_FALSE (deletion[1].ticked); // never

    // A factory template on the line ticks its item.
    processor.applyValues (applyDipTemplate (processor.currentValues(), factoryTemplate ("WEAR OUT")).data(), "x");
    page.timerCallback();
    const auto ticked = menuItems (page.buildTemplatesMenu (factoryDipTemplates(), page.userTemplates));
    for (int j = 0; j < 30; ++j)
        EXPECT_EQ (ticked[(size_t) j + 1].ticked, ticked[(size_t) j + 1].text == "WEAR OUT") << j;
}

TEST_F (DipsFixture, MoreThanTwoHundredUserTemplatesNeverShareAMenuId)
{
    std::vector<DipTemplate> many;
    for (int k = 0; k < 230; ++k)
        many.push_back (userTemplate ("T" + juce::String (k), k % 16, 0.1f + 0.001f * (float) k));

    DipsPage page (processor);
    const auto menu = page.buildTemplatesMenu (factoryDipTemplates(), many);
    std::set<int> ids;
    int count = 0;
    for (const auto* m : { &menu, submenuOf (menu, "MY TEMPLATES"), submenuOf (menu, "DELETE ONE OF MINE") })
        for (const auto& item : menuItems (*m))
            if (item.id > 0)
            {
                ids.insert (item.id);
                ++count;
            }
    EXPECT_EQ ((int) ids.size(), count);
    EXPECT_EQ (DipsPage::firstDeleteItem (2), 500);
    EXPECT_EQ (DipsPage::firstDeleteItem (230), 530);

    // Choosing user template 200 applies it; it is not taken for a deletion.
    saveUserTemplates (many);
    page.templateMenuChosen (500, factoryDipTemplates(), many);
    EXPECT_EQ (loadUserTemplates().size(), 230u);
    EXPECT_TRUE (page.message.startsWith ("TEMPLATE  |  T200")) << page.message;
}

TEST_F (DipsFixture, ChosenTemplatesApplyAsOneNamedStepAndSayWhatTheySwitchedOn)
{
    DipsPage page (processor);
    processor.undoManager.clearUndoHistory();
    const auto& factory = factoryDipTemplates();

    // Dismissed, or an id that names nothing: nothing happens.
    for (int r : { 0, -1, 99, 130, 300, 500, 2 })
        page.templateMenuChosen (r, factory, {});
    EXPECT_EQ (steps(), 0);
    EXPECT_TRUE (page.message.isEmpty());

    // FILTER SWEEP moves COLOR A while COLOR is OFF: it loads the filter and names its knob.
    ASSERT_EQ (plain (param::colorType), 0.0f);
    set (param::seqGate, 0.7f);
    for (int i = 0; i < 64; ++i)
        set (param::step (i), 0.25f);
    page.templateMenuChosen (100 + factoryIndex ("FILTER SWEEP"), factory, {});
    EXPECT_EQ (steps(), 1);
    EXPECT_EQ (lastStep(), "DIPS  FILTER SWEEP");
    EXPECT_EQ (plain (param::colorType), 14.0f);
    EXPECT_EQ (plain (param::dipOn (7)), 1.0f);
    EXPECT_EQ (page.message, "TEMPLATE  |  FILTER SWEEP   |   SWITCHED ON FOR: CUTOFF");
    // No steps in the template: the gate closes, the steps and length stay.
    EXPECT_EQ (plain (param::seqGate), 0.0f);
    EXPECT_EQ (plain (param::step (9)), 0.25f);
    EXPECT_EQ (plain (param::seqLength), 15.0f);

    // SPACE BREATH: SPACE is asleep, MIX is never listed.
    page.templateMenuChosen (100 + factoryIndex ("SPACE BREATH"), factory, {});
    EXPECT_EQ (lastStep(), "DIPS  SPACE BREATH");
    EXPECT_EQ (plain (param::dipOn (15)), 1.0f);
    EXPECT_EQ (page.message, "TEMPLATE  |  SPACE BREATH   |   SWITCHED ON FOR: SPACE");

    // Again, with everything awake: nothing to list.
    page.templateMenuChosen (100 + factoryIndex ("SPACE BREATH"), factory, {});
    EXPECT_EQ (page.message, "TEMPLATE  |  SPACE BREATH");

    // A user template from the menu's own copy.
    const std::vector<DipTemplate> user { userTemplate ("MINE", 11, -0.3f) };
    page.templateMenuChosen (300, factory, user);
    EXPECT_EQ (lastStep(), "DIPS  MINE");
    EXPECT_NEAR (plain (param::dipDepth (11)), -0.3f, 1.0e-4f);
    EXPECT_EQ (page.message, "TEMPLATE  |  MINE   |   SWITCHED ON FOR: AGE");

    // Each is one undo step.
    processor.undoManager.undo();
    EXPECT_EQ (plain (param::dipOn (11)), 0.0f);
}

TEST_F (DipsFixture, PatternsMenuListsTheFactoryPatternsAndAPickIsOneNamedStep)
{
    const auto items = menuItems (DipsPage::buildPatternsMenu());
    ASSERT_EQ (items.size(), 19u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "STEP PATTERNS");
    for (int n = 1; n <= 18; ++n)
    {
        EXPECT_EQ (items[(size_t) n].id, n);
        EXPECT_EQ (items[(size_t) n].text, buildPatterns()[(size_t) n - 1].name);
        EXPECT_TRUE (items[(size_t) n].enabled);
        EXPECT_FALSE (items[(size_t) n].ticked);
    }
    EXPECT_EQ (items[1].text, "SAW UP");
    EXPECT_EQ (items[18].text, "GATE BUILD 64");

    DipsPage page (processor);
    processor.undoManager.clearUndoHistory();
    for (int r : { 0, 19, -3 })
        page.patternMenuChosen (r);
    EXPECT_EQ (steps(), 0);

    set (param::seqLength, 63.0f);
    set (param::seqRate, 6.0f);
    set (param::seqGate, 0.4f);
    page.patternMenuChosen (1);
    EXPECT_EQ (steps(), 1);
    EXPECT_EQ (lastStep(), "STEPS  SAW UP");
    EXPECT_EQ (page.message, "STEPS  |  SAW UP");
    EXPECT_EQ (plain (param::seqLength), 15.0f);
    EXPECT_EQ (plain (param::seqRate), 6.0f);
    EXPECT_NEAR (plain (param::seqGate), 0.4f, 1.0e-4f);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (plain (param::step (i)), buildPatterns()[0].steps[(size_t) i], 1.0e-4f) << i;

    processor.undoManager.undo();
    EXPECT_EQ (plain (param::seqLength), 63.0f);
}

//==============================================================================
TEST_F (DipsFixture, SavedTemplatesHoldTheSetupAndWakeOnlyWhatIsOnAndUsed)
{
    auto v = paramDefaults();
    v[param::rampShape] = 4.0f;
    v[param::rampRate] = 7.0f;
    v[param::dipOn (7)] = 1.0f; // COLOR A while COLOR is OFF
    v[param::dipDepth (7)] = 0.3f;
    v[param::dipOn (15)] = 1.0f; // MIX with depth 0: kept on
    v[param::dipDepth (15)] = 0.0f;
    v[param::dipSource (15)] = 2.0f;
    v[param::dipOn (13)] = 1.0f; // ECHO FB with ECHO on
    v[param::dipDepth (13)] = -0.5f;
    v[param::dipSource (13)] = 1.0f;
    v[param::dipDepth (5)] = 0.9f; // off: not saved
    v[param::echoLevel] = 0.4f;
    v[param::echoFeedback] = 0.7f;
    v[param::qorvMode] = 1.0f; // awake, but no DIP of the template moves it
    v[param::seqGate] = 0.0f;

    auto t = DipsPage::templateFromValues (v, "X");
    EXPECT_EQ (t.name, "X");
    EXPECT_EQ (t.shape, 4);
    EXPECT_EQ (t.rate, 7);
    EXPECT_FLOAT_EQ (t.depth[7], 0.3f);
    EXPECT_FLOAT_EQ (t.depth[15], 0.001f);
    EXPECT_TRUE (t.followsEnv[15]);
    EXPECT_FLOAT_EQ (t.depth[13], -0.5f);
    EXPECT_TRUE (t.followsSteps[13]);
    EXPECT_EQ (t.depth[5], 0.0f);
    // Only ECHO's settings: COLOR is off, QORV is not moved.
    const WakeList echo { { param::echoLevel, 0.4f }, { param::echoDiv, 6.0f }, { param::echoFeedback, 0.7f },
                          { param::echoTone, 0.6f } };
    EXPECT_EQ (t.wake, echo);
    // A DIP follows STEPS, so the steps come along.
    EXPECT_TRUE (t.hasSteps);
    EXPECT_EQ (t.stepLength, 16);
    EXPECT_EQ (t.stepRate, 2);

    // Gate closed and no DIP on STEPS: no steps.
    v[param::dipSource (13)] = 0.0f;
    EXPECT_FALSE (DipsPage::templateFromValues (v, "X").hasSteps);
    v[param::seqGate] = 0.5f;
    EXPECT_TRUE (DipsPage::templateFromValues (v, "X").hasSteps);

    // Applied, the saved template switches the same DIPs on, the depth-0 one included.
    auto fresh = paramDefaults();
    const auto applied = applyDipTemplate (fresh, t);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ (applied[(size_t) param::dipOn (j)] >= 0.5f, j == 15 || j == 7 || j == 13) << j;
    // RAMP OFF saves as BOUNCE, so the template always moves something.
    v[param::rampShape] = 0.0f;
    EXPECT_EQ (DipsPage::templateFromValues (v, "X").shape, 1);
}

TEST_F (DipsFixture, SaveReplaceAndDeleteChangeTheUserFileThroughThePage)
{
    DipsPage page (processor);
    const auto file = userTemplatesFile();
    ASSERT_FALSE (file.exists());

    set (param::rampShape, 2.0f);
    set (param::dipOn (0), 1.0f);
    set (param::dipDepth (0), 0.25f);

    // Cancelled: nothing.
    page.templateNameChosen (0, "never");
    EXPECT_FALSE (file.exists());

    struct Case
    {
        const char* typed;
        const char* stored;
    };
    for (const auto& c : { Case { "  my sweep  ", "MY SWEEP" }, Case { "   ", "MY DIPS" },
                           Case { "abcdefghijklmnopqrstuvwxyz0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345" } })
    {
        page.templateNameChosen (1, c.typed);
        EXPECT_EQ (page.message, juce::String ("SAVED TEMPLATE  |  ") + c.stored);
        EXPECT_EQ (page.userTemplates.back().name, c.stored);
    }
    auto names = [] (const std::vector<DipTemplate>& list)
    {
        juce::StringArray n;
        for (const auto& t : list)
            n.add (t.name);
        return n.joinIntoString (",");
    };
    EXPECT_EQ (names (loadUserTemplates()), "MY SWEEP,MY DIPS,ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ (names (page.userTemplates), names (loadUserTemplates()));

    // Saving under an existing name replaces it: the new setup goes to the end of the list.
    set (param::dipDepth (0), -0.6f);
    page.templateNameChosen (1, "My Sweep");
    const auto list = loadUserTemplates();
    EXPECT_EQ (names (list), "MY DIPS,ABCDEFGHIJKLMNOPQRSTUVWXYZ012345,MY SWEEP");
    EXPECT_NEAR (list.back().depth[0], -0.6f, 1.0e-3f);

    // The page's own list names the template the settings equal.
    page.timerCallback();
    EXPECT_EQ (page.templateName, "MY SWEEP");

    // Another window saves a template after this page's menu opened; deleting from the menu's
    // older copy keeps it.
    const auto menuCopy = page.userTemplates;
    saveUserTemplate (userTemplate ("FROM ELSEWHERE", 4, 0.5f));
    page.templateMenuChosen (DipsPage::firstDeleteItem ((int) menuCopy.size()) + 1, factoryDipTemplates(), menuCopy);
    EXPECT_EQ (page.message, "DELETED TEMPLATE  |  ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ (names (loadUserTemplates()), "MY DIPS,MY SWEEP,FROM ELSEWHERE");
    EXPECT_EQ (names (page.userTemplates), "MY DIPS,MY SWEEP,FROM ELSEWHERE");

    // The saved template applies from the menu as it was saved.
    set (param::dipDepth (0), 0.1f);
    page.templateMenuChosen (301, factoryDipTemplates(), page.userTemplates);
    EXPECT_NEAR (plain (param::dipDepth (0)), -0.6f, 1.0e-3f);
    EXPECT_EQ (lastStep(), "DIPS  MY SWEEP");
}

TEST_F (DipsFixture, FileFailuresAreReportedAsTheyHappened)
{
    DipsPage page (processor);
    const auto file = userTemplatesFile();
    file.getParentDirectory().createDirectory();
    const int seen = processor.statusCount;

    // A file that cannot be read is kept aside; the save still happens, and the status says so.
    ASSERT_TRUE (file.replaceWithText ("this is not a templates file"));
    page.templateNameChosen (1, "first");
    EXPECT_EQ (page.message, "SAVED TEMPLATE  |  FIRST");
    EXPECT_EQ (loadUserTemplates().size(), 1u);
    EXPECT_GT (processor.statusCount, seen);
    EXPECT_TRUE (processor.statusMessage.contains ("KEPT AS")) << processor.statusMessage;
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "DIP Templates (unreadable*"), 1);

    // Deleting from a file that cannot be read changes nothing and says so.
    ASSERT_TRUE (file.replaceWithText ("<broken"));
    page.templateMenuChosen (DipsPage::firstDeleteItem (1), factoryDipTemplates(), { userTemplate ("FIRST", 0, 0.1f) });
    EXPECT_EQ (page.message, "TEMPLATE NOT DELETED  |  FIRST");
    EXPECT_TRUE (processor.statusMessage.contains ("COULD NOT BE READ")) << processor.statusMessage;
    EXPECT_EQ (file.loadFileAsString(), "<broken");
    EXPECT_TRUE (page.userTemplates.empty());

    // A templates file that cannot be written (a folder that is not empty is in its place):
    // not "SAVED".
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.getChildFile ("in the way").create());
    page.templateNameChosen (1, "second");
    EXPECT_EQ (page.message, "TEMPLATE NOT SAVED  |  SECOND");
    EXPECT_TRUE (processor.statusMessage.contains ("COULD NOT WRITE")) << processor.statusMessage;
    file.deleteRecursively();
}

//==============================================================================
TEST_F (DipsEditorFixture, SaveDialogNamesTheTemplateAndGoesWithTheEditor)
{
    page().templateNameChosen (1, "ONE");
    ASSERT_EQ (page().userTemplates.size(), 1u);

    page().templateMenuChosen (DipsPage::saveItem, factoryDipTemplates(), page().userTemplates);
    auto* dialog = page().saveDialog.window();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_EQ (dialog->getName(), "Save DIP template");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "MY DIPS 2");
    EXPECT_TRUE (dialog->getTextEditor ("name")->hasKeyboardFocus (false)); // typing goes to the name

    // SAVE (as RETURN would) with a typed name.
    dialog->getTextEditor ("name")->setText ("  from the dialog ");
    dialog->exitModalState (1);
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (page().saveDialog.window(), nullptr);
    EXPECT_EQ (page().message, "SAVED TEMPLATE  |  FROM THE DIALOG");
    EXPECT_EQ (loadUserTemplates().size(), 2u);

    // CANCEL saves nothing.
    page().showSaveDialog();
    page().saveDialog.window()->exitModalState (0);
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (loadUserTemplates().size(), 2u);

    // Closing the editor takes an open dialog down, and nothing is saved afterwards.
    page().showSaveDialog();
    juce::Component::SafePointer<juce::AlertWindow> open (page().saveDialog.window());
    ASSERT_NE (open, nullptr);
    close();
    EXPECT_EQ (open, nullptr);
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (loadUserTemplates().size(), 2u);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (DipsEditorFixture, RenameDialogOfTheBandChipGoesWithTheEditor)
{
    processor.bandName = "DRUMS";
    auto& chip = editor->playPage.trackChip;
    chip.rename();
    juce::Component::SafePointer<juce::AlertWindow> open (chip.renameDialog.window());
    ASSERT_NE (open, nullptr);
    EXPECT_EQ (open->getTextEditorContents ("name"), "DRUMS");

    close();
    EXPECT_EQ (open, nullptr);
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (processor.bandName, "DRUMS");
}

TEST_F (DipsEditorFixture, StripClicksAreNamedFromTheValuesBeforeThem)
{
    auto& dip = *page().dips[0];
    mouse().click (dip, { 58.0f, 36.0f });
    EXPECT_EQ (plain (param::dipOn (0)), 1.0f);
    EXPECT_EQ (steps(), 1);
    EXPECT_TRUE (lastStep().startsWith ("DIP 1  ")) << lastStep();
    EXPECT_FALSE (lastStep().contains ("MORE")) << lastStep();

    mouse().click (dip, { 100.0f, 100.0f });
    EXPECT_EQ (steps(), 2);
    EXPECT_EQ (lastStep(), "DIP 1 SOURCE  RAMP > ENV");

    // A click that changes nothing adds no step.
    mouse().click (dip, { 100.0f, 100.0f });
    EXPECT_EQ (steps(), 2);
}

TEST_F (DipsEditorFixture, TemplateAndPatternKeysOpenTheirMenus)
{
    for (auto* key : { page().templatesButton, page().patternsButton })
    {
        mouse().click (*key, MouseDriver::centreOf (*key));
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << key->getButtonText();
    }
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (steps(), 0);
}

//==============================================================================
TEST_F (DipsFixture, DipsPagePicturesInBothSkins)
{
    // Something to show: a template, COLOR loaded, a 32-step pattern, a SINE RAMP running.
    set (param::colorType, (float) EffectType::Drive);
    processor.applyValues (applyDipTemplate (processor.currentValues(), factoryTemplate ("EVERYTHING MOVES")).data(),
                           "x");
    {
        auto values = processor.currentValues();
        writePattern (values, buildPatterns()[13]); // STAIRS 32
        values[param::rampShape] = 4.0f;            // SINE
        values[param::rampRate] = 6.0f;             // 1 BAR
        values[param::dipSource (3)] = 1.0f;        // BLUR follows the steps
        processor.applyValues (values.data(), "x");
    }
    processor.prepareToPlay (rate, 512);

    qorv::test::savePicturesInBothSkins (processor, "dips",
                                         [this] (QorvKytEditor& editor)
                                         {
                                             editor.showPage (3);
                                             auto& page = editor.dipsPage;
                                             for (int i = 0; i < RampDisplay::historySize; ++i)
                                             {
                                                 run (0.033);
                                                 page.rampDisplay.timerCallback();
                                             }
                                             page.timerCallback();
                                             editor.timerCallback();
                                         });
}
