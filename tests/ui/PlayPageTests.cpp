// The PLAY page: its panels and their adaptation to REACH and MODE, the memory ring (aiming,
// CAPTURE, drawing from a known memory) and the band chips; and its pictures for review.

#include "EditorHarness.h"
#include "MenuItems.h"

#include "ui/editor/PlayPage.h"

#include <cmath>

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::MouseDriver;
using qorv::test::snapshot;

namespace
{
    // The sample rate these tests prepare the processor at, taken from the shared test helpers.
    constexpr double rate = qorv::test::playRate;
    // Each telemetry read here is a single value checked on its own, so no ordering with other
    // memory is needed.
    constexpr auto relaxed = std::memory_order_relaxed;
    constexpr float pi = juce::MathConstants<float>::pi;

    // Adds to the harness a way to fill the memory with noise and a way to turn the engine's
    // published positions, which are fractions of the memory, into seconds and into points on a
    // ring.
    struct PlayFixture : qorv::test::PartHarness
    {
        /** The memory after seconds of noise at a level (0 = silence). */
        void record (double seconds, float level) { qorv::test::playNoise (processor, seconds, level, 3); }

        /** Seconds the memory the qorv reads holds; 0 without one. */
        double memorySeconds() const
        {
            // Null until the processor has been prepared, which is why callers get 0 seconds then
            // instead of a division.
            const auto memory = processor.readMemory();
            // Capacity in samples over the engine's rate gives seconds, e.g. 8,640,000 samples at
            // 48 kHz is 180 s.
            return memory != nullptr ? memory->capacity / processor.engineSampleRate() : 0.0;
        }

        const Telemetry& published() const { return processor.telemetry(); }

        /** The point of a ring whose aim lies secondsBack behind its hand, at a radius. */
        juce::Point<float> pointBehindHand (const QorvRing& ring, float secondsBack, float radius) const
        {
            // With no memory this is 0, so the point falls back to the top of the ring and aims
            // made from it are relative to a hand at twelve o'clock.
            const double capSec = memorySeconds();
            // nowPosition is the write point as a fraction of the memory, so scaling by the
            // memory's length gives it in seconds.
            const double nowSec = (double) published().nowPosition.load (relaxed) * capSec;
            // The fraction of one ring turn the hand has gone: with a 30 s span and now at 45 s, u
            // is 0.5 and the hand points straight down.
            const double u = nowSec / ring.span - std::floor (nowSec / ring.span);
            // Going back in time turns the angle anticlockwise: from the hand at 0.5 turn, 7.5 s
            // back on a 30 s span gives a quarter turn, three o'clock.
            const auto angle = (float) (2.0 * juce::MathConstants<double>::pi * (u - secondsBack / ring.span));
            const auto c = ring.getLocalBounds().toFloat().getCentre();
            // Angle 0 is straight up and grows clockwise on screen, because y grows downwards.
            return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
        }
    };
} // namespace

