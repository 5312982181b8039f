// The loader's own units, tested directly: UTF-8 validation and repair, the attribute decoder, and the packed
// places of the findings a report only counts.
#include "load/counted_places.h"
#include "load/libxml_entities.h"
#include "load/refusal.h"
#include "load/load_limits.h"
#include "load/load_utf8.h"

#include <orvane/types.h>

#include <gtest/gtest.h>

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using orvane::detail::AttributeDecoder;
using orvane::detail::EntityBudget;
using orvane::detail::firstInvalidUtf8;
using orvane::detail::repairUtf8;
using orvane::detail::Utf8Repair;

struct Utf8Case {
    const char* what;
    std::string text;
    std::size_t firstInvalid;
};

TEST(Utf8, FirstInvalidIsTheFirstByteOfAnIllFormedSequence) {
    const std::string ascii20(20, 'a');
    const Utf8Case cases[] = {
        {"empty", "", 0},
        {"ASCII", "abc", 3},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9},
        {"a stray continuation byte", "a\x80", 1},
        {"an overlong two-byte sequence", "a\xC0\x80", 1},
        {"an overlong three-byte sequence", "\xE0\x80\x80", 0},
        {"a surrogate", "ab\xED\xA0\x80", 2},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"the last code point", "\xF4\x8F\xBF\xBF", 4},
        {"cut off at the end", "a\xE2\x82", 1},
        {"after a run of ASCII longer than the 16-byte step", ascii20 + "\xFF", 20},
        {"after 16 bytes of ASCII exactly", ascii20.substr(0, 16) + "\xC3\xA9\xFE", 18},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstInvalidUtf8(c.text), c.firstInvalid);
    }
}

struct RepairCase {
    const char* what;
    std::string text;
    std::string repaired;
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // bytes and U+FFFDs of each run, in order
};

// Each maximal subpart becomes one U+FFFD; subparts side by side are one run, so that a long run of bad
// bytes is one entry (and one finding).
TEST(Utf8, RepairReplacesEachMaximalSubpartByOneReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    std::string manyFffd;
    for (int i = 0; i < 5000; ++i) manyFffd += fffd;
    const RepairCase cases[] = {
        {"a truncated sequence is one subpart", "a\xE2\x82" "b", "a" + fffd + "b", {{2, 1}}},
        {"an overlong lead byte is no lead: each byte is one", "\xC0\xAF", fffd + fffd, {{2, 2}}},
        {"past U+10FFFF: the lead, then each stray byte", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, {{4, 4}}},
        {"a surrogate: each byte", "\xED\xA0\x80", fffd + fffd + fffd, {{3, 3}}},
        {"valid text between repairs is kept", "\xFF\xC3\xA9x\xFE", fffd + "\xC3\xA9x" + fffd, {{1, 1}, {1, 1}}},
        {"cut off at the very end", "ok\xF0\x9F\x98", "ok" + fffd, {{3, 1}}},
        {"5,000 stray bytes are one run", std::string(5000, '\xFC'), manyFffd, {{5000, 5000}}},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Utf8Repair> repairs;
        const std::string repaired = repairUtf8(c.text, firstInvalidUtf8(c.text), &repairs);
        EXPECT_EQ(repaired, c.repaired);
        EXPECT_EQ(firstInvalidUtf8(repaired), repaired.size());
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (const Utf8Repair& r : repairs) {
            runs.emplace_back(r.length, r.count);
            EXPECT_EQ(repaired.substr(r.at, fffd.size() * r.count), manyFffd.substr(0, fffd.size() * r.count));
        }
        EXPECT_EQ(runs, c.runs);
        ASSERT_FALSE(repairs.empty());
        EXPECT_EQ(repairs.front().first, static_cast<unsigned char>(c.text[firstInvalidUtf8(c.text)]));
        EXPECT_EQ(repairUtf8(c.text, firstInvalidUtf8(c.text)), repaired);  // the same without the list
    }
}

// The input gate's repair for the parser: characters XML does not allow become U+FFFD as ill-formed bytes
// do (NUL stays: it ends a load), so that no libxml2 version sees one, and the size is known beforehand.
TEST(Utf8, XmlTextRepairReplacesCharactersXmlDoesNotAllow) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::string text;
        std::string repaired;
        std::vector<char32_t> characters;  // of the repairs, 0 for ill-formed bytes
    } cases[] = {
        {"a control character", "a\x01z", "a" + fffd + "z", {0x1}},
        {"TAB, LF and CR stay", "a\t\n\rz", "a\t\n\rz", {}},
        {"NUL stays", std::string("a\0z", 3), std::string("a\0z", 3), {}},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd, {0xFFFE, 0xFFFF}},
        {"U+FFFD stays", fffd, fffd, {}},
        {"after 16 printable bytes", std::string(16, 'a') + "\x1F", std::string(16, 'a') + fffd, {0x1F}},
        {"among TABs and LFs in one block of 16", "\t\n\t\x7F\x1B" + std::string(15, 'a'), "\t\n\t\x7F" + fffd + std::string(15, 'a'), {0x1B}},
        {"ill-formed bytes too", "\xFF\x02", fffd + fffd, {0, 0x2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t first = orvane::detail::firstNotXmlText(c.text);
        std::vector<Utf8Repair> repairs;
        const std::string repaired = orvane::detail::repairXmlText(c.text, first, &repairs);
        EXPECT_EQ(repaired, c.repaired);
        EXPECT_EQ(orvane::detail::repairedXmlTextSize(c.text, first), repaired.size());
        std::vector<char32_t> characters;
        for (const Utf8Repair& r : repairs) characters.push_back(r.character);
        EXPECT_EQ(characters, c.characters);
    }
}

