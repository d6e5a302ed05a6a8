// The band as the host sees it: instances on several tracks find each other by name, one plays
// another's memory (FROM), and that stays safe while members come, go, are renamed, prepared
// again or restored from copies of one state.

#include "Goertzel.h"
#include "TestSupport.h"

#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qorv::kyt;

namespace
{
    constexpr double rate = 16000.0;
    constexpr int block = 256;

    // The grace period's clock, moved by hand.
    std::atomic<juce::uint32> fakeNow { 100000 };
    juce::uint32 fakeClock() { return fakeNow.load(); }

    // A sound is judged from here on, after the memory qorv's window has filled.
    constexpr int settled = (int) (0.25 * rate);

    /** An instance on a track: prepared, its memory qorv repeating a 1/8T window from 50 ms ago. */
    std::unique_ptr<QorvKytProcessor> makeTrack()
    {
        auto p = std::make_unique<QorvKytProcessor>();
        qorv::test::setPlain (*p, param::qorvMode, 1.0f);
        qorv::test::setPlain (*p, param::qorvFocus, 0.05f);
        qorv::test::setPlain (*p, param::qorvLength, 4.0f);
        p->millisecondCounter = fakeClock;
        p->prepareToPlay (rate, block);
        return p;
    }

    /** The track plays a tone for half a second: its memory holds it. */
    void play (QorvKytProcessor& p, double hz)
    {
        qorv::test::render (p, qorv::test::makeSine ((int) (0.5 * rate), rate, hz, 0.4f), block);
    }

    /** What the instance sounds like with a silent input: only what its memory qorv reads. */
    juce::AudioBuffer<float> listen (QorvKytProcessor& p)
    {
        juce::AudioBuffer<float> silence (2, 2 * settled);
        silence.clear();
        return qorv::test::render (p, silence, block);
    }

    /** Whether the sound holds the tone clearly above each of the others. */
    ::testing::AssertionResult hears (const juce::AudioBuffer<float>& sound, double hz, std::initializer_list<double> others)
    {
        const auto* left = sound.getReadPointer (0);
        const std::vector<float> heardPart (left + settled, left + sound.getNumSamples());
        const double heard = qorv::test::goertzelPower (heardPart, hz, rate);
        if (! (heard > 1.0))
            return ::testing::AssertionFailure() << hz << " Hz is not heard (" << heard << ")";
        for (double other : others)
            if (other != hz && ! (heard > 100.0 * qorv::test::goertzelPower (heardPart, other, rate)))
                return ::testing::AssertionFailure() << other << " Hz is heard beside " << hz << " Hz";
        return ::testing::AssertionSuccess();
    }

