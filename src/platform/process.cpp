/*
 * Implements the ProcessApi calls on Linux, plus a process-wide slot that holds the current
 * ProcessApi; the free functions forward every call to it. CreateProcessW maps cmd.exe and
 * explorer.exe to installed helper programs, or takes an absolute path as given. It then splits
 * the Windows command line and prepares the user and environment before forking. The child is
 * started through a double fork, which sends back the grandchild's id or its exec errno over a
 * close-on-exec pipe. ShellExecuteExW "runas" builds a pkexec/env argument vector, and a watcher
 * process polls until pkexec ends or the target's command line appears in /proc. OpenProcess wraps
 * a pidfd as a handle offset by one; RecordingProcessApi records calls under a mutex and starts
 * nothing.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/text.hpp"
#include "logger.hpp"
#include "platform/api_slot.hpp"

// Read by prepare_user and ShellExecuteExW to copy this process's whole environment into the
// child's envp.
extern char** environ;

namespace quillmar::platform {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::platform::process";

namespace fs = std::filesystem;

// Reported by GetSystemDirectoryW and used to recognise cmd.exe in CreateProcessW's application
// name.
constexpr std::u16string_view SYSTEM_DIRECTORY = u"C:\\Windows\\System32";

// Normalises a Windows path for comparison: slashes become backslashes and only ASCII A-Z are
// lower-cased, so "C:/WINDOWS/System32/CMD.EXE" folds to "c:\windows\system32\cmd.exe".
std::u16string fold(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        if (c == u'/') c = u'\\';
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

// The folder our stand-ins for Windows programs were installed in: beside the
// program, in its libexec folder, or the build tree's tools folder.
std::optional<fs::path> stand_in(std::string_view name) {
    std::error_code ec;
    // If /proc/self/exe cannot be read, the only candidate left is the build-tree folder, when it
    // is compiled in.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> candidates;
    if (!ec) {
        candidates.push_back(self.parent_path() / name);
        // For a program at /usr/bin/quillmar this gives /usr/libexec/quillmar/<name>.
        candidates.push_back(self.parent_path().parent_path() / "libexec" / "quillmar" / name);
    }
#ifdef QM_STAND_IN_BUILD_DIR
    candidates.push_back(fs::path(QM_STAND_IN_BUILD_DIR) / name);
#endif
    // Candidates are tried in order, and the first executable one wins.
    for (const auto& c : candidates) {
        if (::access(c.c_str(), X_OK) == 0) return c;
    }
    return std::nullopt;
}


// Everything a child needs, prepared before fork so that the children only
// make async-signal-safe calls.
struct Launch {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    // Set only by prepare_user when running as root with a resolved invoking user; become then
    // applies uid, gid and groups.
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    // The pointers point into the strings of args, so the vector is valid only while this Launch
    // lives and args is unchanged; the trailing nullptr ends the list for execve.
    std::vector<char*> argv() {
        std::vector<char*> out;
        for (auto& a : args) out.push_back(a.data());
        out.push_back(nullptr);
        return out;
    }
    std::vector<char*> envp() {
        std::vector<char*> out;
        for (auto& e : env) out.push_back(e.data());
        out.push_back(nullptr);
        return out;
    }
};

// Tries PKEXEC_UID first, then SUDO_UID; a variable is used only if it is all decimal digits, so
// "1000" gives 1000 while "10a" and "" move on to the next name.
std::optional<uid_t> invoking_uid() {
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::uint64_t n = 0;
        bool ok = true;
        for (const char* p = value; *p; ++p) {
            // Checking n before the next multiply stops the parse once the value passes 32 bits,
            // so the 64-bit n cannot overflow.
            if (*p < '0' || *p > '9' || n > 0xFFFFFFFFull) {
                ok = false;
                break;
            }
            n = n * 10 + static_cast<unsigned>(*p - '0');
        }
        // Accepts 0 through 0xFFFFFFFE, so 4294967295, which is (uid_t)-1, is rejected and the
        // next variable is tried.
        if (ok && n <= 0xFFFFFFFEull) return static_cast<uid_t>(n);
    }
    return std::nullopt;
}

// Matches on "NAME=", so HOMEDIR= never counts as HOME. Only the first match is replaced, or kept
// when only_if_unset is set; with no match, a new entry is appended.
void set_env(std::vector<std::string>& env, std::string_view name, const std::string& value, bool only_if_unset) {
    std::string prefix = std::string(name) + "=";
    for (auto& e : env) {
        if (e.starts_with(prefix)) {
            if (!only_if_unset) e = prefix + value;
            return;
        }
    }
    env.push_back(prefix + value);
}

// An elevated copy starts programs as the person who elevated it, never as root.
bool prepare_user(Launch& launch) {
    // The environment is copied for every launch; a non-root process returns with it untouched and
    // drop left false.
    for (char** e = environ; e && *e; ++e) launch.env.emplace_back(*e);
    if (::geteuid() != 0) return true;
    auto uid = invoking_uid();
    if (!uid) {
        QM_WARN("Refused to start {} as root: no invoking user to start it as", launch.program);
        return false;
    }
    // If the passwd strings exceed 16384 bytes, getpwuid_r fails and the start is refused.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(*uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        QM_WARN("Refused to start {} as root: user {} is unknown", launch.program, *uid);
        return false;
    }
    launch.drop = true;
    launch.uid = pw.pw_uid;
    launch.gid = pw.pw_gid;
    // With too small a buffer, getgrouplist returns -1 and stores the needed count in count, so
    // the second call uses that size; if it fails again, the child gets no supplementary groups.
    int count = 64;
    launch.groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, launch.groups.data(), &count) < 0) {
        launch.groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, launch.groups.data(), &count) < 0) count = 0;
    }
    launch.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    set_env(launch.env, "HOME", pw.pw_dir, false);
    set_env(launch.env, "USER", pw.pw_name, false);
    set_env(launch.env, "LOGNAME", pw.pw_name, false);
    // For uid 1000 this is /run/user/1000, and the default bus becomes
    // unix:path=/run/user/1000/bus.
    std::string runtime = "/run/user/" + std::to_string(pw.pw_uid);
    set_env(launch.env, "XDG_RUNTIME_DIR", runtime, false);
    // A bus address this copy was handed is that person's own bus already.
    set_env(launch.env, "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus", true);
    QM_INFO("Starting {} as user {}, not as root", launch.program, pw.pw_name);
    return true;
}

// Loops over partial writes and retries on EINTR; any error or zero-byte write returns false.
bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until size bytes arrive or EOF/error, and returns the count. A pipe reaches EOF only when
// every write end is closed, including those closed by a successful exec through O_CLOEXEC.
std::size_t read_some(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// In the grandchild: the standard descriptors, the system folder, the user, then exec.
[[noreturn]] void become(Launch& launch, char** argv, char** envp, int report_fd) {
    // fork keeps the caller's signal mask and exec keeps it too, so it is cleared before the
    // program starts.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only stdin is replaced; if open returns 0 because stdin was closed, /dev/null is already in
    // place. stdout and stderr stay as inherited.
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0 && null_fd != 0) {
        ::dup2(null_fd, 0);
        ::close(null_fd);
    }
    // Moving the report pipe to descriptor 3 keeps it out of close_range's 4-and-up span. dup2
    // drops close-on-exec, so fcntl sets it again and a successful exec closes the pipe.
    if (report_fd != 3) {
        ::dup2(report_fd, 3);
        report_fd = 3;
    }
    ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    int err = 0;
    if (::chdir("/") != 0) err = errno;
    // Groups and gid must change while still root; once setuid has run, they can no longer be
    // changed.
    if (err == 0 && launch.drop) {
        if (::setgroups(launch.groups.size(), launch.groups.data()) != 0 || ::setgid(launch.gid) != 0 ||
            ::setuid(launch.uid) != 0)
            err = errno;
    }
    if (err == 0) {
        ::execve(launch.program.c_str(), argv, envp);
        err = errno;
    }
    // Any failure (chdir, drop or exec) sends the errno as one int32 on the report descriptor and
    // exits 127.
    std::int32_t code = err;
    (void)write_all(report_fd, &code, sizeof code);
    ::_exit(127);
}

// ENOENT from execve, for example, becomes ERROR_FILE_NOT_FOUND; any errno not listed becomes
// ERROR_INVALID_FUNCTION.
DWORD errno_to_win32(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_FUNCTION;
    }
}

// Starts `launch` detached; its id, or the Win32 code of the failure.
std::expected<pid_t, DWORD> spawn_detached(Launch launch) {
    // Built before fork, so the children use only memory prepared here.
    auto argv = launch.argv();
    auto envp = launch.envp();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_to_win32(errno));
    pid_t middle = ::fork();
    if (middle < 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return std::unexpected(errno_to_win32(err));
    }
    // The middle process starts a new session, forks the program's process, writes that process's
    // id (or -1 if fork failed) and exits. The grandchild is thus reparented and never needs
    // waiting for here.
    if (middle == 0) {
        ::close(fds[0]);
        ::setsid();
        pid_t child = ::fork();
        if (child == 0) become(launch, argv.data(), envp.data(), fds[1]);
        std::int32_t id = child;
        (void)write_all(fds[1], &id, sizeof id);
        ::_exit(child < 0 ? 1 : 0);
    }
    ::close(fds[1]);
    int status = 0;
    // Only the middle process is waited for, and it exits right after forking; the loop retries on
    // EINTR.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // read_some returns at EOF, which comes once the middle has exited and the grandchild has
    // exec'd or exited. The parent expects the id as the first word and an exec errno as an
    // optional second.
    std::int32_t words[2] = {-1, 0};
    std::size_t got = read_some(fds[0], words, sizeof words);
    ::close(fds[0]);
    // Fewer than four bytes, or an id of -1 from a failed fork, ends as ERROR_NOT_ENOUGH_MEMORY.
    if (got < sizeof(std::int32_t) || words[0] <= 0) return std::unexpected(ERROR_NOT_ENOUGH_MEMORY);
    // Eight bytes mean the exec failed: {4321, ENOENT} gives ERROR_FILE_NOT_FOUND, while {4321}
    // alone returns pid 4321.
    if (got == sizeof words) return std::unexpected(errno_to_win32(words[1]));
    return static_cast<pid_t>(words[0]);
}

// In the watcher: whether the process now runs the program itself, that is,
// its command line ends with `expected` (NUL-separated words) and no word
// before them is pkexec. Other words may stand there: a script's interpreter,
// or env with the display settings handed to the program.
bool runs_target(pid_t pid, const char* expected, std::size_t expected_size) {
    // The path is built by hand: pid 4321 puts digits "1234" into digits and copies them back
    // reversed into "/proc/4321". memcpy copies the 9 bytes of "/cmdline" including its NUL, and 6
    // + 15 + 9 bytes fit in 40.
    char path[40] = "/proc/";
    char digits[16];
    int n = 0;
    for (pid_t v = pid; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    std::size_t at = 6;
    while (n > 0) path[at++] = digits[--n];
    std::memcpy(path + at, "/cmdline", 9);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A command line longer than 8192 bytes is cut to its first 8192, and only that part is
    // matched.
    char buffer[8192];
    std::size_t got = read_some(fd, buffer, sizeof buffer);
    ::close(fd);
    // With expected "/opt/t\0-x\0" and cmdline "/usr/bin/env\0DISPLAY=:0\0/opt/t\0-x\0", the tail
    // matches and before covers the env words.
    if (got < expected_size || std::memcmp(buffer + got - expected_size, expected, expected_size) != 0) return false;
    std::size_t before = got - expected_size;
    if (before == 0) return true;
    // The match must start at a word boundary: expected "t\0" against "/opt/t\0" fails because the
    // byte before it is '/'.
    if (buffer[before - 1] != '\0') return false;
    constexpr char PKEXEC[] = "pkexec";
    // While pkexec itself still runs, its own command line ends with the same words. So a word
    // whose last path part is pkexec (for example /usr/bin/pkexec) means the program has not
    // started yet.
    for (std::size_t word = 0; word < before;) {
        std::size_t end = word;
        std::size_t name = word;
        for (; end < before && buffer[end] != '\0'; ++end)
            if (buffer[end] == '/') name = end + 1;
        if (end - name == sizeof PKEXEC - 1 && std::memcmp(buffer + name, PKEXEC, sizeof PKEXEC - 1) == 0) return false;
        word = end + 1;
    }
    return true;
}

// pkexec gives the program a bare environment. The elevated copy still has to
// reach this person's display and session bus, so exactly those settings go to
// it as env's words; nothing else of this environment crosses over.
std::vector<std::string> display_settings() {
    std::vector<std::string> out;
    // Unset and empty variables are treated alike.
    auto value = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    const std::string display = value("DISPLAY");
    if (!display.empty()) out.push_back("DISPLAY=" + display);
    std::string authority = value("XAUTHORITY");
    // Without the variable X reads the cookie from the home folder, which for root is another one.
    if (authority.empty() && !display.empty() && !value("HOME").empty()) {
        std::string in_home = value("HOME") + "/.Xauthority";
        // The home-folder cookie is passed only when it is readable.
        if (::access(in_home.c_str(), R_OK) == 0) authority = in_home;
    }
    if (!authority.empty()) out.push_back("XAUTHORITY=" + authority);
    std::string wayland = value("WAYLAND_DISPLAY");
    // A bare socket name is looked up in XDG_RUNTIME_DIR, which root does not share.
    if (!wayland.empty() && wayland.front() != '/' && !value("XDG_RUNTIME_DIR").empty())
        wayland = value("XDG_RUNTIME_DIR") + "/" + wayland;
    if (!wayland.empty()) out.push_back("WAYLAND_DISPLAY=" + wayland);
    const std::string bus = value("DBUS_SESSION_BUS_ADDRESS");
    if (!bus.empty()) out.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    return out;
}

// pkexec replaces itself with the program once the person has approved, ends
// with 126 when they dismissed the prompt and with 127 when it could not ask
// or the answer was no. A watcher process tells which
// came first and leaves the program running on its own.
DWORD run_elevated(Launch launch, const std::string& target_cmdline) {
    auto argv = launch.argv();
    auto envp = launch.envp();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno_to_win32(errno);
    pid_t watcher = ::fork();
    if (watcher < 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return errno_to_win32(err);
    }
    // The watcher starts a new session, forks pkexec through become, decides the outcome and
    // writes one int32 result to the parent before exiting.
    if (watcher == 0) {
        ::close(fds[0]);
        ::setsid();
        int exec_report[2];
        // If this pipe fails, the watcher exits without writing, and the parent falls back to
        // ERROR_ACCESS_DENIED.
        if (::pipe2(exec_report, O_CLOEXEC) != 0) ::_exit(1);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(exec_report[0]);
            become(launch, argv.data(), envp.data(), exec_report[1]);
        }
        ::close(exec_report[1]);
        std::int32_t result = ERROR_ACCESS_DENIED;
        std::int32_t exec_err = 0;
        if (child < 0) {
            result = ERROR_NOT_ENOUGH_MEMORY;
        } else if (read_some(exec_report[0], &exec_err, sizeof exec_err) == sizeof exec_err) {
            result = static_cast<std::int32_t>(errno_to_win32(exec_err));
        } else {
            // Polls every 20 ms until pkexec ends or its process is found running the target; the
            // child is never reaped here.
            const timespec step{0, 20'000'000};
            while (true) {
                int status = 0;
                pid_t done = ::waitpid(child, &status, WNOHANG);
                if (done == child) {
                    // pkexec's own ends; any other is the program's, which did run.
                    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
                    // Exit 126 gives ERROR_CANCELLED, and 127 or death by a signal gives
                    // ERROR_ACCESS_DENIED; exits such as 0 or 3 count as success.
                    result = code == 126 ? ERROR_CANCELLED : code == 127 ? ERROR_ACCESS_DENIED : 0;
                    break;
                }
                if (runs_target(child, target_cmdline.data(), target_cmdline.size())) {
                    result = 0;
                    break;
                }
                ::nanosleep(&step, nullptr);
            }
        }
        (void)write_all(fds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    // The watcher answers only after the outcome is known, so this call blocks until the prompt is
    // answered or pkexec ends.
    while (::waitpid(watcher, &status, 0) < 0 && errno == EINTR) {
    }
    std::int32_t result = ERROR_ACCESS_DENIED;
    // If no full result arrives, ERROR_ACCESS_DENIED is reported.
    if (read_some(fds[0], &result, sizeof result) != sizeof result) result = ERROR_ACCESS_DENIED;
    ::close(fds[0]);
    return static_cast<DWORD>(result);
}

// Handles are the pidfd plus one, so descriptor 0 never becomes a null HANDLE: fd 7 maps to handle
// value 8, and handle_fd reverses it.
HANDLE fd_handle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1); }
int handle_fd(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h) - 1); }

class DesktopProcessApi final : public ProcessApi {
public:
    // creation_flags and current_directory are ignored; the child always starts in "/".
    BOOL CreateProcessW(const char16_t* application_name, const char16_t* command_line, DWORD /*creation_flags*/,
                        const char16_t* /*current_directory*/, PROCESS_INFORMATION* info) override {
        if (application_name == nullptr || info == nullptr) return fail(ERROR_INVALID_PARAMETER);
        std::u16string_view app(application_name);
        std::u16string_view line = command_line ? std::u16string_view(command_line) : std::u16string_view();
        std::u16string folded = fold(app);
        Launch launch;
        bool raw_tail = false;
        // Both sides are folded, so "c:/windows/system32/CMD.EXE" also matches.
        if (folded == fold(std::u16string(SYSTEM_DIRECTORY) + u"\\cmd.exe")) {
            auto found = stand_in("quillmar-cmd");
            if (!found) return fail(ERROR_FILE_NOT_FOUND);
            launch.program = found->string();
            raw_tail = true;
        } else if (folded == u"c:\\windows\\explorer.exe") {
            auto found = stand_in("quillmar-explorer");
            if (!found) return fail(ERROR_FILE_NOT_FOUND);
            launch.program = found->string();
        } else if (!app.empty() && app.front() == u'/') {
            launch.program = text::utf16_to_utf8(app);
        } else {
            return fail(ERROR_FILE_NOT_FOUND);
        }
        // argv[0] is the resolved program path, not the first word of command_line.
        launch.args.push_back(launch.program);
        if (raw_tail) {
            // "\"C:\\Windows\\System32\\cmd.exe\" /C start \"\" foo" yields the single argument
            // "/C start \"\" foo".
            std::u16string_view tail = after_first_word(line);
            if (!tail.empty()) launch.args.push_back(text::utf16_to_utf8(tail));
        } else {
            // Word 0 is the program's own Windows path and is skipped, because argv[0] is already
            // set.
            auto words = command_line_to_argv(line);
            for (std::size_t i = 1; i < words.size(); ++i) launch.args.push_back(text::utf16_to_utf8(words[i]));
        }
        // Must run before spawning: it fills the environment and, as root, the user to drop to.
        if (!prepare_user(launch)) return fail(ERROR_ACCESS_DENIED);
        auto started = spawn_detached(std::move(launch));
        if (!started) return fail(started.error());
        *info = PROCESS_INFORMATION{nullptr, nullptr, static_cast<DWORD>(*started), 0};
        return 1;
    }

    BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) override {
        if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW) || info->lpFile == nullptr)
            return fail(ERROR_INVALID_PARAMETER);
        if (info->lpVerb == nullptr || std::u16string_view(info->lpVerb) != u"runas") return fail(ERROR_NOT_SUPPORTED);
        auto pkexec = find_on_path("pkexec");
        if (!pkexec) return fail(ERROR_FILE_NOT_FOUND);
        Launch launch;
        launch.program = pkexec->string();
        launch.args = {launch.program};
        std::string file = text::utf16_to_utf8(info->lpFile);
        // env reads every word with '=' before the program as a setting, so such a path goes alone.
        if (file.find('=') == std::string::npos) {
            auto env = find_on_path("env");
            if (!env) return fail(ERROR_FILE_NOT_FOUND);
            launch.args.push_back(env->string());
            for (auto& setting : display_settings()) launch.args.push_back(std::move(setting));
        }
        launch.args.push_back(file);
        // target holds lpFile and each parameter word, each followed by NUL, so it equals the tail
        // of /proc/<pid>/cmdline once pkexec has exec'd the file.
        std::string target = file;
        target.push_back('\0');
        if (info->lpParameters != nullptr) {
            // The dummy "x " word takes the program-word rules, which have no escapes, so every
            // real parameter is split with the full quote and backslash rules; index 0 is then
            // skipped.
            auto words = command_line_to_argv(u"x " + std::u16string(info->lpParameters));
            for (std::size_t i = 1; i < words.size(); ++i) {
                launch.args.push_back(text::utf16_to_utf8(words[i]));
                target += launch.args.back();
                target.push_back('\0');
            }
        }
        // The environment goes unchanged to pkexec itself. prepare_user is not called here, so
        // this path does no root drop.
        for (char** e = environ; e && *e; ++e) launch.env.emplace_back(*e);
        DWORD result = run_elevated(std::move(launch), target);
        if (result != 0) return fail(result);
        return 1;
    }

    // "C:\Windows\System32" is 19 units, so a buffer needs 20. A null buffer or size 19 returns
    // 20, and success returns 19.
    std::uint32_t GetSystemDirectoryW(char16_t* buffer, std::uint32_t size) override {
        auto needed = static_cast<std::uint32_t>(SYSTEM_DIRECTORY.size());
        if (buffer == nullptr || size <= needed) return needed + 1;
        std::copy(SYSTEM_DIRECTORY.begin(), SYSTEM_DIRECTORY.end(), buffer);
        buffer[needed] = u'\0';
        return needed;
    }

    HANDLE OpenProcess(DWORD desired_access, BOOL, DWORD process_id) override {
        // Only SYNCHRONIZE is accepted. Ids above 0x7FFFFFFF would turn negative as pid_t, so they
        // are rejected.
        if (desired_access != SYNCHRONIZE || process_id == 0 || process_id > 0x7FFFFFFFu) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0u);
        if (fd < 0) {
            // ESRCH (no such process) maps to ERROR_INVALID_PARAMETER.
            SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : errno_to_win32(errno));
            return nullptr;
        }
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return fd_handle(static_cast<int>(fd));
    }

    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override {
        if (handle == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        pollfd p{handle_fd(handle), POLLIN, 0};
        // A pidfd becomes readable when the process ends. Any timeout above INT_MAX, including
        // 0xFFFFFFFF, waits without limit; after EINTR, poll restarts with the full timeout.
        int timeout = milliseconds > 0x7FFFFFFFu ? -1 : static_cast<int>(milliseconds);
        while (true) {
            int n = ::poll(&p, 1, timeout);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                SetLastError(errno_to_win32(errno));
                return WAIT_FAILED;
            }
            return n == 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
        }
    }

    BOOL CloseHandle(HANDLE handle) override {
        // Closing the pidfd releases the handle; a null handle or a failed close gives
        // ERROR_INVALID_HANDLE.
        if (handle == nullptr || ::close(handle_fd(handle)) != 0) return fail(ERROR_INVALID_HANDLE);
        return 1;
    }

    DWORD GetCurrentProcessId() override { return static_cast<DWORD>(::getpid()); }

