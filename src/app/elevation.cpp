/*
 * Relaunches the program with administrator rights and guides the start-up of the copy this
 * creates. relaunch_as_admin passes the new copy its predecessor's pid, the asking account and a
 * start page, then exits. The new copy waits for the old one in wait_for_previous_copy.
 * install_relaunch_fallback_hook then arms a process-wide "waiting for window" state for the main
 * thread and chains a fatal hook. Until relaunched_window_is_up clears that state, a failure runs
 * fall_back: it starts a normal copy through cmd.exe and explorer and shows a dialog. Link and
 * log-folder opening go through explorer in an elevated copy, and otherwise through an installable
 * opener or xdg-open. Every piece of shared state is a never-destroyed static guarded by its own
 * mutex.
 */
#include "app/elevation.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "logger.hpp"
#include "platform/messages.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"

namespace quillmar::app {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::app::elevation";

namespace fs = std::filesystem;
using handlers::CommandError;
using handlers::ErrorKind;
using handlers::Reply;
using nlohmann::json;

// Used when the system directory cannot be read or does not fit the buffer.
constexpr std::u16string_view FALLBACK_SYSTEM_DIRECTORY = u"C:\\Windows\\System32";
// Matched case-insensitively as a substring of a fatal message; it is the only failure that still
// triggers the fallback once the window is up or when it comes from another thread.
constexpr std::string_view WEBVIEW_FAILURE = "failed to create webview";
constexpr std::string_view FALLBACK_TITLE = "Read as administrator could not open a window";
constexpr std::string_view FALLBACK_MESSAGE =
    "Quillmar could not open a window under the administrator account that approved the prompt, so it did not "
    "start as administrator.\n\nQuillmar will now try to open again with your own account's rights. If no window "
    "appears, start Quillmar from the Start menu. To read the Security log, sign in to Windows as that "
    "administrator and press Read as administrator there.";

Reply rejection(ErrorKind kind, std::string message) { return handlers::reject(CommandError{kind, std::move(message)}); }

std::u16string system_directory() {
    char16_t buffer[platform::SYSTEM_DIRECTORY_BUFFER] = {};
    std::uint32_t n = platform::GetSystemDirectoryW(buffer, platform::SYSTEM_DIRECTORY_BUFFER);
    // A count of 0, or one not below the buffer size, is taken as no usable answer, so the fixed
    // folder is returned instead of a partial path.
    if (n == 0 || n >= platform::SYSTEM_DIRECTORY_BUFFER) return std::u16string(FALLBACK_SYSTEM_DIRECTORY);
    return std::u16string(buffer, n);
}

// Unset, empty and non-UTF-8 values all read as absent.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (text.empty() || !text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// This desktop sets neither variable: the user is the login name of the
// account the process runs as, the domain the machine's name.
std::optional<std::string> user_name() {
    // A USERNAME that is set but empty or not UTF-8 gives no user at all; the account database is
    // consulted only when the variable is unset.
    if (const char* set = std::getenv("USERNAME")) {
        std::string text(set);
        if (text.empty() || !text::is_valid_utf8(text)) return std::nullopt;
        return text;
    }
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // Looks up the effective user id; a failed lookup or a missing entry gives no user name.
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return std::string(pw.pw_name);
}

std::optional<std::string> user_domain() {
    // As with USERNAME, a set but unusable USERDOMAIN gives no domain and the host name is not
    // tried.
    if (std::getenv("USERDOMAIN") != nullptr) return variable("USERDOMAIN");
    char host[256] = {};
    // Reading one byte less than the buffer keeps the final zero, so the host name is always
    // terminated; an empty name counts as none.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return std::nullopt;
    return std::string(host);
}

std::mutex& arguments_lock() {
    // The mutex is allocated and never destroyed, so no exit-time destructor runs while other
    // threads might still lock it; the same pattern holds for every static below.
    static std::mutex& m = *new std::mutex;
    return m;
}
std::optional<std::vector<std::string>>& forced_arguments() {
    // When set, process_arguments returns these instead of reading the real command line.
    static auto& args = *new std::optional<std::vector<std::string>>;
    return args;
}

// A relaunched copy's start-up, from the fallback's installation until its window is up.
struct RelaunchStart {
    std::mutex lock;
    // Set by install_relaunch_fallback_hook and cleared only by relaunched_window_is_up.
    bool waiting_for_window = false;
    // The thread that armed the state; only failures on this thread count as a failed start-up.
    std::thread::id main_thread;
    // Shown by fall_back_before_window, which has no callback of its own.
    DialogCallback dialog = nullptr;
};
RelaunchStart& relaunch_start() {
    static RelaunchStart& start = *new RelaunchStart;
    return start;
}

// The calling thread is the one that builds the window.
void set_waiting_for_window(bool waiting, DialogCallback dialog) {
    // All three fields are written under one lock, so a reader never sees a flag from one call
    // paired with a thread or dialog from another.
    std::lock_guard guard(relaunch_start().lock);
    relaunch_start().waiting_for_window = waiting;
    relaunch_start().main_thread = std::this_thread::get_id();
    relaunch_start().dialog = dialog;
}

// Only the main thread builds the window; a worker's failure does not keep it away.
bool waiting_for_window_here() {
    std::lock_guard guard(relaunch_start().lock);
    // False on any other thread, and on every thread once the window is up.
    return relaunch_start().waiting_for_window && relaunch_start().main_thread == std::this_thread::get_id();
}

void fall_back(DialogCallback dialog) {
    QM_ERROR("Elevated relaunch: the window could not be built; starting a normal copy");
    // The normal copy is started before the dialog is shown, so it is already running while the
    // message is on screen.
    start_normal_copy();
    if (dialog) dialog(FALLBACK_TITLE, FALLBACK_MESSAGE);
}

std::mutex& opener_lock() {
    static std::mutex& m = *new std::mutex;
    return m;
}
LinkOpener& installed_opener() {
    static LinkOpener& opener = *new LinkOpener;
    return opener;
}

// The program that does what the desktop does by default for a link.
Status open_with_xdg_open(const std::string& url) {
    // Fails with a plain message when xdg-open cannot be found on the PATH.
    auto opener = platform::find_on_path("xdg-open");
    if (!opener) return fail("xdg-open is not installed");
    std::u16string program = text::utf8_to_utf16(opener->string());
    // Program and link are each quoted, so a link is passed as exactly one argument.
    std::u16string line = platform::quote_argument(program) + u" " + platform::quote_argument(text::utf8_to_utf16(url));
    platform::PROCESS_INFORMATION info;
    if (!platform::CreateProcessW(program.c_str(), line.c_str(), 0, nullptr, &info))
        return fail(platform::win32_error_text(platform::GetLastError()));
    return {};
}

// Starts explorer.exe with one argument and lets it go.
Status start_explorer(const std::u16string& argument) {
    std::u16string program = explorer_exe_path();
    // Explorer is started without waiting; its handles are closed at once so this process holds
    // nothing of it.
    std::u16string line = u"\"" + program + u"\" " + platform::quote_argument(argument);
    platform::PROCESS_INFORMATION info;
    if (!platform::CreateProcessW(program.c_str(), line.c_str(), 0, nullptr, &info))
        return fail(platform::win32_error_text(platform::GetLastError()));
    if (info.hProcess) (void)platform::CloseHandle(info.hProcess);
    if (info.hThread) (void)platform::CloseHandle(info.hThread);
    return {};
}

Result<fs::path> own_executable() {
    std::error_code ec;
    // The process's own executable is read from the /proc link; a failure becomes an OS error
    // carrying the errno value.
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(Error::os(ec.value()));
    return path;
}

// The listed code points and the range U+2000 to U+200A count as white space;
// is_openable_https_url refuses any link holding one of them.
bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

// The system directory with cmd.exe appended.
std::u16string cmd_exe_path() { return system_directory() + u"\\cmd.exe"; }

std::u16string explorer_exe_path() {
    std::u16string folder = system_directory();
    auto cut = folder.find_last_of(u"\\/");
    // "C:\Windows" from "C:\Windows\System32"; a folder without a parent stays itself.
    if (cut != std::u16string::npos && cut > 0 && !(cut == 2 && folder[1] == u':' && folder.size() == 3)) {
        std::u16string parent = folder.substr(0, cut);
        // A parent that is only a drive gets its backslash back: "C:\System32" has its cut at 2
        // with size 11, so the parent "C:" becomes "C:\" and the result is "C:\explorer.exe". A
        // bare "C:\" is the excluded case and stays itself.
        if (parent.size() == 2 && parent[1] == u':') parent += u'\\';
        folder = parent;
    }
    // Adds the separator only when missing, so "C:\" is not doubled.
    if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
    return folder + u"explorer.exe";
}

std::optional<std::string> current_account() {
    auto user = user_name();
    if (!user) return std::nullopt;
    auto domain = user_domain();
    if (domain) return *domain + "\\" + *user;
    return user;
}

std::string relaunch_arguments(std::uint32_t pid, const std::optional<std::string>& account) {
    std::string out = fmt::format("{} {}", WAIT_FOR_PID, pid);
    if (account) {
        std::string cleaned;
        // Double quotes are removed so the account cannot end its quoted argument early; an
        // account made only of quotes drops --launched-by entirely.
        for (char c : *account)
            if (c != '"') cleaned += c;
        if (!cleaned.empty()) out += fmt::format(" {} \"{}\"", LAUNCHED_BY, cleaned);
    }
    out += " --page event-logs";
    return out;
}

bool ascii_case_differs(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // An unknown side never counts as a difference, so a missing --launched-by or an unreadable
    // account yields false.
    if (!a || !b) return false;
    if (a->size() != b->size()) return true;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a->size(); ++i)
        if (lower((*a)[i]) != lower((*b)[i])) return true;
    return false;
}