    juce::MemoryBlock stateOf (QorvKytProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restore (QorvKytProcessor& p, const juce::MemoryBlock& state)
    {
        p.setStateInformation (state.getData(), (int) state.getSize());
    }

    juce::AudioProcessor::TrackProperties track (const juce::String& name)
    {
        juce::AudioProcessor::TrackProperties properties;
        properties.name = name;
        return properties;
    }

    struct BandFixture : ::testing::Test
    {
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        BandRegistry& band = BandRegistry::instance();

        void SetUp() override { ASSERT_EQ (band.size(), 0) << "a test left members behind"; }
    };
} // namespace

TEST_F (BandFixture, InstancesJoinWhenPreparedUnderFreshIdentitiesAndTrackNumbers)
{
    QorvKytProcessor unprepared;
    EXPECT_FALSE (unprepared.bandJoined);
    EXPECT_EQ (band.size(), 0);

    auto first = makeTrack();
    auto second = makeTrack();
    EXPECT_EQ (first->bandName, "TRACK 1");
    EXPECT_EQ (second->bandName, "TRACK 2");
    EXPECT_NE (first->bandKey, second->bandKey);

    for (const auto* p : { first.get(), second.get() })
    {
        const auto& key = p->bandKey;
        ASSERT_EQ (key.length(), 32) << key;
        EXPECT_TRUE (key.containsOnly ("0123456789abcdef")) << key;
        EXPECT_EQ (key[12], '4') << key;                   // a random (version-4) identifier
        EXPECT_TRUE (juce::String ("89ab").containsChar (key[16])) << key;
    }

    const auto members = band.copyMembers();
    ASSERT_EQ (members.size(), 2u);
    EXPECT_EQ (members[0].key, first->bandKey);
    EXPECT_EQ (members[0].store, first->engine.ownStore);

    // Names need not be unique, identities are: with one member left, the next is TRACK 2 too.
    first.reset();
    auto third = makeTrack();
    EXPECT_EQ (third->bandName, "TRACK 2");
    EXPECT_EQ (band.size(), 2);

    // A new preparation puts the new memory into the entry; the identity stays.
    const auto key = third->bandKey;
    third->prepareToPlay (rate, 512);
    EXPECT_EQ (third->bandKey, key);
    EXPECT_EQ (band.storeOf (key), third->engine.ownStore);
    EXPECT_EQ (band.size(), 2);
}

TEST_F (BandFixture, ReaderPlaysTheMemoryOfTheMemberItChooses)
{
    for (int members : { 2, 8 })
    {
        std::vector<std::unique_ptr<QorvKytProcessor>> tracks;
        std::vector<double> tones;
        for (int k = 0; k < members; ++k)
        {
            tracks.push_back (makeTrack());
            tones.push_back (k + 1 < members ? 300.0 + 150.0 * k : 5000.0);
            play (*tracks.back(), tones.back());
        }
        auto& reader = *tracks.back();
        const std::initializer_list<double> all { 300.0, 450.0, 600.0, 750.0, 900.0, 1050.0, 1200.0, 5000.0 };

        for (int k = 0; k + 1 < members; ++k)
        {
            reader.setBandSource (tracks[(size_t) k]->bandKey);
            EXPECT_EQ (reader.bandSourceName(), tracks[(size_t) k]->bandName);
            EXPECT_TRUE (hears (listen (reader), tones[(size_t) k], all)) << members << " members, source " << k;
        }

        // Its own key, or no key, is its own memory again.
        for (const auto& own : { reader.bandKey, juce::String() })
        {
            reader.setBandSource (tracks[0]->bandKey);
            reader.setBandSource (own);
            EXPECT_TRUE (reader.bandSource.isEmpty());
            EXPECT_EQ (reader.sourceStore, nullptr);
            EXPECT_EQ (reader.bandSourceName(), "THIS TRACK");
            const auto sound = qorv::test::render (reader, qorv::test::makeSine (2 * settled, rate, 5000.0, 0.4f), block);
            EXPECT_TRUE (hears (sound, 5000.0, all)) << members << " members";
        }
    }
}

TEST_F (BandFixture, SourceDestroyedWhileTheReaderRendersIsFreedOnlyAfterTheGracePeriod)
{
    auto source = makeTrack();
    auto reader = makeTrack();
    play (*source, 440.0);

    std::weak_ptr<MemoryStore> sourceMemory = source->engine.ownStore;
    reader->setBandSource (source->bandKey);
    ASSERT_EQ (reader->sourceStore, sourceMemory.lock());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> clean { true };
    std::atomic<float> loudest { 0.0f };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            reader->processBlock (buffer, midi);
            for (int i = 0; i < block; ++i)
            {
                const float x = buffer.getSample (0, i);
                if (! std::isfinite (x))
                    clean = false;
                loudest = std::max (loudest.load(), std::abs (x));
            }
            ++blocks;
        }
    });
    const auto waitForBlocks = [&blocks] (int n)
    {
        const int target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    };

    // It plays the source's memory once its window has filled.
    for (int waited = 0; waited < 400 && loudest.load() < 0.05f; waited += 10)
        waitForBlocks (10);
    EXPECT_GT (loudest.load(), 0.05f);

    source.reset(); // the host deletes the source's track while the reader plays
    waitForBlocks (20);
    EXPECT_FALSE (sourceMemory.expired());
    EXPECT_EQ (reader->bandSourceName(), "A TRACK NOT HERE");

    reader->timerCallback(); // within a tick the reader is back on its own memory
    EXPECT_EQ (reader->engine.fromStore.load(), nullptr);
    EXPECT_EQ (reader->sourceStore, nullptr);
    waitForBlocks (20);

    fakeNow += BandMembership::gracePeriodMs;
    reader->timerCallback();
    EXPECT_FALSE (sourceMemory.expired()) << "released before its grace period ended";

    fakeNow += 1;
    reader->timerCallback();
    EXPECT_TRUE (sourceMemory.expired());
    EXPECT_TRUE (reader->retiredStores.empty());
    waitForBlocks (20);

    stop = true;
    audio.join();
    EXPECT_TRUE (clean.load());
    EXPECT_EQ (reader->bandSource.isEmpty(), false); // the choice stays for when the track returns
}

