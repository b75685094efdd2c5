#pragma once
// The built-in demo machine's world: a believable Windows 11 PC with its
// services, devices, installed programs, start-up entries, scheduled tasks,
// environment, drives and files, generated deterministically.
#include <chrono>
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace quillmar::platform::sim {

// Changes whenever the generated world changes, so cached demo machines are rebuilt.
inline constexpr int DEMO_WORLD_VERSION = 4;

// The world file's text. Run times are written relative to the reader's
// clock, so the tasks stay current however old the file is.
std::string generate_demo_world_text();

// Writes world.json into `machine_folder` (created if missing).
Status generate_demo_world(const std::filesystem::path& machine_folder);

}  // namespace quillmar::platform::sim
