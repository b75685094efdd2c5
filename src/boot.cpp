/*
 * Runs the two start-up stages. Stage 1 installs the logger and can report its own failure only on
 * standard error. Stage 2 prepares the data folder through the store. If that fails, it logs the
 * error with its causes and shows the data-folder text through whichever message box it is given.
 * The top-level functions only forward to the library and executable namespaces, whose separate
 * LOG_TARGET constants put each step's log lines under a different target.
 */
#include "boot.hpp"

#include <unistd.h>

#include <string>

#include "logger.hpp"
#include "store/machine.hpp"

namespace quillmar::boot {

namespace {

constexpr std::string_view DATA_FOLDER_FAILURE =
    "Quillmar could not open its data folder.\n\nRestart Windows and start Quillmar again. If it still fails, rename "
    "the folder named data inside the com.quillmar folder and start Quillmar again. Installed from the Microsoft "
    "Store, that folder is under %LOCALAPPDATA%\\Packages\\<Quillmar package>\\LocalCache\\Local; otherwise it is "
    "directly under %LOCALAPPDATA%. Your flagged events stay in the renamed folder.";

constexpr std::string_view WINDOW_FAILURE =
    "Quillmar could not open its window.\n\nRestart Windows and start Quillmar again. If it still fails, install the "
    "Microsoft Edge WebView2 Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ and start "
    "Quillmar again.";

// Loops because one write may take only part of the text. It stops silently on an error or a
// zero-byte write, since there is nowhere left to report it.
void write_stderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

// The library's own steps log under the library's root target.
namespace library {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib";
}

Status init_system() {
    QM_DEBUG("Initializing system: preparing the data folder...");
    auto prepared = store::prepare_data_folder();
    // The failure is passed up unchanged so that stage 2 can log it with all its causes.
    if (!prepared) return prepared;
    QM_INFO("System initialization: data folder ready.");
    return {};
}
}  // namespace library

// The stage lines belong to the executable's target.
namespace executable {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar";
}

// Returns the exit code instead of exiting, so the caller ends the process only after the box is
// dismissed.
int run_stage_2(MessageBox& box) {
    QM_DEBUG("Boot: Stage 2 - Initializing Environment...");
    auto ready = library::init_system();
    if (ready) return 0;
    QM_ERROR("Boot: Stage 2 Failed (data folder or machine id): {:#}", ready.error());
    show_startup_failure(box, STARTUP_FAILURE_DATA_FOLDER);
    return 1;
}
}  // namespace executable

void StderrMessageBox::show_error(std::string_view title, std::string_view message) {
    std::string text(title);
    text += ": ";
    text += message;
    text += '\n';
    write_stderr(text);
}

// Any kind other than STARTUP_FAILURE_DATA_FOLDER gets the window text; for example, kind 7 shows
// WINDOW_FAILURE.
std::string_view startup_failure_text(std::uint8_t kind) noexcept {
    return kind == STARTUP_FAILURE_DATA_FOLDER ? DATA_FOLDER_FAILURE : WINDOW_FAILURE;
}

void show_startup_failure(MessageBox& box, std::uint8_t kind) {
    box.show_error(STARTUP_FAILURE_CAPTION, startup_failure_text(kind));
}

Status init_logging() { return logger::init_logger(); }

// A failed logger cannot log its own failure, so the message goes straight to standard error and
// start-up continues without it.
void run_stage_1() {
    if (auto installed = init_logging(); !installed) {
        write_stderr("CRITICAL: Failed to initialize logger: " + installed.error().message + "\n");
    }
}

Status init_system() { return library::init_system(); }

int run_stage_2(MessageBox& box) { return executable::run_stage_2(box); }

}  // namespace quillmar::boot
