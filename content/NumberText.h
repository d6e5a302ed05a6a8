#pragma once

// Numbers as the system's files and states hold them: a full stop for the decimal point, no
// digit grouping, whatever the process's C locale or C++ global locale say. A host may take the
// user's locale for its whole process; the framework's own number texts follow that locale
// (they are written through a stream that takes the global one), so every number that goes into
// a file or a state, and every one read back, passes through here instead.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace qorv::kyt
{

/** A number in the form the framework writes a double in the classic locale (so files and
    states keep the bytes earlier builds wrote): fixed notation with the digits a double holds
    and no trailing zeros beyond one, or scientific notation for very large and small ones. */
juce::String numberText (double value);

/** A number with a fixed count of decimals (at least 1), as the framework writes one with its
    decimal-places form in the classic locale. */
juce::String numberText (double value, int decimals);

/** The number a text begins with (blanks first are skipped, a sign may lead), read in the
    classic form. Nothing when the text does not begin with a number. A number beyond a
    double's range reads as an infinity, and "inf" and "nan" as what they say, for the caller
    to refuse. */
std::optional<double> numberFromText (const juce::String& text);

/** The same, and how many characters of the text the number took (the blanks before it too);
    charactersRead is 0 when there is none. Where the framework's reader of typed values takes
    an exponent too long for its arithmetic (undefined behaviour), this one gives an infinity. */
std::optional<double> numberFromText (const juce::String& text, int& charactersRead);

/** The whole number a text begins with (blanks first are skipped, a sign may lead). Nothing
    when it does not begin with digits or the number does not fit 64 bits: a number out of
    range is refused, never saturated, so no arithmetic on it can overflow. */
std::optional<std::int64_t> wholeFromText (const juce::String& text);

/** The same, but a number beyond 64 bits is held at the end of the range on its side: for
    numbers that are clamped to a small range next and take part in no arithmetic before. */
std::optional<std::int64_t> saturatedWholeFromText (const juce::String& text);

/** A property's number: its own when the property holds one, else read from its text. */
std::optional<double> numberFromVar (const juce::var& value);

/** The XML of a tree with every number written in the classic form (the framework's own
    conversion would write them in the global locale's). */
std::unique_ptr<juce::XmlElement> xmlWithClassicNumbers (const juce::ValueTree& tree);

} // namespace qorv::kyt
