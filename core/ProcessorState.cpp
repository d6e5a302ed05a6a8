// Saving and restoring the instance: the parameters with the preset name, the MIDI links, the
// looper's loop (as FLAC) and the band identity, in the framework's binary XML container.
//
// A state is outside input (a host project can be damaged, edited or made by anyone), and the
// loop in it is a user's work. So every size and number in it is checked before it is trusted,
// and nothing that cannot be read replaces what the instance holds.

#include "core/QorvKytProcessor.h"

#include "content/NumberText.h"
#include "content/SafeXml.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace qorv::kyt;

namespace
{
    const juce::Identifier presetNameProp ("presetName");
    const juce::Identifier versionProp ("version");
    const juce::Identifier midiMapType (MidiMap::treeType);
    const juce::Identifier loopType ("LOOP");
    const juce::Identifier bandType ("BAND");

    namespace loopProp
    {
        const juce::Identifier flac ("flac"), rate ("rate"), state ("state"), locked ("locked"),
            loopBeats ("loopBeats"), startBeat ("startBeat"), samplesPerBeat ("samplesPerBeat"), layers ("layers");
        // The loop's audio was stored divided by this, so that a loop overdubbed past full scale
        // fits the 16-bit stream unclipped. Only written when it is not 1; older states lack it.
        const juce::Identifier gain ("gain");
    }

    namespace bandProp
    {
        const juce::Identifier id ("id"), name ("name"), userNamed ("userNamed"), source ("source");
    }

    // The framework's XML container: magic, the text's length, the text, a 0 byte.
    constexpr juce::uint32 containerMagic = 0x21324356;
    constexpr int containerHeaderBytes = 8;

    // Rates a saved loop can honestly have; anything else in a state is damage.
    constexpr double lowestLoopRate = 8000.0;
    constexpr double highestLoopRate = 768000.0;

    // A loop is at most the looper's longest at the highest rate, 16-bit stereo; FLAC never
    // stores more than that plus its framing, which stays far below 1 %.
    constexpr juce::int64 maxFlacBytes = (juce::int64) (Looper::maxSeconds * highestLoopRate) * 4 * 101 / 100 + 65536;
    // The memory-block text form: the byte count, a full stop, one character per 6 bits.
    constexpr int maxByteCountDigits = 12;
    // Everything besides the loop's audio (parameters, a full MIDI map, the band) is far below
    // 4 MB, and far below 16384 tags (a parameter or a link is one).
    constexpr juce::int64 maxPlainStateBytes = 4 * 1024 * 1024;
    constexpr juce::int64 maxStateTags = 16384;
    constexpr juce::int64 maxStateBytes = (maxFlacBytes * 8 + 5) / 6 + maxByteCountDigits + maxPlainStateBytes;
    // A preset name is a line of text; longer ones are cut.
    constexpr int maxPresetNameLength = 256;
    // A state is four levels deep at most; a few more leave room for hand-edited ones.
    constexpr int maxStateNesting = 8;

    // Plausible loop descriptions: a beat is at most a minute at the highest rate, a start
    // position within a few years of music at any tempo, and far more layers than anyone dubs
    // (yet far from where counting on would overflow).
    constexpr double maxSamplesPerBeat = 60.0 * highestLoopRate;
    constexpr double maxAbsoluteBeat = 1.0e9;
    // The shortest locked loop the looper makes (two crossfades at 3 s a beat) is over 0.004
    // beats; shorter ones are damage, and the looper's position arithmetic would overflow on them.
    constexpr double minLoopBeats = 1.0e-3;
    constexpr double maxLayers = 1.0e6;
    // The engine holds its input within +-1e6, so no loop can need more gain than that (and the
    // one 16-bit step a stored gain is stretched by).
    constexpr double maxLoopGain = 1.1e6;

