// The plug-in's state as a hostile host hands it back, through the built VST3: random settings
// that must come back byte for byte, and damaged projects (cut short, random, bits flipped,
// lying length fields, deep nesting, long strings, implausible loops, unknown children) that
// must never crash, hang, take long or leave anything of themselves behind.

#include "AllocationCounter.h"
#include "HostRig.h"
#include "RandomDraws.h"
#include "StackUse.h"

#include "model/ParamMaths.h"
#include "model/ParamSpec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace qorv::host;
using qorv::kyt::numParams;
namespace param = qorv::kyt::param;

namespace
{
    constexpr juce::uint32 containerMagic = 0x21324356;

    // What a restore may cost the plug-in (measured in CPU time, so a loaded machine does not
    // count): a valid state costs a few milliseconds, a damaged one must not cost more.
    constexpr double restoreBudgetMs = 100.0;

    juce::String textOf (const juce::MemoryBlock& state)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
    }

    /** A container around any text, made by hand (no XML element could hold some of them). */
    juce::MemoryBlock containerOfText (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) containerMagic);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** CPU milliseconds the plug-in spends restoring state: the restore's cost minus the cost
        of handing over as many bytes that it refuses at once (the host's own decoding). Only
        the host's call is timed; the container around the bytes is made before. */
    double restoreCost (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
    {
        juce::MemoryBlock refusedOwn (state);
        if (refusedOwn.getSize() >= 4)
            refusedOwn[0] = (char) (refusedOwn[0] ^ 0x55); // no longer our magic number
        const auto restored = hostStateOf (state), refused = hostStateOf (refusedOwn);

        const auto costOf = [&instance] (const juce::MemoryBlock& hostState)
        {
            const double t0 = threadCpuMilliseconds();
            instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
            return threadCpuMilliseconds() - t0;
        };

        // The least of several tries of each. CPU time still grows when other processes share
        // the caches, and for a state of megabytes the host's own decoding is most of both
        // figures, so a loaded machine's noise lands on their difference. Noise only adds
        // time: while the figure is over the budget, more tries look for the true one, and a
        // restore that does the work stays over it on every try. The first call of each is
        // not counted: it meets the memory the last restore left, which may be cheaper or
        // dearer than what every later call meets.
        constexpr int tries = 5, mostTries = 30;
        const double budget = restoreBudgetMs * sanitizerSlowdown();
        costOf (refused);
        costOf (restored);
        double refusing = 1.0e9, restoring = 1.0e9;
        for (int i = 0; i < tries || (i < mostTries && restoring - refusing >= budget); ++i)
        {
            refusing = std::min (refusing, costOf (refused));
            restoring = std::min (restoring, costOf (restored));
        }
        return restoring - refusing;
    }

    /** An instance holding something of everything: edited parameters, a preset it came from,
        MIDI links and a locked loop. */
    std::unique_ptr<juce::AudioPluginInstance> makeFull()
    {
        auto instance = loadPlugin (48000.0, 512);
        if (instance == nullptr)
            return nullptr;
        instance->prepareToPlay (48000.0, 512);
        instance->setCurrentProgram (3);
        hosted (*instance, param::filterCutoff).setValue (0.3f);
        hosted (*instance, param::echoLevel).setValue (0.4f);

        auto xml = juce::AudioProcessor::getXmlFromBinary (ownState (*instance).getData(), (int) ownState (*instance).getSize());
        auto* map = xml->getChildByName ("MIDI_MAP");
        auto* link = map->createNewChildElement ("LINK");
        link->setAttribute ("channel", 2);
        link->setAttribute ("cc", 74);
        link->setAttribute ("param", "filter_cutoff");
        juce::MemoryBlock withLinks;
        juce::AudioProcessor::copyXmlToBinary (*xml, withLinks);
        restoreOwnState (*instance, withLoop (withLinks, {}, 12000));

        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi); // the audio thread takes the loop
        return instance;
    }

    ::testing::AssertionResult soundsClean (juce::AudioPluginInstance& instance)
    {
        const auto out = render (instance, makeNoise (2048, 0.5f, 3), 512);
        if (isClean (out, 0.9f))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the output is not clean after the restore";
    }

    /** Every element of a state that is not ours: a root of another name, children other than
        the parameters and our own three, parameters no table entry names. Empty when none. */
    juce::String foreignParts (const juce::MemoryBlock& own)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        if (xml == nullptr || ! xml->hasTagName ("QORV_KYT"))
            return "the root";
        for (const auto* child : xml->getChildIterator())
        {
            if (child->hasTagName ("PARAM"))
            {
                if (qorv::kyt::paramIndexOf (child->getStringAttribute ("id").toStdString()) < 0)
                    return "PARAM " + child->getStringAttribute ("id").substring (0, 40);
            }
            else if (! (child->hasTagName ("MIDI_MAP") || child->hasTagName ("LOOP") || child->hasTagName ("BAND")))
                return child->getTagName().substring (0, 40);
        }
        return {};
    }
} // namespace

