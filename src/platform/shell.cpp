/*
 * Answers shell-style queries for the real account running the program. Three known-folder GUIDs
 * map onto user_folders lookups, and the UTF-8 paths they return are converted to UTF-16. The temp
 * folder is reported with a trailing separator. Elevation comes from the effective user id unless
 * a process-wide atomic override, shared by every thread, forces an answer.
 */
#include "platform/shell.hpp"

#include <unistd.h>

#include <atomic>

#include "core/text.hpp"
#include "core/user_folders.hpp"

namespace quillmar::platform {

namespace {

// 0 = real answer, 1 = forced false, 2 = forced true.
std::atomic<int>& admin_override() {
    // Function-local static, so it is initialised once on first use and every caller shares the
    // same value.
    static std::atomic<int> value{0};
    return value;
}

}  // namespace

HRESULT sh_get_known_folder_path(const GUID& folder_id, DWORD /*flags*/, HANDLE /*token*/, std::u16string* path) {
    if (path == nullptr) return E_INVALIDARG;
    user_folders::KnownFolder folder;
    if (folder_id == FOLDERID_LocalAppData) {
        folder = user_folders::KnownFolder::LocalAppData;
    } else if (folder_id == FOLDERID_Downloads) {
        folder = user_folders::KnownFolder::Downloads;
    } else if (folder_id == FOLDERID_Documents) {
        folder = user_folders::KnownFolder::Documents;
    } else {
        return E_INVALIDARG;
    }
    auto found = user_folders::known_folder(folder);
    if (!found) return E_FAIL;
    // Trailing slashes are trimmed but a lone "/" is kept, so "/home/a//" becomes "/home/a".
    std::string text = found->string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    *path = text::utf8_to_utf16(text);
    return S_OK;
}

DWORD get_temp_path(std::u16string* path) {
    if (path == nullptr) return 0;
    auto folder = user_folders::temp_folder();
    if (!folder) return 0;
    std::string text = folder->string();
    // "/tmp/x" becomes "/tmp/x/" and the call returns 7; an empty path becomes "/".
    if (text.empty() || text.back() != '/') text += '/';
    *path = text::utf8_to_utf16(text);
    // The length is counted in UTF-16 code units, not in UTF-8 bytes.
    return static_cast<DWORD>(path->size());
}

bool is_user_an_admin() {
    int forced = admin_override().load();
    if (forced != 0) return forced == 2;
    return ::geteuid() == 0;
}

void set_is_user_an_admin_override(std::optional<bool> value) {
    // nullopt stores 0, false stores 1 and true stores 2, matching the encoding read in
    // is_user_an_admin.
    admin_override().store(value ? (*value ? 2 : 1) : 0);
}

}  // namespace quillmar::platform
