#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QorvKytProcessor;

/** The plug-in window over one instance. For now a plain view of every parameter. */
class QorvKytEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit QorvKytEditor (QorvKytProcessor& owner);

    QorvKytProcessor& processor;
};
