/*
 * Test helpers: the process gets a fresh home folder under /tmp before anything reads HOME, the
 * music folder beneath it can be emptied, and a processor is driven through audio in fixed blocks
 * with MIDI cut to fit each block. The play helpers prepare a processor at playRate and playBlock
 * the first time they see it unprepared, and maxDifference compares the buffers that result.
 */
#include "TestSupport.h"

#include <cstdlib>

namespace qorv::test
{

void useTemporaryHome()
{
    // mkdtemp writes over the trailing X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/qorv-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        std::abort();

    // Each test run gets a new folder; it is not deleted afterwards.
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);
    unsetenv ("XDG_MUSIC_DIR");
}

juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

void clearMusicFolder()
{
    // Deleted and made again, so the folder exists and is empty.
    musicFolder().deleteRecursively();
    musicFolder().createDirectory();
}


} // namespace qorv::test

#include "core/QorvKytProcessor.h"

namespace qorv::test
{

juce::AudioBuffer<float> render (QorvKytProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize,
                                 const juce::MidiBuffer& midi)
{
    // Starts as a copy of the input; each block is processed and written back over its own span.
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer blockMidi;

    for (int pos = 0; pos < input.getNumSamples(); pos += blockSize)
    {
        const int n = std::min (blockSize, input.getNumSamples() - pos);
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, output, c, pos, n);

        blockMidi.clear();
        // Only events inside this block, moved back by pos so their times count from the block's
        // first frame.
        blockMidi.addEvents (midi, pos, n, -pos);
        processor.processBlock (block, blockMidi);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, pos, block, c, 0, n);
    }
    return output;
}

void setPlain (QorvKytProcessor& processor, int index, float plainValue)
{
    auto* p = processor.params[(size_t) index];
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

namespace
{
    void play (QorvKytProcessor& processor, const juce::AudioBuffer<float>& input)
    {
        // Prepared only once, so any later call keeps the rate and block size already set.
        if (! processor.prepared)
            processor.prepareToPlay (playRate, playBlock);
        render (processor, input, playBlock);
    }
} // namespace

void playNoise (QorvKytProcessor& processor, double seconds, float level, int seed)
{
    play (processor, makeNoise ((int) (seconds * playRate), level, seed));
}

void playSilence (QorvKytProcessor& processor, double seconds)
{
    juce::AudioBuffer<float> silence (2, (int) (seconds * playRate));
    silence.clear();
    play (processor, silence);
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    float worst = 0.0f;
    // Only the channels and frames both buffers have are compared, and frames before from are
    // skipped.
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = from; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

} // namespace qorv::test
