/*
 * Forwards the reader's Windows error helpers to the platform's HRESULT text and last-error
 * conversion.
 */
#include "read/events/win_error.hpp"

#include "platform/messages.hpp"

namespace quillmar::read::events {

std::string windows_error_text(platform::HRESULT hr) { return platform::hresult_text(hr); }

platform::HRESULT last_hresult() noexcept { return platform::hresult_from_win32(platform::GetLastError()); }

}  // namespace quillmar::read::events
