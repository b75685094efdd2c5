/*
 * Serves the packed front-end and its bridge over loopback HTTP, keeping windows as in-memory
 * state instead of on a screen. Every request first passes the token check in the pre-routing
 * handler. The page, bridge, invoke and event routes then also require the loopback Host and, when
 * present, a matching Origin. A page request injects the bridge script and makes the window it
 * names. /invoke routes a page's call through the shared bridge and blocks until the reply.
 * /events holds one server-sent stream per page, which the Events registry feeds. bind must run
 * before serve, because the origin check uses the bound port.
 */
#include "framework/test_host/host.hpp"

#include <httplib.h>
#include <openssl/crypto.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "framework/context.hpp"
#include "framework/permissions.hpp"
#include "logger.hpp"

namespace quillmar::framework::test_host {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::framework::test_host";

using nlohmann::json;

// Sends `body` as it is. The library would otherwise compress every text answer for a browser that
// accepts it, at its slowest setting: seconds for the big script chunks on a busy machine, long enough
// for the page's start-up check to give up on a window that is merely still loading. The program's
// own windows take their pages uncompressed too.
void send_plain(httplib::Response& res, std::string body, const std::string& content_type) {
    // An empty body is set directly, with no provider.
    if (body.empty()) {
        res.set_content(std::string(), content_type);
        return;
    }
    // The body moves into shared ownership so the provider lambda, which the library calls after
    // this function returns, keeps it alive. Each call writes the requested slice starting at
    // offset.
    auto shared = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(shared->size(), content_type,
                             [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(shared->data() + offset, length);
                             });
}

// One page's open event stream.
struct Stream {
    // label picks which window's events the stream gets. pending holds serialized events waiting
    // for the writer. Once closed is set, the writer ends the response. All three are guarded by
    // lock and signalled through ready.
    std::string label;
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> pending;
    bool closed = false;
};

// Registry of open event streams, capped both in count and in backlog per stream. lock_ guards the
// set and each stream's own lock guards its queue; send takes them in that order.
class Events {
public:
    explicit Events(std::size_t max_streams, std::size_t max_pending)
        : max_streams_(max_streams), max_pending_(max_pending) {}
    // A new stream, or null when as many are open as the host allows.
    std::shared_ptr<Stream> open(std::string label) {
        // The stream is built before the lock is taken and simply dropped when the cap is reached:
        // with the default of 24, the 25th concurrent open returns null.
        auto s = std::make_shared<Stream>();
        s->label = std::move(label);
        std::lock_guard guard(lock_);
        if (streams_.size() >= max_streams_) return nullptr;
        streams_.insert(s);
        return s;
    }
    void close(const std::shared_ptr<Stream>& s) {
        {
            // Setting closed under the stream's lock and then notifying wakes a writer blocked in
            // its wait, so it returns false and ends the response.
            std::lock_guard guard(s->lock);
            s->closed = true;
        }
        s->ready.notify_all();
        std::lock_guard guard(lock_);
        // Drops the registry's reference; the writer's own capture keeps the stream alive until
        // its response ends.
        streams_.erase(s);
    }
    void close_all() {
        // Copies the set first, because close locks lock_ again and this thread would already hold
        // it.
        std::set<std::shared_ptr<Stream>> all;
        {
            std::lock_guard guard(lock_);
            all = streams_;
        }
        for (const auto& s : all) close(s);
    }
    // To every stream of `label`, or of every window when `label` is empty.
    void send(std::string_view label, std::string_view event, const json& payload) {
        // Serialized once; the same text is queued to every matching stream.
        std::string data = json{{"event", event}, {"payload", payload}}.dump();
        std::lock_guard guard(lock_);
        for (const auto& s : streams_) {
            if (!label.empty() && s->label != label) continue;
            {
                std::lock_guard g(s->lock);
                // A page that stopped reading loses its stream rather than grow the queue without end.
                if (s->pending.size() >= max_pending_) s->closed = true;
                else s->pending.push_back(data);
            }
            // The writer is notified even after a close, so it wakes and ends the stream; the
            // event that hit the limit is dropped.
            s->ready.notify_all();
        }
    }

private:
    const std::size_t max_streams_, max_pending_;
    std::mutex lock_;
    std::set<std::shared_ptr<Stream>> streams_;
};

// A window as far as the host can have one without a screen.
class VirtualWindow final : public WindowHandle, public PageWindow {
public:
    // ever_shown_ starts equal to visible, so a window defined as hidden reports never shown until
    // show runs.
    VirtualWindow(std::string label, Events& events, bool visible)
        : label_(std::move(label)), events_(events), visible_(visible), ever_shown_(visible) {}
    std::string label() const override { return label_; }
    Status show() override { return set([&] { visible_ = ever_shown_ = true; }); }
    Status hide() override { return set([&] { visible_ = false; }); }
    // Focus has no state here and always succeeds.
    Status set_focus() override { return {}; }
    Status unminimize() override { return set([&] { minimized_ = false; }); }
    Result<bool> is_visible() const override { return get(visible_); }
    Result<bool> was_ever_shown() const override { return get(ever_shown_); }
    Result<bool> is_minimized() const override { return get(minimized_); }
    Status set_always_on_top(bool on_top) override { return set([&] { on_top_ = on_top; }); }
    Result<bool> is_always_on_top() const override { return get(on_top_); }
    // Goes to this window's streams only.
    Status emit(std::string_view event, const json& payload) override {
        events_.send(label_, event, payload);
        return {};
    }

