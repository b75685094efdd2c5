// quillmar-test-host: the program's pages, bridge, dispatcher and machine
// substitute on 127.0.0.1, for tests that drive the pages from a browser.
// Test-only: never installed. It wires the commands and the background
// services through setup, as the program does.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/endpoints.hpp"
#include "auth/config.hpp"
#include "auth/graph.hpp"
#include "auth/http.hpp"
#include "boot.hpp"
#include "core/runtime.hpp"
#include "core/user_folders.hpp"
#include "framework/assets.hpp"
#include "framework/context.hpp"
#include "framework/test_host/host.hpp"
#include "handlers.hpp"
#include "platform/shell.hpp"
#include "setup.hpp"

using namespace quillmar;

namespace {

// Without XDG_DATA_HOME the run keeps its data in a fresh private folder, never the user's own.
bool choose_data_folder() {
    const char* given = std::getenv("XDG_DATA_HOME");
    if (given && *given) return true;
    auto temp = user_folders::temp_folder();
    if (!temp) {
        std::fprintf(stderr, "quillmar-test-host: no private temporary folder: %s\n", temp.error().message.c_str());
        return false;
    }
    std::string pattern = (*temp / "quillmar-test-host-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "quillmar-test-host: could not make a data folder in %s\n", temp->c_str());
        return false;
    }
    ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string token;
    // Start-up arguments handed to setup as the program hands its own.
    std::vector<std::string> startup_args;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            std::string_view v = argv[++i];
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            if (ec != std::errc{} || p != v.data() + v.size() || port < 0 || port > 65535) {
                std::fprintf(stderr, "quillmar-test-host: invalid port %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--token" && i + 1 < argc && argv[i + 1][0] != '\0') {
            token = argv[++i];
        } else if (arg == "--launched-by" && i + 1 < argc) {
            // As an elevated copy is started; the account commands read it from the command line.
            startup_args.insert(startup_args.end(), {argv[i], argv[i + 1]});
            ++i;
        } else if (arg == "--application-id" && i + 1 < argc) {
            // Sign-in against a local stand-in of the identity platform: the
            // built values never point there, so a test gives them here.
            auth::testing::set_application_identifier(std::string(argv[++i]));
        } else if (arg == "--identity-base" && i + 1 < argc) {
            auth::testing::set_identity_base(std::string(argv[++i]));
        } else if (arg == "--graph-base" && i + 1 < argc) {
            auth::testing::set_graph_base(std::string(argv[++i]));
        } else if (arg == "--site-list-host" && i + 1 < argc) {
            // The assistant's site list from a local stand-in of the maker's service ("host:port").
            app::endpoints::testing::set_site_list_host(std::string(argv[++i]));
        } else if (arg == "--ca-file" && i + 1 < argc) {
            // The stand-ins' certificates come from an authority made for the test run.
            auth::testing::set_ca_file(std::filesystem::path(argv[i + 1]));
            app::endpoints::testing::set_ca_file(std::string(argv[++i]));
        } else if (arg == "--unelevated") {
            // CI runs as root: this lets a flow take the path of a copy without administrator rights.
            platform::set_is_user_an_admin_override(false);
        } else {
            std::fprintf(stderr,
                         "usage: quillmar-test-host [--port N] [--token T] [--launched-by ACCOUNT] [--unelevated]\n"
                         "                          [--application-id ID] [--identity-base URL] [--graph-base URL]\n"
                         "                          [--site-list-host HOST:PORT] [--ca-file PEM]\n");
            return 2;
        }
    }
    const bool token_given = !token.empty();
    if (!token_given) token = framework::random_token(24);
    if (!choose_data_folder()) return 1;

    boot::run_stage_1();
    boot::StderrMessageBox box;
    if (int code = boot::run_stage_2(box); code != 0) return code;

    auto context = framework::build_app_context();
    framework::test_host::HostOptions options;
    options.token = token;
    options.freeze_prototype = context.freeze_prototype;
    framework::test_host::Host host(
        *context.assets, context.csp,
        [](handlers::Call call) { return handlers::dispatcher().invoke_handler(std::move(call)); }, options);
    if (auto registered = setup::register_commands(handlers::dispatcher()); !registered) {
        std::fprintf(stderr, "quillmar-test-host: %s\n", registered.error().message.c_str());
        return 1;
    }
    auto app = host.handle();
    host.on_exit([&host](int code) {
        host.stop();
        runtime::end_process(code);
    });
    if (auto init = setup::init(*app, startup_args); !init) {
        std::fprintf(stderr, "quillmar-test-host: %s\n", init.error().message.c_str());
        return 1;
    }
    setup::start_alert_services(app);

    auto bound = host.bind(port);
    if (!bound) {
        std::fprintf(stderr, "quillmar-test-host: %s\n", bound.error().message.c_str());
        return 1;
    }
    if (!token_given) std::printf("token %s\n", token.c_str());
    std::printf("listening on %d\n", *bound);
    std::fflush(stdout);
    host.serve();
    return 0;
}
