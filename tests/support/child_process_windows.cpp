/*
 * Runs a child with CreateProcessW and follows it through its process handle, which stays open
 * until wait() sees the end or the destructor runs. A handle of -1 means there is no child, and
 * the methods then do nothing. winsock2.h has to come before windows.h, which would otherwise
 * bring in the older, conflicting socket header.
 */
#include <winsock2.h>
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "platform/process.hpp"
#include "support/child_process.hpp"

namespace {
HANDLE processOf(const ChildProcess& child) { return reinterpret_cast<HANDLE>(child.handle); }

std::wstring wide(const std::string& utf8) {
    std::wstring out(utf8.size() + 1, L'\0');
    // Length -1 converts the terminator too and counts it in n: "abc" gives 4, cut to 3 below.
    // UTF-16 never needs more units than UTF-8 has bytes, so the buffer is large enough.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return out;
}
}  // namespace

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        this->~ChildProcess();
        pid = other.pid;
        handle = other.handle;
        other.pid = -1;
        other.handle = -1;
    }
    return *this;
}

// The handle is closed even when the child has already ended, as an ended process keeps its handle
// valid until then.
ChildProcess::~ChildProcess() {
    if (handle == -1) return;
    if (running()) {
        TerminateProcess(processOf(*this), 1);
        // TerminateProcess returns before the process is really gone; waiting up to 10 s lets it
        // release its files first.
        WaitForSingleObject(processOf(*this), 10000);
    }
    CloseHandle(processOf(*this));
    handle = -1;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    if (handle == -1) return std::nullopt;
    // On a timeout the handle stays open, so wait() can be called again.
    if (WaitForSingleObject(processOf(*this), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(processOf(*this), &code);
    CloseHandle(processOf(*this));
    handle = -1;
    pid = -1;
    return static_cast<int>(code);
}

// A zero timeout only asks for the state. Unlike wait(), this leaves the handle and the exit code
// in place.
bool ChildProcess::running() { return handle != -1 && WaitForSingleObject(processOf(*this), 0) == WAIT_TIMEOUT; }

// Windows has no signals: any signal ends the process, with 128 + the signal's number as its code.
void ChildProcess::kill(int signal) {
    if (handle != -1) TerminateProcess(processOf(*this), static_cast<UINT>(128 + signal));
}

ChildProcess startProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd, const std::filesystem::path& outputFile) {
    // The child can use the output and input handles only if they are inheritable and
    // CreateProcessW is told to inherit, hence both TRUE values.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Append access puts each write at the end of the file, keeping earlier output, and the
    // sharing flags let a test read the log while the child runs.
    HANDLE out = CreateFileW(outputFile.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + outputFile.string());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    // CreateProcessW takes one command line, not an argument array, and may write into it, so it
    // gets a buffer that can be changed.
    std::wstring line = wide(platform::windowsCommandLine(program.string(), args));
    std::wstring app = program.wstring();
    std::wstring folder = cwd.wstring();
    PROCESS_INFORMATION info{};
    BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    // The child has inherited its own copies, so the parent's are closed whether or not the start
    // worked.
    CloseHandle(out);
    CloseHandle(in);
    if (!ok) throw std::runtime_error("cannot start " + program.string());
    CloseHandle(info.hThread);
    ChildProcess child;
    child.pid = static_cast<pid_t>(info.dwProcessId);
    child.handle = reinterpret_cast<intptr_t>(info.hProcess);
    return child;
}

int freeLoopbackPort() {
    // Winsock must be started before the first socket call; the static does this once per process.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 asks the system for a free port, read back by getsockname.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::closesocket(s);
    return ntohs(addr.sin_port);
}
