#pragma once

// Reading XML that comes from outside (the user's files, a host's saved state). The framework's
// parser recurses once per element level and expands entities from a document type declaration,
// so a hostile or damaged document could exhaust the stack or the memory of the host. Every XML
// text the system reads passes through here first.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace qorv::kyt
{

/** The most attributes one element may have in any text the system reads. The widest element
    of ours, a DIP template, has 12. The framework files every attribute of an element in a list
    that a tree made from it searches for each one, so an element of many thousands costs
    seconds. */
inline constexpr int maxXmlAttributes = 64;

/** The most different tag and attribute names one text may use; ours use about 30. The
    framework keeps every name it parses in one sorted pool, where each new name moves all that
    sort after it: tens of thousands of new names cost seconds. */
inline constexpr int maxXmlNames = 256;

/** Whether bytes are valid UTF-8 (shortest forms, no surrogates, nothing beyond U+10FFFF) and
    hold no NUL: the only texts on which the framework's parser and xmlNestingDepth step alike.
    On anything else the parser finds characters with one rule and steps over them with
    another, so that it can skip a terminating NUL and read on past its text. */
bool isPlainUtf8 (const char* bytes, size_t size) noexcept;

/** The text of UTF-8 bytes, or nothing when they are not plain UTF-8 (see isPlainUtf8). Every
    text that is read from outside and handed to the parser is made here. */
std::optional<juce::String> textFromUtf8 (const void* bytes, size_t size);

/** Parses XML text, or gives null when it is not plain UTF-8 (see isPlainUtf8), is not XML, is
    larger than maxBytes (in UTF-8), would make the framework's parser nest elements deeper than
    maxDepth, read past the text's end, never finish or take time out of proportion to it (see
    xmlNestingDepth), or carries a document type declaration (which no file of ours has, and
    which could define entities that expand into more elements). */
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, juce::int64 maxBytes, int maxDepth);

/** The same for a file: null also when it is missing or cannot be read. A file larger than
    maxBytes is not read at all. A UTF-16 file (with its byte order mark) is read as the
    framework reads one; any other is taken as UTF-8 and must be plain UTF-8. */
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::File& file, juce::int64 maxBytes, int maxDepth);

/** Whether the framework's parser can safely be given this text (whatever it makes of it): the
    checks of parseXmlSafely but the size's, without parsing. */
bool isSafeToParse (const juce::String& text, int maxDepth);

/** The deepest element level the framework's parser (JUCE 7.0.5's XmlDocument) reaches on this
    text, 1 for a lone root: found by walking the text step for step as that parser reads it,
    whatever it holds (unclosed quotes, comments, character data, instructions, entities, any
    damage), without building anything. The parser carries on after most errors, still making
    elements, and so does the count. limit + 1 when the parse would go deeper than limit (the
    walk stops there, so its own stack stays small), when it would read past the end of the
    text (as the parser does after an unfinished character reference), when it would search the
    rest of the text again for every further '&' (after one without its ';', which makes no
    document anyway, in quadratic time), when it would never finish (it goes round in a circle
    on text that follows an instruction inside an element), when the text opens with a
    document type declaration, or when an element would have more than maxXmlAttributes
    attributes or the text more than maxXmlNames different names. Only for plain UTF-8 (see
    isPlainUtf8): on other bytes the parser steps differently. */
int xmlNestingDepth (const juce::String& text, int limit);

} // namespace qorv::kyt
