#include "ui/editor/FxPage.h"

#include "core/QorvKytProcessor.h"
#include "model/EffectType.h"
#include "ui/look/ChoiceControls.h"
#include "ui/look/HelpTexts.h"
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
    // What the rows do not say: how wide each chip is (in the order the header takes them), the
    // ENV's meter, the acid FREEZE and the menu entry that lets go of it.
    const ModuleSection sections[] {
        { filter, Module::Filter, { 96 }, nullptr, false, {} },
        { env, Module::Env, { 90 }, &envMeter, false, {} },
        { color, Module::Color, { 132 }, nullptr, false, {} },
        { motion, Module::Motion, { 132 }, nullptr, false, {} },
        { age, Module::Age, {}, nullptr, false, {} },
        { echo, Module::Echo, { 80, 60 }, nullptr, false, {} },
        { space, Module::Space, { 92 }, nullptr, true, { { "LET GO OF FREEZE", param::spaceFreeze } } },
    };
    for (const auto& s : sections)
        build (s);

    for (auto& control : env.controls)
        if (auto* knob = dynamic_cast<Knob*> (control.get()); knob != nullptr && knob->index == param::envThreshold)
            threshKnob = knob;

    for (auto* s : { &filter, &env, &color, &motion, &age, &echo, &space })
        addAndMakeVisible (s);

    startTimer (pollMs);
}

void FxPage::build (const ModuleSection& s)
{
    // The module's settings: its kind first; its ON switch is the section's light.
    const int onSwitch = switchOf (s.module);
    std::vector<int> settings;
    for (int i : paramsOf (s.module))
        if (i != onSwitch)
            settings.push_back (i);

    const auto& specs = paramSpecs();
    size_t chip = 0;
    for (int i : kindFirst (settings))
    {
        if (specs[(size_t) i].kind == ParamKind::Choice)
            s.section.addChip (processor, i, s.chipWidths[chip++]);
        else if (specs[(size_t) i].kind == ParamKind::Bool)
            s.section.addHeaderControl (std::make_unique<Pill> (processor, i, captionOf (i), s.acidPill));
    }
    jassert (chip == s.chipWidths.size());

    if (s.side != nullptr)
        s.section.setSide (*s.side, envMeterWidth);

    for (int i : settings)
        if (specs[(size_t) i].kind == ParamKind::Float)
            s.section.addKnob (processor, i);

    s.section.setModule (processor, onSwitch, settings, s.menuItems);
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
