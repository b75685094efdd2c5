/*
 * Shows a file in the desktop's file manager by starting helper programs directly, never through a
 * shell. reveal_in_file_manager makes the path absolute, turns it into a percent-encoded URI with
 * file_uri and asks the session bus's FileManager1 service, through dbus-send, to show it.
 * run_child starts each helper with its standard streams on /dev/null and polls waitpid every 10
 * ms until its time limit. When dbus-send fails and the process is not an administrator, the
 * parent folder is opened with xdg-open instead.
 */
#include "store/reveal.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/shell.hpp"

// Passed to posix_spawnp so each child inherits this process's environment.
extern char** environ;

namespace quillmar::store {

namespace {

// finished is false when the time limit passed first; status is the raw waitpid status and means
// something only when finished is true.
struct Outcome {
    bool finished = false;
    int status = 0;
};

// Starts `argv` without a shell, its output discarded, and waits up to `limit`.
// A child still running then is left to finish and reaped in the background.
Result<Outcome> run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    // The pointers point into the strings of argv, so argv must outlive args; posix_spawnp needs
    // the closing nullptr.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks args[0] up on PATH and returns its error number instead of setting errno,
    // hence Error::os(rc).
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail("spawn error: " + argv[0], Error::os(rc));

    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // With WNOHANG the answer is 0 while the child runs; an EINTR is retried on the next pass
        // of the loop.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return Outcome{true, status};
        if (done < 0 && errno != EINTR) return fail("wait error: " + argv[0], Error::last_os());
        if (std::chrono::steady_clock::now() >= deadline) {
            // The child is not killed: the detached thread blocks in waitpid until it ends, so it
            // does not stay a zombie.
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return Outcome{false, 0};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string describe(const Outcome& outcome) {
    if (WIFEXITED(outcome.status)) return "exit code " + std::to_string(WEXITSTATUS(outcome.status));
    if (WIFSIGNALED(outcome.status)) return "killed by signal " + std::to_string(WTERMSIG(outcome.status));
    return "ended abnormally";
}

}  // namespace

std::string file_uri(const std::filesystem::path& absolute) {
    // Upper-case digits, so a space (0x20) becomes "%20" and the byte 0xC3 becomes "%C3".
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Works on the raw bytes of the native path, so each byte of a multi-byte UTF-8 character is
    // encoded on its own.
    for (unsigned char c : absolute.native()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(HEX[c >> 4]);
            uri.push_back(HEX[c & 0xF]);
        }
    }
    return uri;
}

Status reveal_in_file_manager(const std::filesystem::path& file) {
    std::error_code ec;
    // When the path cannot be made absolute, the path as given is used.
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) absolute = file;

    // The URI is percent-encoded, so it holds no "," that dbus-send would split on.
    auto shown = run_child({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                            "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                            "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(absolute),
                            "string:"},
                           std::chrono::milliseconds(7000));
    // Only a dbus-send that finished with exit code 0 counts as shown; anything else falls through
    // to the folder.
    if (shown && shown->finished && WIFEXITED(shown->status) && WEXITSTATUS(shown->status) == 0) return {};
    std::string first = !shown ? shown.error().alternate()
                               : shown->finished ? "the file manager service answered with " + describe(*shown)
                                                 : "the file manager service did not answer";
    if (platform::is_user_an_admin()) {
        return fail(first + "; the folder is not opened by a copy running as administrator");
    }
    // A still-running xdg-open at the 5 s limit counts as success; only one that finished with a
    // non-zero exit fails.
    auto opened = run_child({"xdg-open", absolute.parent_path().string()}, std::chrono::milliseconds(5000));
    if (!opened) return fail(first + "; " + opened.error().alternate());
    if (opened->finished && !(WIFEXITED(opened->status) && WEXITSTATUS(opened->status) == 0)) {
        return fail(first + "; xdg-open answered with " + describe(*opened));
    }
    return {};
}

}  // namespace quillmar::store
