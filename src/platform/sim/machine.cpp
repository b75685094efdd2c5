/*
 * Picks the simulated machine folder in this order: a test override, then QUILLMAR_MACHINE when it
 * is set and not empty, then the demo machine.
 */
#include "platform/sim/machine.hpp"

#include <cstdlib>
#include <mutex>

#include "platform/sim/demo_machine.hpp"

namespace quillmar::platform::sim {

namespace fs = std::filesystem;

namespace {

// Function-local statics are built on first use, so the override is ready whenever it is first
// touched.
std::mutex& override_mutex() {
    static std::mutex m;
    return m;
}
std::optional<fs::path>& override_folder() {
    static std::optional<fs::path> folder;
    return folder;
}

}  // namespace

Result<fs::path> machine_folder() {
    {
        // The lock covers only the override; the environment and demo steps run without it.
        std::lock_guard lock(override_mutex());
        if (override_folder()) return *override_folder();
    }
    if (const char* env = std::getenv("QUILLMAR_MACHINE"); env != nullptr && env[0] != '\0') return fs::path(env);
    return demo_machine_folder();
}

void set_machine_folder_override(std::optional<fs::path> folder) {
    std::lock_guard lock(override_mutex());
    override_folder() = std::move(folder);
}

}  // namespace quillmar::platform::sim