//==============================================================================
TEST (HostState, RandomSettingsComeBackByteForByte)
{
    // Neither instance is prepared, so neither joins the band: the copy takes the source's
    // band identity as it is, as a project opened in another host would.
    auto source = loadPlugin();
    auto copy = loadPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (copy, nullptr);

    juce::Random random (qorv::test::testSeed (19));
    for (int round = 0; round < 300; ++round)
    {
        for (int i = 0; i < numParams; ++i)
            hosted (*source, i).setValue (random.nextInt (4) == 0 ? (float) random.nextInt (2) : random.nextFloat());
        const auto saved = ownState (*source);

        restoreOwnState (*copy, saved);
        const auto again = ownState (*copy);
        if (again == saved)
            continue;

        const auto a = juce::StringArray::fromTokens (textOf (saved), "<", "\"");
        const auto b = juce::StringArray::fromTokens (textOf (again), "<", "\"");
        for (int i = 0; i < std::min (a.size(), b.size()); ++i)
            if (a[i] != b[i])
            {
                ADD_FAILURE() << "round " << round << ": <" << a[i] << " came back as <" << b[i];
                break;
            }
    }
}

//==============================================================================
TEST (HostState, EveryParameterHoldsItsRestoredValueWhateverTheHostSetMeanwhile)
{
    // What a validator's state restoration check does: a state is saved, every parameter is set
    // to a random value, the state is restored, and each parameter must hold the saved value
    // (a switch set to 0.41 where it was saved off reads 0 again). The first two seeds are
    // those of runs that caught switches left at their random values.
    auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    const auto& specs = qorv::kyt::paramSpecs();

    for (const juce::int64 seed : { (juce::int64) 0x1234, (juce::int64) 0x6d9dfbc, qorv::test::testSeed (1),
                                    qorv::test::testSeed (2), qorv::test::testSeed (3) })
    {
        SCOPED_TRACE ("seed 0x" + juce::String::toHexString (seed));
        juce::Random random (seed);
        const auto setEveryParameterAtRandom = [&]
        {
            for (int i = 0; i < numParams; ++i)
                hosted (*instance, i).setValue (random.nextFloat());
        };

        // The saved state holds random values too, so that switches are saved on and off.
        setEveryParameterAtRandom();
        const auto saved = ownState (*instance);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        std::vector<float> expected ((size_t) numParams, -1.0f);
        for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            if (const int i = qorv::kyt::paramIndexOf (child->getStringAttribute ("id").toStdString()); i >= 0)
                expected[(size_t) i] = qorv::kyt::normaliseParam (i, (float) child->getDoubleAttribute ("value"));

        setEveryParameterAtRandom();
        restoreOwnState (*instance, saved);

        for (int i = 0; i < numParams; ++i)
        {
            ASSERT_GE (expected[(size_t) i], 0.0f) << specs[(size_t) i].id << " is missing from the state";
            EXPECT_NEAR (hosted (*instance, i).getValue(), expected[(size_t) i], 1.0e-5f) << specs[(size_t) i].id;
        }
    }
}