private:
    // Sets the last error and returns FALSE, so callers can write return fail(code).
    static BOOL fail(DWORD code) {
        SetLastError(code);
        return 0;
    }

    // cmd.exe sees its own command line raw: everything after the program's word.
    static std::u16string_view after_first_word(std::u16string_view line) {
        std::size_t i = 0;
        // A quoted first word ends at the next quote, with no escapes, and an unclosed quote
        // swallows the line, leaving an empty tail. "\"a b\"  /c x" yields "/c x".
        if (!line.empty() && line[0] == u'"') {
            auto close = line.find(u'"', 1);
            i = close == std::u16string_view::npos ? line.size() : close + 1;
        } else {
            while (i < line.size() && line[i] != u' ' && line[i] != u'\t') ++i;
        }
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        return line.substr(i);
    }
};

ApiSlot<ProcessApi>& slot() {
    // Allocated on the heap and never destroyed, so calls made while other statics are torn down
    // still find it.
    static ApiSlot<ProcessApi>& s = *new ApiSlot<ProcessApi>;
    return s;
}

}  // namespace

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    // If PATH is unset, "/usr/bin:/bin" is searched. If it is set but empty, nothing is searched
    // and the result is nullopt.
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // Empty entries, as in "::" or a leading colon, are skipped rather than treated as the
        // current folder.
        if (!dir.empty()) {
            fs::path candidate = std::filesystem::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

std::shared_ptr<ProcessApi> process_api() {
    return slot().get([] {
        // The desktop instance is created once inside the lambda and never destroyed.
        static std::shared_ptr<ProcessApi>& desktop = *new std::shared_ptr<ProcessApi>(std::make_shared<DesktopProcessApi>());
        return desktop;
    });
}

// The previous api returned by exchange is dropped.
void set_process_api(std::shared_ptr<ProcessApi> api) { slot().exchange(std::move(api)); }

// Saves the api it replaced and puts it back on destruction, so nested scopes must end in reverse
// order.
ScopedProcessApi::ScopedProcessApi(std::shared_ptr<ProcessApi> api) : previous_(slot().exchange(std::move(api))) {}
ScopedProcessApi::~ScopedProcessApi() { slot().exchange(std::move(previous_)); }

BOOL CreateProcessW(const char16_t* application_name, const char16_t* command_line, DWORD creation_flags,
                    const char16_t* current_directory, PROCESS_INFORMATION* process_information) {
    // Each call fetches the current api afresh, so an api installed later takes effect on the next
    // call.
    return process_api()->CreateProcessW(application_name, command_line, creation_flags, current_directory,
                                         process_information);
}
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) { return process_api()->ShellExecuteExW(info); }
std::uint32_t GetSystemDirectoryW(char16_t* buffer, std::uint32_t size) {
    return process_api()->GetSystemDirectoryW(buffer, size);
}
HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id) {
    return process_api()->OpenProcess(desired_access, inherit_handle, process_id);
}
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return process_api()->WaitForSingleObject(handle, milliseconds);
}
BOOL CloseHandle(HANDLE handle) { return process_api()->CloseHandle(handle); }
DWORD GetCurrentProcessId() { return process_api()->GetCurrentProcessId(); }

