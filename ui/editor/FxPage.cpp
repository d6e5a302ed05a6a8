#include "ui/editor/FxPage.h"

#include "core/QorvKytProcessor.h"
#include "model/EffectType.h"
#include "ui/look/ChoiceControls.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    constexpr int gap = 12;
    constexpr int envMeterWidth = 34;

    int roundedPlain (const QorvKytProcessor& p, int index) noexcept
    {
        auto* parameter = p.params[(size_t) index];
        return roundedChoice (parameter->convertFrom0to1 (parameter->getValue()));
    }

    void addPill (QorvKytProcessor& p, Section& section, int parameterIndex, const juce::String& text, bool acid)
    {
        section.addHeaderControl (std::make_unique<Pill> (p, parameterIndex, text, acid));
    }

    /** The first and second grid knob of an effect slot's section. */
    Knob& slotKnob (Section& slot, int k)
    {
        return dynamic_cast<Knob&> (*slot.controls[(size_t) k]);
    }
} // namespace

//==============================================================================
FxPage::EnvMeter::EnvMeter (QorvKytProcessor& p)
    : processor (p)
{
    setTooltip ("The ENV now: its level, and the light while it is open (triggered).");
    startTimer (pollMs);
}

FxPage::EnvMeter::~EnvMeter()
{
    stopTimer();
}

void FxPage::EnvMeter::timerCallback()
{
    repaint();
}

juce::Rectangle<float> FxPage::EnvMeter::barBounds() const noexcept
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float lx = std::max (w - 16.0f, 0.0f) / 2.0f + 4.0f;
    const float b = std::max (h - 8.0f, 0.0f);
    const float bh = b - 16.0f;
    const float by = (std::max (b - 16.0f, 0.0f) - bh) / 2.0f + 20.0f;
    return { lx, by, 8.0f, bh };
}

juce::Rectangle<float> FxPage::EnvMeter::levelBounds (float level) const noexcept
{
    const auto bar = barBounds();
    // Full at 1 and above, empty at 0 and below; a level that is not a number shows nothing.
    const float k = level < 0.0f || ! std::isfinite (level) ? 1.0f : 1.0f - std::min (level, 1.0f);
    const float y = bar.getY() + k * bar.getHeight();
    return { bar.getX(), y, bar.getWidth(), std::max (bar.getBottom() - y, 0.0f) };
}

void FxPage::EnvMeter::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const auto& shown = processor.telemetry();
    const auto bar = barBounds();
    const float lx = bar.getX();

    if (shown.envOpen.load (std::memory_order_relaxed))
    {
        g.setColour (withAlphaByte (p.accent, 0x4C));
        g.fillEllipse (lx - 5.0f, 0.0f, 18.0f, 18.0f);
        g.setColour (p.accent);
    }
    else
    {
        g.setColour (p.track.brighter (0.2f));
    }
    g.fillEllipse (lx, 5.0f, 8.0f, 8.0f);

    if (bar.getHeight() > 0.0f)
    {
        g.setColour (p.well);
        g.fillRoundedRectangle (bar, 2.0f);
    }

    const auto level = levelBounds (shown.envLevel.load (std::memory_order_relaxed));
    if (level.getHeight() > 0.0f)
    {
        g.setColour (p.accent);
        g.fillRoundedRectangle (level, 2.0f);
    }
}