//==============================================================================
TEST (HostState, DamagedStatesNeverCrashHangOrLeaveAnythingBehind)
{
    auto donor = makeFull();
    ASSERT_NE (donor, nullptr);
    const auto good = ownState (*donor);
    const auto goodText = textOf (good);
    ASSERT_TRUE (goodText.contains ("flac=\""));
    donor.reset();

    auto instance = makeFull();
    ASSERT_NE (instance, nullptr);
    const auto held = ownState (*instance);

    // The kinds of damage, taken in turn; case n of a kind draws from its own seed, so a
    // failure names the one to replay.
    enum Kind { cut, randomBytes, flippedBits, lyingLength, numKinds };
    const char* kindNames[] { "cut", "random bytes", "flipped bits", "lying length" };
    const int cutStep = std::max (1, (int) good.getSize() / 3000);

    const auto damaged = [&] (Kind kind, int n)
    {
        juce::Random random (qorv::test::testSeed (1000 * kind + n));
        juce::MemoryBlock state (good);
        switch (kind)
        {
            case cut: // every length, from the shortest
                state.setSize ((size_t) std::min ((int) good.getSize() - 1, n * cutStep));
                break;
            case randomBytes:
            {
                state.setSize ((size_t) random.nextInt (4096));
                for (size_t i = 0; i < state.getSize(); ++i)
                    state[i] = (char) random.nextInt (256);
                if (random.nextBool() && state.getSize() >= 8) // past the magic number
                    state.copyFrom (&containerMagic, 0, 4);
                break;
            }
            case flippedBits:
                for (int k = 1 + random.nextInt (8); --k >= 0;)
                {
                    const auto at = (size_t) random.nextInt ((int) state.getSize());
                    state[at] = (char) (state[at] ^ (1 << random.nextInt (8)));
                }
                break;
            case lyingLength:
            {
                const juce::uint32 lengths[] { 0x7fffffffu, 0x80000000u, 0xffffffffu, 1u, (juce::uint32) good.getSize(),
                                               (juce::uint32) good.getSize() * 2, (juce::uint32) random.nextInt() };
                const auto length = lengths[n % (int) std::size (lengths)];
                state.copyFrom (&length, 4, 4);
                break;
            }
            case numKinds: break;
        }
        return state;
    };

    const int cases = (int) good.getSize() / cutStep + 1;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    constexpr double budgetSeconds = 20.0;
    int done = 0;
    for (int n = 0; n < cases; ++n)
    {
        if (n >= 20 && juce::Time::getMillisecondCounterHiRes() - started > budgetSeconds * 1000.0)
            break;
        for (int k = 0; k < numKinds; ++k)
        {
            const auto state = damaged ((Kind) k, n);
            SCOPED_TRACE (juce::String (kindNames[k]) + " " + juce::String (n));
            const double cost = restoreCost (*instance, state);
            EXPECT_LT (cost, restoreBudgetMs * sanitizerSlowdown());

            const auto after = ownState (*instance);
            EXPECT_EQ (foreignParts (after), juce::String());
            // A damaged loop may decode into another (it is checked to be no longer than the
            // looper's longest), so only a state larger than any loop could make is kept junk.
            ASSERT_LT (after.getSize(), (size_t) 64 * 1024 * 1024);
            if (n % 64 == 0)
                ASSERT_TRUE (soundsClean (*instance));
            ++done;
        }
        // Back to a known state now and then, so later damage meets a full instance again.
        if (n % 16 == 0)
            restoreOwnState (*instance, held);
    }
    RecordProperty ("restores", done);
    EXPECT_GE (done, 80);
}

