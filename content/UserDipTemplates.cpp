#include "content/UserDipTemplates.h"

#include "content/NumberText.h"
#include "content/SafeXml.h"
#include "content/UserDataFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qorv::kyt
{

namespace
{
    const juce::Identifier rootTag ("QORV_KYT_DIP_TEMPLATES");
    const juce::Identifier templateTag ("TEMPLATE");
    const juce::Identifier nameAttr ("name");
    const juce::Identifier shapeAttr ("shape");
    const juce::Identifier rateAttr ("rate");
    const juce::Identifier dipsAttr ("dips");
    const juce::Identifier srcAttr ("src");
    const juce::Identifier hasStepsAttr ("hasSteps");
    const juce::Identifier stepsAttr ("steps");
    const juce::Identifier stepLengthAttr ("stepLength");
    const juce::Identifier stepRateAttr ("stepRate");
    const juce::Identifier stepGlideAttr ("stepGlide");
    const juce::Identifier stepGateAttr ("stepGate");
    const juce::Identifier wakeAttr ("wake");

    // A template takes well under 1 kB, so this holds thousands of them; a larger file is not
    // one the system wrote.
    constexpr juce::int64 maxFileBytes = 2 * 1024 * 1024;
    // The file is two levels deep; a few more leave room for hand-edited files.
    constexpr int maxNesting = 8;

    constexpr int maxShape = 5;
    constexpr int maxRate = 10;
    // What a TEMPLATE without "rate" reads as (older files wrote no rate for 1/4).
    constexpr int missingRate = 4;

    //==========================================================================================
    // Reading

    /** The leading whole number of a text (0 without one), saturating instead of overflowing:
        every whole number of the file is clamped to a small range next. */
    long long leadingInteger (const juce::String& text)
    {
        return saturatedWholeFromText (text).value_or (0);
    }

    int intAttribute (const juce::XmlElement& e, const juce::Identifier& name, int fallback, int lo, int hi)
    {
        const long long v = e.hasAttribute (name) ? leadingInteger (e.getStringAttribute (name)) : fallback;
        return (int) std::clamp<long long> (v, lo, hi);
    }

    /** The leading number of a text (0 without one), read in the classic form the file is
        written in, whatever locale the host gave the process. */
    double leadingNumber (const juce::String& text)
    {
        return numberFromText (text).value_or (0.0);
    }

    /** A number from a text: 0 when it is none or not finite, then clamped to lo..hi. */
    float number (const juce::String& text, float lo, float hi)
    {
        const double v = leadingNumber (text);
        if (! std::isfinite (v))
            return std::clamp (0.0f, lo, hi);
        return (float) std::clamp (v, (double) lo, (double) hi);
    }

    float paramValue (int index, const juce::String& text)
    {
        const auto& spec = paramSpecs()[(size_t) index];
        return number (text, spec.minValue, spec.maxValue);
    }

    /** The first `limit` entries of a list separated by single blanks (two blanks in a row give
        an empty entry, which takes its place). */
    juce::StringArray entries (const juce::String& text, int limit)
    {
        juce::StringArray result;
        int start = 0;
        while (result.size() < limit && start <= text.length() && text.isNotEmpty())
        {
            int end = text.indexOfChar (start, ' ');
            if (end < 0)
                end = text.length();
            result.add (text.substring (start, end));
            start = end + 1;
        }
        return result;
    }

    /** The parameters a saved template can name in its wake list, by identifier. */
    int wakeParamIndex (const juce::String& identifier)
    {
        const auto index = paramIndexOf (identifier.toStdString());
        for (int g = 0; g < numWakeableGroups; ++g)
        {
            const auto& allowed = groupWakeParams ((Group) g);
            if (std::find (allowed.begin(), allowed.end(), index) != allowed.end())
                return index;
        }
        return -1;
    }

    WakeList readWake (const juce::String& text)
    {
        WakeList wake;
        for (const auto& entry : entries (text, std::numeric_limits<int>::max()))
        {
            const int equals = entry.indexOfChar ('=');
            const auto identifier = equals < 0 ? entry : entry.substring (0, equals);
            const int index = wakeParamIndex (identifier);
            if (index < 0)
                continue;

            const auto valueText = equals < 0 ? juce::String ("0") : entry.substring (equals + 1);
            const double raw = leadingNumber (valueText);
            if (! std::isfinite (raw))
                continue;

            wake.push_back ({ index, paramValue (index, valueText) });
        }
        return wake;
    }

    bool readsAsTrue (const juce::String& text)
    {
        const auto c = text.trimStart()[0];
        return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
    }

    DipTemplate readTemplate (const juce::XmlElement& e)
    {
        DipTemplate t;
        t.name = e.getStringAttribute (nameAttr);
        t.shape = intAttribute (e, shapeAttr, 1, 1, maxShape);
        t.rate = intAttribute (e, rateAttr, missingRate, 0, maxRate);

        const auto depths = entries (e.getStringAttribute (dipsAttr), param::numDips);
        for (int j = 0; j < depths.size(); ++j)
            t.depth[(size_t) j] = number (depths[j], -1.0f, 1.0f);

        const auto sources = e.getStringAttribute (srcAttr);
        for (int j = 0; j < std::min (sources.length(), param::numDips); ++j)
        {
            t.followsSteps[(size_t) j] = sources[j] == '1';
            t.followsEnv[(size_t) j] = sources[j] == '2';
        }

        t.hasSteps = readsAsTrue (e.getStringAttribute (hasStepsAttr));
        const auto steps = entries (e.getStringAttribute (stepsAttr), param::numSteps);
        for (int i = 0; i < steps.size(); ++i)
            t.steps[(size_t) i] = paramValue (param::step (i), steps[i]);

        t.stepLength = intAttribute (e, stepLengthAttr, 16, 1, param::numSteps);
        t.stepRate = intAttribute (e, stepRateAttr, 2, 0, maxRate);
        t.stepGlide = paramValue (param::seqGlide, e.getStringAttribute (stepGlideAttr, "0"));
        t.stepGate = paramValue (param::seqGate, e.getStringAttribute (stepGateAttr, "0"));
        t.wake = readWake (e.getStringAttribute (wakeAttr));
        return t;
    }

    //==========================================================================================
    // Writing

    juce::String decimals (const float* values, int count, int places)
    {
        juce::StringArray texts;
        for (int i = 0; i < count; ++i)
            texts.add (numberText (std::isfinite (values[i]) ? values[i] : 0.0f, places));
        return texts.joinIntoString (" ");
    }

    juce::String wakeText (const WakeList& wake)
    {
        const auto& specs = paramSpecs();
        juce::StringArray texts;
        for (const auto& [index, value] : wake)
        {
            // A pair that names no parameter or holds no number is dropped, never rewritten to
            // another parameter.
            if (index < 0 || index >= numParams || ! std::isfinite (value))
                continue;
            texts.add (juce::String (specs[(size_t) index].id) + "=" + numberText (value, 4));
        }
        return texts.joinIntoString (" ");
    }

    std::unique_ptr<juce::XmlElement> toXml (const std::vector<DipTemplate>& templates)
    {
        auto root = std::make_unique<juce::XmlElement> (rootTag);
        for (const auto& t : templates)
        {
            auto* e = root->createNewChildElement (templateTag);
            e->setAttribute (nameAttr, t.name);
            e->setAttribute (shapeAttr, t.shape);
            e->setAttribute (rateAttr, t.rate);
            e->setAttribute (dipsAttr, decimals (t.depth.data(), param::numDips, 3));

            juce::String sources;
            for (int j = 0; j < param::numDips; ++j)
                sources << t.sourceOf (j);
            e->setAttribute (srcAttr, sources);

            e->setAttribute (hasStepsAttr, t.hasSteps ? "1" : "0");
            e->setAttribute (stepsAttr, decimals (t.steps.data(), param::numSteps, 3));
            e->setAttribute (stepLengthAttr, t.stepLength);
            e->setAttribute (stepRateAttr, t.stepRate);
            e->setAttribute (stepGlideAttr, numberText (t.stepGlide));
            e->setAttribute (stepGateAttr, numberText (t.stepGate));
            e->setAttribute (wakeAttr, wakeText (t.wake));
        }
        return root;
    }

    /** Writes the whole text to a new file beside the target, then renames it over the target,
        so the target is at every moment either the old file or the new one, whole. */
    bool replaceAtomically (const juce::File& target, const juce::XmlElement& xml)
    {
        juce::TemporaryFile temp (target);
        {
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk())
                return false;

            xml.writeTo (out);
            out.flush(); // also forces the data to the disk
            if (out.getStatus().failed())
                return false;
        }

        // A rename within one folder, which replaces the old file in one step.
        return temp.getFile().replaceFileIn (target);
    }

    juce::File unreadableBackupFor (const juce::File& file)
    {
        const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M%S");
        return file.getSiblingFile (file.getFileNameWithoutExtension() + " (unreadable " + stamp + ")"
                                    + file.getFileExtension())
            .getNonexistentSibling (true);
    }

    /** A write that did not happen: the file holds what it held before. */
    UserTemplatesWrite failed (const juce::File& file)
    {
        UserTemplatesWrite result;
        result.templates = loadUserTemplates (file);
        result.note = "COULD NOT WRITE \"" + file.getFileName() + "\"";
        return result;
    }
} // namespace

