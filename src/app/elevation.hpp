#pragma once
// Relaunch as administrator, the start-up steps of an elevated copy, and the
// two commands that open links and the log folder (both behave differently in
// an elevated copy).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "handlers.hpp"

namespace quillmar::app {

inline constexpr std::string_view WAIT_FOR_PID = "--wait-for-pid";
inline constexpr std::string_view LAUNCHED_BY = "--launched-by";
inline constexpr std::uint32_t PREVIOUS_COPY_WAIT_MS = 15000;

std::u16string cmd_exe_path();
std::u16string explorer_exe_path();

// DOMAIN\user from USERDOMAIN and USERNAME; none without a user name.
std::optional<std::string> current_account();
std::string relaunch_arguments(std::uint32_t pid, const std::optional<std::string>& account);
bool ascii_case_differs(const std::optional<std::string>& a, const std::optional<std::string>& b);
// The decimal id after --wait-for-pid ("+" allowed), if the arguments hold a usable one.
std::optional<std::uint32_t> previous_copy_pid(std::span<const std::string> args);
// The value after the first --launched-by, if there is one.
std::optional<std::string> launched_by(std::span<const std::string> args);
bool is_openable_https_url(std::string_view url);
// The raw command line that makes cmd.exe start a normal copy after a pause.
std::u16string normal_copy_command_line(std::u16string_view executable);

// The process's arguments, program path first (tests may set them).
std::vector<std::string> process_arguments();
void set_process_arguments_for_tests(std::optional<std::vector<std::string>> args);

void wait_for_previous_copy(std::span<const std::string> args);
using DialogCallback = void (*)(std::string_view title, std::string_view message);
void install_relaunch_fallback_hook(std::span<const std::string> args, DialogCallback dialog);
// The fallback's work for one fatal message: true when it started a normal copy
// and showed the dialog (the caller then ends the process). Before the copy's
// window is up any failure of its main thread does so; after, only the web view's.
bool run_relaunch_fallback(const std::optional<std::string>& message, DialogCallback dialog);
// A copy that install_relaunch_fallback_hook armed is waiting for its window
// until this is called: the main window is up and setup has finished.
void relaunched_window_is_up();
// In a copy still waiting for its window: the fallback for a start-up that
// failed without a fatal report. True when it ran (the caller then ends the
// process with exit code 1).
bool fall_back_before_window();
// Test support: whether this process counts as a copy waiting for its window
// (its main thread the calling one), and the dialog its fallback shows.
void set_waiting_for_window_for_tests(bool waiting, DialogCallback dialog = nullptr);
void start_normal_copy();

// Opens a link with the desktop's default handler (installed by the program; a
// test installs a recorder). Without one, xdg-open is started.
using LinkOpener = std::function<Status(const std::string& url)>;
void set_link_opener(LinkOpener opener);
// Opens a link with the installed opener (else xdg-open), without the checks
// that open_external makes of the page's link.
Status open_link(const std::string& url);

handlers::Reply relaunch_as_admin(const handlers::Call& call);
handlers::Reply is_running_as_admin(const handlers::Call& call);
handlers::Reply is_running_as_different_account(const handlers::Call& call);
handlers::Reply open_external(const handlers::Call& call);
handlers::Reply open_log_folder(const handlers::Call& call);

Status register_elevation_commands(handlers::Dispatcher& dispatcher);

}  // namespace quillmar::app
