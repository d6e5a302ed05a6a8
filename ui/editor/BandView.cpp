#include "ui/editor/BandView.h"

#include "core/QorvKytProcessor.h"

namespace qorv::kyt::ui
{

std::vector<BandEntry> bandMembers (const QorvKytProcessor& processor)
{
    return { BandEntry { processor.bandKey, processor.bandName, processor.ownMemory() != nullptr } };
}

juce::String bandSourceName (const QorvKytProcessor& processor)
{
    if (processor.bandSource.isEmpty())
        return "THIS TRACK";
    for (const auto& member : bandMembers (processor))
        if (member.key == processor.bandSource && member.name.isNotEmpty())
            return member.name;
    return "A TRACK NOT HERE";
}

void setBandSource (QorvKytProcessor& processor, const juce::String& key)
{
    processor.bandSource = key == processor.bandKey ? juce::String() : key;
}

bool holdsSourceMemory (const QorvKytProcessor&)
{
    return false;
}

void renameInBand (QorvKytProcessor& processor, const juce::String& name)
{
    processor.bandName = name;
    processor.bandUserNamed = true;
}

} // namespace qorv::kyt::ui
