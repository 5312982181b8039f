// The load report: each kind of finding from a small text, with its line and column, and a load that asks
// for a report behaving exactly like one that does not.
#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <memory>
#include <string>
#include <vector>

using namespace orvane;

namespace {

using Kind = LoadFindingKind;

// The switch has no default, so a compiler that checks enum switches can point here when a kind is
// added. The question mark is for a value outside the listed kinds.
const char* kindName(Kind k) {
    switch (k) {
    case Kind::Repaired: return "Repaired";
    case Kind::InvalidUtf8: return "InvalidUtf8";
    case Kind::UndefinedEntity: return "UndefinedEntity";
    case Kind::Replaced: return "Replaced";
    case Kind::NotKept: return "NotKept";
    case Kind::Error: return "Error";
    }
    return "?";
}

// One line per finding, so that a whole report compares at once and a difference shows plainly.
std::vector<std::string> lines(const LoadReport& report) {
    std::vector<std::string> out;
    for (const LoadFinding& f : report)
        out.push_back(std::string(kindName(f.kind)) + " " + std::to_string(f.line) + ":" + std::to_string(f.column) +
                      " " + f.message);
    return out;
}

// What one load leaves behind: its result, its log messages, its findings and the tree written out
// again. The tree is saved after a failed load too, so that what was kept can be compared.
struct Reported {
    bool ok = false;
    std::vector<std::string> log;
    LoadReport report;
    std::string saved;
};

// Loads into a new manager each time, so nothing held earlier can influence the findings. The log
// writes into the local result by reference, which works because the manager does not outlive this
// function.
Reported loadReported(std::string_view text, bool repeated = false) {
    Reported r;
    auto manager = OrvaneDocumentManager::initForMultiProperties(repeated);
    manager.setDiagnosticLog([&r](const std::string& m) { r.log.push_back(m); });
    r.ok = manager.loadXmlString(text, r.report);
    r.saved = manager.xml();
    return r;
}

struct Case {
    const char* name;
    std::string text;
    // Chooses the holder kind of the root. It decides whether a property name that comes twice is
    // a replacement, with a finding, or is simply kept.
    bool repeated;
    // kind line:column message; a trailing '*' matches any end (the parser's own words differ by version)
    std::vector<std::string> findings;
};

// The report's lines where they match the expected ones, the expected line where it does not: compared
// with EXPECT_EQ, a difference shows both whole reports.
std::vector<std::string> matched(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // Starts from the actual lines and swaps in an expected line only where its prefix fits.
    // Surplus or missing lines are left as they are, so a difference in number still fails the
    // comparison.
    std::vector<std::string> out = got;
    for (std::size_t i = 0; i < out.size() && i < want.size(); ++i) {
        const std::string& w = want[i];
        // The star itself is not compared. For "Repaired 3:1 malformed text repaired: *" the first
        // 38 of 39 characters must agree; an actual line shorter than that cannot match.
        if (!w.empty() && w.back() == '*' && out[i].compare(0, w.size() - 1, w, 0, w.size() - 1) == 0) out[i] = w;
    }
    return out;
}

// One table for several tests: the exact findings, the comparison with a load without a report,
// the rule on Error findings and the wording of messages. A case added here runs through all of
// them. Findings are listed in the order in which the report gives them. Texts with a NUL byte are
// built with an explicit length, 29 and 10 here, because a plain literal would end at the first
// NUL.
const std::vector<Case>& cases() {
    // Lines and columns start at 1 and count characters, not bytes. In the case of bytes that are
    // not UTF-8, 0xFF stands at column 21, y and a space follow, the two-byte é takes column 24
    // alone, and 0xE2 is at 25. An element that is not kept or replaces another is placed at its
    // start tag, but a parser repair where the parser stood after reading the cause: the stray '&'
    // is at column 22 and reported at 23. Likewise &foo; fills 22 to 26 and is reported at 27.
    static const std::vector<Case> all = {
        {"mismatched and unclosed tags", "<Object name=\"R\" type=\"T\">\n<Property name=\"a\">1</Object>\n", false,
         {"Repaired 2:30 malformed text repaired: the end tag </Object> does not match the start tag <Property> of line 2",
          "Repaired 3:1 malformed text repaired: *"}},
        {"stray ampersand", "<Object name=\"R\" type=\"T\">\n<Property name=\"a\">a & b</Property></Object>", false,
         {"Repaired 2:23 malformed text repaired: a '&' that starts no reference (write &amp; for the character)"}},
        {"bytes that are not UTF-8",
         "<Object name=\"R\" type=\"T\">\n<Property name=\"a\">x\xFFy \xC3\xA9\xE2\x82</Property>\n"
         "<Property name=\"b\">\xC0\xAF</Property></Object>",
         false,
         {"InvalidUtf8 2:21 the byte 0xFF is not UTF-8; replaced by U+FFFD",
          "InvalidUtf8 2:25 the 2 bytes from 0xE2 on are not UTF-8; replaced by U+FFFD",
          "InvalidUtf8 3:20 the 2 bytes from 0xC0 on are not UTF-8; replaced by U+FFFD, one for each of their 2 ill-formed sequences"}},
        {"undefined entity", "<Object name=\"R\" type=\"T\">\n<Property name=\"a\">x &foo; y</Property></Object>", false,
         {"UndefinedEntity 2:27 the reference &foo; names no defined entity and is dropped"}},
        {"undefined entity in an attribute",
         "<Object name=\"R\" type=\"T\">\n<Property name=\"a\" unit=\"&u;\">1</Property></Object>", false,
         {"UndefinedEntity 2:29 the reference &u; names no defined entity and is dropped"}},
        {"later sibling item replaces an earlier one",
         "<Object name=\"R\" type=\"T\">\n<Object name=\"c\" type=\"t\"/>\n  <Object name=\"c\" type=\"u\"/>\n"
         "  <Property name=\"c\"><Property name=\"x\">1</Property></Property>\n</Object>",
         false,
         {"Replaced 3:3 the Object element \"c\" replaces an earlier item of that name: child items are kept by name",
          "Replaced 4:3 the Property element \"c\" replaces an earlier item of that name: child items are kept by name"}},
        {"later property replaces an earlier one (unique-name holder)",
         "<Object name=\"R\" type=\"T\">\n<Property name=\"a\">1</Property>\n<Property name=\"a\">2</Property></Object>",
         false, {"Replaced 3:1 the property \"a\" replaces the value of an earlier property of that name"}},
        {"repeated property names are kept (repeated-entry holder)",
         "<Object name=\"R\" type=\"T\">\n<Property name=\"a\">1</Property>\n<Property name=\"a\">2</Property></Object>",
         true, {}},
        {"text after a property's first child element",
         "<Object name=\"R\" type=\"T\">\n<Property name=\"a\"><Property name=\"b\">1</Property> tail</Property>\n"
         "</Object>",
         false, {"NotKept 2:52 text after the first element inside a Property element is not kept"}},
        {"element after a property's text",
         "<Object name=\"R\" type=\"T\">\n  <Property name=\"Grüße\">v<Zusatz/>w</Property>\n</Object>", false,
         {"NotKept 2:27 the element <Zusatz> after the text of a Property element is not kept",
          "NotKept 2:36 text after an element inside a Property element's text is not kept"}},
        {"text directly inside an item",
         "<Object name=\"R\" type=\"T\">\n  <Object name=\"c\" type=\"t\">\n    loose text\n  </Object>\n</Object>",
         false, {"NotKept 3:5 text directly inside an Object element is not kept"}},
        {"elements other than Object and Property",
         "<Object name=\"R\" type=\"T\">\n  <Remark><Object name=\"x\" type=\"t\"/></Remark>\n  <object/><x:Object "
         "xmlns:x=\"urn:x\"/>\n</Object>",
         false,
         {"NotKept 2:3 the element <Remark> is not kept: only Object and Property elements are read",
          "NotKept 3:3 the element <object> is not kept: only Object and Property elements are read",
          "NotKept 3:12 the element <x:Object> is not kept: only Object and Property elements are read"}},
        {"item extra attributes",
         "<Object name=\"R\" type=\"T\" version=\"3\">\n  <Object name=\"W\" type=\"Wage\" id=\"7\" form=\"W-2\"/>\n"
         "</Object>",
         false,
         {"NotKept 1:1 the attribute version of the document element is read into the item but never written back",
          "NotKept 2:3 the attributes id and form of the Object element \"W\" are read into the item but never "
          "written back"}},
        {"document element not named Object", "<!-- return -->\n<Return name=\"R\" type=\"T\"/>", false,
         {"NotKept 2:1 the document element <Return> is written back as <Object>"}},
        {"document element with its name alone", "<Object name=\"Main\"/>", false,
         {"NotKept 1:1 the document element's name is not read: with fewer than two attributes the root is named "
          "Root"}},
        {"attribute of a composite property that no property holds",
         "<Object name=\"R\" type=\"T\">\n  <Property name=\"Address\" use=\"home\"><Property "
         "name=\"City\">X</Property></Property>\n</Object>",
         false,
         {"NotKept 2:3 the attribute use of the Property element \"Address\" is dropped: no property of that name "
          "holds it"}},
        {"property without content", "<Object name=\"R\" type=\"T\">\n  <Property name=\"Memo\" note=\"n\"/>\n</Object>",
         true,
         {"NotKept 2:3 the Property element \"Memo\" has no content, so no property is made",
          "NotKept 2:3 the attribute note of the Property element \"Memo\" is dropped: no property of that name "
          "holds it"}},
        {"untyped Object element with a name", "<Object name=\"R\" type=\"T\">\n  <Object name=\"Note\"/>\n</Object>",
         false,
         {"NotKept 2:3 the Object element \"Note\" has no type, so it takes a numbered name (Item1, Item2, ...) in "
          "place of its name"}},
        {"error of the walk: an item without a name",
         "<Object id=\"1\" type=\"T\">\n  <Object type=\"Wage\"><Remark/></Object>\n</Object>", false,
         {"NotKept 1:1 the attribute id of the document element is read into the item but never written back",
          "NotKept 2:23 the element <Remark> is not kept: only Object and Property elements are read",
          "Error 2:41 the Object element that ends here has no name, and the element around it has none to lend"}},
        {"error of the walk at the end of the text: a property without a name",
         "<Object id=\"1\" type=\"T\">\n  <Property>1", false,
         {"NotKept 1:1 the attribute id of the document element is read into the item but never written back",
          "Repaired 2:14 malformed text repaired: *",
          "Error 2:14 the Property element that ends here has no name, and the element around it has none to "
          "lend"}},
        {"bytes that are not UTF-8 after the error are not read", std::string("<Object name=\"R\" type=\"T\"/>\0\xFF", 29),
         false,
         {"Error 1:28 the XML parser stopped at line 1, column 28: *"}},
        {"error of the parser after a repair",
         "<Object name=\"R\" type=\"T\"><Property name=\"a\">a & b</Property></Object>\n<x/>", false,
         {"Repaired 1:49 malformed text repaired: a '&' that starts no reference (write &amp; for the character)",
          "Error 2:1 the XML parser stopped at line 2, column 1: *"}},
        {"unquoted attribute value", "<Object name=R type=\"T\"/>", false,
         {"Error 1:14 the XML parser stopped at line 1, column 14: an attribute value without quotes"}},
        {"UTF-16 text", std::string("\xFF\xFE<\0O\0/\0>\0", 10), false,
         {"Error 1:1 UTF-16 text is refused; the text must be UTF-8"}},
        {"no document element", "just text", false,
         {"Error 1:1 the text holds no document element"}},
        {"empty text", "", false, {"Error 1:1 the text holds no document element"}},
    };
    return all;
}

TEST(LoadReport, EachFindingKindWithItsLineAndColumn) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Reported r = loadReported(c.text, c.repeated);
        // The whole list is compared, so a missing, extra or misplaced finding fails as much as a
        // wrong message does.
        EXPECT_EQ(matched(lines(r.report), c.findings), c.findings);
    }
}