TEST_F (BandFixture, SwitchingBackAndForthKeepsEveryMemoryForItsGracePeriod)
{
    auto a = makeTrack();
    auto b = makeTrack();
    auto reader = makeTrack();
    play (*a, 440.0);
    play (*b, 1000.0);
    std::weak_ptr<MemoryStore> memoryA = a->engine.ownStore, memoryB = b->engine.ownStore;
    const auto t0 = fakeNow.load();

    reader->setBandSource (a->bandKey);
    reader->setBandSource (b->bandKey);
    EXPECT_EQ (reader->engine.fromStore.load(), memoryB.lock().get());
    ASSERT_EQ (reader->retiredStores.size(), 1u);
    EXPECT_EQ (reader->retiredStores[0].store, memoryA.lock());

    fakeNow = t0 + 500;
    reader->setBandSource (a->bandKey); // back within the grace period: A at once, B retired
    EXPECT_EQ (reader->engine.fromStore.load(), memoryA.lock().get());
    ASSERT_EQ (reader->retiredStores.size(), 2u);
    EXPECT_EQ (reader->retiredStores[1].store, memoryB.lock());
    EXPECT_TRUE (hears (listen (*reader), 440.0, { 1000.0 }));

    b.reset(); // B's track goes: only the reader's retired entry holds its memory
    fakeNow = t0 + 2001;
    reader->timerCallback();
    ASSERT_EQ (reader->retiredStores.size(), 1u); // A's old entry has gone, A itself is read
    EXPECT_FALSE (memoryB.expired());

    fakeNow = t0 + 2501;
    reader->timerCallback();
    EXPECT_TRUE (memoryB.expired());
    EXPECT_TRUE (reader->retiredStores.empty());
    EXPECT_FALSE (memoryA.expired());

    // The counter wraps after 49 days; the grace period is measured across the wrap.
    fakeNow = 0xffffff00u;
    reader->setBandSource ({});
    listen (*reader);
    fakeNow = 0xffffff00u + 1000u; // wrapped
    reader->timerCallback();
    ASSERT_EQ (reader->retiredStores.size(), 1u);
    EXPECT_EQ (reader->retiredStores[0].store, memoryA.lock());
    fakeNow = 0xffffff00u + 2001u;
    reader->timerCallback();
    EXPECT_TRUE (reader->retiredStores.empty());
    fakeNow = 100000;
}

TEST_F (BandFixture, ReaderFollowsItsSourceThroughANewPreparationAndARestoredTrack)
{
    auto source = makeTrack();
    auto reader = makeTrack();
    reader->setBandSource (source->bandKey);
    const auto key = source->bandKey;
    const auto saved = stateOf (*source);

    source->prepareToPlay (rate, 1024); // a new memory: read on the next tick
    EXPECT_NE (reader->sourceStore, source->engine.ownStore);
    reader->timerCallback();
    EXPECT_EQ (reader->sourceStore, source->engine.ownStore);

    source.reset();
    reader->timerCallback();
    EXPECT_EQ (reader->sourceStore, nullptr);

    // The project's track comes back (its state restored): the reader reads it again.
    auto back = std::make_unique<QorvKytProcessor>();
    restore (*back, saved);
    back->prepareToPlay (rate, block);
    EXPECT_EQ (back->bandKey, key);
    reader->timerCallback();
    EXPECT_EQ (reader->sourceStore, back->engine.ownStore);
}

TEST_F (BandFixture, HostTrackNamesUntilTheUserRenames)
{
    const struct { const char* host; const char* name; } names[] {
        { "  Lead Vocal ", "LEAD VOCAL" },
        { "abcdefghijklmno pq", "ABCDEFGHIJKLMNO " },   // cut after upper-casing, not trimmed again
        { "   ", "ABCDEFGHIJKLMNO " },                  // blanks only change nothing
        { "", "ABCDEFGHIJKLMNO " },
        { "drums", "DRUMS" },
    };

    auto p = makeTrack();
    auto other = makeTrack();
    other->setBandSource (p->bandKey);
    for (const auto& n : names)
    {
        p->updateTrackProperties (track (n.host));
        EXPECT_EQ (p->bandName, n.name) << n.host;
        EXPECT_EQ (band.nameOf (p->bandKey), n.name) << n.host;
        EXPECT_EQ (other->bandSourceName(), n.name) << n.host;
    }

    EXPECT_FALSE (p->renameBand ("    "));
    EXPECT_FALSE (p->bandUserNamed);
    EXPECT_TRUE (p->renameBand ("  my vocal track name "));
    EXPECT_EQ (p->bandName, "MY VOCAL TRACK N");
    EXPECT_TRUE (p->bandUserNamed);
    EXPECT_EQ (other->bandSourceName(), "MY VOCAL TRACK N");

    p->updateTrackProperties (track ("Bass"));
    EXPECT_EQ (p->bandName, "MY VOCAL TRACK N");

    // A name given before the first preparation is the name it joins under.
    QorvKytProcessor named;
    named.updateTrackProperties (track ("keys"));
    named.prepareToPlay (rate, block);
    EXPECT_EQ (band.nameOf (named.bandKey), "KEYS");
}

