// The credits page: its table, opening from the title, the layout that shrinks to fit or scrolls,
// the fade-in and its timer, hovering names, scrolling and closing (its timer stops however it
// closes); and its pictures for review.

#include "EditorHarness.h"

#include "ui/editor/Credits.h"

using namespace qorv::kyt;
using namespace qorv::thanks;
using qorv::test::MouseDriver;

namespace
{
    // Runs on the whole editor, because the page is opened over the editor's content and its title
    // is part of the editor.
    struct CreditsFixture : qorv::test::EditorHarness
    {
        Page& page() { return editor->credits; }

        // Opens the page the same way a click on the title does, over the editor's content.
        void show() { page().showOver (editor->content); }

        /** Runs the page's animation on by a time, tick by tick as its timer would. */
        void runFor (float seconds)
        {
            // The loop stops on the first tick that reaches end, so it can go past end by at most
            // one tick's step.
            const float end = page().elapsed + seconds;
            while (page().elapsed < end)
                page().timerCallback();
        }

        bool key (int code, int mods = 0)
        {
            // Calls the page's own key handler directly, with no window in between, and returns
            // whether the page used the key.
            return page().keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0));
        }

        void wheel (float deltaY)
        {
            juce::MouseWheelDetails w {};
            w.deltaY = deltaY;
            // A synthetic event at (0, 0), with the page as both the event and the originating
            // component, passed straight to the wheel handler.
            page().mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                                     {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &page(), &page(),
                                                     juce::Time(), {}, juce::Time(), 1, false),
                                   w);
        }

        int rowsOfKind (int kind)
        {
            int n = 0;
            for (const auto& row : page().rows)
                n += row.kind == kind ? 1 : 0;
            return n;
        }
    };
} // namespace

//==============================================================================
TEST (CreditsTable, ADedicationFourGroupsOfNamesAndAClosingLine)
{
    const auto& entries = creditEntries();
    // 80 entries are 1 dedication, 4 headings, 74 names and 1 closing line.
    ASSERT_EQ (entries.size(), 80u);
    EXPECT_EQ (entries.front().kind, 4);
    EXPECT_EQ (entries.back().kind, 3);

    int headings = 0, names = 0;
    // The first and last entries are skipped. Everything between must be a heading (kind 0) or a
    // name (kind 1).
    for (size_t i = 1; i + 1 < entries.size(); ++i)
    {
        const auto& e = entries[i];
        ASSERT_TRUE (e.kind == 0 || e.kind == 1) << i;
        headings += e.kind == 0 ? 1 : 0;
        names += e.kind == 1 ? 1 : 0;
        if (e.kind == 0)
        {
            // Each heading must be followed directly by a name, so no group is empty.
            EXPECT_EQ (entries[i + 1].kind, 1) << "a heading with no names after it, at " << i;
        }
        EXPECT_TRUE (juce::String::fromUTF8 (e.text).isNotEmpty()) << i;
    }
    EXPECT_EQ (entries[1].kind, 0);
    EXPECT_EQ (headings, 4);
    EXPECT_EQ (names, 74);
}

