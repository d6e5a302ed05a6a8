#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace qorv::kyt
{

/** The ten things a controller can be learned onto besides a parameter. */
enum class MidiAction : int
{
    random = 0,
    dipsRandom,
    stepsRandom,
    nextPreset,
    previousPreset,
    loop,
    loopStop,
    loopUndo,
    loopRedo,
    loopClear
};

inline constexpr int numMidiActions = 10;
/** Targets from here on are actions: target = midiActionBase + action number. */
inline constexpr int midiActionBase = 100000;

/** The display name of a learn target (a parameter index or midiActionBase + action);
    empty for anything else. */
juce::String midiTargetName (int target);

/** MIDI learn links of one instance, and the mailboxes through which the audio thread hands
    learn results, actions and program changes to the message thread.

    Threading: slots, learnTarget, lastLearned, pendingAction and pendingProgram are shared
    between the audio thread and the message thread and are only touched atomically
    (sequentially consistent; each result is taken with an exchange, so it is handled once).
    lastValue belongs to the audio thread. Everything else runs on the message thread. */
class MidiMap
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;
    static constexpr int numSlots = numChannels * numControllers;

    /** The tag of the links' tree, in the map file and inside the plug-in state. */
    static constexpr const char* treeType = "MIDI_MAP";

    MidiMap (std::vector<juce::RangedAudioParameter*> parameters, juce::String folder);

    /** slot = (channel - 1) * 128 + controller, channel 1..16. */
    static constexpr int slotFor (int channel, int controller) noexcept
    {
        return (channel - 1) * numControllers + controller;
    }

    /** Music / maker / folderName / "MIDI Map.xml". */
    juce::File file() const;

    juce::ValueTree toValueTree() const;

    /** Replaces every link by the tree's links; a tree of another type changes nothing.
        With fromState, the file is written afterwards. */
    void fromValueTree (const juce::ValueTree& tree, bool fromState);

    /** Writes the links to the file, replacing it whole (a failed write leaves the old file as it
        was). Returns whether the file now holds the links: false when its folder or the file
        cannot be written. */
    bool save() const;

    /** Reads the file at construction. A missing, unreadable, oversized or malformed file leaves
        the map empty. */
    void loadFromFile();

    /** Parses a map file. The file is outside input: anything larger than a full map could
        ever be, or nested deeper than a map is, gives null instead of reaching the parser. */
    static std::unique_ptr<juce::XmlElement> readMapFile (const juce::File& mapFile);

    std::vector<juce::RangedAudioParameter*> params;
    juce::String folderName;

    std::array<std::atomic<int>, numSlots> slots;      // target + 1; 0 = no link
    std::array<std::uint8_t, numSlots> lastValue {};   // audio thread only
    std::atomic<int> learnTarget { -1 };               // -1 = not learning
    std::atomic<int> lastLearned { 0 };                // slot + 1 just learned; 0 = none
    std::atomic<int> pendingAction { -1 };             // MidiAction number; -1 = none
    std::atomic<int> pendingProgram { -1 };            // program 0..127; -1 = none

private:
    int targetOfLink (const juce::ValueTree& link) const;
};

} // namespace qorv::kyt