    constexpr int flacBits = 16;
    // A sample n of the 16-bit stream reads back as n / 32768.
    constexpr double flacSteps = 32768.0;
    constexpr double standInStreamRate = 48000.0;
    // Restores within this of the looper's rate are taken as they are.
    constexpr double sameRateTolerance = 0.5;
    constexpr double defaultSamplesPerBeat = 24000.0;

    bool isPlausibleRate (double rate)
    {
        return rate >= lowestLoopRate && rate <= highestLoopRate; // false for NaN
    }

    /** A number from a state property: `fallback` when it is absent, not a number, not finite
        or outside lo..hi. Strings are read in the classic form the state is written in. */
    double readNumber (const juce::ValueTree& tree, const juce::Identifier& property, double fallback, double lo, double hi)
    {
        if (! tree.hasProperty (property))
            return fallback;
        const auto v = numberFromVar (tree.getProperty (property));
        return v && std::isfinite (*v) && *v >= lo && *v <= hi ? *v : fallback;
    }

    /** Whether a state's text is shaped as ours can be, judged on its bytes before anything is
        decoded, parsed or allocated: all but the loop's audio (one "flac" value) within what the
        parameters, links and band take, and no more tags than they have. A damaged or hostile
        state of millions of elements or megabytes of text costs a scan, not a parse. */
    bool hasPlausibleShape (const char* text, size_t bytes)
    {
        const auto* end = text + bytes;

        juce::int64 tags = 0;
        for (const char* p = text; (p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)))) != nullptr; ++p)
            if (++tags > maxStateTags)
                return false;

        juce::int64 audioBytes = 0;
        constexpr char marker[] = " flac=";
        const auto* found = std::search (text, end, marker, marker + sizeof (marker) - 1);
        if (found != end && end - found > (std::ptrdiff_t) sizeof (marker))
        {
            const auto* value = found + sizeof (marker) - 1;
            const char quote = *value++;
            if (quote == '"' || quote == '\'')
                if (const auto* close = static_cast<const char*> (std::memchr (value, quote, (size_t) (end - value))))
                    audioBytes = close - value;
        }
        return (juce::int64) bytes - audioBytes <= maxPlainStateBytes;
    }

    /** The container's XML, parsed only when its size and nesting are within what a state can
        be (the length field is outside input too). Null for anything that is not a whole
        container. */
    std::unique_ptr<juce::XmlElement> parseContainer (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= containerHeaderBytes
            || juce::ByteOrder::littleEndianInt (data) != containerMagic)
            return nullptr;

        const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (length <= 0)
            return nullptr;

        // A length field larger than the data reads the data that are there.
        const auto textBytes = std::min ((juce::int64) length, (juce::int64) sizeInBytes - containerHeaderBytes);
        if (textBytes > maxStateBytes
            || ! hasPlausibleShape (static_cast<const char*> (data) + containerHeaderBytes, (size_t) textBytes))
            return nullptr;

        // The text must be plain UTF-8 (see isPlainUtf8): on any other bytes the parser reads on
        // past gaps and past its end. A length field that counts the container's closing 0 too
        // reaches it: that one is not part of the text.
        const auto* bytes = static_cast<const char*> (data) + containerHeaderBytes;
        const auto textSize = (size_t) textBytes - (bytes[textBytes - 1] == 0 ? 1 : 0);
        const auto decoded = textFromUtf8 (bytes, textSize);
        if (! decoded)
            return nullptr;
        const auto& text = *decoded;
        auto xml = parseXmlSafely (text, maxStateBytes, maxStateNesting);

        // The parser takes a document cut inside its root's start or end tag as complete (a
        // root without children, say), so a cut state would reset every parameter. A state is
        // whole only when the text ends where its root does.
        const auto end = text.trimEnd();
        if (xml == nullptr
            || ! (end.endsWith ("</" + xml->getTagName() + ">") || (end.endsWith ("/>") && xml->getNumChildElements() == 0)))
            return nullptr;
        return xml;
    }

    /** The loop's bytes from their text form. The byte count must be plain digits, within what
        a loop can need, and match the characters that follow (all from the form's alphabet)
        before anything is allocated. */
    bool decodeLoopBytes (const juce::String& text, juce::MemoryBlock& out)
    {
        const int dot = text.indexOfChar ('.');
        if (dot <= 0 || dot > maxByteCountDigits)
            return false;

        const auto count = text.substring (0, dot);
        if (! count.containsOnly ("0123456789"))
            return false;

        const auto bytes = count.getLargeIntValue();
        if (bytes <= 0 || bytes > maxFlacBytes)
            return false;

        juce::int64 characters = 0;
        for (auto p = text.getCharPointer() + dot + 1; ! p.isEmpty(); ++characters)
        {
            const auto c = p.getAndAdvance();
            const bool inAlphabet = c == '.' || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                                    || (c >= '0' && c <= '9');
            if (! inAlphabet)
                return false;
        }
        if (characters != (bytes * 8 + 5) / 6)
            return false;

        return out.fromBase64Encoding (text) && (juce::int64) out.getSize() == bytes;
    }

    /** The gain a loop is stored under: 1 within full scale; above it, the peak stretched by one
        16-bit step, so that the peak lands on the stream's top step (32767) and reads back as
        itself. A loop read back then has the same peak, hence the same gain, and is stored as it
        was read. */
    double storedGain (const PendingLoop& loop)
    {
        float peak = 0.0f;
        for (const auto* channel : { &loop.left, &loop.right })
            for (const float x : *channel)
                if (std::isfinite (x))
                    peak = std::max (peak, std::abs (x));
        return peak > 1.0f ? (double) peak * flacSteps / (flacSteps - 1.0) : 1.0;
    }

    /** x / gain as the stream's 16-bit sample, left-aligned in 32 bits as the framework's writers
        take whole numbers: the nearest step, so that a sample read back (n / 32768, times the same
        gain) is written as n again. (The framework's writing of floats rounds x * (2^31 - 1) and
        drops the low 16 bits, which takes a step off every positive sample from half scale up on
        every save.) */
    int streamSample (float x, double gain)
    {
        const double steps = std::isfinite (x) ? std::round ((double) x / gain * flacSteps) : 0.0;
        return (int) juce::jlimit (-flacSteps, flacSteps - 1.0, steps) * (1 << (32 - flacBits));
    }

    /** The loop as a 16-bit stereo FLAC stream, divided by the gain that goes into gain (see
        storedGain). Empty when no writer can be made. */
    juce::MemoryBlock encodeFlac (const PendingLoop& loop, double& gain)
    {
        const int frames = (int) loop.left.size();
        gain = storedGain (loop);

        // FLAC cannot label a stream with the highest rates a host may run at; such a loop is
        // written under a rate it can label, and "rate" tells the truth (it is read first).
        for (const double streamRate : { loop.sampleRate, standInStreamRate })
        {
            juce::MemoryBlock data;
            {
                juce::FlacAudioFormat flac;
                // The writer owns the stream once it is made.
                auto stream = std::make_unique<juce::MemoryOutputStream> (data, false);
                std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), streamRate, 2, flacBits, {}, 0));
                if (writer == nullptr)
                    continue;
                stream.release();

                constexpr int chunk = 4096;
                std::vector<int> left (chunk), right (chunk);
                const int* channels[] { left.data(), right.data(), nullptr };
                for (int start = 0; start < frames; start += chunk)
                {
                    const int n = std::min (chunk, frames - start);
                    for (int i = 0; i < n; ++i)
                    {
                        left[(size_t) i] = streamSample (loop.left[(size_t) (start + i)], gain);
                        right[(size_t) i] = streamSample (loop.right[(size_t) (start + i)], gain);
                    }
                    writer->write (channels, n);
                }
            } // the writer completes the stream when it goes
            return data;
        }
        return {};
    }

    /** The audio of a FLAC stream, at savedRate when that is plausible, else at the stream's
        own rate. A saved loop is never longer than the looper's longest loop (a second is
        allowed over), so a stream that says it is longer is damaged and is not read: reading it
        would allocate by what it claims. Null for anything that is not a usable stream. */
    std::unique_ptr<PendingLoop> decodeFlac (const juce::MemoryBlock& data, double savedRate)
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::MemoryInputStream (data, false), true));
        if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples <= 0
            || ! isPlausibleRate (reader->sampleRate))
            return nullptr;

        const double loopRate = isPlausibleRate (savedRate) ? savedRate : reader->sampleRate;
        const auto longest = (juce::int64) std::ceil ((Looper::maxSeconds + 1.0) * loopRate);
        if (reader->lengthInSamples > longest)
            return nullptr;
        const auto frames = (int) reader->lengthInSamples;

        auto loop = std::make_unique<PendingLoop>();
        loop->left.resize ((size_t) frames);
        loop->right.resize ((size_t) frames);
        float* channels[] { loop->left.data(), loop->right.data() };
        if (! reader->read (channels, reader->numChannels > 1 ? 2 : 1, 0, frames))
            return nullptr;
        if (reader->numChannels == 1)
            loop->right = loop->left;

        loop->description.length = frames;
        loop->sampleRate = loopRate;
        return loop;
    }

    /** The parameter tree of a restored state, keeping nothing that is not ours: one child per
        parameter the table knows (the last where a damaged state repeats one, as the framework
        would take it), in the order the state has them, with its identifier and value only, and
        the preset name, cut to a line. Values that are not numbers become defaults, and values
        outside a parameter's range are held at its ends before the framework converts them (a
        double beyond float's range does not convert safely). A switch or a choice between its
        steps takes the step its parameter takes, here, from the state alone: what it becomes
        must not depend on what the instance held before. */
    juce::ValueTree ownParameters (const juce::ValueTree& restored, const ParamVector& defaults,
                                   const std::array<juce::RangedAudioParameter*, numParams>& params)
    {
        static const juce::Identifier paramType ("PARAM"), idProp ("id"), valueProp ("value");
        const auto& specs = paramSpecs();

        const auto indexOf = [] (const juce::ValueTree& child)
        {
            return child.hasType (paramType) ? paramIndexOf (child.getProperty (idProp).toString().toStdString()) : -1;
        };

        std::array<int, numParams> lastChild;
        lastChild.fill (-1);
        for (int c = 0; c < restored.getNumChildren(); ++c)
            if (const int index = indexOf (restored.getChild (c)); index >= 0)
                lastChild[(size_t) index] = c;

        juce::ValueTree tree (restored.getType());
        tree.setProperty (presetNameProp, restored.getProperty (presetNameProp, "INIT").toString().substring (0, maxPresetNameLength), nullptr);
        for (int c = 0; c < restored.getNumChildren(); ++c)
        {
            const auto child = restored.getChild (c);
            const int index = indexOf (child);
            if (index < 0 || lastChild[(size_t) index] != c)
                continue;

            juce::ValueTree param (paramType);
            param.setProperty (idProp, child.getProperty (idProp), nullptr);
            if (child.hasProperty (valueProp))
            {
                const auto& spec = specs[(size_t) index];
                const auto read = numberFromVar (child.getProperty (valueProp));
                double value = read && std::isfinite (*read)
                                   ? juce::jlimit ((double) spec.minValue, (double) spec.maxValue, *read)
                                   : (double) defaults[(size_t) index];
                if (spec.kind != ParamKind::Float)
                {
                    const auto* p = params[(size_t) index];
                    value = p->convertFrom0to1 (p->convertTo0to1 ((float) value));
                }
                param.setProperty (valueProp, value, nullptr);
            }
            tree.appendChild (param, nullptr);
        }
        return tree;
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
    auto loop = std::make_unique<PendingLoop>();
    if (! engine.looper.copyLoop (*loop))
        return nullptr;
    return loop;
}