// A report stays bounded: the first 100 findings of a kind are told one by one, the rest in one finding
// with their count and span, and none past the error that ended the load counts.
TEST(LoadReport, PastAHundredFindingsOfAKindTheRestAreSummedUp) {
    std::string values;
    for (int i = 0; i < 250; ++i) values += "<Property name=\"P" + std::to_string(i) + "\">a\x01" "b\xFF</Property>\n";
    struct {
        const char* what;
        std::string text;
        bool ok;
        std::size_t more;  // findings summed up, of each of the two kinds
    } cases[] = {
        {"a load that succeeds", "<Object name=\"R\" type=\"T\">\n" + values + "</Object>", true, 150},
        {"a load that ends in an error on line 202",
         "<Object name=\"R\" type=\"T\">\n" + values.substr(0, values.find("<Property name=\"P200")) + std::string("\0</Object>", 10), false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reported r = loadReported(c.text);
        EXPECT_EQ(r.ok, c.ok);
        std::size_t repaired = 0, invalid = 0;
        std::vector<std::string> summaries;
        for (const LoadFinding& f : r.report) {
            // A summary carries the same kind as the findings it stands for, so it is told apart
            // by its opening word and kept out of the counts below.
            if (f.message.rfind("and ", 0) == 0) {
                summaries.push_back(std::string(kindName(f.kind)) + " " + std::to_string(f.line) + " " + f.message);
                continue;
            }
            // The comparison adds 1 or 0.
            repaired += f.kind == LoadFindingKind::Repaired;
            invalid += f.kind == LoadFindingKind::InvalidUtf8;
        }
        EXPECT_EQ(repaired, 100u);
        EXPECT_EQ(invalid, 100u);
        ASSERT_EQ(summaries.size(), 2u);
        const std::string more = "and " + std::to_string(c.more) + " more findings of this kind, from here to line " +
                                 std::to_string(101 + c.more);
        // Only the start is compared, so words may follow the line number without breaking the
        // test.
        EXPECT_EQ(summaries[0].rfind("Repaired 102 " + more, 0), 0u) << summaries[0];
        EXPECT_EQ(summaries[1].rfind("InvalidUtf8 102 " + more, 0), 0u) << summaries[1];
        // Summaries are placed among the other findings, yet the Error finding still has to be the
        // last one, and a load that succeeds must not end in one.
        EXPECT_EQ(r.report.back().kind == LoadFindingKind::Error, !c.ok);
    }
}

// The result, the log, the tree: asking for a report changes none of them.
TEST(LoadReport, AskingForAReportChangesNothingElse) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Reported with = loadReported(c.text, c.repeated);
        // The same text and holder kind, loaded without asking for a report. The result, the log
        // and the saved tree must agree in every case, the failing ones included, so code that
        // gathers findings must not alter how the text is read.
        const orvane::testing::Load without = orvane::testing::loadWithLog(c.text, c.repeated);
        EXPECT_EQ(with.ok, without.ok);
        EXPECT_EQ(with.log, without.log);
        EXPECT_EQ(with.saved, without.manager.xml());
    }
}

