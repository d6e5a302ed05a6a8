#include "core/QorvKytProcessor.h"

#include "content/FactoryPresets.h"
#include "content/RandomDips.h"
#include "content/RandomRoll.h"
#include "content/StepPatterns.h"
#include "core/ParamLayout.h"
#include "core/UndoRecorder.h"
#include "core/UndoNames.h"
#include "content/UserDataFolder.h"

#include <cmath>

using namespace qorv::kyt;

namespace
{
    const juce::Identifier stateType ("QORV_KYT");

    constexpr int timerIntervalMs = 100;
    constexpr double tailSeconds = 12.0;
    // Two values closer than this share of their parameter's range are the same value. It is
    // measured on the host's normalised scale: a plain value read back from a skewed range (a
    // cutoff, an envelope time) is off by more than any fixed plain tolerance, and loading the
    // preset that is loaded must touch nothing.
    constexpr float unchangedTolerance = 1.0e-6f;

    // The tempo when the host reports none.
    constexpr double defaultBpm = 120.0;
    // A host position further from the song's start than this (about two years at 999 bpm) is
    // damage; saved loops are held within the same distance.
    constexpr double maxHostBeats = 1.0e9;
} // namespace

//==============================================================================
QorvKytProcessor::QorvKytProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      // The tree records nothing into the undo history itself: it would record every change,
      // host automation and learned controllers included. undoRecorder records the edits.
      valueTreeState (*this, nullptr, stateType, createLayout()),
      defaultValues (paramDefaults()),
      engine (defaultValues)
{
    random.setSeedRandomly();

    const auto& specs = paramSpecs();
    for (int k = 0; k < numParams; ++k)
    {
        const juce::String id (specs[(size_t) k].id);
        params[(size_t) k] = valueTreeState.getParameter (id);
        rawValues[(size_t) k] = valueTreeState.getRawParameterValue (id);
        jassert (params[(size_t) k] != nullptr && rawValues[(size_t) k] != nullptr);
    }

    snapshot = defaultValues;
    connect (engine.fromStore, engine.chunksChosen());

    undoRecorder = std::make_unique<UndoRecorder> (std::vector<juce::RangedAudioParameter*> (params.begin(), params.end()),
                                                   undoManager);

    // Run before the map file is read, so a map left in the older folder is live at once.
    userDataFolder();

    midiMap = std::make_unique<MidiMap> (std::vector<juce::RangedAudioParameter*> (params.begin(), params.end()),
                                         productFolderName);
    midiMap->loadFromFile();

    startTimer (timerIntervalMs);
}

QorvKytProcessor::~QorvKytProcessor()
{
    stopTimer();

    // Under the lock, so that a host thread still in a message-side call finishes first.
    const juce::ScopedLock sl (messageSideLock);
    engine.fromStore.store (nullptr, std::memory_order_release);
    leave();
}

juce::AudioProcessorValueTreeState::ParameterLayout QorvKytProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : paramSpecs())
        if (auto parameter = makeHostParameter (spec))
            layout.add (std::move (parameter));
    return layout;
}

//==============================================================================
const juce::String QorvKytProcessor::getName() const { return "QORV ZEMBROVA"; }
void QorvKytProcessor::releaseResources() {}
double QorvKytProcessor::getTailLengthSeconds() const { return tailSeconds; }
juce::AudioProcessorParameter* QorvKytProcessor::getBypassParameter() const { return params[(size_t) param::bypass]; }
bool QorvKytProcessor::acceptsMidi() const { return true; }
bool QorvKytProcessor::producesMidi() const { return false; }
bool QorvKytProcessor::hasEditor() const { return true; }

bool QorvKytProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

void QorvKytProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock sl (messageSideLock);

    timerCallback();

    subBlockSize = std::max (Engine::minBlock, maximumExpectedSamplesPerBlock);

    // A loop survives a new preparation: it is taken out before the looper is emptied and put
    // back (resampled when the rate changed) once the engine stands again.
    if (prepared && pendingLoop == nullptr)
        pendingLoop = captureLoop();

    // The memory read from another member is retired, not dropped: it is published again
    // below, and until then it must outlive anything the audio thread did with it.
    stopReading();

    engine.prepare (sampleRate, subBlockSize); // ends with a reset of every running state

    joinBand();
    resolveBandSource();

    prepared = true;
    applyPendingLoop();
    setLatencySamples (0);
}

void QorvKytProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    applyMidiControllers (midi);

    for (int k = 0; k < numParams; ++k)
    {
        // A value that is not a number (from a damaged state, say) reads as the default.
        const float v = rawValues[(size_t) k]->load (std::memory_order_relaxed);
        snapshot[(size_t) k] = std::isfinite (v) ? v : defaultValues[(size_t) k];
    }
    engine.params = snapshot;

    const int numFrames = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // A host that processes before it prepares hears its input unchanged.
    if (! engine.ready.load (std::memory_order_acquire))
    {
        midi.clear();
        return;
    }

    // A mono input arrives in channel 0 only; both sides of the stereo output start from it.
    if (getTotalNumInputChannels() == 1 && numChannels >= 2 && numFrames > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, numFrames);

    if (numChannels > 0)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (numChannels > 1 ? 1 : 0);
        renderSubBlocks (left, right, numFrames, readTransport(), midi);
    }

    midi.clear();
}

TransportInfo QorvKytProcessor::readTransport() const
{
    TransportInfo transport;
    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            // What a host reports is outside input: a tempo that is not a finite number counts as
            // none, and a position that is not one (or lies beyond any song, where the loop's and
            // the modulation's arithmetic would overflow) as no position, so it never reaches a
            // clock, a loop or a filter.
            const double bpm = position->getBpm().orFallback (defaultBpm);
            transport.bpm = std::isfinite (bpm) ? bpm : defaultBpm;

            const auto ppq = position->getPpqPosition();
            if (ppq.hasValue() && std::abs (*ppq) <= maxHostBeats) // false for NaN
            {
                transport.ppq = *ppq;
                transport.hasPpq = 1;
            }
            transport.isPlaying = position->getIsPlaying() ? 1 : 0;
        }
    }
    return transport;
}

void QorvKytProcessor::renderSubBlocks (float* left, float* right, int numFrames, TransportInfo transport,
                                        const juce::MidiBuffer& midi) noexcept
{
    for (int pos = 0; pos < numFrames; pos += subBlockSize)
    {
        const int n = std::min ({ subBlockSize, numFrames - pos, engine.maxBlock });

        collectNotes (midi, pos, n);

        float inPeak = 0.0f, outPeak = 0.0f;
        for (int off = 0; off < n; off += Engine::maxChunk)
        {
            const int count = std::min (Engine::maxChunk, n - off);
            engine.chunkOffset = off;
            const double clock = engine.renderChunk (left + pos + off, right + pos + off, count, transport, inPeak, outPeak);

            // The next chunk (and sub-block) continues from where this one ended, at the engine's
            // own rate and tempo, so the position never depends on the framework's idea of either.
            if (transport.isPlaying != 0 && transport.hasPpq != 0)
                transport.ppq = clock;
        }

        engine.publishSubBlock (inPeak, outPeak, transport);
    }
}

void QorvKytProcessor::collectNotes (const juce::MidiBuffer& midi, int start, int length) noexcept
{
    engine.noteCount = 0;
    for (const auto event : midi)
    {
        const int q = event.samplePosition;
        if (q < start || q >= start + length || event.numBytes < 3)
            continue;
        if (engine.noteCount >= Engine::maxNotes)
            break;

        const auto status = event.data[0] & 0xf0;
        const auto velocity = event.data[2];
        if (status == 0x90 || status == 0x80)
            engine.notes[engine.noteCount++] = { q - start, (std::uint8_t) (status == 0x90 && velocity > 0 ? 1 : 0) };
    }
}

void QorvKytProcessor::applyMidiControllers (const juce::MidiBuffer& midi) noexcept
{
    auto& map = *midiMap;

    // Raw bytes only: building message objects here could allocate.
    for (const auto event : midi)
    {
        if (event.numBytes < 2)
            continue;

        const int status = event.data[0];
        const int channel = status & 0x0f;

        if ((status & 0xf0) == 0xc0)
        {
            map.pendingProgram.exchange (event.data[1] & 0x7f);
            continue;
        }

        if ((status & 0xf0) != 0xb0 || event.numBytes < 3)
            continue;

        const int slot = channel * MidiMap::numControllers + (event.data[1] & 0x7f);
        const int value = event.data[2] & 0x7f;
        const int old = map.lastValue[(size_t) slot];
        map.lastValue[(size_t) slot] = (std::uint8_t) value;

        const int learning = map.learnTarget.load();
        if (learning >= 0)
        {
            // After learning, the target follows this one controller only.
            for (auto& s : map.slots)
                if (s.load() == learning + 1)
                    s.exchange (0);
            map.slots[(size_t) slot].exchange (learning + 1);
            map.lastLearned.exchange (slot + 1);
            map.learnTarget.exchange (-1);
            continue;
        }

        const int link = map.slots[(size_t) slot].load();
        if (link == 0)
            continue;

        const int target = link - 1;
        const bool risingEdge = old < 64 && value >= 64;

        if (target >= midiActionBase)
        {
            if (risingEdge)
                map.pendingAction.exchange (target - midiActionBase);
            continue;
        }

        if (target >= (int) map.params.size() || map.params[(size_t) target] == nullptr)
            continue;

        auto* parameter = map.params[(size_t) target];
        if (! parameter->isBoolean() && parameter->getNumSteps() != 2)
            parameter->setValueNotifyingHost ((float) value / 127.0f);
        else if (risingEdge)
            parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
    }
}

