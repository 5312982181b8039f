// Hostile and broken input: external entities, expansion bombs, deep nesting, huge text, bad bytes,
// early parser stops. Every case must end quickly with bounded memory and an honest result.
#include <orvane/orvane.h>

#include <gtest/gtest.h>
#include <libxml/xmlversion.h>

#include "checks.h"
#include "test_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using namespace orvane;

namespace {

using orvane::fuzzcheck::isValidUtf8;
using orvane::testing::dump;
using orvane::testing::fixture;
using orvane::testing::Load;
using orvane::testing::loadWithLog;

// Every name, type, attribute and value in the tree.
std::string allText(const Load& l) { return dump(l.manager.rootItem()); }

// Puts that many Object elements inside each other and one Property in the innermost, so the
// elements reach levels + 1 below Doc. Each Object is named n, which is the key chainLength
// follows.
std::string nested(std::size_t levels) {
    std::string s = "<Doc>";
    for (std::size_t i = 0; i < levels; ++i) s += "<Object type=\"t\" name=\"n\">";
    s += "<Property name=\"Leaf\">1</Property>";
    for (std::size_t i = 0; i < levels; ++i) s += "</Object>";
    return s + "</Doc>";
}

// Counts the links from the root down through the children stored under the key n; the first item
// without one ends the walk. A loop does this without using stack for each of the 1,999 links.
std::size_t chainLength(const Load& l) {
    std::size_t n = 0;
    std::shared_ptr<OrvaneItem> at = l.manager.rootItem();
    while (const auto* next = at->childeren().get("n")) {
        at = *next;
        ++n;
    }
    return n;
}

// A folder for the files that the tested texts point at, removed with its contents when the object
// ends. The process id keeps test programs running side by side apart; within one process there
// should be one object at a time, as all would share the same path.
class TempDir {
public:
    TempDir() : path_(std::filesystem::temp_directory_path() / ("orvane-xxe-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // The stream is a temporary that ends with its statement, so the text is flushed and the file
    // closed before the path is returned.
    std::filesystem::path file(const char* name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

}  // namespace

TEST(Hostile, ExternalEntitiesAndDtdsAreNeverRead) {
    TempDir dir;
    // The marker stands only in the files on disk, not in the four documents, so finding it in the
    // tree means that a file was read.
    const std::string marker = "MARKER-7f3a";
    const std::string url = "file://" + dir.file("marker.txt", marker).string();
    const std::string dtd = "file://" + dir.file("ext.dtd", "<!ENTITY leak \"" + marker + "\">").string();
    // The routes to an outside file: a general entity in a property value and directly in an
    // Object, an external DTD subset, and a parameter entity that pulls in the same DTD. The last
    // two can show the marker only through leak, which ext.dtd declares.
    const std::string cases[] = {
        "<!DOCTYPE Doc [<!ENTITY x SYSTEM \"" + url + "\">]><Doc><Property name=\"A\">[&x;]</Property></Doc>",
        "<!DOCTYPE Doc [<!ENTITY x SYSTEM \"" + url + "\">]><Doc><Object type=\"t\" name=\"O\">&x;</Object></Doc>",
        "<!DOCTYPE Doc SYSTEM \"" + dtd + "\"><Doc><Property name=\"A\">[&leak;]</Property></Doc>",
        "<!DOCTYPE Doc [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><Doc><Property name=\"A\">[&leak;]</Property></Doc>",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        Load l = loadWithLog(text);
        EXPECT_EQ(allText(l).find(marker), std::string::npos);
        // Whether such a text loads is left open; what is fixed is that a success logs nothing and
        // a failure logs exactly one message.
        EXPECT_EQ(l.log.size(), l.ok ? 0u : 1u);
    }
}

TEST(Hostile, BillionLaughsEndsWithBoundedContent) {
    const std::string text = fixture("hostile_billion_laughs.xml");
    Load l = loadWithLog(text);
    EXPECT_LT(allText(l).size(), text.size() + (std::size_t{1} << 20));
    // Its expansion passes the budget (or, first, libxml2's own bound since 2.13); the message names the place
    // of the reference in the document, not one inside entity text.
    EXPECT_FALSE(l.ok);
    // This has to be an ASSERT: the checks after it read log[0], which an empty log does not have.
    ASSERT_EQ(l.log.size(), 1u);
    EXPECT_NE(l.log[0].find("entity references expand to more"), std::string::npos) << l.log[0];
    EXPECT_NE(l.log[0].find("at line 5, column 31"), std::string::npos) << l.log[0];
}

TEST(Hostile, EntityAmplificationStopsTheLoad) {
    // 102,400 bytes referenced 10,000 times: a document of some 132 KB that would expand to
    // 1,024,000,000 bytes. The one entity is flat, so there is no loop or deep nesting to report,
    // only the amount.
    const std::string big(100 * 1024, 'x');
    std::string references;
    for (int i = 0; i < 10000; ++i) references += "&b;";
    const std::string head = "<!DOCTYPE Doc [<!ENTITY b \"" + big + "\">]><Doc><Property name=\"Before\">1</Property>";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"in text", head + "<Property name=\"A\">" + references + "</Property></Doc>"},
        {"in an attribute", head + "<Property name=\"A\" k=\"" + references + "\">v</Property></Doc>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadWithLog(c.text);
        EXPECT_FALSE(l.ok);
        ASSERT_EQ(l.log.size(), 1u);
        EXPECT_NE(l.log[0].find("entity"), std::string::npos) << l.log[0];
        EXPECT_NE(l.log[0].find("line 1"), std::string::npos) << l.log[0];
        EXPECT_EQ(l.manager.rootItem()->valueForPropertyDefaultValue("Before", std::nullopt), "1");
        EXPECT_LT(allText(l).size(), c.text.size() + (std::size_t{1} << 20));
    }
}

// The document element and 2,000 levels of elements inside it load; one level more ends the load.
TEST(Hostile, NestingUpToTheLimitLoadsAndDeeperFails) {
    // 1,999 Objects plus the Property in the innermost make 2,000 levels inside Doc, the most
    // allowed. With the 2,000 Objects used further down, it is the Property that stands at level
    // 2,001.
    Load deepest = loadWithLog(nested(1999));
    EXPECT_TRUE(deepest.ok) << (deepest.log.empty() ? "" : deepest.log[0]);
    EXPECT_EQ(chainLength(deepest), 1999u);

    Load tooDeep = loadWithLog(nested(2000));
    EXPECT_FALSE(tooDeep.ok);
    ASSERT_EQ(tooDeep.log.size(), 1u);
    EXPECT_NE(tooDeep.log[0].find("elements nest more than 2000 levels inside the document element at line 1"),
              std::string::npos)
        << tooDeep.log[0];
    EXPECT_TRUE(tooDeep.manager.rootItem()->childeren().empty());
}

// Entities inside entities expand completely, in text and in attribute values; libxml2's own expansion
// check once cut such values short (or emptied them) without a word.
TEST(Hostile, NestedInternalEntitiesExpandCompletely) {
    // a is 10 characters, b is ten times a and c ten times b, so a reference to c must come back
    // as 1,000 characters, as text and as an attribute value.
    const std::string text =
        "<!DOCTYPE Object [<!ENTITY a \"0123456789\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<Object name=\"R\" type=\"T\"><Property name=\"P\">&c;</Property><Property name=\"Q\" x=\"&c;\">1</Property>"
        "</Object>";
    std::string thousand;
    for (int i = 0; i < 100; ++i) thousand += "0123456789";
    Load l = loadWithLog(text);
    EXPECT_TRUE(l.ok) << (l.log.empty() ? "" : l.log[0]);
    EXPECT_TRUE(l.log.empty());
    const auto root = l.manager.rootItem();
    EXPECT_EQ(root->valueForPropertyDefaultValue("P", std::nullopt), thousand);
    EXPECT_EQ(root->valueForAttributeOfPropertyAttributeNameDefaultValue("Q", "x", std::nullopt), thousand);
}

// A reference loop, or nesting past 39 levels, ends the load with one message naming it; an expansion past
// the budget does too, in the same words with every libxml2. Nothing is loaded as a shortened value.
TEST(Hostile, EntityLoopsAndDeepEntityNestingFailWithOneMessage) {
    // e0 is plain text and each further entity refers to the one before it, so a reference to e39
    // opens 40 entities, e39 down to e0, and one to e38 opens 39. The two stand on either side of
    // the limit.
    std::string deep = "<!DOCTYPE D [<!ENTITY e0 \"x\">";
    for (int i = 1; i <= 40; ++i)
        deep += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    deep += "]>";
    // In the loop through two entities the message may name either of them, so only the common
    // words are checked. The branching loop would grow fourfold with each level of expansion, yet
    // it has to be reported as a loop and not as a spent budget.
    const struct {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"self-reference in text", "<!DOCTYPE D [<!ENTITY a \"x&a;\">]><D><Property name=\"P\">&a;</Property></D>",
         "entity &a; refers to itself"},
        {"self-reference in an attribute",
         "<!DOCTYPE D [<!ENTITY a \"x&a;\">]><D><Property name=\"P\" k=\"&a;\">1</Property></D>",
         "entity &a; refers to itself"},
        {"loop through two entities",
         "<!DOCTYPE D [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><D><Property name=\"P\">&a;</Property></D>",
         "refers to itself"},
        {"loop of branching references",
         "<!DOCTYPE D [<!ENTITY a \"&a;&a;&a;&a;\">]><D><Property name=\"P\">&a;</Property></D>",
         "entity &a; refers to itself"},
        {"40 entities inside each other in text", deep + "<D><Property name=\"P\">&e39;</Property></D>",
         "entity references nest more than 39 levels deep"},
        {"40 entities inside each other in an attribute", deep + "<D><Property name=\"P\" k=\"&e39;\">1</Property></D>",
         "entity references nest more than 39 levels deep"},
        {"billion laughs", fixture("hostile_billion_laughs.xml"), "entity references expand to more than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadWithLog(c.text);
        EXPECT_FALSE(l.ok);
        ASSERT_EQ(l.log.size(), 1u);
        EXPECT_NE(l.log[0].find(c.says), std::string::npos) << l.log[0];
        EXPECT_NE(l.log[0].find(" at line "), std::string::npos) << l.log[0];
    }
    // 39 are fine.
    Load fits = loadWithLog(deep + "<D><Property name=\"P\">&e38;</Property><Property name=\"Q\" k=\"&e38;\">1</Property></D>");
    EXPECT_TRUE(fits.ok) << (fits.log.empty() ? "" : fits.log[0]);
    EXPECT_EQ(fits.manager.rootItem()->valueForPropertyDefaultValue("P", std::nullopt), "x");
    EXPECT_EQ(fits.manager.rootItem()->valueForAttributeOfPropertyAttributeNameDefaultValue("Q", "k", std::nullopt), "x");
}

TEST(Hostile, TwentyMegabyteTextNodeLoadsWhole) {
    // The second piece is 14 bytes of input but 10 of value, since its reference stands for one
    // character: 28,000,000 bytes between the tags must give a value of 20,000,000.
    const struct {
        const char* what;
        std::string piece;
        std::string value;
    } cases[] = {
        {"one run", "abcdefghij", "abcdefghij"},
        {"split by references", "abcd&amp;fgh\xC3\xA9", "abcd&fgh\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t repeat = 2'000'000;
        std::string text = "<Doc><Property name=\"A\">";
        // The 64 covers the 41 bytes of markup around the value, so the text grows without
        // reallocating.
        text.reserve(repeat * c.piece.size() + 64);
        for (std::size_t i = 0; i < repeat; ++i) text += c.piece;
        text += "</Property></Doc>";
        Load l = loadWithLog(text);
        ASSERT_TRUE(l.ok);
        const Text v = l.manager.rootItem()->valueForPropertyDefaultValue("A", std::nullopt);
        ASSERT_TRUE(v);
        // Must stop the test before the tail is taken: with a value shorter than one piece, the
        // subtraction would wrap and substr would throw. Comparing length and tail instead of the
        // whole value keeps a failure from printing 20 MB.
        ASSERT_EQ(v->size(), repeat * c.value.size());
        EXPECT_EQ(v->substr(v->size() - c.value.size()), c.value);
    }
}

TEST(Hostile, InvalidUtf8NeverReachesTheTree) {
    Load l = loadWithLog(fixture("hostile_invalid_utf8.xml"));
    ASSERT_TRUE(l.ok);
    const std::string text = allText(l);
    EXPECT_TRUE(isValidUtf8(text));
    EXPECT_EQ(l.manager.rootItem()->type(), "T\xEF\xBF\xBD");
    EXPECT_EQ(l.manager.rootItem()->name(), "N\xEF\xBF\xBD");
    // The literal is in two parts because A is a hex digit: written together, it would be read as
    // part of the escape before it.
    EXPECT_NE(text.find("\xEF\xBF\xBD" "A"), std::string::npos);
}

TEST(Hostile, EarlyParserStopsFailTheLoadAndKeepWhatWasRead) {
    const struct {
        const char* fixture;
        const char* where;        // what the one log message must contain
        const char* keptProperty;  // read before the stop, stays
    } cases[] = {
        {"hostile_nul_byte.xml", "stopped at line 3, column 22: the text holds a NUL byte", "A"},
        {"hostile_nul_after_root.xml", "stopped at line 1, column 43", "A"},
        {"hostile_after_root.xml", "stopped at line 4", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Load l = loadWithLog(fixture(c.fixture));
        EXPECT_FALSE(l.ok);
        ASSERT_EQ(l.log.size(), 1u);
        EXPECT_NE(l.log[0].find(c.where), std::string::npos) << l.log[0];
        EXPECT_TRUE(l.manager.rootItem()->valueForPropertyDefaultValue(c.keptProperty, std::nullopt));
        EXPECT_FALSE(l.manager.rootItem()->valueForPropertyDefaultValue("C", std::nullopt));
    }
}

// libxml2 reports a comment, processing instruction, CDATA section or attribute value cut off by the end of
// the text under the same codes as one past its size limit; at the end of the text it is only a repair.
TEST(Hostile, ConstructsCutOffByTheEndOfTheTextAreRepairsNotSizeLimits) {
    const std::string head = "<Doc><Property name=\"A\">1</Property>";
    for (const char* tail : {"<!-- open", "<?pi open", "<![CDATA[open", "<Object name=\"open", "<Object name=\"O\" a=\"x"}) {
        SCOPED_TRACE(tail);
        Load l = loadWithLog(head + tail);
        EXPECT_TRUE(l.ok) << (l.log.empty() ? "" : l.log[0]);
        EXPECT_TRUE(l.log.empty());
        EXPECT_EQ(l.manager.rootItem()->valueForPropertyDefaultValue("A", std::nullopt), "1");
    }
}

TEST(Hostile, TruncatedTextLoadsWhatItHolds) {
    Load l = loadWithLog(fixture("hostile_truncated.xml"));
    ASSERT_TRUE(l.ok);
    EXPECT_TRUE(l.log.empty());
    const auto* o = l.manager.rootItem()->childeren().get("O");
    // get gives a null pointer when the key is missing, so the test has to stop here before o is
    // dereferenced.
    ASSERT_NE(o, nullptr);
    EXPECT_EQ((*o)->valueForPropertyDefaultValue("B", std::nullopt), "trunc");
}

TEST(Hostile, Utf16TextIsRefusedWithOneMessage) {
    // Both texts are the same small element in UTF-16 behind a byte-order mark, little-endian
    // first, then big-endian. The length of 10 is passed because the NUL bytes would cut the
    // literals short. The markup itself is well-formed, so only the encoding can cause the
    // refusal.
    for (const std::string& text : {std::string("\xFF\xFE<\0D\0/\0>\0", 10), std::string("\xFE\xFF\0<\0D\0/\0>", 10)}) {
        Load l = loadWithLog(text);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.log.size(), 1u);
        EXPECT_FALSE(l.manager.rootItem()->name());
    }
}
