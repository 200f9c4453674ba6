// The show-window listener on a loopback port, and the single-instance guard.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/hooks.hpp"
#include "platform/platform.hpp"
#include "support/child_process.hpp"
#include "support/held_answer.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {
// Sends raw request text on a fresh connection; answers the status line, or "" when none comes.
std::string rawRequest(int port, const std::string& text) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A server that accepts but stays silent makes recv fail after three seconds, which gives ""
    // instead of a hanging test.
    timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // A refused connection also ends in "", so callers can poll with this function before the
    // listener is up.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        char buf[512];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) answer.assign(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // Without a line end, find gives npos and substr keeps the whole answer.
    return answer.substr(0, answer.find("\r\n"));
}

// The listener runs until the process ends, so its App and thread live as long.
struct Listening {
    // These objects are never deleted, because the detached thread goes on using them after any
    // test has ended.
    App& app = *new App;
    std::atomic<int>& shows = *new std::atomic<int>(0);
    int port = freeLoopbackPort();
    Listening() {
        auto ctx = std::make_shared<ShellContext>();
        ctx->show = [&shows = shows] { ++shows; };
        setShellContext(app, ctx);
        // The captures name the App and the port themselves, not this, so the thread does not
        // depend on the Listening object.
        std::thread([&app = app, port = port] { runShowWindowListener(app, port); }).detach();
        // The thread needs time to bind its port, so requests are repeated until one gets an
        // answer.
        waitUntil([&] { return rawRequest(port, "GET / HTTP/1.1\r\n\r\n") != ""; }, 5s);
    }
};
}  // namespace

TEST(ShowWindowListener, EveryMethodAndPathIsAnsweredAlike) {
    // Static, so the listener is started once and stays in place until the process ends.
    static Listening listener;
    const std::string requests[] = {
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /a/deeper/path?q=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
        "POST / HTTP/1.1\r\nHost: x\r\n\r\n",  // no length, no body
        "TRACE / HTTP/1.1\r\nHost: x\r\n\r\n",
        "PROPFIND /folder HTTP/1.1\r\nHost: x\r\n\r\n",
        "BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n",
        "DELETE /x HTTP/1.0\r\n\r\n",
    };
    for (bool hidden : {false, true}) {
        listener.app.runState.AppHide = hidden;
        for (const auto& request : requests) {
            // The counter is compared with its value before each request, since earlier requests
            // have already raised it. It is read as soon as the answer arrives, so the listener
            // must call show before it answers.
            int before = listener.shows;
            EXPECT_EQ(rawRequest(listener.port, request), "HTTP/1.1 200 OK") << request;
            EXPECT_EQ(listener.shows - before, hidden ? 1 : 0) << request;
        }
        EXPECT_EQ(listener.app.runState.AppHide.load(), hidden) << "the flag is left as it was";
    }
}

// The second copy's request reads the status and nothing more: an answer without end from whatever
// holds the port neither holds the second copy nor grows its memory.
TEST(ShowWindowListener, TheSecondCopyReadsOnlyTheStatus) {
    static Listening listener;
    listener.app.runState.AppHide = true;
    const int before = listener.shows;
    EXPECT_EQ(askRunningCopyToShow(listener.port).value_or(0), 200);
    EXPECT_EQ(listener.shows - before, 1);

    struct Case {
        const char* what;
        std::string head;
        bool answered;  // else the request fails
    } cases[] = {
        {"a body without end", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", true},
        {"a header line without end", "HTTP/1.1 200 OK\r\nX-Endless: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EndlessAnswer server(c.head);
        auto answer = std::async(std::launch::async, [&] { return askRunningCopyToShow(server.socket.port); });
        const bool ended = answer.wait_for(10s) == std::future_status::ready;
        if (!ended) server.stopping = true;  // ends the answer, so the request can end
        ASSERT_TRUE(ended) << "still reading after 10 s, " << server.sent << " bytes sent";
        auto status = answer.get();
        EXPECT_EQ(status.has_value(), c.answered) << (status ? "" : status.error());
        if (c.answered) {
            EXPECT_EQ(*status, 200);
        }
        EXPECT_LT(server.sent, 64 << 20);
    }
}

// Another listener on the port, even one that allows sharing it (as cpp-httplib's default does),
// means this listener does not run.
TEST(ShowWindowListener, TakenPortMeansNoListener) {
    LoopbackServer other;
    other.start();
    // Should the listener run after all, its thread never returns, so the App must outlive the
    // test.
    static App& app = *new App;
    // The thread shares ownership of the promise, so a late result still has somewhere to go after
    // a failed wait has ended the test.
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    std::thread([done, port = other.port] { done->set_value(runShowWindowListener(app, port)); }).detach();
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << "listening beside another socket";
    EXPECT_FALSE(answer.get());
}

TEST(SingleInstance, GuardInTheUsersOwnFolder) {
    TempDir runtime;
    std::filesystem::permissions(runtime.path, std::filesystem::perms::owner_all);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string savedValue = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);

    // Another user taking the old abstract socket name first no longer blocks this user's launcher.
    const std::string name = "LauncherGuardTest" + std::to_string(::getpid());
    int squatter = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string abstractName = name + "." + std::to_string(::getuid());
    // A zero first byte in sun_path marks a Linux abstract socket name, so the text starts at the
    // second byte.
    std::memcpy(addr.sun_path + 1, abstractName.data(), abstractName.size());
    // The length must end exactly after the name: in an abstract address every byte counts, and
    // trailing zeros would make it a different name.
    ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&addr),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size())),
              0);

    EXPECT_TRUE(platform::acquireSingleInstance(name));
    // The first guard is still held, so even the same process cannot take it twice.
    EXPECT_FALSE(platform::acquireSingleInstance(name)) << "a second holder in the same folder";
    struct stat st {};
    ASSERT_EQ(::stat((runtime / (name + ".lock")).c_str(), &st), 0);
    // The mask 077 covers all group and other permissions; only the owner may have access to the
    // lock file.
    EXPECT_EQ(st.st_mode & 077, 0u);
    ::close(squatter);

    // A variable that was unset is removed again, not left as an empty string.
    if (saved)
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
