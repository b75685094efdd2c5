#pragma once
// The loopback host that serves the program's pages and answers their bridge
// over HTTP, for driving the unchanged front-end from a browser in tests.
// Binds 127.0.0.1 only. Never part of the shipped program.
#include <memory>
#include <string>

#include "core/app_handle.hpp"
#include "framework/assets.hpp"
#include "framework/bridge.hpp"

namespace quillmar::framework::test_host {

class Host {
public:
    Host(const AssetTable& assets, std::string policy, InvokeFn invoke, bool freeze_prototype = true);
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
