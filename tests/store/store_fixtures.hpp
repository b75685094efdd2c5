/*
 * Helpers used across the store tests. read_bytes and write_bytes move raw bytes with no text
 * conversion. The fixture functions read files from the folder the build names in
 * QM_STORE_FIXTURES. MACHINE supplies the machine part of event ids and of the evidence log path,
 * and json_line_values reads a log back through the store's own line reader.
 */
#pragma once
// Shared helpers of the store tests: a private folder, the oracle's fixtures and
// small builders for events and logs.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/test_folder.hpp"
#include "store/evidence.hpp"
#include "store/files.hpp"
#include "store/json.hpp"

namespace quillmar::store::test {

inline constexpr const char* MACHINE = "0123456789abcdef0123456789abcdef";

using quillmar::test::TempFolder;

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    // Parent folders are made first, and old content is cut, so the file holds exactly these
    // bytes.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path fixture_path(const std::string& name) {
    return std::filesystem::path(QM_STORE_FIXTURES) / name;
}
inline std::string fixture(const std::string& name) { return read_bytes(fixture_path(name)); }
inline nlohmann::json fixture_json(const std::string& name) { return nlohmann::json::parse(fixture(name)); }

// Milliseconds counted from UtcTime's epoch.
inline UtcTime at_ms(std::int64_t ms) { return UtcTime(std::chrono::milliseconds(ms)); }

// An event record's JSON form with this record number on channel System.
inline nlohmann::json make_event(int record, std::string message = "The service stopped.") {
    return nlohmann::json{{"v", 1},
                          {"id", std::string(MACHINE) + ":System:" + std::to_string(record)},
                          {"record_id", record},
                          {"log_name", "System"},
                          {"provider_name", "Service Control Manager"},
                          {"level_display_name", "Error"},
                          {"time_created", "2026-12-12T09:00:00.000Z"},
                          {"event_id", 7036},
                          {"message", std::move(message)}};
}

// The values of the lines read_json_lines hands on, each read as the store reads them.
inline Result<std::vector<nlohmann::json>> json_line_values(const std::filesystem::path& path) {
    std::vector<nlohmann::json> values;
    // Each line handed on is parsed the way the store parses it; a line that fails to parse is a
    // test failure and is left out of the result.
    auto read = read_json_lines({path.parent_path(), path}, [&](std::string_view line) {
        auto value = parse_json(line, false);
        EXPECT_TRUE(value) << "handed on an unreadable line: " << line;
        if (value) values.push_back(std::move(*value));
    });
    if (!read) return std::unexpected(read.error());
    // The count read_json_lines returns must equal the number of values collected here.
    EXPECT_EQ(*read, values.size());
    return values;
}

// The evidence log that the verify and export calls read for MACHINE in this data folder.
inline std::filesystem::path log_path(const std::filesystem::path& data) { return evidence_path(data, MACHINE); }

}  // namespace quillmar::store::test
