// Numbers as files and states hold them. Files of earlier builds were written by the framework's
// own conversion (in the classic locale, where it is right); the system's writer gives the same
// bytes, and its readers read every form those files hold.

#include "content/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qorv::kyt;

// The test compares numberText with the text of juce::var for a fixed list and for 8000 random
// values, so any byte that differs shows up as a failure.
TEST (NumberText, WritesTheBytesTheFrameworkWroteInTheClassicLocale)
{
    // Values given as float literals, such as 0.55f and 98765.4321f, are widened to double, so the
    // list holds long rounding tails as well as short decimals, tiny and huge exponents, and
    // negative zero.
    std::vector<double> values { 0.0, -0.0, 1.0, -1.0, 2.0, 0.55f, 0.5, 0.375, -3.25, 1234.5, 12223.908f, 23328.0, 22050.5,
                                 440.0f, 20000.0, 999999.5, 1.0e6, 2.5e7, 768000.0, 1.0e-5, 1.5e-5, 9.99e-6, 3.0e-7, 1.0e300,
                                 -1.0e-300, 0.1, 0.01, 0.001, 0.0001, 123456.789, 98765.4321f, 1.0 / 3.0, 2147483647.0 };
    // Seed 7 keeps the random values the same on every run.
    juce::Random random (7);
    for (int i = 0; i < 4000; ++i)
    {
        // The exponent runs from -8 to 8, so the magnitude spans ten to the -8 up to ten to the 8.
        // For example, a draw of 0.5 gives ten to the 0, which is 1, before it is scaled again by
        // a second draw.
        const double magnitude = std::pow (10.0, -8.0 + 16.0 * random.nextDouble());
        const double value = (random.nextBool() ? -1.0 : 1.0) * magnitude * random.nextDouble();
        values.push_back (value);
        // Each value is pushed again after a round trip through float, so the 4000 passes add 8000
        // values.
        values.push_back ((double) (float) value);
    }

    int differing = 0;
    for (const double v : values)
    {
        const auto framework = juce::var (v).toString();
        // The count only rises on a mismatch, so just the first nine mismatches are printed, while
        // the check below still fails on any.
        if (numberText (v) != framework && ++differing < 10)
            ADD_FAILURE() << numberText (v) << " where the framework wrote " << framework;
    }
    EXPECT_EQ (differing, 0);

    // With a place count given, the text must match juce::String (double, places), for example
    // 1234.5678 at 3 and at 4 places.
    for (const int places : { 3, 4 })
        for (const double v : { 0.5, -0.25, 0.12345, 1234.5678, 0.0, -0.0005 })
            EXPECT_EQ (numberText (v, places), juce::String (v, places)) << v;
}

TEST (NumberText, ReadsEveryFormEarlierFilesHoldAndRefusesWhatIsNoNumber)
{
    // Reading stops at the first character that cannot continue a number, so "0.400 0.5" gives
    // 0.4, "4.5abc" gives 4.5 and "0x10" gives only its leading 0. Leading spaces, a plus sign and
    // a bare ".5" are read, while text with no digits gives nullopt.
    const struct Case { const char* text; std::optional<double> value; } cases[] {
        { "0.5500000119209290", 0.5500000119209290 }, { "2.0", 2.0 }, { "-3.25", -3.25 }, { "12223.908", 12223.908 },
        { "1.0e6", 1.0e6 }, { "2.5e+07", 2.5e7 }, { "3.0e-7", 3.0e-7 }, { "  +0.125", 0.125 }, { "7", 7.0 },
        { ".5", 0.5 }, { "0.400 0.5", 0.4 }, { "4.5abc", 4.5 }, { "0x10", 0.0 },
        // A comma ends the number, as it always did: only the classic form is written.
        { "0,55", 0.0 }, { "12,223.908", 12.0 },
        { "", std::nullopt }, { "lots", std::nullopt }, { "-", std::nullopt }, { "+-1", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (numberFromText (c.text), c.value) << c.text;

    // Exponents out of range give signed infinity or zero rather than a refusal.
    EXPECT_EQ (numberFromText ("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ (numberFromText ("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (numberFromText ("1e-400"), 0.0);
    // NaN never equals itself, so this case is checked with isnan instead of EXPECT_EQ.
    EXPECT_TRUE (std::isnan (*numberFromText ("nan")));
}

// wholeFromText refuses text beyond the int64 range, while saturatedWholeFromText clamps it to the
// end. For example, 9223372036854775808 is one past the maximum and is refused by the first but
// held at the maximum by the second.
TEST (NumberText, WholeNumbersBeyondSixtyFourBitsAreRefusedOrHeldAtTheEnd)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    const struct Case { const char* text; std::optional<std::int64_t> whole, saturated; } cases[] {
        { "16", 16, 16 }, { " -5", -5, -5 }, { "+7", 7, 7 }, { "4.7", 4, 4 }, { "12abc", 12, 12 },
        { "9223372036854775807", most, most }, { "-9223372036854775808", least, least },
        { "9223372036854775808", std::nullopt, most }, { "99999999999999999999", std::nullopt, most },
        { "-99999999999999999999", std::nullopt, least },
        { "", std::nullopt, std::nullopt }, { "abc", std::nullopt, std::nullopt }, { "-", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (wholeFromText (c.text), c.whole) << c.text;
        EXPECT_EQ (saturatedWholeFromText (c.text), c.saturated) << c.text;
    }
}

TEST (NumberText, TreesAreWrittenWithTheirNumbersAsTheFrameworkWritesThemAndTheirOrderKept)
{
    juce::ValueTree tree ("ROOT");
    tree.setProperty ("a", 0.55f, nullptr);
    tree.setProperty ("b", "text", nullptr);
    tree.setProperty ("c", 12, nullptr);
    juce::ValueTree child ("CHILD");
    child.setProperty ("x", 23328.5, nullptr);
    child.setProperty ("y", true, nullptr);
    tree.appendChild (child, nullptr);

    // The output must equal createXml byte for byte, so property order, child order and the other
    // value kinds must come out as the framework writes them.
    EXPECT_EQ (xmlWithClassicNumbers (tree)->toString(), tree.createXml()->toString());
    // The tree's property must still be a double afterwards, so the classic text is made only for
    // the XML and never written back into the tree.
    EXPECT_TRUE (tree.getProperty ("a").isDouble()); // the tree itself is left as it was
}
