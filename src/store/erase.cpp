#include "store/erase.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.hpp"
#include "core/runtime.hpp"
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

using file_io::UniqueFd;

// Removes everything inside the open folder `dir` without following a link: a
// link inside goes as the link it is, whatever it points to. Goes on past a
// failure; 0 or the first errno value met.
int empty_folder(int dir) noexcept {
    std::vector<std::string> names;
    int failed = 0;
    try {
        failed = file_io::for_each_entry(dir, [&names](const char* name) {
            names.emplace_back(name);
            return true;
        });
    } catch (...) {
        failed = ENOMEM;
    }
    if (failed != 0) return failed;
    int first = 0;
    auto note = [&first](int code) {
        if (first == 0 && code != ENOENT) first = code;
    };
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            note(errno);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(dir, name.c_str(), 0) != 0) note(errno);
            continue;
        }
        UniqueFd inner(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.valid()) {
            note(errno);
            continue;
        }
        if (int rc = empty_folder(inner.get()); rc != 0) note(rc);
        inner.close();
        if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) note(errno);
    }
    return first;
}

// Removes one folder of the erase list with its contents: "removed" only once
// they are gone, "absent" when there was none, else "failed" with `code` set.
// A link that the person put in the folder's place (to keep the data on
// another disk) is followed this once: the folder behind it is emptied and the
// link stays, so the place they chose is where the program keeps its data
// again. Nothing below it is followed.
std::string_view erase_folder(const std::filesystem::path& path, int& code) {
    code = 0;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "absent";
        code = errno;
        return "failed";
    }
    if (S_ISLNK(st.st_mode)) {
        UniqueFd behind(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!behind.valid()) {
            if (errno == ENOENT) return "absent";  // the link leads nowhere: nothing there to delete
            if (errno != ENOTDIR) {
                code = errno;
                return "failed";
            }
            // Not a folder behind it: the link alone is what stands in the folder's place.
            if (::unlink(path.c_str()) == 0 || errno == ENOENT) return "removed";
            code = errno;
            return "failed";
        }
        code = empty_folder(behind.get());
        return code == 0 ? "removed" : "failed";
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return "removed";
        code = errno;
        return "failed";
    }
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        if (errno == ENOENT) return "absent";
        code = errno;
        return "failed";
    }
    code = empty_folder(folder.get());
    folder.close();
    if (code == 0 && ::rmdir(path.c_str()) != 0 && errno != ENOENT) code = errno;
    return code == 0 ? "removed" : "failed";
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
        int code = 0;
        std::string_view outcome = erase_folder(path, code);
        if (code != 0) QM_ERROR("delete_my_data: could not remove the {} folder: {}", name, Error::os(code));
        outcomes.push_back({name, std::string(outcome)});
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
    runtime::WriteInProgress erasing;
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
