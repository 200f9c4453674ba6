#include "platform/process.hpp"

#include <gtest/gtest.h>

TEST(WindowsCommandLine, QuotingTable) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"plain"}, R"(game.exe plain)"},
        {{""}, R"(game.exe "")"},
        {{"two words"}, R"(game.exe "two words")"},
        {{"tab\there"}, "game.exe \"tab\there\""},
        {{R"(say "hi")"}, R"(game.exe "say \"hi\"")"},
        {{R"(a"b)"}, R"(game.exe "a\"b")"},
        {{R"(C:\dir\)"}, R"(game.exe C:\dir\)"},                    // no quoting needed, slashes kept
        {{R"(C:\my dir\)"}, R"(game.exe "C:\my dir\\")"},           // doubled before the closing quote
        {{R"(back\"quote)"}, R"(game.exe "back\\\"quote")"},
        {{R"(-userdir="C:\Program Files\data\game")"}, R"(game.exe "-userdir=\"C:\Program Files\data\game\"")"},
        {{"a", "b c", ""}, R"(game.exe a "b c" "")"},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(platform::windowsCommandLine("game.exe", args), want) << want;
}

TEST(RunProgram, ExitCodesAndStartFailures) {
    EXPECT_TRUE(platform::runProgram("true", {}, false));
    auto failed = platform::runProgram("sh", {"-c", "echo noise; exit 3"}, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "exit status 3");
    auto missing = platform::runProgram("/nonexistent/program", {}, true);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/nonexistent/program"), std::string::npos);
}
