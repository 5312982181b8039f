// Replays every seed and every kept fuzz find through the fuzz targets' own checks, so that a fixed fault
// stays fixed without a fuzzer in the loop.
#include "checks.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::fuzzcheck::CheckFailure;

// The files of dir in name order; dot files (placeholders) are not inputs.
std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The files of fuzz/<kind>/<target>/, which must hold some (a replay of nothing would pass); the load_save
// seeds include the unit tests' hostile inputs.
std::vector<fs::path> inputsOf(const std::string& kind, const std::string& target) {
    const fs::path dir = fs::path(ORVANE_FUZZ_DIR) / kind / target;
    std::vector<fs::path> files = filesIn(dir);
    EXPECT_FALSE(files.empty()) << "no inputs in " << dir;
    if (kind == "corpus" && target == "load_save") {
        const std::vector<fs::path> hostile = filesIn(ORVANE_TEST_DATA_DIR);
        files.insert(files.end(), hostile.begin(), hostile.end());
    }
    return files;
}

// Runs check on every input; each must pass and write nothing to standard error.
void replay(const std::vector<fs::path>& files, const std::function<void(std::string_view)>& check) {
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = orvane::testing::readFile(file);
        testing::internal::CaptureStderr();
        try {
            check(bytes);
        } catch (const CheckFailure& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(FuzzCorpus, LoadSaveSeedsSaveWellFormedTextThatReachesAFixedPoint) {
    replay(inputsOf("corpus", "load_save"), orvane::fuzzcheck::checkLoadSave);
}

TEST(FuzzCorpus, HostOpsSeedsKeepObjectsWholeAndSaveWellFormedText) {
    replay(inputsOf("corpus", "host_ops"), orvane::fuzzcheck::checkHostOps);
}

TEST(FuzzRegressions, LoadSaveFindsStayFixed) { replay(inputsOf("regressions", "load_save"), orvane::fuzzcheck::checkLoadSave); }

TEST(FuzzRegressions, HostOpsFindsStayFixed) { replay(inputsOf("regressions", "host_ops"), orvane::fuzzcheck::checkHostOps); }

// The checks themselves must see faults, or the replays above prove nothing.
TEST(FuzzChecks, StrictParseRefusesWhatRecoveryWouldRepair) {
    const struct {
        const char* text;
        bool wellFormed;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<Object name=\"a\" />", true},
        {"<Object a=\"1\" x:y=\"2\" />", true},  // an undeclared prefix is a namespace matter, not XML's
        {"<Object name=\"a\">", false},
        {"<Object a=\"1\" a=\"2\" />", false},
        {"<Object>&undefined;</Object>", false},
        {"<Object>\x01</Object>", false},
        {"<Object>\xff</Object>", false},
        {"<Object/><Object/>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(orvane::fuzzcheck::isStrictlyWellFormed(c.text), c.wellFormed);
    }
}

// The repaired tree keeps only what the format reads, with each element where libxml2's repair puts it.
TEST(FuzzChecks, RepairedTextFollowsLibxml2sTree) {
    const struct {
        const char* text;
        const char* repaired;
    } cases[] = {
        {R"(<Doc name="R" type="T"><Remark a=b/><Property name="P">v</Property></Doc>)",
         R"(<Doc name="R" type="T"><Skip/><Property name="P">v</Property></Doc>)"},
        {R"(<Doc><Object type="T" name="O"><Remark a=b/></Object><Property name="P">v</Property></Doc>)",
         R"(<Doc><Object type="T" name="O"><Skip/></Object><Property name="P">v</Property></Doc>)"},
        {"<Doc><Property name=\"P\">&#10;<Object type=\"T\" name=\"O\"/></Property>"
         "<Property name=\"Q\">\n\t<Object type=\"T\" name=\"O\"/>x</Property></Doc>",
         "<Doc><Property name=\"P\">\n</Property><Property name=\"Q\"><Object type=\"T\" name=\"O\"></Object>"
         "</Property></Doc>"},
        {R"(<Doc k="a&#9;&amp;b"><Property name="E"><![CDATA[]]></Property><Property name="F"/>t<!--c--></Doc>)",
         R"(<Doc k="a&#9;&#38;b"><Property name="E"><![CDATA[]]></Property><Property name="F"/></Doc>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(orvane::fuzzcheck::repairedText(c.text), c.repaired);
    }
    EXPECT_EQ(orvane::fuzzcheck::repairedText("<!DOCTYPE Doc><Doc/>"), std::nullopt);
    EXPECT_EQ(orvane::fuzzcheck::repairedText("no document"), std::nullopt);
}

// A tree with a property moved or lost is a difference.
TEST(FuzzChecks, RepairedTreeCheckSeesAMovedProperty) {
    const std::string text = R"(<Doc name="R" type="T"><Object type="T" name="O"/><Property name="P">v</Property></Doc>)";
    for (const char* wrong : {R"(<Doc name="R" type="T"><Object type="T" name="O"><Property name="P">v</Property></Object></Doc>)",
                              R"(<Doc name="R" type="T"/>)"}) {
        SCOPED_TRACE(wrong);
        const std::string saved = orvane::fuzzcheck::loadAndSave(wrong, false);
        EXPECT_THROW(orvane::fuzzcheck::checkMatchesRepairedTree(text, orvane::fuzzcheck::repairedText(text), false, saved),
                     CheckFailure);
    }
    const std::string right = orvane::fuzzcheck::loadAndSave(text, false);
    EXPECT_NO_THROW(orvane::fuzzcheck::checkMatchesRepairedTree(text, orvane::fuzzcheck::repairedText(text), false, right));
}

TEST(FuzzChecks, Utf8CheckRefusesOverlongsSurrogatesAndTruncation) {
    const struct {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"plain", true},  {"Gr\xc3\xbc\xc3\x9f" "e", true}, {"\xf0\x9f\x92\xb0", true}, {"\xc3", false},
        {"\xc0\xaf", false}, {"\xed\xa0\x80", false},          {"\xf4\x90\x80\x80", false}, {"\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(orvane::fuzzcheck::isValidUtf8(c.text), c.valid);
    }
}

}  // namespace
