#pragma once
// Showing an exported file in the desktop's file manager.
#include <filesystem>
#include <functional>
#include <string>

#include "core/error.hpp"

namespace quillmar::store {

// Asks the file manager (the freedesktop FileManager1 service) to show `file`
// selected; when that fails, opens its folder with xdg-open, except in an
// elevated copy, which never starts desktop programs as root.
Status reveal_in_file_manager(const std::filesystem::path& file);

// file:// URI with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& absolute);

using RevealFn = std::function<Status(const std::filesystem::path&)>;

}  // namespace quillmar::store
