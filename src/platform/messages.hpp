#pragma once
// The system's message texts for status codes, as FormatMessageW with
// FORMAT_MESSAGE_FROM_SYSTEM gives them: the simulated machine's message table
// unless a test installs another. A Win32 code and its HRESULT (0x8007xxxx)
// share one text.
#include <memory>
#include <optional>
#include <string>

#include "platform/win_types.hpp"

namespace quillmar::platform {

class MessageApi {
public:
    virtual ~MessageApi() = default;
    // The message for `message_id` exactly as the table holds it (UTF-16,
    // usually ending in "\r\n"), or nothing when the table has none (the
    // ERROR_MR_MID_NOT_FOUND case).
    virtual std::optional<std::u16string> FormatMessageW(DWORD message_id) = 0;
};

// The process's current message table (the simulated machine's until one is installed).
std::shared_ptr<MessageApi> message_api();
// Installs `api` for the whole process; null returns to the simulated machine.
void set_message_api(std::shared_ptr<MessageApi> api);

// Test helper: installs `api` while alive, restores the previous one after.
class ScopedMessageApi {
public:
    explicit ScopedMessageApi(std::shared_ptr<MessageApi> api);
    ~ScopedMessageApi();
    ScopedMessageApi(const ScopedMessageApi&) = delete;
    ScopedMessageApi& operator=(const ScopedMessageApi&) = delete;

private:
    std::shared_ptr<MessageApi> previous_;
};

// The system's text for `hr` as UTF-8 (unpaired surrogates become U+FFFD),
// trailing white space removed; nothing when there is none.
std::optional<std::string> format_message(HRESULT hr);

// "0x80070005": the HRESULT as 0x and eight upper-case hexadecimal digits.
std::string hresult_hex(HRESULT hr);

// How a failed call reads in a message: "Access is denied. (0x80070005)", or
// "0x80070005" alone when the system has no text for it.
std::string hresult_text(HRESULT hr);
// The same for a Win32 code, turned into its HRESULT first.
std::string win32_error_text(DWORD code);

}  // namespace quillmar::platform