//==============================================================================
TEST_F (PlayFixture, PanelsSitWhereThePageSizeSaysAndNeverGoNegative)
{
    PlayPage page (processor);
    // The reference size; every rectangle below is what this size produces, with 12 px gaps
    // between panels.
    page.setSize (952, 552);

    EXPECT_EQ (page.memorySection.getBounds(), juce::Rectangle<int> (0, 0, 452, 552));
    EXPECT_EQ (page.ring.getBounds(), juce::Rectangle<int> (10, 48, 432, 496));
    EXPECT_EQ (page.fromChip.getBounds(), juce::Rectangle<int> (12, 516, 172, 24));
    EXPECT_EQ (page.trackChip.getBounds(), juce::Rectangle<int> (268, 516, 172, 24));
    // The QORV panel starts 12 px right of the memory panel and runs to the right edge; the second
    // row below starts 12 px under its 352 px height.
    EXPECT_EQ (page.qorvSection.getBounds(), juce::Rectangle<int> (464, 0, 488, 352));
    EXPECT_EQ (page.outputSection.getBounds(), juce::Rectangle<int> (804, 364, 148, 188));
    EXPECT_EQ (page.footswitchSection.getBounds(), juce::Rectangle<int> (464, 364, 328, 188));
    // Each footswitch is 63 px wide and they touch: 6 + 63 = 69, and the fifth ends at 321, inside
    // the 328 px section.
    const int x[] { 6, 69, 132, 195, 258 };
    int k = 0;
    for (auto* s : { (juce::Component*) &page.captureSwitch, (juce::Component*) &page.reverseSwitch,
                     (juce::Component*) &page.freezeSwitch, (juce::Component*) &page.bypassSwitch,
                     (juce::Component*) &page.loopSwitch })
        EXPECT_EQ (s->getBounds(), juce::Rectangle<int> (x[k++], 36, 63, 148)) << k;
    // The LOOP switch is the small kind and belongs to the footswitch section, not the page.
    EXPECT_FALSE (page.loopSwitch.large);
    EXPECT_EQ (page.loopSwitch.getParentComponent(), &page.footswitchSection);

    // The QORV grid: two rows of four, BLUR before SIZE.
    const int order[] { param::qorvFocus, param::qorvSpeed, param::qorvPitch, param::qorvBlur,
                        param::qorvSize,  param::qorvDensity, param::qorvRegen, param::qorvMix };
    ASSERT_EQ (page.qorvSection.controls.size(), 8u);
    // The knob's index is the parameter it drives, so this checks the grid order independently of
    // each knob's caption.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (dynamic_cast<Knob&> (*page.qorvSection.controls[i]).index, order[i]) << i;

    // Too small for both columns: the memory panel takes everything and the others collapse to
    // zero width rather than a negative one.
    page.setSize (300, 400);
    EXPECT_EQ (page.memorySection.getBounds(), juce::Rectangle<int> (0, 0, 300, 400));
    for (auto* s : { &page.qorvSection, &page.footswitchSection, &page.outputSection })
        EXPECT_EQ (s->getWidth(), 0);
}

TEST_F (PlayFixture, TheFocusCellFollowsReachAndTheCaptionsFollowMode)
{
    PlayPage page (processor);
    page.setSize (952, 552);
    // Visibility is settled on the timer, so nothing can be checked before one tick.
    page.timerCallback();
    EXPECT_TRUE (page.focusKnob->isVisible());
    EXPECT_FALSE (page.barsAgoKnob->isVisible() || page.songBarKnob->isVisible());

    struct ReachCase
    {
        float reach;
        Knob* shown;
    };
    // The last case returns REACH to 0, checking that FOCUS comes back after being hidden.
    for (const auto& c : { ReachCase { 1.0f, page.barsAgoKnob.get() }, ReachCase { 2.0f, page.songBarKnob.get() },
                           ReachCase { 0.0f, page.focusKnob } })
    {
        set (param::qorvReach, c.reach);
        page.timerCallback();
        for (auto* knob : { page.focusKnob, page.barsAgoKnob.get(), page.songBarKnob.get() })
        {
            EXPECT_EQ (knob->isVisible(), knob == c.shown) << c.reach << " " << knob->getLabel();
            // All three knobs share one cell; REACH only chooses which of them is visible.
            EXPECT_EQ (knob->getBounds(), page.focusKnob->getBounds());
        }
    }

    struct ModeCase
    {
        float mode;
        const char *speed, *size, *density;
    };
    // MODE 2 renames only SPEED and MODE 3 only SIZE and DENSITY; going from 3 to 1 checks that
    // the captions are restored, not just set.
    for (const auto& c : { ModeCase { 2.0f, "SCAN", "SIZE", "DENSITY" }, ModeCase { 3.0f, "SPEED", "GATE", "CHANCE" },
                           ModeCase { 1.0f, "SPEED", "SIZE", "DENSITY" }, ModeCase { 0.0f, "SPEED", "SIZE", "DENSITY" } })
    {
        set (param::qorvMode, c.mode);
        page.timerCallback();
        EXPECT_EQ (page.speedKnob->getLabel(), c.speed) << c.mode;
        EXPECT_EQ (page.sizeKnob->getLabel(), c.size) << c.mode;
        EXPECT_EQ (page.densityKnob->getLabel(), c.density) << c.mode;
    }
}

