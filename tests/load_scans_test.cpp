// The loader's input scans against their byte-at-a-time reference (scan_reference.h): the fast paths must
// give the same answer on every input, so the table holds the shapes that stop them and random texts mix
// those shapes at every alignment.
#include "common/utf8.h"
#include "load/load_limits.h"
#include "load/load_utf8.h"
#include "scan_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvane::detail;

// Every scan, fast and reference, on one text.
void expectSameScans(const std::string& text) {
    // A failed ASSERT_* leaves only this function, not the test that called it: a test that loops
    // over texts goes on to the next one unless it checks HasFatalFailure() itself.
    ASSERT_EQ(firstNotXmlText(text), orvane_reference::firstNotXmlText(text));
    ASSERT_EQ(firstInvalidUtf8(text), orvane_reference::firstInvalidUtf8(text));
    const std::size_t crowded = orvane_reference::firstCrowdedStartTag(text);
    ASSERT_EQ(firstCrowdedStartTag(text), crowded);
    const AttributeValueSpots spots = orvane_reference::attributeValueSpots(text);
    const AttributeValueSpots fast = attributeValueSpots(text);
    ASSERT_EQ(fast.lessThan, spots.lessThan);
    ASSERT_EQ(fast.unclosedQuotes, spots.unclosedQuotes);
    // scanStartTags answers both questions in one call. When it finds a crowded tag, its two lists
    // must be empty even where the separate scan finds spots, so the reference's lists are
    // expected only when crowded is npos.
    const StartTagFindings both = scanStartTags(text);
    ASSERT_EQ(both.crowded, crowded);
    ASSERT_EQ(both.spots.lessThan, crowded == std::string::npos ? spots.lessThan : std::vector<std::size_t>{});
    ASSERT_EQ(both.spots.unclosedQuotes, crowded == std::string::npos ? spots.unclosedQuotes : std::vector<std::size_t>{});
    ASSERT_EQ(doctypeSpan(text), orvane_reference::doctypeSpan(text));
}

std::string repeat(std::string_view s, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += s;
    return out;
}

// A start tag with that many attributes.
std::string tagWith(std::size_t attributes) {
    std::string s = "<a";
    for (std::size_t i = 0; i < attributes; ++i) s += " a" + std::to_string(i) + "=\"v\"";
    return s + "/>";
}

// Pieces the random texts are made of: markup of every kind, quotes and '<' where they are no markup, and
// UTF-8 of every length, well-formed or not.
const std::vector<std::string>& pieces() {
    // Built once and shared by all rounds. Several pieces open a comment, a CDATA section or a
    // quoted value and never close it, so whatever comes next lands inside. The NUL piece is made
    // with a count, because a plain literal would give an empty string.
    static const std::vector<std::string> p = {
        "<a>", "</a>", "<b x=\"1\" y='2'>", "<c/>", "<d z=\"a<b\">", "<e q='<'/>", "<f w=\"open>", "<g v='x",
        "text ", "it's ", "say \"hi\" ", "a > b ", "<!-- c < \" ' -->", "<!-- open", "<![CDATA[ < \" ' ]]>",
        "<![CDATA[", "<?pi a=\"<\" ?>", "<?pi", "<!DOCTYPE r [<!ATTLIST r a CDATA \"<x\"> <!-- ] --> ]>",
        "<!DOCTYPE r SYSTEM \"a>b\">", "<!DOCTYPEr>", "<!ELEMENT r ANY>", "<!x>", "&lt;", "&amp;", "\"", "'", "<",
        ">", "=", " ", "\t", "\n", "\r", std::string(1, '\0'), "\x01", "\x1F", "\x7F", "\xC3\xA4", "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xBF\xBD", "\xED\xA0\x80", "\xC0\xAF", "\xE0\x80\xAF",
        "\xF4\x90\x80\x80", "\xF5", "\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xFF", "\xC2\x85",
        repeat("plain ascii text ", 5), repeat("\xE6\x9D\xB1", 7),
    };
    return p;
}