//==============================================================================
TEST (HostState, HostileStatesAreRefusedBeforeTheWorkAndLeaveNothingBehind)
{
    auto instance = makeFull();
    ASSERT_NE (instance, nullptr);
    const auto held = ownState (*instance);
    const auto text = textOf (held);

    const auto repeated = [] (const char* piece, int times)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < times; ++i)
            out << piece;
        return out.toUTF8();
    };
    const auto deep = repeated ("<a>", 30000) + repeated ("</a>", 30000);
    const auto manyChildren = repeated ("<J/>", 300000);
    const auto manyParameters = repeated ("<PARAM id=\"x\" value=\"1\"/>", 300000);
    const auto someParameters = repeated ("<PARAM id=\"x\" value=\"1\"/>", 2000);
    const auto longName = juce::String::repeatedString ("N", 6 * 1024 * 1024);

    const struct { const char* what; juce::String text; } cases[] {
        { "30000 levels deep", text.replace ("<MIDI_MAP", deep + "<MIDI_MAP") },
        { "30000 levels deep in the loop", text.replace ("<LOOP", "<LOOP>" + deep + "</LOOP><X") },
        { "a 6 MB preset name", text.replace ("presetName=\"", "presetName=\"" + longName) },
        { "a 6 MB attribute", text.replace ("<BAND", "<BAND junk=\"" + longName + "\"") },
        { "a 6 MB text inside the root", text.replace ("<MIDI_MAP", longName + "<MIDI_MAP") },
        { "300000 unknown children", text.replace ("<MIDI_MAP", manyChildren + "<MIDI_MAP") },
        { "300000 unknown parameters", text.replace ("<MIDI_MAP", manyParameters + "<MIDI_MAP") },
        { "2000 unknown parameters", text.replace ("<MIDI_MAP", someParameters + "<MIDI_MAP") },
        { "a preset name of 2000 characters", text.replace ("presetName=\"", "presetName=\"" + juce::String::repeatedString ("N", 2000)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restoreOwnState (*instance, held);
        const double cost = restoreCost (*instance, containerOfText (c.text));
        EXPECT_LT (cost, restoreBudgetMs * sanitizerSlowdown());

        const auto after = ownState (*instance);
        EXPECT_EQ (foreignParts (after), juce::String());
        EXPECT_LT (after.getSize(), held.getSize() + 1024); // no junk kept, and a long name cut
        EXPECT_TRUE (soundsClean (*instance));
    }
}

TEST (HostState, AHostileStateRestoredOnAThreadWithA1MbStackIsRefused)
{
    // Some hosts restore on threads of their own, with small stacks. 65 kB of state, its tags
    // within what a state can have: a stray quote, then 16000 elements each inside the last.
    auto instance = makeFull();
    ASSERT_NE (instance, nullptr);
    const auto held = ownState (*instance);

    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QORV_KYT presetName=\"X\" version=\"0.1.239\"><a \" ";
    for (int i = 0; i < 16000; ++i)
        text << "<b>";
    const auto hostState = hostStateOf (containerOfText (text.toString()));

    // The host's side of the restore takes the message thread's lock, so this thread goes on
    // running the message queue until the restore has finished.
    std::atomic<size_t> used { 0 };
    std::atomic<bool> finished { false };
    std::thread host ([&]
    {
        used = qorv::test::runOnStackOf (1024 * 1024, [&]
                                         { instance->setStateInformation (hostState.getData(), (int) hostState.getSize()); });
        finished = true;
    });
    while (! finished.load())
        dispatchMessagesFor (1);
    host.join();
    EXPECT_GT (used.load(), 0u);
    EXPECT_TRUE (ownState (*instance) == held);
    EXPECT_TRUE (soundsClean (*instance));
}

TEST (HostState, StatesThatAreNotPlainUtf8OrFloodTheirNamesAreRefusedOnA1MbStack)
{
    auto instance = makeFull();
    ASSERT_NE (instance, nullptr);
    const auto held = ownState (*instance);
    const auto code = pluginFunction ("_ZN16QorvKytProcessor19setStateInformationEPKvi");
    ASSERT_NE (code.first, nullptr);

    const auto bytesOf = [] (const std::string& bytes)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) containerMagic);
        out.writeInt ((int) bytes.size());
        out.write (bytes.data(), bytes.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    const auto repeated = [] (const char* piece, int times)
    {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += piece;
        return s;
    };
    const auto attributes = [] (int count, int first)
    {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += " a" + std::to_string (first + i) + "=\"1\"";
        return s;
    };
    const std::string root = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QORV_KYT presetName=\"X\" version=\"0.1.239\">";
    std::string namesOfTheirOwn = root;
    for (int i = 0; i < 4000; ++i)
        namesOfTheirOwn += "<e" + std::to_string (i) + attributes (25, i * 25) + "/>";
    namesOfTheirOwn += "</QORV_KYT>";
    const auto deep = repeated ("<b>", 16000);

    // What refusing a text of the same size for its nesting costs: one reading of it.
    const struct Case { const char* what; juce::MemoryBlock state; } cases[] {
        { "27 bytes: a lead byte in an instruction (never returned)", bytesOf (std::string ("<QORV_KYT><?\xE2?>>/>")) },
        { "a NUL after a lead byte, then deep nesting", bytesOf (root + "\xE2" + std::string (1, '\0') + deep) },
        { "a stray lead byte before an entity's ;, then deep nesting", bytesOf (root + "&x\xE2;" + deep) },
        { "100 000 attributes on the root", bytesOf ("<QORV_KYT" + attributes (100000, 0) + "></QORV_KYT>") },
        { "100 000 attribute names of their own over 4000 elements", bytesOf (namesOfTheirOwn) },
    };

    const auto restoreOnASmallStack = [&] (const juce::MemoryBlock& own)
    {
        const auto hostState = hostStateOf (own);
        // The host's side of the restore takes the message thread's lock, so this thread goes
        // on running the message queue until the restore has finished.
        std::atomic<size_t> allocations { 0 };
        std::atomic<bool> finished { false };
        std::thread host ([&]
        {
            qorv::test::runOnStackOf (1024 * 1024, [&]
            {
                qorv::test::ScopedAllocationCount counter;
                counter.onlyWithin (code.first, code.second);
                instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
                allocations = counter.count();
            });
            finished = true;
        });
        while (! finished.load())
            dispatchMessagesFor (1);
        host.join();
        return allocations.load();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto allocations = restoreOnASmallStack (c.state);
        EXPECT_TRUE (ownState (*instance) == held);

        // Refused at the cost of reading it once: no more than a text of its size that is
        // refused for its nesting.
        auto nested = root + "<a \" " + deep;
        nested.append (std::max ((size_t) 0, c.state.getSize() - std::min (c.state.getSize(), nested.size())), 'x');
        const auto refusingItsSize = restoreOnASmallStack (bytesOf (nested));
        EXPECT_GT (refusingItsSize, 0u); // the count sees the plug-in's own allocations
        EXPECT_LE (allocations, refusingItsSize);
    }
    EXPECT_TRUE (soundsClean (*instance));
}

