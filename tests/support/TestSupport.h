#pragma once

#include "StereoSignals.h"

#include <juce_core/juce_core.h>

namespace qorv::test
{

/** Points HOME (and the XDG folders) at a new temporary folder for this process. */
void useTemporaryHome();

/** The Music folder under the temporary HOME. */
juce::File musicFolder();

/** Removes everything the previous test left in the temporary Music folder. */
void clearMusicFolder();


} // namespace qorv::test

#include <juce_audio_processors/juce_audio_processors.h>

class QorvKytProcessor;

namespace qorv::test
{

/** A host transport that a test sets by hand. */
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        return info;
    }

    bool hasPosition = true;
    PositionInfo info;
};


/** Runs input through the processor in host blocks of blockSize (the last may be shorter),
    with the MIDI of each block taken from midi at its position. */
juce::AudioBuffer<float> render (QorvKytProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize,
                                 const juce::MidiBuffer& midi = {});

/** Sets a parameter to a plain value the way the host would. */
void setPlain (QorvKytProcessor& processor, int index, float plainValue);

/** The rate and host block the editor's tests play the processor at. */
constexpr double playRate = 48000.0;
constexpr int playBlock = 512;

/** Plays seconds of makeNoise (level, seed) through the processor in host blocks of playBlock,
    preparing it at playRate first if it is not yet, so the engine publishes what it heard. */
void playNoise (QorvKytProcessor& processor, double seconds, float level, int seed);

/** The same with silence. */
void playSilence (QorvKytProcessor& processor, double seconds);

/** Largest |a - b| over all samples of the two buffers, from frame `from` on. */
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0);

} // namespace qorv::test