TEST(LoadScans, MatchTheReferenceOnTrickyTexts) {
    // The text with a NUL passes its length, 8, since the literal alone would stop after three
    // bytes. The tags with kMaxAttributes and kMaxAttributes + 1 attributes stand on either side
    // of that limit. In the last text the three-byte character begins at offset 63, so it
    // straddles a 64-byte boundary, and the bad byte comes at offset 130.
    const std::vector<std::string> cases = {
        "",
        "<",
        "<a",
        "<a b=\"",
        "<a b='<'>",
        "<r><a b=\"x<y\" c='<'/></r>",
        "<r a=\"unclosed></r>",
        "<r a='x\"y'/><s b=\"x'y\"/>",
        "<!-- <a b=\"<\"> --><r/>",
        "<![CDATA[<a b=\"<\">]]><r/>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ATTLIST r a CDATA \"x<y\">]><r a=\"<\"/>",
        "\xEF\xBB\xBF<!DOCTYPE r [ <!ENTITY e \"]>\"> ]><r/>",
        "<r>\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80</r>",
        "<r>\xED\xA0\x80\xC0\xAF\xF4\x90\x80\x80\xEF\xBF\xBE</r>",
        std::string("<r>\0</r>", 8),
        tagWith(kMaxAttributes),
        tagWith(kMaxAttributes + 1),
        "<!-- " + tagWith(kMaxAttributes + 1) + " --><r/>",
        "<r>" + repeat("x", 50000) + "</r>" + tagWith(kMaxAttributes + 1),
        "<r>" + repeat("\xE2\x82\xAC", 20000) + "<",
        "<!DOCTYPE r [<!ATTLIST r " + repeat("a CDATA \"d\" ", kMaxAttributes + 1) + ">]><r/>",
        repeat("\xC3\xA4", 40) + "\x01",
        repeat("a", 63) + "\xE2\x82\xAC" + repeat("b", 64) + "\xFF",
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        expectSameScans(cases[i]);
    }
}

TEST(LoadScans, MatchTheReferenceOnRandomTexts) {
    // The seed is fixed and the standard lays down what std::mt19937 returns, so the round number
    // in a failure's trace is enough to rebuild its text, as long as the pieces and the order of
    // the draws stay the same.
    std::mt19937 random(20240601);
    const auto& p = pieces();
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t count = random() % 60;
        for (std::size_t i = 0; i < count; ++i) text += p[random() % p.size()];
        // Mutations: bytes flipped, inserted or cut, so that sequences break at every offset.
        const std::size_t mutations = text.empty() ? 0 : random() % 4;
        // The text is checked again before each mutation because an erase can take its last byte,
        // and random() % 0 would be undefined.
        for (std::size_t m = 0; m < mutations && !text.empty(); ++m) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = static_cast<char>(random()); break;
            case 1: text.insert(at, 1, static_cast<char>(random())); break;
            default: text.erase(at, 1); break;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        expectSameScans(text);
        // Ends the test at the first mismatch; without it, up to 20,000 rounds could each report
        // their own.
        if (HasFatalFailure()) return;
    }
}

TEST(LoadScans, MatchTheReferenceOnTheFuzzCorpus) {
    std::size_t files = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(ORVANE_FUZZ_DIR) / kind;
        // A missing folder is skipped, but the count after the loops fails the test if neither
        // folder held a file, so an empty run cannot pass.
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            SCOPED_TRACE(entry.path().string());
            expectSameScans(text);
            ++files;
        }
    }
    EXPECT_GT(files, 0u);
}

TEST(Utf8, EncodesEveryCodePointAsItsDecoderReadsIt) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string s;
        appendUtf8(s, cp);
        char32_t back = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        // The decoder must consume exactly the bytes the encoder wrote, from one for U+0000 to
        // four for U+10FFFF, so a wrong length fails even if the value comes back right.
        ASSERT_EQ(decodeUtf8(p, s.size(), back), s.size()) << std::hex << static_cast<std::uint32_t>(cp);
        ASSERT_EQ(static_cast<std::uint32_t>(back), static_cast<std::uint32_t>(cp));
        ASSERT_EQ(utf8Characters(s), 1u);
    }
}

TEST(Utf8, PlacesCountCharactersAndLines) {
    struct Case {
        std::string text;
        std::size_t line, column;
    };
    const std::string longLine = repeat("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", 100);  // 400 characters
    const std::vector<Case> cases = {
        {"", 1, 1},
        {"abc", 1, 4},
        {"a\nb", 2, 2},
        {"\n\n", 3, 1},
        {"\xC3\xA4\xE2\x82\xAC", 1, 3},
        {longLine, 1, 401},
        {longLine + "\n" + longLine + "x", 2, 402},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        TextPlace place;
        place.advance(c.text);
        EXPECT_EQ(place.line, c.line);
        EXPECT_EQ(place.column, c.column);
        // Moving in two steps lands on the same place.
        TextPlace split;
        // The cut is made by bytes, yet it falls between characters in each case: after 2 of 5
        // bytes, after 500 of 1000, and in the last case after 1001 of 2002, just past the line
        // feed.
        split.advance(std::string_view(c.text).substr(0, c.text.size() / 2));
        split.advance(std::string_view(c.text).substr(c.text.size() / 2));
        EXPECT_EQ(split.line, c.line);
        EXPECT_EQ(split.column, c.column);
    }
}

}  // namespace
