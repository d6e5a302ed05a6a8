// The editor's parameter-bound controls, the module section and the header keys, each on its own
// (in a plain window where the mouse is needed).

#include "EditorHarness.h"
#include "MenuItems.h"

#include "ui/editor/BandChip.h"
#include "ui/look/ChoiceControls.h"
#include "ui/look/HeaderKeys.h"
#include "ui/look/HelpTexts.h"
#include "ui/look/Section.h"

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::MouseDriver;

namespace
{
    /** Controls on their own; a snapshot holds only what a control paints itself. */
    struct ControlFixture : qorv::test::PartHarness
    {
        // The 600 x 400 window holds every control these tests show and leaves room for the point
        // (500, 300), which the tests use as "away" from any control.
        ControlFixture() { window.setSize (600, 400); }

        // Hides the harness snapshot so that pixel counts in this fixture see only what a control
        // paints, with no skin background under it.
        static juce::Image snapshot (juce::Component& c) { return qorv::test::bareSnapshot (c); }
    };
} // namespace

//==============================================================================
TEST_F (ControlFixture, KnobsSitInTheirCellAndRunFromTheCentreWhenTheyGoBelowZero)
{
    Knob knob (processor, param::qorvSpeed, "SPEED");
    knob.setBounds (0, 0, 40, 90);
    // At 40 x 90 the square slider is 30 wide, centred across the cell: (40 - 30) / 2 = 5 from the
    // left, with 21 px above it.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (5, 21, 30, 30));
    knob.setBounds (0, 0, 120, 200);
    // At 120 x 200 the slider stops growing at 58, and it is still centred: (120 - 58) / 2 = 31.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (31, 62, 58, 58)); // never above 58

    struct Case
    {
        int index;
        bool bipolar;
    };
    // Only SPEED and PITCH are marked bipolar, so they run from the centre; gain, mix and focus
    // run from the low end.
    for (const auto& c : { Case { param::qorvSpeed, true }, Case { param::qorvPitch, true },
                           Case { param::outputGain, false }, Case { param::qorvMix, false },
                           Case { param::qorvFocus, false } })
    {
        Knob k (processor, c.index, "K");
        // The bipolar flag goes on the slider's properties, because the slider is what draws the
        // arc.
        EXPECT_EQ ((bool) k.slider.getProperties()["bipolar"], c.bipolar) << c.index;
        EXPECT_EQ ((int) k.getProperties()["midiTarget"], c.index) << c.index;
        EXPECT_FALSE (k.slider.getProperties().contains ("midiTarget")) << c.index; // the knob carries it
        EXPECT_EQ (k.slider.getTooltip(), helpText (c.index)) << c.index;
    }
}

// A full-range drag is 220 px, so each 110 px drag below moves half the range.
TEST_F (ControlFixture, KnobDragOfTwoHundredTwentyPixelsSpansTheRange)
{
    Knob knob (processor, param::qorvMix, "QORV MIX");
    set (param::qorvMix, 0.0f);
    auto& m = show (knob, { 10, 10, 80, 100 });

    const auto centre = MouseDriver::centreOf (knob.slider);
    // The first drag upwards from the centre takes the value from 0 to 0.5.
    m.drag (knob.slider, centre, centre.translated (0.0f, -110.0f), 20);
    EXPECT_NEAR (plain (param::qorvMix), 0.5f, 0.01f);
    // The second drag starts at the same centre but from 0.5, so it ends at the top, 1.0.
    m.drag (knob.slider, centre, centre.translated (0.0f, -110.0f), 20);
    EXPECT_NEAR (plain (param::qorvMix), 1.0f, 1.0e-6f);

    // Alt-click and double-click both bring the default back.
    set (param::qorvMix, 0.2f);
    // The default of qorvMix is 1.0, so a reset is seen as a jump from 0.2 to 1.0.
    m.click (knob.slider, centre, { juce::ModifierKeys::altModifier });
    EXPECT_FLOAT_EQ (plain (param::qorvMix), 1.0f);
    set (param::qorvMix, 0.2f);
    m.doubleClick (knob.slider, centre);
    EXPECT_FLOAT_EQ (plain (param::qorvMix), 1.0f);
}