TEST_F (PlayFixture, BothQorvPanelsSwitchAndResetTheSameModule)
{
    PlayPage page (processor);
    // The reset is given as parameter indices; the loop below checks its effect through named
    // parameters only.
    EXPECT_EQ (PlayPage::memoryResetList(),
               (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 167, 168, 169 }));

    // Turning the qorv off dims both panels, down to the ring and the knobs inside them.
    set (param::qorvOn, 0.0f);
    EXPECT_FALSE (page.memorySection.on);
    EXPECT_FALSE (page.qorvSection.on);
    EXPECT_NEAR (page.ring.getAlpha(), Section::offAlpha, 0.01f);
    EXPECT_NEAR (page.barsAgoKnob->getAlpha(), Section::offAlpha, 0.01f);
    set (param::qorvOn, 1.0f);

    for (auto* section : { &page.memorySection, &page.qorvSection })
    {
        for (int i : { param::qorvPitch, param::qorvSongBar })
            set (i, 7.0f);
        set (param::wetMix, 0.5f);
        // Item 2 of a panel's module menu is its reset; both panels must reset the same parameters
        // and file an undo step named after the panel.
        section->moduleMenuChosen (2);
        EXPECT_EQ (plain (param::qorvPitch), 0.0f) << section->title;
        EXPECT_EQ (plain (param::qorvSongBar), 1.0f) << section->title;
        EXPECT_EQ (plain (param::wetMix), 0.5f) << section->title;
        EXPECT_EQ (processor.undoManager.getUndoDescription(), "RESET " + section->title);
    }

    for (auto* section : { &page.memorySection, &page.footswitchSection })
    {
        set (param::qorvCapture, 1.0f);
        // Both the memory and footswitch panels offer the release of CAPTURE under the same item
        // id.
        section->moduleMenuChosen (100); // LET GO OF CAPTURE
        EXPECT_EQ (plain (param::qorvCapture), 0.0f) << section->title;
    }
}

//==============================================================================
TEST (QorvRingAim, ValuesPerReach)
{
    struct Case
    {
        int param;
        float secondsBack;
        double bpm;
        int sourceBar;
        float value;
    };
    // The last argument to aimValue is FOCUS's maximum, 60 s; at 120 BPM a bar is 2 s, so 6 s back
    // from bar 40 is 40 - 3 = 37, and 170 s back would be negative, so it stops at bar 1.
    const Case cases[] {
        { param::qorvFocus, 5.0f, 120.0, 0, 5.0f },
        { param::qorvFocus, 75.0f, 120.0, 0, 60.0f },   // limited to FOCUS's maximum
        { param::qorvBarsAgo, 5.0f, 120.0, 0, 3.0f },   // 2.5 bars, halves away from zero
        { param::qorvBarsAgo, 0.5f, 120.0, 0, 1.0f },   // never 0
        { param::qorvBarsAgo, 150.0f, 120.0, 0, 64.0f }, // 75 limited to 64
        { param::qorvBarsAgo, 16.0f, 10.0, 0, 1.0f },   // below 20 BPM counts as 20: a bar is 12 s
        { param::qorvSongBar, 6.0f, 120.0, 0, 1.0f },   // no bar written yet counts as bar 1
        { param::qorvSongBar, 6.0f, 120.0, 40, 37.0f },
        { param::qorvSongBar, 170.0f, 120.0, 40, 1.0f },
        { param::qorvSongBar, 0.0f, 120.0, 5000, 999.0f },
    };
    // aimValue is static and pure, so it is checked without a ring or a processor.
    for (const auto& c : cases)
        EXPECT_EQ (QorvRing::aimValue (c.param, c.secondsBack, c.bpm, c.sourceBar, 60.0f), c.value)
            << c.param << " " << c.secondsBack << " " << c.bpm << " " << c.sourceBar;

    // REACH's three choices map in order to FOCUS, BARS AGO and SONG BAR.
    EXPECT_EQ (QorvRing::aimParameterFor (0), param::qorvFocus);
    EXPECT_EQ (QorvRing::aimParameterFor (1), param::qorvBarsAgo);
    EXPECT_EQ (QorvRing::aimParameterFor (2), param::qorvSongBar);
}