// An Error finding exactly when the load returns false, then last, and the log gets one message only then;
// the finding says what the log says, without the operation in front or the note on earlier repairs.
TEST(LoadReport, ErrorFindingExactlyWhenTheLoadFails) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Reported r = loadReported(c.text, c.repeated);
        std::size_t errors = 0;
        for (const LoadFinding& f : r.report) errors += f.kind == Kind::Error;
        EXPECT_EQ(errors, r.ok ? 0U : 1U);
        if (!r.ok) {
            EXPECT_EQ(r.report.back().kind, Kind::Error);
        }
        // A text without a document element is the failure that logs nothing: the report has its
        // Error finding, but the log stays empty. Other failures log exactly one message.
        const bool noDocument = !r.ok && r.log.empty();  // nothing changed, nothing logged
        EXPECT_EQ(r.log.size(), r.ok || noDocument ? 0U : 1U);
    }
    // The stray '&' comes first so that the parser has repaired something before the nesting
    // error. The log message then has all three parts: the operation in front, the reason, and the
    // note on the repair.
    std::string deep = "<Object name=\"R\" type=\"T\"><Property name=\"a\">&</Property>";
    for (int i = 0; i < 2001; ++i) deep += "<Object type=\"t\">";  // past the nesting limit
    const Reported r = loadReported(deep);
    ASSERT_EQ(r.log.size(), 1U);
    const std::string prefix = "loadXmlString: ";
    ASSERT_EQ(r.log[0].rfind(prefix, 0), 0U);
    // Cuts the reason out of the log message: it starts after the 15 characters of the prefix and
    // ends where the note on repairs begins. What remains must equal the finding's message
    // exactly.
    const std::string reason = r.log[0].substr(prefix.size(), r.log[0].find("; the XML parser repaired") - prefix.size());
    EXPECT_EQ(r.report.back().message, reason);
}

