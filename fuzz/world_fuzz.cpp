// Fuzzes the world file's parser: any bytes must give a world or an error,
// never a crash or a read out of bounds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sim/world.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fixed "now", so a run repeats exactly.
    static const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1797072645));
    (void)quillmar::platform::sim::parse_world(std::string_view(reinterpret_cast<const char*>(data), size), now);
    return 0;
}