// libxml2 2.9 ends an attribute value at a '<', later versions keep it: the gate finds each '<' inside a
// quoted value of a start tag, and nowhere else.
TEST(InputGate, FindsLessThanInsideAttributeValuesOnly) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::size_t> found;
    } cases[] = {
        {"a well-formed document", "<a x=\"1\"><b/>t</a>", {}},
        {"one in a value", "<a x=\"1<2\"/>", {7}},
        {"in the second value, single quotes", "<a x='1' y='<<'/>", {12, 13}},
        {"in text", "<a>1 < 2</a>", {}},
        {"in a comment and a CDATA section", "<a><!-- x=\"<\" --><![CDATA[ y=\"<\" ]]></a>", {}},
        {"in the DOCTYPE", "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a x=\"<\"/>", {39}},
        {"a value that never closes", "<a x=\"<b/>", {}},
        {"values before the tag breaks", "<a x=\"<\" y/>", {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(orvane::detail::lessThanInAttributeValues(c.text), c.found);
    }
    // An opening quote that nothing closes, before a later tag: libxml2 versions end its value apart.
    const std::string unclosed = "<a><b x=\"1<c/></a>";
    EXPECT_EQ(orvane::detail::attributeValueSpots(unclosed).unclosedQuotes, std::vector<std::size_t>{8});
    EXPECT_TRUE(orvane::detail::attributeValueSpots(unclosed).lessThan.empty());
}

// A parser context with a document that declares entities, as the loader's decoder sees it mid-parse.
class AttributeDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = xmlNewParserCtxt();
        ASSERT_NE(context_, nullptr);
        doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        xmlCreateIntSubset(doc_, reinterpret_cast<const xmlChar*>("Object"), nullptr, nullptr);
        context_->myDoc = doc_;
        declare("tab", "1\t2\n3");
        declare("twice", "&tab;|&tab;");
        declare("big", std::string(100, 'x'));
        declare("loop", "&loop;");
        declare("bigTwice", "&big;&big;");
    }
    void TearDown() override {
        context_->myDoc = nullptr;
        xmlFreeParserCtxt(context_);
        xmlFreeDoc(doc_);
    }
    void declare(const char* name, const std::string& text) {
        xmlAddDocEntity(doc_, reinterpret_cast<const xmlChar*>(name), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                        reinterpret_cast<const xmlChar*>(text.c_str()));
    }
    std::string decode(std::string_view raw, std::size_t budget = 1000, bool defaulted = false) {
        EntityBudget spent(budget);
        AttributeDecoder decoder(spent);
        decoder.attach(context_);
        std::string out = "left over";
        decoder.decode(raw, out, defaulted);
        return out;
    }

    xmlParserCtxtPtr context_ = nullptr;
    xmlDocPtr doc_ = nullptr;
};

TEST_F(AttributeDecoderTest, ExpandsReferencesByTheRulesForAttributeValues) {
    const struct {
        const char* raw;
        std::string text;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a&#38;b", "a&b"},
        {"&#x41;&#66;&#x20AC;", "AB\xE2\x82\xAC"},
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"[&#0;&#xFFFE;&#xD800;&#x110000;]", "[]"},  // no XML character: nothing
        {"&#9;&#10;", "\t\n"},                         // a reference keeps its whitespace
        {"x&undeclared;y", "xy"},
        {"a&b", "a&b"},                                // no ';': the rest as it is
        {"&tab;", "1 2 3"},                            // whitespace of replacement text is a space
        {"&twice;", "1 2 3|1 2 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(decode(c.raw), c.text);
    }
}

// A reference written in the value was counted when the parser looked it up: the decoder counts what it
// expands beyond that (nested references, and the references of a value the DOCTYPE defaulted).
TEST_F(AttributeDecoderTest, ReplacementTextPastTheBudgetOrNestedTooDeepThrows) {
    using orvane::detail::Refused;
    EXPECT_EQ(decode("&big;", 0), std::string(100, 'x'));
    EXPECT_EQ(decode("&bigTwice;", 200), std::string(200, 'x'));
    EXPECT_THROW(decode("&bigTwice;", 199), Refused);
    EXPECT_EQ(decode("&big;", 100, true), std::string(100, 'x'));
    EXPECT_THROW(decode("&big;", 99, true), Refused);
    EXPECT_THROW(decode("&big;&big;", 150, true), Refused);  // the budget spans references
    EXPECT_THROW(decode("&loop;"), Refused);
}

}  // namespace

namespace {

// Every place comes back as it went in, in order: same line a column on, lines on, back to an earlier place,
// the largest numbers, and enough of them to fill several blocks.
TEST(CountedPlaces, GiveBackEveryPlaceInOrder) {
    using orvane::detail::FindingPlace;
    std::vector<FindingPlace> places = {{1, 1}, {1, 2}, {1, 2}, {1, 1}, {3, 7}, {2, 900}, {UINT32_MAX, UINT32_MAX},
                                        {1, UINT32_MAX}, {UINT32_MAX, 1}, {1, 1}};
    for (std::uint32_t i = 0; i < 200000; ++i) places.emplace_back(10 + i / 7, 1 + (i * 2654435761u) % 100000);
    orvane::detail::CountedPlaces counted;
    for (const FindingPlace& p : places) counted.add(p);
    std::vector<FindingPlace> back;
    counted.forEach([&](const FindingPlace& p) { back.push_back(p); });
    EXPECT_EQ(counted.size(), places.size());
    EXPECT_TRUE(back == places);
    counted.clear();
    EXPECT_TRUE(counted.empty());
    counted.add({5, 5});
    back.clear();
    counted.forEach([&](const FindingPlace& p) { back.push_back(p); });
    EXPECT_EQ(back, (std::vector<FindingPlace>{{5, 5}}));
}

}  // namespace
