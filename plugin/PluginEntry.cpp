// Where the plug-in's parts meet: the wrappers create the processor here, and the processor's
// editor is created here, so the processor itself never depends on the editor.

#include "core/QorvKytProcessor.h"
#include "ui/editor/QorvKytEditor.h"

juce::AudioProcessorEditor* QorvKytProcessor::createEditor() { return new QorvKytEditor (*this); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QorvKytProcessor();
}
