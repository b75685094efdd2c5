#include "read/inventory/snapshot.hpp"

#include <optional>

#include <fmt/format.h>

#include "read/inventory/text.hpp"

namespace quillmar::read::inventory {
namespace {

// The field of each table whose string may hold a URL with credentials.
std::optional<std::optional<std::string_view>> redaction_field(std::string_view table) {
    if (table == "task_info" || table == "device_drivers") return std::optional<std::string_view>{};
    if (table == "startup_apps") return std::optional<std::string_view>{"command"};
    if (table == "service_info") return std::optional<std::string_view>{"binary_path"};
    if (table == "installed_software") return std::optional<std::string_view>{"uninstall_string"};
    return std::nullopt;
}

// Length of the run of characters from `pos` that are neither white space nor
// one of `stops` (all ASCII).
std::size_t run_length(std::string_view text, std::size_t pos, std::string_view stops) {
    std::size_t end = pos;
    while (end < text.size()) {
        if (stops.find(text[end]) != std::string_view::npos) break;
        std::size_t next = end;
        if (is_unicode_white_space(next_code_point(text, next))) break;
        end = next;
    }
    return end - pos;
}

// The end of a match starting at `pos`, if one starts there. As the user part
// cannot hold ':' and the password part cannot hold '@', each part's longest
// run is the only one that can be followed by its delimiter: no backtracking.
std::optional<std::size_t> match_at(std::string_view text, std::size_t pos) {
    if (text.compare(pos, 2, "//") != 0) return std::nullopt;
    std::size_t at = pos + 2;
    std::size_t user = run_length(text, at, "/:@");
    if (user == 0 || at + user >= text.size() || text[at + user] != ':') return std::nullopt;
    at += user + 1;
    std::size_t password = run_length(text, at, "/@");
    if (password == 0 || at + password >= text.size() || text[at + password] != '@') return std::nullopt;
    return at + password + 1;
}

}  // namespace

std::string redact_credentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t pos = text.find("//");
    while (pos != std::string_view::npos) {
        if (auto end = match_at(text, pos)) {
            out.append(text.substr(copied, pos - copied));
            out.append("//REDACTED@");
            copied = *end;
            pos = text.find("//", copied);
        } else {
            pos = text.find("//", pos + 1);
        }
    }
    out.append(text.substr(copied));
    return out;
}

Result<std::string> build_snapshot(std::string_view table, std::string_view machine_id, std::string_view taken_at,
                                   std::string_view app_version, std::span<const nlohmann::json> rows) {
    auto field = redaction_field(table);
    if (!field) return fail(fmt::format("{} has no snapshot", table));

    nlohmann::json copied = nlohmann::json::array();
    copied.get_ref<nlohmann::json::array_t&>().reserve(rows.size());
    for (const auto& row : rows) {
        nlohmann::json copy = row;
        if (*field && copy.is_object()) {
            auto it = copy.find(std::string(**field));
            if (it != copy.end() && it->is_string()) {
                *it = redact_credentials(it->get_ref<const std::string&>());
            }
        }
        copied.push_back(std::move(copy));
    }

    nlohmann::json document = nlohmann::json::object();
    document["v"] = 1;
    document["table"] = std::string(table);
    document["machine_id"] = std::string(machine_id);
    document["taken_at"] = std::string(taken_at);
    document["app_version"] = std::string(app_version);
    document["rows"] = std::move(copied);

    std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > SNAPSHOT_MAX_BYTES) return fail("tooLarge");
    return text;
}

}  // namespace quillmar::read::inventory
