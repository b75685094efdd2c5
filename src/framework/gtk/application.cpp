/*
 * Runs the GTK application. build() initialises the toolkit, registers the single instance, and
 * sets up the web context, page scheme, icon, tray and snap overlay host; it then returns an
 * Application whose run() drives the event loop. The primary instance's first command-line signal
 * creates the configured windows and calls the program's setup, and later signals carry other
 * launches' arguments. AppState's window map is guarded by windows_lock because Handle may be used
 * from worker threads, while toolkit work goes to the main thread through post_to_main and
 * run_on_main.
 */
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "core/runtime.hpp"
#include "framework/gtk/internal.hpp"
#include "framework/gtk/snap_overlay.hpp"
#include "framework/gtk/tray.hpp"
#include "logger.hpp"

namespace quillmar::framework::gtk {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::framework::app";

std::atomic<std::thread::id>& main_thread_id() {
    // Allocated once and never freed, so the id stays readable even while static objects are
    // destroyed at exit.
    static std::atomic<std::thread::id>& id = *new std::atomic<std::thread::id>();
    return id;
}

class Handle final : public AppHandle {
public:
    explicit Handle(AppState& app) : app_(app) {}

    std::shared_ptr<WindowHandle> get_window(std::string_view label) override { return app_.find(label); }

    Result<std::shared_ptr<WindowHandle>> create_window(std::string_view label) override {
        auto definition = window_definition(label);
        // With no definition the flag does not matter: AppState::create_window then fails with "no
        // window definition".
        bool focused = definition ? definition->focused : false;
        return build_window(label, focused);
    }

    Result<std::shared_ptr<WindowHandle>> build_window(std::string_view label, bool focused) override {
        std::string l(label);
        // Window creation touches GTK, so it runs on the main thread; called from a worker, this
        // blocks until the main loop has run it.
        auto made = run_on_main([&] { return app_.create_window(l, focused); });
        if (!made) return std::unexpected(made.error());
        return std::shared_ptr<WindowHandle>(*made);
    }

    Status emit(std::string_view event, const nlohmann::json& payload) override {
        // Windows are copied out under the lock and emitted to after it is released, so a window's
        // emit never runs with windows_lock held; each window's failure is ignored and the call
        // always reports success.
        std::vector<std::shared_ptr<Window>> all;
        {
            std::lock_guard lock(app_.windows_lock);
            for (auto& [label, w] : app_.windows) all.push_back(w);
        }
        for (auto& w : all) (void)w->emit(event, payload);
        return {};
    }

    Status run_on_main_thread(std::function<void()> work) override {
        post_to_main(std::move(work));
        return {};
    }

    void exit(int code) override {
        // The code is stored before the loop quits so that run() passes it to end_process once
        // g_application_run returns.
        post_to_main([this, code] {
            app_.exit_code = code;
            g_application_quit(G_APPLICATION(app_.gtk_app));
        });
    }

private:
    AppState& app_;
};

struct ApplicationImpl final : Application {
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    std::vector<std::string> args;
    int argc = 0;
    char** argv = nullptr;

    std::shared_ptr<AppHandle> handle() override { return state->handle; }

    static gint on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
        return runtime::guard_callback(gint{0}, [&]() -> gint {
            auto* self = static_cast<ApplicationImpl*>(data);
            AppState& app = *self->state;
            // With HANDLES_COMMAND_LINE the primary instance also receives its own launch here;
            // the first such call starts the application, and every later one comes from a later
            // launch that found this copy running.
            if (!app.started) {
                app.started = true;
                self->start();
                return 0;
            }
            gint n = 0;
            g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &n);
            std::vector<std::string> args(argv, argv + n);
            const gchar* cwd = g_application_command_line_get_cwd(command_line);
            if (app.builder.on_second_instance) app.builder.on_second_instance(args, cwd ? cwd : "");
            return 0;
        });
    }

    void start() {
        AppState& app = *state;
        // Windows only hide; the program lives until it is asked to exit.
        g_application_hold(G_APPLICATION(app.gtk_app));
        for (const auto& definition : app.context.windows) {
            auto made = app.create_window(definition.label, definition.focused);
            // A configured window that fails is logged and skipped; the remaining windows and
            // setup still run.
            if (!made) QM_ERROR("Failed to create window '{}': {}", definition.label, made.error().message);
        }
        if (app.builder.setup) {
            auto status = app.builder.setup(app.handle);
            if (!status) {
                runtime::report_fatal({__FILE__, __LINE__, "Failed to setup app: " + status.error().message});
                // _Exit ends the process at once without running destructors or atexit handlers,
                // after the fatal report has been made.
                std::_Exit(101);
            }
        }
        if (on_run_event) on_run_event(RunEvent::Ready);
    }

    std::function<void(RunEvent)> on_run_event;

    [[noreturn]] void run(std::function<void(RunEvent)> callback) override {
        on_run_event = std::move(callback);
        // Blocks until g_application_quit; the hold taken in start() keeps the loop running while
        // no window is shown.
        g_application_run(G_APPLICATION(state->gtk_app), argc, argv);
        if (on_run_event) on_run_event(RunEvent::Exit);
        // Reads the pages started may still run on the pools: end without
        // destroying the state they use.
        runtime::end_process(state->exit_code);
    }
};

