#include "core/MidiMap.h"

#include "content/NumberText.h"
#include "content/SafeXml.h"
#include "content/UserDataFolder.h"
#include "model/ParamSpec.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace qorv::kyt
{

namespace
{
    const juce::Identifier mapType (MidiMap::treeType);
    const juce::Identifier linkType ("LINK");
    const juce::Identifier channelProp ("channel");
    const juce::Identifier ccProp ("cc");
    const juce::Identifier paramProp ("param");
    const juce::Identifier actionProp ("action");

    const char* const actionNames[numMidiActions] {
        "RANDOM",    "DIPS RANDOM", "STEPS RANDOM", "NEXT PRESET", "PREVIOUS PRESET",
        "LOOP  (REC / PLAY / DUB)", "LOOP STOP", "LOOP UNDO", "LOOP REDO", "LOOP CLEAR"
    };

    // A full map of 2048 links is about 150 kB; anything far beyond that is not a map.
    constexpr juce::int64 maxMapFileBytes = 1024 * 1024;
    // A map is two levels deep; a few more leave room for hand-edited files.
    constexpr int maxMapNesting = 8;

    /** A property as a whole number, without the overflow that the framework's own text-to-int
        conversion has on huge numbers. Nothing when it holds none, or one beyond 64 bits
        unless it is to be saturated (for numbers only clamped next): a number that anything
        is computed from is refused, so that the computation cannot overflow. */
    std::optional<juce::int64> readWhole (const juce::var& value, bool saturate = false)
    {
        if (value.isInt() || value.isInt64() || value.isBool())
            return (juce::int64) value;

        if (value.isDouble())
        {
            const double d = (double) value;
            if (! std::isfinite (d) || (! saturate && ! (std::abs (d) < 9.0e18)))
                return std::nullopt;
            return (juce::int64) juce::jlimit (-9.0e18, 9.0e18, d);
        }

        if (value.isString())
            return saturate ? saturatedWholeFromText (value.toString()) : wholeFromText (value.toString());
        return std::nullopt;
    }
} // namespace

juce::String midiTargetName (int target)
{
    if (target >= 0 && target < numParams)
        return juce::String (paramSpecs()[(size_t) target].name).toUpperCase();

    if (target >= midiActionBase && target < midiActionBase + numMidiActions)
        return actionNames[target - midiActionBase];

    return {};
}

MidiMap::MidiMap (std::vector<juce::RangedAudioParameter*> parameters, juce::String folder)
    : params (std::move (parameters)), folderName (std::move (folder))
{
    for (auto& s : slots)
        s.store (0);
}

juce::File MidiMap::file() const
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile (makerFolderName)
        .getChildFile (folderName)
        .getChildFile ("MIDI Map.xml");
}

juce::ValueTree MidiMap::toValueTree() const
{
    juce::ValueTree tree (mapType);

    for (int s = 0; s < numSlots; ++s)
    {
        const int v = slots[(size_t) s].load();
        if (v < 1)
            continue;

        const int target = v - 1;
        juce::ValueTree link (linkType);
        link.setProperty (channelProp, s / numControllers + 1, nullptr);
        link.setProperty (ccProp, s % numControllers, nullptr);

        if (target < midiActionBase)
        {
            if (target < (int) params.size())
                link.setProperty (paramProp, params[(size_t) target]->getParameterID(), nullptr);
        }
        else
        {
            link.setProperty (actionProp, target - midiActionBase, nullptr);
        }

        tree.appendChild (link, nullptr);
    }

    return tree;
}

int MidiMap::targetOfLink (const juce::ValueTree& link) const
{
    if (link.hasProperty (actionProp))
    {
        // Only real action numbers make action links: a negative one would alias a parameter,
        // and one whose target is beyond the int range cannot be stored at all. Both are
        // refused before the target is computed, so that the sum cannot overflow.
        const auto n = readWhole (link.getProperty (actionProp));
        if (! n || *n < 0 || *n >= (juce::int64) std::numeric_limits<int>::max() - midiActionBase)
            return -1;
        return midiActionBase + (int) *n;
    }

    const auto id = link.getProperty (paramProp).toString();
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i]->getParameterID() == id)
            return (int) i;

    return -1;
}

void MidiMap::fromValueTree (const juce::ValueTree& tree, bool fromState)
{
    if (! tree.isValid() || ! tree.hasType (mapType))
        return;

    for (auto& s : slots)
        s.store (0);

    for (const auto& link : tree)
    {
        const auto channel = (int) juce::jlimit<juce::int64> (1, numChannels, readWhole (link.getProperty (channelProp), true).value_or (1));
        const auto controller = (int) juce::jlimit<juce::int64> (0, numControllers - 1, readWhole (link.getProperty (ccProp), true).value_or (0));
        const int target = targetOfLink (link);

        if (target >= 0)
            slots[(size_t) slotFor (channel, controller)].store (target + 1);
    }

    if (fromState)
        save();
}

bool MidiMap::save() const
{
    const auto mapFile = file();
    if (! mapFile.getParentDirectory().createDirectory())
        return false;

    const auto xml = xmlWithClassicNumbers (toValueTree());
    return xml != nullptr && xml->writeTo (mapFile);
}

std::unique_ptr<juce::XmlElement> MidiMap::readMapFile (const juce::File& mapFile)
{
    return parseXmlSafely (mapFile, maxMapFileBytes, maxMapNesting);
}

void MidiMap::loadFromFile()
{
    if (auto xml = readMapFile (file()))
        fromValueTree (juce::ValueTree::fromXml (*xml), false);
}

} // namespace qorv::kyt