// A finding is meant for someone who looks at the text, not at the code, so it names no function
// of this library and none of the parser's internal terms. The cases that end in a star matter
// most here, because part of their message comes from the parser. A line break would spoil a
// listing with one finding per line.
TEST(LoadReport, MessagesNameNoOperationAndHoldOneLine) {
    std::size_t findings = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const LoadFinding& f : loadReported(c.text, c.repeated).report) {
            ++findings;
            for (const char* api : {"loadXmlString", "addChildItem", "addProperty", "xmlParse", "EntityRef", "AttValue"})
                EXPECT_EQ(f.message.find(api), std::string::npos) << f.message;
            EXPECT_EQ(f.message.find('\n'), std::string::npos) << f.message;
            EXPECT_FALSE(f.message.empty());
        }
    }
    // Without this the test would pass if no load gave a finding at all, as the checks inside the
    // loop would never run.
    EXPECT_GT(findings, 0u) << "the cases must give messages to look at";
}

TEST(LoadReport, CleanDocumentsGiveAnEmptyReport) {
    // Near relatives of the cases that do give findings. A defined entity is no finding, in text
    // or in an attribute. White space between elements, CRLF included, is not loose text, and
    // comments and processing instructions are passed over in silence. Attributes on a property
    // with a value are kept. An Object with neither type nor name is fine as well, whereas an
    // untyped one with a name loses it and is reported.
    const std::vector<std::pair<const char*, std::string>> clean = {
        {"plain", "<Object name=\"R\" type=\"T\"><Property name=\"a\">1</Property></Object>"},
        {"comments, processing instructions, declaration",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- a -->\n<?app x?>\n<Object name=\"R\" type=\"T\">\n"
         "  <!-- b --><?app y?>\n  <Property name=\"a\"><!-- c -->1</Property>\n</Object>\n<!-- d -->\n"},
        {"CDATA, references, CRLF and non-ASCII",
         "<Object name=\"R\" type=\"T\">\r\n\t<Property name=\"Grüße\" unit=\"&#8364;\">&lt;1&gt; &amp; "
         "<![CDATA[<2>]]></Property>\r\n</Object>"},
        {"defined entities", "<!DOCTYPE Object [<!ENTITY co \"Acme &amp; Co\">]>\n<Object name=\"R\" type=\"T\">"
                             "<Property name=\"a\" by=\"&co;\">&co;</Property></Object>"},
        {"items, composite properties, property attributes",
         "<Object name=\"R\" type=\"T\">\n  <Property name=\"Status\" source=\"import\">Single</Property>\n"
         "  <Object name=\"W\" type=\"Wage\"><Property name=\"Amount\" currency=\"EUR\">1</Property></Object>\n"
         "  <Object><Property name=\"Note\">call</Property></Object>\n"
         "  <Property name=\"Address\"><Property name=\"City\">X</Property></Property>\n</Object>"},
    };
    for (const auto& [name, text] : clean) {
        SCOPED_TRACE(name);
        const Reported r = loadReported(text);
        EXPECT_TRUE(r.ok);
        // Compared as lines and not with empty(), so that a failure prints the findings that
        // should not be there.
        EXPECT_EQ(lines(r.report), std::vector<std::string>{});
    }
}

