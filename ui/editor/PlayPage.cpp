/*
 * Assembles the PLAY page from four sections: the memory ring with its mode selector and band
 * chips, the qorv knobs, five footswitches and the output knobs. The constructor binds each
 * section to its parameters and gives it its module switch and reset lists. A timer reads REACH
 * and MODE to pick the knob in the shared FOCUS cell and three knob captions. resized puts the
 * memory column on the left, the qorv section right of it, and the footswitch and output sections
 * below the qorv section.
 */
#include "ui/editor/PlayPage.h"

#include "core/QorvKytProcessor.h"
#include "ui/look/HelpTexts.h"

namespace qorv::kyt::ui
{

namespace
{
    constexpr int modeWidth = 236, reachWidth = 240, lengthWidth = 96;
    constexpr int memoryWidth = 452, qorvHeight = 352, outputWidth = 148, gap = 12;
    constexpr int chipWidth = 172, chipHeight = 24;
    constexpr int numFootswitchCells = 5;

    enum QorvMode
    {
        modeOff = 0,
        modeRepeat,
        modeGrain,
        modePulse
    };

    int roundedPlain (const juce::RangedAudioParameter& p) noexcept
    {
        // Converts the normalised value to its plain value for roundedChoice, whose result
        // timerCallback compares with mode and reach numbers.
        return roundedChoice (p.convertFrom0to1 (p.getValue()));
    }
} // namespace

std::vector<int> PlayPage::memoryResetList()
{
    std::vector<int> indices;
    // The run of indices from qorvMode to qorvReverse, then three that lie outside it; the same
    // list goes to both the memory and the qorv section.
    for (int i = param::qorvMode; i <= param::qorvReverse; ++i)
        indices.push_back (i);
    for (int i : { param::qorvReach, param::qorvBarsAgo, param::qorvSongBar })
        indices.push_back (i);
    return indices;
}

PlayPage::PlayPage (QorvKytProcessor& p)
    : processor (p), ring (p),
      captureSwitch (p, param::qorvCapture, "CAPTURE", "freeze the memory", true),
      reverseSwitch (p, param::qorvReverse, "REVERSE", "qorv backwards", false),
      freezeSwitch (p, param::spaceFreeze, "FREEZE", "hold the space", false),
      bypassSwitch (p, param::bypass, "BYPASS", "with trails", false),
      loopSwitch (p, false),
      fromChip (p, BandChip::fromChip),
      trackChip (p, BandChip::trackChip)
{
    memorySection.rows = 1;
    qorvSection.rows = 2;
    footswitchSection.rows = 1;
    outputSection.rows = 1;

    memorySection.addSegmented (p, param::qorvMode, modeWidth);
    // Above the ring, in this order, so the chips lie over it.
    for (auto* c : { (juce::Component*) &ring, (juce::Component*) &fromChip, (juce::Component*) &trackChip })
        memorySection.addAndMakeVisible (c);

    qorvSection.addSegmented (p, param::qorvReach, reachWidth);
    qorvSection.addChip (p, param::qorvLength, lengthWidth);
    focusKnob = qorvSection.addKnob (p, param::qorvFocus);
    // BARS AGO and BAR share the FOCUS cell; the timer shows the one REACH asks for.
    barsAgoKnob = std::make_unique<Knob> (p, param::qorvBarsAgo, captionOf (param::qorvBarsAgo));
    songBarKnob = std::make_unique<Knob> (p, param::qorvSongBar, captionOf (param::qorvSongBar));
    // Added hidden, with no cell of their own; timerCallback gives them the FOCUS knob's bounds.
    qorvSection.addChildComponent (*barsAgoKnob);
    qorvSection.addChildComponent (*songBarKnob);
    speedKnob = qorvSection.addKnob (p, param::qorvSpeed);
    qorvSection.addKnob (p, param::qorvPitch);
    qorvSection.addKnob (p, param::qorvBlur);
    sizeKnob = qorvSection.addKnob (p, param::qorvSize);
    densityKnob = qorvSection.addKnob (p, param::qorvDensity);
    qorvSection.addKnob (p, param::qorvRegen);
    qorvSection.addKnob (p, param::qorvMix);

    for (auto* s : { (juce::Component*) &captureSwitch, (juce::Component*) &reverseSwitch,
                     (juce::Component*) &freezeSwitch, (juce::Component*) &bypassSwitch, (juce::Component*) &loopSwitch })
        footswitchSection.addAndMakeVisible (s);

    outputSection.addKnob (p, param::wetMix);
    outputSection.addKnob (p, param::outputGain);

    memorySection.setModule (p, param::qorvOn, memoryResetList(),
                             { { "LET GO OF CAPTURE", param::qorvCapture }, { "REVERSE OFF", param::qorvReverse } });
    qorvSection.setModule (p, param::qorvOn, memoryResetList(), {});
    footswitchSection.setModule (p, -1, { param::qorvCapture, param::qorvReverse, param::spaceFreeze, param::bypass },
                                 { { "LET GO OF CAPTURE", param::qorvCapture },
                                   { "REVERSE OFF", param::qorvReverse },
                                   { "LET GO OF FREEZE", param::spaceFreeze },
                                   { "BYPASS OFF", param::bypass } });
    outputSection.setModule (p, -1, { param::wetMix, param::outputGain, param::bypass },
                             { { "BYPASS OFF", param::bypass } });

    for (auto* s : { &memorySection, &qorvSection, &footswitchSection, &outputSection })
        addAndMakeVisible (s);

    startTimer (pollMs);
}

PlayPage::~PlayPage()
{
    // The timer stops first, so no callback reaches the two knobs as they go; they are reset here,
    // while qorvSection, their parent, still exists.
    stopTimer();
    songBarKnob.reset();
    barsAgoKnob.reset();
}

void PlayPage::timerCallback()
{
    // REACH 0 shows FOCUS, 1 BARS AGO and 2 BAR; any other value hides all three. The cell is read
    // again on each tick, so the two knobs follow FOCUS after a resize.
    const int reach = roundedPlain (*processor.params[param::qorvReach]);

    const auto cell = focusKnob->getBounds();
    barsAgoKnob->setBounds (cell);
    songBarKnob->setBounds (cell);
    focusKnob->setVisible (reach == 0);
    barsAgoKnob->setVisible (reach == 1);
    songBarKnob->setVisible (reach == 2);

    const int mode = roundedPlain (*processor.params[param::qorvMode]);
    // GRAIN scans with SPEED, PULSE gates with SIZE and plays by chance with DENSITY.
    speedKnob->setLabel (mode == modeGrain ? juce::String ("SCAN") : captionOf (param::qorvSpeed));
    sizeKnob->setLabel (mode == modePulse ? juce::String ("GATE") : captionOf (param::qorvSize));
    densityKnob->setLabel (mode == modePulse ? juce::String ("CHANCE") : captionOf (param::qorvDensity));
}

void PlayPage::resized()
{
    const int w = getWidth(), h = getHeight();

    // The memory column takes up to 452 px. At 1000 x 600 it is 452 wide, the ring gets 432 x 544,
    // and fromChip sits at x 12 and trackChip at 268, both 172 wide, so each keeps 12 px from its
    // side.
    const int m = std::min (w, memoryWidth);
    memorySection.setBounds (0, 0, m, h);
    ring.setBounds (10, 48, std::max (0, m - 20), std::max (0, h - 56));
    fromChip.setBounds (12, h - 36, chipWidth, chipHeight);
    trackChip.setBounds (m - 184, h - 36, chipWidth, chipHeight);

    int r = w - m;
    // Gaps are clamped to the space left, so a narrow page gives zero-width sections, not negative
    // ones.
    const int g = std::min (r, gap);
    const int x = m + g;
    r -= g;
    const int qh = std::min (h, qorvHeight);
    // At 1000 x 600: x = 464, the qorv section is 536 x 352, and the lower row starts at y = 364
    // with 236 px of height.
    qorvSection.setBounds (x, 0, r, qh);

    int rest = h - qh;
    const int g2 = std::min (rest, gap);
    const int y = qh + g2;
    rest -= g2;

    const int ow = std::min (r, outputWidth);
    int r2 = r - ow;
    // Output keeps up to 148 px at the right, here from x 852; the footswitches get the remaining
    // 376 px after a further gap.
    outputSection.setBounds (x + r2, y, ow, rest);
    r2 -= std::min (r2, gap);
    footswitchSection.setBounds (x, y, r2, rest);

    const int fw = std::max (footswitchSection.getWidth() - 12, 0);
    const int fh = std::max (footswitchSection.getHeight() - 40, 0);
    // Five equal cells in the footswitch width less 12 px: 364 / 5 = 72, placed at x 6, 78, 150,
    // 222 and 294 within the section, 36 px down.
    const int cellWidth = fw / numFootswitchCells;
    int k = 0;
    for (auto* s : { (juce::Component*) &captureSwitch, (juce::Component*) &reverseSwitch,
                     (juce::Component*) &freezeSwitch, (juce::Component*) &bypassSwitch, (juce::Component*) &loopSwitch })
        s->setBounds (6 + cellWidth * k++, 36, cellWidth, fh);
}

} // namespace qorv::kyt::ui
