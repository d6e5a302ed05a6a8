#pragma once

// What the host tests share: the built VST3 bundle loaded through the framework's own VST3
// hosting, a transport a test sets by hand, rendering in host blocks, and the plug-in's own
// part of the state the host keeps. Compiled into the host test program only (its own copy of
// the framework with hosting on), never into the plug-in's library.

#include "StereoSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qorv::host
{

/** The bundle the build made. */
juce::File bundle();

/** The bundle's one plug-in, loaded as a host loads it (null when it cannot be). */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512);

/** A hosted parameter by index (the plug-in's own come first, in table order). */
juce::HostedAudioProcessorParameter& hosted (juce::AudioPluginInstance& instance, int index);

/** A host transport set by hand. The framework's host hands it to the plug-in once per block. */
struct Transport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override;

    bool hasPosition = true;
    PositionInfo info;
};

/** The plug-in's own state bytes inside what the host saves (the wrapper's trailer removed). */
juce::MemoryBlock ownState (juce::AudioPluginInstance& instance);

/** The plug-in's own state bytes as a host saves them in a project: wrapped in the wrapper's
    trailer and the host's container. */
juce::MemoryBlock hostStateOf (const juce::MemoryBlock& own);

/** Restores the plug-in's own state bytes the way a host gives back a project. */
void restoreOwnState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& own);

/** The plug-in's own bytes with the trailer the wrapper appends to them. */
juce::MemoryBlock withWrapperTrailer (const juce::MemoryBlock& own);

/** What a saved loop says of itself (the LOOP child of the plug-in's state). Strings, so that
    a test can write anything a damaged state could hold. */
struct LoopDescription
{
    juce::String state = "3", locked = "1", loopBeats = "4", startBeat = "0", samplesPerBeat = "24000", layers = "1",
                 rate = "48000";
    juce::String gain; // what the stream is multiplied by when read; none when empty
};

/** The plug-in's own state with a loop of frames frames of a 440 Hz tone at the given amplitude
    (as a 16-bit FLAC stream at 48000 Hz) and the given description. */
juce::MemoryBlock withLoop (const juce::MemoryBlock& own, const LoopDescription& description, int frames = 96000,
                            float amplitude = 0.5f);

/** The samples of the loop in the plug-in's own state (the stream times its gain), both channels
    one after the other; empty when there is none. */
std::vector<float> loopSamples (const juce::MemoryBlock& own);

/** A parameter's plain value as the plug-in holds it, read from its saved state (the
    framework's host keeps its own copy of the values, which the plug-in's changes do not
    reach). NaN when it cannot be read. */
double pluginValue (juce::AudioPluginInstance& instance, const char* id);

/** Where the machine code of one function of the loaded plug-in lies, [first, second), found by
    its (mangled) name in the binary's symbol table; both null when it cannot be found. An
    allocation made while this code is on the stack is made by that function or what it calls. */
std::pair<const void*, const void*> pluginFunction (const char* mangledName);

using qorv::test::makeNoise;
using qorv::test::makeSine;

/** Runs input through the instance in host blocks whose lengths blockAt(k) gives for the k-th
    block (the last is cut to what is left), calling beforeBlock(k, start) first. */
juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                 const std::function<int (int)>& blockAt,
                                 const std::function<void (int, int)>& beforeBlock = {});

/** The same in blocks of one length. */
juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int block);

/** Whether every sample is a finite number, no denormal, and within +-limit. */
bool isClean (const juce::AudioBuffer<float>& buffer, float limit = 1.0f);

/** The largest |x[n+1] - 2 x[n] + x[n-1]| over frames first..last-1, both channels: how sharp
    the sharpest corner of the waveform is. A step or a click shows as a large value. */
float largestSecondDifference (const juce::AudioBuffer<float>& buffer, int first, int last);

/** Runs the host's message queue for a time, as its message loop would: timers that fall due
    meanwhile are called. */
void dispatchMessagesFor (int milliseconds);

/** The CPU time this thread has used, in milliseconds: what a piece of work costs, whatever
    else the machine is doing. */
double threadCpuMilliseconds();

/** How much slower the sanitizer builds run the same work (1 in a plain build). */
double sanitizerSlowdown();

} // namespace qorv::host
