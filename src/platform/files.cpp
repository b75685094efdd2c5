/*
 * Forwards kernel32/shell32-shaped environment, drive, folder and file calls to one process-wide
 * FileApi held in a function-local ApiSlot. file_api hands the slot a lambda that opens
 * backend::files(). set_file_api and ScopedFileApi replace the slot's content through exchange.
 * Each forwarder fetches the current API per call, so a find handle opened before a swap is later
 * passed to the new API.
 */
#include "platform/files.hpp"

#include "platform/api_slot.hpp"
#include "platform/backend.hpp"

namespace quillmar::platform {

namespace {
ApiSlot<FileApi>& slot() {
    static ApiSlot<FileApi> s;
    return s;
}
}  // namespace

std::shared_ptr<FileApi> file_api() { return slot().get([] { return backend::files(); }); }
void set_file_api(std::shared_ptr<FileApi> api) { slot().exchange(std::move(api)); }

// previous_ holds what exchange gave back; nested scopes must end in reverse order, or an inner
// scope's restore undoes an outer one's.
ScopedFileApi::ScopedFileApi(std::shared_ptr<FileApi> api) : previous_(slot().exchange(std::move(api))) {}
ScopedFileApi::~ScopedFileApi() { slot().exchange(std::move(previous_)); }

DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) {
    return file_api()->ExpandEnvironmentStringsW(source, destination, size);
}
UINT GetDriveTypeW(const char16_t* root_path) { return file_api()->GetDriveTypeW(root_path); }
HRESULT SHGetKnownFolderPath(const GUID& folder_id, DWORD flags, HANDLE token, std::u16string* path) {
    return file_api()->SHGetKnownFolderPath(folder_id, flags, token, path);
}
BOOL GetFileAttributesExW(const char16_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
    return file_api()->GetFileAttributesExW(path, data);
}
HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) {
    return file_api()->FindFirstFileW(pattern, data);
}
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) { return file_api()->FindNextFileW(find, data); }
BOOL FindClose(HANDLE find) { return file_api()->FindClose(find); }
DWORD read_whole_file(const char16_t* path, std::uint64_t max_bytes, std::vector<std::uint8_t>* bytes) {
    return file_api()->read_whole_file(path, max_bytes, bytes);
}

}  // namespace quillmar::platform
