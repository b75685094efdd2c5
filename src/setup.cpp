#include "setup.hpp"

#include <unistd.h>

#include <filesystem>

#include "app/commands.hpp"
#include "app/windows.hpp"
#include "app/tray.hpp"
#include "auth/commands.hpp"
#include "logger.hpp"
#include "read/commands.hpp"
#include "read/events/reader.hpp"
#include "read/inventory/tables.hpp"
#include "store/commands.hpp"

namespace quillmar::setup {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::setup";

Result<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(Error::os(ec.value()));
    return path;
}

}  // namespace

Status init(framework::AppHandle& app, std::span<const std::string> args) {
    QM_INFO("--- setup::init sequence starting ---");
    QM_TRACE("State management: Registering StartupPage...");
    app::register_startup_page();
    if (auto registered = app::register_startup_page_command(handlers::dispatcher()); !registered)
        QM_DEBUG("get_startup_page: {}", registered.error().message);

    if (auto exe = current_exe()) {
        // Task lists belong to the Windows shell; this desktop has none to write.
        QM_DEBUG("Setup: Configuring Windows jump list for {}", exe->string());
    } else {
        QM_ERROR("Setup: Could not determine current executable path for jump list.");
    }

    QM_DEBUG("Setup: Processing {} startup arguments", args.size());
    app::handle_startup_arguments(app, args, true);

    QM_INFO("Setup: Initializing system tray...");
    if (auto tray = app::setup_tray(app); !tray) return tray;
    QM_INFO("--- setup::init sequence complete ---");
    return {};
}

Status register_commands(handlers::Dispatcher& dispatcher) {
    // Every subsystem's commands; a failure here is a programming error caught at start-up.
    if (auto s = app::register_window_commands(dispatcher); !s) return s;
    if (auto s = read::register_read_commands(dispatcher); !s) return s;
    if (auto s = read::inventory::register_inventory_commands(dispatcher); !s) return s;
    store::StoreDeps deps;
    deps.events = read::events::flag_event_lookup();
    if (auto s = store::register_store_commands(dispatcher, std::move(deps)); !s) return s;
    if (auto s = auth::register_auth_commands(dispatcher); !s) return s;
    return {};
}

}  // namespace quillmar::setup
