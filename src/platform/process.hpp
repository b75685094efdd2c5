#pragma once
// Starting and waiting for programs, shaped like the kernel32/shell32 calls the
// program makes: CreateProcessW, ShellExecuteExW, GetSystemDirectoryW,
// OpenProcess, WaitForSingleObject, CloseHandle, GetCurrentProcessId.
//
// Every call goes to the process's current ProcessApi: the desktop one unless
// a test installs another (RecordingProcessApi below records the calls and
// starts nothing).
//
// How the desktop one starts a program:
// - The system folder is "C:\Windows\System32". The Windows programs the
//   program starts are small programs of ours installed with it:
//     <system folder>\cmd.exe   -> quillmar-cmd
//     C:\Windows\explorer.exe   -> quillmar-explorer
//   Any other path is taken as this machine's own path ("/usr/bin/quillmar").
// - `command_line` is the whole Windows command line, the program's own
//   (quoted) path first. cmd.exe reads its command line raw, so quillmar-cmd
//   gets everything after the first word as its one argument; any other
//   program gets the words split by the Windows rules (command_line_to_argv).
// - quillmar-cmd understands the command lines the program builds:
//     /c ping -n N 127.0.0.1 >nul & "<explorer.exe>" "<program>"
//         starts <program> through quillmar-explorer after about N-1 seconds;
//     /C start "" cmd /k <command>     (a console tool of the toolbox)
//         opens a terminal (xterm, else x-terminal-emulator) saying that this
//         machine does not have <command>, or that dialog when none is installed;
//     /C start "" <command>            (a windowed tool of the toolbox)
//         a dialog saying which tool was asked for and that this machine does
//         not have it.
//   So a toolbox launch is CreateProcessW(cmd_exe_path, quoted cmd_exe_path +
//   " /C " + raw text, 0, nullptr, &info), and its failure is GetLastError().
// - quillmar-explorer with one argument: a link goes to the desktop's default
//   handler, a folder to the file manager (FileManager1, else the folder's
//   default handler), an executable file is started.
// - The child gets its arguments as a vector (never a shell string), only
//   descriptors 0-2 (stdin from /dev/null), the working folder "/" (the
//   system folder; `current_directory` is ignored, launched programs never
//   start in ours) and is never waited for: it is reaped at once by an
//   intermediate process, so no zombie is left behind.
// - An elevated copy never starts these as root: the child drops to the
//   invoking user (PKEXEC_UID, else SUDO_UID); with neither, the call is
//   refused with ERROR_ACCESS_DENIED.
// - On success *process_information holds the child's id and null handles
//   (nothing to close); a failure leaves the Win32 code in GetLastError():
//   ERROR_FILE_NOT_FOUND (no such program), ERROR_ACCESS_DENIED,
//   ERROR_INVALID_PARAMETER.
//
// ShellExecuteExW knows the verb "runas" only: it starts `lpFile` with the
// words of `lpParameters` through `pkexec` (found on PATH), argument vector,
// no shell, as `pkexec env DISPLAY=... XAUTHORITY=... WAYLAND_DISPLAY=...
// DBUS_SESSION_BUS_ADDRESS=... <lpFile> <words>`: pkexec clears the
// environment, and these (only those set here) let the elevated copy reach the
// caller's display and session bus. It answers once pkexec has either started the program (TRUE) or
// ended: exit 126 (the person dismissed the prompt) gives ERROR_CANCELLED,
// any other end (no agent, not authorised) ERROR_ACCESS_DENIED; no pkexec on
// PATH gives ERROR_FILE_NOT_FOUND.
//
// OpenProcess/WaitForSingleObject wait for another process through
// pidfd_open + poll; only SYNCHRONIZE access is known.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.hpp"

