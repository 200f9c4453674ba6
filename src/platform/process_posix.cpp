/*
 * Hands each argument over as its own argv entry, so spaces and quotes need no escaping. The
 * child's standard streams go to /dev/null, and the call blocks until the child ends. The wait
 * status then decides between success and a failure text.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.hpp"

extern char** environ;

namespace platform {

Status runProgram(const std::string& program, const std::vector<std::string>& args, bool /*hidden*/) {
    std::vector<char*> argv;
    // These pointers borrow from program and args, which outlive the call; argv[0] is the name as
    // given.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The program gets none of the launcher's own descriptors (sockets, locks, open files), whether
    // or not they were opened close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) return fail("exec: \"" + program + "\": " + std::strerror(rc));

    int status = 0;
    // A signal handler can interrupt the wait; retrying keeps the child from being left unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(std::string("wait: ") + std::strerror(errno));
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return {};
        return fail("exit status " + std::to_string(WEXITSTATUS(status)));
    }
    if (WIFSIGNALED(status)) return fail(std::string("signal: ") + strsignal(WTERMSIG(status)));
    return fail("exit status " + std::to_string(status));
}

}  // namespace platform