TEST (QorvRingSpan, ShowsAtLeastThirtySecondsAndTheWindowWithRoom)
{
    struct Case
    {
        float start, now, capSec, target;
    };
    // A negative start means no window, and a NaN position is treated the same, both giving the 30
    // s minimum; a 60 s window asks for 74 s so it fits with room, and a 170 s window whose now
    // has wrapped past the memory's end is held to the memory's 180 s.
    for (const auto& c : { Case { -1.0f, 0.5f, 180.0f, 30.0f }, Case { 0.1f, 0.1f + 60.0f / 180.0f, 180.0f, 74.0f },
                           Case { 0.5f, 0.5f + 10.0f / 180.0f, 180.0f, 30.0f },
                           Case { 0.2f, 0.2f + 170.0f / 180.0f - 1.0f, 180.0f, 180.0f },
                           Case { 0.1f, std::nanf (""), 180.0f, 30.0f } })
        EXPECT_NEAR (QorvRing::spanTarget (c.start, c.now, c.capSec), c.target, 1.0e-3f) << c.start << " " << c.now;
}

TEST_F (PlayFixture, RingAimsTheQorvInEachReach)
{
    record (4.0, 0.5f);
    QorvRing ring (processor);
    ring.setSize (400, 400);
    // Presses at 0.8 of the radius stay clear of the centre, which would switch CAPTURE instead of
    // aiming.
    const float r = ring.radius();

    auto aim = [&] (float secondsBack)
    {
        // Re-read on every aim so that the REACH changes below move the aim to another parameter.
        ring.aimParam = QorvRing::aimParameterFor (roundedChoice (plain (param::qorvReach)));
        ring.aimAt (pointBehindHand (ring, secondsBack, 0.8f * r));
    };

    aim (5.0f);
    EXPECT_NEAR (plain (param::qorvFocus), 5.0f, 0.05f);
    aim (0.0f);
    EXPECT_NEAR (plain (param::qorvFocus), 0.0f, 0.05f);
    aim (0.2f);
    EXPECT_NEAR (plain (param::qorvFocus), 0.2f, 0.05f);
    // A point a little clockwise of the hand is a little in the future, so it wraps to almost a
    // whole span back.
    aim (-0.2f); // just clockwise of the hand: nearly a whole span back
    EXPECT_NEAR (plain (param::qorvFocus), ring.span - 0.2f, 0.05f);

    set (param::qorvReach, 1.0f); // BARS AGO, 120 BPM: a bar is 2 s
    aim (6.2f);
    // 6.2 s at 2 s a bar is 3.1 bars, rounded to 3; the 0.3 s case below is 0.15 bars, raised to
    // the minimum of 1.
    EXPECT_EQ (plain (param::qorvBarsAgo), 3.0f);
    aim (0.3f);
    EXPECT_EQ (plain (param::qorvBarsAgo), 1.0f);

    set (param::qorvReach, 2.0f); // SONG BAR, no host clock: bar 1
    // Set away from 1 first so the aim visibly lands on bar 1, the value used when no bar has been
    // written.
    set (param::qorvSongBar, 9.0f);
    aim (6.2f);
    EXPECT_EQ (plain (param::qorvSongBar), 1.0f);
}

TEST_F (PlayFixture, RingRefusesToAimWhileNothingIsRecorded)
{
    QorvRing ring (processor);
    ring.setSize (400, 400);
    set (param::qorvFocus, 3.0f);
    const float before = plain (param::qorvFocus);

    {
        auto& mouse = show (ring, ring.getBounds());

        // Never prepared: no memory, no rate.
        mouse.drag (ring, { 200.0f, 20.0f }, { 380.0f, 200.0f });
        // Without a memory or a rate there are no seconds to aim at, so the drag leaves FOCUS as
        // it was.
        EXPECT_EQ (plain (param::qorvFocus), before);

        // Prepared, nothing heard yet.
        processor.prepareToPlay (rate, 512);
        mouse.drag (ring, { 200.0f, 20.0f }, { 380.0f, 200.0f });
        EXPECT_EQ (plain (param::qorvFocus), before);

        // Silence still counts as recorded: once audio has run, the drag aims, and the value must
        // be a real number.
        record (1.0, 0.0f);
        mouse.drag (ring, { 200.0f, 20.0f }, { 20.0f, 200.0f });
        EXPECT_NE (plain (param::qorvFocus), before);
        EXPECT_TRUE (std::isfinite (plain (param::qorvFocus)));
    }
}

