#include "ui/editor/QorvKytEditor.h"

#include "core/QorvKytProcessor.h"

QorvKytEditor::QorvKytEditor (QorvKytProcessor& owner)
    : juce::GenericAudioProcessorEditor (owner), processor (owner)
{
}
