#pragma once
// delete-my-data: removing the user's folders, one outcome per folder.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "store/json.hpp"

namespace quillmar::store {

struct EraseOutcome {
    std::string folder;   // "data", "signIn" or "log"
    std::string outcome;  // "removed", "absent" or "failed"
    bool operator==(const EraseOutcome&) const = default;
};

using EraseList = std::vector<std::pair<std::string, std::filesystem::path>>;

// The folder of the saved sign-in: <local app data>/com.quillmar/auth, or
// Quillmar-auth in the temporary folder; a failure when there is neither.
// Creates and checks nothing.
Result<std::filesystem::path> auth_folder();

// data, signIn, log: the data folder, the sign-in folder and the log folder.
EraseList erase_list();

// Removes each folder with its contents, in order; one failure stops nothing.
std::vector<EraseOutcome> erase_folders(const EraseList& list);

// The erase with every lock held that guards a writer of these folders, so that
// no flag, unflag, settings save or sign-in save can bring deleted data back.
std::vector<EraseOutcome> erase_my_data(const EraseList& list);

// The sign-in's lock, installed by the accounts code when it starts: delete-my-data
// holds it while removing the folders. Without a hook no such lock is taken.
using LockHook = std::function<std::unique_lock<std::mutex>()>;
void set_token_lock_hook(LockHook hook);

// The answer of delete_my_data: one {"folder", "outcome"} object per folder, keys in that order.
nlohmann::ordered_json erase_outcomes_to_json(const std::vector<EraseOutcome>& outcomes);

}  // namespace quillmar::store