TEST_F (CreditsFixture, TheTitleOpensThePageOverTheWholeCanvas)
{
    EXPECT_FALSE (page().isVisible());
    EXPECT_EQ (editor->title.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (editor->title.getTooltip(), "THANK YOU: the people behind this");

    // A right-click on the title does not open the page.
    mouse().click (editor->title, MouseDriver::centreOf (editor->title), {}, true); // right button: no
    EXPECT_FALSE (page().isVisible());

    mouse().click (editor->title, MouseDriver::centreOf (editor->title));
    ASSERT_TRUE (page().isVisible());
    EXPECT_EQ (page().getParentComponent(), &editor->content);
    EXPECT_EQ (editor->content.getChildren().getLast(), &page()); // on top of everything
    // The page fills the whole 1000 x 640 content.
    EXPECT_EQ (page().getBounds(), juce::Rectangle<int> (0, 0, 1000, 640));
    EXPECT_TRUE (page().isTimerRunning());
    // The fade-in ticks every 33 ms.
    EXPECT_EQ (page().getTimerInterval(), 33);
    EXPECT_EQ (page().elapsed, 0.0f);
    EXPECT_TRUE (page().hasKeyboardFocus (false));
    // Opening the page records nothing in the undo history.
    EXPECT_EQ (steps(), 0);
}

TEST_F (CreditsFixture, RowsAreLaidOutInOrderAndNamesCentredLineByLine)
{
    show();
    const auto& rows = page().rows;
    // Title, subtitle, dedication and its note, four headings, 74 names, the closing line and note.
    ASSERT_EQ (rows.size(), 2u + 2u + 4u + 74u + 2u);
    EXPECT_EQ (rowsOfKind (CreditRow::name), 74);
    EXPECT_EQ (rowsOfKind (CreditRow::heading), 5);
    EXPECT_EQ (rows[0].text, "THANK YOU");
    EXPECT_TRUE (rows[1].text.startsWith ("QORV ZEMBROVA "));
    EXPECT_EQ (rows[2].text, "FOR EVERYONE WHO KEEPS LISTENING");
    // A note too long for one line gets two lines, 38 px in all.
    EXPECT_EQ (rows[3].height, 38.0f); // a long note takes two lines
    EXPECT_EQ (rows.back().width, 600.0f);

    const float w = (float) page().getWidth();
    // The column is the width less 80, capped at 1100. At 1000 wide that is 920, so rows must stay
    // between 40 and 960, with 2 px of slack.
    const float column = std::min (w - 80.0f, 1100.0f);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // order is the row's index as a float, and y never goes back up.
        EXPECT_EQ (rows[i].order, (float) i);
        if (i > 0)
        {
            EXPECT_GE (rows[i].y, rows[i - 1].y) << i;
        }
        EXPECT_GE (rows[i].x, (w - column) / 2.0f - 2.0f) << i;
        EXPECT_LE (rows[i].x + rows[i].width, (w + column) / 2.0f + 2.0f) << i;
    }

    // Each line of names is centred: as much room left of its first name as right of its last.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Only the first name of each line starts a check. A name on the same y as the name before
        // it continues that line.
        if (rows[i].kind != CreditRow::name || (i > 0 && rows[i - 1].kind == CreditRow::name && rows[i - 1].y == rows[i].y))
            continue;
        size_t last = i;
        while (last + 1 < rows.size() && rows[last + 1].kind == CreditRow::name && rows[last + 1].y == rows[i].y)
            ++last;
        // Each name's box has 2 px of padding on both sides, which is removed before the margins
        // are compared.
        const float left = rows[i].x + 2.0f, right = rows[last].x + rows[last].width - 2.0f;
        EXPECT_NEAR (left - (w - column) / 2.0f, (w + column) / 2.0f - right, 1.0f) << i;
    }
}

TEST_F (CreditsFixture, ContentThatFitsSitsInTheMiddleAndDoesNotScroll)
{
    show();
    page().setSize (1000, 1400); // far more than it needs
    // With room to spare the base size is 17; at the smallest size, below, it is 11.
    EXPECT_EQ (page().baseSize, 17.0f);
    EXPECT_LE (page().contentHeight, 1370.0f);
    // 1370 is the height less 30. The first row sits 34 px down plus half of the leftover space,
    // so the content is centred.
    EXPECT_NEAR (page().rows.front().y - 34.0f, (1370.0f - page().contentHeight) / 2.0f, 0.5f);
    EXPECT_EQ (page().footerText(), "CLICK OR ESC = CLOSE");
    // Content that fits cannot be scrolled by the wheel or the arrow keys.
    wheel (-1.0f);
    EXPECT_EQ (page().scroll, 0.0f);
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (page().scroll, 0.0f);
}

