/*
 * Each TempFolder makes a uniquely named folder under the system temporary folder and removes it,
 * with everything inside, when destroyed. Copying is disabled, so one object owns each folder.
 */
#pragma once
// A private temporary folder for one test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillmar::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmar-test-XXXXXX").string();
        // mkdtemp replaces the X's in place and makes the folder owner-only. If that fails, the
        // test can't go on.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // Owner rights are restored first so a folder a test has locked can still be emptied.
        // Errors are ignored.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quillmar::test
