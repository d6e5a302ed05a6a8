#pragma once

// Reading XML that comes from outside (the user's files, a host's saved state). The framework's
// parser recurses once per element level and expands entities from a document type declaration,
// so a hostile or damaged document could exhaust the stack or the memory of the host. Every XML
// text the system reads passes through here first.

#include <juce_core/juce_core.h>

#include <memory>

namespace qorv::kyt
{

/** Parses XML text, or gives null when it is not XML, is larger than maxBytes (in UTF-8), would
    make the framework's parser nest elements deeper than maxDepth, read past the text's end,
    never finish or take time out of proportion to it (see xmlNestingDepth), or carries a document type
    declaration (which no file of ours has, and which could define entities that expand into
    more elements). */
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, juce::int64 maxBytes, int maxDepth);

/** The same for a file: null also when it is missing or cannot be read. A file larger than
    maxBytes is not read at all. */
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::File& file, juce::int64 maxBytes, int maxDepth);

/** The deepest element level the framework's parser (JUCE 7.0.5's XmlDocument) reaches on this
    text, 1 for a lone root: found by walking the text step for step as that parser reads it,
    whatever it holds (unclosed quotes, comments, character data, instructions, entities, any
    damage), without building anything. The parser carries on after most errors, still making
    elements, and so does the count. limit + 1 when the parse would go deeper than limit (the
    walk stops there, so its own stack stays small), when it would read past the end of the
    text (as the parser does after an unfinished character reference), when it would search the
    rest of the text again for every further '&' (after one without its ';', which makes no
    document anyway, in quadratic time), when it would never finish (it goes round in a circle
    on text that follows an instruction inside an element), or when the text opens with a
    document type declaration. */
int xmlNestingDepth (const juce::String& text, int limit);

} // namespace qorv::kyt
