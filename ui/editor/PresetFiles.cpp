#include "ui/editor/PresetFiles.h"

#include "content/NumberText.h"
#include "content/SafeXml.h"
#include "content/UserDataFolder.h"
#include "model/ParamMaths.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    const char* const stateType = "QORV_KYT";

    // A preset is about 10 kB; a thousand times that is no preset.
    constexpr juce::int64 maxPresetBytes = 10 * 1024 * 1024;
    // A preset is two levels deep; a few more leave room for hand-edited files.
    constexpr int maxPresetNesting = 8;

    const char* const pathSeparators = "/\\";

    /** Text without the characters file systems refuse in a name: control characters, and the
        few some systems reserve (the framework's legal-name set, separators aside). */
    juce::String withoutReservedCharacters (const juce::String& text)
    {
        const juce::String reserved ("\"#@,;:<>*^|?");
        juce::String kept;
        kept.preallocateBytes (text.getNumBytesAsUTF8());
        for (const auto c : text)
            if (c >= 0x20 && c != 0x7f && !reserved.containsChar (c))
                kept << juce::String::charToString (c);
        return kept;
    }

    bool isPresetFile (const juce::File& f)
    {
        return f.existsAsFile() && (f.hasFileExtension (presetExtension) || f.hasFileExtension (olderPresetExtension));
    }
} // namespace

juce::File presetFolder()
{
    return userDataFolder().getChildFile ("Presets");
}

juce::Array<juce::File> listPresetFiles (const juce::File& folder)
{
    // Every file, then the extensions without regard to case: the folder's wildcard match is
    // case-sensitive here, and its order is the file system's.
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (isPresetFile (entry.getFile()))
            files.add (entry.getFile());

    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   const int byName = a.getFileName().compareNatural (b.getFileName());
                   return byName != 0 ? byName < 0 : a.getFileName() < b.getFileName();
               });
    return files;
}

std::optional<ParamVector> readPresetFile (const juce::File& file)
{
    const auto xml = parseXmlSafely (file, maxPresetBytes, maxPresetNesting);
    if (xml == nullptr || !xml->hasTagName (stateType))
        return std::nullopt;

    const auto& specs = paramSpecs();
    auto values = paramDefaults();
    for (const auto* child : xml->getChildIterator())
    {
        if (!child->hasAttribute ("id") || !child->hasAttribute ("value"))
            continue;
        const int index = paramIndexOf (child->getStringAttribute ("id").toStdString());
        if (index < 0)
            continue;

        // A value that holds no number reads as 0, as it always has.
        const double value = numberFromText (child->getStringAttribute ("value")).value_or (0.0);
        if (!std::isfinite (value))
            continue;
        const auto& spec = specs[(size_t)index];
        values[(size_t)index] = (float)juce::jlimit ((double)spec.minValue, (double)spec.maxValue, value);
    }
    return values;
}

juce::String presetNameCharacters (const juce::String& text)
{
    // "/" between two words or numbers ("1/2") reads best as a dash.
    return withoutReservedCharacters (text).replaceCharacters (pathSeparators, "--");
}

juce::String legalPresetName (const juce::String& name)
{
    // Leading dots would hide the file, and a name of dots climbs out of the folder; blanks at
    // either end are invisible, and a separator there separates nothing.
    const juce::String edges = juce::String (". ") + pathSeparators;
    const juce::String endDots (". ");
    return presetNameCharacters (withoutReservedCharacters (name)
                                     .trimCharactersAtStart (edges)
                                     .trimCharactersAtEnd (edges))
        .substring (0, maxPresetNameLength)
        .trimCharactersAtEnd (endDots);
}

juce::File presetFileFor (const juce::File& chosen)
{
    if (chosen.isDirectory() && !chosen.hasFileExtension (presetExtension))
        return {};

    auto folder = chosen.getParentDirectory();
    while (!folder.exists() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    // The path typed below that folder. The chooser may have gone anywhere (".." typed as a
    // name, its path box, its up key) but a preset lives where USER finds it.
    auto name = chosen.getFullPathName().substring (juce::File::addTrailingSeparator (folder.getFullPathName()).length());
    if (chosen.hasFileExtension (presetExtension))
        name = name.dropLastCharacters ((int)std::strlen (presetExtension));

    name = legalPresetName (name);
    if (name.isEmpty())
        return {};
    return presetFolder().getChildFile (name + presetExtension);
}

bool writePresetFile (const juce::File& file, const juce::ValueTree& state)
{
    const auto xml = xmlWithClassicNumbers (state);
    if (xml == nullptr || !file.getParentDirectory().createDirectory())
        return false;
    return xml->writeTo (file);
}

} // namespace qorv::kyt::ui
