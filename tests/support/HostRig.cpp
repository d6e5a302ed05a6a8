/*
 * Loads the built VST3 bundle through the framework's VST3 hosting, runs audio through it in
 * host-sized blocks, and reads and rewrites the plug-in's own part of the state the host saves.
 * ownState takes the base64 IComponent child out of the host's XML and strips the wrapper's
 * trailer. hostStateOf and restoreOwnState rebuild that container the other way round, so a test
 * can edit the plug-in's own bytes (withLoop) and hand them back. pluginFunction adds the binary's
 * load address, found by walking the loaded objects, to a symbol's value read from the file's ELF
 * symbol table. The remaining functions measure output: sample limits, waveform sharpness, message
 * dispatch time and thread CPU time.
 */
#include "HostRig.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <elf.h>
#include <link.h>

#include <cmath>
#include <cstring>
#include <ctime>

namespace juce
{
// The framework's own dispatcher of the message queue (the test program runs no message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qorv::host
{

namespace
{
    // The wrapper ends the plug-in's bytes with 8 zero bytes, its private data (empty when the
    // plug-in names its own bypass parameter), that data's size as 8 bytes and this identifier.
    constexpr const char* trailerIdentifier = "JUCEPrivateData";
} // namespace

// The binary's directory is <architecture>-linux, its parent is Contents, and the parent of that
// is the bundle root.
juce::File bundle()
{
    // The binary sits in <bundle>/Contents/<architecture>-linux/.
    return juce::File (QORV_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());
    // Anything but exactly one description gives null rather than a guess; a bundle that failed to
    // scan yields zero descriptions.
    if (types.size() != 1)
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    // The instance is kept only when no error text came back; any error gives null.
    return error.isEmpty() ? std::move (instance) : nullptr;
}

juce::HostedAudioProcessorParameter& hosted (juce::AudioPluginInstance& instance, int index)
{
    // The cast's result is dereferenced unchecked, so index must lie inside getParameters() and
    // name a hosted parameter.
    return *dynamic_cast<juce::HostedAudioProcessorParameter*> (instance.getParameters()[index]);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::getPosition() const
{
    // With hasPosition false the plug-in gets no position at all, as from a host that supplies
    // none.
    if (! hasPosition)
        return {};
    return info;
}

//==============================================================================
namespace
{
    // The host's state is XML in the framework's binary wrapping, and the component's bytes are
    // the base64 text of its IComponent child. A missing XML tree or child gives an empty block.
    juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        const auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        const auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock bytes;
        if (component != nullptr)
            bytes.fromBase64Encoding (component->getAllSubText());
        return bytes;
    }
} // namespace

juce::MemoryBlock ownState (juce::AudioPluginInstance& instance)
{
    auto bytes = componentState (instance);
    const auto idLength = std::strlen (trailerIdentifier);
    const auto size = bytes.getSize();
    // Bytes too short to hold the identifier and two 8-byte fields, or bytes not ending in the
    // identifier, are returned whole, as bytes with no trailer.
    if (size < idLength + 16 || std::memcmp (static_cast<const char*> (bytes.getData()) + size - idLength, trailerIdentifier, idLength) != 0)
        return bytes;

    juce::uint64 privateSize = 0;
    // The private data's size is the 8 bytes just before the identifier, read in the machine's
    // byte order.
    std::memcpy (&privateSize, static_cast<const char*> (bytes.getData()) + size - idLength - 8, 8);
    // Trailer length is the identifier, the 8-byte size, the 8 zero bytes and the private data.
    // With empty private data that is 15 + 16 + 0 = 31 bytes removed.
    const auto trailer = idLength + 16 + (size_t) privateSize;
    // A stored size larger than the block gives an empty result instead of cutting to a negative
    // length.
    if (trailer > size)
        return {};
    bytes.setSize (size - trailer);
    return bytes;
}

juce::MemoryBlock withWrapperTrailer (const juce::MemoryBlock& own)
{
    juce::MemoryOutputStream out;
    out.write (own.getData(), own.getSize());
    // These two 8-byte fields are the 8 zero bytes and a private-data size of 0, so ownState
    // removes exactly what this function adds.
    out.writeInt64 (0);
    out.writeInt64 (0);
    out.write (trailerIdentifier, std::strlen (trailerIdentifier));
    return out.getMemoryBlock();
}

juce::MemoryBlock hostStateOf (const juce::MemoryBlock& own)
{
    juce::XmlElement head ("VST3PluginState");
    // This is the shape componentState reads: a VST3PluginState root with one IComponent child
    // holding the base64 text.
    head.createNewChildElement ("IComponent")->addTextElement (withWrapperTrailer (own).toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (head, hostState);
    return hostState;
}

void restoreOwnState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& own)
{
    const auto hostState = hostStateOf (own);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

juce::MemoryBlock withLoop (const juce::MemoryBlock& own, const LoopDescription& d, int frames, float amplitude)
{
    // own must be XML in the framework's binary wrapping with a LOOP child; anything else gives an
    // empty block.
    auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    auto* loop = xml != nullptr ? xml->getChildByName ("LOOP") : nullptr;
    if (loop == nullptr)
        return {};

    juce::MemoryBlock flacData;
    {
        juce::FlacAudioFormat flac;
        // The writer owns the stream once it is created, so the stream is deleted here only when
        // creation failed. The enclosing block ends before flacData is read, so the destroyed
        // writer has finished the stream.
        auto* stream = new juce::MemoryOutputStream (flacData, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, 48000.0, 2, 16, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        const auto tone = makeSine (frames, 48000.0, 440.0, amplitude);
        writer->writeFromAudioSampleBuffer (tone, 0, frames);
    }

    loop->setAttribute ("flac", flacData.toBase64Encoding());
    // Each description string is written exactly as given, even when empty or malformed; gain is
    // written only when non-empty.
    const std::pair<const char*, const juce::String*> properties[] {
        { "rate", &d.rate }, { "state", &d.state }, { "locked", &d.locked }, { "loopBeats", &d.loopBeats },
        { "startBeat", &d.startBeat }, { "samplesPerBeat", &d.samplesPerBeat }, { "layers", &d.layers },
    };
    for (const auto& [name, value] : properties)
        loop->setAttribute (name, *value);
    if (d.gain.isNotEmpty())
        loop->setAttribute ("gain", d.gain);

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    return state;
}

std::vector<float> loopSamples (const juce::MemoryBlock& own)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    const auto* loop = xml != nullptr ? xml->getChildByName ("LOOP") : nullptr;
    juce::MemoryBlock flacData;
    if (loop == nullptr || ! flacData.fromBase64Encoding (loop->getStringAttribute ("flac")))
        return {};

    juce::FlacAudioFormat flac;
    // The reader is told to delete the stream itself. Only a two-channel stream is accepted.
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::MemoryInputStream (flacData, false), true));
    if (reader == nullptr || reader->numChannels != 2)
        return {};
    const auto frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (2, frames);
    reader->read (&buffer, 0, frames, 0, true, true);

    // Gain is 1 when the attribute is absent. Samples are the whole left channel, then the whole
    // right: 96000 frames give 192000 values.
    const double gain = loop->getDoubleAttribute ("gain", 1.0);
    std::vector<float> samples;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            samples.push_back ((float) (buffer.getSample (c, i) * gain));
    return samples;
}

double pluginValue (juce::AudioPluginInstance& instance, const char* id)
{
    // The value comes from the PARAM children of the plug-in's saved state, matched by their id
    // attribute. It is NaN when the state is not XML or no child has that id.
    const auto own = ownState (instance);
    const auto tree = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    if (tree == nullptr)
        return std::nan ("");
    for (const auto* param : tree->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getDoubleAttribute ("value");
    return std::nan ("");
}

namespace
{
    /** The load address of the plug-in's binary (0 when it is not loaded). */
    std::uintptr_t pluginLoadAddress()
    {
        struct Search
        {
            juce::String binary;
            std::uintptr_t address = 0;
        } search { juce::File (QORV_VST3_BINARY).getFileName() };

        // The callback returns 1 to stop the walk at the first loaded object whose path ends with
        // the binary's file name. dlpi_addr is the offset that object's addresses are shifted by.
        dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
        {
            auto& s = *static_cast<Search*> (data);
            if (info->dlpi_name == nullptr || ! juce::String (info->dlpi_name).endsWith (s.binary))
                return 0;
            s.address = (std::uintptr_t) info->dlpi_addr;
            return 1;
        }, &search);
        return search.address;
    }

    /** Value and size of a symbol in an ELF file's symbol table; {0, 0} when it is not there. */
    std::pair<std::uint64_t, std::uint64_t> findSymbol (const juce::File& file, const char* name)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes) || bytes.getSize() < sizeof (Elf64_Ehdr))
            return {};
        const auto* base = static_cast<const char*> (bytes.getData());
        const auto size = bytes.getSize();
        const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (base);
        // The ELF magic is checked, and so is that every section header lies inside the file,
        // before any header is indexed; the layout read is the 64-bit one.
        if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shoff + (std::uint64_t) header.e_shnum * sizeof (Elf64_Shdr) > size)
            return {};

        const auto* sections = reinterpret_cast<const Elf64_Shdr*> (base + header.e_shoff);
        for (int i = 0; i < header.e_shnum; ++i)
        {
            const auto& table = sections[i];
            // Only symbol tables whose linked string table index is valid are searched. A table or
            // string table that runs past the file ends the whole search with {0, 0}.
            if (table.sh_type != SHT_SYMTAB || table.sh_link >= header.e_shnum)
                continue;
            const auto& strings = sections[table.sh_link];
            if (table.sh_offset + table.sh_size > size || strings.sh_offset + strings.sh_size > size)
                return {};

            const auto* symbols = reinterpret_cast<const Elf64_Sym*> (base + table.sh_offset);
            for (std::uint64_t k = 0; k < table.sh_size / sizeof (Elf64_Sym); ++k)
                if (symbols[k].st_name < strings.sh_size && std::strcmp (base + strings.sh_offset + symbols[k].st_name, name) == 0)
                    return { symbols[k].st_value, symbols[k].st_size };
        }
        return {};
    }
} // namespace

