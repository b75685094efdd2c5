// quillmar-test-host: the program's pages, bridge, dispatcher and machine
// substitute on 127.0.0.1, for tests that drive the pages from a browser.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/windows.hpp"
#include "boot.hpp"
#include "framework/context.hpp"
#include "framework/test_host/host.hpp"
#include "handlers.hpp"
#include "read/alerts/notifier.hpp"
#include "read/alerts/watcher.hpp"
#include "setup.hpp"

using namespace quillmar;

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            std::string_view v = argv[++i];
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            if (ec != std::errc{} || p != v.data() + v.size() || port < 0 || port > 65535) {
                std::fprintf(stderr, "quillmar-test-host: invalid port %s\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: quillmar-test-host [--port N]\n");
            return 2;
        }
    }
    boot::run_stage_1();
    boot::StderrMessageBox box;
    if (int code = boot::run_stage_2(box); code != 0) return code;

    auto context = framework::build_app_context();
    framework::test_host::Host host(*context.assets, context.csp,
                                    [](handlers::Call call) { return handlers::dispatcher().invoke_handler(std::move(call)); },
                                    context.freeze_prototype);
    if (auto registered = setup::register_commands(handlers::dispatcher()); !registered) {
        std::fprintf(stderr, "quillmar-test-host: %s\n", registered.error().message.c_str());
        return 1;
    }
    auto app = host.handle();
    host.on_exit([&host](int code) {
        host.stop();
        std::fflush(stdout);
        std::_Exit(code);
    });
    if (auto init = setup::init(*app, {}); !init) {
        std::fprintf(stderr, "quillmar-test-host: %s\n", init.error().message.c_str());
        return 1;
    }
    read::alerts::start_alerts_notifier(app, [](std::shared_ptr<framework::AppHandle> a) {
        if (a) app::open_alert_window_for_new_alert(*a);
    });
    read::alerts::spawn_alert_watcher();

    auto bound = host.bind(port);
    if (!bound) {
        std::fprintf(stderr, "quillmar-test-host: %s\n", bound.error().message.c_str());
        return 1;
    }
    std::printf("listening on %d\n", *bound);
    std::fflush(stdout);
    host.serve();
    return 0;
}
