/*
 * Thin helpers between the band chips and the processor and band registry. Each one reads
 * processor fields under the processor's message-side lock, copies the registry's members, or
 * passes the call straight to a processor method.
 */
#include "ui/editor/BandView.h"

#include "core/QorvKytProcessor.h"

namespace qorv::kyt::ui
{

BandSelf bandSelf (const QorvKytProcessor& processor)
{
    // All three fields are copied under one lock, so the copy never mixes an old name with a new
    // key.
    const juce::ScopedLock sl (processor.messageSideLock);
    return { processor.bandKey, processor.bandName, processor.bandSource };
}

std::vector<BandEntry> bandMembers (const QorvKytProcessor&)
{
    std::vector<BandEntry> entries;
    // A member counts as having memory exactly when its store pointer is non-null.
    for (const auto& member : BandRegistry::instance().copyMembers())
        entries.push_back ({ member.key, member.name, member.store != nullptr });
    return entries;
}

juce::String bandSourceName (const QorvKytProcessor& processor)
{
    return processor.bandSourceName();
}

void setBandSource (QorvKytProcessor& processor, const juce::String& key)
{
    processor.setBandSource (key);
}

bool holdsSourceMemory (const QorvKytProcessor& processor)
{
    const juce::ScopedLock sl (processor.messageSideLock);
    return processor.sourceStore != nullptr;
}

void renameInBand (QorvKytProcessor& processor, const juce::String& name)
{
    processor.renameBand (name);
}

} // namespace qorv::kyt::ui