void QorvKytProcessor::applyPendingLoop()
{
    const auto loop = std::move (pendingLoop);
    if (loop == nullptr || loop->left.empty())
        return;

    auto& looper = engine.looper;
    const float* left = loop->left.data();
    const float* right = loop->right.size() == loop->left.size() ? loop->right.data() : left;
    int frames = (int) loop->left.size();
    auto description = loop->description;

    std::vector<float> resampled[2];
    if (loop->sampleRate > 0.0 && std::abs (loop->sampleRate - looper.sampleRate()) > sameRateTolerance)
    {
        const double ratio = loop->sampleRate / looper.sampleRate();
        // The looper keeps at most its longest loop, so nothing beyond that is made.
        const int count = (int) std::min ((double) looper.maxFrames(), std::round (frames / ratio));

        // The interpolator may look a few samples past the end when the length rounds up.
        std::vector<float> padded ((size_t) frames + 8, 0.0f);
        const float* sources[] { left, right };
        for (int c = 0; c < 2; ++c)
        {
            std::copy (sources[c], sources[c] + frames, padded.begin());
            resampled[c].resize ((size_t) std::max (0, count));
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, padded.data(), resampled[c].data(), count);
        }
        left = resampled[0].data();
        right = resampled[1].data();
        frames = count;
        description.samplesPerBeat /= ratio; // the loop keeps its length in beats
    }

    looper.handOverLoop (left, right, frames, looper.sampleRate(), description);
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

    double gain = 1.0;
    const auto flac = encodeFlac (*source, gain);
    const auto& d = source->description;
    tree.setProperty (loopProp::flac, flac.toBase64Encoding(), nullptr);
    tree.setProperty (loopProp::rate, source->sampleRate, nullptr);
    tree.setProperty (loopProp::state, d.state, nullptr);
    tree.setProperty (loopProp::locked, d.locked, nullptr);
    tree.setProperty (loopProp::loopBeats, d.loopBeats, nullptr);
    tree.setProperty (loopProp::startBeat, d.startBeat, nullptr);
    tree.setProperty (loopProp::samplesPerBeat, d.samplesPerBeat, nullptr);
    tree.setProperty (loopProp::layers, d.layers, nullptr);
    if (gain != 1.0)
        tree.setProperty (loopProp::gain, gain, nullptr);
    return tree;
}

