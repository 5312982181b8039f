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

std::vector<LoadCase> allCases() {
    std::vector<LoadCase> cases = orvane::testing::sharedLoadCases();
    for (auto& c : orvane::testing::generatedLoadCases(2500, 22)) cases.push_back(std::move(c));
    return cases;
}

TEST(LoadVersions, EveryCaseLoadsIntoXmlTextAndPassesTheFuzzChecks) {
    for (const LoadCase& c : allCases()) {
        SCOPED_TRACE(c.name);
        try {
            orvane::fuzzcheck::checkLoadSave(c.text);
        } catch (const orvane::fuzzcheck::CheckFailure& e) {
            ADD_FAILURE() << e.what();
        }
        const std::string transcript = orvane::testing::loadTranscript(c.text);
        EXPECT_EQ(transcript.find("NOT XML TEXT"), std::string::npos) << transcript;
    }
}

}  // namespace