TEST_F (ControlFixture, KnobCaptionAndBadgeFollowLearnAndLinks)
{
    useSkin (qorvSkin);
    const auto& p = currentPalette();
    Knob knob (processor, param::qorvMix, "QORV MIX");
    knob.setBounds (0, 0, 90, 100);
    // The caption is the 16 px strip across the whole cell, starting one pixel below the slider.
    const juce::Rectangle<int> caption (0, knob.slider.getBottom() + 1, 90, 16);

    // When idle, the caption shows in dimText and has no accent pixels.
    EXPECT_GT (qorv::test::countNear (snapshot (knob), caption, p.dimText, 30), 10);
    EXPECT_EQ (qorv::test::countNear (snapshot (knob), caption, p.accent, 30), 0);

    // Arming MIDI learn for this knob's own parameter turns its caption to the accent colour.
    processor.midiMap->learnTarget.store (param::qorvMix);
    EXPECT_GT (qorv::test::countNear (snapshot (knob), caption, p.accent, 30), 10); // "MOVE A CONTROL"
    processor.midiMap->learnTarget.store (-1);

    auto& slots = processor.midiMap->slots;
    EXPECT_EQ (ccBadgeText (processor, param::qorvMix), "");
    // A slot stores the parameter index plus one, not the bare index.
    slots[(size_t) MidiMap::slotFor (3, 7)].store (param::qorvMix + 1);
    EXPECT_EQ (ccBadgeText (processor, param::qorvMix), "CC7");
    slots[(size_t) MidiMap::slotFor (1, 20)].store (param::qorvMix + 1);
    // With two slots mapping the knob, the badge names the CC of the slot that comes first, not
    // the smaller CC number.
    EXPECT_EQ (ccBadgeText (processor, param::qorvMix), "CC20"); // the lower slot
    // The badge is drawn in the top-right corner of the cell, 34 x 12, in the accent colour.
    EXPECT_GT (qorv::test::countNear (snapshot (knob), { 56, 0, 34, 12 }, p.accent, 60), 3);
}

TEST_F (ControlFixture, KnobHearsTheMouseComeAndGoOnItsSlider)
{
    // The caption (value text while the mouse is on the knob) lies outside the slider, which
    // repaints only itself on hover: the knob must hear the mouse come and go to redraw it.
    struct CountingKnob : Knob
    {
        using Knob::Knob;
        void mouseEnter (const juce::MouseEvent& e) override
        {
            ++entered;
            Knob::mouseEnter (e);
        }
        void mouseExit (const juce::MouseEvent& e) override
        {
            ++left;
            Knob::mouseExit (e);
        }
        int entered = 0, left = 0;
    };

    CountingKnob knob (processor, param::qorvMix, "QORV MIX");
    auto& m = show (knob, { 10, 10, 90, 100 });
    // The mouse is parked outside the knob and the counters are zeroed, so only the one entry and
    // the one exit below are counted.
    m.move (window, { 500.0f, 300.0f });
    knob.entered = knob.left = 0;

    // The move lands on the slider, a child of the knob; the knob must still get mouseEnter so
    // that it can redraw its caption.
    m.move (knob.slider, MouseDriver::centreOf (knob.slider));
    EXPECT_EQ (knob.entered, 1);
    m.move (window, { 500.0f, 300.0f });
    EXPECT_EQ (knob.left, 1);
}