// `a "b c" d\"e` splits into a, "b c" and d"e.
std::vector<std::u16string> command_line_to_argv(std::u16string_view line) {
    std::vector<std::u16string> words;
    std::size_t i = 0;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    // The program's word: up to the next quote or blank, no escapes.
    if (line.empty()) return words;
    std::u16string first;
    if (line[0] == u'"') {
        ++i;
        while (i < line.size() && line[i] != u'"') first += line[i++];
        // The closing quote ends the first word even with no blank after it: "\"a\"b" gives a and
        // b.
        if (i < line.size()) ++i;
    } else {
        while (i < line.size() && !blank(line[i])) first += line[i++];
    }
    words.push_back(std::move(first));
    while (true) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::u16string word;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            // Three backslashes before a quote give one backslash and a literal quote; two give
            // one backslash, and the quote then toggles grouping. Backslashes not followed by a
            // quote are kept as they are.
            if (line[i] == u'\\') {
                std::size_t n = 0;
                while (i < line.size() && line[i] == u'\\') {
                    ++n;
                    ++i;
                }
                if (i < line.size() && line[i] == u'"') {
                    word.append(n / 2, u'\\');
                    if (n % 2 == 1) {
                        word += u'"';
                        ++i;
                    }
                } else {
                    word.append(n, u'\\');
                }
            } else if (line[i] == u'"') {
                ++i;
                // Inside quotes, "" adds one literal quote and stays quoted.
                if (quoted && i < line.size() && line[i] == u'"') {
                    word += u'"';  // "" inside quotes is a literal quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else {
                word += line[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::u16string quote_argument(std::u16string_view word) {
    // Words with no blank, tab, newline, vertical tab or quote come back unchanged; an empty word
    // becomes "".
    if (!word.empty() && word.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(word);
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : word) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Backslashes before a quote are doubled and one more escapes the quote; trailing
            // backslashes are doubled because the closing quote follows. So `a b\` becomes `"a
            // b\\"` and `say "hi"` becomes `"say \"hi\""`.
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

// ---- RecordingProcessApi ----

BOOL RecordingProcessApi::CreateProcessW(const char16_t* application_name, const char16_t* command_line,
                                         DWORD creation_flags, const char16_t*, PROCESS_INFORMATION* info) {
    std::lock_guard guard(lock_);
    // The call is recorded even when it then fails; null strings are stored as empty.
    started_.push_back({application_name ? application_name : u"", command_line ? command_line : u"", u"",
                        creation_flags, 0, false});
    if (fail_code_ != 0) {
        SetLastError(fail_code_);
        return 0;
    }
    // Fake ids are 5000 plus the number of starts recorded, so the first call gets 5001.
    if (info) *info = PROCESS_INFORMATION{nullptr, nullptr, 5000 + static_cast<DWORD>(started_.size()), 0};
    return 1;
}

BOOL RecordingProcessApi::ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    std::lock_guard guard(lock_);
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // ShellExecuteExW entries store the file, parameters, verb and nShow, with shell_execute set.
    started_.push_back({info->lpFile ? info->lpFile : u"", info->lpParameters ? info->lpParameters : u"",
                        info->lpVerb ? info->lpVerb : u"", 0, info->nShow, true});
    if (fail_code_ != 0) {
        SetLastError(fail_code_);
        return 0;
    }
    return 1;
}

std::uint32_t RecordingProcessApi::GetSystemDirectoryW(char16_t* buffer, std::uint32_t size) {
    std::lock_guard guard(lock_);
    auto length = static_cast<std::uint32_t>(system_directory_.size());
    // The folder is written only when it fits with its NUL.
    if (buffer != nullptr && size > length) {
        std::copy(system_directory_.begin(), system_directory_.end(), buffer);
        buffer[length] = u'\0';
    }
    if (system_directory_answer_) return *system_directory_answer_;
    // Without a set answer this matches the desktop rule: the length when it fits, the length plus
    // one otherwise.
    return size > length ? length : length + 1;
}

HANDLE RecordingProcessApi::OpenProcess(DWORD, BOOL, DWORD process_id) {
    std::lock_guard guard(lock_);
    if (std::find(open_ids_.begin(), open_ids_.end(), process_id) == open_ids_.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Handles are 0x1000 plus four times the open count, so the first is 0x1000 and the second
    // 0x1004. After a close, a later handle can get an earlier value again.
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1000 + handles_.size() * 4));
    handles_.emplace_back(h, process_id);
    return h;
}

DWORD RecordingProcessApi::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::lock_guard guard(lock_);
    // A wait is recorded only for a handle that is still open.
    for (const auto& [h, id] : handles_) {
        if (h == handle) {
            waits_.emplace_back(id, milliseconds);
            return wait_answer_;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

BOOL RecordingProcessApi::CloseHandle(HANDLE handle) {
    std::lock_guard guard(lock_);
    // Only the first matching entry is removed.
    for (auto it = handles_.begin(); it != handles_.end(); ++it) {
        if (it->first == handle) {
            handles_.erase(it);
            return 1;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

DWORD RecordingProcessApi::GetCurrentProcessId() {
    std::lock_guard guard(lock_);
    return process_id_;
}

std::vector<RecordingProcessApi::Started> RecordingProcessApi::started() const {
    std::lock_guard guard(lock_);
    // A copy is returned under the lock, so callers can read it while other threads keep
    // recording.
    return started_;
}
void RecordingProcessApi::fail_starts_with(DWORD code) {
    std::lock_guard guard(lock_);
    fail_code_ = code;
}
void RecordingProcessApi::set_system_directory(std::u16string folder, std::optional<std::uint32_t> answer) {
    std::lock_guard guard(lock_);
    system_directory_ = std::move(folder);
    system_directory_answer_ = answer;
}
void RecordingProcessApi::set_current_process_id(DWORD id) {
    std::lock_guard guard(lock_);
    process_id_ = id;
}
void RecordingProcessApi::set_open_processes(std::vector<DWORD> ids, DWORD wait_answer) {
    std::lock_guard guard(lock_);
    open_ids_ = std::move(ids);
    wait_answer_ = wait_answer;
}
std::vector<std::pair<DWORD, DWORD>> RecordingProcessApi::waits() const {
    std::lock_guard guard(lock_);
    return waits_;
}
std::size_t RecordingProcessApi::open_handles() const {
    std::lock_guard guard(lock_);
    return handles_.size();
}

}  // namespace quillmar::platform