std::pair<const void*, const void*> pluginFunction (const char* mangledName)
{
    const auto load = pluginLoadAddress();
    const auto [value, size] = findSymbol (juce::File (QORV_VST3_BINARY), mangledName);
    // A binary that is not loaded, or a symbol that is absent, gives both null; a symbol value of
    // 0 also counts as absent.
    if (load == 0 || value == 0)
        return { nullptr, nullptr };
    // Symbol values in a shared object are relative to where it was loaded, so adding the load
    // address gives the running code's range. The end is the start plus the symbol's size.
    return { reinterpret_cast<const void*> (load + value), reinterpret_cast<const void*> (load + value + size) };
}

//==============================================================================
juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                 const std::function<int (int)>& blockAt,
                                 const std::function<void (int, int)>& beforeBlock)
{
    // output starts as a copy of input and is processed in place, block by block. Each block
    // therefore still holds the input for its own range.
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;

    int k = 0;
    for (int pos = 0; pos < input.getNumSamples(); ++k)
    {
        // Length is clamped to at least 1 and at most what remains, so a zero or negative blockAt
        // still makes progress. For 1000 samples and blockAt 512 this gives 512, then 488.
        const int n = std::min (std::max (1, blockAt (k)), input.getNumSamples() - pos);
        if (beforeBlock)
            beforeBlock (k, pos);

        // Only the first two channels are carried, so input needs at least two. The block's
        // allocation is kept between sizes.
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, output, c, pos, n);

        // Each block is given an empty MIDI buffer.
        midi.clear();
        instance.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, pos, block, c, 0, n);
        pos += n;
    }
    return output;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int block)
{
    return render (instance, input, [block] (int) { return block; });
}

