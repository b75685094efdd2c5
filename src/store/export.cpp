/*
 * Writes an evidence export: a JSON document and a CSV of flagged events sharing one file-name
 * stem. export_evidence_files reads the machine's log under evidence_lock, and collect_export
 * turns the text into folded events, the verbatim non-blank lines and a chain check. Rendering and
 * writing happen after the lock is released. Each file goes first to a new ".part" file made with
 * O_EXCL and fsynced, then moves to its final name with a rename that refuses to replace. Any name
 * that is already taken sends the loop on to the next suffix ("-2", "-3", …). A test hook can take
 * the place of that rename.
 */
#include "store/export.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/runtime.hpp"
#include "store/files.hpp"
#include "store/flag.hpp"
#include "store/text_file.hpp"

namespace quillmar::store {

namespace {

// This order is both the header row and the member looked up in each event for each cell.
constexpr std::array<const char*, 7> CSV_COLUMNS = {"time_created", "event_id",      "level_display_name", "log_name",
                                                    "provider_name", "message", "id"};

// Splits at "\n", dropping a "\r" right before it; a non-empty rest is the last line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    // "a\r\nb" gives "a" then "b". A final "\n" yields no extra empty line, while an empty line in
    // the middle is handed on as "".
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        start = end + 1;
    }
}

// Clean-up only: the result is not checked.
void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

bool entry_exists(const std::filesystem::path& path) {
    struct stat st {};
    // lstat, so a dangling link or any other entry under the name also counts as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

struct RenameHook {
    std::mutex mutex;
    std::optional<testing::ExportRenameFn> rename;
};

RenameHook& rename_hook() {
    // Allocated once and never destroyed, so it stays usable during static destruction.
    static RenameHook& hook = *new RenameHook;
    return hook;
}

// Renames without ever replacing an existing file; errno EEXIST when `to` exists.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    {
        auto& hook = rename_hook();
        std::lock_guard guard(hook.mutex);
        if (hook.rename) return (*hook.rename)(from, to);
    }
    // With RENAME_NOREPLACE the call fails with EEXIST when `to` already exists.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS mean the flag or the call itself is not supported; any other error is
    // answered as it is.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the flag: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

// A create failure is a value rather than an error so the caller can react to EEXIST by trying the
// next name; write and fsync failures come back as errors.
struct PartResult {
    std::filesystem::path path;
    int create_errno = 0;  // set when the part file could not be created
};

Result<PartResult> create_part_file(const std::filesystem::path& final_path, std::string_view bytes) {
    std::filesystem::path part = final_path;
    part += ".part";
    // O_EXCL makes an existing part file fail with EEXIST instead of being truncated; new files
    // are 0600.
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return PartResult{part, errno};
    std::size_t done = 0;
    int code = 0;
    // Short writes continue from `done`, and EINTR is retried.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            code = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename so the final name never shows unsynced bytes.
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    ::close(fd);
    if (code != 0) {
        remove_quietly(part);
        return std::unexpected(Error("Failed to write " + display_path(part), Error::os(code)));
    }
    return PartResult{part, 0};
}

}  // namespace

ExportContent collect_export(std::string_view log_text) {
    std::string_view text = drop_unfinished_tail(log_text);
    ExportContent content;
    std::vector<Json> values;
    for_each_line(text, [&](std::string_view line) {
        // Lines that do not parse are left out of the events but are still kept in evidence_file
        // when not blank.
        if (auto value = parse_json(line, false)) values.push_back(std::move(*value));
        if (!is_blank(line)) content.evidence_file.push_back(std::string(line));
    });
    // Only the events from fold_flagged's (id, event) pairs are kept, in the order it gives them.
    for (auto& [id, event] : fold_flagged(std::move(values))) content.events.push_back(std::move(event));
    content.verification = verify_chain(text);
    return content;
}

std::string export_document(const ExportContent& content, UtcTime exported_at) {
    Json document = Json::object();
    document["app"] = "Quillmar";
    document["events"] = content.events;
    document["evidence_file"] = content.evidence_file;
    document["exported_at"] = format_utc_millis(exported_at);
    document["format"] = std::string(EXPORT_FORMAT);
    document["note"] = std::string(EXPORT_NOTE);
    document["verification"] = report_to_json(content.verification);
    return pretty_json(document);
}

// A null pointer or JSON null gives an empty quoted cell, a string is used as it is, and any other
// value becomes canonical JSON. Embedded quotes are doubled, so a"b becomes "a""b".
std::string csv_cell(const Json* value) {
    std::string text;
    if (value && value->is_string()) {
        text = value->get<std::string>();
    } else if (value && !value->is_null()) {
        text = canonical_json(*value);
    }
    std::string cell = "\"";
    // A leading +, -, =, @, tab or carriage return gets an apostrophe, so "-1" is written as "'-1"
    // and a spreadsheet does not read it as a formula.
    if (!text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == '=' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r')) {
        cell.push_back('\'');
    }
    for (char c : text) {
        if (c == '"') cell.push_back('"');
        cell.push_back(c);
    }
    cell.push_back('"');
    return cell;
}