TEST_F (PlayFixture, RingCentreSwitchesCaptureAsTheEngineReportsIt)
{
    QorvRing ring (processor);
    {
        auto& mouse = show (ring, { 0, 0, 400, 400 });
        const juce::Point<float> centre { 200.0f, 200.0f };

        // The centre of the ring is the CAPTURE switch and the rest of the face aims FOCUS.
        EXPECT_EQ (ring.targetAt ({ 200, 200 }), param::qorvCapture);
        EXPECT_EQ (ring.targetAt ({ 200, 20 }), param::qorvFocus);

        mouse.click (ring, centre, {}, true);
        EXPECT_EQ (plain (param::qorvCapture), 0.0f); // the right button is MIDI learn's

        mouse.click (ring, centre);
        EXPECT_EQ (plain (param::qorvCapture), 1.0f);
        // The click toggles from what the engine last reported, not from the parameter, so with no
        // audio run the second click leaves CAPTURE on.
        mouse.click (ring, centre); // no audio ran: the engine still reports it off
        EXPECT_EQ (plain (param::qorvCapture), 1.0f);

        // A short block lets the engine publish capture as on, after which a click turns it off.
        record (0.1, 0.1f);
        ASSERT_TRUE (published().captureOn.load());
        mouse.click (ring, centre);
        EXPECT_EQ (plain (param::qorvCapture), 0.0f);
    }
    hide();

    // Below 12 x 12 nothing is the centre: every press aims.
    ring.setSize (10, 10);
    // A ring this small has no centre zone, so CAPTURE cannot be pressed on it at all.
    EXPECT_FALSE (ring.inCentre ({ 5.0f, 5.0f }));
}

TEST_F (PlayFixture, RingSpanEasesBackToThirtySecondsWhileTheQorvIsOff)
{
    QorvRing ring (processor);
    ring.span = 100.0f;
    ring.timerCallback();
    // Each tick closes a fifth of the gap to 30 s: 30 + 0.8 × 70 = 86.
    EXPECT_NEAR (ring.span, 86.0f, 1.0e-4f);
    for (int i = 0; i < 60; ++i)
        ring.timerCallback();
    EXPECT_NEAR (ring.span, 30.0f, 0.01f);
}

