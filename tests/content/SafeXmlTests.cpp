#include "RandomDraws.h"
#include "StackUse.h"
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

    /** How deep a tree the framework's parser made is. */
    int treeDepth (const juce::XmlElement& e)
    {
        int below = 0;
        for (const auto* child : e.getChildIterator())
            below = std::max (below, treeDepth (*child));
        return 1 + below;
    }

    // Every file of ours is read with this limit.
    constexpr int fileLimit = 8;

    // Room for the deepest nesting a text here may reach (a few thousand levels of the parser's
    // recursion), under the sanitizers too.
    constexpr size_t roomyStack = 48 * 1024 * 1024;

    /** The stack the framework's own parser takes on a text (whatever it makes of it). */
    size_t parserStack (const juce::String& text)
    {
        return qorv::test::runOnStackOf (roomyStack, [&text] { juce::XmlDocument::parse (text); });
    }

    /** What one more level of the parser's recursion costs on the stack, and what a text
        without elements costs, measured on documents nested 1 and 1001 levels deep. */
    struct ParserStackCost
    {
        double perLevel = 0.0, base = 0.0;

        ParserStackCost()
        {
            // The first parse in a process sets up what the framework makes once (and takes more
            // stack for it): a figure taken then would tell of that, not of the nesting.
            parserStack ("<b></b>");
            const auto one = (double) parserStack ("<b></b>");
            const auto many = (double) parserStack (repeated ("<b>", 1001) + repeated ("</b>", 1001));
            perLevel = (many - one) / 1000.0;
            base = one - perLevel;
        }

        /** The levels the parser's recursion reached on a text, told by the stack it took. */
        double levelsOf (const juce::String& text) const { return ((double) parserStack (text) - base) / perLevel; }
    };
} // namespace

