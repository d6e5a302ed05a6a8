#pragma once

#include "ui/look/LearnableControls.h"
#include "ui/look/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Page 2: the effects, each a module section with its ON light, its choices in the title strip,
    a row of knobs, RESET and its menu: FILTER, ENV (with a meter of the envelope), the two
    effect slots COLOR and MOTION, AGE, ECHO and SPACE. A 125 ms timer names the slots' A and B
    knobs after the effect in the slot and dims THRESH while the ENV is not started by the
    input. Message thread only. */
class FxPage : public juce::Component,
               public juce::Timer
{
public:
    /** The ENV's level as a bar that fills from the bottom, and a light while it is open. */
    class EnvMeter : public juce::Component,
                     public juce::SettableTooltipClient,
                     public juce::Timer
    {
    public:
        explicit EnvMeter (QorvKytProcessor& processor);
        ~EnvMeter() override;

        void paint (juce::Graphics& g) override;
        void timerCallback() override;

        /** The bar's rectangle and the part of it the level fills, for a meter of the current size. */
        juce::Rectangle<float> barBounds() const noexcept;
        juce::Rectangle<float> levelBounds (float level) const noexcept;

        QorvKytProcessor& processor;

        static constexpr int pollMs = 33;

    private:
        JUCE_DECLARE_NON_COPYABLE (EnvMeter)
    };

    explicit FxPage (QorvKytProcessor& processor);
    ~FxPage() override;

    void resized() override;
    void timerCallback() override;

    QorvKytProcessor& processor;
    Section filter { "FILTER" };
    Section env { "ENV" };
    Section color { "COLOR" };
    Section motion { "MOTION" };
    Section age { "AGE" };
    Section echo { "ECHO" };
    Section space { "SPACE" };
    EnvMeter envMeter;
    Knob* threshKnob = nullptr;

    /** Alpha of THRESH while the ENV is started by something else than the input. */
    static constexpr float unusedThreshAlpha = 0.35f;
    static constexpr int pollMs = 125;

private:
    JUCE_DECLARE_NON_COPYABLE (FxPage)
};

} // namespace qorv::kyt::ui
