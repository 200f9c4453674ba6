/*
 * Checks how log parts are joined into one text, how a line reaches the sink with its time stamp
 * and line break, and that a fatal line ends the process.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <regex>

TEST(Log, PartsAreJoinedWithSpacesAndListsInBrackets) {
    EXPECT_EQ(joinLogParts("check app running"), "check app running");
    EXPECT_EQ(joinLogParts("exit status", 3), "exit status 3");
    EXPECT_EQ(joinLogParts("run cmd:", std::vector<std::string>{"a", "b c"}), "run cmd: [a b c]");
    EXPECT_EQ(joinLogParts("flag", true, int64_t{-5}, std::string("x")), "flag true -5 x");
    EXPECT_EQ(joinLogParts("empty", std::vector<std::string>{}), "empty []");
}

TEST(Log, LineCarriesLocalTimeStamp) {
    std::string captured;
    // The sink holds a reference to the local string, so the former sink is put back before that
    // string goes away.
    auto previous = setLogSink([&](const std::string& line) { captured += line; });
    logLine("load config");
    setLogSink(previous);
    EXPECT_TRUE(std::regex_match(captured, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} load config\n)"))) << captured;
}

TEST(Log, FatalLineEndsWithExitCodeOne) {
    EXPECT_EXIT(logFatal("boom", 1), testing::ExitedWithCode(1), "");
}
