#pragma once
// Starts a program with a pipe on its standard output and waits for lines.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "polling.hpp"

extern char** environ;

namespace quillmar::testing {

class ChildProcess {
public:
    // `env` entries ("K=V") are added to this process's environment, replacing its own of that name.
    ChildProcess(std::vector<std::string> argv, const std::vector<std::string>& env = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env_text;
        auto replaced = [&env](std::string_view entry) {
            for (const auto& e : env)
                if (entry.substr(0, entry.find('=') + 1) == std::string_view(e).substr(0, e.find('=') + 1)) return true;
            return false;
        };
        for (char** e = environ; *e != nullptr; ++e)
            if (!replaced(*e)) env_text.emplace_back(*e);
        for (const auto& e : env) env_text.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exit_code_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads output until it contains `text` at or after `from`; true when it came in time.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout, std::size_t from = 0) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (output_.find(text, from) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(left)) return false;
        }
        return true;
    }
    // Takes in what the process has printed, waiting at most `timeout` for the first of it.
    void read_available(std::chrono::milliseconds timeout) {
        while (read_some(timeout)) timeout = std::chrono::milliseconds(0);
    }
    // Waits for the process to end; its exit code (-1 when killed by a signal), none on timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                while (read_some(std::chrono::milliseconds(50))) {
                }
                return exit_code_;
            }
            read_some(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    bool alive() { return pid_ > 0 && !exit_code_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
    const std::string& output() const { return output_; }

private:
    bool read_some(std::chrono::milliseconds timeout) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return false;  // closed: nothing more will come
        output_.append(buf, static_cast<size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    std::optional<int> exit_code_;
};

// Waits for a started quillmar-test-host to listen and answers its port (0 when it never did).
inline int listening_port(ChildProcess& host) {
    using namespace std::chrono_literals;
    if (!host.wait_for("listening on ", 60s)) return 0;
    const auto at = host.output().find("listening on ");
    if (!host.wait_for("\n", 60s, at)) return 0;
    return std::atoi(host.output().c_str() + at + 13);
}

// A temporary folder removed with its contents at the end of the scope.
class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quillmar::testing
