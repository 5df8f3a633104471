/*
 * Tests the XMLParse document through gtest: loading from strings and files, typed attribute reads
 * and writes addressed by dotted paths, list and table helpers, node removal, cloning and saving.
 * Loaded and Text turn a string into a loaded document and dump the boost property tree back as
 * compact XML, so most checks compare the whole tree as one string. LogCapture swaps the log
 * callback for the length of a test so error lines can be searched. The file tests run on the
 * MachineTest fixture and check the written files through its Host, ReadHostFile and WriteHostFile
 * helpers. Most cases are table rows that stream their path or name into each failure message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "formats/xml/XMLParse.h"
#include "tests/support/MachineFixture.h"
#include "util/Log.h"

namespace {

using testsupport::MachineTest;

// One download element whose attributes cover valid, padded, negative, non-numeric, float, 64-bit
// and empty texts for the read tests, plus a url child holding item_0 so nested paths and
// element-only paths can be probed.
const char kDocument[] =
    "<download version=\"1\" size=\"12345\" name=\"pkg/x.exe\" neg=\"-9999999\" un=\"999999\" bad=\"12ab\""
    " spaced=\" 42 \" minus=\"-1\" f=\"1.5\" fs=\"-99999.9\" s=\"{__see_it_is_read_string_failed_}\""
    " big=\"18446744073709551615\" empty=\"\">"
    "<url size=\"2\"><item_0 value=\"https://a.example/download/x\"/></url>"
    "</download>";

// Parses with the explicit length and records a non-fatal failure, with the text, when
// LoadFromString does not return 1; the document is returned either way so the remaining checks of
// the test still run.
std::unique_ptr<XMLParse> Loaded(const std::string& text) {
    auto document = std::make_unique<XMLParse>();
    EXPECT_EQ(document->LoadFromString(text.data(), static_cast<std::int32_t>(text.size())), 1) << text;
    return document;
}

// The document as compact XML text (the writer's declaration dropped).
std::string Text(XMLParse& document) {
    // Uses write_xml's defaults, so there is no indentation, then drops everything up to and
    // including the "?>\n" ending the declaration, turning a dump of a single empty element into
    // just "<a/>".
    std::ostringstream out;
    boost::property_tree::write_xml(out, *document.GetTree());
    std::string text = out.str();
    return text.substr(text.find("?>\n") + 3);
}

// Collects what the install log receives while a test runs.
struct LogCapture {
    // Static so the plain function pointer Sink, which gets no context argument, can reach it;
    // only one capture can be active at a time.
    static inline std::string text;
    // Appends lines unchanged; the searches below expect each logged line to end in "\n".
    static int Sink(const char* line) {
        text += line;
        return 0;
    }
    // Clears text left by an earlier test before hooking the sink, so each test sees only its own
    // log lines.
    LogCapture() {
        text.clear();
        GetLog()->SetCallback(Sink);
    }
    // Unhooks the sink so later logging no longer lands in this buffer.
    ~LogCapture() { GetLog()->SetCallback(nullptr); }
};

// The last step of a path names an attribute of the element reached by the earlier steps. Every
// failing row expects -9999999 in the output, the same number a successful read of "neg" yields,
// so only the return value tells them apart; a path with no attribute step leaves the output
// alone.
TEST(XmlRead, SignedReadsUseTheirSentinel) {
    auto document = Loaded(kDocument);
    struct Case {
        const char* path;
        int result;
        std::int32_t value;
    } cases[] = {
        {"download.version", 1, 1},
        {"download.url.size", 1, 2},
        {"download.spaced", 1, 42},
        {"download.neg", 1, -9999999},  // a stored sentinel is still a value
        {"download.minus", 1, -1},
        {"download.missing", 0, -9999999},
        {"download.bad", 0, -9999999},
        {"download.f", 0, -9999999},
        {"download.empty", 0, -9999999},
        {"nothing.download.version", 0, -9999999},
        {"download.url.item_0", 0, -9999999},
        {"download", 0, 77},  // no attribute form: the value stays
    };
    for (const Case& c : cases) {
        // Starting at 77 lets the rows tell a written failure value from an untouched output.
        std::int32_t value = 77;
        EXPECT_EQ(document->ReadXML(c.path, &value), c.result) << c.path;
        EXPECT_EQ(value, c.value) << c.path;
    }
}

// Failed unsigned reads store 999999; "-1" counts as a failure rather than wrapping to a huge
// unsigned value.
TEST(XmlRead, UnsignedFloatAndStringReads) {
    LogCapture log;
    auto document = Loaded(kDocument);
    struct UnsignedCase {
        const char* path;
        int result;
        std::uint64_t value;
    } wide[] = {
        {"download.size", 1, 12345}, {"download.big", 1, UINT64_MAX},
        {"download.un", 1, 999999},  {"download.minus", 0, 999999},  // no wrap-around of negative texts
        {"download.bad", 0, 999999}, {"download.missing", 0, 999999},
    };
    for (const UnsignedCase& c : wide) {
        std::uint64_t value = 5;
        EXPECT_EQ(document->ReadXML(c.path, &value), c.result) << c.path;
        EXPECT_EQ(value, c.value) << c.path;
        std::uint32_t narrow = 5;
        // Only "big" exceeds 32 bits: 18446744073709551615 > 4294967295 makes fits false, so the
        // narrow read must return 0 and store 999999 instead of a truncated value.
        bool fits = c.value <= UINT32_MAX;
        EXPECT_EQ(document->ReadXML(c.path, &narrow), fits ? c.result : 0) << c.path;
        EXPECT_EQ(narrow, fits ? c.value : 999999u) << c.path;
    }
    std::uint32_t untouched = 5;
    // Reading an element path as unsigned leaves the output at 5 and logs the line searched for
    // below.
    EXPECT_EQ(document->ReadXML("download", &untouched), 0);
    EXPECT_EQ(untouched, 5u);
    EXPECT_NE(log.text.find("XMLParse: error read unsigned int from download\n"), std::string::npos) << log.text;

    float f = 0;
    EXPECT_EQ(document->ReadXML("download.f", &f), 1);
    EXPECT_EQ(f, 1.5f);
    // Compared as floats, so the parsed "-99999.9" must round to the same float as the literal.
    EXPECT_EQ(document->ReadXML("download.fs", &f), 1);
    EXPECT_EQ(f, -99999.9f);
    f = 0;
    EXPECT_EQ(document->ReadXML("download.missing", &f), 0);  // missing is a failure
    EXPECT_EQ(f, XML_READ_FAILED_FLOAT);

    // Unlike the numeric reads, an empty attribute reads as success with an empty string; only
    // missing attributes and element paths keep the old text.
    struct StringCase {
        const char* path;
        int result;
        const char* value;
    } texts[] = {
        {"download.name", 1, "pkg/x.exe"},
        {"download.url.item_0.value", 1, "https://a.example/download/x"},
        {"download.s", 1, "{__see_it_is_read_string_failed_}"},
        {"download.empty", 1, ""},
        {"download.missing", 0, "keep"},
        {"download", 0, "keep"},
    };
    for (const StringCase& c : texts) {
        std::string value = "keep";
        EXPECT_EQ(document->ReadXML(c.path, &value), c.result) << c.path;
        EXPECT_EQ(value, c.value) << c.path;
    }
}

// WriteXML creates every missing element on the path and overwrites an existing attribute in
// place; paths without a dot return 0 and change nothing.
TEST(XmlWrite, TypedWritesCreateStepsAndRefusePathsWithoutDot) {
    LogCapture log;
    XMLParse document;
    EXPECT_EQ(document.WriteXML("a.b", std::string("x")), 1);
    EXPECT_EQ(document.WriteXML("a.c.d", std::int32_t{-4}), 1);
    EXPECT_EQ(document.WriteXML("a.u", std::uint32_t{4294967295u}), 1);
    EXPECT_EQ(document.WriteXML("a.w", std::uint64_t{UINT64_MAX}), 1);
    EXPECT_EQ(document.WriteXML("a.f", 0.25f), 1);
    EXPECT_EQ(document.WriteXML("a.b", std::string("y")), 1);  // the existing attribute takes it
    // Attributes keep the order of their first write, so b stays first although last written, and
    // "a.c.d" produced the child element c carrying d.
    EXPECT_EQ(Text(document), "<a b=\"y\" u=\"4294967295\" w=\"18446744073709551615\" f=\"0.25\"><c d=\"-4\"/></a>");
    // Snapshot taken to prove the refused writes below leave the tree as it was.
    std::string before = Text(document);
    EXPECT_EQ(document.WriteXML("a", std::uint64_t{1}), 0);
    EXPECT_EQ(document.WriteXML("a", std::uint32_t{1}), 0);
    EXPECT_EQ(document.WriteXML("a", std::string("z")), 0);
    EXPECT_EQ(Text(document), before);
    // The log must hold one line naming uint64_t and one naming int for the refused writes.
    EXPECT_NE(log.text.find("XMLParse: error WriteXML uint64_t to a\n"), std::string::npos);
    EXPECT_NE(log.text.find("XMLParse: error WriteXML int to a\n"), std::string::npos);
    std::uint64_t wide = 0;
    // UINT64_MAX survives the trip through its decimal text.
    EXPECT_EQ(document.ReadXML("a.w", &wide), 1);
    EXPECT_EQ(wide, UINT64_MAX);
}

// Setters act on the first match: of the two e elements only the first gets a=9 and the new b, and
// SetXMLValue replaces its text "text". Missing elements such as x and v are appended under r.
TEST(XmlWrite, SettersReplaceInPlaceOrAppend) {
    auto document = Loaded("<r><e a=\"1\">text</e><e a=\"2\"/></r>");
    EXPECT_EQ(document->SetXMLAttr("r.e.a", std::int32_t{9}), 1);
    EXPECT_EQ(document->SetXMLAttr("r.e.b", std::string("new")), 1);
    EXPECT_EQ(document->SetXMLAttr("r.x.c", std::uint64_t{7}), 1);
    EXPECT_EQ(document->SetXMLValue("r.e", std::string("changed")), 1);
    EXPECT_EQ(document->SetXMLValue("r.v", 1.5f), 1);
    EXPECT_EQ(document->SetXMLAttr("r", std::uint32_t{1}), 0);  // no attribute without '.'
    EXPECT_EQ(Text(*document), "<r><e a=\"9\" b=\"new\">changed</e><e a=\"2\"/><x c=\"7\"/><v>1.5</v></r>");
}

// WriteXMLList drops the old item children and appends the new ones at the end, keeping b's
// attribute n and the other child, which therefore moves before the new items.
TEST(XmlList, WritesReplaceItemsAndKeepOtherChildren) {
    auto document = Loaded("<a><b n=\"1\"><item key=\"7\"/><other/><item key=\"8\"/><item key=\"9\"/></b></a>");
    std::vector<std::int32_t> values = {1, 2};
    EXPECT_EQ(document->WriteXMLList("a.b", &values), 1);
    EXPECT_EQ(Text(*document), "<a><b n=\"1\"><other/><item key=\"1\"/><item key=\"2\"/></b></a>");

    // The foreign child ends the read; what was read before it stays.
    std::vector<std::int32_t> read = {99};
    auto mixed = Loaded("<a><b><item key=\"4\"/><!-- note --><item key=\"5\"/><other/><item key=\"6\"/></b></a>");
    // The XML comment between items does not stop the read, and the initial 99 is cleared, leaving
    // 4 and 5.
    EXPECT_EQ(mixed->ReadXMLList("a.b", &read), 0);
    EXPECT_EQ(read, (std::vector<std::int32_t>{4, 5}));

    // The element's own attributes are ignored and padded keys such as " 3 " parse; an empty
    // element is a successful empty list, while a keyless item, a key "1x" or a missing element
    // fail with nothing read.
    struct Case {
        const char* xml;
        int result;
        std::vector<std::int32_t> values;
    } cases[] = {
        {"<a><b a=\"x\"><item key=\" 3 \"/><item key=\"-1\"/></b></a>", 1, {3, -1}},
        {"<a><b/></a>", 1, {}},
        {"<a><b><item/></b></a>", 0, {}},
        {"<a><b><item key=\"1x\"/></b></a>", 0, {}},
        {"<a/>", 0, {}},
    };
    for (const Case& c : cases) {
        // Every row starts from {42}, showing the vector is emptied even when the element is
        // missing.
        std::vector<std::int32_t> out = {42};
        EXPECT_EQ(Loaded(c.xml)->ReadXMLList("a.b", &out), c.result) << c.xml;
        EXPECT_EQ(out, c.values) << c.xml;
    }
}

TEST(XmlList, SettersCreateTheElementAndEveryTypeRoundTrips) {
    XMLParse document;
    std::vector<std::string> texts = {"x", "y z"};
    std::vector<float> floats = {0.5f, -2.25f};
    std::vector<std::int32_t> ints = {3, 5};
    // Missing element: the string write still succeeds, unlike the float write four lines down.
    EXPECT_EQ(document.WriteXMLList("c.texts", &texts), 1);  // missing: falls back to the setter
    EXPECT_EQ(document.SetXMLList("c.floats", &floats), 1);
    EXPECT_EQ(document.SetXMLList("c.ints", &ints), 1);
    EXPECT_EQ(document.WriteXMLList("c.none", &floats), 0);  // the other writes need the element
    // The float setter makes the list element as its text twin does; the
    // parent's attribute of the same name is not touched.
    XMLParse attributed;
    // Length 0 reads up to the terminating NUL.
    ASSERT_EQ(attributed.LoadFromString("<c floats=\"keep\"/>", 0), 1);
    EXPECT_EQ(attributed.SetXMLList("c.floats", &floats), 1);
    // The new floats element comes after the parent's attributes and leaves the attribute of the
    // same name at "keep".
    EXPECT_EQ(Text(attributed), "<c floats=\"keep\"><floats><item key=\"0.5\"/><item key=\"-2.25\"/></floats></c>");
    // Children appear in the order the lists were created.
    EXPECT_EQ(Text(document),
              "<c><texts><item key=\"x\"/><item key=\"y z\"/></texts>"
              "<floats><item key=\"0.5\"/><item key=\"-2.25\"/></floats>"
              "<ints><item key=\"3\"/><item key=\"5\"/></ints></c>");
    std::vector<std::string> readTexts;
    std::vector<float> readFloats;
    std::vector<std::int32_t> readInts;
    EXPECT_EQ(document.ReadXMLList("c.texts", &readTexts), 1);
    EXPECT_EQ(document.ReadXMLList("c.floats", &readFloats), 1);
    EXPECT_EQ(document.ReadXMLList("c.ints", &readInts), 1);
    EXPECT_EQ(readTexts, texts);
    // Exact equality holds because 0.5 and -2.25 are exact binary fractions and come back from
    // their written text unchanged.
    EXPECT_EQ(readFloats, floats);
    EXPECT_EQ(readInts, ints);
    // The string write and its setter end after one retry each.
    EXPECT_EQ(document.WriteXMLList("", &texts), 0);
    EXPECT_EQ(document.SetXMLList("", &texts), 0);
}

// Each row reloads the two-root text. A missing node still returns 1 with no change, only the
// first match of each step is removed, and empty steps in "a..b." are skipped, so it acts like
// "a.b".
TEST(XmlRemove, TakesTheFirstMatchOnly) {
    const char* xml = "<a x=\"1\"><b i=\"1\"/><b i=\"2\"/></a><a x=\"2\"/>";
    struct Case {
        const char* path;
        int result;
        const char* after;
    } cases[] = {
        {"a.missing", 1, "<a x=\"1\"><b i=\"1\"/><b i=\"2\"/></a><a x=\"2\"/>"},
        {"a.b", 1, "<a x=\"1\"><b i=\"2\"/></a><a x=\"2\"/>"},
        {"a", 1, "<a x=\"2\"/>"},
        {"a..b.", 1, "<a x=\"1\"><b i=\"2\"/></a><a x=\"2\"/>"},
    };
    for (const Case& c : cases) {
        auto document = Loaded(xml);
        EXPECT_EQ(document->RemoveXMLNode(c.path), c.result) << c.path;
        EXPECT_EQ(Text(*document), c.after) << c.path;
    }
    auto document = Loaded(xml);
    // RemoveXMLAttr also follows first matches: i goes from the first b of the first a, x from the
    // first a only, and a path without an attribute step returns 0.
    EXPECT_EQ(document->RemoveXMLAttr("a.b.i"), 1);
    EXPECT_EQ(document->RemoveXMLAttr("a.x"), 1);
    EXPECT_EQ(document->RemoveXMLAttr("a"), 0);
    EXPECT_EQ(Text(*document), "<a><b/><b i=\"2\"/></a><a x=\"2\"/>");
}

// LoadFromString reads only the given length and leaves the previous tree in place on any failure.
TEST(XmlLoad, HonoursTheLengthAndKeepsTheOldTreeOnFailure) {
    XMLParse document;
    // A buffer without a terminating NUL, with more bytes after the length.
    std::string manifest = "<m v=\"3\"/>";
    std::vector<char> bytes(manifest.begin(), manifest.end());
    // The trailing "<x" would make the text malformed if bytes past the length were read.
    bytes.insert(bytes.end(), {'<', 'x'});
    ASSERT_EQ(document.LoadFromString(bytes.data(), static_cast<std::int32_t>(manifest.size())), 1);
    // An array exactly as long as the text, with no room for a terminator.
    std::unique_ptr<char[]> exact(new char[manifest.size()]);
    std::copy(manifest.begin(), manifest.end(), exact.get());
    ASSERT_EQ(document.LoadFromString(exact.get(), static_cast<std::int32_t>(manifest.size())), 1);
    std::int32_t v = 0;
    EXPECT_EQ(document.ReadXML("m.v", &v), 1);
    EXPECT_EQ(v, 3);

    std::string deep;
    // XML_MAX_DEPTH nested d elements; the quoted '>' and the "<c>" inside a comment must not
    // count as tags, and the whole nest loads as one root child.
    for (int i = 0; i < XML_MAX_DEPTH; ++i) deep += "<d x='>'><!-- <c> --><s/>";
    for (int i = 0; i < XML_MAX_DEPTH; ++i) deep += "</d>";
    EXPECT_EQ(Loaded(deep)->GetTree()->size(), 1u);
    // One level more than the limit.
    std::string deeper = "<d>" + deep + "</d>";
    std::string hostile(3000000, 'a');
    // Replacing each 3-byte slot of the 3,000,000 'a's gives 1,000,000 unclosed "<a>" tags.
    for (std::size_t i = 0; i < hostile.size(); i += 3) hostile.replace(i, 3, "<a>");
    struct Case {
        const char* name;
        std::string text;
        std::int32_t length;
    } failures[] = {
        {"malformed", "<m v=\"1\"><n></m>", -2}, {"unclosed", "<m>", -2},  {"text after the length", "<m v=\"9\"/>", 4},
        {"negative length", "<m/>", -1},         {"too deep", deeper, -2}, {"very deep", hostile, -2},
    };
    for (const Case& c : failures) {
        // -2 stands for the full text size; for "text after the length", 4 cuts the text to "<m
        // v", which cannot parse.
        std::int32_t length = c.length == -2 ? static_cast<std::int32_t>(c.text.size()) : c.length;
        EXPECT_EQ(document.LoadFromString(c.text.data(), length), 0) << c.name;
        EXPECT_EQ(Text(document), "<m v=\"3\"/>") << c.name;
    }
    EXPECT_EQ(document.LoadFromString(nullptr, 0), 0);
    // IsLoaded reflects the last load attempt: it reads 0 here although the earlier tree is still
    // in place.
    EXPECT_EQ(document.IsLoaded(), 0);
}

// Texts the reader would turn into something other than the pre-load check
// measured: a document type declaration (its brackets hid closing tags from
// the depth count, and 25,000 levels then overflowed the stack), and more
// nodes than the memory bound allows. Each is refused; the old tree stays.
TEST(XmlLoad, RefusesDeclarationsAndTooManyNodes) {
    std::string hidden;
    // Each level opens a, then a declaration whose brackets hold a closing tag.
    for (int i = 0; i < 25000; ++i) hidden += "<a><!DOCTYPE [></x>]>";
    for (int i = 0; i < 25000; ++i) hidden += "</a>";
    std::string manyItems = "<m>";
    // XML_MAX_NODES / 3 + 1 items, each carrying one attribute.
    for (std::size_t i = 0; i < XML_MAX_NODES / 3 + 1; ++i) manyItems += "<i k=\"1\"/>";
    manyItems += "</m>";
    // Filling a blank buffer slot by slot avoids repeated appends: slot i covers 4 bytes starting
    // at 3 + 4 * i, right after "<m>", giving XML_MAX_NODES + 1 empty elements.
    std::string manyElements = "<m>" + std::string(4 * (XML_MAX_NODES + 1), ' ') + "</m>";
    for (std::size_t i = 0; i <= XML_MAX_NODES; ++i) manyElements.replace(3 + 4 * i, 4, "<e/>");
    struct Case {
        const char* name;
        std::string text;
    } failures[] = {
        {"brackets hiding closing tags", hidden},
        {"plain document type", "<!DOCTYPE m><m v=\"1\"/>"},
        {"document type with brackets", "<!DOCTYPE m [<!ENTITY e \"x\">]><m v=\"1\"/>"},
        {"other declaration", "<m><!ELEMENT m ANY></m>"},
        {"items past the node limit", manyItems},
        {"elements past the node limit", manyElements},
    };
    XMLParse document;
    // 10 is the exact length of the text.
    ASSERT_EQ(document.LoadFromString("<m v=\"3\"/>", 10), 1);
    for (const Case& c : failures) {
        EXPECT_EQ(document.LoadFromString(c.text.data(), static_cast<std::int32_t>(c.text.size())), 0) << c.name;
        EXPECT_EQ(Text(document), "<m v=\"3\"/>") << c.name;
    }
    // The largest manifest (a hash item per MiB of a 2 GiB package) is well inside the limit.
    std::string largest = "<download version=\"1\"><hash size=\"2048\">";
    // 2048 items, each with one 32-character value attribute.
    for (int i = 0; i < 2048; ++i) largest += "<item value=\"0123456789ABCDEF0123456789ABCDEF\"/>";
    largest += "</hash></download>";
    EXPECT_EQ(document.LoadFromString(largest.data(), static_cast<std::int32_t>(largest.size())), 1);
}

// Tags hidden from a pre-check that splits the text by rules of its own: a
// quote inside an element name (the reader takes it as a name character),
// and a comment or instruction opener that holds its own closer, followed by
// a CDATA opener that only the pre-check saw. Unclosed, 100,000 such levels
// overflowed the reader's stack; closed, a document passed both limits.
TEST(XmlLoad, RefusesLevelsAndNodesHiddenInNamesCommentsAndInstructions) {
    // Each form is a head and tail wrapped around the repeated levels or elements; the tail closes
    // what the head opened.
    struct Form {
        const char* name;
        std::string head;
        std::string tail;
    } forms[] = {
        {"quote in a name", "<x\">", "</x>"},
        {"comment opener", "<r><!--><![CDATA[-->", "]]></r>"},
        {"instruction opener", "<r><?><![CDATA[?>", "]]></r>"},
    };
    // Reserving the final size keeps the 100,000-piece builds to one allocation.
    auto repeat = [](const char* piece, std::size_t count) {
        std::string text;
        text.reserve(count * std::strlen(piece));
        for (std::size_t i = 0; i < count; ++i) text += piece;
        return text;
    };
    XMLParse document;
    ASSERT_EQ(document.LoadFromString("<m v=\"3\"/>", 10), 1);
    for (const Form& form : forms) {
        struct Case {
            const char* name;
            std::string text;
        } cases[] = {
            {"unclosed, 100,000 levels", form.head + repeat("<a>", 100000)},
            {"closed, 300 levels", form.head + repeat("<a>", 300) + repeat("</a>", 300) + form.tail},
            {"closed, 70,000 elements", form.head + repeat("<e/>", 70000) + form.tail},
        };
        // Every case must be refused and leave the three-byte-attribute baseline tree in place.
        for (const Case& c : cases) {
            EXPECT_EQ(document.LoadFromString(c.text.data(), static_cast<std::int32_t>(c.text.size())), 0)
                << form.name << ", " << c.name;
            // (Compared as a flag: a failure would print the whole document.)
            EXPECT_TRUE(Text(document) == "<m v=\"3\"/>") << form.name << ", " << c.name;
        }
        // The same forms within the limits load.
        std::string within = form.head + repeat("<a>", 200) + repeat("</a>", 200) + form.tail;
        EXPECT_EQ(document.LoadFromString(within.data(), static_cast<std::int32_t>(within.size())), 1) << form.name;
        // Restores the baseline so the next form's comparisons start from it.
        ASSERT_EQ(document.LoadFromString("<m v=\"3\"/>", 10), 1);
    }
}

// A length of 0 means "up to the terminator"; a text without an element is
// no document and never replaces the loaded one.
TEST(XmlLoad, LengthZeroReadsToTheTerminator) {
    XMLParse document;
    ASSERT_EQ(document.LoadFromString("<m v=\"3\"/>", 0), 1);
    std::int32_t v = 0;
    EXPECT_EQ(document.ReadXML("m.v", &v), 1);
    EXPECT_EQ(v, 3);
    // Each text is tried with length 0 and with its exact length; both must fail and keep the
    // loaded tree.
    for (const char* empty : {"", "   ", "<!-- only a comment -->", "<?xml version=\"1.0\"?>"}) {
        EXPECT_EQ(document.LoadFromString(empty, 0), 0) << empty;
        EXPECT_EQ(document.LoadFromString(empty, static_cast<std::int32_t>(std::strlen(empty))), 0) << empty;
        EXPECT_EQ(Text(document), "<m v=\"3\"/>") << empty;
    }
}

TEST(XmlDocument, CloneAndFactory) {
    boost::shared_ptr<IXMLParse> document;
    // CreateXMLParse fills the shared pointer and reports S_OK.
    ASSERT_EQ(CreateXMLParse(document), S_OK);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->LoadFromString("<a b=\"1\"/>", 10), 1);
    // Clone returns a raw pointer, owned here by the unique_ptr.
    std::unique_ptr<IXMLParse> copy(document->Clone());
    ASSERT_TRUE(copy);
    // Writing to the copy must leave the original's b at 1, and the two trees are separate
    // objects.
    EXPECT_EQ(copy->WriteXML("a.b", std::int32_t{2}), 1);
    std::int32_t original = 0;
    EXPECT_EQ(document->ReadXML("a.b", &original), 1);
    EXPECT_EQ(original, 1);
    EXPECT_NE(copy->GetTree(), document->GetTree());
}

class XmlFileTest : public MachineTest {};

// Save without a path from an earlier file load returns 0. SaveToFile creates the missing folders,
// writes the utf-8 declaration, indents children with one tab and escapes "&"; no ".tmp" file may
// remain.
TEST_F(XmlFileTest, SaveWritesTheDeclarationAndTabsIntoNewFolders) {
    XMLParse document;
    ASSERT_EQ(document.WriteXML("root.child.leaf", std::string("v")), 1);
    ASSERT_EQ(document.SetXMLValue("root.text", std::string("a & b")), 1);
    const std::wstring path = L"C:\\Users\\User\\Documents\\New Folder\\deeper\\doc.xml";
    EXPECT_EQ(document.Save(), 0);  // no file path before a file load
    ASSERT_EQ(document.SaveToFile(path), 1);
    EXPECT_EQ(ReadHostFile(Host(path)),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<root>\n"
              "\t<child leaf=\"v\"/>\n"
              "\t<text>a &amp; b</text>\n"
              "</root>\n");
    EXPECT_FALSE(std::filesystem::exists(Host(path + L".tmp")));

    XMLParse reloaded;
    ASSERT_EQ(reloaded.LoadFromFile(path), 1);
    EXPECT_EQ(reloaded.IsLoaded(), 1);
    std::string leaf;
    EXPECT_EQ(reloaded.ReadXML("root.child.leaf", &leaf), 1);
    EXPECT_EQ(leaf, "v");
    EXPECT_EQ(reloaded.WriteXML("root.child.leaf", std::string("w")), 1);
    // After LoadFromFile, Save writes back to the path that was loaded.
    EXPECT_EQ(reloaded.Save(), 1);
    EXPECT_NE(ReadHostFile(Host(path)).find("leaf=\"w\""), std::string::npos);
}

TEST_F(XmlFileTest, FileFailuresAreReported) {
    XMLParse document;
    ASSERT_EQ(document.WriteXML("a.b", std::string("1")), 1);
    const std::wstring folder = L"C:\\Users\\User\\Documents\\taken";
    ASSERT_EQ(document.SaveToFile(folder + L"\\inner.xml"), 1);
    // The target is a folder: nothing is replaced and no temporary stays.
    EXPECT_EQ(document.SaveToFile(folder), 0);
    EXPECT_FALSE(std::filesystem::exists(Host(folder + L".tmp")));
    // A file stands where a folder is needed.
    EXPECT_EQ(document.SaveToFile(folder + L"\\inner.xml\\x.xml"), 0);
    EXPECT_EQ(document.LoadFromFile(L"C:\\Users\\User\\Documents\\absent.xml"), 0);
    WriteHostFile(Host(L"C:\\Users\\User\\Documents\\broken.xml"), "<a><b></a>");
    EXPECT_EQ(document.LoadFromFile(L"C:\\Users\\User\\Documents\\broken.xml"), 0);
    // The failed loads set IsLoaded to 0, yet the tree written earlier still answers reads.
    EXPECT_EQ(document.IsLoaded(), 0);
    std::string b;
    EXPECT_EQ(document.ReadXML("a.b", &b), 1);  // the old tree is still there
}

TEST(XmlTable, RoundTripsRowsWithTheirKeys) {
    auto document = Loaded("<cfg><rows/></cfg>");
    // Column numbers map to attribute names; a name containing a dot is used as written.
    XMLColumnMap columns = {{0, "name"}, {1, "size"}, {2, "file.ext"}};
    XMLTable table = {
        {"b", {{0, "second"}, {1, "20"}}},
        {"a", {{0, "first"}, {1, "10"}, {2, "x.7z"}}},
    };
    // Items are written in key order, a before b although b was listed first, with key first and
    // then the cells in column order.
    ASSERT_EQ(document->WriteXMLTable("cfg.rows", columns, &table), S_OK);
    EXPECT_EQ(Text(*document),
              "<cfg><rows><item key=\"a\" name=\"first\" size=\"10\" file.ext=\"x.7z\"/>"
              "<item key=\"b\" name=\"second\" size=\"20\"/></rows></cfg>");
    XMLTable read;
    // The default "-" fills b's missing column 2.
    ASSERT_EQ(document->ReadXMLTable("cfg.rows", columns, &read, "-"), S_OK);
    XMLTable expected = {
        {"a", {{0, "first"}, {1, "10"}, {2, "x.7z"}}},
        {"b", {{0, "second"}, {1, "20"}, {2, "-"}}},
    };
    EXPECT_EQ(read, expected);

    XMLTable unnamed = {{"c", {{5, "lost"}}}};
    // A cell whose column has no name, or a missing element, gives E_FAIL and leaves the rows as
    // they were.
    EXPECT_EQ(document->WriteXMLTable("cfg.rows", columns, &unnamed), E_FAIL);
    EXPECT_EQ(document->WriteXMLTable("cfg.none", columns, &table), E_FAIL);
    ASSERT_EQ(document->ReadXMLTable("cfg.rows", columns, &read, "-"), S_OK);
    EXPECT_EQ(read, expected);  // the refused writes changed nothing
}

// Rows keep the first item of a repeated key (c=1 wins over c=2); a keyless item gets the default
// "?" as key; the gap at column 1, absent from the map, gets the default too, and the old "old"
// row is cleared.
TEST(XmlTable, ReadFillsGapsAndKeepsTheFirstRowOfAKey) {
    auto document = Loaded(
        "<t><item key=\"k\" c=\"1\"/><!-- c --><item key=\"k\" c=\"2\"/><item c=\"3\"/><row/><item key=\"z\"/></t>");
    XMLColumnMap columns = {{0, "c"}, {2, "d"}};
    XMLTable table = {{"old", {}}};
    ASSERT_EQ(document->ReadXMLTable("t", columns, &table, "?"), S_OK);
    XMLTable expected = {
        {"k", {{0, "1"}, {1, "?"}, {2, "?"}}},
        {"?", {{0, "3"}, {1, "?"}, {2, "?"}}},
        {"z", {{0, "?"}, {1, "?"}, {2, "?"}}},
    };
    EXPECT_EQ(table, expected);
    XMLTable untouched = {{"old", {}}};
    // A missing element gives E_FAIL and leaves the table untouched.
    EXPECT_EQ(document->ReadXMLTable("t.none", columns, &untouched, "?"), E_FAIL);
    EXPECT_EQ(untouched.count("old"), 1u);

    // A sparse map: the cells 0 and 1 (one per column, the gap given the
    // default), and the named column 5 besides; no cells 2 to 4.
    auto sparse = Loaded("<t><item key=\"k\" a=\"A\" f=\"F\"/></t>");
    XMLTable read;
    ASSERT_EQ(sparse->ReadXMLTable("t", {{0, "a"}, {5, "f"}}, &read, "?"), S_OK);
    EXPECT_EQ(read, (XMLTable{{"k", {{0, "A"}, {1, "?"}, {5, "F"}}}}));
}

}  // namespace
