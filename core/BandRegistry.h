#pragma once

// The band: every instance of the plug-in in one host process, listed in one process-wide
// registry under its identity and name together with its memory, so that one instance can play
// another one's memory (FROM).
//
// Threads: everything here runs on the message side (the message thread, or a host thread that
// stands in for it). The registry's lock is taken only for short scans, appends and erasures,
// never on an audio thread and never while calling out. The audio thread sees nothing of the band
// but the engine's `fromStore` pointer.

#include "engine/store/MemoryStore.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qorv::kyt
{

/** One instance in the band. */
struct BandMember
{
    juce::String key;                    // 32 lower-case hex digits of a random version-4 identifier
    juce::String name;                   // its track's name, a name the user typed, or "TRACK n"
    std::shared_ptr<MemoryStore> store;  // its own memory; null until its first preparation
};

/** The members of the band in order of joining. The plug-in uses the one `instance`; tests may
    make registries of their own. */
class BandRegistry
{
public:
    static BandRegistry& instance();

    /** Lists a new member. Its key is wantedKey, or a new random one when wantedKey is empty or
        already listed (two instances restored from copies of one state). Returns the key taken. */
    juce::String join (const juce::String& wantedKey, const juce::String& name, std::shared_ptr<MemoryStore> store);

    /** The member with that key gets the name and the memory (its previous memory reference is
        dropped after the lock is released); nothing when no member has the key. */
    void update (const juce::String& key, const juce::String& name, std::shared_ptr<MemoryStore> store);

    /** Erases the member with that key; nothing when there is none. */
    void remove (const juce::String& key);

    int size() const;

    /** Every member (keys, names, memory references), copied under the lock. */
    std::vector<BandMember> copyMembers() const;

    /** The memory of the member with that key; null when no member has it (or it has none). */
    std::shared_ptr<MemoryStore> storeOf (const juce::String& key) const;

    /** The name of the member with that key; empty when no member has it. */
    juce::String nameOf (const juce::String& key) const;

    /** The change count: grows by one with every join, update and removal, so a display can tell
        that the list changed without copying it. */
    int changes() const noexcept { return changeCount.load (std::memory_order_acquire); }

    /** A fresh identity: the 32 hex digits of a random version-4 identifier. */
    static juce::String newKey();

    /** Whether text has the form of an identity (32 lower-case hex digits). */
    static bool isKey (const juce::String& text);

    // Readers that need more than the calls above enter `lock`, copy what they need of
    // `members` and leave it before they build anything.
    juce::CriticalSection lock;
    std::vector<BandMember> members;

private:
    std::atomic<int> changeCount { 0 };  // written under `lock`; read anywhere
};

/** A memory that is no longer published as FROM source but that an audio thread may still have
    been reading: kept until the grace period has passed and the reader has moved on. */
struct RetiredStore
{
    std::shared_ptr<MemoryStore> store;
    juce::uint32 retiredAtMs = 0;            // juce::Time::getMillisecondCounter when it stopped being published
    std::uint64_t chunksAtRetirement = 0;    // the engine's count of chunks that chose their memory, read then
};

/** One instance's side of the band: its identity and name, its FROM choice, and the references
    that keep the memory it reads alive.

    Not thread-safe by itself: its owner calls it from the message side only, under one lock of
    its own (the processor's message-side lock), which is why its operations are protected and
    the owner wraps them. The owner's engine loads the published pointer once per chunk on the
    audio thread. The memory behind it stays alive through `sourceStore` while it is published,
    then through `retiredStores` until more than `gracePeriodMs` have passed and the engine has
    begun a chunk since it stopped being published (its chunk count has grown past the value
    read then, see MemoryReader::chunksChosen): by then the audio thread has finished with it,
    and that count is also what orders its last reads before the release. The audio thread takes
    no lock and no reference; no memory is ever released on it. */
class BandMembership
{
public:
    static constexpr juce::uint32 gracePeriodMs = 2000;
    static constexpr int maxNameLength = 16;

    explicit BandMembership (BandRegistry& registry = BandRegistry::instance());

    /** Where the owner's engine takes its FROM memory: the pointer it loads at the start of each
        chunk, and its count of chunks that have loaded it. Called once, before anything else. */
    void connect (std::atomic<MemoryStore*>& fromStore, const std::atomic<std::uint64_t>& chunksChosen);

    /** A name for the band as typed or reported: trimmed, upper-cased, cut to its first 16
        characters (not trimmed again). */
    static juce::String cleanName (const juce::String& text);

    juce::String bandKey;          // this instance's key; empty until it joins or a state gives one
    juce::String bandName;         // this instance's name; empty until it joins, the host or a state names it
    bool bandUserNamed = false;    // the user typed the name: host track names no longer replace it
    bool bandJoined = false;       // listed in the registry under bandKey
    juce::String bandSource;       // key of the member whose memory is read (FROM); empty = the own memory
    std::shared_ptr<MemoryStore> sourceStore;  // the memory published as FROM source; null when none
    std::vector<RetiredStore> retiredStores;    // memories no longer published, in order of retirement

    /** The clock of the grace period; tests replace it. */
    juce::uint32 (*millisecondCounter)() = &juce::Time::getMillisecondCounter;

protected:
    /** Leaves the band when the owner has not done so. */
    ~BandMembership();

    /** Lists the instance with its own memory, or puts the memory into its entry when it is
        listed already (after a new preparation). An instance without a name is "TRACK n", n
        the number of members after it joins. */
    void join (const std::shared_ptr<MemoryStore>& ownStore);

    /** Takes the instance out of the registry; identity and FROM choice stay. */
    void leave();

    /** The host's name of the track, unless the user named the instance. */
    void takeTrackName (const juce::String& hostName, const std::shared_ptr<MemoryStore>& ownStore);

    /** The user's name for the instance; a name that is empty once cleaned changes nothing.
        Returns whether it was taken. */
    bool takeUserName (const juce::String& typed, const std::shared_ptr<MemoryStore>& ownStore);

    /** Chooses the FROM source (the own key or an empty key: the own memory) and publishes it. */
    void chooseSource (const juce::String& key);

    /** Publishes the memory that bandSource names (null when that member is gone or has none),
        retiring the one published before, then releases the retired memories that may go. */
    void resolveSource();

    /** Stops publishing any FROM memory (before the owner's engine is prepared again); the
        memory read so far is retired. */
    void stopReading();

    /** What to show for the FROM source: "THIS TRACK", the member's name, or "A TRACK NOT HERE". */
    juce::String sourceName() const;

    BandRegistry& registry;

private:
    void publish (MemoryStore* store);
    void retire (std::shared_ptr<MemoryStore> store);
    void releaseRetired();

    std::atomic<MemoryStore*>* published = nullptr;
    const std::atomic<std::uint64_t>* chunksChosen = nullptr;

    JUCE_DECLARE_NON_COPYABLE (BandMembership)
};

} // namespace qorv::kyt