void QorvKytProcessor::loopFromTree (const juce::ValueTree& tree)
{
    juce::MemoryBlock data;
    if (! decodeLoopBytes (tree.getProperty (loopProp::flac).toString(), data))
        return;

    auto loop = decodeFlac (data, readNumber (tree, loopProp::rate, 0.0, lowestLoopRate, highestLoopRate));
    if (loop == nullptr)
        return;

    const double gain = readNumber (tree, loopProp::gain, 1.0, 1.0, maxLoopGain);
    if (gain != 1.0)
        for (auto* channel : { &loop->left, &loop->right })
            for (auto& x : *channel)
                x = (float) (x * gain);

    auto& d = loop->description;
    // Any of the looper's states is kept as saved (the looper takes it as Playing or Stopped),
    // so a loop saved again before it reaches the looper is saved unchanged.
    d.state = (int) readNumber (tree, loopProp::state, (int) LoopState::Playing, (int) LoopState::Empty, (int) LoopState::Stopped);
    d.locked = (bool) tree.getProperty (loopProp::locked, false);
    d.loopBeats = readNumber (tree, loopProp::loopBeats, 0.0, minLoopBeats, maxAbsoluteBeat);
    d.startBeat = readNumber (tree, loopProp::startBeat, 0.0, -maxAbsoluteBeat, maxAbsoluteBeat);
    d.samplesPerBeat = readNumber (tree, loopProp::samplesPerBeat, defaultSamplesPerBeat, 1.0, maxSamplesPerBeat);
    d.layers = (int) readNumber (tree, loopProp::layers, 1.0, 1.0, maxLayers);
    d.locked = d.locked && d.loopBeats > 0.0;

    pendingLoop = std::move (loop);
}

