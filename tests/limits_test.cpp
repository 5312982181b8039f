// The loader's limits (nesting depth, text sizes, entity text) and hostile texts that must end
// quickly with bounded memory. Times and memory are measured and printed; only memory is bounded, generously.
#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include <libxml/xmlversion.h>

#include "common/text_limits.h"
#include "test_support.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using orvane::OrvaneDocument;
using orvane::OrvaneDocumentManager;
using orvane::testing::fixture;
using orvane::testing::heapBytes;
using orvane::testing::HeapPeak;

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct MeasuredLoad {
    bool ok = false;
    std::vector<std::string> log;
    std::shared_ptr<OrvaneDocument> root;
    double ms = 0;
    std::size_t retained = 0;   // heap growth that the loaded tree keeps
    std::size_t peakGrowth = 0; // highest heap growth during the load (sampled)
};

// Loads text into a fresh manager, keeping the result and the log, and measures the load: its time, the
// heap that the tree keeps and the heap's peak on the way.
MeasuredLoad measuredLoad(const std::string& text, bool repeated = false) {
    MeasuredLoad l;
    auto manager = std::make_unique<OrvaneDocumentManager>(OrvaneDocumentManager::initForMultiProperties(repeated));
    manager->setDiagnosticLog([&l](const std::string& m) { l.log.push_back(m); });
    const std::size_t heapBefore = heapBytes();
    HeapPeak peak;
    const auto start = std::chrono::steady_clock::now();
    l.ok = manager->loadXmlString(text);
    l.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    l.peakGrowth = peak.stop();
    const std::size_t heapAfter = heapBytes();
    l.retained = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
    l.root = manager->rootItem();
    return l;
}

// Prints what a case cost, for the README's figures; nothing here is asserted.
void report(const std::string& what, std::size_t inputBytes, const MeasuredLoad& l) {
    std::printf("[  LIMIT   ] %-50s %10zu bytes in %8.1f ms  tree %7zu KiB  peak %7zu KiB  %s\n", what.c_str(),
                inputBytes, l.ms, l.retained / 1024, l.peakGrowth / 1024, l.ok ? "loaded" : "refused");
    testing::Test::RecordProperty(what + " ms", std::to_string(l.ms));
}

// A failed load says why, once, with the place in the text.
void expectRefusedOnce(const MeasuredLoad& l) {
    EXPECT_FALSE(l.ok);
    ASSERT_EQ(l.log.size(), 1u);
    EXPECT_NE(l.log.front().find("line"), std::string::npos) << l.log.front();
}

void expectLoadedSilently(const MeasuredLoad& l) {
    EXPECT_TRUE(l.ok);
    EXPECT_TRUE(l.log.empty()) << l.log.front();
}

const std::string kHead = "<Doc name=\"R\" type=\"T\">";

// The document element with `levels` elements nested inside it, the innermost a property with text.
std::string nested(std::size_t levels, bool composite) {
    const std::string open = composite ? "<Property name=\"C\">" : "<Object name=\"O\" type=\"t\">";
    const std::string close = composite ? "</Property>" : "</Object>";
    std::string text = kHead;
    for (std::size_t i = 1; i < levels; ++i) text += open;
    text += "<Property name=\"Leaf\">v</Property>";
    for (std::size_t i = 1; i < levels; ++i) text += close;
    return text + "</Doc>";
}

// How many items deep the first-child chain below root goes, and whether its last item holds Leaf.
std::size_t chainDepth(const std::shared_ptr<orvane::OrvaneItem>& root, bool* leafFound) {
    std::size_t depth = 0;
    std::shared_ptr<orvane::OrvaneItem> item = root;
    for (;;) {
        auto children = item->childItems();
        if (children.empty()) break;
        item = children.front();
        ++depth;
    }
    *leafFound = item->valueForPropertyDefaultValue("Leaf", std::nullopt).has_value();
    return depth;
}

std::string property(const std::string& content, const std::string& attributes = "") {
    return kHead + "<Property name=\"p\"" + attributes + ">" + content + "</Property></Doc>";
}