// What Orvane writes, Orvane reads back without a finding (with both holder kinds).
TEST(LoadReport, SavedTextLoadsWithoutFindings) {
    for (const bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "repeated" : "unique");
        // The example has to give findings on its first load, which the check on first.report
        // makes sure of; otherwise it would hold nothing that gets lost, and the second load would
        // prove little. What the first load could not keep is absent from the saved text, so
        // reading that text again must find nothing.
        const Reported first = loadReported(orvane::testing::fixture("../../examples/tax-return.xml"), repeated);
        ASSERT_TRUE(first.ok);
        EXPECT_FALSE(first.report.empty());
        const Reported again = loadReported(first.saved, repeated);
        EXPECT_TRUE(again.ok);
        EXPECT_EQ(lines(again.report), std::vector<std::string>{});
    }
}

// Items and properties that the tree held before the load are replaced as documented; the report tells only
// what the text itself holds.
TEST(LoadReport, ReplacingWhatTheTreeHeldBeforeIsNoFinding) {
    const std::string text = "<Object name=\"R\" type=\"T\"><Property name=\"a\">1</Property>"
                             "<Object name=\"c\" type=\"t\"/></Object>";
    // One manager takes all three loads, since the point is what an earlier load left in its tree.
    auto manager = OrvaneDocumentManager::init();
    LoadReport report;
    ASSERT_TRUE(manager.loadXmlString(text, report));
    EXPECT_TRUE(report.empty());
    // The same text again: a and c now replace what the first load stored, but neither name comes
    // twice within the text, so the report stays empty.
    ASSERT_TRUE(manager.loadXmlString(text, report));
    EXPECT_EQ(lines(report), std::vector<std::string>{});
    // A name that the text itself repeats is still a finding, the first time as the second.
    ASSERT_TRUE(manager.loadXmlString("<Object name=\"R\" type=\"T\"><Property name=\"a\">2</Property>"
                                      "<Property name=\"a\">3</Property><Object name=\"c\" type=\"t\"/>"
                                      "<Object name=\"c\" type=\"u\"/></Object>",
                                      report));
    // The first a and the first c of this text also replace items from the earlier loads, and they
    // are not reported; only the second of each is. The start tag takes columns 1 to 26 and the
    // first Property 27 to 57, so the second begins at 58. That one ends at 88, the first Object
    // fills 89 to 115, and the second begins at 116.
    EXPECT_EQ(lines(report),
              (std::vector<std::string>{
                  "Replaced 1:58 the property \"a\" replaces the value of an earlier property of that name",
                  "Replaced 1:116 the Object element \"c\" replaces an earlier item of that name: child items are "
                  "kept by name"}));
}