std::optional<std::uint32_t> previous_copy_pid(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Only the first --wait-for-pid is used: if its value is missing or unusable the answer is
        // none and later occurrences are not tried.
        if (args[i] != WAIT_FOR_PID) continue;
        if (i + 1 >= args.size()) return std::nullopt;
        std::string_view word = args[i + 1];
        if (!word.empty() && word.front() == '+') word.remove_prefix(1);
        if (word.empty()) return std::nullopt;
        std::uint64_t n = 0;
        for (char c : word) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<unsigned>(c - '0');
            // Checked after every digit, so n never grows past 2^32 − 1 and cannot wrap:
            // "4294967295" is accepted, "4294967296" refused, and "+42" gives 42.
            if (n > 0xFFFFFFFFull) return std::nullopt;
        }
        return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

std::optional<std::string> launched_by(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != LAUNCHED_BY) continue;
        if (i + 1 >= args.size()) return std::nullopt;
        // The value is returned as it stands, even when empty or when it is another option.
        return args[i + 1];
    }
    return std::nullopt;
}

bool is_openable_https_url(std::string_view url) {
    if (url.size() < 8 || !url.starts_with("https://")) return false;
    for (std::size_t i = 0; i < url.size();) {
        auto [c, length] = text::decode_utf8(url, i);
        if (c == U'"' || is_unicode_white_space(c)) return false;
        // A decode of length 0 advances by one byte, so the loop always ends.
        i += length == 0 ? 1 : length;
    }
    return true;
}