bool isClean (const juce::AudioBuffer<float>& buffer, float limit)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (c, i);
            // The limit is inclusive: a sample of exactly limit passes, anything beyond it fails.
            if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL || std::abs (x) > limit)
                return false;
        }
    return true;
}

float largestSecondDifference (const juce::AudioBuffer<float>& buffer, int first, int last)
{
    float largest = 0.0f;
    // The clamps keep x[i-1] and x[i+1] inside the buffer. A single step from 0 to 1 at frame i
    // gives 1.
    first = std::max (1, first);
    last = std::min (buffer.getNumSamples() - 1, last);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = first; i < last; ++i)
            largest = std::max (largest, std::abs (x[i + 1] - 2.0f * x[i] + x[i - 1]));
    }
    return largest;
}

void dispatchMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // While time remains, one pending message is dispatched at a time; when none is waiting the
    // thread sleeps 1 ms instead of spinning.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

double threadCpuMilliseconds()
{
    timespec t {};
    // CLOCK_THREAD_CPUTIME_ID counts only this thread's CPU time. 2 s and 500000000 ns give 2500
    // ms.
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

double sanitizerSlowdown()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // These macros are defined by the compiler in address- and thread-sanitizer builds; the factor
    // is a fixed 20 for both.
    return 20.0;
#else
    return 1.0;
#endif
}

} // namespace qorv::host
