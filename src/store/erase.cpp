#include "store/erase.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "core/text.hpp"
#include "logger.hpp"
#include "platform/shell.hpp"
#include "store/files.hpp"
#include "store/flag.hpp"
#include "store/machine.hpp"
#include "store/settings.hpp"

namespace quillmar::store {

namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::store::erase";

struct TokenLockHook {
    std::mutex mutex;
    LockHook hook;
};

TokenLockHook& token_lock_hook() {
    static TokenLockHook& state = *new TokenLockHook;
    return state;
}

}  // namespace

Result<std::filesystem::path> auth_folder() {
    std::u16string local;
    if (platform::sh_get_known_folder_path(platform::FOLDERID_LocalAppData, 0, nullptr, &local) == platform::S_OK) {
        return std::filesystem::path(text::utf16_to_utf8(local)) / "com.quillmar" / "auth";
    }
    std::u16string temp;
    // An empty path would put the sign-in in the working folder.
    if (platform::get_temp_path(&temp) == 0) return fail("there is no private folder for the sign-in");
    return std::filesystem::path(text::utf16_to_utf8(temp)) / "Quillmar-auth";
}

EraseList erase_list() {
    // Without a folder for the sign-in there is none to remove: the empty path names nothing.
    return {{"data", data_folder()}, {"signIn", auth_folder().value_or(std::filesystem::path{})},
            {"log", logger::log_folder()}};
}

std::vector<EraseOutcome> erase_folders(const EraseList& list) {
    std::vector<EraseOutcome> outcomes;
    for (const auto& [name, path] : list) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            outcomes.push_back({name, "absent"});
            continue;
        }
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (!ec) {
            outcomes.push_back({name, "removed"});
        } else if (ec == std::errc::no_such_file_or_directory) {
            outcomes.push_back({name, "absent"});
        } else {
            QM_ERROR("delete_my_data: could not remove the {} folder: {}", name, Error::os(ec.value()));
            outcomes.push_back({name, "failed"});
        }
    }
    return outcomes;
}

std::vector<EraseOutcome> erase_my_data(const EraseList& list) {
    std::lock_guard evidence(evidence_lock());
    std::lock_guard settings(settings_lock());
    std::unique_lock<std::mutex> token;
    {
        auto& state = token_lock_hook();
        LockHook hook;
        {
            std::lock_guard guard(state.mutex);
            hook = state.hook;
        }
        if (hook) token = hook();
    }
    auto outcomes = erase_folders(list);
    note_data_folder_erased();
    return outcomes;
}

void set_token_lock_hook(LockHook hook) {
    auto& state = token_lock_hook();
    std::lock_guard guard(state.mutex);
    state.hook = std::move(hook);
}

nlohmann::ordered_json erase_outcomes_to_json(const std::vector<EraseOutcome>& outcomes) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& o : outcomes) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["folder"] = o.folder;
        entry["outcome"] = o.outcome;
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace quillmar::store