    // Holds the window lock for the whole operation, including the respond call. Operations that
    // only change state, and unknown ones, answer null.
    void window_operation(std::string_view op, const json& args, std::function<void(handlers::Reply)> respond) override {
        std::lock_guard guard(lock_);
        if (op == "app.version") return respond(json(std::string(build_version())));
        // Closing hides, as the program does for its two windows.
        if (op == "window.close") visible_ = false;
        else if (op == "window.minimize") minimized_ = true;
        else if (op == "window.show") visible_ = ever_shown_ = true;
        else if (op == "window.toggleMaximize" || op == "window.internalToggleMaximize") maximized_ = !maximized_;
        else if (op == "window.isMaximized") return respond(json(maximized_));
        else if (op == "window.setPosition") {
            // Both coordinates must be present and be JSON numbers. Otherwise the reply is an
            // error and x_, y_ stay unchanged.
            if (!args.contains("x") || !args["x"].is_number() || !args.contains("y") || !args["y"].is_number())
                return respond(std::unexpected(json("invalid args `x`, `y` for `window.setPosition`")));
            x_ = args["x"].get<int>();
            y_ = args["y"].get<int>();
        } else if (op == "window.outerSize") {
            // The size comes from the window's definition, or 800 by 600 when there is none;
            // setPosition never changes it.
            auto d = window_definition(label_);
            return respond(json{{"width", d ? d->width : 800}, {"height", d ? d->height : 600}});
        } else if (op == "window.currentMonitor" || op == "window.primaryMonitor") {
            // Both monitor queries describe one fixed 1920 by 1080 screen at the origin, with a
            // work area 1040 pixels high and scale 1.
            return respond(json{{"name", "loopback"},
                                {"position", {{"x", 0}, {"y", 0}}},
                                {"size", {{"width", 1920}, {"height", 1080}}},
                                {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
                                {"scaleFactor", 1}});
        }
        // Reached after each state-changing operation and after any unknown name.
        respond(json(nullptr));
    }

private:
    static std::string_view build_version() {
        // Built on the first call and kept for the rest of the process.
        static const std::string version = build_app_context().package.version_text;
        return version;
    }
    template <class F>
    Status set(F f) {
        std::lock_guard guard(lock_);
        f();
        return {};
    }
    // Reads under the lock, since pages and commands can reach the same window from different pool
    // threads.
    Result<bool> get(const bool& field) const {
        std::lock_guard guard(lock_);
        return field;
    }
    std::string label_;
    Events& events_;
    mutable std::mutex lock_;
    bool visible_ = true, ever_shown_ = true, minimized_ = false, maximized_ = false, on_top_ = false;
    int x_ = 0, y_ = 0;
};

// The application as commands see it: virtual windows mapped by label, starting with the visible
// main window, plus broadcast emit and the exit callback.
class Handle final : public AppHandle {
public:
    explicit Handle(Events& events) : events_(events) {
        windows_.emplace(std::string(MAIN_WINDOW), std::make_shared<VirtualWindow>(std::string(MAIN_WINDOW), events, true));
    }
    std::shared_ptr<WindowHandle> get_window(std::string_view label) override { return find(label); }
    std::shared_ptr<VirtualWindow> find(std::string_view label) {
        std::lock_guard guard(lock_);
        auto it = windows_.find(std::string(label));
        return it == windows_.end() ? nullptr : it->second;
    }
    // Only labels with a definition can be created, and each only once. The window's first
    // visibility comes from its definition, and the map key is the definition's label.
    Result<std::shared_ptr<WindowHandle>> create_window(std::string_view label) override {
        auto d = window_definition(label);
        if (!d) return fail(fmt::format("no window definition for `{}`", label));
        std::lock_guard guard(lock_);
        if (windows_.contains(d->label)) return fail(fmt::format("a window labelled `{}` already exists", label));
        auto w = std::make_shared<VirtualWindow>(d->label, events_, d->visible);
        windows_.emplace(d->label, w);
        return std::shared_ptr<WindowHandle>(w);
    }
    Status emit(std::string_view event, const json& payload) override {
        // An empty label makes Events send to every stream.
        events_.send("", event, payload);
        return {};
    }
    Status run_on_main_thread(std::function<void()> work) override {
        // Each job gets its own detached thread and runs under one process-wide mutex. Jobs run
        // one at a time but may start in any order, and this call returns before the work runs.
        std::thread([work = std::move(work)] {
            std::lock_guard guard(main_lock());
            work();
        }).detach();
        return {};
    }
    void exit(int code) override {
        // The callback is copied under the lock and called outside it, so it may itself call
        // set_exit without deadlocking.
        std::function<void(int)> f;
        {
            std::lock_guard guard(lock_);
            f = exit_;
        }
        // With no callback installed, exit does nothing.
        if (f) f(code);
    }
    void set_exit(std::function<void(int)> f) {
        std::lock_guard guard(lock_);
        exit_ = std::move(f);
    }

private:
    // Work posted "to the main thread" runs one job at a time, as it would there.
    static std::mutex& main_lock() {
        // Allocated and never freed, so it still exists for detached jobs running during static
        // destruction.
        static std::mutex& m = *new std::mutex;
        return m;
    }
    Events& events_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<VirtualWindow>> windows_;
    std::function<void(int)> exit_;
};

// Accepts 1 to 64 characters of a-z, 0-9 and '-': utility-alert passes, while Main or a label with
// a slash fails. It guards the label before it is spliced unescaped into the bridge script tag.
bool plain_label(std::string_view label) {
    if (label.empty() || label.size() > 64) return false;
    for (char c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// The value of cookie `name` in a Cookie header, if present.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
    // Splits on ';', drops leading spaces, and returns the first pair whose name matches exactly.
    // For "a=1; quillmar_token=xyz" it returns xyz, while quillmar_tokenx=1 does not match because
    // the next character must be '='.
    while (!header.empty()) {
        auto end = header.find(';');
        std::string_view pair = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
    }
    return std::nullopt;
}

bool same_secret(std::string_view a, std::string_view b) {
    // Lengths are compared first; CRYPTO_memcmp then compares the bytes in time that does not
    // depend on where they differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Member order matters: options is declared before events, which is built from its limits, and
// events before handle, which keeps a reference to it.
struct Host::Impl {
    const AssetTable& assets;
    std::string policy;
    InvokeFn invoke;
    HostOptions options;
    Events events{options.max_event_streams, options.max_pending_events};
    std::shared_ptr<Handle> handle = std::make_shared<Handle>(events);
    httplib::Server server;
    // Zero until bind succeeds; same_origin compares against it.
    int port = 0;

    Impl(const AssetTable& a, std::string p, InvokeFn i, HostOptions o)
        : assets(a), policy(std::move(p)), invoke(std::move(i)), options(std::move(o)) {}

    // This run's token, from the header or the cookie a browser context was given.
    bool has_token(const httplib::Request& req) const {
        // With an empty configured token, every request is refused.
        if (options.token.empty()) return false;
        // When the header is present it alone decides; a matching cookie is not consulted after a
        // wrong header.
        if (req.has_header("X-Quillmar-Token")) return same_secret(req.get_header_value("X-Quillmar-Token"), options.token);
        for (auto [it, end] = req.headers.equal_range("Cookie"); it != end; ++it) {
            // The first Cookie header that carries quillmar_token decides.
            if (auto v = cookie_value(it->second, "quillmar_token")) return same_secret(*v, options.token);
        }
        return false;
    }

    // Only our own origin: guards the loopback port against other sites in the same browser.
    bool same_origin(const httplib::Request& req) const {
        const std::string ours[] = {"127.0.0.1:" + std::to_string(port), "localhost:" + std::to_string(port)};
        auto host = req.get_header_value("Host");
        if (host != ours[0] && host != ours[1]) return false;
        // Requests without an Origin header pass on Host alone.
        if (req.has_header("Origin")) {
            auto origin = req.get_header_value("Origin");
            if (origin != "http://" + ours[0] && origin != "http://" + ours[1]) return false;
        }
        return true;
    }

    void routes() {
        // Every connection runs on this pool, and each open event stream keeps one of its threads.
        server.new_task_queue = [threads = options.pool_threads] { return new httplib::ThreadPool(threads); };
        server.set_payload_max_length(options.max_request_bytes);
        server.set_read_timeout(options.read_timeout);
        server.set_write_timeout(options.read_timeout);
        // The keep-alive wait takes its seconds as a plain number.
        server.set_keep_alive_timeout(options.read_timeout.count());
        // Runs before any route, so a request without the token gets 403 whatever its path, even
        // one no route knows.
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (has_token(req)) return httplib::Server::HandlerResponse::Unhandled;
            forbid(res);
            return httplib::Server::HandlerResponse::Handled;
        });
        server.Post("/invoke", [this](const httplib::Request& req, httplib::Response& res) { on_invoke(req, res); });
        // The fixed paths are registered ahead of the catch-all pattern, so they are matched first
        // rather than served as assets.
        server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { on_events(req, res); });
        server.Get("/__quillmar/bridge.js", [this](const httplib::Request& req, httplib::Response& res) {
            if (!same_origin(req)) return forbid(res);
            res.set_header("Cache-Control", "no-store");
            send_plain(res, http_bridge_script(options.freeze_prototype), "text/javascript");
        });
        server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { on_page(req, res); });
    }

