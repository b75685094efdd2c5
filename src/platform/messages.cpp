/*
 * Turns HRESULTs and Win32 codes into display text using the process-wide MessageApi held in an
 * ApiSlot, swapped like the other platform APIs. format_message converts and trims the table's
 * text, hresult_text adds the hex code, and win32_error_text maps through hresult_from_win32
 * first.
 */
#include "platform/messages.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "platform/api_slot.hpp"
#include "platform/backend.hpp"

namespace quillmar::platform {

namespace {
ApiSlot<MessageApi>& slot() {
    static ApiSlot<MessageApi> s;
    return s;
}
}  // namespace

std::shared_ptr<MessageApi> message_api() { return slot().get([] { return backend::messages(); }); }
void set_message_api(std::shared_ptr<MessageApi> api) { slot().exchange(std::move(api)); }

ScopedMessageApi::ScopedMessageApi(std::shared_ptr<MessageApi> api) : previous_(slot().exchange(std::move(api))) {}
ScopedMessageApi::~ScopedMessageApi() { slot().exchange(std::move(previous_)); }

std::optional<std::string> format_message(HRESULT hr) {
    // The HRESULT is passed as the message id bit for bit, e.g. 0x80070005.
    auto text = message_api()->FormatMessageW(static_cast<DWORD>(hr));
    if (!text) return std::nullopt;
    std::string out = text::utf16_to_utf8(*text);
    // Trailing space, tab, CR and LF are stripped, so "Access is denied.\r\n" becomes "Access is
    // denied.".
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r' || out.back() == '\n'))
        out.pop_back();
    return out;
}

// Casting to unsigned prints a negative HRESULT as eight hex digits rather than with a minus sign.
std::string hresult_hex(HRESULT hr) { return fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr)); }

std::string hresult_text(HRESULT hr) {
    auto text = format_message(hr);
    // A text of only white space trims to empty and falls back to the hex code alone.
    if (!text || text->empty()) return hresult_hex(hr);
    return fmt::format("{} ({})", *text, hresult_hex(hr));
}

std::string win32_error_text(DWORD code) { return hresult_text(hresult_from_win32(code)); }

}  // namespace quillmar::platform