// The sizes the windows offer the desktop (taskbar, task switcher), as the icon file holds them.
constexpr int WINDOW_ICON_SIZES[] = {16, 32, 48, 64, 128, 256};

// `image` scaled to fit a square of `size` pixels, its proportions kept.
GdkPixbuf* fit_square(GdkPixbuf* image, int size) {
    const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    // Scales the longer side to size and the shorter side in proportion, at least 1 pixel: a 64 by
    // 32 image at size 16 becomes 16 by 8.
    const int w = width >= height ? size : std::max(1, size * width / height);
    const int h = height >= width ? size : std::max(1, size * height / width);
    return gdk_pixbuf_scale_simple(image, w, h, GDK_INTERP_HYPER);
}

// The program's icon, from the icon file it carries (the logo image where that does not
// decode): every window's, at each size the desktop may ask for, and the default window
// icon at the standard 32-pixel size.
void load_default_window_icon(AppState& app) {
    // Tries the icon file first and the logo image second, stopping at the first key that yields a
    // default window icon.
    for (const char* key : {"/Quillmarlogo.ico", "/Quillmarlogo.png"}) {
        auto bytes = app.context.assets->get(key);
        if (!bytes) continue;
        g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
        bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
        GdkPixbuf* full = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        if (full != nullptr) {
            GList* icons = nullptr;
            for (int size : WINDOW_ICON_SIZES)
                if (GdkPixbuf* scaled = fit_square(full, size)) icons = g_list_append(icons, scaled);
            // GTK keeps its own references to the list's images, so the list and this function's
            // references are released right after.
            gtk_window_set_default_icon_list(icons);
            g_list_free_full(icons, g_object_unref);
            g_autoptr(GdkPixbuf) small = fit_square(full, 32);
            g_autoptr(GdkPixbuf) rgba = small ? gdk_pixbuf_add_alpha(small, FALSE, 0, 0, 0) : nullptr;
            if (rgba != nullptr) {
                Icon icon;
                icon.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
                icon.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
                const int stride = gdk_pixbuf_get_rowstride(rgba);
                const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
                // Adding alpha above guarantees four bytes per pixel. The rows are copied one at a
                // time because the rowstride may exceed width times 4: a 32-pixel-wide icon takes
                // 128 bytes from each row and skips any padding.
                for (std::uint32_t y = 0; y < icon.height; ++y)
                    icon.rgba.insert(icon.rgba.end(), pixels + y * stride, pixels + y * stride + icon.width * 4);
                app.context.default_window_icon = std::move(icon);
            }
        }
        if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
        if (app.context.default_window_icon) return;
    }
    // Reached when neither asset exists or neither decodes; the tray is then built without an
    // image.
    QM_WARN("No default window icon: the program's icon could not be decoded");
}

}  // namespace

bool on_main_thread() noexcept { return std::this_thread::get_id() == main_thread_id().load(); }
void set_main_thread() noexcept { main_thread_id().store(std::this_thread::get_id()); }