//==============================================================================
TEST_F (ControlFixture, PillTogglesItsBoolBothWays)
{
    Pill pill (processor, param::loopReverse, "REVERSE", true);
    EXPECT_EQ ((int) pill.getProperties()["midiTarget"], param::loopReverse);
    // Passing true as the last argument gives the pill the "acid" style.
    EXPECT_EQ (pill.getProperties()["style"].toString(), "acid");
    EXPECT_EQ (pill.getTooltip(), helpText (param::loopReverse));

    set (param::loopReverse, 1.0f);
    EXPECT_TRUE (pill.getToggleState());

    auto& m = show (pill, { 10, 10, 80, 22 });
    m.click (pill, MouseDriver::centreOf (pill));
    EXPECT_EQ (plain (param::loopReverse), 0.0f);
    // Right-clicking leaves the value at 0, so the left click alone toggles it.
    m.click (pill, MouseDriver::centreOf (pill), {}, true); // the right button is MIDI learn's
    EXPECT_EQ (plain (param::loopReverse), 0.0f);
}

TEST_F (ControlFixture, ChipMenuListsTheChoicesAndAPickIsOneStep)
{
    Chip chip (processor, param::qorvMode, 120);
    EXPECT_EQ (chip.getBounds().getWidth(), 120);
    // The chip's width comes from the constructor, and its height is always 22.
    EXPECT_EQ (chip.getHeight(), 22);
    EXPECT_EQ ((int) chip.getProperties()["midiTarget"], param::qorvMode);

    set (param::qorvMode, 1.0f);
    // Plain value 1 selects choice index 1; menu IDs are the index plus one, so the tick is on ID
    // 2.
    EXPECT_EQ (chip.index, 1);

    const auto menu = chip.buildMenu();
    EXPECT_EQ (qorv::test::menuIds (menu), (std::vector<int> { 1, 2, 3, 4 }));
    EXPECT_EQ (qorv::test::tickedId (menu), 2);

    // The undo history is cleared so that steps() counts only the picks below.
    processor.undoManager.clearUndoHistory();
    // An ID of 0 means the menu was dismissed: the value stays at 1 and no undo step is added.
    chip.menuChosen (0);
    EXPECT_EQ (plain (param::qorvMode), 1.0f);
    // ID 3 is choice index 2, so the plain value becomes 2.0.
    chip.menuChosen (3);
    EXPECT_EQ (plain (param::qorvMode), 2.0f);
    EXPECT_EQ (steps(), 1);
    chip.menuChosen (4);
    EXPECT_EQ (steps(), 2); // each pick a step of its own
}

TEST_F (ControlFixture, SegmentedPicksTheSegmentUnderTheClick)
{
    // The 150 px width gives three segments of 50 px each.
    Segmented reach (processor, param::qorvReach, 150);
    auto& m = show (reach, { 10, 10, 150, 22 });

    struct Case
    {
        int x, segment;
    };
    // Segment = x / 50, so 49 is segment 0 and 50 is segment 1. Positions left of 0 or past the
    // width clamp to the first or last segment.
    for (const auto& c : { Case { 0, 0 }, Case { 49, 0 }, Case { 50, 1 }, Case { 99, 1 }, Case { 100, 2 },
                           Case { 149, 2 }, Case { -5, 0 }, Case { 400, 2 } })
        EXPECT_EQ (reach.segmentAt (c.x), c.segment) << c.x;

    // A click at x = 120 falls in the third segment (100 to 149), which is index 2.
    m.click (reach, { 120.0f, 11.0f });
    EXPECT_EQ (plain (param::qorvReach), 2.0f);
    EXPECT_EQ (reach.index, 2);
    // A right-click on the first segment changes nothing.
    m.click (reach, { 20.0f, 11.0f }, {}, true);
    EXPECT_EQ (plain (param::qorvReach), 2.0f);

    // The selected text: well on the accent pill in QORV, accent on a faint fill in SPACE.
    for (int skin : { qorvSkin, spaceSkin })
    {
        useSkin (skin);
        const auto& p = currentPalette();
        const auto image = snapshot (reach);
        // Both boxes are inset by 2 px inside a 50 px segment: the selected one in segment 2, the
        // other in segment 0.
        const juce::Rectangle<int> selected (102, 3, 46, 16), other (2, 3, 46, 16);
        if (skin == qorvSkin)
        {
            EXPECT_GT (qorv::test::countNear (image, selected, p.accent, 10), 300) << skin;
            EXPECT_GT (qorv::test::countNear (image, selected, p.well, 40), 5) << skin;
        }
        else
        {
            EXPECT_GT (qorv::test::countNear (image, selected, p.accent, 40), 5) << skin;
            EXPECT_EQ (qorv::test::countNear (image, other, p.accent, 40), 0) << skin;
        }
    }
}

