#pragma once
// The evidence export: a JSON document for a reviewer and a CSV file of the
// flagged events, written side by side and never over an earlier export.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "store/evidence.hpp"
#include "store/json.hpp"
#include "store/verify.hpp"

namespace quillmar::store {

inline constexpr std::string_view EXPORT_FORMAT = "quillmar-evidence-export/1";
inline constexpr std::string_view EXPORT_NOTE =
    "verification is the hash-chain check at export time. It is tamper-evident, not tamper-proof: it shows an "
    "entry changed or removed in the middle of the file, not one cut off the end or a whole file rewritten.";

struct ExportSummary {
    std::filesystem::path json;
    std::filesystem::path csv;
    std::uint64_t events = 0;
    VerificationReport verification;
};

// What the export reads of a log under the lock.
struct ExportContent {
    Json events = Json::array();         // the flagged events in order
    Json evidence_file = Json::array();  // every non-blank line, unchanged
    VerificationReport verification;
};

// Folds, checks and collects the lines of a log's text.
ExportContent collect_export(std::string_view log_text);
// The JSON document's bytes (pretty, keys by bytes, no line end at the end).
std::string export_document(const ExportContent& content, UtcTime exported_at);
// The CSV bytes: byte-order mark, header, one row per event, "\r\n" line ends.
std::string flagged_events_csv(const Json& events);
// One quoted cell with the formula guard; nothing stands for an absent member.
std::string csv_cell(const Json* value);
// "quillmar-flagged-events-" and the UTC time, e.g. ...-20261212-105045123Z.
std::string export_stem(UtcTime exported_at);

// Creates `final_path` + ".part" as a new file holding `bytes`; answers its path.
Result<std::filesystem::path> write_part_file(const std::filesystem::path& final_path, std::string_view bytes);

// Reads the log under EVIDENCE_LOCK and writes both files into `target_folder`.
Result<ExportSummary> export_evidence_files(const std::filesystem::path& data_folder, std::string_view machine_id,
                                            const std::filesystem::path& target_folder, UtcTime exported_at);

namespace testing {
// The rename that moves a part file into place (0 or an errno value; EEXIST when
// the name is taken); nullopt restores the real one.
using ExportRenameFn = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
void set_export_rename(std::optional<ExportRenameFn> rename);
}  // namespace testing

}  // namespace quillmar::store
