#pragma once
// Where the program keeps its files and the primitives that write and read
// them: the data folder, the evidence path, atomic whole-file writes and
// JSON-lines files.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace quillmar::store {

// The data folder, computed once per process: <local app data>/com.quillmar/data,
// or <temporary folder>/Quillmar when the known folder is unavailable. Creates nothing.
std::filesystem::path data_folder();
// The same computation, without the process-wide value.
std::filesystem::path compute_data_folder();
// <data folder>/machines/<machine id>/evidence.jsonl
std::filesystem::path evidence_path(const std::filesystem::path& data_folder, std::string_view machine_id);

// The store's files lie below a folder taken on trust (the data folder): no
// part below it is ever followed when it is a link (see file_io::Below).
using file_io::Below;

// Replaces the whole file with `bytes` through a temporary file in the same
// folder (named "<name>.tmp-<pid>-<counter>"); the old content stays whole
// when it fails. New files and folders are private.
Status write_file_atomic(const Below& file, std::string_view bytes);

// Hands every readable line of a JSON-lines file (one JSON value with JSON
// white space around it, as parse_json_utf8 with keys named twice reads it)
// to `each` in file order, as text: the caller builds only what it needs.
// Blank lines are passed over; unreadable ones are counted and warned about
// once. A missing file has no lines. Answers how many lines were handed on.
Result<std::size_t> read_json_lines(const Below& file, const std::function<void(std::string_view line)>& each);

// Appends each line (one JSON value, no line break) followed by "\n", first
// repairing an unfinished last line.
Status append_json_lines(const Below& file, const std::vector<std::string>& lines);

// Creates `folder` with every missing parent; folders it makes are 0700.
// Fails with the operating-system error alone, or "<part> is a link".
Status create_private_folders(const Below& folder);

// A UTC time as file names carry it: "%Y%m%dT%H%M%S%3fZ" (20261212T105045123Z).
std::string file_name_time(std::chrono::system_clock::time_point when);

// Test support.
namespace testing {
// Answers data_folder() with `folder` (nullopt: back to the computed value).
void set_data_folder(std::optional<std::filesystem::path> folder);
// The rename used by write_file_atomic (given the whole paths; returns 0 or an errno value) and the
// pause between its attempts; nullopt restores the real ones.
using RenameFn = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
using PauseFn = std::function<void(std::chrono::milliseconds)>;
void set_rename(std::optional<RenameFn> rename);
void set_pause(std::optional<PauseFn> pause);
}  // namespace testing

}  // namespace quillmar::store