namespace quillmar::platform {

using UINT_PROCESS = std::uint32_t;
using HWND = void*;

inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr DWORD SYSTEM_DIRECTORY_BUFFER = 260;

struct PROCESS_INFORMATION {
    HANDLE hProcess = nullptr;
    HANDLE hThread = nullptr;
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0;
};

struct SHELLEXECUTEINFOW {
    DWORD cbSize = 0;
    std::uint32_t fMask = 0;
    HWND hwnd = nullptr;
    const char16_t* lpVerb = nullptr;
    const char16_t* lpFile = nullptr;
    const char16_t* lpParameters = nullptr;
    const char16_t* lpDirectory = nullptr;
    int nShow = 0;
    HANDLE hInstApp = nullptr;
    HANDLE hProcess = nullptr;
};

class ProcessApi {
public:
    virtual ~ProcessApi() = default;
    // Starts `application_name` with `command_line` (see above). The
    // inherit/environment/startup parameters of the Windows call are not used
    // by the program and are left out.
    virtual BOOL CreateProcessW(const char16_t* application_name, const char16_t* command_line,
                                DWORD creation_flags, const char16_t* current_directory,
                                PROCESS_INFORMATION* process_information) = 0;
    virtual BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) = 0;
    // The units written without the NUL, or the size needed (with the NUL)
    // when `size` is too small, or 0 on failure.
    virtual std::uint32_t GetSystemDirectoryW(char16_t* buffer, std::uint32_t size) = 0;
    virtual HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id) = 0;
    virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual DWORD GetCurrentProcessId() = 0;
};

// The process's current ProcessApi (the desktop one until one is installed).
std::shared_ptr<ProcessApi> process_api();
// Installs `api` for the whole process; null returns to the desktop one.
void set_process_api(std::shared_ptr<ProcessApi> api);

class ScopedProcessApi {
public:
    explicit ScopedProcessApi(std::shared_ptr<ProcessApi> api);
    ~ScopedProcessApi();
    ScopedProcessApi(const ScopedProcessApi&) = delete;
    ScopedProcessApi& operator=(const ScopedProcessApi&) = delete;

private:
    std::shared_ptr<ProcessApi> previous_;
};

// The first executable `name` in the folders of PATH (/usr/bin:/bin without one).
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Free functions forwarding to process_api().
BOOL CreateProcessW(const char16_t* application_name, const char16_t* command_line, DWORD creation_flags,
                    const char16_t* current_directory, PROCESS_INFORMATION* process_information);
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
std::uint32_t GetSystemDirectoryW(char16_t* buffer, std::uint32_t size);
HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
DWORD GetCurrentProcessId();

// The words of a Windows command line, split as CommandLineToArgvW splits them
// (blanks and tabs separate; double quotes group; 2n backslashes before a quote
// give n and the quote groups, 2n+1 give n and a literal quote).
std::vector<std::u16string> command_line_to_argv(std::u16string_view command_line);
// One word quoted so that command_line_to_argv gives it back unchanged.
std::u16string quote_argument(std::u16string_view word);

// Starts nothing: records each call and answers what the test set.
class RecordingProcessApi final : public ProcessApi {
public:
    struct Started {
        std::u16string application;   // CreateProcessW's application, or ShellExecuteExW's file
        std::u16string command_line;  // CreateProcessW's command line, or ShellExecuteExW's parameters
        std::u16string verb;          // ShellExecuteExW only
        DWORD creation_flags = 0;
        int show = 0;
        bool shell_execute = false;
    };

    BOOL CreateProcessW(const char16_t* application_name, const char16_t* command_line, DWORD creation_flags,
                        const char16_t* current_directory, PROCESS_INFORMATION* process_information) override;
    BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) override;
    std::uint32_t GetSystemDirectoryW(char16_t* buffer, std::uint32_t size) override;
    HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id) override;
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;
    BOOL CloseHandle(HANDLE handle) override;
    DWORD GetCurrentProcessId() override;

    std::vector<Started> started() const;
    // The next starts fail with `code` (0: they succeed again).
    void fail_starts_with(DWORD code);
    // GetSystemDirectoryW answers `answer` units and writes `folder` when it fits.
    void set_system_directory(std::u16string folder, std::optional<std::uint32_t> answer = std::nullopt);
    void set_current_process_id(DWORD id);
    // OpenProcess fails for ids not listed; WaitForSingleObject answers `wait_answer`.
    void set_open_processes(std::vector<DWORD> ids, DWORD wait_answer);
    std::vector<std::pair<DWORD, DWORD>> waits() const;  // (process id, milliseconds)
    std::size_t open_handles() const;

private:
    mutable std::mutex lock_;
    std::vector<Started> started_;
    DWORD fail_code_ = 0;
    std::u16string system_directory_ = u"C:\\Windows\\System32";
    std::optional<std::uint32_t> system_directory_answer_;
    DWORD process_id_ = 4242;
    std::vector<DWORD> open_ids_;
    DWORD wait_answer_ = WAIT_OBJECT_0;
    std::vector<std::pair<DWORD, DWORD>> waits_;
    std::vector<std::pair<HANDLE, DWORD>> handles_;
};

}  // namespace quillmar::platform
