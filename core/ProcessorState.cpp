// Saving and restoring the instance: the parameters with the preset name, the MIDI links, the
// looper's loop (as FLAC) and the band identity, in the framework's binary XML container.

#include "core/QorvKytProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace qorv::kyt;

namespace
{
    const juce::Identifier presetNameProp ("presetName");
    const juce::Identifier versionProp ("version");
    const juce::Identifier midiMapType ("MIDI_MAP");
    const juce::Identifier loopType ("LOOP");
    const juce::Identifier bandType ("BAND");

    namespace loopProp
    {
        const juce::Identifier flac ("flac"), rate ("rate"), state ("state"), locked ("locked"),
            loopBeats ("loopBeats"), startBeat ("startBeat"), samplesPerBeat ("samplesPerBeat"), layers ("layers");
    }

    namespace bandProp
    {
        const juce::Identifier id ("id"), name ("name"), userNamed ("userNamed"), source ("source");
    }

    constexpr int playingState = 3;

    // Rates a saved loop can honestly have; anything else in a state is damage.
    constexpr double lowestLoopRate = 8000.0;
    constexpr double highestLoopRate = 768000.0;

    /** Parameter values that are not numbers (a damaged or hand-edited state) become defaults;
        the framework clamps everything else into its range. */
    void replaceNonNumbers (juce::ValueTree& tree, const ParamVector& defaults)
    {
        static const juce::Identifier paramType ("PARAM"), idProp ("id"), valueProp ("value");
        for (auto child : tree)
        {
            if (! child.hasType (paramType))
                continue;
            const int index = paramIndexOf (child.getProperty (idProp).toString().toStdString());
            const double value = child.getProperty (valueProp, 0.0);
            if (index >= 0 && ! std::isfinite (value))
                child.setProperty (valueProp, defaults[(size_t) index], nullptr);
        }
    }
    constexpr int flacBits = 16;
    // Restores within this of the looper's rate are taken as they are.
    constexpr double sameRateTolerance = 0.5;

    juce::MemoryBlock encodeFlac (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        juce::MemoryBlock data;
        {
            juce::FlacAudioFormat flac;
            auto* stream = new juce::MemoryOutputStream (data, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, sampleRate, 2, flacBits, {}, 0));
            if (writer == nullptr)
            {
                delete stream;
                return {};
            }
            writer->writeFromFloatArrays (audio.getArrayOfReadPointers(), 2, audio.getNumSamples());
        } // the writer completes the stream when it goes
        return data;
    }
} // namespace

//==============================================================================
juce::ValueTree QorvKytProcessor::copyState()
{
    auto state = valueTreeState.copyState();
    state.setProperty (presetNameProp, presetName, nullptr);
    state.setProperty (versionProp, stateVersion, nullptr);
    return state;
}

std::unique_ptr<PendingLoop> QorvKytProcessor::captureLoop() const
{
    LoopAudio copy;
    if (! engine.looper.copyLoop (copy))
        return nullptr;

    const int frames = copy.description.length;
    auto loop = std::make_unique<PendingLoop>();
    loop->audio.setSize (2, frames);
    loop->audio.copyFrom (0, 0, copy.left.data(), frames);
    loop->audio.copyFrom (1, 0, copy.right.data(), frames);
    loop->state = copy.description.state;
    loop->locked = copy.description.locked;
    loop->loopBeats = copy.description.loopBeats;
    loop->startBeat = copy.description.startBeat;
    loop->samplesPerBeat = copy.description.samplesPerBeat;
    loop->layers = copy.description.layers;
    loop->sampleRate = copy.sampleRate;
    return loop;
}

void QorvKytProcessor::applyPendingLoop()
{
    const auto loop = std::move (pendingLoop);
    if (loop == nullptr)
        return;

    auto& looper = engine.looper;
    const int frames = loop->audio.getNumSamples();
    if (frames <= 0)
        return;

    juce::AudioBuffer<float> audio;
    double samplesPerBeat = loop->samplesPerBeat;

    if (loop->sampleRate > 0.0 && std::abs (loop->sampleRate - looper.sampleRate()) > sameRateTolerance)
    {
        const double ratio = loop->sampleRate / looper.sampleRate();
        // The looper keeps at most its longest loop, so nothing beyond that is made.
        const int resampled = (int) std::min ((double) looper.maxFrames(), (double) std::lround (frames / ratio));

        // The interpolator may look a few samples past the end when the length rounds up.
        juce::AudioBuffer<float> padded (2, frames + 8);
        padded.clear();
        for (int c = 0; c < 2; ++c)
            padded.copyFrom (c, 0, loop->audio, std::min (c, loop->audio.getNumChannels() - 1), 0, frames);

        audio.setSize (2, resampled);
        for (int c = 0; c < 2; ++c)
        {
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, padded.getReadPointer (c), audio.getWritePointer (c), resampled);
        }
        samplesPerBeat /= ratio; // the loop keeps its length in beats
    }
    else
    {
        audio.makeCopyOf (loop->audio);
    }

    LoopSnapshot description;
    description.state = loop->state;
    description.locked = loop->locked;
    description.loopBeats = loop->loopBeats;
    description.startBeat = loop->startBeat;
    description.samplesPerBeat = samplesPerBeat;
    description.layers = loop->layers;

    looper.handOverLoop (audio.getReadPointer (0), audio.getNumChannels() > 1 ? audio.getReadPointer (1) : nullptr,
                         audio.getNumSamples(), looper.sampleRate(), description);
}