TEST (HostState, ALoudLoopSavedAndRestoredTenTimesKeepsItsSamplesAndBytes)
{
    // A project saved and opened again and again. The first save may round the loop to the
    // stream's 16 bits; every later one gives back the same samples and the same bytes.
    const struct { const char* what; float amplitude; const char* gain; } cases[] {
        { "at 0.9", 0.9f, "" },
        { "under a gain of 3", 0.9f, "3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = loadPlugin (48000.0, 512);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);

        LoopDescription d;
        d.state = "5"; // stopped: the looper holds the loop and plays nothing into it
        d.gain = c.gain;
        auto saved = withLoop (ownState (*instance), d, 49152, c.amplitude);

        std::vector<juce::MemoryBlock> rounds;
        for (int round = 1; round <= 10; ++round)
        {
            restoreOwnState (*instance, saved);
            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            instance->processBlock (buffer, midi); // the audio thread takes the loop
            saved = ownState (*instance);
            rounds.push_back (saved);
        }

        const auto first = loopSamples (rounds.front());
        ASSERT_EQ (first.size(), (size_t) 2 * 49152);
        for (size_t round = 1; round < rounds.size(); ++round)
        {
            const auto samples = loopSamples (rounds[round]);
            ASSERT_EQ (samples.size(), first.size());
            int changed = 0;
            for (size_t i = 0; i < samples.size(); ++i)
                changed += samples[i] != first[i] ? 1 : 0;
            EXPECT_EQ (changed, 0) << "samples of " << first.size() << " changed by round " << round + 1;
            EXPECT_TRUE (rounds[round] == rounds.front()) << "the state of round " << round + 1 << " differs from the first";
        }
        const auto peak = [] (const std::vector<float>& v) { return *std::max_element (v.begin(), v.end()); };
        EXPECT_EQ (peak (loopSamples (rounds.back())), peak (first))
            << "the peak moved by " << (peak (first) - peak (loopSamples (rounds.back()))) * 32768.0f << " steps (at a gain of 1)";
    }
}

TEST (HostState, LoopsThatClaimToBeHugeAreRefusedBeforeTheyAreRead)
{
    auto instance = makeFull();
    ASSERT_NE (instance, nullptr);
    const auto held = ownState (*instance);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (held.getData(), (int) held.getSize());
    juce::MemoryBlock flac;
    ASSERT_TRUE (flac.fromBase64Encoding (xml->getChildByName ("LOOP")->getStringAttribute ("flac")));

    // The stream's header with another rate and length (the 64 bits after byte 18 of a stream:
    // 20 bits of rate, 3 of channels, 5 of bits, 36 of length).
    auto claiming = [&] (juce::uint64 rateHz, juce::uint64 frames)
    {
        auto data = flac;
        auto* b = static_cast<juce::uint8*> (data.getData()) + 18;
        juce::uint64 word = 0;
        for (int i = 0; i < 8; ++i)
            word = (word << 8) | b[i];
        word = (word & ~(0xfffffull << 44)) | ((rateHz & 0xfffff) << 44);
        word = (word & ~0xfffffffffull) | (frames & 0xfffffffffull);
        for (int i = 7; i >= 0; --i, word >>= 8)
            b[i] = (juce::uint8) (word & 0xff);

        auto changed = juce::AudioProcessor::getXmlFromBinary (held.getData(), (int) held.getSize());
        changed->getChildByName ("LOOP")->setAttribute ("flac", data.toBase64Encoding());
        changed->getChildByName ("LOOP")->removeAttribute ("rate");
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*changed, state);
        return state;
    };

    const struct { juce::uint64 rate, frames; } claims[] {
        { 1000000, (1ull << 36) - 1 }, { 768000, (1ull << 36) - 1 }, { 655350, 1ull << 35 }, { 8000, 1ull << 30 }, { 48000, 48000ull * 40 },
    };
    for (const auto& c : claims)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames at " + juce::String (c.rate) + " Hz");
        restoreOwnState (*instance, held);
        const double cost = restoreCost (*instance, claiming (c.rate, c.frames));
        EXPECT_LT (cost, restoreBudgetMs * sanitizerSlowdown());
        EXPECT_LT (ownState (*instance).getSize(), held.getSize() + 1024);
        EXPECT_TRUE (soundsClean (*instance));
    }
}

