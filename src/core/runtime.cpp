/*
 * Runs tasks on two thread pools and on named pthreads, sends every escaped exception through a
 * chain of fatal-failure hooks, and makes process exit wait for writes still in progress. spawn
 * feeds a fixed set of detached workers that start on first use. spawn_blocking_raw grows a second
 * pool on demand, and its threads exit after sitting idle. Both pool loops run each task through
 * run_guarded, which hands failures to report_fatal. push_fatal_hook stacks hooks into one
 * callable and installs the std::terminate handler once. WriteInProgress guards count in-flight
 * writes in a shared gate that end_process closes and waits on before calling _Exit; all
 * process-wide state here is heap-allocated and never freed.
 */
#include "core/runtime.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace quillmar::runtime {

namespace {

// Cap on blocking-pool threads; once it is reached, new blocking tasks only queue for the existing
// threads.
constexpr std::size_t BLOCKING_POOL_LIMIT = 512;
// How long a blocking-pool thread waits for work before it exits.
constexpr auto BLOCKING_KEEP_ALIVE = std::chrono::seconds(10);

// ---- fatal-failure hooks ---------------------------------------------------

void default_report(const FatalReport& report) {
    // Without a message the line ends in "no message"; the text is built first so it goes out in a
    // single write call.
    std::string line = fmt::format("fatal error at {}:{}: {}\n", report.file, report.line,
                                   report.message ? *report.message : std::string("no message"));
    // Writes straight to the descriptor, bypassing stdio buffers, and ignores a short or failed
    // write since there is nowhere left to report it.
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

// Holds the current top of the hook chain: each pushed hook wraps the one below, down to
// default_report.
struct HookChain {
    std::mutex lock;
    FatalHook top = default_report;
    bool terminate_installed = false;
};

HookChain& hook_chain() {
    // Allocated once and never deleted, so the chain outlives static destruction and stays usable
    // from threads still running at exit.
    static HookChain& chain = *new HookChain;
    return chain;
}

// Nesting depth of report_fatal on this thread, used to cut off hooks that fail while reporting.
thread_local int reporting_depth = 0;

// Installed by the first push_fatal_hook call; turns std::terminate into a fatal report, then
// aborts.
[[noreturn]] void terminate_handler() {
    FatalReport report{"std::terminate", 0, std::nullopt};
    // When terminate was reached through an uncaught exception, its what() text becomes the
    // message; an exception not derived from std::exception leaves the message empty.
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            report.message = e.what();
        } catch (...) {
        }
    }
    report_fatal(report);
    std::abort();
}

// ---- pools -----------------------------------------------------------------

struct WorkerPool {
    // The lock guards the queue; ready is signalled once per pushed task.
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    // Set once, inside the call_once of spawn, from worker_count.
    std::size_t size = 0;
    std::once_flag started;
};

WorkerPool& workers() {
    static WorkerPool& pool = *new WorkerPool;
    return pool;
}

void set_thread_name(const std::string& name) {
    // Linux keeps 15 bytes of a thread's name.
    std::string shown = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shown.c_str());
}

// Runs forever on a detached thread. The task is moved out under the lock and run after releasing
// it, so other workers can dequeue meanwhile, and run_guarded keeps a throwing task from ending
// the worker.
void worker_loop(WorkerPool& pool) {
    set_thread_name("quillmar-worker");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(pool.lock);
            pool.ready.wait(guard, [&] { return !pool.queue.empty(); });
            task = std::move(pool.queue.front());
            pool.queue.pop_front();
        }
        run_guarded(task, __FILE__, __LINE__);
    }
}

struct BlockingPool {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    // threads counts live threads plus those being started; idle counts those waiting in
    // blocking_loop. spawn_blocking_raw compares both to decide whether to start another thread.
    std::size_t threads = 0;
    std::size_t idle = 0;
};

BlockingPool& blocking() {
    static BlockingPool& pool = *new BlockingPool;
    return pool;
}

// Holds the lock except while a task runs. A thread that waits BLOCKING_KEEP_ALIVE with an empty
// queue decrements threads and exits, so the pool shrinks back after a burst.
void blocking_loop(BlockingPool& pool) {
    set_thread_name("quillmar-block");
    std::unique_lock guard(pool.lock);
    for (;;) {
        ++pool.idle;
        // The predicate form returns false only when the wait timed out with the queue still
        // empty.
        bool woke = pool.ready.wait_for(guard, BLOCKING_KEEP_ALIVE, [&] { return !pool.queue.empty(); });
        --pool.idle;
        if (!woke) {
            --pool.threads;
            return;
        }
        auto task = std::move(pool.queue.front());
        pool.queue.pop_front();
        guard.unlock();
        run_guarded(task, __FILE__, __LINE__);
        guard.lock();
    }
}

