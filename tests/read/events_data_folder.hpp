/*
 * Points the store's data folder at a fresh random temp directory for one test's lifetime and
 * clears the cached machine identity on entry and exit, so no identity carries across tests.
 * Errors while removing the folder are ignored.
 */
#pragma once
// A private data folder for tests that need the machine identity.
#include <filesystem>
#include <random>
#include <string>

#include "store/files.hpp"
#include "store/machine.hpp"

namespace quillmar::read::testing {

class TempDataFolder {
public:
    TempDataFolder() {
        std::random_device rd;
        // Two random draws make a clash between concurrent tests unlikely.
        path_ = std::filesystem::temp_directory_path() / ("qm-read-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
        store::testing::set_data_folder(path_);
        store::testing::reset_machine_id_cache();
    }
    ~TempDataFolder() {
        store::testing::set_data_folder(std::nullopt);
        store::testing::reset_machine_id_cache();
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quillmar::read::testing
