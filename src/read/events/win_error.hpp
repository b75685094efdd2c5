#pragma once
// A Windows error as the reader shows it: the system's text for the HRESULT, a
// blank and the HRESULT in parentheses, or the HRESULT alone.
#include <string>

#include "platform/win_types.hpp"

namespace quillmar::read::events {

std::string windows_error_text(platform::HRESULT hr);
// The calling thread's last Win32 error as an HRESULT.
platform::HRESULT last_hresult() noexcept;

}  // namespace quillmar::read::events