//==============================================================================================
juce::File userTemplatesFile()
{
    return userDataFolder().getChildFile ("DIP Templates.xml");
}

UserTemplatesRead readUserTemplates (const juce::File& file)
{
    UserTemplatesRead result;
    if (! file.existsAsFile() || file.getSize() == 0)
        return result;

    const auto xml = parseXmlSafely (file, maxFileBytes, maxNesting);
    if (xml == nullptr || ! xml->hasTagName (rootTag.toString()))
    {
        result.unreadable = true;
        return result;
    }

    for (const auto* e : xml->getChildWithTagNameIterator (templateTag.toString()))
    {
        auto t = readTemplate (*e);
        if (t.name.isNotEmpty())
            result.templates.push_back (std::move (t));
    }
    return result;
}

UserTemplatesRead readUserTemplates()
{
    return readUserTemplates (userTemplatesFile());
}

std::vector<DipTemplate> loadUserTemplates (const juce::File& file)
{
    return readUserTemplates (file).templates;
}

std::vector<DipTemplate> loadUserTemplates()
{
    return loadUserTemplates (userTemplatesFile());
}

UserTemplatesWrite saveUserTemplates (const std::vector<DipTemplate>& templates, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory().wasOk())
        return failed (file);

    UserTemplatesWrite result;

    // A file that cannot be read may still hold what the user made: it is kept, never overwritten.
    if (readUserTemplates (file).unreadable)
    {
        const auto backup = unreadableBackupFor (file);
        if (! file.moveFileTo (backup))
        {
            result = failed (file);
            result.note << ": IT COULD NOT BE READ OR KEPT ASIDE";
            return result;
        }
        result.keptUnreadable = backup;
        result.note = "\"" + file.getFileName() + "\" COULD NOT BE READ: KEPT AS \"" + backup.getFileName() + "\"";
    }

    const auto xml = toXml (templates);
    if (! replaceAtomically (file, *xml))
    {
        auto failure = failed (file);
        failure.keptUnreadable = result.keptUnreadable;
        if (result.note.isNotEmpty())
            failure.note << "; " << result.note;
        return failure;
    }

    result.saved = true;
    result.templates = templates;
    return result;
}