//==============================================================================
juce::ValueTree QorvKytProcessor::loopToTree() const
{
    juce::ValueTree tree (loopType);

    // A loop waiting for the looper is the loop of this instance, so it is saved as it is.
    std::unique_ptr<PendingLoop> captured;
    const PendingLoop* source = pendingLoop.get();
    if (source == nullptr)
    {
        captured = captureLoop();
        source = captured.get();
    }
    if (source == nullptr)
        return tree;

    const auto flac = encodeFlac (source->audio, source->sampleRate);
    tree.setProperty (loopProp::flac, flac.toBase64Encoding(), nullptr);
    tree.setProperty (loopProp::rate, source->sampleRate, nullptr);
    tree.setProperty (loopProp::state, source->state, nullptr);
    tree.setProperty (loopProp::locked, source->locked, nullptr);
    tree.setProperty (loopProp::loopBeats, source->loopBeats, nullptr);
    tree.setProperty (loopProp::startBeat, source->startBeat, nullptr);
    tree.setProperty (loopProp::samplesPerBeat, source->samplesPerBeat, nullptr);
    tree.setProperty (loopProp::layers, source->layers, nullptr);
    return tree;
}

void QorvKytProcessor::loopFromTree (const juce::ValueTree& loop)
{
    juce::MemoryBlock data;
    if (! data.fromBase64Encoding (loop.getProperty (loopProp::flac).toString()) || data.getSize() == 0)
        return;

    juce::FlacAudioFormat flac;
    auto* stream = new juce::MemoryInputStream (data, false);
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (stream, true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || ! (reader->sampleRate > 0.0))
        return;

    // The looper keeps at most its longest loop; reading more of a damaged or foreign stream
    // would only allocate what is then cut away.
    const double seconds = Looper::maxSeconds + 1.0;
    const auto frames = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) std::ceil (seconds * reader->sampleRate));

    auto restored = std::make_unique<PendingLoop>();
    restored->audio.setSize (2, frames);
    reader->read (&restored->audio, 0, frames, 0, true, true);
    const double savedRate = loop.getProperty (loopProp::rate, reader->sampleRate);
    restored->sampleRate = savedRate >= lowestLoopRate && savedRate <= highestLoopRate ? savedRate : reader->sampleRate;
    restored->state = (int) loop.getProperty (loopProp::state, playingState);
    restored->locked = (bool) loop.getProperty (loopProp::locked, false);
    restored->loopBeats = (double) loop.getProperty (loopProp::loopBeats, 0.0);
    restored->startBeat = (double) loop.getProperty (loopProp::startBeat, 0.0);
    restored->samplesPerBeat = (double) loop.getProperty (loopProp::samplesPerBeat, 24000.0);
    restored->layers = (int) loop.getProperty (loopProp::layers, 1);
    pendingLoop = std::move (restored);
}

//==============================================================================
void QorvKytProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (messageSideLock);

    auto root = copyState();
    root.appendChild (midiMap->toValueTree(), nullptr);
    root.appendChild (loopToTree(), nullptr);

    juce::ValueTree band (bandType);
    band.setProperty (bandProp::id, bandKey, nullptr);
    band.setProperty (bandProp::name, bandName, nullptr);
    band.setProperty (bandProp::userNamed, bandUserNamed, nullptr);
    band.setProperty (bandProp::source, bandSource, nullptr);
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

    const auto map = tree.getChildWithName (midiMapType);
    if (map.isValid())
    {
        midiMap->fromValueTree (map, true);
        tree.removeChild (map, nullptr);
    }

    const auto loop = tree.getChildWithName (loopType);
    if (loop.isValid())
    {
        loopFromTree (loop);
        tree.removeChild (loop, nullptr);
        if (prepared)
            applyPendingLoop();
    }

    const auto band = tree.getChildWithName (bandType);
    if (band.isValid())
    {
        const auto id = band.getProperty (bandProp::id).toString();
        bandUserNamed = (bool) band.getProperty (bandProp::userNamed, false);
        if (bandUserNamed || bandName.isEmpty())
            bandName = band.getProperty (bandProp::name).toString();
        if (id.isNotEmpty() && id != bandKey)
        {
            bandJoined = false;
            bandKey = id;
        }
        bandSource = band.getProperty (bandProp::source).toString();
        tree.removeChild (band, nullptr);
    }

    if (tree.hasType (valueTreeState.state.getType()))
    {
        replaceNonNumbers (tree, defaultValues);
        valueTreeState.replaceState (tree);
        undoManager.clearUndoHistory(); // steps of another state would undo into this one
        presetName = tree.getProperty (presetNameProp, "INIT").toString();
        hasPreRoll = false;
        showingOriginal = false;
    }
}