//==============================================================================
juce::ValueTree QorvKytProcessor::bandToTree() const
{
    juce::ValueTree band (bandType);
    band.setProperty (bandProp::id, bandKey, nullptr);
    band.setProperty (bandProp::name, bandName, nullptr);
    band.setProperty (bandProp::userNamed, bandUserNamed, nullptr);
    band.setProperty (bandProp::source, bandSource, nullptr);
    return band;
}

void QorvKytProcessor::bandFromTree (const juce::ValueTree& band)
{
    // Identities that are not of the form this plug-in makes are damage: taken as absent.
    const auto savedId = band.getProperty (bandProp::id).toString();
    const auto id = BandRegistry::isKey (savedId) ? savedId : juce::String();

    bandUserNamed = (bool) band.getProperty (bandProp::userNamed, false);
    if (bandUserNamed || bandName.isEmpty())
        bandName = cleanName (band.getProperty (bandProp::name).toString());

    if (id.isNotEmpty() && id != bandKey)
    {
        leave();
        bandKey = id;
        // Without a memory yet, the first preparation joins; if another instance holds the key
        // by then (a duplicated track), this one takes a new key there.
        if (engine.ownStore != nullptr)
            join (engine.ownStore);
    }
    else if (bandJoined)
    {
        join (engine.ownStore); // the entry shows a restored name at once
    }

    // A state whose source is its own identity means the own memory, also when this instance
    // had to take a new key because another one already holds the saved one.
    const auto source = band.getProperty (bandProp::source).toString();
    bandSource = BandRegistry::isKey (source) && source != id && source != bandKey ? source : juce::String();

    resolveSource();
}