// " aaa...a=\"1\"" with a name of the given length (built by appending: g++ 12 at -O3 misreads a literal
// prepended to a long temporary as an overlapping copy).
std::string attributeNamed(std::size_t length) {
    std::string attribute = " ";
    attribute.append(length, 'a');
    return attribute + "=\"1\"";
}

// " a0=\"v\" a1=\"v\" ..." with count attributes.
std::string manyAttributes(std::size_t count) {
    std::string attributes;
    for (std::size_t i = 0; i < count; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
    return attributes;
}

// count attributes of about `bytes` bytes each, the names long and distinct.
std::string wideAttributes(std::size_t count, std::size_t bytes) {
    std::string attributes;
    const std::string filler(bytes > 20 ? bytes - 20 : 1, 'n');
    for (std::size_t i = 0; i < count; ++i) attributes += " " + filler + std::to_string(i) + "=\"v\"";
    return attributes;
}

std::size_t valueSize(const MeasuredLoad& l) {
    return l.root->valueForPropertyDefaultValue("p", std::string()).value_or(std::string()).size();
}

TEST(Limits, NestingOf2000LevelsInsideTheDocumentElementLoadsAndOneMoreIsRefused) {
    for (bool composite : {false, true}) {
        SCOPED_TRACE(composite ? "composite properties" : "objects");
        const std::string text = nested(2000, composite);
        const MeasuredLoad deepest = measuredLoad(text);
        expectLoadedSilently(deepest);
        bool leaf = false;
        EXPECT_EQ(chainDepth(deepest.root, &leaf), 1999u);
        EXPECT_TRUE(leaf);
        report(std::string("nesting 2,000 levels, ") + (composite ? "composite" : "objects"), text.size(), deepest);

        const MeasuredLoad past = measuredLoad(nested(2001, composite));
        expectRefusedOnce(past);
        if (!past.log.empty()) {
            EXPECT_NE(past.log[0].find("elements nest more than 2000 levels inside the document element at line 1"),
                      std::string::npos)
                << past.log[0];
        }
        EXPECT_TRUE(past.root->childItems().empty());  // nothing below the document element had ended
    }
}

// A chain of items as deep as the loader reads saves and loads back whole; one level more saves, but its
// text is refused on load (false, one message), as the limits say.
TEST(Limits, HostBuiltChainsLoadBackUpToTheNestingLimit) {
    const struct {
        std::size_t items;
        bool loads;
    } cases[] = {{256, true}, {1000, true}, {1999, true}, {2000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items below the root, each with a property");
        auto manager = OrvaneDocumentManager::init();
        manager.rootItem()->setName("R");
        manager.rootItem()->setType("T");
        std::shared_ptr<orvane::OrvaneItem> item = manager.rootItem();
        for (std::size_t i = 0; i < c.items; ++i) {
            item = item->addNewChildItemName("t", "c");
            item->addPropertyForNameWithValue("p", std::to_string(i));
        }
        const std::string saved = manager.xml();
        auto reloaded = OrvaneDocumentManager::init();
        std::vector<std::string> log;
        reloaded.setDiagnosticLog([&log](const std::string& m) { log.push_back(m); });
        const auto start = std::chrono::steady_clock::now();
        const bool ok = reloaded.loadXmlString(saved);
        std::printf("[  LIMIT   ] host-built chain of %zu, loaded in %.1f ms: %s\n", c.items,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                    ok ? "loaded" : "refused");
        EXPECT_EQ(ok, c.loads);
        if (c.loads) {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(reloaded.xml(), saved);
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find("elements nest more than 2000 levels"), std::string::npos) << log[0];
        }
    }
}

TEST(Limits, TextNodesHaveNoLimitOfTheirOwn) {
    const std::size_t size = 20 * 1000 * 1000;
    std::string nonAscii;
    while (nonAscii.size() < size) nonAscii += "\xc3\xbc";
    const std::string piece = "0123456789012345678901234567890123456789012345&amp;";  // text restarts at a reference
    std::string pieces;
    while (pieces.size() < size) pieces += piece;
    const struct {
        const char* what;
        std::string content;
        std::size_t expected;
    } cases[] = {
        {"text node of 20 MB", std::string(size, 'x'), size},
        {"text node of 20 MB, non-ASCII", nonAscii, nonAscii.size()},
        {"text node of 20 MB in 800k pieces", pieces, pieces.size() / piece.size() * (piece.size() - 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = property(c.content);
        const MeasuredLoad l = measuredLoad(text);
        report(c.what, text.size(), l);
        expectLoadedSilently(l);
        EXPECT_EQ(valueSize(l), c.expected);
    }
}

TEST(Limits, CdataAttributeValuesAndNamesStopAtTheirLimits) {
    const std::size_t limit = 10 * 1000 * 1000;
    const std::size_t nameLimit = 1000 * 1000;
    const struct {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"CDATA section of 10,000,000 bytes", property("<![CDATA[" + std::string(limit, 'x') + "]]>"), true},
        {"CDATA section of 10,000,001 bytes", property("<![CDATA[" + std::string(limit + 1, 'x') + "]]>"), false},
        {"attribute value of 9,900,000 bytes", property("v", " a=\"" + std::string(limit / 100 * 99, 'x') + "\""), true},
        {"attribute value of 20,000,000 bytes", property("v", " a=\"" + std::string(2 * limit, 'x') + "\""), true},
        {"attribute name of 60,000 bytes", property("v", attributeNamed(60000)), true},
        {"attribute name of 1,000,000 bytes", property("v", attributeNamed(nameLimit)), true},
        {"attribute name of 1,000,001 bytes", property("v", attributeNamed(nameLimit + 1)), false},
        {"element name of 1,000,001 bytes", property("<" + std::string(nameLimit + 1, 'e') + "/>v"), false},
        {"10,001 attributes on one element (name and 10,000 more)", property("v", manyAttributes(10000)), true},
        {"10,002 attributes on one element", property("v", manyAttributes(10001)), false},
        {"10,001 attributes in a start tag of 12 MB", property("v", wideAttributes(10000, 1200)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MeasuredLoad l = measuredLoad(c.text);
        report(c.what, c.text.size(), l);
        if (c.loads) {
            expectLoadedSilently(l);
        } else {
            expectRefusedOnce(l);
        }
    }
}

// libxml2 compares each attribute of a start tag with every other one before the element reaches the
// loader; a start tag past the limit is refused before the parse begins.
TEST(Limits, AMillionAttributesOnOneElementAreRefusedQuickly) {
    const std::string text = property("v", manyAttributes(1000000));
    const MeasuredLoad l = measuredLoad(text);
    report("1,000,000 attributes on one element (12 MB start tag)", text.size(), l);
    expectRefusedOnce(l);
    EXPECT_NE(l.log.front().find("a start tag holds more than 10001 attributes at line 1, column 24"), std::string::npos)
        << l.log.front();
}

// The attribute count before the parse looks only at start tags: '=' in values, text, comments, CDATA
// sections and processing instructions does not count; a crowded start tag inside entity text, and a
// DOCTYPE declaring too many attribute defaults, are refused too.
TEST(Limits, OnlyAttributesOfStartTagsCountTowardsTheLimit) {
    const std::string equals(5000, '=');
    std::string defaults = "<!DOCTYPE Doc [<!ATTLIST Property";
    for (int i = 0; i < 10002; ++i) defaults += " d" + std::to_string(i) + " CDATA \"v\"";
    defaults += ">]>";
    const struct {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"'=' in an attribute value", property("v", " a=\"" + equals + "\""), true},
        {"'=' in text", property(equals), true},
        {"'=' and a crowded tag in a comment", property("<!--" + equals + "<x" + manyAttributes(20000) + "/>-->v"), true},
        {"a crowded tag in a CDATA section", property("<![CDATA[<x" + manyAttributes(20000) + "/>]]>"), true},
        {"a crowded tag in a processing instruction", property("<?pi <x" + manyAttributes(20000) + "/>?>v"), true},
        {"'=' in a DOCTYPE's entity value", "<!DOCTYPE Doc [<!ENTITY e \"" + equals + "\">]>" + property("v"), true},
        {"a crowded end of the text", kHead + "<Property name=\"p\"" + manyAttributes(20000), false},
        {"a crowded tag in entity text",
         "<!DOCTYPE Doc [<!ENTITY e '<x" + manyAttributes(20000) + "/>'>]>" + property("&e;v"), false},
        {"a DOCTYPE with 10,002 attribute defaults", defaults + property("v"), false},
        {"two tags of 10,001 attributes each",
         kHead + "<Property name=\"p\"" + manyAttributes(10000) + ">v</Property><Property name=\"q\"" +
             manyAttributes(10000) + ">w</Property></Doc>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MeasuredLoad l = measuredLoad(c.text);
        if (c.loads) {
            expectLoadedSilently(l);
        } else {
            expectRefusedOnce(l);
            EXPECT_NE(l.log.front().find("more than 10001 attribute"), std::string::npos) << l.log.front();
        }
    }
}

// libxml2 gives up on an over-long comment or processing instruction and reads the rest of it as text:
// that text is not the document's data, so the load must fail rather than keep it as a value.
TEST(Limits, OverLongCommentsAndProcessingInstructionsAreRefusedNotReadAsText) {
    const std::size_t limit = 10 * 1000 * 1000;
    const struct {
        const char* what;
        std::string text;
        const char* message;  // the plain words the one log message holds
    } cases[] = {
        {"comment of 10,000,001 bytes", property("<!--" + std::string(limit + 1, 'x') + "-->v"),
         "a comment of 10000001 bytes is longer than 10000000"},
        {"processing instruction of 10,000,001 bytes", property("<?pi " + std::string(limit + 1, 'x') + "?>v"),
         "a processing instruction of 10000003 bytes is longer than 10000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MeasuredLoad l = measuredLoad(c.text);
        report(c.what, c.text.size(), l);
        expectRefusedOnce(l);
        EXPECT_NE(valueSize(l), 1u + limit + 4);
        if (!l.log.empty()) {
            EXPECT_NE(l.log[0].find(" at line 1, column "), std::string::npos) << l.log[0];
            EXPECT_NE(l.log[0].find(c.message), std::string::npos) << l.log[0];
        }
    }
}

TEST(Limits, EntityTextIsBoundedByTheInputSizePlusOneMebibyte) {
    const std::string entity(1000, 'x');
    auto document = [&](std::size_t references) {
        std::string refs;
        for (std::size_t i = 0; i < references; ++i) refs += "&e;";
        return "<!DOCTYPE Doc [<!ENTITY e \"" + entity + "\">]>" + property(refs);
    };
    const std::size_t within = kMiB / 1000 * 9 / 10;  // about 0.9 MiB of replacement text
    const MeasuredLoad fits = measuredLoad(document(within));
    expectLoadedSilently(fits);
    EXPECT_EQ(valueSize(fits), within * entity.size());

    const MeasuredLoad over = measuredLoad(document(kMiB / 1000 * 11 / 10));
    expectRefusedOnce(over);
}

// Each reference counts its entity's text once (with one byte more), whether in text or in an attribute
// value: the entity's declaration is no reference, and three references to half a megabyte fit the budget of
// a half-megabyte input. The refusal names its place, in an attribute value too.
TEST(Limits, EachReferenceCountsItsEntityTextOnce) {
    const std::string entity(500000, 'x');
    for (const bool inAttribute : {false, true}) {
        SCOPED_TRACE(inAttribute ? "attribute value" : "text");
        auto document = [&](std::size_t references) {
            std::string refs;
            for (std::size_t i = 0; i < references; ++i) refs += "&e;";
            const std::string body = inAttribute ? property("v", " a=\"" + refs + "\"") : property(refs);
            return "<!DOCTYPE Doc [<!ENTITY e \"" + entity + "\">]>" + body;
        };
        const std::string fitting = document(3);
        ASSERT_LE(3 * (entity.size() + 1), fitting.size() + kMiB);
        const MeasuredLoad fits = measuredLoad(fitting);
        expectLoadedSilently(fits);
        const std::string value = inAttribute ? *(*fits.root->propertyEntries().get("p"))->attributes().get("a")
                                              : fits.root->valueForPropertyDefaultValue("p", std::string()).value_or("");
        EXPECT_EQ(value.size(), 3 * entity.size());

        const std::string over = document(4);
        const MeasuredLoad refused = measuredLoad(over);
        expectRefusedOnce(refused);
        const std::string expected =
            "entity references expand to more than " + std::to_string(over.size() + kMiB) + " bytes at line 1, column ";
        EXPECT_NE(refused.log.front().find(expected), std::string::npos) << refused.log.front();
    }
    // References nested in an attribute's entity are counted as the value is decoded (and once more the first
    // time, when the parser expands the entity to check it).
    const std::string nested = "<!DOCTYPE Doc [<!ENTITY e \"" + std::string(300000, 'y') + "\"><!ENTITY f \"&e;&e;\">]>" +
                               kHead + "<Property name=\"p\" a=\"&f;\">1</Property><Property name=\"q\" a=\"&f;\">1</Property></Doc>";
    const MeasuredLoad refused = measuredLoad(nested);
    expectRefusedOnce(refused);
    EXPECT_NE(refused.log.front().find(" bytes in an attribute at line 1, column "), std::string::npos) << refused.log.front();
}

std::string manyReferences(const std::string& where) {
    std::string refs;
    for (int i = 0; i < 10000; ++i) refs += "&b;";
    const std::string head = "<!DOCTYPE Doc [<!ENTITY b \"" + std::string(100 * 1024, 'x') + "\">]>";
    return head + (where == "text" ? property(refs) : property("v", " a=\"" + refs + "\""));
}

std::string repeated(const std::string& piece, std::size_t times, const std::string& head = kHead,
                     const std::string& tail = "</Doc>") {
    std::string text = head;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text + tail;
}

TEST(Limits, HostileTextsEndQuicklyWithMemoryBoundedByTheInput) {
    const std::string crowded = kHead + "<Object name=\"o\" type=\"t\"" + manyAttributes(20000) + "/></Doc>";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"billion laughs", fixture("hostile_billion_laughs.xml")},
        {"100 KB entity x 10,000 in text", manyReferences("text")},
        {"100 KB entity x 10,000 in an attribute", manyReferences("attribute")},
        {"100,000 nested elements", repeated("<Object name=\"o\" type=\"t\">", 100000)},
        {"200,000 untyped sibling objects", repeated("<Object/>", 200000)},
        {"200,000 properties of one name", repeated("<Property name=\"p\">v</Property>", 200000)},
        {"20,000 attributes on one element", crowded},
        {"1,000,000 unknown elements", repeated("<x/>", 1000000)},
        {"NUL byte", fixture("hostile_nul_byte.xml")},
        {"invalid UTF-8", fixture("hostile_invalid_utf8.xml")},
    };
    for (bool repeatedHolder : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_FALSE(c.text.empty());
            const MeasuredLoad l = measuredLoad(c.text, repeatedHolder);
            report(std::string(c.what) + (repeatedHolder ? " (repeated)" : ""), c.text.size(), l);
            EXPECT_LE(l.log.size(), l.ok ? 0u : 1u);
            // Generous: the items of a tiny element weigh far more than its text; what matters is that no
            // case grows with the expansion of the text rather than with its size.
            EXPECT_LE(l.retained, 64 * c.text.size() + 16 * kMiB);
            EXPECT_LE(l.peakGrowth, 64 * c.text.size() + 64 * kMiB);
        }
    }
}

}  // namespace