TEST_F (CreditsFixture, ContentTooTallAtTheSmallestSizeScrollsToItsEnd)
{
    show();
    page().setSize (400, 100);
    EXPECT_EQ (page().baseSize, 11.0f);
    EXPECT_EQ (page().footerText(), "SCROLL = MOVE   CLICK OR ESC = CLOSE");
    // ASSERT_GT makes sure the range is wide enough that every step below moves before it clamps.
    const float end = page().contentHeight - (100.0f - 30.0f); // the end of the content less 30 px
    ASSERT_GT (end, 600.0f);

    // Each way of scrolling moves by its amount and stops at both ends.
    struct Step
    {
        std::function<void()> act;
        float by;
    };
    // Wheel steps are 160 px per unit of deltaY, with the sign flipped. Arrow keys move 120 px and
    // page keys 500 px.
    const Step steps[] {
        { [&] { wheel (-1.0f); }, 160.0f },  { [&] { wheel (0.5f); }, -80.0f },
        { [&] { key (juce::KeyPress::downKey); }, 120.0f },     { [&] { key (juce::KeyPress::pageDownKey); }, 500.0f },
        { [&] { key (juce::KeyPress::pageDownKey); }, 500.0f }, { [&] { key (juce::KeyPress::upKey); }, -120.0f },
        { [&] { key (juce::KeyPress::pageUpKey); }, -500.0f },  { [&] { key (juce::KeyPress::pageUpKey); }, -500.0f },
        { [&] { wheel (-100.0f); }, 16000.0f },
    };
    float expected = 0.0f;
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        steps[i].act();
        // Each step is clamped to the range 0 to end, so the two page-downs and the -100 wheel
        // show that scrolling stops at the ends.
        expected = juce::jlimit (0.0f, end, expected + steps[i].by);
        EXPECT_NEAR (page().scroll, expected, 0.01f) << i;
    }
    EXPECT_NEAR (page().scroll, end, 0.01f);

    // With a modifier the keys are not the page's; other keys pass on.
    EXPECT_FALSE (key (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (key ('a'));

    // A bigger page pulls the scroll back into its range.
    page().setSize (700, 400);
    // Resizing the page changes how far it can scroll, and the scroll is clamped again.
    EXPECT_LE (page().scroll, page().maxScroll());
}

TEST_F (CreditsFixture, TheFadeInRunsQuicklyForThreeSecondsThenSlowerAndStartsAgainOnReopening)
{
    show();
    // Up to 2.9 s the timer stays at 33 ms; once past 3 s it ticks at 66 ms.
    runFor (2.9f);
    EXPECT_EQ (page().getTimerInterval(), 33);
    runFor (0.2f);
    EXPECT_EQ (page().getTimerInterval(), 66);

    page().scroll = 100.0f;
    // Closing, then opening again, resets elapsed, scroll and the fast interval.
    key (juce::KeyPress::escapeKey);
    show();
    EXPECT_EQ (page().elapsed, 0.0f);
    EXPECT_EQ (page().scroll, 0.0f);
    EXPECT_EQ (page().getTimerInterval(), 33);
}

TEST_F (CreditsFixture, EveryWayOfClosingStopsTheAnimation)
{
    struct Case
    {
        const char* what;
        std::function<void()> close;
    };
    const Case cases[] {
        { "ESC on the page", [&] { EXPECT_TRUE (key (juce::KeyPress::escapeKey)); } },
        { "RETURN", [&] { EXPECT_TRUE (key (juce::KeyPress::returnKey)); } },
        { "SPACE", [&] { EXPECT_TRUE (key (juce::KeyPress::spaceKey)); } },
        { "a click", [&] { mouse().click (page(), { 500.0f, 300.0f }); } },
        { "the editor's ESC", [&] { editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
    };
    for (const auto& c : cases)
    {
        show();
        ASSERT_TRUE (page().isTimerRunning()) << c.what;
        c.close();
        EXPECT_FALSE (page().isVisible()) << c.what;
        EXPECT_FALSE (page().isTimerRunning()) << c.what;
        // After closing, the page stays a child of the content so it can be shown again.
        EXPECT_EQ (page().getParentComponent(), &editor->content) << c.what; // kept for the next time
    }
    // ESC with Ctrl is not the page's key.
    EXPECT_FALSE (key (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier));
}

TEST_F (CreditsFixture, HoveringANameLightsOnlyThatName)
{
    show();
    // Stopping the timer with elapsed set to 10 freezes the page fully faded in, so the two
    // snapshots differ only by the hover.
    page().stopTimer();
    page().elapsed = 10.0f; // every row faded in
    mouse(); // the window on the screen

    const auto& rows = page().rows;
    size_t name = 0, heading = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Picks the first name after row 20 and the first heading after row 0, row 0 being the
        // title.
        if (rows[i].kind == CreditRow::name && name == 0 && i > 20)
            name = i;
        if (rows[i].kind == CreditRow::heading && heading == 0 && i > 0)
            heading = i;
    }
    // Row positions are in content coordinates, so scroll is subtracted to get the point on the
    // page.
    const auto centre = [&] (size_t i)
    { return juce::Point<float> (rows[i].x + rows[i].width / 2.0f, rows[i].y - page().scroll + rows[i].height / 2.0f); };

    const auto before = qorv::test::EditorHarness::snapshot (page());
    mouse().move (page(), centre (name));
    EXPECT_EQ (page().hovered, (int) name);
    const auto lit = qorv::test::EditorHarness::snapshot (page());

    // Only the name's box changed, and it is brighter.
    const auto box = juce::Rectangle<float> (rows[name].x, rows[name].y - page().scroll, rows[name].width,
                                             rows[name].height).getSmallestIntegerContainer().expanded (1);
    // The box is the name's rectangle rounded outwards and grown by 1 px to take in anti-aliased
    // edges.
    int inside = 0, outside = 0;
    float brightnessBefore = 0.0f, brightnessLit = 0.0f;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
        {
            const bool differs = before.getPixelAt (x, y) != lit.getPixelAt (x, y);
            (box.contains (x, y) ? inside : outside) += differs ? 1 : 0;
            if (box.contains (x, y))
            {
                brightnessBefore += before.getPixelAt (x, y).getBrightness();
                brightnessLit += lit.getPixelAt (x, y).getBrightness();
            }
        }
    EXPECT_GT (inside, 10);
    EXPECT_EQ (outside, 0);
    EXPECT_GT (brightnessLit, brightnessBefore);

    mouse().move (page(), centre (heading));
    // Headings are not hover targets, so hovered goes back to -1.
    EXPECT_EQ (page().hovered, -1);
    mouse().move (page(), centre (name));
    // A mouse-exit sent directly also clears the hover.
    page().mouseExit ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                        &page(), &page(), juce::Time(), {}, juce::Time(), 1, false });
    EXPECT_EQ (page().hovered, -1);
}