TEST_F (ControlFixture, FootswitchSwitchesAtPressAndItsCapSinks)
{
    Footswitch capture (processor, param::qorvCapture, "CAPTURE", "freeze the memory", true);
    auto& m = show (capture, { 10, 10, 100, 140 });
    // The cap is 64 x 64, with its centre at (50, 64).
    EXPECT_EQ (capture.capBounds(), juce::Rectangle<float> (18.0f, 32.0f, 64.0f, 64.0f));

    m.press (capture, { 50.0f, 60.0f });
    EXPECT_EQ (plain (param::qorvCapture), 1.0f); // at the press, not the release
    EXPECT_TRUE (capture.on);
    // While the switch is held, the cap shrinks by 1.5 px on every side (64 to 61) around the same
    // centre, so it looks sunk.
    EXPECT_EQ (capture.capBounds(), juce::Rectangle<float> (19.5f, 33.5f, 61.0f, 61.0f));
    m.release (capture, { 50.0f, 60.0f });
    // Releasing the mouse clears pressed, but the parameter stays at 1.
    EXPECT_FALSE (capture.pressed);

    // The switch follows the parameter when the parameter changes from elsewhere.
    set (param::qorvCapture, 0.0f);
    EXPECT_FALSE (capture.on);

    // The LED: accent2 while on, the dim track colour while off.
    useSkin (qorvSkin);
    // Pixel (50, 12) is where these checks read the LED.
    const auto off = snapshot (capture);
    EXPECT_NE (off.getPixelAt (50, 12), currentPalette().accent2);
    set (param::qorvCapture, 1.0f);
    EXPECT_EQ (snapshot (capture).getPixelAt (50, 12), currentPalette().accent2);
}

TEST_F (ControlFixture, ChipsAndFootswitchLightUnderTheMouseAndGoBackWhenItLeaves)
{
    // A window shows what was last drawn until a control asks to be drawn again. Buffered, a
    // control shows the same: its picture changes only where it asked for a repaint.
    Chip length (processor, param::qorvLength, 120);
    // The footswitch is built with false, unlike CAPTURE above, which was built with true.
    Footswitch reverse (processor, param::qorvReverse, "REVERSE", "qorv backwards", false);
    BandChip from (processor, BandChip::fromChip);
    auto& m = show (length, { 10, 10, 120, 22 });
    show (reverse, { 200, 10, 100, 140 });
    show (from, { 320, 10, 200, 26 });
    const juce::Point<float> away { 500.0f, 300.0f };

    struct Case
    {
        const char* name;
        juce::Component& control;
        juce::Point<float> over; // in the control: the chip's well, the switch's cap
    };
    for (int skin : { qorvSkin, spaceSkin })
        for (const auto& c : { Case { "LENGTH", length, { 60.0f, 11.0f } },
                               Case { "REVERSE", reverse, reverse.capBounds().getCentre() },
                               Case { "FROM", from, { 100.0f, 13.0f } } })
        {
            useSkin (skin);
            // Buffered to an image, the control's picture changes only where it asks for a
            // repaint. So a hover effect that forgets to repaint shows up here as no change.
            c.control.setBufferedToImage (true);
            // Each round starts with the mouse away from the control, so the baseline image is the
            // unhovered state.
            m.hover (window, away);
            // The bare window is drawn and clipped to the control's bounds, so this is what the
            // window would show there.
            const auto shown = [&] { return qorv::test::bareSnapshot (window).getClippedImage (c.control.getBounds()); };
            const auto different = [] (const juce::Image& a, const juce::Image& b)
            {
                int n = 0;
                for (int y = 0; y < a.getHeight(); ++y)
                    for (int x = 0; x < a.getWidth(); ++x)
                        n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
                return n;
            };

            const auto normal = shown();
            m.hover (c.control, c.over);
            // Hovering must change more than 20 pixels in the control's area.
            EXPECT_GT (different (normal, shown()), 20) << c.name << " " << skin;
            m.hover (window, away);
            // Moving away must restore exactly the original pixels, so the hover look must not be
            // left behind.
            EXPECT_EQ (different (normal, shown()), 0) << c.name << " " << skin;
            // Buffering is turned off again so the next case starts from an unbuffered control.
            c.control.setBufferedToImage (false);
        }
}

