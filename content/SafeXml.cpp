#include "content/SafeXml.h"

#include <algorithm>
#include <cstring>

namespace qorv::kyt
{

namespace
{
    using CharPointer = juce::String::CharPointerType;

    bool startsWith (CharPointer p, const char* prefix) noexcept
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix))
               == 0;
    }

    /** Moves p past the next occurrence of terminator, or to the end of the text. */
    void skipPast (CharPointer& p, const char* terminator) noexcept
    {
        const auto at = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (at < 0)
        {
            p = p.findTerminatingNull();
            return;
        }
        p += at + (int) std::strlen (terminator);
    }

    std::unique_ptr<juce::XmlElement> parseWithinDepth (const juce::String& text, int maxDepth)
    {
        if (text.isEmpty() || text.containsIgnoreCase ("<!DOCTYPE") || xmlNestingDepth (text) > maxDepth)
            return nullptr;

        return juce::XmlDocument::parse (text);
    }
} // namespace

int xmlNestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (p.getAndAdvance() != '<')
            continue;

        // What the parser skips without making elements.
        if (startsWith (p, "!--"))
        {
            skipPast (p, "-->");
            continue;
        }
        if (startsWith (p, "![CDATA["))
        {
            skipPast (p, "]]>");
            continue;
        }
        if (*p == '?')
        {
            skipPast (p, "?>");
            continue;
        }
        if (*p == '!')
            continue;

        if (*p == '/')
        {
            // Never below 0: once the outermost element closes the parser stops, so counting on
            // from 0 can only overstate the depth.
            depth = std::max (0, depth - 1);
            continue;
        }

        ++depth;
        deepest = std::max (deepest, depth);

        // The end of the tag, outside quoted attribute values; "/>" closes it at once.
        juce::juce_wchar quote = 0, previous = 0;
        while (! p.isEmpty())
        {
            const auto c = p.getAndAdvance();
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                if (previous == '/')
                    --depth;
                break;
            }
            previous = c;
        }
    }

    return deepest;
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, juce::int64 maxBytes, int maxDepth)
{
    if ((juce::int64) text.getNumBytesAsUTF8() > maxBytes)
        return nullptr;

    return parseWithinDepth (text, maxDepth);
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::File& file, juce::int64 maxBytes, int maxDepth)
{
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return nullptr;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return nullptr;

    // Read at most one byte beyond the limit, so a file that grew since its size was asked is
    // still refused without being read whole.
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);
    if ((juce::int64) data.getSize() > maxBytes || in.getStatus().failed())
        return nullptr;

    // Takes a byte order mark (UTF-8 or UTF-16) into account, as the framework's own file reading does.
    return parseWithinDepth (juce::String::createStringFromData (data.getData(), (int) data.getSize()), maxDepth);
}

} // namespace qorv::kyt
