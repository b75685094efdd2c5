#include "read/events/win_error.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace quillmar::read::events {
namespace {

// The system texts of the codes the Event Log API reports.
const char* system_text(std::uint32_t hr) {
    switch (hr) {
        case 0x80070001u: return "Incorrect function.";
        case 0x80070002u: return "The system cannot find the file specified.";
        case 0x80070003u: return "The system cannot find the path specified.";
        case 0x80070005u: return "Access is denied.";
        case 0x80070006u: return "The handle is invalid.";
        case 0x80070008u: return "Not enough memory resources are available to process this command.";
        case 0x8007000Du: return "The data is invalid.";
        case 0x8007000Eu: return "Not enough memory resources are available to complete this operation.";
        case 0x80070032u: return "The request is not supported.";
        case 0x80070057u: return "The parameter is incorrect.";
        case 0x8007007Au: return "The data area passed to a system call is too small.";
        case 0x800700EAu: return "More data is available.";
        case 0x80070103u: return "No more data is available.";
        case 0x800704C7u: return "The operation was canceled by the user.";
        case 0x800705B4u: return "This operation returned because the timeout period expired.";
        case 0x80073A98u: return "The specified channel path is invalid.";
        case 0x80073A99u: return "The specified query is invalid.";
        case 0x80073A9Fu: return "The specified channel could not be found.";
        case 0x80004005u: return "Unspecified error";
        default: return nullptr;
    }
}

}  // namespace

std::string windows_error_text(platform::HRESULT hr) {
    auto code = static_cast<std::uint32_t>(hr);
    if (const char* text = system_text(code)) return fmt::format("{} (0x{:08X})", text, code);
    return fmt::format("0x{:08X}", code);
}

platform::HRESULT last_hresult() noexcept { return platform::hresult_from_win32(platform::GetLastError()); }

}  // namespace quillmar::read::events