//==============================================================================
void QorvKytProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (messageSideLock);

    auto root = copyState();
    root.appendChild (midiMap->toValueTree(), nullptr);
    root.appendChild (loopToTree(), nullptr);
    root.appendChild (bandToTree(), nullptr);

    destData.reset();
    if (auto xml = xmlWithClassicNumbers (root))
        copyXmlToBinary (*xml, destData);
}

void QorvKytProcessor::holdRestoredValues()
{
    // The framework writes a parameter on a restore only when its plain value changes. A host
    // can hold a normalised value that the plain one does not show (a switch at 0.41 is off, as
    // it is at 0), and would keep it: so every parameter is set to exactly the value restored,
    // and the host is told of each one that differed.
    for (int k = 0; k < numParams; ++k)
    {
        auto* p = params[(size_t) k];
        const float restored = p->convertTo0to1 (rawValues[(size_t) k]->load());
        if (p->getValue() != restored)
            p->setValueNotifyingHost (restored);
    }

    // The tree then holds what the parameters hold: a value the framework kept in the tree
    // because the parameter already held it (or held what it rounds to) would otherwise be
    // saved as it was restored, and one state would save differently in every instance.
    static const juce::Identifier idProp ("id"), valueProp ("value");
    for (auto child : valueTreeState.state)
        if (const int k = paramIndexOf (child.getProperty (idProp).toString().toStdString()); k >= 0)
            if ((double) child.getProperty (valueProp) != (double) rawValues[(size_t) k]->load())
                child.setProperty (valueProp, (double) rawValues[(size_t) k]->load(), nullptr);
}

void QorvKytProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (messageSideLock);

    const auto xml = parseContainer (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    const auto map = tree.getChildWithName (midiMapType);
    if (map.isValid())
    {
        midiMap->fromValueTree (map, true);
        tree.removeChild (map, nullptr);
    }

    // A LOOP without usable audio leaves the loop the instance holds (or waits with) alone.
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
        bandFromTree (band);
        tree.removeChild (band, nullptr);
    }

    if (tree.hasType (valueTreeState.state.getType()))
    {
        const auto parameters = ownParameters (tree, defaultValues, params);
        valueTreeState.replaceState (parameters);
        holdRestoredValues();
        undoManager.clearUndoHistory(); // steps of another state would undo into this one
        presetName = parameters.getProperty (presetNameProp).toString();
        hasPreRoll = false;
        showingOriginal = false;
    }
}
