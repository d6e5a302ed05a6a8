#pragma once

// The standalone program's own window, the framework's, made in the test's process as the program
// makes it: around a processor of its own (through the plug-in's entry point), with its Options
// key in the title bar and its bar that says the audio input is muted, placed where an earlier
// run stored it. No audio device is needed. Needs a display (run under Xvfb).

#include "EditorHarness.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The plug-in's entry point, which the program's window calls to make its processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

namespace qorv::test
{

struct StandaloneProgram : private XErrorsIgnored
{
    /** The program's window, opened and shown, with these entries in the program's settings (its
        window position, "windowX" and "windowY"). */
    explicit StandaloneProgram (std::initializer_list<std::pair<const char*, juce::var>> stored = {})
    {
        for (const auto& [key, value] : stored)
            settings.setValue (key, value);
        window = std::make_unique<juce::StandaloneFilterWindow> (
            "QORV ZEMBROVA", juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            &settings, false);
        window->setVisible (true);
    }

    ~StandaloneProgram()
    {
        window.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }

    QorvKytProcessor& processor() const { return *dynamic_cast<QorvKytProcessor*> (window->getAudioProcessor()); }
    QorvKytEditor& editor() const { return *dynamic_cast<QorvKytEditor*> (processor().getActiveEditor()); }

    /** The first part of c (c included) of this type that shows a text starting so (a button's
        text, a label's); null when none. */
    template <typename Part>
    static Part* partShowing (juce::Component& c, const juce::String& text)
    {
        if (auto* part = dynamic_cast<Part*> (&c))
        {
            if constexpr (std::is_base_of_v<juce::Button, Part>)
            {
                if (part->getButtonText().startsWith (text))
                    return part;
            }
            else if (part->getText().startsWith (text))
            {
                return part;
            }
        }
        for (auto* child : c.getChildren())
            if (auto* part = partShowing<Part> (*child, text))
                return part;
        return nullptr;
    }

    juce::PropertySet settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

} // namespace qorv::test