// Heap-allocated bundle handed through the void* argument of pthread_create.
struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

void* thread_entry(void* raw) {
    // Takes ownership so the bundle is freed when the body returns; both callers pass a body
    // already wrapped in run_guarded, so nothing unwinds out of this pthread entry point.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    set_thread_name(start->name);
    start->body();
    return nullptr;
}

// Starts a pthread running `body`; the thread is left joinable.
Result<pthread_t> start_pthread(std::string name, std::function<void()> body, std::size_t stack_size) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(Error::os(rc));
    // A stack_size of 0 keeps the default; a size the system rejects fails with its error code.
    if (stack_size > 0) {
        if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) {
            pthread_attr_destroy(&attr);
            return std::unexpected(Error::os(rc));
        }
    }
    // The bundle stays owned here until pthread_create succeeds; on failure the unique_ptr frees
    // it, and on success release hands it to thread_entry.
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
    pthread_t thread{};
    int rc = pthread_create(&thread, &attr, thread_entry, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(Error::os(rc));
    start.release();
    return thread;
}

}  // namespace

// Each call wraps the previous top, so after pushing A then B, a report runs B with A's wrapper as
// previous, and A in turn gets default_report as its previous.
void push_fatal_hook(std::function<void(const FatalReport&, const FatalHook& previous)> hook) {
    HookChain& chain = hook_chain();
    std::lock_guard guard(chain.lock);
    FatalHook previous = chain.top;
    chain.top = [hook = std::move(hook), previous = std::move(previous)](const FatalReport& report) {
        hook(report, previous);
    };
    if (!chain.terminate_installed) {
        chain.terminate_installed = true;
        // Only the first push installs the handler; later pushes just change the chain that
        // terminate_handler reaches through report_fatal.
        std::set_terminate(terminate_handler);
    }
}

void report_fatal(const FatalReport& report) noexcept {
    // A hook that fails while reporting must not recurse without end.
    if (reporting_depth > 1) return;
    // Depths 0 and 1 both run the chain, so a hook may trigger one nested report; a third level
    // returns without reporting.
    ++reporting_depth;
    try {
        FatalHook top;
        {
            HookChain& chain = hook_chain();
            std::lock_guard guard(chain.lock);
            // The chain is copied under the lock and run outside it, so a hook can push hooks or
            // report again without deadlocking on chain.lock.
            top = chain.top;
        }
        top(report);
    } catch (...) {
        // A hook that throws falls back to the plain stderr line for the same report.
        default_report(report);
    }
    --reporting_depth;
}

// Returns false after reporting, which start_thread records as the thread's completed flag.
bool run_guarded(const std::function<void()>& body, const char* file, int line) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        report_fatal({file, line, std::string(e.what())});
    } catch (...) {
        report_fatal({file, line, std::nullopt});
    }
    return false;
}