//==============================================================================
TEST_F (ControlFixture, SectionLaysOutItsHeaderGridAndSide)
{
    Section section ("ECHO");
    section.setSize (470, 176);

    auto a = std::make_unique<juce::Component>(), b = std::make_unique<juce::Component>();
    a->setSize (80, 10);
    b->setSize (60, 10);
    auto* first = section.addHeaderControl (std::move (a));
    auto* second = section.addHeaderControl (std::move (b));
    for (int i = 0; i < 5; ++i)
        section.addKnob (processor, param::echoLevel + i, "K");
    // resized() is called by hand because setSize came before the children existed.
    section.resized();

    // Header controls keep their own width and are set 22 tall at y 10. They are right-aligned,
    // with the last one added ending at 458.
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (398, 10, 60, 22));
    // The earlier header control sits to the left, 6 px apart: it ends at 392 and the next starts
    // at 398.
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (312, 10, 80, 22));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (section.controls[(size_t) k]->getBounds(), juce::Rectangle<int> (8 + 90 * k, 50, 90, 116)) << k;

    juce::Component side;
    section.setSide (side, 34);
    section.resized();
    // With a side of 34 px, the knobs move right by 34 (from 8 to 42). The side itself is 22 px
    // wide at x 14.
    EXPECT_EQ (side.getBounds(), juce::Rectangle<int> (14, 50, 22, 116));
    EXPECT_EQ (section.controls[0]->getX(), 42);

    // A text button is as wide as its text, at least 44.
    section.headerControls.clear();
    // With the header cleared, the random button alone sits against the same right edge, 458.
    auto* random = section.addRandomButton();
    section.resized();
    EXPECT_GE (random->getWidth(), 44);
    EXPECT_EQ (random->getRight(), 458);
}