TEST_F (PlayFixture, RingDrawsTheMemoryItIsGiven)
{
    useSkin (qorvSkin);
    const auto& p = currentPalette();

    QorvRing ring (processor);
    ring.setSize (400, 400);
    const float r = ring.radius();

    // Never prepared: the face, the hand and the texts, nothing of a memory.
    const auto bare = snapshot (ring);

    record (4.0, 0.0f);
    // Four seconds of silence, then four loud, so the newest four seconds are loud and those
    // before are quiet.
    const auto silent = snapshot (ring);
    record (4.0, 0.9f);
    const auto loud = snapshot (ring);

    // The last four seconds lie behind the hand as spokes as long as the sound is loud.
    auto litAlongSpokes = [&] (const juce::Image& image, float fromSeconds, float toSeconds)
    {
        int lit = 0;
        // About 68 times along the spokes and 20 radii between 0.58 and 0.78 of the ring: roughly
        // 1360 pixels sampled, so more than 400 lit is a clear share.
        for (float s = fromSeconds; s < toSeconds; s += 0.05f)
            for (float k = 0.58f; k < 0.78f; k += 0.01f)
            {
                const auto q = pointBehindHand (ring, s, k * r).roundToInt();
                if (qorv::test::colourDistance (image.getPixelAt (q.x, q.y), p.background) > 40)
                    ++lit;
            }
        return lit;
    };
    EXPECT_GT (litAlongSpokes (loud, 0.3f, 3.7f), 400);
    EXPECT_LT (litAlongSpokes (silent, 0.3f, 3.7f), 60);
    // Further back than the eight seconds that were recorded nothing should be drawn.
    EXPECT_LT (litAlongSpokes (loud, 9.0f, 12.4f), 60); // before the recording: silence

    // The newest slices are drawn near the text colour, cooling with age.
    int nearText = 0;
    for (float k = 0.6f; k < 0.76f; k += 0.005f)
    {
        // 0.35 s back is among the newest slices; about 32 radii are sampled for the text colour.
        const auto q = pointBehindHand (ring, 0.35f, k * r).roundToInt();
        if (qorv::test::colourDistance (loud.getPixelAt (q.x, q.y), p.text) < 60)
            ++nearText;
    }
    EXPECT_GT (nearText, 3);

    // Before the first preparation nothing of a memory is drawn.
    EXPECT_LT (litAlongSpokes (bare, 0.3f, 3.7f), 30);

    // A captured memory turns the ring's colour to accent2 (the hand, say).
    const auto handPoint = pointBehindHand (ring, 0.0f, 0.85f * r).roundToInt();
    auto accent2Near = [&] (const juce::Image& image)
    { return qorv::test::countNear (image, juce::Rectangle<int> (5, 5).withCentre (handPoint), p.accent2, 50); };
    EXPECT_EQ (accent2Near (loud), 0);
    set (param::qorvCapture, 1.0f);
    record (0.1, 0.9f);
    // A short block of audio lets the engine report the capture that the drawing then shows.
    EXPECT_GT (accent2Near (snapshot (ring)), 0);
}

TEST_F (PlayFixture, RingDrawsTheQorvWindowAsALitArc)
{
    useSkin (qorvSkin);
    const auto& p = currentPalette();
    QorvRing ring (processor);
    ring.setSize (400, 400);
    const float r = ring.radius();

    // The share of points on the arc's radius, from near to far seconds back, in the accent.
    auto litShare = [&] (float near, float far)
    {
        const auto image = snapshot (ring);
        int n = 0, lit = 0;
        // Samples every 0.02 s at 0.95 of the radius, where the window's arc is drawn.
        for (float s = near; s < far; s += 0.02f, ++n)
        {
            const auto q = pointBehindHand (ring, s, 0.95f * r).roundToInt();
            if (qorv::test::colourDistance (image.getPixelAt (q.x, q.y), p.accent) < 40)
                ++lit;
        }
        return (float) lit / (float) std::max (n, 1);
    };

    record (6.0, 0.3f);
    // With the qorv off the engine publishes a negative window start, and no arc may be drawn.
    ASSERT_LT (published().windowStart.load(), 0.0f); // the qorv is off: no window
    EXPECT_EQ (litShare (0.5f, 6.0f), 0.0f);

    set (param::qorvMode, 1.0f); // REPEAT
    set (param::qorvFocus, 3.0f);
    record (0.5, 0.3f);

    // Where the engine says the window lies: from its oldest frame to its length later.
    const auto& shown = published();
    ASSERT_GE (shown.windowStart.load(), 0.0f);
    const auto capSec = (float) memorySeconds();
    // Positions are fractions of the memory: now minus the window's start, scaled to seconds, is
    // how far back its oldest frame lies.
    const float far = (shown.nowPosition.load() - shown.windowStart.load()) * capSec;
    const float near = far - shown.windowLength.load() * capSec;
    // Margins of 0.1 s inside and 0.3 s outside keep the check clear of the arc's soft ends.
    EXPECT_GT (litShare (near + 0.1f, far - 0.1f), 0.9f);
    EXPECT_EQ (litShare (far + 0.3f, far + 3.0f), 0.0f);
    EXPECT_EQ (litShare (0.3f, near - 0.3f), 0.0f);
}

