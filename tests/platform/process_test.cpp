#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A started program holds only its standard streams: none of the launcher's sockets, locks or files,
// including those opened without close-on-exec (as libraries open their connections).
TEST(RunProgram, ChildInheritsNoDescriptorOfTheLauncher) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);  // not close-on-exec
    int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    int high = ::dup2(pipeEnds[0], 200);
    ASSERT_EQ(high, 200);
    for (int fd : {pipeEnds[0], pipeEnds[1], socketFd, high}) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        EXPECT_TRUE(platform::runProgram("sh", {"-c", "test ! -e " + path}, false)) << "the child holds " << fd;
    }
    // The standard streams are still there, on /dev/null.
    EXPECT_TRUE(platform::runProgram("sh", {"-c", "test -e /proc/self/fd/0 && test -e /proc/self/fd/2"}, false));
    for (int fd : {pipeEnds[0], pipeEnds[1], socketFd, high}) ::close(fd);
}