TEST_F (ControlFixture, SectionLightSwitchesTheModuleAndDimsItsControls)
{
    Section section ("ECHO");
    auto* knob = section.addKnob (processor, param::echoLevel, "LEVEL");
    section.addChip (processor, param::echoType, 80);
    section.setModule (processor, param::echoOn, { param::echoLevel, param::echoDiv }, {});
    auto& m = show (section, { 0, 0, 470, 176 });

    struct Case
    {
        float x, y;
        bool toggles;
    };
    // Only (12, 8) and (53, 33) hit the light. The nearby points and (100, 20) in the title do not
    // toggle it.
    for (const auto& c : { Case { 12, 8, true }, Case { 53, 33, true }, Case { 11, 20, false }, Case { 20, 34, false },
                           Case { 100, 20, false } })
    {
        const float before = plain (param::echoOn);
        m.click (section, { c.x, c.y });
        EXPECT_EQ (plain (param::echoOn) != before, c.toggles) << c.x << "," << c.y;
    }

    set (param::echoOn, 0.0f);
    EXPECT_FALSE (section.on);
    // Every child dims to offAlpha, including the header chip and the knob.
    for (auto* child : section.getChildren())
        EXPECT_NEAR (child->getAlpha(), Section::offAlpha, 1.0f / 255.0f); // stored in a byte
    set (param::echoOn, 1.0f);
    EXPECT_FLOAT_EQ (knob->getAlpha(), 1.0f);
    // Turning the module back on restores full alpha to the header controls as well as the knobs.
    EXPECT_FLOAT_EQ (section.headerControls[0]->getAlpha(), 1.0f);

    EXPECT_EQ (section.getTooltip(), ""); // the mouse is not over the title strip
    // The title strip covers y from 0 to 39.
    EXPECT_TRUE (section.inTitleStrip ({ 0, 39 }));
    EXPECT_FALSE (section.inTitleStrip ({ 0, 40 }));

    // A right-click in the title strip opens the module menu; below it, nothing.
    m.click (section, { 200.0f, 60.0f }, {}, true);
    // dismissAllActiveMenus reports whether a menu was open. A right-click at y 60 is below the
    // strip, so no menu opened.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    m.click (section, { 200.0f, 20.0f }, {}, true);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (ControlFixture, SectionMenuOffersItsEntriesAndResetsOnlyItsParameters)
{
    Section section ("ECHO");
    section.setModule (processor, param::echoOn, { param::echoLevel, param::echoDiv },
                       { { "LET GO OF FREEZE", param::spaceFreeze } });

    auto items = [&] { return qorv::test::menuItems (section.buildModuleMenu()); };

    auto menu = items();
    // Item IDs follow the order header, ON/OFF, entry, RESET, separator, MIDI LEARN. The extra
    // entry's ID is 100.
    ASSERT_EQ (menu.size(), 6u); // header, ON / OFF, the entry, RESET, separator, MIDI LEARN
    EXPECT_EQ (menu[0].text, "ECHO");
    EXPECT_EQ (menu[1].id, 1);
    EXPECT_EQ (menu[1].text, "TURN OFF  (every setting stays)");
    EXPECT_EQ (menu[2].id, 100);
    EXPECT_FALSE (menu[2].enabled); // FREEZE is off: nothing to let go of
    EXPECT_EQ (menu[3].id, 2);
    EXPECT_EQ (menu[3].text, "RESET ECHO  (its settings back to the start; UNDO takes it back)");
    EXPECT_EQ (menu[5].id, 3);

    set (param::spaceFreeze, 1.0f);
    EXPECT_TRUE (items()[2].enabled);
    // ID 100 runs the extra entry's action, which sets spaceFreeze back to 0.
    section.moduleMenuChosen (100);
    EXPECT_EQ (plain (param::spaceFreeze), 0.0f);

    // RESET: only the section's parameters, one step named exactly "RESET ECHO".
    set (param::echoLevel, 0.9f);
    set (param::echoFeedback, 0.9f);
    // echoFeedback is not in the section's list (echoLevel, echoDiv), so the reset must leave it
    // at 0.9.
    processor.undoManager.clearUndoHistory();
    section.moduleMenuChosen (2);
    EXPECT_EQ (plain (param::echoLevel), paramSpecs()[(size_t) param::echoLevel].defaultValue);
    EXPECT_NEAR (plain (param::echoFeedback), 0.9f, 1.0e-6f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "RESET ECHO");
    EXPECT_EQ (steps(), 1);
    // The second reset finds its parameters at their defaults and records no new step.
    section.moduleMenuChosen (2); // all at their defaults: nothing written
    EXPECT_EQ (steps(), 1);

    // ID 3 arms MIDI learn for the module's ON parameter.
    section.moduleMenuChosen (3);
    EXPECT_EQ (processor.midiMap->learnTarget.load(), param::echoOn);
    processor.midiMap->learnTarget.store (-1);

    // Without an ON switch: no light, no ON entries.
    Section output ("OUTPUT");
    // An ON index of -1 means the section has no switch, so the menu keeps only its header (ID 0)
    // and RESET (ID 2).
    output.setModule (processor, -1, { param::wetMix }, {});
    EXPECT_EQ (qorv::test::menuIds (output.buildModuleMenu()), (std::vector<int> { 0, 2 })); // header, RESET
}

//==============================================================================
TEST_F (ControlFixture, PowerKeyFollowsBypassAndSwitchesItOff)
{
    KytPowerKey key (*processor.params[param::bypass]);
    EXPECT_FALSE (key.bypassed);
    EXPECT_FALSE (key.getWantsKeyboardFocus());

    // Setting the parameter directly shows that the key follows bypass from outside; 0.7 already
    // reads as bypassed.
    processor.params[param::bypass]->setValueNotifyingHost (0.7f);
    EXPECT_TRUE (key.bypassed);

    auto& m = show (key, { 10, 10, 44, 28 });
    m.click (key, MouseDriver::centreOf (key)); // 0.7 counts as bypassed
    EXPECT_EQ (plain (param::bypass), 0.0f);
    // The right button leaves bypass off, so it cannot switch it back on.
    m.click (key, MouseDriver::centreOf (key), {}, true);
    EXPECT_EQ (plain (param::bypass), 0.0f);
}

TEST_F (ControlFixture, IconKeysDrawTheirIconAndIgnoreTheRightButton)
{
    useSkin (qorvSkin);
    const auto& p = currentPalette();
    int clicks = 0;
    IconKey key ("RANDOM", IconKey::randomIcon);
    key.onClick = [&] { ++clicks; };
    auto& m = show (key, { 10, 10, 26, 26 });

    // A right-click does not fire onClick.
    m.click (key, MouseDriver::centreOf (key), {}, true);
    EXPECT_EQ (clicks, 0);
    m.click (key, MouseDriver::centreOf (key));
    EXPECT_EQ (clicks, 1);
    // The mouse is moved away so that no hover look changes the snapshots below.
    m.move (window, { 500.0f, 300.0f });

    const juce::Rectangle<int> icon (6, 6, 14, 14);
    // Each call sets the kind, enabled state and toggle state, then counts the pixels in the 14 x
    // 14 icon box within the given tolerance of colour c.
    auto iconPixels = [&] (int kind, bool enabled, bool toggled, juce::Colour c, int tolerance)
    {
        key.kind = kind;
        key.setEnabled (enabled);
        key.setToggleState (toggled, juce::dontSendNotification);
        return qorv::test::countNear (snapshot (key), icon, c, tolerance);
    };

    // Kinds 0 to 5 each draw an icon in dimText when idle.
    for (int kind = 0; kind <= 5; ++kind)
        EXPECT_GT (iconPixels (kind, true, false, p.dimText, 30), 8) << kind;
    EXPECT_EQ (iconPixels (6, true, false, p.dimText, 30), 0); // no such icon
    EXPECT_GT (iconPixels (4, true, true, p.accent, 30), 8);   // lit while toggled

    // Disabled: the icon faint (never at full strength), the backdrop still there when toggled.
    key.setEnabled (false);
    // The key is disabled and toggled, with kind 6, which draws no icon. The result is a picture
    // of the backdrop alone to diff against.
    key.setToggleState (true, juce::dontSendNotification);
    key.kind = 6;
    const auto backdropOnly = snapshot (key);
    key.kind = 0;
    const auto disabled = snapshot (key);
    // Pixel (2, 13) lies outside the icon box, so a nonzero alpha there shows the toggled backdrop
    // is drawn while disabled.
    EXPECT_GT (disabled.getPixelAt (2, 13).getAlpha(), 0);
    int faint = 0;
    for (int y = icon.getY(); y < icon.getBottom(); ++y)
        for (int x = icon.getX(); x < icon.getRight(); ++x)
            if (disabled.getPixelAt (x, y) != backdropOnly.getPixelAt (x, y))
                ++faint;
    // Pixels that differ from the backdrop-only image are the icon's own, so a disabled icon is
    // still drawn.
    EXPECT_GT (faint, 8);
    // Not one icon pixel comes within 8 of dimText, so the disabled icon is always fainter than
    // the enabled one.
    EXPECT_EQ (qorv::test::countNear (disabled, icon, p.dimText, 8), 0);
}