std::size_t worker_count() noexcept {
    // hardware_concurrency gives 0 when the count is unknown; the pool then uses one worker.
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

namespace {

// ---- writes that the end of the process lets finish ------------------------

struct WriteGate {
    std::mutex lock;
    std::condition_variable changed;
    // Counts threads holding at least one WriteInProgress, not individual guards; ending is set by
    // end_process and never reset, and wait replaces EXIT_WRITE_WAIT when set.
    std::size_t in_progress = 0;
    bool ending = false;
    std::optional<std::chrono::milliseconds> wait;
};

WriteGate& write_gate() {
    static WriteGate& gate = *new WriteGate;
    return gate;
}

// How many WriteInProgress this thread holds.
thread_local int writes_held = 0;

}  // namespace

WriteInProgress::WriteInProgress() {
    // Only the outermost guard on a thread touches the gate; nested guards just bump writes_held.
    if (writes_held++ > 0) return;
    WriteGate& gate = write_gate();
    std::unique_lock guard(gate.lock);
    // The process ends under this thread: begin nothing that the end would cut off.
    while (gate.ending) gate.changed.wait(guard);
    ++gate.in_progress;
}

WriteInProgress::~WriteInProgress() {
    // Only destroying the outermost guard releases the gate and wakes end_process.
    if (--writes_held > 0) return;
    WriteGate& gate = write_gate();
    {
        std::lock_guard guard(gate.lock);
        --gate.in_progress;
    }
    gate.changed.notify_all();
}

namespace testing {
void set_exit_write_wait(std::optional<std::chrono::milliseconds> wait) {
    WriteGate& gate = write_gate();
    std::lock_guard guard(gate.lock);
    gate.wait = wait;
}
}  // namespace testing

// Sets ending first so that new writes block, then waits up to the configured time for in-progress
// writes to drain. Example: two other threads writing and a caller holding none gives own 0, so
// the wait ends once in_progress reaches 0 or the time passes.
void end_process(int code) noexcept {
    {
        WriteGate& gate = write_gate();
        std::unique_lock guard(gate.lock);
        gate.ending = true;
        // A write of this very thread cannot finish while it waits here.
        const std::size_t own = writes_held > 0 ? 1 : 0;
        gate.changed.wait_for(guard, gate.wait.value_or(EXIT_WRITE_WAIT), [&] { return gate.in_progress <= own; });
    }
    // Flushes every C stdio stream, since _Exit skips that along with atexit handlers and static
    // destructors.
    std::fflush(nullptr);
    std::_Exit(code);
}

void spawn(std::function<void()> task) {
    WorkerPool& pool = workers();
    // The first spawn starts the workers; they capture the pool by reference, which stays valid
    // because the pool is never freed.
    std::call_once(pool.started, [&] {
        pool.size = worker_count();
        for (std::size_t i = 0; i < pool.size; ++i) {
            std::thread([&pool] { worker_loop(pool); }).detach();
        }
    });
    {
        std::lock_guard guard(pool.lock);
        pool.queue.push_back(std::move(task));
    }
    // Notifying after the lock is dropped lets the woken worker take the lock at once.
    pool.ready.notify_one();
}

namespace detail {
void spawn_blocking_raw(std::function<void()> body) {
    BlockingPool& pool = blocking();
    bool grow = false;
    {
        std::lock_guard guard(pool.lock);
        pool.queue.push_back(std::move(body));
        // Only idle threads not already claimed by queued tasks can take this one.
        if (pool.idle < pool.queue.size() && pool.threads < BLOCKING_POOL_LIMIT) {
            // Counted before the thread exists, so concurrent callers see it and do not start
            // extra threads for the same backlog.
            ++pool.threads;
            grow = true;
        }
    }
    if (grow) {
        try {
            std::thread([&pool] { blocking_loop(pool); }).detach();
        } catch (const std::system_error&) {
            std::lock_guard guard(pool.lock);
            --pool.threads;
        }
    }
    pool.ready.notify_one();
}
}  // namespace detail

Status spawn_thread(std::string name, std::function<void()> body, std::size_t stack_size) {
    auto thread = start_pthread(
        std::move(name), [body = std::move(body)] { run_guarded(body, __FILE__, __LINE__); }, stack_size);
    if (!thread) return std::unexpected(thread.error());
    // Detached at once, so the thread's resources are released when its body ends.
    pthread_detach(*thread);
    return {};
}

// Shared by the JoinableThread and the thread's own lambda, so completed stays valid whichever of
// them ends first.
struct JoinableThread::State {
    pthread_t thread{};
    bool joined = false;
    std::atomic<bool> completed{false};
};

JoinableThread::JoinableThread(JoinableThread&& other) noexcept = default;
JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
    if (this != &other) {
        // Assigning over a handle that still owns an unjoined thread detaches that thread instead
        // of waiting for it.
        if (state_ && !state_->joined) pthread_detach(state_->thread);
        state_ = std::move(other.state_);
    }
    return *this;
}

JoinableThread::~JoinableThread() {
    if (state_ && !state_->joined) pthread_detach(state_->thread);
}

bool JoinableThread::join() {
    // Returns false without waiting for an empty handle or a second join.
    if (!state_ || state_->joined) return false;
    pthread_join(state_->thread, nullptr);
    state_->joined = true;
    // pthread_join orders the thread's write of completed before this read.
    return state_->completed.load();
}

Result<JoinableThread> start_thread(std::string name, std::function<void()> body, std::size_t stack_size) {
    auto state = std::make_shared<JoinableThread::State>();
    auto thread = start_pthread(
        std::move(name),
        [state, body = std::move(body)] { state->completed = run_guarded(body, __FILE__, __LINE__); },
        stack_size);
    if (!thread) return std::unexpected(thread.error());
    // Recorded only after pthread_create succeeds; the running lambda never reads this field.
    state->thread = *thread;
    JoinableThread joinable;
    joinable.state_ = std::move(state);
    return joinable;
}

}  // namespace quillmar::runtime