TEST_F (BandFixture, TracksDuplicatedFromOneStateTakeTheirOwnIdentities)
{
    auto original = makeTrack();
    auto reader = makeTrack();
    play (*original, 440.0);
    reader->setBandSource (original->bandKey);
    const auto key = original->bandKey;
    const auto saved = stateOf (*original);

    // One copy is restored before its first preparation, one while it runs.
    auto copyBefore = std::make_unique<QorvKytProcessor>();
    restore (*copyBefore, saved);
    copyBefore->prepareToPlay (rate, block);
    auto copyWhile = makeTrack();
    restore (*copyWhile, saved);

    EXPECT_EQ (original->bandKey, key);
    EXPECT_NE (copyBefore->bandKey, key);
    EXPECT_NE (copyWhile->bandKey, key);
    EXPECT_NE (copyBefore->bandKey, copyWhile->bandKey);
    EXPECT_EQ (band.size(), 4);
    for (const auto* copy : { copyBefore.get(), copyWhile.get() })
        EXPECT_TRUE (BandRegistry::isKey (copy->bandKey));

    reader->timerCallback();
    EXPECT_EQ (reader->sourceStore, original->engine.ownStore);
    EXPECT_TRUE (hears (listen (*reader), 440.0, { 5000.0 }));

    // A copy saves the identity it took, so the project keeps the two apart from now on.
    QorvKytProcessor reopened;
    restore (reopened, stateOf (*copyWhile));
    EXPECT_EQ (reopened.bandKey, copyWhile->bandKey);

    // Restoring an instance's own state (the host's undo) keeps it where it is.
    restore (*original, saved);
    EXPECT_EQ (original->bandKey, key);
    EXPECT_EQ (band.size(), 4);
}

TEST_F (BandFixture, RestoredIdentityReplacesTheCurrentOne)
{
    auto p = makeTrack();
    auto other = makeTrack();
    const auto oldKey = p->bandKey;

    QorvKytProcessor donor;
    donor.bandKey = BandRegistry::newKey();
    donor.bandName = "SAVED NAME";
    donor.bandUserNamed = true;
    donor.bandSource = other->bandKey;
    restore (*p, stateOf (donor));

    EXPECT_EQ (p->bandKey, donor.bandKey);
    EXPECT_EQ (band.storeOf (oldKey), nullptr);
    EXPECT_EQ (band.storeOf (p->bandKey), p->engine.ownStore);
    EXPECT_EQ (band.nameOf (p->bandKey), "SAVED NAME");
    EXPECT_EQ (p->bandSource, other->bandKey);
    EXPECT_EQ (p->sourceStore, other->engine.ownStore);
    EXPECT_EQ (band.size(), 2);

    // A source equal to the saved identity is the own memory, also for a copy that had to
    // take another key.
    donor.bandKey = p->bandKey;
    donor.bandSource = p->bandKey;
    auto copy = makeTrack();
    restore (*copy, stateOf (donor));
    EXPECT_NE (copy->bandKey, p->bandKey);
    EXPECT_TRUE (copy->bandSource.isEmpty());
    EXPECT_EQ (copy->sourceStore, nullptr);
}

TEST_F (BandFixture, MemoryIsKeptUntilTheReaderHasMovedOnHoweverLongThatTakes)
{
    // A host may stop calling the audio callback in the middle of anything; a memory that was
    // published then goes only once the reader's audio has begun a chunk since.
    auto source = makeTrack();
    auto reader = makeTrack();
    reader->setBandSource (source->bandKey);
    listen (*reader);
    std::weak_ptr<MemoryStore> memory = source->engine.ownStore;

    reader->setBandSource ({});
    source.reset();
    fakeNow += 10 * BandMembership::gracePeriodMs;
    reader->timerCallback();
    EXPECT_FALSE (memory.expired());

    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;
    reader->processBlock (buffer, midi);
    reader->timerCallback();
    EXPECT_TRUE (memory.expired());
}
