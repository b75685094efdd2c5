#include "platform/sim/apis.hpp"

namespace quillmar::platform::sim {

SimMessages::SimMessages(WorldResult world) : world_(std::move(world)) {}

std::optional<std::u16string> SimMessages::FormatMessageW(DWORD message_id) {
    if (!world_) return std::nullopt;
    const auto& table = (*world_)->messages;
    if (auto it = table.find(message_id); it != table.end()) return it->second;
    // The system table answers an HRESULT of a Win32 code with that code's text.
    if ((message_id & 0xFFFF0000u) == 0x80070000u) {
        if (auto it = table.find(message_id & 0xFFFFu); it != table.end()) return it->second;
    }
    return std::nullopt;
}

}  // namespace quillmar::platform::sim
