#pragma once
// The start-up stages that run before the application is built: stage 1 sets up
// the logger, stage 2 prepares the data folder and the machine identity. The
// executable calls them in order and owns what follows.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/error.hpp"

namespace quillmar::boot {

// Shows a modal error message and returns when it is dismissed. The desktop
// build shows a dialog; without a display the text goes to standard error.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show_error(std::string_view title, std::string_view message) = 0;
};

// Writes "<title>: <message>" and a line feed to standard error.
class StderrMessageBox final : public MessageBox {
public:
    void show_error(std::string_view title, std::string_view message) override;
};

inline constexpr std::string_view STARTUP_FAILURE_CAPTION = "Quillmar could not start";
// Start-up failure kinds: preparing the data folder failed, or building the application failed.
inline constexpr std::uint8_t STARTUP_FAILURE_DATA_FOLDER = 0;
inline constexpr std::uint8_t STARTUP_FAILURE_WINDOW = 1;

// The text of the start-up failure box of `kind` (0: data folder, else window).
std::string_view startup_failure_text(std::uint8_t kind) noexcept;
// Shows the start-up failure box of `kind` with the caption above.
void show_startup_failure(MessageBox& box, std::uint8_t kind);

// Runs init_logger.
Status init_logging();
// Stage 1: init_logging; a failure is written to standard error and start-up goes on.
void run_stage_1();

// Stage 2's work: logs, then prepare_data_folder.
Status init_system();
// Stage 2: 0 when the data folder and machine identity are ready; otherwise
// logs the failure with its causes, shows the data-folder box and answers the
// exit code 1 for the caller to end the process with.
int run_stage_2(MessageBox& box);

}  // namespace quillmar::boot
