// The program's entry: the boot stages in order, then the event loop.
#include <cstdlib>

#include "boot.hpp"
#include "framework/gtk/message_box.hpp"
#include "lib.hpp"
#include "logger.hpp"

namespace {
constexpr std::string_view LOG_TARGET = "quillmar";

using namespace quillmar;

void show_error_dialog(std::string_view title, std::string_view message) {
    framework::gtk::show_error_dialog(title, message);
}

// A start-up failure of an elevated copy hands over to a normal copy instead,
// whose own start-up reports any fault that is not the elevated copy's alone.
class DialogBox final : public boot::MessageBox {
public:
    void show_error(std::string_view title, std::string_view message) override {
        if (lib::fall_back_from_relaunch()) return;
        show_error_dialog(title, message);
    }
};

void show_startup_failure(std::uint8_t kind) {
    DialogBox box;
    boot::show_startup_failure(box, kind);
}

void on_run_event(framework::gtk::RunEvent event) {
    if (event == framework::gtk::RunEvent::Ready) lib::on_app_ready();
    if (event == framework::gtk::RunEvent::Exit) lib::on_app_exit();
}

[[noreturn]] void run_boot_stages() {
    boot::run_stage_1();
    lib::await_previous_copy();
    lib::arm_relaunch_fallback(show_error_dialog);

    DialogBox box;
    if (int code = boot::run_stage_2(box); code != 0) std::exit(code);

    QM_DEBUG("Boot: Stage 3 - Reconstructing UI Context...");
    auto app = lib::build_app();
    if (!app) {
        QM_ERROR("Boot: Stage 3 Failed (framework::gtk::build): {}", app.error().message);
        show_startup_failure(boot::STARTUP_FAILURE_WINDOW);
        std::exit(1);
    }

    QM_DEBUG("Boot: Stage 4 - Starting background services...");
    lib::start_alert_watcher((*app)->handle());

    QM_INFO("Boot: Lifecycle Entry. Handing control to event loop.");
    (*app)->run(on_run_event);
    std::abort();  // run() never returns
}

}  // namespace

int main(int argc, char** argv) {
    lib::set_process_arguments(argc, argv);
    run_boot_stages();
}