    static void forbid(httplib::Response& res) {
        res.status = 403;
        res.set_content("forbidden", "text/plain");
    }

    void on_page(const httplib::Request& req, httplib::Response& res) {
        if (!same_origin(req)) return forbid(res);
        // No answer means there is no asset for the path, which is answered 404.
        auto answer = answer_asset_request(assets, req.path, policy, system_nonce);
        if (!answer) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // Only answers that carry a page policy get a window, the bridge tag and the policy
        // headers; other assets go out as they are.
        if (answer->policy) {
            // The alerts page defaults to the alert window and every other page to main; a valid
            // ?window= overrides either.
            std::string label = answer->key == "/indexAlert.html" ? std::string(ALERT_WINDOW) : std::string(MAIN_WINDOW);
            if (req.has_param("window") && plain_label(req.get_param_value("window"))) label = req.get_param_value("window");
            // A page is always shown in a window: give it one, as the program would have built it.
            if (is_known_window(label) && !handle->find(label)) (void)handle->create_window(label);
            // The bridge runs first, as the window's document-start script does.
            std::string tag = "<script src=\"/__quillmar/bridge.js?window=" + label + "\"></script>";
            // The tag goes right after the first literal <head>, which is 6 characters long, or at
            // the very start when there is none.
            auto head = answer->body.find("<head>");
            if (head != std::string::npos) answer->body.insert(head + 6, tag);
            else answer->body.insert(0, tag);
            res.set_header("Content-Security-Policy", *answer->policy);
            res.set_header("Cache-Control", "no-store");
        }
        res.set_header("X-Content-Type-Options", "nosniff");
        send_plain(res, std::move(answer->body), answer->content_type);
    }