void post_to_main(std::function<void()> fn) {
    // The callable moves to the heap because the main loop runs it later; the destroy notify
    // deletes it once the source is done.
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // guard_callback contains exceptions thrown by the work, and removing the source makes
            // the work run a single time.
            runtime::guard_callback(*static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::shared_ptr<Window> AppState::find(std::string_view label) {
    std::lock_guard lock(windows_lock);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Window>> AppState::create_window(std::string_view label, bool focused) {
    if (auto existing = find(label)) return fail(fmt::format("a window labelled `{}` already exists", label));
    auto definition = window_definition(label);
    if (!definition) return fail(fmt::format("no window definition for `{}`", label));
    auto window = std::make_shared<Window>(*this, *definition, focused);
    {
        std::lock_guard lock(windows_lock);
        // The window is registered before create() so that lookups by label made while it is being
        // built already find it.
        windows.emplace(definition->label, window);
    }
    window->create();
    return window;
}

void AppState::forget(const std::string& label) {
    std::lock_guard lock(windows_lock);
    windows.erase(label);
}

Result<std::unique_ptr<Application>> build(Builder builder, ApplicationContext context, int argc, char** argv) {
    set_main_thread();
    // Fixed, not taken from however the program file was named or started.
    g_set_prgname(std::string(WINDOW_NAME).c_str());
    gdk_set_program_class(std::string(WINDOW_CLASS).c_str());
    // gtk_init_check may remove toolkit options from argc and argv; the adjusted values are the
    // ones the application later runs with.
    if (!gtk_init_check(&argc, &argv)) {
        // No display, no web view: reported as the failed web view it is, so that a copy
        // watching for that failure (an elevated relaunch) can start a normal copy.
        const std::string failure = "Failed to create webview: the display could not be opened (is DISPLAY set?)";
        runtime::report_fatal({__FILE__, __LINE__, failure});
        return fail(failure);
    }
    auto impl = std::make_unique<ApplicationImpl>();
    impl->argc = argc;
    impl->argv = argv;
    AppState& app = *impl->state;
    app.context = std::move(context);
    app.builder = std::move(builder);
    // The icon loader and the page scheme below both read the assets, so a context without them is
    // refused before any GTK application exists.
    if (app.context.assets == nullptr) return fail("the application context has no assets");
    app.gtk_app = gtk_application_new(app.context.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(app.gtk_app, "command-line", G_CALLBACK(ApplicationImpl::on_command_line), impl.get());

    g_autoptr(GError) error = nullptr;
    // Registration decides whether this process is the primary instance or a remote one.
    if (!g_application_register(G_APPLICATION(app.gtk_app), nullptr, &error)) {
        std::string text = error ? error->message : "unknown failure";
        return fail("could not register the application: " + text);
    }
    if (g_application_get_is_remote(G_APPLICATION(app.gtk_app))) {
        // Another copy runs: it receives these arguments; this copy ends with its answer.
        int status = g_application_run(G_APPLICATION(app.gtk_app), argc, argv);
        // The primary copy handles these arguments through its command-line signal; this process
        // never returns to the caller.
        std::exit(status);
    }

    g_autoptr(WebKitWebsiteDataManager) manager = nullptr;
    if (auto data = web_data_folder()) {
        std::error_code ec;
        std::filesystem::create_directories(*data, ec);
        ::chmod(data->c_str(), 0700);
        manager = webkit_website_data_manager_new("base-data-directory", (*data / "data").c_str(),
                                                  "base-cache-directory", (*data / "cache").c_str(), nullptr);
    } else {
        // Nowhere private to keep it: the pages' storage lasts this run only.
        QM_WARN("The web view keeps no data: {}", data.error().message);
        manager = webkit_website_data_manager_new_ephemeral();
    }
    app.web_context = webkit_web_context_new_with_website_data_manager(manager);
    // The web context must exist before the scheme is registered on it, and the icon must be
    // loaded before the tray is made so that the tray can show it.
    register_page_scheme(app);
    load_default_window_icon(app);
    std::optional<TrayImage> tray_icon;
    if (const auto& icon = app.context.default_window_icon) tray_icon = TrayImage{icon->rgba, icon->width, icon->height};
    set_tray_host(make_status_notifier_tray(std::move(tray_icon)));
    set_snap_overlay_host(make_snap_overlay_host(app));
    // The handle is created last, once the state it wraps is complete; start() hands it to the
    // program's setup.
    app.handle = std::make_shared<Handle>(app);
    return std::unique_ptr<Application>(std::move(impl));
}

}  // namespace quillmar::framework::gtk