TEST_F (CreditsFixture, PicturesInBothSkins)
{
    for (int skin : { qorvSkin, spaceSkin })
    {
        useSkin (skin);
        show();
        page().stopTimer();
        page().elapsed = 12.0f;
        // elapsed 12 is past every row's fade-in, so the saved picture shows the finished page.
        const auto image = window();
        qorv::test::savePng (image, juce::String ("credits-") + (skin == qorvSkin ? "qorv" : "space"));

        // The dedication in its light colour, the footer once it has faded in, the sheet dark.
        const auto& dedication = page().rows[2];
        // The dedication is row 2, and more than 100 of its pixels must be near the light text
        // colour.
        EXPECT_GT (qorv::test::countNear (image, juce::Rectangle<float> (dedication.x, dedication.y, dedication.width,
                                                                          dedication.height).toNearestInt(),
                                          juce::Colour (0xFFDCD8CC), 60),
                   100);
        // The footer strip sits 24 px above the bottom of the 640 px page and is 16 px tall.
        EXPECT_GT (qorv::test::countNear (image, { 0, 640 - 24, 1000, 16 }, juce::Colour (0xFF56544E), 40), 20);
        EXPECT_LT (image.getPixelAt (5, 5).getBrightness(), 0.12f);

        // Early on, only the first rows have faded in.
        page().elapsed = 0.4f;
        // With elapsed at 0.4 s the dedication has not faded in yet, so none of its pixels are
        // near its final colour.
        const auto early = window();
        EXPECT_EQ (qorv::test::countNear (early, juce::Rectangle<float> (dedication.x, dedication.y, dedication.width,
                                                                         dedication.height).toNearestInt(),
                                          juce::Colour (0xFFDCD8CC), 60),
                   0);
        // The page is closed between skins, so the next show() starts from scratch.
        page().close();
    }
}