std::u16string normal_copy_command_line(std::u16string_view executable) {
    // The ping output is discarded and serves only as a pause; cmd's & runs the explorer step
    // after it whatever ping's result.
    return u"/c ping -n 4 127.0.0.1 >nul & \"" + explorer_exe_path() + u"\" \"" + std::u16string(executable) + u"\"";
}

std::vector<std::string> process_arguments() {
    {
        // The forced arguments are checked and copied under the lock, which is released before the
        // real command line is read.
        std::lock_guard guard(arguments_lock());
        if (forced_arguments()) return *forced_arguments();
    }
    std::vector<std::string> args;
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    // If the command line cannot be opened the list is empty; a read error simply ends reading
    // with what was already gathered.
    if (fd < 0) return args;
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    std::size_t start = 0;
    // The bytes are split at NULs: "a\0b\0" gives {"a", "b"} without an empty last entry, while
    // "a\0\0b" keeps an empty middle argument.
    while (start < bytes.size()) {
        auto end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        args.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

void set_process_arguments_for_tests(std::optional<std::vector<std::string>> args) {
    std::lock_guard guard(arguments_lock());
    // Passing nullopt makes process_arguments read the real command line again.
    forced_arguments() = std::move(args);
}

void wait_for_previous_copy(std::span<const std::string> args) {
    auto pid = previous_copy_pid(args);
    if (!pid) return;
    platform::HANDLE process = platform::OpenProcess(platform::SYNCHRONIZE, 0, *pid);
    // If the previous copy cannot be opened, for example because it has already gone, there is
    // nothing to wait for.
    if (process == nullptr) return;
    // After PREVIOUS_COPY_WAIT_MS (15000 ms) the copy only warns and carries on with start-up.
    if (platform::WaitForSingleObject(process, PREVIOUS_COPY_WAIT_MS) == platform::WAIT_TIMEOUT)
        QM_WARN("Elevated relaunch: the previous copy ({}) is still running", *pid);
    (void)platform::CloseHandle(process);
}

bool run_relaunch_fallback(const std::optional<std::string>& message, DialogCallback dialog) {
    // Whatever stops the start-up (display, bus, tray, the rest of setup) would
    // leave the person without the program: the copy they left has ended.
    if (!waiting_for_window_here()) {
        // Off the waiting main thread, or after the window is up, only a message containing the
        // web view failure text runs the fallback; a missing message never does.
        if (!message) return false;
        std::string lower = *message;
        for (auto& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower.find(WEBVIEW_FAILURE) == std::string::npos) return false;
    }
    fall_back(dialog);
    return true;
}

void relaunched_window_is_up() {
    std::lock_guard guard(relaunch_start().lock);
    // From here on, fall_back_before_window returns false and only web view failures reach the
    // fallback.
    relaunch_start().waiting_for_window = false;
}

bool fall_back_before_window() {
    // The dialog is copied under the lock and fall_back runs outside it; the waiting flag is left
    // as it was.
    DialogCallback dialog = nullptr;
    {
        std::lock_guard guard(relaunch_start().lock);
        if (!relaunch_start().waiting_for_window) return false;
        dialog = relaunch_start().dialog;
    }
    fall_back(dialog);
    return true;
}

void set_waiting_for_window_for_tests(bool waiting, DialogCallback dialog) { set_waiting_for_window(waiting, dialog); }

void install_relaunch_fallback_hook(std::span<const std::string> args, DialogCallback dialog) {
    bool relaunched = false;
    // Any argument equal to --wait-for-pid marks a relaunched copy; otherwise nothing is armed and
    // no hook is added.
    for (const auto& a : args) relaunched = relaunched || a == WAIT_FOR_PID;
    if (!relaunched) return;
    // Boot runs this on the main thread, which goes on to build the window.
    set_waiting_for_window(true, dialog);
    runtime::push_fatal_hook([dialog](const runtime::FatalReport& report, const runtime::FatalHook& previous) {
        // The previous hook runs first; when the fallback then runs, std::_Exit ends the process
        // with code 1 without exit handlers or static destructors.
        if (previous) previous(report);
        if (run_relaunch_fallback(report.message, dialog)) std::_Exit(1);
    });
}

void start_normal_copy() {
    auto exe = own_executable();
    // Without its own path the copy cannot be restarted, and this returns silently.
    if (!exe) return;
    std::u16string program = cmd_exe_path();
    std::u16string line = u"\"" + program + u"\" " + normal_copy_command_line(text::utf8_to_utf16(exe->string()));
    platform::PROCESS_INFORMATION info;
    // cmd.exe is started with CREATE_NO_WINDOW and its quoted path leading the command line; a
    // failure is only logged.
    if (!platform::CreateProcessW(program.c_str(), line.c_str(), platform::CREATE_NO_WINDOW, nullptr, &info)) {
        QM_WARN("Elevated relaunch: could not start a normal copy: {}", platform::win32_error_text(platform::GetLastError()));
        return;
    }
    if (info.hProcess) (void)platform::CloseHandle(info.hProcess);
    if (info.hThread) (void)platform::CloseHandle(info.hThread);
}

Status open_link(const std::string& url) {
    LinkOpener opener;
    {
        std::lock_guard guard(opener_lock());
        // The opener is copied under the lock and called outside it, so the lock is not held while
        // the opener runs.
        opener = installed_opener();
    }
    return opener ? opener(url) : open_with_xdg_open(url);
}

void set_link_opener(LinkOpener opener) {
    std::lock_guard guard(opener_lock());
    installed_opener() = std::move(opener);
}

Reply relaunch_as_admin(const handlers::Call& call) {
    // An already elevated copy answers true without starting anything.
    if (platform::is_user_an_admin()) return json(true);
    auto exe = own_executable();
    if (!exe) return rejection(ErrorKind::Io, fmt::format("Could not find the app to restart: {}", exe.error().message));
    std::u16string file = text::utf8_to_utf16(exe->string());
    // The new copy receives this copy's pid, so it can wait for it, and this account, so it can
    // tell it runs under another one.
    std::u16string parameters =
        text::utf8_to_utf16(relaunch_arguments(platform::GetCurrentProcessId(), current_account()));
    platform::SHELLEXECUTEINFOW info;
    info.cbSize = sizeof info;
    info.lpVerb = u"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = platform::SW_SHOWNORMAL;
    // On success this copy asks the application to exit and answers true.
    if (platform::ShellExecuteExW(&info)) {
        QM_INFO("Relaunching as administrator; this copy exits");
        if (call.app) call.app->exit(0);
        return json(true);
    }
    platform::DWORD code = platform::GetLastError();
    // This one HRESULT is the only failure answered false, with no error; every other failure is
    // an Io rejection with the system's error text.
    if (platform::hresult_from_win32(code) == static_cast<platform::HRESULT>(0x800704C7u)) {
        QM_INFO("Relaunch as administrator declined at the UAC prompt");
        return json(false);
    }
    return rejection(ErrorKind::Io,
                     fmt::format("Windows could not start the app as administrator: {}", platform::win32_error_text(code)));
}

Reply is_running_as_admin(const handlers::Call&) { return json(platform::is_user_an_admin()); }

Reply is_running_as_different_account(const handlers::Call&) {
    auto args = process_arguments();
    // True only when --launched-by is present, the current account is known, and the two differ
    // beyond ASCII case.
    return json(ascii_case_differs(launched_by(args), current_account()));
}

Reply open_external(const handlers::Call& call) {
    auto url = handlers::arg_string(call, "url");
    if (!url) return std::unexpected(url.error());
    // A link that fails the https check is refused with the NotFound kind before anything is
    // started.
    if (!is_openable_https_url(*url)) return rejection(ErrorKind::NotFound, "Only https links can be opened.");
    Status opened;
    // An elevated copy hands the link to explorer as its one argument; any other copy uses the
    // installed opener or xdg-open.
    if (platform::is_user_an_admin()) {
        opened = start_explorer(text::utf8_to_utf16(*url));
    } else {
        opened = open_link(*url);
    }
    if (!opened) return rejection(ErrorKind::Io, fmt::format("Could not open the link: {}", opened.error().message));
    return json(nullptr);
}

Reply open_log_folder(const handlers::Call&) {
    fs::path folder = logger::log_folder();
    std::error_code ec;
    // The error code is not inspected: any failure to confirm a directory is reported as no log
    // folder yet.
    if (!fs::is_directory(folder, ec))
        return rejection(ErrorKind::NotFound, "There is no log folder yet. Release builds create it when they start.");
    if (auto started = start_explorer(text::utf8_to_utf16(folder.string())); !started)
        return rejection(ErrorKind::Io, fmt::format("Could not open the log folder: {}", started.error().message));
    return json(nullptr);
}

Status register_elevation_commands(handlers::Dispatcher& dispatcher) {
    const std::pair<std::string_view, handlers::CommandFn> bodies[] = {
        {"relaunch_as_admin", relaunch_as_admin},
        {"is_running_as_admin", is_running_as_admin},
        {"is_running_as_different_account", is_running_as_different_account},
        {"open_external", open_external},
        {"open_log_folder", open_log_folder},
    };
    // Stops at the first failed registration; earlier registrations are not undone here.
    for (const auto& [name, body] : bodies)
        if (auto s = dispatcher.register_command(name, body); !s) return s;
    return {};
}

}  // namespace quillmar::app
