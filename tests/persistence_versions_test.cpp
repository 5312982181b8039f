// One load on every libxml2: the shared cases and the generated inputs (tests/load_cases.h) load into
// trees of XML text only, pass the fuzz targets' checks, and the cases that libxml2 versions read apart
// load alike. ./test.sh compares the whole transcripts of two builds (tests/load_transcript.cpp).
#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include "checks.h"
#include "load_cases.h"
#include "load_transcript.h"

#include <string>
#include <vector>

using namespace orvane;

namespace {

using orvane::testing::LoadCase;

// Puts the shared cases first and the generated ones after them in one list. The two tests that
// walk this list therefore ask for the same inputs with the same arguments. The table test goes to
// the shared cases directly, because its entries are looked up by name there.
std::vector<LoadCase> allCases() {
    std::vector<LoadCase> cases = orvane::testing::sharedLoadCases();
    // The loop variable is a non-const reference so that std::move can hand each case's strings
    // over instead of copying them. The moved-from elements are not read again.
    for (auto& c : orvane::testing::generatedLoadCases(2500, 22)) cases.push_back(std::move(c));
    return cases;
}

// The whole load (result, log, report, tree with the unique-name holder) of the cases where libxml2 2.9 and
// later versions read a text apart: one way on every version, the way that keeps more, with a finding.
struct Expected {
    // The lookup key into sharedLoadCases(). Renaming a shared case without changing it here makes
    // the lookup fail, and the test stops at that entry.
    const char* name;  // of a shared case
    std::string transcript;
};

// Each transcript is compared as one exact string, so wording, position and order of the findings
// all count. Positions are line:column and move with the input: a ]]> that opens the text is
// reported at 1:49, after the ten characters of "total > 5 " at 1:59, and after 700 letters at
// 1:749. A doubled backslash stands for a real one in the transcript, which spells U+FFFD as the
// twelve characters \xEF\xBF\xBD. A load that fails still has its tree listed: the chain of 40
// entities, one past the limit of 39, keeps item "R", while the text of NUL bytes only leaves name
// and type absent.
const Expected kOneWay[] = {
        {"reference right after a repair",
         "unique: loaded\n"
         "  Repaired 1:48 malformed text repaired: a '<' that starts no tag (write &lt; for the character)\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"x&y\"\n"
        },
        {"reference right after an undefined one",
         "unique: loaded\n"
         "  UndefinedEntity 1:51 the reference &e; names no defined entity and is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"Ac& Co\"\n"
        },
        {"attribute quote that nothing closes",
         "unique: loaded\n"
         "  Repaired 1:73 malformed text repaired: an attribute value whose quote nothing closes; it is read without it\n"
         "  Repaired 1:74 malformed text repaired: an attribute value without quotes\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"1\"\n"
         "    prop \"R\": \"R\"=\"v\"\n"
        },
        {"surrogate reference",
         "unique: loaded\n"
         "  Repaired 1:59 malformed text repaired: a character reference to U+D800, which XML does not allow, is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"helloworld\"\n"
        },
        {"reference to U+0001",
         "unique: loaded\n"
         "  Repaired 1:51 malformed text repaired: a character reference to U+0001, which XML does not allow, is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"ab\"\n"
        },
        {"reference to U+FFFE",
         "unique: loaded\n"
         "  Repaired 1:55 malformed text repaired: a character reference to U+FFFE, which XML does not allow, is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"ab\"\n"
        },
        {"reference past U+10FFFF",
         "unique: loaded\n"
         "  Repaired 1:57 malformed text repaired: a character reference past U+10FFFF is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"ab\"\n"
        },
        {"reference past U+10FFFF in an attribute",
         "unique: loaded\n"
         "  Repaired 1:60 malformed text repaired: a character reference past U+10FFFF is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"v\" [\"u\"=\"ab\\xEF\\xBF\\xBD\"]\n"
        },
        {"forbidden references in an attribute",
         "unique: loaded\n"
         "  Repaired 1:54 malformed text repaired: a character reference to U+0001, which XML does not allow, is dropped\n"
         "  Repaired 1:63 malformed text repaired: a character reference to U+D800, which XML does not allow, is dropped\n"
         "  Repaired 1:72 malformed text repaired: a character reference to U+FFFE, which XML does not allow, is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"v\" [\"u\"=\"abcd\"]\n"
        },
        {"internal parameter entity",
         "unique: loaded\n"
         "  UndefinedEntity 1:56 the reference %pe; to a parameter entity is not read: the declarations it holds are not made\n"
         "  UndefinedEntity 1:107 the reference &e; names no defined entity and is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"ab\"\n"
        },
        {"undefined entity with a DOCTYPE",
         "unique: loaded\n"
         "  UndefinedEntity 1:70 the reference &u; names no defined entity and is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"ab\"\n"
        },
        {"]]> in text",
         "unique: loaded\n"
         "  Repaired 1:59 malformed text repaired: the sequence ]]> in text (write ]]&gt;); it is kept as text\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"Memo\": \"Memo\"=\"total > 5 ]]> see note\"\n"
        },
        {"]]> at the start of text",
         "unique: loaded\n"
         "  Repaired 1:49 malformed text repaired: the sequence ]]> in text (write ]]&gt;); it is kept as text\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"Memo\": \"Memo\"=\"]]>x\"\n"
        },
        {"]]> after long text near the end",
         "unique: loaded\n"
         "  Repaired 1:749 malformed text repaired: the sequence ]]> in text (write ]]&gt;); it is kept as text\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"Memo\": \"Memo\"=\"" + std::string(700, 'a') + "]]>b\"\n"
        },
        {"]]> after long unread text near the end",
         "unique: loaded\n"
         "  NotKept 1:58 text directly inside the document element is not kept\n"
         "  Repaired 2:701 malformed text repaired: the sequence ]]> in text (write ]]&gt;); it is kept as text\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"v\"\n"
        },
        {"< in an attribute value",
         "unique: loaded\n"
         "  Repaired 1:50 malformed text repaired: a '<' in an attribute value (write &lt; for the character); it is kept as the character\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"x\" [\"u\"=\"a<b\"]\n"
        },
        {"< in an attribute value, document element",
         "unique: loaded\n"
         "  NotKept 1:1 the document element <D> is written back as <Object>\n"
         "  Repaired 1:27 malformed text repaired: a '<' in an attribute value (write &lt; for the character); it is kept as the character\n"
         "  item \"Root\" type=<absent>\n"
         "    prop \"A\": \"A\"=\"x\" [\"u\"=\"a<b\"]\n"
        },
        {"raw U+0001 in an attribute value",
         "unique: loaded\n"
         "  Repaired 1:50 the character U+0001, which XML does not allow, is replaced by U+FFFD\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"x\" [\"u\"=\"a\\xEF\\xBF\\xBDz\"]\n"
        },
        {"raw U+0001 in text",
         "unique: loaded\n"
         "  Repaired 1:47 the character U+0001, which XML does not allow, is replaced by U+FFFD\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"a\\xEF\\xBF\\xBDz\"\n"
        },
        {"entities on one line",
         "unique: loaded\n"
         "  NotKept 1:80 text directly inside the document element is not kept\n"
         "  UndefinedEntity 1:86 the reference &u; names no defined entity and is dropped\n"
         "  item \"R\" type=\"T\"\n"
        },
        {"SYSTEM entity",
         "unique: loaded\n"
         "  UndefinedEntity 1:113 the reference &ext; names an external entity, which is never read; it is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"ab\"\n"
        },
        {"undefined reference inside a defined entity",
         "unique: loaded\n"
         "  UndefinedEntity 1:89 the reference &u; names no defined entity and is dropped\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"axyb\"\n"
        },
        {"NUL bytes only",
         "unique: not loaded\n"
         "  Error 1:1 the text holds no document element: it holds a NUL byte, which XML does not allow\n"
         "  item <absent> type=<absent>\n"
        },
        {"namespace warnings",
         "unique: loaded\n"
         "  NotKept 1:41 the element <a:x> is not kept: only Object and Property elements are read\n"
         "  NotKept 1:47 the element <b:y> is not kept: only Object and Property elements are read\n"
         "  Repaired 1:51 the namespace prefix b is declared nowhere; the name is read as written\n"
         "  item \"R\" type=\"T\"\n"
        },
        {"redeclared predefined entity",
         "unique: loaded\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"<\"\n"
        },
        {"chain of 40 entities",
         "unique: not loaded\n"
         "  log: loadXmlString: entity references nest more than 39 levels deep at line 1, column 889\n"
         "  Error 1:889 entity references nest more than 39 levels deep at line 1, column 889\n"
         "  item \"R\" type=\"T\"\n"
        },
        {"comment, processing instruction and DOCTYPE",
         "unique: loaded\n"
         "  item \"R\" type=\"T\"\n"
         "    prop \"A\": \"A\"=\"v\"\n"
        },
        {"text after the document element",
         "unique: not loaded\n"
         "  log: loadXmlString: the XML parser stopped at line 1, column 36: content after the document element\n"
         "  Error 1:36 the XML parser stopped at line 1, column 36: content after the document element\n"
         "  item \"R\" type=\"T\"\n"
        },
};

// Works from the table to the shared cases: each entry must find its input and load to exactly the
// transcript written down. A shared case without an entry is not noticed here; it is covered only
// by the tests below that walk allCases().
TEST(LoadVersions, WhereLibxml2VersionsReadApartTheLoadGoesOneWay) {
    for (const Expected& e : kOneWay) {
        SCOPED_TRACE(e.name);
        // Starts at null for every entry, so a name that matches nothing cannot pass with the
        // input of the entry before it.
        const LoadCase* found = nullptr;
        // The search does not stop at a match, so of two shared cases with the same name the last
        // one is used. The pointer is read after this loop has ended, which requires
        // sharedLoadCases() to refer to a list that lives on between calls.
        for (const LoadCase& c : orvane::testing::sharedLoadCases())
            if (c.name == e.name) found = &c;
        // An ASSERT, not an EXPECT, because the next statement dereferences the pointer. It leaves
        // the whole test, so the entries after a missing name are not checked in that run.
        ASSERT_NE(found, nullptr);
        // The table is written for the form that false selects, with the unique-name holder's
        // section alone. The other tests leave this argument out and take the default. A mismatch
        // is recorded and the loop goes on to the next entry.
        EXPECT_EQ(orvane::testing::loadTranscript(found->text, false), e.transcript);
    }
}

// libxml2 2.9 writes some errors of its tree functions (a redeclared predefined entity) to standard error;
// nothing of libxml2 may reach standard output or error, on any version.
TEST(LoadVersions, NothingReachesStandardOutputOrError) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The transcripts are thrown away, since only what the loads print on the side matters here.
    // Both captures have to be running before the first load. They cover all cases together, so a
    // failure shows the stray output but not which case wrote it.
    for (const LoadCase& c : allCases()) (void)orvane::testing::loadTranscript(c.text);
    // Fetching the captured text also ends the capture and gives the stream back, so each stream
    // is fetched exactly once, after the last load.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Gives every case two independent checks: the load and save checks shared with the fuzz targets,
// then a search of the transcript for strings that are not XML text. Neither stops the loop, so
// one run reports all the cases that fail.
TEST(LoadVersions, EveryCaseLoadsIntoXmlTextAndPassesTheFuzzChecks) {
    for (const LoadCase& c : allCases()) {
        SCOPED_TRACE(c.name);
        // The shared checks report a failure by throwing, not through GoogleTest. Catching it here
        // turns it into a failure of this case and lets the transcript check below still run. Only
        // CheckFailure is caught: another exception ends the loop and fails the test as a whole.
        try {
            orvane::fuzzcheck::checkLoadSave(c.text);
        } catch (const orvane::fuzzcheck::CheckFailure& e) {
            ADD_FAILURE() << e.what();
        }
        // Loads the text again, apart from the load made by the checks above, and with the default
        // form of the transcript rather than the one the table uses.
        const std::string transcript = orvane::testing::loadTranscript(c.text);
        // The marker has to match the wording that loadTranscript() writes, letter for letter. If
        // the two drift apart, the search finds nothing and the check passes for every case. On a
        // failure the whole transcript is printed, so the marked string can be seen in its place
        // in the tree.
        EXPECT_EQ(transcript.find("NOT XML TEXT"), std::string::npos) << transcript;
    }
}

}  // namespace
