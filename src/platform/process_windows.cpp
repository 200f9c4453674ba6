#include "platform/process.hpp"
#include "platform/windows_text.hpp"

namespace platform {

using win::errorText;

Status runProgram(const std::string& program, const std::vector<std::string>& args, bool hidden) {
    // Output goes to the null device; the program inherits no other handle of the launcher's.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return fail(errorText("exec: \"" + program + "\": open NUL"));
    File nulHeld = win::fileOf(nul);

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string storage(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return fail(errorText("exec: \"" + program + "\""));
    HANDLE inherited[1] = {nul};
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | (hidden ? STARTF_USESHOWWINDOW : 0);
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = nul;
    startup.StartupInfo.hStdOutput = nul;
    startup.StartupInfo.hStdError = nul;
    startup.lpAttributeList = attributes;
    // The program is looked up as CreateProcessW looks up the first word of a command line (the
    // program's folder, the working folder, the system folders, PATH; ".exe" added).
    std::wstring commandLine = win::wide(windowsCommandLine(program, args));
    PROCESS_INFORMATION process{};
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | (hidden ? CREATE_NO_WINDOW : 0);
    BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                  &startup.StartupInfo, &process);
    DWORD startError = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!started) return fail(errorText("exec: \"" + program + "\"", startError));
    CloseHandle(process.hThread);
    File processHeld = win::fileOf(process.hProcess);

    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) return fail(errorText("wait"));
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) return fail(errorText("wait"));
    if (code != 0) return fail("exit status " + std::to_string(code));
    return {};
}

}  // namespace platform
