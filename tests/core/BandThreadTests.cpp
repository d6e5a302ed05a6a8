// The band's threads at once: members writing their memories on their audio threads while their
// message sides prepare them again, take them out and bring them back; a reader whose audio
// thread reads the FROM memory chunk by chunk while its message side switches and follows it;
// a host thread reading the member list and names. The band code and the memory alone, without
// the processor, so that it also builds on its own under the thread sanitizer (qorv_band_tsan);
// in the unit tests it runs under the address sanitizer's build.

#include "core/BandRegistry.h"
#include "engine/store/MemoryStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace qorv::kyt;

namespace
{
    constexpr double rate = 8000.0;
    constexpr int chunk = 32;
    constexpr auto runTime = std::chrono::milliseconds (3000); // longer than the grace period

    void pause (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

    /** One instance's band side with the lock that serialises it, as the processor's
        message-side lock does. */
    struct Member : BandMembership
    {
        explicit Member (BandRegistry& r) : BandMembership (r) {}
        ~Member()
        {
            const std::lock_guard<std::mutex> l (lock);
            leave();
        }

        std::mutex lock;
        using BandMembership::chooseSource;
        using BandMembership::join;
        using BandMembership::leave;
        using BandMembership::resolveSource;
        using BandMembership::sourceName;
        using BandMembership::takeTrackName;
        using BandMembership::takeUserName;
    };

    /** An instance whose audio thread writes its memory, chunk by chunk, in real time or so. */
    struct Track
    {
        BandRegistry& registry;
        std::unique_ptr<Member> member;
        std::shared_ptr<MemoryStore> own;
        MemoryWriter writer;
        std::thread audio;
        std::atomic<bool> running { false };
        std::vector<std::weak_ptr<MemoryStore>> made;

        explicit Track (BandRegistry& r) : registry (r), member (std::make_unique<Member> (r)) {}
        ~Track() { remove(); }

        /** The host prepares it: audio stops, a new memory, the band entry follows, audio runs. */
        void prepare()
        {
            stopAudio();
            own = MemoryStore::make (rate);
            made.push_back (own);
            writer.prepare (own.get());
            {
                const std::lock_guard<std::mutex> l (member->lock);
                member->join (own);
            }
            running = true;
            audio = std::thread ([this]
            {
                float phase = 0.0f;
                while (running.load())
                {
                    writer.setSettings ({ 0.0f, 1.0f, false, rate / 2.0 });
                    for (int i = 0; i < chunk; ++i, phase += 0.05f)
                        writer.process ({ std::sin (phase), std::cos (phase) }, {}, 0.0, false);
                    writer.publishCurrentBar();
                    pause (1);
                }
            });
        }

        /** The host deletes the track. */
        void remove()
        {
            stopAudio();
            member.reset();
            own.reset();
        }

        /** The project's track comes back under its saved identity. */
        void restore (const juce::String& key)
        {
            member = std::make_unique<Member> (registry);
            member->bandKey = key;
            prepare();
        }

        void stopAudio()
        {
            running = false;
            if (audio.joinable())
                audio.join();
        }
    };
} // namespace

TEST (BandThreads, ReaderFollowsMembersThatComeGoAndChangeWhileEveryThreadRuns)
{
    BandRegistry registry;
    Track a (registry), b (registry);
    a.prepare();
    b.prepare();

    // The reader: its audio thread reads the FROM memory near its "now" in every chunk.
    Member reader (registry);
    auto readerStore = MemoryStore::make (rate);
    std::atomic<MemoryStore*> fromStore { nullptr };
    MemoryReader memory;
    reader.connect (fromStore, memory.chunksChosen);
    std::atomic<bool> stop { false };
    std::atomic<long> chunksReadingOther { 0 };
    std::atomic<bool> clean { true };
    {
        const std::lock_guard<std::mutex> l (reader.lock);
        reader.join (readerStore);
    }

    std::thread readerAudio ([&]
    {
        MemoryWriter writer;
        writer.prepare (readerStore.get());
        memory.prepare (readerStore.get(), chunk);
        while (! stop.load())
        {
            memory.chooseMemory (fromStore, rate, false, writer);
            writer.setSettings ({ 0.0f, 1.0f, false, rate / 2.0 });
            for (int i = 0; i < chunk; ++i)
            {
                memory.beginSample (writer);
                const auto heard = memory.read ((double) memory.now() - 200.0 - i);
                if (! std::isfinite (heard.left) || std::abs (heard.left) > 1.01f)
                    clean = false;
                writer.process ({}, {}, 0.0, false);
            }
            if (memory.readingOther())
                ++chunksReadingOther;
            pause (1);
        }
    });

    // The reader's message side: chooses among the members and follows them, as its timer does.
    std::thread readerMessage ([&]
    {
        juce::Random random (11);
        while (! stop.load())
        {
            const auto members = registry.copyMembers();
            {
                const std::lock_guard<std::mutex> l (reader.lock);
                if (random.nextInt (4) == 0)
                    reader.chooseSource (members[(size_t) random.nextInt ((int) members.size())].key);
                else
                    reader.resolveSource();
            }
            pause (2);
        }
    });

    // The host: reads the list and the names while everything changes.
    std::thread host ([&]
    {
        int seen = 0;
        while (! stop.load())
        {
            for (const auto& m : registry.copyMembers())
                seen += m.name.length() + (m.store != nullptr ? 1 : 0);
            {
                const std::lock_guard<std::mutex> l (reader.lock);
                seen += reader.sourceName().length();
            }
            seen += registry.changes() & 1;
            pause (1);
        }
        EXPECT_GT (seen, 0);
    });

    // The members' message sides: prepared again, renamed, deleted and restored.
    juce::Random random (5);
    const auto until = std::chrono::steady_clock::now() + runTime;
    while (std::chrono::steady_clock::now() < until)
    {
        auto& t = random.nextBool() ? a : b;
        switch (random.nextInt (4))
        {
            case 0: t.prepare(); break;
            case 1:
            {
                const std::lock_guard<std::mutex> l (t.member->lock);
                if (random.nextBool())
                    t.member->takeUserName ("renamed " + juce::String (random.nextInt (100)), t.own);
                else
                    t.member->takeTrackName ("track " + juce::String (random.nextInt (100)), t.own);
                break;
            }
            default:
            {
                const auto key = t.member->bandKey;
                t.remove();
                pause (5);
                t.restore (key);
                break;
            }
        }
        pause (20);
    }

    stop = true;
    readerAudio.join();
    readerMessage.join();
    host.join();

    EXPECT_TRUE (clean.load());
    EXPECT_GT (chunksReadingOther.load(), 0);

    // Memories that stopped being read were let go once their grace period had passed, and
    // only then: whatever is still retired was retired within it.
    int released = 0;
    for (const auto* t : { &a, &b })
        for (size_t i = 0; i + 1 < t->made.size(); ++i)
            released += t->made[i].expired() ? 1 : 0;
    EXPECT_GT (released, 0);
    const auto now = juce::Time::getMillisecondCounter();
    for (const auto& r : reader.retiredStores)
        EXPECT_LE (now - r.retiredAtMs, BandMembership::gracePeriodMs + 500u);
}
