// The load's pre-measure of a text against the reader's own parser: both
// must split every text into the same nodes, stop where the other stops and
// find the same depth, or a text could hide levels or nodes from the limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/xml/XMLTextShape.h"
#include "tests/formats/fuzz/XmlReaderView.h"

namespace {

using fuzztargets::CompareMeasureWithParser;

// Texts where a scan that reads tags by rules of its own parts from the
// parser: quotes in names, comment and instruction openers that contain
// their own closer, markers inside comments, CDATA and values, character
// references, NUL bytes, a byte-order mark.
TEST(XmlTextShape, AgreesWithTheParserOnEdgeForms) {
    struct Case {
        const char* name;
        std::string text;
        XMLTextVerdict verdict;
        int deepestOpen;
    } cases[] = {
        {"quote in a name", "<x\"><a><a></a></a></y\">", XMLTextVerdict::Whole, 3},
        {"quote hiding tags", "<x\"><a><a><y\">", XMLTextVerdict::Malformed, 4},
        {"comment opener with its closer", "<r><!--><![CDATA[--><a><a>]]></a></a></r>", XMLTextVerdict::Whole, 3},
        {"instruction opener with its closer", "<r><?><![CDATA[?><a><a>]]></a></a></r>", XMLTextVerdict::Whole, 3},
        {"declaration and instruction", "<?xml version='1.0'?><?pi x?><r/>", XMLTextVerdict::Whole, 0},
        {"tags inside a comment", "<r><!-- <a><a> --></r>", XMLTextVerdict::Whole, 1},
        {"tags inside CDATA", "<r><![CDATA[<a><a>]]></r>", XMLTextVerdict::Whole, 1},
        {"markup in attribute values", "<r a='<b>' b=\"-->\" c='\"'><s/></r>", XMLTextVerdict::Whole, 1},
        {"references", "<r a='&amp;&#x41;&#65;&bogus;'>&lt;&gt;&quot;&apos;&#x10FFFF;</r>", XMLTextVerdict::Whole, 1},
        {"reference past Unicode", "<r>&#x110000;</r>", XMLTextVerdict::Malformed, 1},
        {"reference wrapping to a small code", "<r>&#x10000000000000041;</r>", XMLTextVerdict::Whole, 1},
        {"reference without semicolon", "<r a='&#12'/>", XMLTextVerdict::Malformed, 0},
        {"NUL ends the text", std::string("<r/>\0<a>", 8), XMLTextVerdict::Whole, 0},
        {"NUL inside an element", std::string("<r>\0</r>", 8), XMLTextVerdict::Malformed, 1},
        {"byte-order mark", "\xEF\xBB\xBF<r/>", XMLTextVerdict::Whole, 0},
        {"closing tag with space and another name", "<r><a></b  ></r >", XMLTextVerdict::Whole, 2},
        {"text at the top", "x<r/>", XMLTextVerdict::Malformed, 0},
        {"closing tag at the top", "</r>", XMLTextVerdict::Malformed, 0},
        {"slash without its bracket", "<r/ >", XMLTextVerdict::Malformed, 0},
        {"attribute without a value", "<r a></r>", XMLTextVerdict::Malformed, 0},
        {"unterminated comment", "<r><!-- ->", XMLTextVerdict::Malformed, 1},
        {"unclosed element", "<r><a>", XMLTextVerdict::Malformed, 2},
        {"document type", "<!DOCTYPE r><r/>", XMLTextVerdict::Declaration, 0},
        {"other declaration", "<r><!ELEMENT r ANY></r>", XMLTextVerdict::Declaration, 1},
    };
    for (const Case& c : cases) {
        XMLTextShape shape = MeasureXMLText(c.text);
        EXPECT_EQ(shape.verdict, c.verdict) << c.name;
        EXPECT_EQ(shape.deepestOpen, c.deepestOpen) << c.name;
        EXPECT_EQ(CompareMeasureWithParser(c.text), "") << c.name;
    }
}

// Random texts from the pieces the grammar turns on: most are malformed
// somewhere, and the measure must stop exactly where the parser stops; the
// whole ones must give the same nodes and depth.
TEST(XmlTextShape, AgreesWithTheParserOnGeneratedTexts) {
    const std::vector<std::string> pieces = {
        "<",         ">",
        "/",         "/>",
        "</",        "<!--",
        "-->",       "<?",
        "?>",        "<![CDATA[",
        "]]>",       "\"",
        "'",         "=",
        " ",         "\n",
        "a",         "b",
        "x",         "&",
        "&amp;",     "&#",
        "&#x",       "1",
        "f",         ";",
        "?",         "!",
        "-",         "[",
        "]",         "<a>",
        "</a>",      "<a/>",
        "<a b='c'>", "<b c=\"",
        "xml ",      "\xEF\xBB\xBF",
        "\xFF",      std::string(1, '\0'),
    };
    std::mt19937 random(20261210);
    std::size_t whole = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string text;
        std::size_t count = 1 + random() % 40;
        for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        if (MeasureXMLText(text).verdict == XMLTextVerdict::Whole) ++whole;
        ASSERT_EQ(CompareMeasureWithParser(text), "") << "text: " << text;
    }
    // Enough of them are documents for the counts to be compared too.
    EXPECT_GT(whole, 400u);
}

// Every kept sample, of the formats and of the download manifests.
TEST(XmlTextShape, AgreesWithTheParserOnTheKeptSamples) {
    std::size_t checked = 0;
    for (const char* folder : {FORMATS_SAMPLES_DIR "/xml", FORMATS_SAMPLES_DIR "/../../download/samples/manifest"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // Only texts the parser can take without running out of stack.
            if (MeasureXMLText(text).deepestOpen > 1000) continue;
            EXPECT_EQ(CompareMeasureWithParser(text), "") << entry.path();
            ++checked;
        }
    }
    EXPECT_GT(checked, 10u);
}

}  // namespace
