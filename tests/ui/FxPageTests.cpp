// The FX page: its seven modules (what each holds, where it sits, RESET and menus), the slots'
// knob names, THRESH dimming, the ENV meter following the engine's envelope, and pictures.

#include "EditorHarness.h"
#include "MenuItems.h"

#include "ui/editor/FxPage.h"

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::snapshot;

namespace
{
    // The shared playback rate, so the sine lengths and the `prepareToPlay` call in the last test
    // agree on samples per second.
    constexpr double rate = qorv::test::playRate;
    // Each test stores and reads the telemetry atomics on one thread, so only the values matter
    // and relaxed ordering is enough.
    constexpr auto relaxed = std::memory_order_relaxed;

    // Tests reach the processor and the `set` and `plain` helpers through this fixture's harness
    // base.
    struct FxFixture : qorv::test::PartHarness
    {
        // Each test starts from `qorvSkin`, so the fixed widths and palette colours checked below
        // belong to that skin.
        FxFixture() { currentSkin = qorvSkin; }
    };
} // namespace

//==============================================================================
TEST_F (FxFixture, FxPagePicturesInBothSkins)
{
    // Every module on, a few choices away from their defaults, the ENV open at 0.6.
    for (int i : { param::filterOn, param::colorOn, param::motionOn, param::ageOn, param::echoOn, param::spaceOn })
        set (i, 1.0f);
    set (param::filterType, 1.0f);
    set (param::colorType, 10.0f); // TAPE STOP
    set (param::motionType, 4.0f); // CHORUS
    set (param::echoLevel, 0.4f);
    set (param::spaceFreeze, 1.0f);
    set (param::envTrigger, 1.0f); // MIDI: THRESH dims
    // Writing the telemetry directly puts the meter at 0.6 with its light lit in the pictures,
    // without rendering any audio.
    processor.engine.telemetry.envLevel.store (0.6f, relaxed);
    processor.engine.telemetry.envOpen.store (true, relaxed);

    qorv::test::savePicturesInBothSkins (processor, "fx",
                                         [] (QorvKytEditor& editor)
                                         {
                                             // Page 2 is the FX page. Running both timer callbacks
                                             // once by hand brings the slot labels, THRESH dimming
                                             // and the meter up to date before the shot, instead
                                             // of waiting for the timers.
                                             editor.showPage (2);
                                             editor.fxPage.timerCallback();
                                             editor.timerCallback();
                                         });
}

//==============================================================================
TEST_F (FxFixture, SectionsSitWhereThePageSizeSays)
{
    FxPage page (processor);
    page.setSize (952, 552);
    // Widths add up to the 952 px page: 470 + 12 + 470 for the upper rows, and 253 + 12 + 355 + 12
    // + 320 for the bottom row. Heights add up to 552: 176 × 3 + 12 × 2.
    const std::pair<Section*, juce::Rectangle<int>> expected[] {
        { &page.filter, { 0, 0, 470, 176 } },   { &page.env, { 482, 0, 470, 176 } },
        { &page.color, { 0, 188, 470, 176 } },  { &page.motion, { 482, 188, 470, 176 } },
        { &page.age, { 0, 376, 253, 176 } },    { &page.echo, { 265, 376, 355, 176 } },
        { &page.space, { 632, 376, 320, 176 } },
    };
    // Streaming the title makes a failure name the section whose bounds are off.
    for (const auto& [section, bounds] : expected)
        EXPECT_EQ (section->getBounds(), bounds) << section->title;

    // AGE: five knobs in cells of 237 / 5 = 47 px. ENV: the meter beside the knobs.
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ (page.age.controls[k]->getBounds(), juce::Rectangle<int> (8 + 47 * (int) k, 50, 47, 116)) << k;
    EXPECT_EQ (page.envMeter.getBounds(), juce::Rectangle<int> (14, 50, 22, 116));
    // Both values follow from an 8 px inset and the 34 px side column. The 22 px meter is centred
    // at 8 + (34 − 22) / 2 = 14, and the knobs start at 8 + 34 = 42.
    EXPECT_EQ (page.env.controls[0]->getX(), 42);

    // At 60 × 40 the 12 px gaps and fixed rows no longer fit. Taking the smaller of width and
    // height makes either one going negative fail.
    page.setSize (60, 40); // never a negative size
    for (auto* s : { &page.filter, &page.env, &page.color, &page.motion, &page.age, &page.echo, &page.space })
        EXPECT_GE (std::min (s->getWidth(), s->getHeight()), 0) << s->title;
}

