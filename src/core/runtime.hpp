#pragma once
// The asynchronous runtime: a fixed worker pool for command tasks and a blocking
// pool that grows for long waits. Every task and thread body runs under a
// top-level catch: a failure is reported through the fatal-failure hooks and ends
// only that task.
#include <functional>
#include <future>
#include <memory>
#include <optional>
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

// Installs `hook` on top of the chain; when a failure is reported the new hook
// runs the previous one first, then its own body. The first call also installs
// the chain as the std::terminate handler.
void push_fatal_hook(std::function<void(const FatalReport&, const FatalHook& previous)> hook);
// Runs the hook chain. Never throws.
void report_fatal(const FatalReport& report) noexcept;

#define QM_FATAL(msg) ::quillmar::runtime::report_fatal({__FILE__, __LINE__, std::string(msg)})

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
}

// Runs `f` on the blocking pool; the returned future yields its value or the
// JoinError if it threw. A caller may wait on it from a worker.
template <class F>
auto spawn_blocking(F f) -> std::future<BlockingResult<std::invoke_result_t<F>>> {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<BlockingResult<T>>>();
    auto future = promise->get_future();
    detail::spawn_blocking_raw([promise, f = std::move(f)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                f();
                promise->set_value(BlockingResult<T>{});
            } else {
                promise->set_value(BlockingResult<T>(f()));
            }
        } catch (const std::exception& e) {
            promise->set_value(std::unexpected(JoinError{std::string("task panicked: ") + e.what()}));
        } catch (...) {
            promise->set_value(std::unexpected(JoinError{"task panicked"}));
        }
    });
    return future;
}

// Starts a named, detached thread with the top-level catch (stack size 0 = default).
void spawn_thread(std::string name, std::function<void()> body, std::size_t stack_size = 0);

// Process-wide state that background threads may still use at exit is never
// destroyed: keep it as `static T& x = *new T;` inside an accessor function.

}  // namespace quillmar::runtime
