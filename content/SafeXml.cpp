#include "content/SafeXml.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace qorv::kyt
{

namespace
{
    /** Walks a text as the framework's XmlDocument (JUCE 7.0.5) parses it and keeps only what
        decides how deep its elements nest: where the parser is, where its text ends and whether
        it has run out of text. Each function follows the parser's function of the same name
        branch for branch, so that the two can be read side by side; what the parser builds
        (elements, attributes, text) and the errors it notes are left out, since it goes on
        reading after them.

        Any rule of thumb over the text (quotes, brackets, tags) disagrees with the parser
        somewhere: an unclosed quote that the parser takes as stray text, or closing tags in an
        entity's text that it parses apart from the rest. Only the parser's own steps agree on
        every text. The parser's recursion is followed to limit + 1 levels and no further. */
    class ParseWalk
    {
    public:
        ParseWalk (const juce::String& text, int depthLimit)
            : input (text.getCharPointer()), end (input.getAddress() + std::strlen (input.getAddress())),
              limit (depthLimit)
        {
            names.reserve ((size_t) maxXmlNames + 1);
            parseDocumentElement();
        }

        int depth() const noexcept { return stopped ? limit + 1 : deepest; }

    private:
        using Pointer = juce::CharPointer_UTF8;

        Pointer input;
        // Where the text being read ends: the parser's null, also for the text of an entity,
        // which the parser copies into a string of its own and parses there.
        const char* end;
        const int limit;
        bool outOfData = false;
        // Deeper than the limit, or past the end of the text: nothing more needs knowing.
        bool stopped = false;
        int level = 0, deepest = 0;
        // The different tag and attribute names met so far, sorted (they point into the text).
        std::vector<std::string_view> names;

        //==============================================================================
        bool atEnd (Pointer p) const noexcept { return p.getAddress() >= end || p.isEmpty(); }

        juce::juce_wchar charAt (Pointer p) const noexcept { return atEnd (p) ? 0 : *p; }

        /** The character k places on, 0 at or past the end (the parser's input[k]). */
        juce::juce_wchar peek (int k = 0) const noexcept
        {
            auto p = input;
            for (; k > 0; --k)
            {
                if (atEnd (p))
                    return 0;
                ++p;
            }
            return charAt (p);
        }

        void skip (int characters) noexcept
        {
            for (; characters > 0 && ! atEnd (input); --characters)
                ++input;
        }

        bool matchesAt (Pointer p, const char* ascii) const noexcept
        {
            for (; *ascii != 0; ++ascii, ++p)
                if (charAt (p) != (juce::juce_wchar) *ascii)
                    return false;
            return true;
        }

        bool matchesIgnoringCase (const char* ascii) const noexcept
        {
            auto p = input;
            for (; *ascii != 0; ++ascii, ++p)
                if (juce::CharacterFunctions::compareIgnoreCase (charAt (p), (juce::juce_wchar) *ascii) != 0)
                    return false;
            return true;
        }

        /** Moves input to the next place the ASCII text starts, from input on; false, leaving
            input where it is, when there is none before the end. */
        bool moveTo (const char* ascii) noexcept
        {
            for (auto p = input;; ++p)
            {
                if (matchesAt (p, ascii))
                {
                    input = p;
                    return true;
                }
                if (atEnd (p))
                    return false;
            }
        }

        /** The parser's identifier characters (XmlIdentifierChars), for tag and attribute names. */
        static bool isIdentifierChar (juce::juce_wchar c) noexcept
        {
            static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
            if ((int) c < (int) std::size (legalChars) * 32)
                return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        Pointer endOfToken (Pointer p) const noexcept
        {
            while (isIdentifierChar (charAt (p)))
                ++p;
            return p;
        }

        /** Notes a name the parser files in its pool; stops the walk when the text has more
            different names than maxXmlNames. */
        void noteName (Pointer start, Pointer nameEnd)
        {
            const std::string_view name (start.getAddress(), (size_t) (nameEnd.getAddress() - start.getAddress()));
            const auto at = std::lower_bound (names.begin(), names.end(), name);
            if (at != names.end() && *at == name)
                return;
            if ((int) names.size() >= maxXmlNames)
            {
                stopped = true;
                return;
            }
            names.insert (at, name);
        }

        juce::juce_wchar readNextChar() noexcept
        {
            const auto c = peek();
            if (c == 0)
                outOfData = true;
            else
                ++input;
            return c;
        }

        //==============================================================================
        void parseDocumentElement()
        {
            if (atEnd (input))
                return;

            // parseHeader
            skipNextWhiteSpace();
            if (matchesAt (input, "<?xml"))
            {
                if (! moveTo ("?>"))
                    return;
                skip (2);
                skipNextWhiteSpace();
            }

            // parseDTD: entities the declaration defines can expand into anything.
            if (matchesAt (input, "<!DOCTYPE"))
            {
                stopped = true;
                return;
            }

            readNextElement();
        }

        void skipNextWhiteSpace()
        {
            for (;;)
            {
                while (! atEnd (input) && juce::CharacterFunctions::isWhitespace (*input))
                    ++input;

                if (atEnd (input))
                {
                    outOfData = true;
                    return;
                }

                if (peek() == '<')
                {
                    if (peek (1) == '!' && peek (2) == '-' && peek (3) == '-')
                    {
                        skip (4);
                        if (! moveTo ("-->"))
                        {
                            outOfData = true;
                            return;
                        }
                        skip (3);
                        continue;
                    }

                    if (peek (1) == '?')
                    {
                        skip (2);
                        if (! moveTo ("?>"))
                        {
                            outOfData = true;
                            return;
                        }
                        skip (2);
                        continue;
                    }
                }

                return;
            }
        }

        void readQuotedString()
        {
            const auto quote = readNextChar();

            while (! outOfData && ! stopped)
            {
                const auto c = readNextChar();
                if (c == quote)
                    return;

                // The parser steps back onto c (onto the last character when c ends the text).
                --input;

                if (c == '&')
                {
                    readEntity();
                    continue;
                }

                for (;;)
                {
                    const auto character = peek();
                    if (character == quote)
                    {
                        ++input;
                        return;
                    }
                    if (character == '&')
                        break;
                    if (character == 0)
                    {
                        outOfData = true; // "unmatched quotes"
                        break;
                    }
                    ++input;
                }
            }
        }

        /** Whether the parser makes an element here (it goes on reading after most errors). */
        bool readNextElement()
        {
            skipNextWhiteSpace();
            if (outOfData || peek() != '<')
                return false;

            ++input;
            auto tokenEnd = endOfToken (input);
            if (tokenEnd == input)
            {
                // No tag name yet: the parser allows a gap after the '<'.
                skipNextWhiteSpace();
                tokenEnd = endOfToken (input);
                if (tokenEnd == input)
                    return false; // "tag name missing"
            }

            deepest = std::max (deepest, ++level);
            noteName (input, tokenEnd);
            if (level > limit || stopped)
            {
                stopped = true;
                return true;
            }
            input = tokenEnd;

            // The attributes, up to the end of the start tag.
            for (int attributes = 0;;)
            {
                skipNextWhiteSpace();
                const auto c = peek();

                if (c == '/' && peek (1) == '>')
                {
                    skip (2);
                    break;
                }

                if (c == '>')
                {
                    ++input;
                    readChildElements();
                    break;
                }

                if (isIdentifierChar (c))
                {
                    const auto nameStart = input;
                    const auto nameEnd = endOfToken (input);
                    input = nameEnd;
                    skipNextWhiteSpace();

                    if (readNextChar() == '=')
                    {
                        skipNextWhiteSpace();
                        const auto nextChar = peek();
                        if (nextChar == '"' || nextChar == '\'')
                        {
                            // The parser makes the attribute here.
                            noteName (nameStart, nameEnd);
                            if (++attributes > maxXmlAttributes)
                                stopped = true;
                            if (stopped)
                                break;
                            readQuotedString();
                            continue;
                        }
                    }
                }

                // Anything else ends the element where it is, without children: an attribute
                // without "=", a value without quotes, a stray character such as a lone quote.
                break;
            }

            --level;
            return true;
        }

        void readChildElements()
        {
            while (! stopped)
            {
                const auto preWhitespaceInput = input;
                skipNextWhiteSpace();

                if (outOfData)
                    return; // "unmatched tags"

                if (peek() == '<')
                {
                    const auto c1 = peek (1);

                    if (c1 == '/')
                    {
                        // The closing tag, whatever its name.
                        if (moveTo (">"))
                            ++input;
                        return;
                    }

                    if (c1 == '!' && matchesAt (input + 2, "[CDATA["))
                    {
                        skip (9);
                        if (moveTo ("]]>"))
                            skip (3);
                        else
                            outOfData = true; // "unterminated CDATA section"
                    }
                    else if (! readNextElement())
                    {
                        return;
                    }
                }
                else
                {
                    input = preWhitespaceInput;
                    if (! readCharacterBlock())
                        return;

                    // Text after an instruction: the parser goes back to before the
                    // instruction to read the text, where its text ends at once (at the
                    // instruction's '<'), and its next round skips the instruction again, meets
                    // the text and goes back, for ever.
                    if (input == preWhitespaceInput)
                    {
                        stopped = true;
                        return;
                    }
                }
            }
        }

        /** The text between elements, up to the next '<' that is not a comment's. False where
            the parser's readChildElements returns from within it. */
        bool readCharacterBlock()
        {
            for (;;)
            {
                const auto c = peek();

                if (c == '<')
                {
                    if (peek (1) == '!' && peek (2) == '-' && peek (3) == '-')
                    {
                        skip (4);
                        if (! moveTo ("-->"))
                        {
                            outOfData = true; // "unterminated comment"
                            return false;
                        }
                        skip (3);
                        continue;
                    }
                    return true;
                }

                if (c == 0)
                {
                    outOfData = true; // "unmatched tags"
                    return false;
                }

                if (c == '&')
                {
                    const auto entity = readEntity();
                    if (stopped)
                        return false;

                    // An entity the parser does not know stands for its own name, and a name
                    // of two or more characters that starts with '<' is parsed as elements,
                    // children of this one, in a text of its own.
                    if (entity.end - entity.start >= 2 && *entity.start == '<')
                    {
                        const auto oldInput = input;
                        const auto* const oldEnd = end;
                        const bool oldOutOfData = outOfData;

                        input = Pointer (entity.start);
                        end = entity.end;
                        outOfData = false;

                        while (! stopped && readNextElement())
                        {
                        }

                        input = oldInput;
                        end = oldEnd;
                        outOfData = oldOutOfData;

                        if (stopped)
                            return false;
                    }
                    continue;
                }

                while (peek() != '<' && peek() != '&' && peek() != 0)
                    ++input;
            }
        }

        /** The text of an entity the parser looks up by name: the name itself, since no
            document type declaration defines any. Empty for every other entity. */
        struct EntityText
        {
            const char* start = nullptr;
            const char* end = nullptr;
        };

        /** Moves past an entity the way the parser does. */
        EntityText readEntity()
        {
            ++input; // the '&'

            static constexpr struct { const char* name; int length; } predefined[] {
                { "amp;", 4 }, { "quot;", 5 }, { "apos;", 5 }, { "lt;", 3 }, { "gt;", 3 },
            };
            for (const auto& entity : predefined)
                if (matchesIgnoringCase (entity.name))
                {
                    skip (entity.length);
                    return {};
                }

            if (peek() == '#')
            {
                ++input;

                if (peek() == 'x' || peek() == 'X')
                {
                    ++input;
                    int numChars = 0;
                    while (peek() != ';')
                    {
                        const auto c = peek();
                        if (juce::CharacterFunctions::getHexDigitValue (c) < 0 || ++numChars > 8)
                        {
                            // At the end of its text the parser steps over its terminating null
                            // and reads on through whatever memory follows.
                            if (c == 0)
                                stopped = true;
                            break;
                        }
                        ++input;
                    }
                    skip (1);
                }
                else if (peek() >= '0' && peek() <= '9')
                {
                    for (int numChars = 0;;)
                    {
                        const auto c = peek();
                        if (c == 0)
                            return {}; // "unexpected end of input"
                        if (c == ';' || ++numChars > 12)
                            break;
                        ++input;
                    }
                    skip (1);
                }
                return {};
            }

            const auto* const nameStart = input.getAddress();
            if (outOfData)
            {
                // An earlier '&' of this text had no ';' after it: the parser makes no document
                // of the text now, but reads on and searches all the rest of it again for every
                // '&' it meets, which on a text of many takes time out of all proportion.
                stopped = true;
                return {};
            }
            if (! moveTo (";"))
            {
                outOfData = true;
                return {};
            }
            const EntityText text { nameStart, input.getAddress() };
            ++input;
            return text;
        }
    };

    std::unique_ptr<juce::XmlElement> parseWithinDepth (const juce::String& text, int maxDepth)
    {
        if (! isSafeToParse (text, maxDepth))
            return nullptr;

        return juce::XmlDocument::parse (text);
    }
} // namespace

bool isPlainUtf8 (const char* bytes, size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* const end = p + size;
    while (p < end)
    {
        const unsigned lead = *p++;
        if (lead < 0x80)
        {
            if (lead == 0)
                return false;
            continue;
        }

        // The continuation bytes a lead byte announces, and the least value that needs them.
        size_t more = 0;
        juce::uint32 value = 0, least = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
            more = 1, value = lead & 0x1f, least = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            more = 2, value = lead & 0x0f, least = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            more = 3, value = lead & 0x07, least = 0x10000;
        else
            return false;

        if ((size_t) (end - p) < more)
            return false;
        for (size_t k = 0; k < more; ++k, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (*p & 0x3fu);
        }
        if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
    }
    return true;
}

std::optional<juce::String> textFromUtf8 (const void* bytes, size_t size)
{
    if (! isPlainUtf8 (static_cast<const char*> (bytes), size))
        return std::nullopt;
    return juce::String::fromUTF8 (static_cast<const char*> (bytes), (int) size);
}

int xmlNestingDepth (const juce::String& text, int limit)
{
    return ParseWalk (text, std::max (0, limit)).depth();
}

bool isSafeToParse (const juce::String& text, int maxDepth)
{
    // Both the walk and the parser read up to the first NUL; checked up to there, their steps
    // agree on every character.
    const auto* raw = text.toRawUTF8();
    return text.isNotEmpty() && isPlainUtf8 (raw, std::strlen (raw)) && xmlNestingDepth (text, maxDepth) <= maxDepth;
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, juce::int64 maxBytes, int maxDepth)
{
    if ((juce::int64) std::strlen (text.toRawUTF8()) > maxBytes)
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

    // A byte order mark is taken into account, as the framework's own file reading does: UTF-16
    // is converted by the framework, and the text it makes is checked with the rest.
    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    if (size >= 2
        && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return parseWithinDepth (juce::String::createStringFromData (bytes, (int) size), maxDepth);

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        bytes += 3, size -= 3;
    const auto text = textFromUtf8 (bytes, size);
    return text ? parseWithinDepth (*text, maxDepth) : nullptr;
}

} // namespace qorv::kyt