    void on_invoke(const httplib::Request& req, httplib::Response& res) {
        if (!same_origin(req)) return forbid(res);
        // rfind at position 0 is a prefix test, so application/json; charset=utf-8 is accepted.
        if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            res.status = 415;
            res.set_content("expected application/json", "text/plain");
            return;
        }
        // The request holds the arguments one level down.
        if (!nesting_within(req.body, MAX_ARGS_DEPTH + 1)) {
            res.status = 400;
            res.set_content(json{{"ok", false}, {"error", too_deep_text()}}.dump(), "application/json");
            return;
        }
        // Parsing without exceptions yields a discarded value on bad JSON; that value is not an
        // object, so it gets the 400 below.
        auto body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("window") || !body["window"].is_string() || !body.contains("command") ||
            !body["command"].is_string()) {
            res.status = 400;
            res.set_content(R"({"ok":false,"error":"expected {\"window\", \"command\", \"args\"}"})", "application/json");
            return;
        }
        std::string label = body["window"];
        // Missing args become an empty object.
        PageCall call{body["command"], body.contains("args") ? std::move(body["args"]) : json::object()};
        std::shared_ptr<VirtualWindow> window = handle->find(label);
        VirtualWindow stranger(label, events, false);  // a label with no window can call nothing
        PageWindow& caller = window ? static_cast<PageWindow&>(*window) : stranger;
        // The reply arrives through the callback, possibly later; future.get below blocks this
        // pool thread until route_page_call's reply has been set.
        auto promise = std::make_shared<std::promise<handlers::Reply>>();
        auto future = promise->get_future();
        route_page_call(std::move(call), caller, handle, invoke, [promise](handlers::Reply reply) {
            promise->set_value(std::move(reply));
        });
        // reply_envelope turns the reply into the JSON sent back.
        send_plain(res, reply_envelope(future.get()).dump(), "application/json");
    }

    void on_events(const httplib::Request& req, httplib::Response& res) {
        if (!same_origin(req)) return forbid(res);
        std::string label = req.get_param_value("window");
        // Only the two known windows can open a stream, whether or not that window exists yet.
        if (!is_known_window(label)) {
            res.status = 404;
            res.set_content("no such window", "text/plain");
            return;
        }
        // Null when the stream cap is reached, which is answered 503.
        auto stream = events.open(label);
        if (!stream) {
            res.status = 503;
            res.set_content("too many event streams", "text/plain");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [stream](size_t, httplib::DataSink& sink) {
                // Each call waits at most one second for an event or a close.
                std::unique_lock lock(stream->lock);
                stream->ready.wait_for(lock, std::chrono::seconds(1),
                                       [&] { return stream->closed || !stream->pending.empty(); });
                // Once the stream is closed, any events still queued are discarded and the
                // response ends.
                if (stream->closed) return false;
                std::string out;
                // Drains the whole queue into one write, one data frame per event.
                while (!stream->pending.empty()) {
                    out += "data: " + stream->pending.front() + "\n\n";
                    stream->pending.pop_front();
                }
                // Unlocked before writing, so send is never held up by a slow socket.
                lock.unlock();
                if (out.empty()) out = ": keep-alive\n\n";  // also finds closed connections
                // A failed write returns false, which ends the stream and runs the release
                // callback that closes it.
                return sink.write(out.data(), out.size());
            },
            [this, stream](bool) { events.close(stream); });
    }
};

