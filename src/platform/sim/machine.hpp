#pragma once
// Which simulated Windows machine this process reads. A machine folder holds
// the world file "world.json" (registry, services, devices, tasks, files,
// environment, message table) and the event store "events/".
#include <filesystem>
#include <optional>

#include "core/error.hpp"

namespace quillmar::platform::sim {

// The world file's name inside a machine folder.
inline constexpr const char* WORLD_FILE_NAME = "world.json";

// QUILLMAR_MACHINE when it is set and not empty, else the built-in demo
// machine, generated on first use into a private per-user cache folder and
// generated again when its version differs from this program's. Fails when
// the demo machine cannot be prepared.
Result<std::filesystem::path> machine_folder();

// Test support: answers `folder` instead of the rule above (nullopt removes it).
void set_machine_folder_override(std::optional<std::filesystem::path> folder);

}  // namespace quillmar::platform::sim
