#pragma once

// Reading XML that comes from outside (the user's files, a host's saved state). The framework's
// parser recurses once per element level and expands entities from a document type declaration,
// so a hostile or damaged document could exhaust the stack or the memory of the host. Every XML
// text the system reads passes through here first.

#include <juce_core/juce_core.h>

#include <memory>

namespace qorv::kyt
{

/** Parses XML text, or gives null when it is not XML, is larger than maxBytes (in UTF-8), nests
    elements deeper than maxDepth, or carries a document type declaration (which no file of ours
    has, and which could define entities that expand into more elements). */
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, juce::int64 maxBytes, int maxDepth);

/** The same for a file: null also when it is missing or cannot be read. A file larger than
    maxBytes is not read at all. */
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::File& file, juce::int64 maxBytes, int maxDepth);

/** The deepest element nesting the framework's parser would reach on this text, counted without
    parsing it: comments, processing instructions and character data are skipped as the parser
    skips them. Never below the parser's own depth. */
int xmlNestingDepth (const juce::String& text);

} // namespace qorv::kyt