TEST_F (FxFixture, EachModuleHoldsItsControlsSwitchResetAndMenu)
{
    FxPage page (processor);
    // One module's expected wiring: its on-switch parameter, the MIDI targets of its header
    // controls in order, its knobs as (index, label), every parameter its RESET restores, and any
    // extra menu entries as (text, value).
    struct Case
    {
        Section& section;
        int on;
        std::vector<int> header;
        std::vector<std::pair<int, const char*>> knobs;
        std::vector<int> reset;
        std::vector<std::pair<juce::String, int>> menu;
    };
    const Case cases[] {
        { page.filter, 184, { 172 }, { { 173, "CUTOFF" }, { 174, "RESO" }, { 175, "DRIVE" }, { 176, "ENV" } },
          { 172, 173, 174, 175, 176 }, {} },
        { page.env, 192, { 181 },
          { { 177, "ATTACK" }, { 178, "DECAY" }, { 179, "SUSTAIN" }, { 180, "RELEASE" }, { 182, "THRESH" } },
          { 177, 178, 179, 180, 181, 182 }, {} },
        { page.color, 185, { 12 }, { { 13, "A" }, { 14, "B" }, { 15, "MIX" } }, { 12, 13, 14, 15 }, {} },
        { page.motion, 186, { 16 }, { { 17, "A" }, { 18, "B" }, { 19, "MIX" } }, { 16, 17, 18, 19 }, {} },
        { page.age, 187, {},
          { { 20, "WOW" }, { 21, "FLUTTER" }, { 22, "SATURATE" }, { 23, "LOSS" }, { 24, "DROPOUT" } },
          { 20, 21, 22, 23, 24 }, {} },
        { page.echo, 188, { 193, 26, 30 }, { { 25, "LEVEL" }, { 27, "FEEDBACK" }, { 28, "TONE" }, { 29, "WOW" } },
          { 25, 26, 27, 28, 29, 30, 193 }, {} },
        { page.space, 189, { 194, 36 },
          { { 31, "LEVEL" }, { 32, "SIZE" }, { 33, "DECAY" }, { 34, "DAMP" }, { 35, "PRE" } },
          { 31, 32, 33, 34, 35, 36, 194 }, { { "LET GO OF FREEZE", 36 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.section.title.toStdString());
        EXPECT_EQ (c.section.onParam, c.on);
        EXPECT_EQ (c.section.rows, 1);
        // `ASSERT` ends the whole test on a size mismatch, so the loop below never indexes past
        // either vector.
        ASSERT_EQ (c.section.headerControls.size(), c.header.size());
        for (size_t i = 0; i < c.header.size(); ++i)
            EXPECT_EQ ((int) c.section.headerControls[i]->getProperties()["midiTarget"], c.header[i]) << i;
        ASSERT_EQ (c.section.controls.size(), c.knobs.size());
        for (size_t i = 0; i < c.knobs.size(); ++i)
        {
            // A reference `dynamic_cast` throws `std::bad_cast` if a slot holds something other
            // than a `Knob`, and gtest reports that as a failure.
            auto& knob = dynamic_cast<Knob&> (*c.section.controls[i]);
            EXPECT_EQ (knob.index, c.knobs[i].first);
            EXPECT_EQ (knob.getLabel(), c.knobs[i].second);
        }
        // Whole vectors are compared, so the RESET list must also match in order and have no extra
        // entries.
        EXPECT_EQ (c.section.resetParams, c.reset);
        EXPECT_EQ (c.section.menuItems, c.menu);
    }

    // Chip widths, and the two pills: PING PONG plain, FREEZE acid.
    EXPECT_EQ (page.filter.headerControls[0]->getWidth(), 96);
    EXPECT_EQ (page.env.headerControls[0]->getWidth(), 90);
    EXPECT_EQ (page.color.headerControls[0]->getWidth(), 132);
    EXPECT_EQ (page.echo.headerControls[0]->getWidth(), 80);
    EXPECT_EQ (page.echo.headerControls[1]->getWidth(), 60);
    EXPECT_EQ (page.space.headerControls[0]->getWidth(), 92);
    EXPECT_EQ (dynamic_cast<Pill&> (*page.echo.headerControls[2]).getButtonText(), "PING PONG");
    EXPECT_EQ (page.echo.headerControls[2]->getProperties()["style"].toString(), "pill");
    EXPECT_EQ (dynamic_cast<Pill&> (*page.space.headerControls[1]).getButtonText(), "FREEZE");
    EXPECT_EQ (page.space.headerControls[1]->getProperties()["style"].toString(), "acid");
    // The ENV section shows the page's own meter in a side column 34 px wide, which is where the
    // 42 px knob offset above comes from.
    EXPECT_EQ (page.env.side, &page.envMeter);
    EXPECT_EQ (page.env.sideWidth, 34);
    // THRESH is the fifth ENV knob (index 182), held by the page as a plain pointer into the
    // section's controls.
    EXPECT_EQ (page.threshKnob, page.env.controls[4].get());
}

TEST_F (FxFixture, ResetAndTheFreezeMenuTouchOnlyTheirModule)
{
    FxPage page (processor);
    set (param::echoType, 3.0f);
    set (param::echoPingpong, 1.0f);
    set (param::echoFeedback, 0.9f);
    set (param::spaceSize, 0.9f);
    // Menu item 2 acts as ECHO's RESET. Type and ping-pong return to 0, feedback leaves 0.9, SPACE
    // is untouched, and the change lands in the undo history under one description.
    page.echo.moduleMenuChosen (2);
    EXPECT_EQ (plain (param::echoType), 0.0f);
    EXPECT_EQ (plain (param::echoPingpong), 0.0f);
    EXPECT_NE (plain (param::echoFeedback), 0.9f);
    EXPECT_NEAR (plain (param::spaceSize), 0.9f, 1.0e-6f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "RESET ECHO");

    // LET GO OF FREEZE is greyed out while FREEZE is off; enabled, it lets go.
    auto freezeItemEnabled = [&]
    {
        // Scans the built menu for id 100 and returns its enabled flag. If the item is missing it
        // records a failure and returns false.
        for (const auto& item : qorv::test::menuItems (page.space.buildModuleMenu()))
            if (item.id == 100)
                return item.enabled;
        ADD_FAILURE() << "no LET GO OF FREEZE";
        return false;
    };
    EXPECT_FALSE (freezeItemEnabled());
    set (param::spaceFreeze, 1.0f);
    EXPECT_TRUE (freezeItemEnabled());
    // Choosing the enabled item sets FREEZE back to 0.
    page.space.moduleMenuChosen (100);
    EXPECT_EQ (plain (param::spaceFreeze), 0.0f);

    // Switching a module off dims its controls, its chips and pills included.
    set (param::echoOn, 0.0f);
    // No timer callback runs between `set` and this check, so the dimming follows the parameter
    // change itself.
    for (auto& c : page.echo.headerControls)
        EXPECT_NEAR (c->getAlpha(), Section::offAlpha, 0.01f);
}

TEST_F (FxFixture, SlotKnobsAreNamedAfterTheirEffect)
{
    FxPage page (processor);
    // Controls 0 and 1 of each slot are its A and B knobs, the ones renamed by effect type.
    auto& colorA = dynamic_cast<Knob&> (*page.color.controls[0]);
    auto& colorB = dynamic_cast<Knob&> (*page.color.controls[1]);
    auto& motionA = dynamic_cast<Knob&> (*page.motion.controls[0]);
    auto& motionB = dynamic_cast<Knob&> (*page.motion.controls[1]);

    struct Case
    {
        int param;
        float type;
        Knob *a, *b;
        const char *slot, *nameA, *nameB;
    };
    // Type 0 brings the colour slot back to the generic A and B names. Colour is left at type 0
    // for the check after the loop.
    for (const auto& c : { Case { param::colorType, 10.0f, &colorA, &colorB, "COLOR ", "TIME", "STOP" },
                           Case { param::colorType, 15.0f, &colorA, &colorB, "COLOR ", "LP <> HP", "RESO" },
                           Case { param::colorType, 0.0f, &colorA, &colorB, "COLOR ", "A", "B" },
                           Case { param::motionType, 4.0f, &motionA, &motionB, "MOTION ", "SPEED", "DEPTH" },
                           Case { param::motionType, 3.0f, &motionA, &motionB, "MOTION ", "BITS", "RATE" } })
    {
        set (c.param, c.type);
        // The timer callback does the relabelling, so labels and tooltips only follow the type
        // after a tick.
        page.timerCallback();
        EXPECT_EQ (c.a->getLabel(), c.nameA) << c.type;
        EXPECT_EQ (c.b->getLabel(), c.nameB) << c.type;
        // The tooltip is the slot prefix, the knob name and fixed text, e.g. "COLOR TIME: the
        // effect's first control."
        EXPECT_EQ (c.a->slider.getTooltip(), juce::String (c.slot) + c.nameA + ": the effect's first control.");
        EXPECT_EQ (c.b->slider.getTooltip(), juce::String (c.slot) + c.nameB + ": the effect's second control.");
    }
    // The other slot keeps its own names.
    EXPECT_EQ (colorA.getLabel(), "A");
}

TEST_F (FxFixture, ThreshDimsWhileTheEnvIsNotStartedByTheInput)
{
    FxPage page (processor);
    // Triggers 1 to 3 dim THRESH. Only trigger 0, where the input starts the ENV, leaves it fully
    // opaque.
    for (const auto& [trigger, alpha] : { std::pair<float, float> { 1.0f, FxPage::unusedThreshAlpha },
                                          { 2.0f, FxPage::unusedThreshAlpha },
                                          { 3.0f, FxPage::unusedThreshAlpha },
                                          { 0.0f, 1.0f } })
    {
        set (param::envTrigger, trigger);
        page.timerCallback();
        EXPECT_NEAR (page.threshKnob->getAlpha(), alpha, 0.01f) << trigger;
    }

    // Also with the ENV off the timer has the last word on THRESH.
    set (param::envOn, 0.0f);
    // Switching the ENV off dims its knobs to `offAlpha`. The timer then sets THRESH back to 1.0
    // because the trigger is still 0.
    EXPECT_NEAR (page.env.controls[0]->getAlpha(), Section::offAlpha, 0.01f);
    page.timerCallback();
    EXPECT_NEAR (page.threshKnob->getAlpha(), 1.0f, 0.01f);
}

TEST_F (FxFixture, EnvMeterFillsFromTheBottomAsTheLevelSays)
{
    FxPage::EnvMeter meter (processor);
    meter.setSize (22, 116);
    // For a 22 × 116 meter the bar is 8 px wide at x = (22 − 8) / 2 = 7, running from y 20 down to
    // y 112.
    EXPECT_EQ (meter.barBounds(), juce::Rectangle<float> (7.0f, 20.0f, 8.0f, 92.0f));
    struct Case
    {
        float level, filled;
    };
    // The fill height is the level clamped to 0..1 times 92: 0.5 gives 46, 3 gives the full 92,
    // and −1 and NaN give 0. The bottom stays at 112, so the fill grows upward.
    for (const auto& c : { Case { 0.5f, 46.0f }, Case { 1.0f, 92.0f }, Case { 3.0f, 92.0f }, Case { 0.0f, 0.0f },
                           Case { -1.0f, 0.0f }, Case { std::nanf (""), 0.0f } })
    {
        const auto level = meter.levelBounds (c.level);
        EXPECT_FLOAT_EQ (level.getHeight(), c.filled) << c.level;
        EXPECT_FLOAT_EQ (level.getBottom(), 112.0f) << c.level;
    }

    // Drawn: at 0.5 the lower half of the bar is accent, the upper half is not.
    const auto& p = currentPalette();
    processor.engine.telemetry.envLevel.store (0.5f, relaxed);
    auto image = snapshot (meter);
    // At 0.5 the fill covers y 66 to 112. The first region (y 70 to 110, 240 px) lies inside it,
    // and the second (y 24 to 64) lies wholly above it.
    EXPECT_GT (qorv::test::countNear (image, { 8, 70, 6, 40 }, p.accent, 4), 200);
    EXPECT_EQ (qorv::test::countNear (image, { 8, 24, 6, 40 }, p.accent, 4), 0);
    // The light: accent while open, the unlit track colour while closed.
    EXPECT_LE (qorv::test::colourDistance (image.getPixelAt (11, 9), p.track.brighter (0.2f)), 3);
    processor.engine.telemetry.envOpen.store (true, relaxed);
    image = snapshot (meter);
    EXPECT_LE (qorv::test::colourDistance (image.getPixelAt (11, 9), p.accent), 3);
}

TEST_F (FxFixture, EnvMeterFollowsTheEnvelopeOfTheSound)
{
    // The ENV started by a loud input: the meter shows its level rise and fall away.
    processor.prepareToPlay (rate, 512);
    // Trigger 0 lets the input start the ENV. With sustain at 0.6 the held level should settle
    // near 0.6.
    set (param::envTrigger, 0.0f);
    set (param::envSustain, 0.6f);
    FxPage::EnvMeter meter (processor);
    meter.setSize (22, 116);
    const auto& p = currentPalette();
    // Counts accent pixels inside the bar only, so the light above it never adds to the count.
    const auto filledPixels = [&]
    { return qorv::test::countNear (snapshot (meter), meter.barBounds().toNearestInt(), p.accent, 4); };

    qorv::test::render (processor, qorv::test::makeSine ((int) (0.5 * rate), rate, 220.0, 0.8f), 512);
    const float held = processor.telemetry().envLevel.load (relaxed);
    EXPECT_NEAR (held, 0.6f, 0.05f); // sustaining
    EXPECT_TRUE (processor.telemetry().envOpen.load (relaxed));
    const int heldPixels = filledPixels();
    // The expected count is level × 92 rows × 8 columns, e.g. 0.6 gives about 442 pixels. The
    // tolerance is six rows of the 8 px bar, 48 pixels.
    EXPECT_NEAR ((float) heldPixels, held * 92.0f * 8.0f, 8.0f * 6.0f);

    // Two seconds of zero-amplitude sine give the release time to fall away and the gate time to
    // close.
    qorv::test::render (processor, qorv::test::makeSine ((int) (2.0 * rate), rate, 220.0, 0.0f), 512);
    EXPECT_LT (processor.telemetry().envLevel.load (relaxed), 0.01f);
    EXPECT_FALSE (processor.telemetry().envOpen.load (relaxed));
    // Fewer than two full rows of the bar may stay lit.
    EXPECT_LT (filledPixels(), 8 * 2);
}