//==============================================================================
int QorvKytProcessor::getNumPrograms() { return (int) factoryPresets().size(); }
int QorvKytProcessor::getCurrentProgram() { return currentProgram; }

void QorvKytProcessor::setCurrentProgram (int index)
{
    const juce::ScopedLock sl (messageSideLock);
    loadFactoryPreset (index);
}

const juce::String QorvKytProcessor::getProgramName (int index)
{
    const auto& presets = factoryPresets();
    return (size_t) (unsigned) index < presets.size() ? presets[(size_t) index].name : juce::String();
}

void QorvKytProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
ParamVector QorvKytProcessor::currentValues() const
{
    ParamVector values {};
    for (int i = 0; i < numParams; ++i)
    {
        auto* p = params[(size_t) i];
        values[(size_t) i] = p->convertFrom0to1 (p->getValue());
    }
    return values;
}

void QorvKytProcessor::recordParameterChanges()
{
    // The value tree follows the parameters on a framework timer; flushing here brings it up to
    // date at once, for whoever copies it next. (The undo steps do not depend on it: the
    // undo recorder records each edit as it is made.)
    valueTreeState.copyState();
}

void QorvKytProcessor::applyValues (const float* values, const juce::String& undoName)
{
    recordParameterChanges();
    undoManager.beginNewTransaction (undoName);

    for (int i = 0; i < numParams; ++i)
    {
        // A value that is not a finite number (from a damaged file, say) leaves its parameter alone.
        const float v = values[i];
        if (! std::isfinite (v))
            continue;

        auto* p = params[(size_t) i];
        const float normalised = p->convertTo0to1 (v);
        if (! (std::abs (normalised - p->getValue()) > unchangedTolerance))
            continue;

        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }

    recordParameterChanges();
}

void QorvKytProcessor::setParameterWithGesture (int index, float plainValue)
{
    auto* p = params[(size_t) index];
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    p->endChangeGesture();
    recordParameterChanges();
}

