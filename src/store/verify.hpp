#pragma once
// The chain check of an evidence log: every entry well formed, every flagged
// event matching its digest, every entry sealed and linked to the one before.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "store/json.hpp"

namespace quillmar::store {

struct BrokenLine {
    std::uint64_t line = 0;  // from 1, blank lines counted
    std::string reason;
    bool operator==(const BrokenLine&) const = default;
};

struct VerificationReport {
    bool ok = true;
    std::uint64_t entries = 0;
    std::string head_hash;
    std::optional<BrokenLine> broken;
    bool operator==(const VerificationReport&) const = default;
};

// Judges every line of a log's text; stops at the first line that fails. Never fails.
VerificationReport verify_chain(std::string_view text);

// Drops a last line that lacks its line feed and is not one JSON value (an
// append that was cut short).
std::string_view drop_unfinished_tail(std::string_view text);

// Checks the log of this data folder and machine identity; a missing log is an
// empty one. Fails only when the log cannot be read as UTF-8 text.
Result<VerificationReport> verify_evidence_file(const std::filesystem::path& data_folder,
                                                std::string_view machine_id);

// The report as a JSON object ("broken", "entries", "head_hash", "ok").
Json report_to_json(const VerificationReport& report);

}  // namespace quillmar::store