TEST (HostState, ImplausibleLoopDescriptionsNeverGiveNaNAndAreNotSavedAgain)
{
    const struct { const char* loopBeats; const char* startBeat; const char* samplesPerBeat; } cases[] {
        { "0.5", "-1.7e308", "24000" }, { "1e-300", "-1e10", "24000" }, { "1e-300", "-1e9", "24000" },
        { "1e-300", "1e9", "24000" },   { "1e-9", "1e9", "24000" },     { "1e9", "-1e9", "24000" },
        { "3", "999999999.9", "1" },    { "4", "0", "1e-300" },          { "4", "0", "4.6e7" },
        { "nan", "nan", "nan" },        { "inf", "-inf", "inf" },        { "-4", "0", "-24000" },
    };
    const double positions[] { 0.0, 3.75, -2.0, 1.0e6, 999999999.0, -999999999.0 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("loopBeats ") + c.loopBeats + ", startBeat " + c.startBeat + ", samplesPerBeat " + c.samplesPerBeat);
        auto instance = loadPlugin (48000.0, 512);
        ASSERT_NE (instance, nullptr);
        Transport transport;
        instance->setPlayHead (&transport);
        instance->prepareToPlay (48000.0, 512);

        LoopDescription d;
        d.loopBeats = c.loopBeats;
        d.startBeat = c.startBeat;
        d.samplesPerBeat = c.samplesPerBeat;
        restoreOwnState (*instance, withLoop (ownState (*instance), d, 24000));

        for (const double position : positions)
        {
            const auto out = render (*instance, makeNoise (12000, 0.1f, 1), [] (int) { return 512; }, [&] (int, int start)
            {
                transport.info.setBpm (120.0);
                transport.info.setIsPlaying (true);
                transport.info.setTimeInSamples (start);
                transport.info.setPpqPosition (position + start / 24000.0);
            });
            EXPECT_TRUE (isClean (out, 0.9f)) << "at beat " << position;
        }

        // What is saved again is a description the looper can play.
        const auto saved = ownState (*instance);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        const auto* loop = xml != nullptr ? xml->getChildByName ("LOOP") : nullptr;
        ASSERT_NE (loop, nullptr);
        ASSERT_TRUE (loop->hasAttribute ("flac"));
        const double loopBeats = loop->getDoubleAttribute ("loopBeats");
        const double startBeat = loop->getDoubleAttribute ("startBeat");
        const double spb = loop->getDoubleAttribute ("samplesPerBeat");
        EXPECT_TRUE (loopBeats == 0.0 || (loopBeats >= 1.0e-3 && loopBeats <= 1.0e9)) << loopBeats;
        EXPECT_LE (std::abs (startBeat), 1.0e9);
        EXPECT_TRUE (spb >= 1.0 && spb <= 60.0 * 768000.0) << spb;
        instance->releaseResources();
    }
}
