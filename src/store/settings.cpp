/*
 * Keeps the settings document in settings.json. Saving checks the text's size, that it is JSON and
 * that it is an object, then, under settings_lock and a WriteInProgress marker, reads the old
 * file. When that file is not a UTF-8 JSON object, a timestamped copy is written before the atomic
 * replacement. Reading hands back the file's text unparsed.
 */
#include "store/settings.hpp"

#include "core/file_io.hpp"
#include "core/runtime.hpp"
#include "logger.hpp"
#include "store/files.hpp"
#include "store/json.hpp"
#include "store/text_file.hpp"

namespace quillmar::store {

namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::store::settings";

// The copy is a keepsake, not the document: written directly, but only as a new
// file, so a name already taken (or a link planted there) is never written through.
Status write_copy(const Below& file, std::string_view bytes) { return file_io::write_new_file(file, bytes); }

}  // namespace

std::mutex& settings_lock() {
    // Allocated and never freed, so it is never destroyed and stays usable during static teardown.
    static std::mutex& lock = *new std::mutex;
    return lock;
}

Result<std::optional<std::string>> read_settings_text(const std::filesystem::path& data_folder) {
    return read_text_file(Below{data_folder, data_folder / "settings.json"});
}

Status save_settings_text(const std::filesystem::path& data_folder, std::string_view text, UtcTime now) {
    if (text.size() > MAX_SETTINGS_BYTES) {
        return fail("Settings are " + std::to_string(text.size()) + " bytes; the limit is " +
                    std::to_string(MAX_SETTINGS_BYTES));
    }
    auto document = parse_json(text, false);
    if (!document) return fail("Settings are not valid JSON");
    if (!document->is_object()) return fail("Settings must be a JSON object");

    // Taken only after validation, so rejected text never waits on another save.
    std::lock_guard guard(settings_lock());
    runtime::WriteInProgress writing;
    const Below path{data_folder, data_folder / "settings.json"};
    // The copy is made only when the old file exists and was read; a read error or a missing file
    // skips it.
    if (auto old = read_file_bytes(path); old && *old) {
        auto old_value = is_utf8(**old) ? parse_json(**old, false) : std::nullopt;
        if (!old_value || !old_value->is_object()) {
            auto copy = data_folder / ("settings.corrupt-" + file_name_time(now) + ".json");
            // A failed copy is only logged; the save still goes ahead.
            if (auto written = write_copy(Below{data_folder, copy}, **old); written) {
                QM_WARN("[Store] settings.json was not a JSON object; kept a copy as {}", display_path(copy));
            } else {
                QM_WARN("[Store] settings.json was not a JSON object and the copy failed: {}", written.error());
            }
        }
    }
    return write_file_atomic(path, text);
}

}  // namespace quillmar::store
