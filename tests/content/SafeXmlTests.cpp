#include "AllocationCounter.h"
#include "RandomDraws.h"
#include "StackUse.h"
#include "TestSupport.h"

#include "content/SafeXml.h"

#include <gtest/gtest.h>

#include <string>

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

namespace
{
    std::string repeatedBytes (const char* piece, int times)
    {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += piece;
        return s;
    }

    /** Bytes as a text the way a text that is not checked is made: kept as they are, NULs and
        all. */
    juce::String unchecked (const std::string& bytes)
    {
        return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
    }

    // What a host's thread may give the plug-in.
    constexpr size_t hostThreadStack = 1024 * 1024;
} // namespace

TEST (SafeXml, TextsThatAreNotPlainUtf8AreRefusedBeforeTheParserSeesThem)
{
    // On bytes that are not UTF-8 the parser finds a character with one rule and steps over it
    // with another: a lead byte whose continuation bytes are missing makes it step over what
    // follows, a terminating NUL too. Each of these made it hang or go thousands of levels down.
    const auto deep = repeatedBytes ("<b>", 16000);
    const std::string root = "<QORV_KYT presetName=\"X\" version=\"0.1.239\">";
    const struct Case { const char* what; std::string bytes; } cases[] {
        { "a lead byte in an instruction (the parser never returned)", std::string ("<QORV_KYT><?\xE2?>>/>") },
        { "a NUL after a lead byte, then deep nesting", root + "\xE2" + std::string (1, '\0') + deep },
        { "a stray lead byte before an entity's ;, then deep nesting", root + "&x\xE2;" + deep },
        { "a stray lead byte in a comment, then deep nesting", root + "<!--\xE2-->" + deep },
        { "cut inside a two-byte character", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QORV_KYT presetName=\"Caf\xC3" },
    };

    const auto file = qorv::test::musicFolder().getChildFile ("bytes.xml");
    for (const auto& c : cases)
    {
        qorv::test::clearMusicFolder();
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto text = unchecked (c.bytes);
        bool textRead = true, fileRead = true;
        qorv::test::runOnStackOf (hostThreadStack, [&]
        {
            textRead = parseXmlSafely (text, 4 * 1024 * 1024, fileLimit) != nullptr;
            fileRead = parseXmlSafely (file, 4 * 1024 * 1024, fileLimit) != nullptr;
        });
        EXPECT_FALSE (textRead) << c.what;
        EXPECT_FALSE (fileRead) << c.what << " (file)";
    }

    // Any character of UTF-8 reads, as text and as a file, with or without a byte order mark,
    // and a file in UTF-16 too.
    const juce::String good (juce::CharPointer_UTF8 ("<r a=\"Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5\">\xd0\x96</r>"));
    EXPECT_NE (parseXmlSafely (good, 4096, fileLimit), nullptr);
    for (const bool mark : { false, true })
    {
        qorv::test::clearMusicFolder();
        ASSERT_TRUE (file.replaceWithText (good, false, mark, nullptr));
        EXPECT_NE (parseXmlSafely (file, 4096, fileLimit), nullptr) << mark;
    }
    qorv::test::clearMusicFolder();
    const juce::String bmpOnly (juce::CharPointer_UTF8 ("<r a=\"Caf\xc3\xa9\"/>"));
    ASSERT_TRUE (file.replaceWithText (bmpOnly, true, true, nullptr));
    const auto fromUtf16 = parseXmlSafely (file, 4096, fileLimit);
    ASSERT_NE (fromUtf16, nullptr);
    EXPECT_EQ (fromUtf16->getStringAttribute ("a"), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
}

TEST (SafeXml, RandomBytesAreReadSafelyOrRefused)
{
    // Markup and every kind of byte that is not plain UTF-8, at random, on a host's small
    // stack: whatever the guard lets through, the parser reads no deeper than it counted.
    const char* const pieces[] {
        "<b>", "</b>", "<b/>", "<?", "?>", "<!--", "-->", "&", ";", "&#x", "\"", "=", " x=", ">", "<",
        "\xE2", "\xC3", "\xF0", "\x80", "\xBF", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82\xAC", "\x01",
    };
    const ParserStackCost cost;
    juce::Random random (qorv::test::testSeed (49));
    for (int round = 0; round < 300; ++round)
    {
        std::string bytes = "<r>";
        for (int k = 2000; --k >= 0;)
        {
            if (random.nextInt (50) == 0)
                bytes += '\0';
            bytes += pieces[random.nextInt ((int) std::size (pieces))];
        }
        const auto text = unchecked (bytes);
        bool read = false;
        qorv::test::runOnStackOf (hostThreadStack, [&] { read = parseXmlSafely (text, 4 * 1024 * 1024, fileLimit) != nullptr; });
        if (read)
        {
            EXPECT_LE (cost.levelsOf (text), fileLimit + 2.0) << round;
        }
    }
}

TEST (SafeXml, PlainUtf8IsTheShortestFormOfEveryCharacterAndNoNul)
{
    const struct Case { const char* what; std::string bytes; bool plain; } cases[] {
        { "ASCII", "<r a=\"1\"/>", true },
        { "two, three and four bytes", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xb5", true },
        { "the highest character", "\xf4\x8f\xbf\xbf", true },
        { "empty", "", true },
        { "a NUL", std::string ("<r/>\0<b>", 8), false },
        { "a stray continuation byte", "a\x80", false },
        { "a lead byte without its continuation", "\xe2x", false },
        { "cut at the end", "\xe2\x82", false },
        { "an overlong form of /", "\xc0\xaf", false },
        { "an overlong three-byte form", "\xe0\x80\xaf", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a five-byte lead", "\xf8\x88\x80\x80\x80", false },
        { "0xff", "\xff", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isPlainUtf8 (c.bytes.data(), c.bytes.size()), c.plain) << c.what;
        EXPECT_EQ (textFromUtf8 (c.bytes.data(), c.bytes.size()).has_value(), c.plain) << c.what;
    }
}

TEST (SafeXml, FloodsOfAttributesAndNamesAreRefusedAtTheCostOfOneReading)
{
    // The framework files every tag and attribute name in one sorted pool, and a tree made from
    // an element searches its attributes for each one: tens of thousands of new names, or of
    // attributes on one element, cost seconds. Refused, such a text costs a reading of it: the
    // few allocations of the guard, however large the flood.
    const auto attributes = [] (int count, int first)
    {
        juce::MemoryOutputStream s;
        for (int i = 0; i < count; ++i)
            s << " a" << (first + i) << "=\"1\"";
        return s.toString();
    };
    const auto elementsOfTheirOwn = [&] (int elements, int attributesEach)
    {
        juce::MemoryOutputStream s;
        s << "<r>";
        for (int i = 0; i < elements; ++i)
            s << "<e" << i << attributes (attributesEach, i * attributesEach) << "/>";
        s << "</r>";
        return s.toString();
    };
    const auto sameNames = [] (int elements)
    {
        juce::MemoryOutputStream s;
        s << "<r>";
        for (int i = 0; i < elements; ++i)
            s << "<b x=\"" << i << "\" y=\"1\"/>";
        s << "</r>";
        return s.toString();
    };

    const struct Case { const char* what; juce::String text; bool readable; } cases[] {
        { "100 000 attributes on one element", "<r" + attributes (100000, 0) + "/>", false },
        { "100 000 attributes of one name on one element", "<r" + juce::String::repeatedString (" a=\"1\"", 100000) + "/>", false },
        { "100 000 elements of names of their own", elementsOfTheirOwn (100000, 0), false },
        { "4000 elements with 25 attributes of names of their own", elementsOfTheirOwn (4000, 25), false },
        { "an element with as many attributes as allowed", "<r" + attributes (maxXmlAttributes, 0) + "/>", true },
        { "as many names as allowed", elementsOfTheirOwn (maxXmlNames - 1, 0), true },
        { "100 000 elements with two attributes of the same names", sameNames (100000), true },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<juce::XmlElement> xml;
        size_t allocations = 0;
        {
            qorv::test::ScopedAllocationCount counter;
            xml = parseXmlSafely (c.text, 4 * 1024 * 1024, fileLimit);
            allocations = counter.count();
        }
        EXPECT_EQ (xml != nullptr, c.readable) << c.what;
        if (! c.readable)
        {
            EXPECT_LE (allocations, 2u) << c.what;
        }
    }
}
