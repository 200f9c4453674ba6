#pragma once
// The far-link stand-in (bench/far_link) started in front of a loopback server: every connection
// through it sees the round trip and shares the bandwidth cap. Ended when this goes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

struct FarLink {
    pid_t pid = -1;
    int port = 0;
    FarLink(int upstream, double rttMs, double mbit) {
        int out[2];
        if (::pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string prog = FAR_LINK_PATH, up = std::to_string(upstream), rtt = std::to_string(rttMs), rate = std::to_string(mbit);
        char* argv[] = {prog.data(), up.data(), rtt.data(), rate.data(), nullptr};
        if (posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char buf[32] = {};
        ssize_t n = ::read(out[0], buf, sizeof buf - 1);
        ::close(out[0]);
        if (n <= 0) std::abort();
        port = std::atoi(buf);
    }
    FarLink(const FarLink&) = delete;
    FarLink& operator=(const FarLink&) = delete;
    ~FarLink() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};
