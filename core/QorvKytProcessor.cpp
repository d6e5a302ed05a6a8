#include "core/QorvKytProcessor.h"

#include "content/FactoryPresets.h"
#include "core/ParamLayout.h"
#include "core/UndoNames.h"
#include "core/UserDataFolder.h"
#include "ui/editor/QorvKytEditor.h"

using namespace qorv::kyt;

namespace
{
    const juce::Identifier stateType ("QORV_KYT");
    const juce::Identifier presetNameProp ("presetName");
    const juce::Identifier versionProp ("version");
    const juce::Identifier loopType ("LOOP");
    const juce::Identifier bandType ("BAND");
    const juce::Identifier bandIdProp ("id");
    const juce::Identifier bandNameProp ("name");
    const juce::Identifier bandUserNamedProp ("userNamed");
    const juce::Identifier bandSourceProp ("source");

    constexpr int timerIntervalMs = 100;
    constexpr double tailSeconds = 12.0;
    // Values closer than this are the same value: loading a preset twice touches nothing.
    constexpr float unchangedTolerance = 1.0e-6f;
} // namespace

//==============================================================================
QorvKytProcessor::QorvKytProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, &undoManager, stateType, createLayout()),
      engine (paramDefaults())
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

    snapshot = paramDefaults();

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
bool QorvKytProcessor::acceptsMidi() const { return true; }
bool QorvKytProcessor::producesMidi() const { return false; }
bool QorvKytProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* QorvKytProcessor::createEditor() { return new QorvKytEditor (*this); }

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
    engine.prepare (sampleRate, subBlockSize);
    engine.reset();

    prepared = true;
    setLatencySamples (0);
}

void QorvKytProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    for (int k = 0; k < numParams; ++k)
        snapshot[(size_t) k] = rawValues[(size_t) k]->load (std::memory_order_relaxed);

    const int numFrames = buffer.getNumSamples();
    const int numOut = buffer.getNumChannels();
    if (numOut < 2 || numFrames == 0)
        return;

    // A mono input arrives in channel 0 only; both sides of the stereo output hear it.
    if (getTotalNumInputChannels() == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numFrames);

    engine.params = snapshot;
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int start = 0; start < numFrames; start += subBlockSize)
    {
        const int n = std::min (subBlockSize, numFrames - start);
        engine.process (left + start, right + start, left + start, right + start, n);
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
    // The value tree follows the parameters on a framework timer; the undo manager records a
    // change only when it reaches the tree. Flushing here puts each change into the
    // transaction that was open when it was made, not into whichever is open on the next tick.
    valueTreeState.copyState();
}

void QorvKytProcessor::applyValues (const float* values, const juce::String& undoName)
{
    recordParameterChanges();
    undoManager.beginNewTransaction (undoName);
    const auto current = currentValues();

    for (int i = 0; i < numParams; ++i)
    {
        const float v = values[i];
        if (std::isnan (v) || ! (std::abs (v - current[(size_t) i]) > unchangedTolerance))
            continue;

        auto* p = params[(size_t) i];
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (v));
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
    currentProgram = index;
    hasPreRoll = false;
    showingOriginal = false;
}

void QorvKytProcessor::postStatus (const juce::String& text)
{
    statusMessage = text;
    ++statusCount;
}

//==============================================================================
void QorvKytProcessor::timerCallback()
{
    const juce::ScopedLock sl (messageSideLock);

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

    const int n = getNumPrograms();
    if (action == (int) MidiAction::nextPreset || action == (int) MidiAction::previousPreset)
    {
        const int index = action == (int) MidiAction::nextPreset ? (currentProgram + 1) % n : (currentProgram + n - 1) % n;
        loadFactoryPreset (index);
        postStatus ("MIDI  |  " + presetName);
    }
}

//==============================================================================
juce::ValueTree QorvKytProcessor::copyState()
{
    auto state = valueTreeState.copyState();
    state.setProperty (presetNameProp, presetName, nullptr);
    state.setProperty (versionProp, stateVersion, nullptr);
    return state;
}

void QorvKytProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (messageSideLock);

    auto root = copyState();
    root.appendChild (midiMap->toValueTree(), nullptr);
    root.appendChild (juce::ValueTree (loopType), nullptr);

    juce::ValueTree band (bandType);
    band.setProperty (bandIdProp, bandKey, nullptr);
    band.setProperty (bandNameProp, bandName, nullptr);
    band.setProperty (bandUserNamedProp, bandUserNamed, nullptr);
    band.setProperty (bandSourceProp, bandSource, nullptr);
    root.appendChild (band, nullptr);

    destData.reset();
    if (auto xml = root.createXml())
        copyXmlToBinary (*xml, destData);
}

void QorvKytProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (messageSideLock);

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    const auto map = tree.getChildWithName ("MIDI_MAP");
    if (map.isValid())
    {
        midiMap->fromValueTree (map, true);
        tree.removeChild (map, nullptr);
    }

    const auto loop = tree.getChildWithName (loopType);
    if (loop.isValid())
        tree.removeChild (loop, nullptr);

    const auto band = tree.getChildWithName (bandType);
    if (band.isValid())
    {
        const auto id = band.getProperty (bandIdProp).toString();
        bandUserNamed = (bool) band.getProperty (bandUserNamedProp, false);
        if (bandUserNamed || bandName.isEmpty())
            bandName = band.getProperty (bandNameProp).toString();
        if (id.isNotEmpty() && id != bandKey)
        {
            bandJoined = false;
            bandKey = id;
        }
        bandSource = band.getProperty (bandSourceProp).toString();
        tree.removeChild (band, nullptr);
    }

    if (tree.hasType (valueTreeState.state.getType()))
    {
        valueTreeState.replaceState (tree);
        presetName = tree.getProperty (presetNameProp, "INIT").toString();
        hasPreRoll = false;
        showingOriginal = false;
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QorvKytProcessor();
}