UserTemplatesWrite saveUserTemplates (const std::vector<DipTemplate>& templates)
{
    return saveUserTemplates (templates, userTemplatesFile());
}

UserTemplatesWrite saveUserTemplate (const DipTemplate& t, const juce::File& file)
{
    auto list = loadUserTemplates (file);
    const auto sameName = [&t] (const DipTemplate& other) { return other.name == t.name; };
    list.erase (std::remove_if (list.begin(), list.end(), sameName), list.end());
    list.push_back (t);
    return saveUserTemplates (list, file);
}

UserTemplatesWrite saveUserTemplate (const DipTemplate& t)
{
    return saveUserTemplate (t, userTemplatesFile());
}

UserTemplatesWrite deleteUserTemplate (const juce::String& name, const juce::File& file)
{
    auto read = readUserTemplates (file);
    auto& list = read.templates;
    const auto before = list.size();
    list.erase (std::remove_if (list.begin(), list.end(), [&name] (const DipTemplate& t) { return t.name == name; }),
                list.end());

    if (list.size() == before)
    {
        UserTemplatesWrite result;
        result.saved = ! read.unreadable;
        result.templates = std::move (list);
        if (read.unreadable)
            result.note = "\"" + file.getFileName() + "\" COULD NOT BE READ";
        return result;
    }

    return saveUserTemplates (list, file);
}

UserTemplatesWrite deleteUserTemplate (const juce::String& name)
{
    return deleteUserTemplate (name, userTemplatesFile());
}

} // namespace qorv::kyt
