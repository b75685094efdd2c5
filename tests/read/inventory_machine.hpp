/*
 * Builds simulated machines for the inventory tests. TinyMachine writes a JSON world into a fresh
 * temporary folder and selects that folder for the whole process until it is destroyed. The two
 * helpers build byte content a world can carry: a base64 string and a minimal shell link. The
 * selection is process-wide, and the destructor resets it to the built-in machine rather than to
 * any earlier folder, so when two instances overlap, the first one to end deselects the other.
 */
#pragma once
// Tiny simulated machines for the inventory tests: a world file written to a
// folder of its own and selected for the process while the object lives.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/machine.hpp"

namespace quillmar::read::inventory::testing {

class TinyMachine {
public:
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the created folder; if
    // creation fails, the constructor throws.
    explicit TinyMachine(nlohmann::json world) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-inventory-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        world["format"] = 1;
        if (!world.contains("computer_name")) world["computer_name"] = "TINY";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the folder is selected.
        std::ofstream(folder_ / platform::sim::WORLD_FILE_NAME) << world.dump(2);
        platform::sim::set_machine_folder_override(folder_);
    }
    // The error_code overload is used so that a failed removal cannot throw from the destructor.
    ~TinyMachine() {
        platform::sim::set_machine_folder_override(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TinyMachine(const TinyMachine&) = delete;
    TinyMachine& operator=(const TinyMachine&) = delete;

private:
    std::filesystem::path folder_;
};

// Standard padded base64. For example, the single byte 0x41 gives chunk 0x410000, which yields
// indices 16 and 16 and then two pads: "QQ==".
inline std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t chunk = bytes[i] << 16;
        if (i + 1 < bytes.size()) chunk |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
        out += ALPHABET[(chunk >> 18) & 63];
        out += ALPHABET[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? ALPHABET[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? ALPHABET[chunk & 63] : '=';
    }
    return out;
}

// A shell link whose LinkInfo names `target` as its local base path (8-bit form).
inline std::vector<std::uint8_t> shell_link_to(const std::string& target) {
    // For target C:\a.exe: LinkInfo starts at 76 and the base starts at +28, with its NUL at +36.
    // Suffix offset 37 names the empty string at +37, and LinkInfoSize is 38.
    std::vector<std::uint8_t> b(76, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        if (b.size() < at + 4) b.resize(at + 4);
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0, 0x4C);
    put32(4, 0x00021401);
    put32(20, 0x2);
    const std::size_t start = b.size();
    b.resize(start + 28, 0);
    put32(start + 4, 0x1C);
    put32(start + 8, 0x1);
    put32(start + 16, 28);
    b.insert(b.end(), target.begin(), target.end());
    b.push_back(0);
    put32(start + 24, static_cast<std::uint32_t>(b.size() - start));
    b.push_back(0);
    put32(start, static_cast<std::uint32_t>(b.size() - start));
    return b;
}

}  // namespace quillmar::read::inventory::testing
