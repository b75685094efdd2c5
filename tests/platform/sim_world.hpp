#pragma once
// Tiny worlds for the substitute's own tests, built from JSON in the test.
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/sim/apis.hpp"
#include "platform/sim/text.hpp"

namespace quillmar::platform::testing {

// 2026-03-04T10:00:00Z, so relative times are reproducible.
inline std::chrono::system_clock::time_point fixed_now() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1772618400));
}

inline sim::WorldResult world_of(nlohmann::json j) {
    j["format"] = 1;
    if (!j.contains("computer_name")) j["computer_name"] = "TEST-PC";
    auto w = sim::parse_world(j.dump(), fixed_now());
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().alternate());
    return w;
}

inline std::string utf8(std::u16string_view s) { return sim::to_utf8(s); }

}  // namespace quillmar::platform::testing
