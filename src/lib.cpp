/*
 * Startup glue for the application: records the process arguments, forwards the boot steps, and
 * builds the desktop application with its command dispatcher, window event handling and
 * second-instance handling. build_app registers every command before the toolkit build, creates
 * the generated context on a separate large-stack thread, and fills the handle that
 * second-instance callbacks use only once the build has succeeded. set_process_arguments must run
 * before the functions that read process_arguments, since they all read that one stored list.
 */
#include "lib.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/alerts.hpp"
#include "app/elevation.hpp"
#include "app/windows.hpp"
#include "app/system_tray.hpp"
#include "boot.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "handlers.hpp"
#include "logger.hpp"
#include "read/alerts/watcher.hpp"
#include "setup.hpp"

namespace quillmar::lib {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib";

std::vector<std::string>& arguments() {
    // Never deleted, so the list stays valid during static destruction; set_process_arguments
    // fills it.
    static std::vector<std::string>& args = *new std::vector<std::string>;
    return args;
}

// Runs the context creation on a thread with an 8 MiB stack and joins it.
framework::ApplicationContext create_context_on_own_thread() {
    struct Job {
        std::optional<framework::ApplicationContext> context;
        bool failed = false;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 0x800000);
    pthread_t thread;
    // The lambda captures nothing so it converts to the plain function pointer pthread_create
    // takes; job lives in this frame and stays valid because the thread is joined before
    // returning.
    int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* j = static_cast<Job*>(data);
            pthread_setname_np(pthread_self(), "qm-gen-context");
            try {
                j->context = create_context_thread();
            } catch (...) {
                // Catching everything keeps an exception from escaping the thread, where it would
                // terminate the process; the flag reports it after the join.
                j->failed = true;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        QM_FATAL(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (job.failed || !job.context) {
        std::fputs("quillmar: the generated application context failed while it was being created\n", stderr);
        // _Exit ends at once with status 101, running neither atexit handlers nor static
        // destructors.
        std::_Exit(101);
    }
    return std::move(*job.context);
}

// `text` in double quotes with the usual backslash escapes. An argument is whatever
// bytes the launch passed, so a byte that is no UTF-8 is shown as \xHH.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = text::decode_utf8(text, i);
        // The decoder yields U+FFFD for a bad byte; a genuine encoded U+FFFD is told apart by its
        // three bytes. E.g. a lone 0xFF is written as \xFF.
        if (c == 0xFFFD && text.substr(i, 3) != "\xEF\xBF\xBD") {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out + "\"";
}

}  // namespace

void set_process_arguments(int argc, char** argv) {
    auto& args = arguments();
    // Replaces any list stored earlier instead of appending to it.
    args.clear();
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
}

const std::vector<std::string>& process_arguments() { return arguments(); }

Status init_logging() { return boot::init_logging(); }

void await_previous_copy() { app::wait_for_previous_copy(process_arguments()); }

void arm_relaunch_fallback(DialogCallback dialog) { app::install_relaunch_fallback_hook(process_arguments(), dialog); }

bool fall_back_from_relaunch() { return app::fall_back_before_window(); }

Status init_system() { return boot::init_system(); }

framework::ApplicationContext create_context_thread() { return framework::build_app_context(); }

std::string format_argument_list(const std::vector<std::string>& args) {
    std::string out = "[";
    // Starts at index 1, skipping the program path: {"prog", "a b"} gives ["a b"].
    for (size_t i = 1; i < args.size(); ++i) {
        if (i > 1) out += ", ";
        out += debug_quoted(args[i]);
    }
    return out + "]";
}

void on_second_instance(AppHandle& app, const std::vector<std::string>& args) {
    QM_INFO("Single Instance Plugin: Another instance was detected");
    QM_DEBUG("Second launch arguments: {}", format_argument_list(args));
    app::handle_startup_arguments(app, args, false);
}

void handle_window_event(WindowHandle& window, framework::gtk::WindowEvent& event) {
    constexpr std::string_view LOG_TARGET = "quillmar_lib::handlers";
    using Kind = framework::gtk::WindowEvent::Kind;
    const std::string label = window.label();
    switch (event.kind) {
        case Kind::Destroyed: QM_DEBUG("Window '{}' is being destroyed.", label); return;
        case Kind::Focused: QM_TRACE("Window '{}' focus changed: {}", label, event.focused ? "true" : "false"); return;
        case Kind::CloseRequested:
            // Only the main and alert windows hide to the tray; any other window closes normally.
            if (label != app::MAIN_LABEL && label != app::ALERT_LABEL) return;
            QM_DEBUG("Intercepted CloseRequested for window: {}. Hiding to tray instead.", label);
            // Set before hiding, so the close is cancelled even when hiding fails.
            event.prevent_close = true;
            if (auto hidden = window.hide(); !hidden)
                QM_ERROR("Failed to hide window '{}' to tray: {}", label, hidden.error().message);
            app::update_tray_labels(label, false);
            (void)app::end_on_close_without_icon(label);
            return;
        default: return;
    }
}

Result<std::unique_ptr<framework::gtk::Application>> build_app() {
    QM_INFO("Building the application...");
    framework::gtk::Builder builder;
    // Links and folders are opened by the commands that need them; there is no page-side opener.
    builder.on_page_load = [](std::string_view label) { QM_DEBUG("Page loaded in window: {}", label); };
    std::weak_ptr<AppHandle> handle;
    // The cell is empty until the build succeeds, so a second launch reported before then fails to
    // lock and is ignored.
    auto handle_cell = std::make_shared<std::weak_ptr<AppHandle>>();
    builder.on_second_instance = [handle_cell](const std::vector<std::string>& args, const std::string&) {
        if (auto app = handle_cell->lock()) on_second_instance(*app, args);
    };
    builder.on_window_event = [](WindowHandle& window, framework::gtk::WindowEvent& event) {
        QM_TRACE("Window event for {}: {}", window.label(), event.debug());
        handle_window_event(window, event);
    };
    {
        constexpr std::string_view LOG_TARGET = "quillmar_lib::handlers";
        QM_TRACE("Generating command handlers...");
    }
    // Commands are registered before the invoke handler is installed and the application is built;
    // a failure stops the build.
    if (auto registered = setup::register_commands(handlers::dispatcher()); !registered)
        return fail("could not register the commands", registered.error());
    builder.invoke_handler = [](handlers::Call call) { return handlers::dispatcher().invoke_handler(std::move(call)); };
    builder.setup = [](const std::shared_ptr<AppHandle>& app) -> Status {
        QM_INFO("Setup hook started");
        const auto& all = process_arguments();
        // Drops the program path; an empty list stays empty.
        std::vector<std::string> args(all.empty() ? all.begin() : all.begin() + 1, all.end());
        auto status = setup::init(*app, args);
        if (status) QM_INFO("Setup hook finished");
        return status;
    };
    QM_DEBUG("Calling the build with the generated context...");
    auto context = create_context_on_own_thread();
    // Static so the array outlives build_app; its pointers refer to strings held by arguments(),
    // so calling set_process_arguments again invalidates them. The count passed excludes the
    // trailing null.
    static std::vector<char*> argv_storage;
    argv_storage.clear();
    for (const auto& a : process_arguments()) argv_storage.push_back(const_cast<char*>(a.c_str()));
    argv_storage.push_back(nullptr);
    auto app = framework::gtk::build(std::move(builder), std::move(context),
                                     static_cast<int>(argv_storage.size() - 1), argv_storage.data());
    if (!app) return std::unexpected(app.error());
    *handle_cell = (*app)->handle();
    QM_DEBUG("Application object created");
    return app;
}

void start_alert_watcher(const std::shared_ptr<AppHandle>& app) {
    QM_INFO("Starting the alert watcher...");
    setup::start_alert_services(app);
}

void on_app_ready() { app::relaunched_window_is_up(); }

void on_app_exit() { read::alerts::stop_alert_watcher(); }

}  // namespace quillmar::lib
