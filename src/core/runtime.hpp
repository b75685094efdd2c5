#pragma once
// The asynchronous runtime: a fixed worker pool for command tasks and a blocking
// pool that grows for long waits. Every task and thread body runs under a
// top-level catch: a failure is reported through the fatal-failure hooks and ends
// only that task.
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/error.hpp"

namespace quillmar::runtime {

// What a fatal failure (an escaped exception, std::terminate, QM_FATAL) reports.
struct FatalReport {
    std::string file;  // source file name
    int line = 0;
    std::optional<std::string> message;  // none when the failure carried no text
};
using FatalHook = std::function<void(const FatalReport&)>;

// Installs `hook` on top of the chain. The hook receives the chain below it as
// `previous`; a hook that wraps others runs `previous` first, then its own
// body (the logger's hook replaces the default report and does not call it).
// The first call also installs the chain as the std::terminate handler.
void push_fatal_hook(std::function<void(const FatalReport&, const FatalHook& previous)> hook);
// Runs the hook chain. Never throws.
void report_fatal(const FatalReport& report) noexcept;

#define QM_FATAL(msg) ::quillmar::runtime::report_fatal({__FILE__, __LINE__, std::string(msg)})

// Runs `body` so that an escaping exception is reported and ends only this body.
// True when the body ran to its end.
bool run_guarded(const std::function<void()>& body, const char* file, int line) noexcept;

// The body of a callback that C code calls (GLib, GTK, WebKit, D-Bus): no exception may
// unwind through their frames. One that escapes is reported as a failure of this
// callback alone, which then answers `failed`.
template <class T, class F>
T guard_callback(T failed, F&& body, std::source_location where = std::source_location::current()) noexcept {
    T result = failed;
    if (!run_guarded([&] { result = body(); }, where.file_name(), static_cast<int>(where.line()))) return failed;
    return result;
}
template <class F>
void guard_callback(F&& body, std::source_location where = std::source_location::current()) noexcept {
    run_guarded([&] { body(); }, where.file_name(), static_cast<int>(where.line()));
}

// Runs `task` on the worker pool.
void spawn(std::function<void()> task);

// The failure of a blocking task that ended without a result (its body threw).
struct JoinError {
    std::string text;  // e.g. "task panicked: <what>"
};

template <class T>
using BlockingResult = std::expected<T, JoinError>;

namespace detail {
void spawn_blocking_raw(std::function<void()> body);
}  // namespace detail

namespace detail {
// Runs `f`, turning an escaping exception into the JoinError.
template <class F>
auto run_to_result(F& f) -> BlockingResult<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    try {
        if constexpr (std::is_void_v<T>) {
            f();
            return BlockingResult<T>{};
        } else {
            return BlockingResult<T>(f());
        }
    } catch (const std::exception& e) {
        return std::unexpected(JoinError{std::string("task panicked: ") + e.what()});
    } catch (...) {
        return std::unexpected(JoinError{"task panicked"});
    }
}
}  // namespace detail

// Runs `f` on the blocking pool; the returned future yields its value or the
// JoinError if it threw. Waiting on it holds the waiting thread: a worker does
// not wait, it uses spawn_blocking_then.
template <class F>
auto spawn_blocking(F f) -> std::future<BlockingResult<std::invoke_result_t<F>>> {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<BlockingResult<T>>>();
    auto future = promise->get_future();
    detail::spawn_blocking_raw([promise, f = std::move(f)]() mutable { promise->set_value(detail::run_to_result(f)); });
    return future;
}

// Runs `f` on the blocking pool, then `then` with its value or JoinError as a
// new task on the worker pool, so no worker is held while `f` runs.
template <class F, class Then>
void spawn_blocking_then(F f, Then then) {
    using T = std::invoke_result_t<F&>;
    auto next = std::make_shared<Then>(std::move(then));
    detail::spawn_blocking_raw([f = std::move(f), next]() mutable {
        auto result = std::make_shared<BlockingResult<T>>(detail::run_to_result(f));
        spawn([next, result] { (*next)(std::move(*result)); });
    });
}

// Starts a named, detached thread with the top-level catch (stack size 0 = default).
// Fails with the operating system's reason when the thread cannot be started.
Status spawn_thread(std::string name, std::function<void()> body, std::size_t stack_size = 0);

// A started thread that can be waited for.
class JoinableThread {
public:
    JoinableThread() = default;
    JoinableThread(JoinableThread&& other) noexcept;
    JoinableThread& operator=(JoinableThread&& other) noexcept;
    JoinableThread(const JoinableThread&) = delete;
    JoinableThread& operator=(const JoinableThread&) = delete;
    ~JoinableThread();  // detaches a thread that was not joined

    // Waits for the thread; false when its body ended in a fatal failure
    // (already reported through the hooks).
    bool join();

private:
    friend Result<JoinableThread> start_thread(std::string, std::function<void()>, std::size_t);
    struct State;
    std::shared_ptr<State> state_;
};

// Starts a named thread with the top-level catch that the caller joins (stack
// size 0 = default). Fails with the operating system's reason.
Result<JoinableThread> start_thread(std::string name, std::function<void()> body, std::size_t stack_size = 0);

// Number of worker threads of the pool that runs spawn() tasks.
std::size_t worker_count() noexcept;

// Ends the process with `code` while workers and other threads may still be
// inside a task. Writes of the program's files that are in progress finish
// first (waiting at most EXIT_WRITE_WAIT, so a stuck disk cannot hold the end);
// reads are not waited for. Standard output and error are flushed; static
// destructors and exit handlers do not run, as they would free process-wide
// state (the machine's interfaces, caches) under a task that is still reading it.
[[noreturn]] void end_process(int code) noexcept;

inline constexpr std::chrono::seconds EXIT_WRITE_WAIT{10};

// Marks a write of the program's files, for as long as it lives, as one that
// end_process lets finish: cut off half-way it would leave a temporary file or
// a half-done change behind. Once the end has begun, a write that would start
// waits for the process to end instead. Nested on one thread, only the
// outermost counts.
class WriteInProgress {
public:
    WriteInProgress();
    ~WriteInProgress();
    WriteInProgress(const WriteInProgress&) = delete;
    WriteInProgress& operator=(const WriteInProgress&) = delete;
};

namespace testing {
// How long end_process waits for writes in progress (nullopt: EXIT_WRITE_WAIT).
void set_exit_write_wait(std::optional<std::chrono::milliseconds> wait);
}  // namespace testing

// Process-wide state that background threads may still use at exit is never
// destroyed: keep it as `static T& x = *new T;` inside an accessor function.

}  // namespace quillmar::runtime
