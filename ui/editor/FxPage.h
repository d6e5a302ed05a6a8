#pragma once

#include "model/ParamSpec.h"
#include "ui/look/LearnableControls.h"
#include "ui/look/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Page 2: the effects, each a module section with its ON light, its choices in the title strip,
    a row of knobs, RESET and its menu, all as the rows of its module say: FILTER, ENV (with a meter of the envelope), the two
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
    Section filter { moduleName (Module::Filter) };
    Section env { moduleName (Module::Env) };
    Section color { moduleName (Module::Color) };
    Section motion { moduleName (Module::Motion) };
    Section age { moduleName (Module::Age) };
    Section echo { moduleName (Module::Echo) };
    Section space { moduleName (Module::Space) };
    EnvMeter envMeter;
    Knob* threshKnob = nullptr;

    /** What a section shows beyond its module's rows. */
    struct ModuleSection
    {
        Section& section;
        Module module;
        std::vector<int> chipWidths;   // one per choice in the header, in its order
        juce::Component* side;         // a display left of the knobs, or null
        bool acidPill;                 // its switches in the header are drawn acid
        std::vector<std::pair<juce::String, int>> menuItems;
    };

    /** Alpha of THRESH while the ENV is started by something else than the input. */
    static constexpr float unusedThreshAlpha = 0.35f;
    static constexpr int pollMs = 125;

private:
    /** The section's header (its choices as chips, its switches as pills, its kind first), its
        side display, a knob for each continuous setting in index order, and its module binding:
        the ON switch, RESET of every other row of the module, the menu entries. */
    void build (const ModuleSection& s);

    JUCE_DECLARE_NON_COPYABLE (FxPage)
};

} // namespace qorv::kyt::ui