TEST(LoadReport, ReplacesTheReportsContentsAndIsInTextOrder) {
    // Starts with an entry that no load made. If a load added to the report instead of replacing
    // its contents, this entry would show up in the first comparison.
    LoadReport report{{Kind::Error, 9, 9, "stale"}};
    auto manager = OrvaneDocumentManager::init();
    // The UTF-8 repair is found before parsing and the parser's repair while parsing; the report interleaves them.
    ASSERT_TRUE(manager.loadXmlString("<Object name=\"R\" type=\"T\">\n<Remark/>&\n\xFF</Object>", report));
    EXPECT_EQ(lines(report),
              (std::vector<std::string>{
                  "NotKept 2:1 the element <Remark> is not kept: only Object and Property elements are read",
                  "Repaired 2:11 malformed text repaired: a '&' that starts no reference (write &amp; for the "
                  "character)",
                  "InvalidUtf8 3:1 the byte 0xFF is not UTF-8; replaced by U+FFFD",
                  "NotKept 3:1 text directly inside the document element is not kept",
              }));
    // A load without findings must also empty the report, not leave the last one standing.
    ASSERT_TRUE(manager.loadXmlString("<Object name=\"R\" type=\"T\"/>", report));
    EXPECT_TRUE(report.empty());
}

// Without a root nothing is built, but the report still tells what the text holds.
TEST(LoadReport, ManagerWithoutRootReportsWhatTheTextHolds) {
    // With a null root there is no tree to compare, so the findings have to come from reading the
    // text alone. Remark starts at column 9, after the 8 characters of the Object tag; the '&' is
    // at 18 and its repair is reported one further, at 19. Once the '&' is dropped no loose text
    // remains, so there is no third finding.
    auto manager = OrvaneDocumentManager::initWithItem(nullptr);
    LoadReport report;
    EXPECT_TRUE(manager.loadXmlString("<Object><Remark/>&</Object>", report));
    EXPECT_EQ(lines(report),
              (std::vector<std::string>{
                  "NotKept 1:9 the element <Remark> is not kept: only Object and Property elements are read",
                  "Repaired 1:19 malformed text repaired: a '&' that starts no reference (write &amp; for the "
                  "character)"}));
}

}  // namespace
