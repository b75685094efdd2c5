#pragma once
// The built-in demo machine assembled from its world and its events, kept in a
// private per-user cache folder.
#include <filesystem>

#include "core/error.hpp"

namespace quillmar::platform::sim {

// The demo machine inside `cache_folder` (a private folder of ours, created
// 0700): generated when missing or made by another version, else reused.
Result<std::filesystem::path> prepare_demo_machine(const std::filesystem::path& cache_folder);

// The demo machine in this user's cache folder, prepared once per process.
Result<std::filesystem::path> demo_machine_folder();

}  // namespace quillmar::platform::sim
