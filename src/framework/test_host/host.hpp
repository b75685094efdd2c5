#pragma once
// The loopback host that serves the program's pages and answers their bridge
// over HTTP, for driving the unchanged front-end from a browser in tests.
// Binds 127.0.0.1 only. Never part of the shipped program.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "core/app_handle.hpp"
#include "framework/assets.hpp"
#include "framework/bridge.hpp"

namespace quillmar::framework::test_host {

// What one run of the host accepts.
struct HostOptions {
    // Every request carries it, as the cookie `quillmar_token` or the header
    // `X-Quillmar-Token`; any other request is refused with 403.
    std::string token;
    bool freeze_prototype = true;
    std::size_t max_request_bytes = 16u << 20;
    std::chrono::seconds read_timeout{5};
    // Each open event stream holds one of the pool's threads: fewer streams than
    // threads leaves room for calls beside them.
    std::size_t pool_threads = 32;
    std::size_t max_event_streams = 24;
    // A stream whose page stops reading is closed once this many events wait.
    std::size_t max_pending_events = 1024;
};

class Host {
public:
    Host(const AssetTable& assets, std::string policy, InvokeFn invoke, HostOptions options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Binds 127.0.0.1:`port` (0 picks a free one); the bound port, or a failure.
    Result<int> bind(int port);
    // Serves until stop(); blocks.
    void serve();
    void stop();
    // What command bodies and the page see as the application.
    std::shared_ptr<AppHandle> handle();
    // Called when a command asks the application to exit.
    void on_exit(std::function<void(int)> exit);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmar::framework::test_host
