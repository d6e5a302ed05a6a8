#include "content/NumberText.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <locale.h>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>

namespace qorv::kyt
{

namespace
{
    /** The number through a stream of the classic locale: a stream made here takes the global
        locale unless told otherwise, and that is the very thing that must not reach a file. */
    std::string streamed (double value, int places, bool scientific)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out.setf (scientific ? std::ios_base::scientific : std::ios_base::fixed, std::ios_base::floatfield);
        out.precision (places);
        out << value;
        return out.str();
    }

    /** Trailing zeros of the fraction dropped (one kept after the point), and the exponent's
        plus sign and leading zeros (the whole exponent when it is zero), as the framework
        shortens the numbers it writes into XML. */
    std::string shortened (const std::string& s)
    {
        const size_t end = s.size();
        if (end < 2)
            return s;

        size_t trimStart = end, trimEnd = end, exponentTrimStart = end, exponentTrimEnd = end;
        char current = '\0';
        for (size_t c = end - 1; c > 0; --c)
        {
            current = s[c];
            if (current == '0' && c + 1 == trimStart)
            {
                --trimStart;
            }
            else if (current == '.')
            {
                if (trimStart == c + 1 && trimStart != end && s[trimStart] == '0')
                    ++trimStart;
                break;
            }
            else if (current == 'e' || current == 'E')
            {
                size_t next = c + 1;
                if (next != end)
                {
                    if (s[next] == '-')
                        ++next;
                    exponentTrimStart = next;
                    if (next != end && s[next] == '+')
                        ++next;
                    exponentTrimEnd = next;
                }
                while (next != end && s[next++] == '0')
                    exponentTrimEnd = next;
                if (exponentTrimEnd == end)
                    exponentTrimStart = c;

                trimStart = c;
                trimEnd = trimStart;
            }
        }

        if ((trimStart != trimEnd && current == '.') || exponentTrimStart != exponentTrimEnd)
            return s.substr (0, trimStart) + s.substr (trimEnd, exponentTrimStart - trimEnd) + s.substr (exponentTrimEnd);
        return s;
    }

    /** The decimals that keep every digit a double holds at this magnitude. */
    int decimalsFor (double magnitude)
    {
        if (magnitude < 1.0)
        {
            if (magnitude >= 1.0e-1) return 16;
            if (magnitude >= 1.0e-2) return 17;
            if (magnitude >= 1.0e-3) return 18;
            if (magnitude >= 1.0e-4) return 19;
            return 20;
        }
        if (magnitude < 1.0e1) return 15;
        if (magnitude < 1.0e2) return 14;
        if (magnitude < 1.0e3) return 13;
        if (magnitude < 1.0e4) return 12;
        if (magnitude < 1.0e5) return 11;
        return 10;
    }

    bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    /** Where the number of a text starts: blanks skipped, and a sign taken (from_chars takes
        no plus, and a sign after a sign, or a blank after a sign, is no number: the C library's
        reader would skip that blank). Null when no number can start there. */
    const char* numberStart (const std::string& s, bool& negative)
    {
        const char* p = s.c_str();
        while (isBlank (*p))
            ++p;
        negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        return *p == '-' || *p == '+' || isBlank (*p) ? nullptr : p;
    }
} // namespace

juce::String numberText (double value)
{
    const double magnitude = std::abs (value);
    if (! std::isfinite (value) || magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return shortened (streamed (value, 15, true));

    // Whole numbers keep one decimal, so they still read as numbers with a fraction.
    if ((double) (int) value == value)
        return streamed (value, 1, false);

    return shortened (streamed (value, decimalsFor (magnitude), false));
}

juce::String numberText (double value, int decimals)
{
    return streamed (value, std::max (1, decimals), false);
}

std::optional<double> numberFromText (const juce::String& text)
{
    int charactersRead = 0;
    return numberFromText (text, charactersRead);
}

std::optional<double> numberFromText (const juce::String& text, int& charactersRead)
{
    charactersRead = 0;
    const auto s = text.toStdString();
    bool negative = false;
    const char* first = numberStart (s, negative);
    if (first == nullptr)
        return std::nullopt;

    // Hexadecimal is no form of ours: such a text reads as the 0 it begins with.
    if (first[0] == '0' && (first[1] == 'x' || first[1] == 'X'))
    {
        charactersRead = (int) (first + 1 - s.c_str());
        return negative ? -0.0 : 0.0;
    }

    // The C library's reader under the classic locale, whatever the process's is: it gives
    // infinity beyond a double's range and 0 below it, as the framework's reader does.
    static const locale_t classic = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
    char* end = nullptr;
    const double value = strtod_l (first, &end, classic);
    if (end == first)
        return std::nullopt;
    // All that was read is ASCII, one byte a character.
    charactersRead = (int) (end - s.c_str());
    return negative ? -value : value;
}

std::optional<std::int64_t> wholeFromText (const juce::String& text)
{
    const auto s = text.toStdString();
    bool negative = false;
    const char* first = numberStart (s, negative);
    if (first == nullptr)
        return std::nullopt;

    // Read with its sign, so that the most negative number is in range too.
    std::string digits = negative ? "-" : "";
    for (const char* p = first; *p >= '0' && *p <= '9'; ++p)
        digits += *p;

    std::int64_t value = 0;
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value, 10);
    if (error != std::errc() || end == digits.data())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> saturatedWholeFromText (const juce::String& text)
{
    if (const auto whole = wholeFromText (text))
        return whole;

    const auto s = text.toStdString();
    bool negative = false;
    const char* first = numberStart (s, negative);
    if (first == nullptr || ! (*first >= '0' && *first <= '9'))
        return std::nullopt;
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::optional<double> numberFromVar (const juce::var& value)
{
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return (double) value;
    if (value.isString())
        return numberFromText (value.toString());
    return std::nullopt;
}

namespace
{
    void writeNumbersAsText (juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            const auto& value = tree.getProperty (name);
            if (value.isDouble())
                tree.setProperty (name, numberText ((double) value), nullptr);
        }
        for (int c = 0; c < tree.getNumChildren(); ++c)
        {
            auto child = tree.getChild (c);
            writeNumbersAsText (child);
        }
    }
} // namespace

std::unique_ptr<juce::XmlElement> xmlWithClassicNumbers (const juce::ValueTree& tree)
{
    auto copy = tree.createCopy();
    writeNumbersAsText (copy);
    return copy.createXml();
}

} // namespace qorv::kyt
