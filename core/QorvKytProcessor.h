#pragma once

#include "core/BandRegistry.h"
#include "core/MidiMap.h"
#include "core/UndoRecorder.h"
#include "model/ParamSpec.h"
#include "engine/Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

#ifndef QORV_VERSION
    #error "QORV_VERSION is set by the build from the project's version"
#endif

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
    /** BYPASS, handed to the host as its bypass: the host's button then fades the effects out
        and back in while the engine keeps running (no step, no tail frozen while bypassed),
        and the wrapper adds no second "Bypass" of its own. */
    juce::AudioProcessorParameter* getBypassParameter() const override;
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

    /** Sets the parameters that differ from values (by more than a millionth of their range) as
        one named undo step, one host gesture per changed parameter; values that are not finite
        numbers are skipped. Message thread. */
    void applyValues (const float* values, const juce::String& undoName);

    /** One parameter to a plain value as one host gesture, joining the open undo step. */
    void setParameterWithGesture (int index, float plainValue);

    /** Loads factory preset index over the defaults; an index that is not a preset's is ignored. */
    void loadFactoryPreset (int index);

    /** Applies a RANDOM roll computed from the current values (`rollRandom`) as the one undo
        step "RANDOM  " + description. The first roll of a series keeps the values from before it
        in preRollValues (for ORIGINAL); every roll keeps its own values in lastRollValues (for
        BACK TO RANDOM). A roll made while the original values are shown starts a new series
        from them. Message thread. */
    void applyRandomRoll (const float* values, const juce::String& description);

    /** Rolls the ticked categories at amount over the current values with r (`rollRandom`) and
        applies the roll as above; returns what was rolled. Message thread. */
    juce::String rollAndApply (const juce::StringArray& keys, float amount, juce::Random& r);

    /** Random DIPs over the current values, as the one undo step "DIPS RANDOM"; description
        receives what was drawn. Message thread. */
    void dipsRandom (juce::String& description);

    /** A random step pattern (its 64 steps and its length), as the one undo step "STEPS RANDOM";
        description receives "RANDOM PATTERN, " + the length + " STEPS". Message thread. */
    void stepsRandom (juce::String& description);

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
    juce::String bandSourceName() const;

    /** The user renames this instance in the band: the text trimmed, upper-cased and cut to 16
        characters; from then on host track names no longer replace it. An empty result changes
        nothing. Returns whether the name was taken. */
    bool renameBand (const juce::String& typed);

    // ---- What the editor reads of the audio and the one word it writes -------------------------

    /** Meters, the memory ring, the step and modulation displays and the loop display, as the
        audio thread publishes them. Any thread may load the fields; see Telemetry. */
    const qorv::kyt::Telemetry& telemetry() const noexcept { return engine.telemetry; }

    /** ORs LoopCommand bits into the looper's command word; the audio thread carries them out at
        its next chunk (the same bit posted twice before then counts once). Any thread. */
    void postLoopCommand (int loopCommandBits) noexcept { engine.looper.post (loopCommandBits); }

    /** Copies the current loop (for a drag-out) with its description and rate, as one consistent
        whole; false when there is none or it is still being recorded. Message thread; allocates;
        never blocks the audio thread. Waits for a preparation running on a host thread, which
        may resize the looper's buffers and change its rate. */
    bool copyLoop (qorv::kyt::LoopAudio& out) const
    {
        const juce::ScopedLock sl (messageSideLock);
        return engine.looper.copyLoop (out);
    }

    /** The loop for a drag-out, as copyLoop, but as it was at one instant also while an overdub,
        FADE or the seam rewrite it as it plays: every frame from the same pass. Message thread;
        allocates; while audio runs it waits for the audio thread to hand the copy over a piece
        per chunk (a 32 s loop: a quarter of a second of chunks), never the other way round.
        False when there is none, it is still being recorded, or no copy came in time. */
    bool copyLoopForExport (qorv::kyt::LoopAudio& out)
    {
        const juce::ScopedLock sl (messageSideLock);
        return engine.looper.copyLoopAtOneInstant (out);
    }

    /** The rate the engine runs at: the host's rate from the last preparation (48000 before the
        first). Message thread. */
    double engineSampleRate() const;

    /** This instance's own memory; null before the first preparation, and replaced by each
        preparation. Message thread. */
    std::shared_ptr<qorv::kyt::MemoryStore> ownMemory() const;

    /** The memory the engine reads, chosen as the engine chooses it: another instance's memory
        (FROM) when one is published and its rate is within 1 Hz of the engine's, otherwise the
        own one (null before the first preparation). A FROM memory is not owned by the result: it
        stays alive at least 2 s after it stops being published, so use the result within one
        call and ask again at the next. Message thread. */
    std::shared_ptr<const qorv::kyt::MemoryStore> readMemory() const;

    /** The "version" text of a saved state: the project's version, given by the build. */
    static constexpr const char* stateVersion = QORV_VERSION;

    // Message-side work (the timer, state save and restore, programs, preparation, the band) can
    // arrive on a host thread while the message thread runs the timer, so all of it is serialised
    // by this lock. The audio thread never takes it.
    juce::CriticalSection messageSideLock;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState valueTreeState;
    /** Records the edits made through the parameters' change gestures into undoManager. */
    std::unique_ptr<qorv::kyt::UndoRecorder> undoRecorder;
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
    /** After a restore: every parameter's normalised value exactly that of its restored plain
        value, the host told of those that were not. */
    void holdRestoredValues();

    // Audio thread.
    void applyMidiControllers (const juce::MidiBuffer& midi) noexcept;
    qorv::kyt::TransportInfo readTransport() const;
    void renderSubBlocks (float* left, float* right, int numFrames, qorv::kyt::TransportInfo transport,
                          const juce::MidiBuffer& midi) noexcept;
    void collectNotes (const juce::MidiBuffer& midi, int start, int length) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorvKytProcessor)
};