//==============================================================================
TEST_F (PlayFixture, BandChipsListThisTrackAloneAndRenameIt)
{
    processor.bandKey = "0123456789abcdef0123456789abcdef";
    processor.bandName = "DRUMS";
    BandChip from (processor, BandChip::fromChip);
    BandChip track (processor, BandChip::trackChip);

    juce::StringArray keys;
    // The chip fills keys with the other tracks it offers; with this track alone it stays empty.
    const auto menu = from.buildBandMenu (keys);
    const auto items = qorv::test::menuItems (menu);
    ASSERT_EQ (items.size(), 5u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "THE BAND  |  THE QORV READS THE MEMORY OF");
    EXPECT_EQ (items[1].id, 1);
    EXPECT_EQ (items[1].text, "THIS TRACK  (DRUMS)");
    EXPECT_TRUE (items[1].ticked);
    // A row with no id and disabled, so it cannot be chosen.
    EXPECT_EQ (items[2].id, -1);
    EXPECT_FALSE (items[2].enabled);
    EXPECT_TRUE (items[3].separator);
    EXPECT_EQ (items[4].id, 2);
    EXPECT_EQ (items[4].text, "RENAME THIS TRACK...");
    EXPECT_TRUE (keys.isEmpty());

    from.timerCallback();
    track.timerCallback();
    EXPECT_EQ (from.text, "THIS TRACK");
    EXPECT_EQ (track.text, "DRUMS");

    // A source that is not here.
    processor.bandSource = "fedcba9876543210fedcba9876543210";
    from.timerCallback();
    EXPECT_EQ (from.text, "A TRACK NOT HERE");
    from.bandMenuChosen (1, keys);
    EXPECT_TRUE (processor.bandSource.isEmpty());
    EXPECT_EQ (from.text, "THIS TRACK");

    struct RenameCase
    {
        int result;
        const char* typed;
        const char* name;
    };
    // Names are trimmed, made upper case and cut to 16 characters; an empty name or a cancelled
    // dialog keeps the one before, so these cases must run in this order.
    for (const auto& c : { RenameCase { 1, "  my drums  ", "MY DRUMS" }, RenameCase { 1, "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOP" },
                           RenameCase { 1, "    ", "ABCDEFGHIJKLMNOP" }, RenameCase { 0, "cancelled", "ABCDEFGHIJKLMNOP" } })
    {
        track.renameChosen (c.result, c.typed);
        EXPECT_EQ (processor.bandName, c.name) << c.typed;
        EXPECT_EQ (track.text, c.name) << c.typed;
    }
    // A name typed by the user is marked so it can be told apart from one given automatically.
    EXPECT_TRUE (processor.bandUserNamed);
}

TEST_F (PlayFixture, BandChipsOpenOnTheLeftButtonOnly)
{
    BandChip from (processor, BandChip::fromChip);
    {
        auto& mouse = show (from, { 10, 10, 172, 24 });
        mouse.click (from, MouseDriver::centreOf (from), {}, true);
        // The right button opens no menu here: dismissAllActiveMenus reports whether one was open.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
        mouse.click (from, MouseDriver::centreOf (from));
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    }
}

//==============================================================================
TEST_F (PlayFixture, PlayPagePicturesInBothSkins)
{
    // A memory with something in it and the qorv playing from it.
    set (param::qorvMode, 1.0f);
    set (param::qorvFocus, 6.0f);
    processor.prepareToPlay (rate, 512);
    // Twelve bursts alternating loud and quiet, of 0.5, 0.75 and 1 s in turn, nine seconds in all,
    // so the ring shows uneven spokes.
    for (int burst = 0; burst < 12; ++burst)
        record (0.5 + 0.25 * (burst % 3), burst % 2 == 0 ? 0.8f : 0.15f);

    qorv::test::savePicturesInBothSkins (processor, "play",
                                         [] (QorvKytEditor& editor)
                                         {
                                             auto& page = editor.playPage;
                                             // Timers are ticked by hand, since the pictures are
                                             // taken without the message loop running them.
                                             page.timerCallback();
                                             page.fromChip.timerCallback();
                                             page.trackChip.timerCallback();
                                             // Many ticks so the ring's eased span has moved close
                                             // to its target before the picture.
                                             for (int i = 0; i < 40; ++i)
                                                 page.ring.timerCallback();
                                             editor.timerCallback();
                                         });
}
