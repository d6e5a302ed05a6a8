#include "TestSupport.h"

#include "content/SafeXml.h"

#include <gtest/gtest.h>

using namespace qorv::kyt;

namespace
{
    juce::String repeated (const char* text, int times)
    {
        juce::MemoryOutputStream s;
        for (int i = 0; i < times; ++i)
            s << text;
        return s.toString();
    }
} // namespace

TEST (SafeXml, NestingIsCountedAsTheParserWouldReachIt)
{
    const struct Case { const char* what; juce::String text; int depth; } cases[] {
        { "one element", "<a/>", 1 },
        { "two levels", "<a><b x=\"1\"/><b/></a>", 2 },
        { "declaration", "<?xml version=\"1.0\"?><a><b><c/></b></a>", 3 },
        { "quoted >", "<a x=\">\"><b y='/>'></b></a>", 2 },
        // Closing tags hidden where the parser does not look must not hide the real depth.
        { "closings in a comment", "<a><!-- " + repeated ("</a>", 50) + " -->" + repeated ("<b>", 20), 21 },
        { "closings in character data", "<a><![CDATA[" + repeated ("</a>", 50) + "]]>" + repeated ("<b>", 20), 21 },
        { "closings in an instruction", "<a><?pi " + repeated ("</a>", 50) + " ?>" + repeated ("<b>", 20), 21 },
        { "stray closings first", repeated ("</a>", 50) + repeated ("<b>", 20), 20 },
        { "openings in a comment", "<a><!-- <b><c><d> --></a>", 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (xmlNestingDepth (c.text), c.depth) << c.what;
    }
}

TEST (SafeXml, RefusesWhatCouldHarmTheHostAndReadsTheRest)
{
    const auto deep = repeated ("<a>", 100000) + repeated ("</a>", 100000);
    const auto hiddenDeep = "<r><!-- " + repeated ("</a>", 100000) + " -->" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</r>";
    const auto entities = juce::String ("<!DOCTYPE r [<!ENTITY e \"<a><a><a></a></a></a>\">]><r>&e;&e;</r>");

    const struct Case { const char* what; juce::String text; bool readable; } cases[] {
        { "plain", "<r><a x=\"1\"/></r>", true },
        { "at the depth limit", repeated ("<a>", 8) + repeated ("</a>", 8), true },
        { "beyond the depth limit", repeated ("<a>", 9) + repeated ("</a>", 9), false },
        { "100 000 levels", deep, false },
        { "levels behind a comment", hiddenDeep, false },
        { "entity declarations", entities, false },
        { "not XML", "plain words", false },
        { "empty", "", false },
        { "too large", "<r>" + repeated ("<a/>", 600000) + "</r>", false },
    };

    constexpr juce::int64 maxBytes = 2000000;
    constexpr int maxDepth = 8;
    const auto file = qorv::test::musicFolder().getChildFile ("guard.xml");

    for (const auto& c : cases)
    {
        EXPECT_EQ (parseXmlSafely (c.text, maxBytes, maxDepth) != nullptr, c.readable) << c.what;

        qorv::test::clearMusicFolder();
        ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr));
        EXPECT_EQ (parseXmlSafely (file, maxBytes, maxDepth) != nullptr, c.readable) << c.what << " (file)";
    }

    EXPECT_EQ (parseXmlSafely (qorv::test::musicFolder().getChildFile ("missing.xml"), maxBytes, maxDepth), nullptr);
}
