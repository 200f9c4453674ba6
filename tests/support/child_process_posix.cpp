/*
 * Runs a child with posix_spawn and follows it with waitpid. startProcess hands back an object
 * holding the pid; wait() reaps the child and sets pid to -1, while the destructor kills and reaps
 * one that still runs. With a pid of -1, running(), kill() and the destructor leave every process
 * alone.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        this->~ChildProcess();
        pid = other.pid;
        other.pid = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid > 0 && running()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Death by a signal comes back negative, so SIGKILL gives -9 and cannot be taken for
            // an exit code, which is 0 to 255.
            return -WTERMSIG(status);
        }
        if (r < 0 || std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// With WNOHANG, waitpid returns 0 only while the child runs. Finding it ended also collects its
// status, so use wait() where the exit code matters.
bool ChildProcess::running() { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

void ChildProcess::kill(int signal) {
    if (pid > 0) ::kill(pid, signal);
}

ChildProcess startProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd, const std::filesystem::path& outputFile) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, which must not grow or go away before the
    // spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order added: descriptor 1 must already be the output file when it is
    // copied to 2, and the file is opened before the folder changes, so a relative outputFile is
    // resolved in the parent's folder.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    ChildProcess child;
    int rc = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string());
    return child;
}

int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one; getsockname then reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}