//==============================================================================
FxPage::FxPage (QorvKytProcessor& p)
    : processor (p), envMeter (p)
{
    filter.addChip (p, param::filterType, 96);
    filter.addKnob (p, param::filterCutoff, "CUTOFF");
    filter.addKnob (p, param::filterReso, "RESO");
    filter.addKnob (p, param::filterDrive, "DRIVE");
    filter.addKnob (p, param::filterEnv, "ENV");

    env.addChip (p, param::envTrigger, 90);
    env.setSide (envMeter, envMeterWidth);
    env.addKnob (p, param::envAttack, "ATTACK");
    env.addKnob (p, param::envDecay, "DECAY");
    env.addKnob (p, param::envSustain, "SUSTAIN");
    env.addKnob (p, param::envRelease, "RELEASE");
    threshKnob = env.addKnob (p, param::envThreshold, "THRESH");

    color.addChip (p, param::colorType, 132);
    color.addKnob (p, param::colorA, "A");
    color.addKnob (p, param::colorB, "B");
    color.addKnob (p, param::colorMix, "MIX");

    motion.addChip (p, param::motionType, 132);
    motion.addKnob (p, param::motionA, "A");
    motion.addKnob (p, param::motionB, "B");
    motion.addKnob (p, param::motionMix, "MIX");

    age.addKnob (p, param::ageWow, "WOW");
    age.addKnob (p, param::ageFlutter, "FLUTTER");
    age.addKnob (p, param::ageSaturate, "SATURATE");
    age.addKnob (p, param::ageLoss, "LOSS");
    age.addKnob (p, param::ageDropout, "DROPOUT");

    echo.addChip (p, param::echoType, 80);
    echo.addChip (p, param::echoDiv, 60);
    addPill (p, echo, param::echoPingpong, "PING PONG", false);
    echo.addKnob (p, param::echoLevel, "LEVEL");
    echo.addKnob (p, param::echoFeedback, "FEEDBACK");
    echo.addKnob (p, param::echoTone, "TONE");
    echo.addKnob (p, param::echoWow, "WOW");

    space.addChip (p, param::spaceType, 92);
    addPill (p, space, param::spaceFreeze, "FREEZE", true);
    space.addKnob (p, param::spaceLevel, "LEVEL");
    space.addKnob (p, param::spaceSize, "SIZE");
    space.addKnob (p, param::spaceDecay, "DECAY");
    space.addKnob (p, param::spaceDamp, "DAMP");
    space.addKnob (p, param::spacePre, "PRE");

    filter.setModule (p, param::filterOn,
                      { param::filterType, param::filterCutoff, param::filterReso, param::filterDrive, param::filterEnv }, {});
    env.setModule (p, param::envOn,
                   { param::envAttack, param::envDecay, param::envSustain, param::envRelease, param::envTrigger,
                     param::envThreshold },
                   {});
    color.setModule (p, param::colorOn, { param::colorType, param::colorA, param::colorB, param::colorMix }, {});
    motion.setModule (p, param::motionOn, { param::motionType, param::motionA, param::motionB, param::motionMix }, {});
    age.setModule (p, param::ageOn,
                   { param::ageWow, param::ageFlutter, param::ageSaturate, param::ageLoss, param::ageDropout }, {});
    echo.setModule (p, param::echoOn,
                    { param::echoLevel, param::echoDiv, param::echoFeedback, param::echoTone, param::echoWow,
                      param::echoPingpong, param::echoType },
                    {});
    space.setModule (p, param::spaceOn,
                     { param::spaceLevel, param::spaceSize, param::spaceDecay, param::spaceDamp, param::spacePre,
                       param::spaceFreeze, param::spaceType },
                     { { "LET GO OF FREEZE", param::spaceFreeze } });

    for (auto* s : { &filter, &env, &color, &motion, &age, &echo, &space })
        addAndMakeVisible (s);

    startTimer (pollMs);
}

FxPage::~FxPage()
{
    stopTimer();
}

void FxPage::timerCallback()
{
    // THRESH matters only while the input starts the ENV; also while the module is off, where
    // this alpha stands in for the section's dimming.
    const bool fromInput = roundedPlain (processor, param::envTrigger) == 0;
    const float alpha = fromInput ? 1.0f : unusedThreshAlpha;
    // The component keeps its alpha in 8 bits: compare as it stores it.
    if (std::abs (threshKnob->getAlpha() - alpha) > 0.5f / 255.0f)
        threshKnob->setAlpha (alpha);

    const struct
    {
        Section& section;
        int typeParam;
        const char* slotName;
    } slots[] { { color, param::colorType, "COLOR " }, { motion, param::motionType, "MOTION " } };

    for (const auto& s : slots)
    {
        const int type = roundedPlain (processor, s.typeParam);
        for (int k = 0; k < 2; ++k)
        {
            const juce::String name (effectKnobName (type, k));
            auto& knob = slotKnob (s.section, k);
            knob.setLabel (name);
            knob.slider.setTooltip (s.slotName + name + (k == 0 ? ": the effect's first control." : ": the effect's second control."));
        }
    }
}

void FxPage::resized()
{
    const int width = getWidth(), height = getHeight();

    // Three rows of panels; each row and gap takes what height is left, so a short page shrinks
    // the last row first.
    const int rowHeight = (height - 24) / 3;
    const int columnWidth = std::min (width, (width - gap) / 2);
    const int h1 = std::min (height, rowHeight);
    int heightLeft = height - h1;
    filter.setBounds (0, 0, columnWidth, h1);
    env.setBounds (columnWidth + gap, 0, std::max (width - gap - columnWidth, 0), h1);

    const int g1 = std::min (heightLeft, gap);
    const int y2 = h1 + g1;
    heightLeft -= g1;
    const int h2 = std::min (heightLeft, rowHeight);
    heightLeft -= h2;
    color.setBounds (0, y2, columnWidth, h2);
    motion.setBounds (columnWidth + gap, y2, std::max (width - gap - columnWidth, 0), h2);

    const int g2 = std::min (heightLeft, gap);
    const int y3 = y2 + h2 + g2;
    const int h3 = heightLeft - g2;

    // The bottom row, from the left: AGE, ECHO, and SPACE in whatever width is left.
    const int ageWidth = std::max (std::min (width, (width - 24) / 3 - 56), 0);
    age.setBounds (0, y3, ageWidth, h3);

    int widthLeft = width - ageWidth;
    const int g = std::min (widthLeft, gap);
    const int x = ageWidth + g;
    widthLeft -= g;
    const int echoWidth = std::min (widthLeft, (width - 24) / 3 + 46);
    widthLeft -= echoWidth;
    echo.setBounds (x, y3, echoWidth, h3);
    space.setBounds (x + echoWidth + gap, y3, std::max (widthLeft - gap, 0), h3);
}

} // namespace qorv::kyt::ui
