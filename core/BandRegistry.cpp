/*
 * Keeps one process-wide list of plug-in instances, each under a 32-digit hex key with a name and
 * a shared memory reference, and lets one instance feed another member's memory to its engine
 * through an atomic pointer. BandRegistry guards its list with one lock and counts every change.
 * BandMembership joins, updates or leaves that list for one instance; its resolveSource looks up
 * the chosen member's memory, publishes it and moves the memory published before into a retired
 * list. Retired memories are freed later on the message side, once enough time has passed and the
 * engine's chunk count has moved on. Publishing does nothing until connect has been called.
 */
#include "core/BandRegistry.h"

namespace qorv::kyt
{

namespace
{
    // The length of juce::Uuid::toString without dashes, so isKey accepts the form newKey makes.
    constexpr int keyLength = 32;

    // A template so that the same search serves the const readers (const iterators) and the
    // mutating calls.
    template <typename Members>
    auto findMember (Members& members, const juce::String& key)
    {
        return std::find_if (members.begin(), members.end(), [&key] (const BandMember& m) { return m.key == key; });
    }
} // namespace

//==============================================================================
BandRegistry& BandRegistry::instance()
{
    static BandRegistry registry;
    return registry;
}

juce::String BandRegistry::newKey()
{
    return juce::Uuid().toString();
}

bool BandRegistry::isKey (const juce::String& text)
{
    // An empty text fails on length; upper-case hex digits fail the character check.
    return text.length() == keyLength && text.containsOnly ("0123456789abcdef");
}

juce::String BandRegistry::join (const juce::String& wantedKey, const juce::String& name, std::shared_ptr<MemoryStore> store)
{
    // Both candidates are made before the lock is taken, so nothing but the list is done under it.
    const auto wanted = wantedKey.isNotEmpty() ? wantedKey : newKey();
    const auto spare = newKey();

    const juce::ScopedLock sl (lock);
    // Two instances restored from copies of one state share a key: the one listed first keeps
    // it (and whoever reads it keeps reading that one), the newcomer takes the fresh key. A
    // random key is not compared again.
    const auto key = findMember (members, wanted) == members.end() ? wanted : spare;
    members.push_back ({ key, name, std::move (store) });
    // Pairs with the acquire load in changes(), so a reader that sees the new count also sees the
    // list it counted.
    changeCount.fetch_add (1, std::memory_order_release);
    return key;
}

void BandRegistry::update (const juce::String& key, const juce::String& name, std::shared_ptr<MemoryStore> store)
{
    const juce::ScopedLock sl (lock);
    const auto member = findMember (members, key);
    if (member == members.end())
        return;

    member->name = name;
    // The swap leaves the old reference in `store`, which goes when this function returns,
    // after the lock: a memory is never freed under the lock.
    member->store.swap (store);
    changeCount.fetch_add (1, std::memory_order_release);
}

void BandRegistry::remove (const juce::String& key)
{
    std::shared_ptr<MemoryStore> released; // outlives the lock, for the same reason as in update

    const juce::ScopedLock sl (lock);
    const auto member = findMember (members, key);
    if (member == members.end())
        return;

    released = std::move (member->store);
    members.erase (member);
    changeCount.fetch_add (1, std::memory_order_release);
}

int BandRegistry::size() const
{
    const juce::ScopedLock sl (lock);
    return (int) members.size();
}

std::vector<BandMember> BandRegistry::copyMembers() const
{
    const juce::ScopedLock sl (lock);
    return members;
}

std::shared_ptr<MemoryStore> BandRegistry::storeOf (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    const auto member = findMember (members, key);
    return member != members.end() ? member->store : nullptr;
}

juce::String BandRegistry::nameOf (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    const auto member = findMember (members, key);
    return member != members.end() ? member->name : juce::String();
}

//==============================================================================
BandMembership::BandMembership (BandRegistry& r)
    : registry (r)
{
}

BandMembership::~BandMembership()
{
    leave();
}

juce::String BandMembership::cleanName (const juce::String& text)
{
    return text.trim().toUpperCase().substring (0, maxNameLength);
}

void BandMembership::join (const std::shared_ptr<MemoryStore>& ownStore)
{
    // Already listed: only the memory is replaced (after a new preparation); the key is kept.
    if (bandJoined)
    {
        registry.update (bandKey, bandName, ownStore);
        return;
    }

    if (bandName.isEmpty())
        bandName = "TRACK " + juce::String (registry.size() + 1);

    // An empty bandKey gets a fresh key; a key restored from a state is kept unless another member
    // already holds it.
    bandKey = registry.join (bandKey, bandName, ownStore);
    bandJoined = true;
}

void BandMembership::leave()
{
    if (bandJoined)
        registry.remove (bandKey);
    // Calling it twice does nothing more; bandKey stays, so a later join asks for the same key
    // again.
    bandJoined = false;
}

void BandMembership::takeTrackName (const juce::String& hostName, const std::shared_ptr<MemoryStore>& ownStore)
{
    if (bandUserNamed)
        return;

    const auto name = cleanName (hostName);
    if (name.isEmpty())
        return;

    bandName = name;
    if (bandJoined)
        registry.update (bandKey, bandName, ownStore);
}

bool BandMembership::takeUserName (const juce::String& typed, const std::shared_ptr<MemoryStore>& ownStore)
{
    const auto name = cleanName (typed);
    if (name.isEmpty())
        return false;

    bandName = name;
    bandUserNamed = true;
    if (bandJoined)
        registry.update (bandKey, bandName, ownStore);
    return true;
}

void BandMembership::connect (std::atomic<MemoryStore*>& fromStore, const std::atomic<std::uint64_t>& chunks)
{
    published = &fromStore;
    chunksChosen = &chunks;
}

void BandMembership::chooseSource (const juce::String& key)
{
    // The own key is stored as empty, so the choice keeps meaning the own memory even if join
    // later gives this instance another key.
    bandSource = key == bandKey ? juce::String() : key;
    resolveSource();
}

void BandMembership::resolveSource()
{
    std::shared_ptr<MemoryStore> found;
    // bandKey can differ from the key chosen earlier, so it is checked again here; this way the
    // own entry is never published as FROM.
    if (bandSource.isNotEmpty() && bandSource != bandKey)
        found = registry.storeOf (bandSource);

    // shared_ptr compares the pointers: the same memory is not published again, and only the
    // release step below runs.
    if (found != sourceStore)
    {
        // The new pointer is stored before retire reads the chunk count, so every chunk counted
        // after that read loads the new pointer.
        publish (found.get());
        if (sourceStore != nullptr)
            retire (std::move (sourceStore));
        sourceStore = std::move (found);
    }

    // Runs on every call, even when nothing changed, so repeated resolves free memories whose
    // grace has passed.
    releaseRetired();
}

void BandMembership::stopReading()
{
    publish (nullptr);
    if (sourceStore != nullptr)
        retire (std::move (sourceStore));
    sourceStore = nullptr;
}

juce::String BandMembership::sourceName() const
{
    if (bandSource.isEmpty())
        return "THIS TRACK";

    const auto name = registry.nameOf (bandSource);
    return name.isNotEmpty() ? name : "A TRACK NOT HERE";
}

void BandMembership::publish (MemoryStore* store)
{
    // Sequentially consistent, like the chunk count read after it in retire (see
    // MemoryReader::chunksChosen).
    if (published != nullptr)
        published->store (store, std::memory_order_seq_cst);
}

void BandMembership::retire (std::shared_ptr<MemoryStore> store)
{
    const auto chunks = chunksChosen != nullptr ? chunksChosen->load (std::memory_order_seq_cst) : 0;
    retiredStores.push_back ({ std::move (store), millisecondCounter(), chunks });
}

void BandMembership::releaseRetired()
{
    // Unsigned 32-bit differences, so the counter's wrap after 49 days does no harm.
    const auto now = millisecondCounter();
    const auto chunks = chunksChosen != nullptr ? chunksChosen->load (std::memory_order_acquire) : 0;
    const auto mayGo = [now, chunks] (const RetiredStore& r)
    {
        // Example: a memory retired at 5000 ms with count 40 goes at 7001 ms with count 41, but
        // stays at 7000 ms or while the count is still 40. Across the wrap, retiredAtMs 4294967000
        // and now 1704 give a difference of exactly 2000, so it still stays.
        return now - r.retiredAtMs > gracePeriodMs && chunks > r.chunksAtRetirement;
    };
    // The remaining entries keep their order, and the freed memories are released here on the
    // message side.
    retiredStores.erase (std::remove_if (retiredStores.begin(), retiredStores.end(), mayGo), retiredStores.end());
}

} // namespace qorv::kyt
