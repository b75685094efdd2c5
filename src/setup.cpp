/*
 * Brings the program together at start-up. init runs the first steps once the application is
 * ready; of these, only tray creation ends it early with an error, while the other steps log their
 * failures and go on. register_commands fills one dispatcher with every subsystem's commands and
 * stops at the first registration that fails, returning that error. The toolbox gets its way of
 * starting programs from here, and the alert background work is started here as well.
 */
#include "setup.hpp"

#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "app/alerts.hpp"
#include "app/commands.hpp"
#include "app/elevation.hpp"
#include "app/endpoints.hpp"
#include "app/jump_list.hpp"
#include "app/windows.hpp"
#include "app/system_tray.hpp"
#include "auth/commands.hpp"
#include "auth/signin.hpp"
#include "logger.hpp"
#include "platform/messages.hpp"
#include "platform/process.hpp"
#include "read/alerts/notifier.hpp"
#include "read/alerts/watcher.hpp"
#include "read/commands.hpp"
#include "read/events/reader.hpp"
#include "read/inventory/tables.hpp"
#include "store/commands.hpp"
#include "tools/commands.hpp"

namespace quillmar::setup {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::setup";

// Reads the /proc/self/exe link to get the running binary's path. A failed read becomes an OS
// error carrying the error code.
Result<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(Error::os(ec.value()));
    return path;
}

}  // namespace

Status init(AppHandle& app, std::span<const std::string> args) {
    QM_INFO("--- setup::init sequence starting ---");
    QM_TRACE("State management: Registering StartupPage...");
    app::register_startup_page();
    // A failed registration of the startup page command is only logged at debug level and does not
    // stop init.
    if (auto registered = app::register_startup_page_command(handlers::dispatcher()); !registered)
        QM_DEBUG("get_startup_page: {}", registered.error().message);

    if (auto exe = current_exe()) {
        QM_DEBUG("Setup: Configuring Windows jump list for \"{}\"", exe->string());
        app::register_jump_list(*exe);
    } else {
        QM_ERROR("Setup: Could not determine current executable path for jump list.");
    }

    QM_DEBUG("Setup: Processing {} startup arguments", args.size());
    app::handle_startup_arguments(app, args, true);

    QM_INFO("Setup: Initializing system tray...");
    // The tray is the one step whose failure ends init, and its error is returned as it is.
    if (auto tray = app::setup_tray(app); !tray) return tray;
    QM_INFO("--- setup::init sequence complete ---");
    return {};
}

// Toolbox tools start like any program of the host's: through CreateProcessW, never waited for.
tools::LaunchDeps tool_launch_deps() {
    tools::LaunchDeps deps;
    // The caller's buffer and size are passed straight to GetSystemDirectoryW, and its return
    // value is passed back.
    deps.get_system_directory = [](char16_t* buffer, std::uint32_t size) { return platform::GetSystemDirectoryW(buffer, size); };
    deps.start_program = [](std::u16string_view application, std::u16string_view command_line) -> Status {
        // The views are copied into owned strings so that c_str gives NUL-terminated buffers for
        // CreateProcessW.
        std::u16string program(application);
        std::u16string line(command_line);
        platform::PROCESS_INFORMATION info{};
        // On failure, the answer is the text for the code GetLastError reports.
        if (!platform::CreateProcessW(program.c_str(), line.c_str(), 0, nullptr, &info))
            return std::unexpected(Error(platform::win32_error_text(platform::GetLastError())));
        return {};
    };
    return deps;
}

Status register_commands(handlers::Dispatcher& dispatcher) {
    // Every subsystem's commands; a failure here is a programming error caught at start-up.
    if (auto s = app::register_window_commands(dispatcher); !s) return s;
    if (auto s = app::register_elevation_commands(dispatcher); !s) return s;
    if (auto s = read::register_read_commands(dispatcher); !s) return s;
    if (auto s = read::inventory::register_inventory_commands(dispatcher); !s) return s;
    // The event lookup is the one store dependency without a default, so it is taken from the
    // event reader here. The other StoreDeps members are left empty for with_defaults to fill.
    store::StoreDeps deps;
    deps.events = read::events::flag_event_lookup();
    if (auto s = store::register_store_commands(dispatcher, std::move(deps)); !s) return s;
    if (auto s = app::endpoints::register_endpoint_commands(dispatcher); !s) return s;
    if (auto s = tools::register_tool_commands(dispatcher, tool_launch_deps()); !s) return s;
    // The auth commands open links through app::open_link, which is set here before they are
    // registered.
    auth::set_browser_opener(app::open_link);
    if (auto s = auth::register_auth_commands(dispatcher); !s) return s;
    return {};
}

void start_alert_services(const std::shared_ptr<AppHandle>& app) {
    // The notifier is started on every call. The watcher sits behind a function-local once_flag,
    // so it is spawned only on the first call in the process.
    read::alerts::start_alerts_notifier(app::alerts_changed_reaction(app));
    static std::once_flag once;
    std::call_once(once, [] { read::alerts::spawn_alert_watcher(); });
}

}  // namespace quillmar::setup