void QorvKytProcessor::loadFactoryPreset (int index)
{
    const auto& presets = factoryPresets();
    if ((size_t) (unsigned) index >= presets.size())
        return;

    const auto& preset = presets[(size_t) index];
    auto values = paramDefaults();
    for (const auto& [param, value] : preset.values)
        values[(size_t) param] = value;

    applyValues (values.data(), makeUndoName ("PRESET  " + preset.name));

    presetName = preset.name;
    hasPreRoll = false;
    showingOriginal = false;

    // A preset picked by MIDI or in the editor becomes the host's current program too.
    const bool programChanged = index != currentProgram;
    currentProgram = index;
    if (programChanged)
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

juce::String QorvKytProcessor::rollAndApply (const juce::StringArray& keys, float amount, juce::Random& r)
{
    juce::String description;
    const auto rolled = rollRandom (currentValues(), keys, amount, r, description);
    applyRandomRoll (rolled.data(), description);
    return description;
}

void QorvKytProcessor::applyRandomRoll (const float* values, const juce::String& description)
{
    if (! hasPreRoll || showingOriginal)
    {
        preRollValues = currentValues();
        hasPreRoll = true;
    }

    applyValues (values, makeUndoName ("RANDOM  " + description));

    std::copy (values, values + numParams, lastRollValues.begin());
    showingOriginal = false;
}

void QorvKytProcessor::dipsRandom (juce::String& description)
{
    description.clear();
    const auto name = makeUndoName ("DIPS RANDOM");
    const auto values = randomizeDips (currentValues(), random, description);
    applyValues (values.data(), name);
}

void QorvKytProcessor::stepsRandom (juce::String& description)
{
    const auto pattern = randomPattern (random);
    const auto name = makeUndoName ("STEPS RANDOM");
    auto values = currentValues();
    writePattern (values, pattern);
    applyValues (values.data(), name);
    description = "RANDOM PATTERN, " + juce::String (pattern.length) + " STEPS";
}

void QorvKytProcessor::postStatus (const juce::String& text)
{
    statusMessage = text;
    ++statusCount;
}

//==============================================================================
// A preparation (on whatever thread the host calls it) replaces the engine's rate and its own
// memory under the message-side lock, so they are read under it too.
double QorvKytProcessor::engineSampleRate() const
{
    const juce::ScopedLock sl (messageSideLock);
    return engine.sampleRate;
}

std::shared_ptr<MemoryStore> QorvKytProcessor::ownMemory() const
{
    const juce::ScopedLock sl (messageSideLock);
    return engine.ownStore;
}

std::shared_ptr<const MemoryStore> QorvKytProcessor::readMemory() const
{
    const juce::ScopedLock sl (messageSideLock);
    const MemoryStore* const from = engine.fromStore.load (std::memory_order_acquire);
    if (from != nullptr && from->readableAt (engine.sampleRate))
        return std::shared_ptr<const MemoryStore> (std::shared_ptr<const MemoryStore>(), from); // not owned
    return engine.ownStore;
}

//==============================================================================
void QorvKytProcessor::timerCallback()
{
    const juce::ScopedLock sl (messageSideLock);

    // Each result is taken by an exchange, so whichever thread runs this (the timer, or a
    // preparation on a host thread) carries it out exactly once.
    const int learned = midiMap->lastLearned.exchange (0);
    int target = -1;
    if (learned > 0)
    {
        target = midiMap->slots[(size_t) (learned - 1)].load() - 1;
        midiMap->save();
    }

    const int action = midiMap->pendingAction.exchange (-1);
    const int program = midiMap->pendingProgram.exchange (-1);

    if (learned > 0)
        postStatus ("MIDI  |  " + midiTargetName (target) + "  <  CC " + juce::String ((learned - 1) % MidiMap::numControllers)
                    + ", CHANNEL " + juce::String ((learned - 1) / MidiMap::numControllers + 1));

    if (program >= 0 && program < getNumPrograms())
    {
        loadFactoryPreset (program);
        postStatus ("MIDI  |  PROGRAM " + juce::String (program) + "  |  " + presetName);
    }

    carryOutMidiAction (action);

    // The FROM memory follows its member within a tick: gone, re-prepared or back again.
    if (bandJoined)
        resolveBandSource();
}

void QorvKytProcessor::carryOutMidiAction (int action)
{
    switch (action)
    {
        case (int) MidiAction::random:
            // With the editor open the editor rolls, with the categories and amount it shows.
            // The look-up takes the framework's editor lock inside ours, so an editor must never
            // wait for messageSideLock while the framework builds or deletes it.
            if (getActiveEditor() != nullptr)
            {
                randomFromMidi = true;
                return;
            }
            postStatus ("RANDOM (MIDI)  |  " + rollAndApply (defaultRollKeys(), defaultRollAmount, random));
            return;

        case (int) MidiAction::dipsRandom:
        {
            juce::String description;
            dipsRandom (description);
            postStatus ("DIPS RANDOM (MIDI)  |  " + description);
            return;
        }

        case (int) MidiAction::stepsRandom:
        {
            juce::String description;
            stepsRandom (description);
            postStatus ("STEPS (MIDI)  |  " + description);
            return;
        }

        case (int) MidiAction::nextPreset:
        case (int) MidiAction::previousPreset:
        {
            const int n = getNumPrograms();
            const bool next = action == (int) MidiAction::nextPreset;
            loadFactoryPreset (next ? (currentProgram + 1) % n : (currentProgram + n - 1) % n);
            postStatus ("MIDI  |  " + presetName);
            return;
        }

        default:
            break;
    }

    // The looper's actions become command bits that the audio thread takes at its next chunk.
    const struct { MidiAction action; int bits; } loopActions[] {
        { MidiAction::loop, LoopCommand::loop },     { MidiAction::loopStop, LoopCommand::stop },
        { MidiAction::loopUndo, LoopCommand::undo }, { MidiAction::loopRedo, LoopCommand::redo },
        { MidiAction::loopClear, LoopCommand::clear },
    };
    for (const auto& a : loopActions)
        if (action == (int) a.action)
            postLoopCommand (a.bits);
}

//==============================================================================
void QorvKytProcessor::joinBand()
{
    const juce::ScopedLock sl (messageSideLock);
    join (engine.ownStore);
}

void QorvKytProcessor::setBandSource (const juce::String& key)
{
    const juce::ScopedLock sl (messageSideLock);
    chooseSource (key);
}

void QorvKytProcessor::resolveBandSource()
{
    const juce::ScopedLock sl (messageSideLock);
    resolveSource();
}

juce::String QorvKytProcessor::bandSourceName() const
{
    const juce::ScopedLock sl (messageSideLock);
    return sourceName();
}

bool QorvKytProcessor::renameBand (const juce::String& typed)
{
    const juce::ScopedLock sl (messageSideLock);
    return takeUserName (typed, engine.ownStore);
}

void QorvKytProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // The VST3 wrapper may call this on a host thread of its own.
    const juce::ScopedLock sl (messageSideLock);
    takeTrackName (properties.name, engine.ownStore);
}