Host::Host(const AssetTable& assets, std::string policy, InvokeFn invoke, HostOptions options)
    : impl_(std::make_unique<Impl>(assets, std::move(policy), std::move(invoke), std::move(options))) {
    // Routes are registered once, before any bind or serve.
    impl_->routes();
}

// Shutting down closes the streams and stops the server, as an explicit stop does.
Host::~Host() { stop(); }

Result<int> Host::bind(int port) {
    // Port 0 asks for any free port, which bind_to_any_port returns; a fixed port yields itself on
    // success. Both paths yield -1 on failure.
    int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1") : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return fail(fmt::format("could not listen on 127.0.0.1:{}", port));
    impl_->port = bound;
    return bound;
}

// Blocks on the socket bind opened; calling it before a successful bind leaves same_origin
// matching port 0.
void Host::serve() { impl_->server.listen_after_bind(); }

void Host::stop() {
    // Closing the streams first wakes writers waiting on their condition, so their pool threads
    // can finish while the server stops.
    impl_->events.close_all();
    impl_->server.stop();
}

// Shared, so commands can keep the application after this call returns.
std::shared_ptr<AppHandle> Host::handle() { return impl_->handle; }

// Replaces any earlier callback.
void Host::on_exit(std::function<void(int)> exit) { impl_->handle->set_exit(std::move(exit)); }

}  // namespace quillmar::framework::test_host
