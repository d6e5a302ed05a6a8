#pragma once

#include "core/BandRegistry.h"
#include "core/MidiMap.h"
#include "model/ParamSpec.h"
#include "engine/Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

/** A loop waiting to be put into the looper: restored from a state before the instance was
    prepared, or carried over a new preparation. It is the looper's own copy of a loop (audio,
    description, rate), so the two never disagree on what a loop is. Message thread only. */
using PendingLoop = qorv::kyt::LoopAudio;

/** The plug-in instance the host talks to. It owns the parameters, the engine, the MIDI learn
    links and everything else of one instance, and is a member of the band (its identity, name
    and FROM choice are the inherited band fields, read by the editor under messageSideLock). */
class QorvKytProcessor : public juce::AudioProcessor,
                         public juce::Timer,
                         public qorv::kyt::BandMembership
{
public:
    QorvKytProcessor();
    ~QorvKytProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    /** The host names the track: it becomes the band name unless the user named the instance. */
    void updateTrackProperties (const TrackProperties& properties) override;

    /** The parameters, "presetName" and "version"; no links, loop or band. */
    juce::ValueTree copyState();

    /** Hands pendingLoop to the looper (resampled to its rate) and drops it. Message thread. */
    void applyPendingLoop();

    /** Sets the parameters that differ from values (by more than 1e-6) as one named undo step,
        one host gesture per changed parameter. Message thread. */
    void applyValues (const float* values, const juce::String& undoName);

    /** One parameter to a plain value as one host gesture, joining the open undo step. */
    void setParameterWithGesture (int index, float plainValue);

    /** Loads factory preset index over the defaults; an index that is not a preset's is ignored. */
    void loadFactoryPreset (int index);

    /** The current plain value of every parameter. */
    qorv::kyt::ParamVector currentValues() const;

    /** Posts a text for the editor's status line. */
    void postStatus (const juce::String& text);

    // ---- The band. Message side; each takes messageSideLock. ---------------------------------

    /** Lists this instance in the band with its own memory, or puts its new memory into its
        entry when it is listed already. */
    void joinBand();

    /** Chooses whose memory the memory qorv reads: a member's key, or this instance's own key
        or an empty key for its own memory. The engine switches at its next chunk. */
    void setBandSource (const juce::String& key);

    /** Publishes the memory that bandSource names (the own memory when that member is gone) and
        releases memories that stopped being published more than 2000 ms ago, once the audio
        thread has begun a chunk since. */
    void resolveBandSource();

    /** "THIS TRACK" for the own memory, else the name of the member read, or "A TRACK NOT HERE". */
    juce::String bandSourceName();

    /** The user renames this instance in the band: the text trimmed, upper-cased and cut to 16
        characters; from then on host track names no longer replace it. An empty result changes
        nothing. Returns whether the name was taken. */
    bool renameBand (const juce::String& typed);

    static constexpr const char* stateVersion = "0.1.239";

    // Message-side work (the timer, state save and restore, programs, preparation, the band) can
    // arrive on a host thread while the message thread runs the timer, so all of it is serialised
    // by this lock. The audio thread never takes it.
    juce::CriticalSection messageSideLock;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState valueTreeState;
    std::array<juce::RangedAudioParameter*, qorv::kyt::numParams> params {};
    std::array<std::atomic<float>*, qorv::kyt::numParams> rawValues {};
    qorv::kyt::ParamVector snapshot {};
    const qorv::kyt::ParamVector defaultValues;
    qorv::kyt::Engine engine;
    int subBlockSize = 512;
    juce::String presetName { "INIT" };
    qorv::kyt::ParamVector preRollValues {};
    bool hasPreRoll = false;
    qorv::kyt::ParamVector lastRollValues {};
    bool showingOriginal = false;
    int currentProgram = 0;
    std::unique_ptr<PendingLoop> pendingLoop;
    bool prepared = false;
    std::unique_ptr<qorv::kyt::MidiMap> midiMap;
    bool randomFromMidi = false;
    juce::Random random;
    juce::String statusMessage;
    int statusCount = 0;

    /** Every 100 ms on the message thread: takes what the audio thread left in the MIDI map
        (a learned link, a program change, an action) and carries it out once. */
    void timerCallback() override;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    void recordParameterChanges();
    void carryOutMidiAction (int action);
    std::unique_ptr<PendingLoop> captureLoop() const;
    juce::ValueTree loopToTree() const;
    void loopFromTree (const juce::ValueTree& loop);
    juce::ValueTree bandToTree() const;
    void bandFromTree (const juce::ValueTree& band);

    // Audio thread.
    void applyMidiControllers (const juce::MidiBuffer& midi) noexcept;
    qorv::kyt::TransportInfo readTransport() const;
    void renderSubBlocks (float* left, float* right, int numFrames, qorv::kyt::TransportInfo transport,
                          const juce::MidiBuffer& midi) noexcept;
    void collectNotes (const juce::MidiBuffer& midi, int start, int length) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorvKytProcessor)
};
