// The version a host compiled against and the one it runs with are told apart by comparing these.
#include <orvane/version.h>

#include <gtest/gtest.h>

#include <string>

TEST(Version, TextIsTheHeaderNumbersJoinedByDots) {
    const std::string expected = std::to_string(ORVANE_VERSION_MAJOR) + "." + std::to_string(ORVANE_VERSION_MINOR) +
                                 "." + std::to_string(ORVANE_VERSION_PATCH);
    EXPECT_EQ(orvane::versionText(), expected);
}