std::string flagged_events_csv(const Json& events) {
    // The UTF-8 byte-order mark, followed by the header row.
    std::string out = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < CSV_COLUMNS.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += CSV_COLUMNS[i];
    }
    out += "\r\n";
    for (const Json& event : events) {
        for (std::size_t i = 0; i < CSV_COLUMNS.size(); ++i) {
            if (i > 0) out.push_back(',');
            const Json* member = nullptr;
            // An event that is not an object, or lacks a column, gives empty cells.
            if (event.is_object()) {
                auto it = event.find(CSV_COLUMNS[i]);
                if (it != event.end()) member = &*it;
            }
            out += csv_cell(member);
        }
        out += "\r\n";
    }
    return out;
}

std::string export_stem(UtcTime exported_at) {
    return "quillmar-flagged-events-" + format_utc_stamp(exported_at, "%Y%m%d-%H%M%S%3fZ");
}

// Unlike the export loop, EEXIST here is an error, because no other name is tried.
Result<std::filesystem::path> write_part_file(const std::filesystem::path& final_path, std::string_view bytes) {
    auto part = create_part_file(final_path, bytes);
    if (!part) return std::unexpected(part.error());
    if (part->create_errno != 0) {
        return fail("Failed to create " + display_path(part->path), Error::os(part->create_errno));
    }
    return part->path;
}

Result<ExportSummary> export_evidence_files(const std::filesystem::path& data_folder, std::string_view machine_id,
                                            const std::filesystem::path& target_folder, UtcTime exported_at) {
    ExportContent content;
    {
        // The lock covers only the read and collect_export; the files are built and written after
        // it is released.
        std::lock_guard guard(evidence_lock());
        auto path = evidence_path(data_folder, machine_id);
        auto text = read_text_file(Below{data_folder, path});
        if (!text) return fail("Failed to read " + display_path(path), text.error());
        // A result holding no text is treated as an empty log.
        content = collect_export(*text ? std::string_view(**text) : std::string_view{});
    }

    std::string document = export_document(content, exported_at);
    std::string csv = flagged_events_csv(content.events);

    std::error_code ec;
    std::filesystem::create_directories(target_folder, ec);
    if (ec) return fail("Failed to create " + display_path(target_folder), Error::os(ec.value()));

    const std::string stem = export_stem(exported_at);
    // Part files cut off half-way would stay beside the person's downloads.
    runtime::WriteInProgress writing;
    // k = 1 uses the bare stem, then "-2", "-3" and so on, until a free pair is written or a
    // failure other than a taken name occurs.
    for (std::uint64_t k = 1;; ++k) {
        std::string name = k == 1 ? stem : stem + "-" + std::to_string(k);
        auto json_path = target_folder / (name + ".json");
        auto csv_path = target_folder / (name + ".csv");
        // Either name being taken skips the pair, so the JSON and CSV files always share a stem.
        if (entry_exists(json_path) || entry_exists(csv_path)) continue;

        // A part file or final name that appears meanwhile belongs to another
        // export running at the same time: move on to the next name.
        auto json_part = create_part_file(json_path, document);
        if (!json_part) return std::unexpected(json_part.error());
        if (json_part->create_errno == EEXIST) continue;
        if (json_part->create_errno != 0) {
            return fail("Failed to create " + display_path(json_part->path), Error::os(json_part->create_errno));
        }
        auto csv_part = create_part_file(csv_path, csv);
        // The JSON part file is removed before any return or retry caused by a failed CSV part.
        if (!csv_part || csv_part->create_errno != 0) remove_quietly(json_part->path);
        if (!csv_part) return std::unexpected(csv_part.error());
        if (csv_part->create_errno == EEXIST) continue;
        if (csv_part->create_errno != 0) {
            return fail("Failed to create " + display_path(csv_part->path), Error::os(csv_part->create_errno));
        }

        // The JSON file moves first. If that fails, both part files are removed, and a taken name
        // moves on to the next suffix.
        if (int code = rename_no_replace(json_part->path, json_path); code != 0) {
            remove_quietly(json_part->path);
            remove_quietly(csv_part->path);
            if (code == EEXIST) continue;
            return fail("Failed to write " + display_path(json_path), Error::os(code));
        }
        // If the CSV rename fails, the JSON file already placed is removed as well, so no lone
        // half of a pair remains.
        if (int code = rename_no_replace(csv_part->path, csv_path); code != 0) {
            remove_quietly(json_path);
            remove_quietly(csv_part->path);
            if (code == EEXIST) continue;
            return fail("Failed to write " + display_path(csv_path), Error::os(code));
        }
        return ExportSummary{json_path, csv_path, content.events.size(), content.verification};
    }
}

namespace testing {
// Swapped under the same mutex that rename_no_replace reads it under.
void set_export_rename(std::optional<ExportRenameFn> rename) {
    auto& hook = rename_hook();
    std::lock_guard guard(hook.mutex);
    hook.rename = std::move(rename);
}
}  // namespace testing

}  // namespace quillmar::store