TEST (SafeXml, NestingIsCountedAsTheParserWouldReachIt)
{
    const auto b20 = repeated ("<b>", 20);
    const struct Case { const char* what; juce::String text; int depth; } cases[] {
        { "one element", "<a/>", 1 },
        { "two levels", "<a><b x=\"1\"/><b/></a>", 2 },
        { "declaration", "<?xml version=\"1.0\"?><a><b><c/></b></a>", 3 },
        { "quoted >", "<a x=\">\"><b y='/>'></b></a>", 2 },
        { "a gap after <", "<r>< b>< c/></b></r>", 3 },
        // Closing tags hidden where the parser does not look must not hide the real depth.
        { "closings in a comment", "<a><!-- " + repeated ("</a>", 50) + " -->" + b20, 21 },
        { "closings in character data", "<a><![CDATA[" + repeated ("</a>", 50) + "]]>" + b20, 21 },
        { "closings in an instruction", "<a><?pi " + repeated ("</a>", 50) + " ?>" + b20, 21 },
        { "closings in a comment inside a tag", "<a <!-- " + repeated ("</a>", 50) + " -->>" + b20, 21 },
        { "closings in a quoted value", "<a x=\"" + repeated ("</a>", 50) + "\">" + b20, 21 },
        // An entity's text is parsed on its own: its closing tags close nothing outside it.
        { "closings in entities", "<r>" + repeated ("<b>&</b>;", 20), 21 },
        { "elements in an entity", "<r>&<b><b><b>;</r>", 4 },
        // A quote that opens no attribute value ends its tag, and the parser reads on.
        { "an unclosed quote in a tag", "<ROOT><a \" " + b20, 21 },
        { "an unclosed quote after an attribute", "<ROOT><a x=\"1\" ' " + b20, 21 },
        { "a quote in text", "<r>\"" + b20, 21 },
        // Where the parser runs out of text, nothing after nests.
        { "an unclosed value", "<r><a x=\"" + b20, 2 },
        { "an unclosed comment", "<r><b><!-- " + b20, 2 },
        { "unclosed character data", "<r><![CDATA[" + b20, 1 },
        { "an unclosed instruction", "<r><?pi " + b20, 1 },
        { "an entity without its ;", "<r>&x" + b20, 1 },
        { "an entity without its ; in a value", "<r><a x=\"&x\">" + b20, 2 },
        { "openings in a comment", "<a><!-- <b><c><d> --></a>", 1 },
        { "a closing tag first", repeated ("</a>", 50) + b20, 0 },
        // The parser would read on past the end of the text: no depth can be told.
        { "a character reference cut short", "<r>&#x", 101 },
        { "a character reference cut short in a value", "<r a=\"&#x12", 101 },
        { "a character reference cut short in an entity", "<r>&<a>&#x;</r>", 101 },
        // After an '&' without its ';' the parser makes no document, but would search the rest
        // of the text again for every further '&'.
        { "ampersands without a ;", "<r>&&&", 101 },
        // Text after an instruction sends the parser round in a circle for ever.
        { "text after an instruction", "<r><?pi?>text</r>", 101 },
        { "text after an instruction in an entity", "<r>&<a><?pi?>x;</r>", 101 },
        { "an element after an instruction", "<r><?pi?> <a/></r>", 2 },
        { "a document type", "<!DOCTYPE r><r/>", 101 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (xmlNestingDepth (c.text, 100), c.depth) << c.what;

        // Where the parser makes a document, it is as deep as counted.
        if (c.depth <= 100)
        {
            if (const auto xml = juce::XmlDocument::parse (c.text))
            {
                EXPECT_EQ (treeDepth (*xml), c.depth) << c.what;
            }
        }
    }
}

TEST (SafeXml, HostileTextsAreRefusedOrNestNoDeeperThanTheLimit)
{
    // Each would send the parser tens of thousands of levels down (an 8 MB stack holds about
    // 26000): through a stray quote, a comment, character data, an instruction, a '>' inside a
    // value or closings inside entities, the forms a count of tags alone could be fooled by.
    constexpr int n = 30000;
    const struct Case { const char* what; juce::String text; } cases[] {
        { "an unclosed quote in a tag", "<ROOT><a \" " + repeated ("<b>", n) },
        { "an unclosed single quote", "<ROOT><a ' " + repeated ("<b>", n) },
        { "a stray quote after an attribute", "<ROOT><a x=\"1\" \" " + repeated ("<b>", n) },
        { "quotes in text", "<ROOT>" + repeated ("\"<b>", n) },
        { "closings in a comment", "<ROOT><!-- " + repeated ("</b>", n) + " -->" + repeated ("<b>", n) },
        { "closings in character data", "<ROOT><![CDATA[" + repeated ("</b>", n) + "]]>" + repeated ("<b>", n) },
        { "closings in an instruction", "<ROOT><?pi " + repeated ("</b>", n) + "?>" + repeated ("<b>", n) },
        { "closings in values", "<ROOT>" + repeated ("<b x=\"</b>\">", n) },
        { "> inside values", "<ROOT>" + repeated ("<b x='>'>", n) },
        { "closings in entities", "<ROOT>" + repeated ("<b>&</b>;", n) },
        { "elements in an entity", "<ROOT>&" + repeated ("<b>", n) + ";</ROOT>" },
    };

    const ParserStackCost cost;
    const double atTheLimit = cost.levelsOf (repeated ("<b>", fileLimit) + repeated ("</b>", fileLimit));

    for (const auto& c : cases)
    {
        if (parseXmlSafely (c.text, 4 * 1024 * 1024, fileLimit) == nullptr)
            continue;
        // Let through: then the parser must stay within the limit.
        const double levels = cost.levelsOf (c.text);
        EXPECT_LE (levels, atTheLimit + 2.0) << c.what << ": read, and the parser went " << levels << " levels down";
    }
}

TEST (SafeXml, CountAgreesWithTheParserOnRandomTexts)
{
    // Texts made of a random piece of markup repeated: where the count and the parser part, they
    // part on every repetition, and the parser's stack shows it.
    const char* const pieces[] {
        "<b>", "</b>", "<b/>", "<b ", "\"", "'", "=", " x=", "\"v\"", "'v'", "<!--", "-->", "<![CDATA[", "]]>",
        "<?", "?>", "&", ";", "&<b>;", "&</b>;", "&<b x=\";", "&amp;", "&#65;", ">", "/>", "<", " ", "t", "\r\n", "<!x>",
    };
    const ParserStackCost cost;

    juce::Random random (qorv::test::testSeed (43));
    int deep = 0, refused = 0;
    for (int round = 0; round < 300; ++round)
    {
        juce::String piece;
        for (int k = 1 + random.nextInt (5); --k >= 0;)
            piece << pieces[random.nextInt ((int) std::size (pieces))];
        const auto text = "<r>" + repeated (piece.toRawUTF8(), 400);

        // Refused whatever its depth (the parser would never finish, or search the text again
        // for every '&'): nothing to compare.
        const int counted = xmlNestingDepth (text, 5000);
        if (counted > 5000)
        {
            ++refused;
            continue;
        }
        const double levels = cost.levelsOf (text);
        EXPECT_NEAR (levels, counted, 8.0) << "\"" << piece << "\" repeated";
        deep += counted > fileLimit ? 1 : 0;
    }
    // The pieces make deep texts often enough to tell, and most texts are compared.
    EXPECT_GT (deep, 15);
    EXPECT_LT (refused, 150);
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
        { "levels behind an unclosed quote", "<r><a \" " + repeated ("<a>", 100000), false },
        { "entity declarations", entities, false },
        { "a character reference cut short", "<r>&#x", false },
        { "100 000 ampersands without a ;", "<r>" + repeated ("&", 100000), false },
        { "text after an instruction", "<r><?pi?>text</r>", false },
        { "not XML", "plain words", false },
        { "empty", "", false },
        { "too large", "<r>" + repeated ("<a/>", 600000) + "</r>", false },
        // What a hand-edited file may hold, within the limit.
        { "comments, character data and instructions",
          "<?xml version=\"1.0\"?><!-- mine --><r><?pi x?><a x=\"&lt;/a&gt; >\"><![CDATA[</a></a>]]></a><!-- </r> --></r>", true },
        { "> and quotes inside values", "<r><a x='\">\"' y=\"'/>'\"/></r>", true },
        { "entities", "<r><a x=\"&amp;&quot;&#65;&#x42;\">&lt;&gt;&apos;</a></r>", true },
    };

    constexpr juce::int64 maxBytes = 2000000;
    const auto file = qorv::test::musicFolder().getChildFile ("guard.xml");

    for (const auto& c : cases)
    {
        EXPECT_EQ (parseXmlSafely (c.text, maxBytes, fileLimit) != nullptr, c.readable) << c.what;

        qorv::test::clearMusicFolder();
        ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr));
        EXPECT_EQ (parseXmlSafely (file, maxBytes, fileLimit) != nullptr, c.readable) << c.what << " (file)";
    }

    EXPECT_EQ (parseXmlSafely (qorv::test::musicFolder().getChildFile ("missing.xml"), maxBytes, fileLimit), nullptr);
}
