#pragma once
// The machine's environment, drives, known folders and Windows-path files as
// the program reads them: ExpandEnvironmentStringsW, GetDriveTypeW,
// SHGetKnownFolderPath (Startup and Common Startup), GetFileAttributesExW,
// FindFirstFileW/FindNextFileW/FindClose and reading a whole file. Every call
// goes to the process's current FileApi: the simulated machine's unless a
// test installs another.
//
// Paths are Windows paths ("C:\Dir\file.exe"; "/" works as "\"); their letter
// case is ignored. UNC paths ("\\server\share\...") give ERROR_BAD_NETPATH.
// A call that fails returns FALSE, 0 or INVALID_HANDLE_VALUE and leaves its
// Win32 code in GetLastError(), except where it answers a code directly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_types.hpp"

namespace quillmar::platform {

using UINT = std::uint32_t;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// GetDriveTypeW answers.
inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// File attributes.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x0001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x0002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x0004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x0010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x0020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x0080;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x0400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr DWORD MAX_PATH = 260;

// {B97D20BB-F46A-4C97-BA10-5E3608430854}
inline constexpr GUID FOLDERID_Startup{0xB97D20BB, 0xF46A, 0x4C97, {0xBA, 0x10, 0x5E, 0x36, 0x08, 0x43, 0x08, 0x54}};
// {82A5EA35-D9CD-47C5-9629-E15D2F714E6E}
inline constexpr GUID FOLDERID_CommonStartup{
    0x82A5EA35, 0xD9CD, 0x47C5, {0x96, 0x29, 0xE1, 0x5D, 0x2F, 0x71, 0x4E, 0x6E}};

// GetFileAttributesExW's answer (GetFileExInfoStandard).
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

// One directory entry of FindFirstFileW/FindNextFileW.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char16_t cFileName[MAX_PATH];
    char16_t cAlternateFileName[14];
};

constexpr std::uint64_t file_size_of(DWORD high, DWORD low) noexcept {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

class FileApi {
public:
    virtual ~FileApi() = default;

    // Replaces each %NAME% whose variable is set in the machine's environment
    // (names ignore case); anything else is copied as it stands. Answers the
    // units of the result including its NUL; when that is more than `size`,
    // nothing is promised in `destination` and the answer is the size needed.
    // 0 on failure.
    virtual DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) = 0;
    // The type of the drive whose root is given ("C:\"). Unknown drive or a
    // path that is no root: DRIVE_NO_ROOT_DIR.
    virtual UINT GetDriveTypeW(const char16_t* root_path) = 0;
    // The folder's path (no trailing backslash). flags 0 and a null token only.
    // Unknown or unset folder: HRESULT of ERROR_FILE_NOT_FOUND.
    virtual HRESULT SHGetKnownFolderPath(const GUID& folder_id, DWORD flags, HANDLE token, std::u16string* path) = 0;
    // Attributes, times and size of a file or folder (GetFileExInfoStandard).
    // Missing file: ERROR_FILE_NOT_FOUND; missing folder on the way: ERROR_PATH_NOT_FOUND.
    virtual BOOL GetFileAttributesExW(const char16_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) = 0;
    // Lists a folder: `pattern` is "<folder>\*". The entries come in the file
    // system's order, "." and ".." first. An empty folder still has those two.
    virtual HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) = 0;
    // Past the last entry: FALSE with ERROR_NO_MORE_FILES.
    virtual BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) = 0;
    // Unknown or closed handle: FALSE with ERROR_INVALID_HANDLE.
    virtual BOOL FindClose(HANDLE find) = 0;
    // Reads a whole regular file into *bytes. A file longer than max_bytes:
    // ERROR_FILE_TOO_LARGE and nothing read. A folder: ERROR_ACCESS_DENIED.
    // Answers ERROR_SUCCESS or the Win32 code.
    virtual DWORD read_whole_file(const char16_t* path, std::uint64_t max_bytes, std::vector<std::uint8_t>* bytes) = 0;
};

// The process's current file API (the simulated machine's until one is installed).
std::shared_ptr<FileApi> file_api();
// Installs `api` for the whole process; null returns to the simulated machine.
void set_file_api(std::shared_ptr<FileApi> api);

// Test helper: installs `api` while alive, restores the previous one after.
class ScopedFileApi {
public:
    explicit ScopedFileApi(std::shared_ptr<FileApi> api);
    ~ScopedFileApi();
    ScopedFileApi(const ScopedFileApi&) = delete;
    ScopedFileApi& operator=(const ScopedFileApi&) = delete;

private:
    std::shared_ptr<FileApi> previous_;
};

// Free functions shaped like kernel32/shell32, forwarding to file_api().
DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size);
UINT GetDriveTypeW(const char16_t* root_path);
HRESULT SHGetKnownFolderPath(const GUID& folder_id, DWORD flags, HANDLE token, std::u16string* path);
BOOL GetFileAttributesExW(const char16_t* path, WIN32_FILE_ATTRIBUTE_DATA* data);
HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);
DWORD read_whole_file(const char16_t* path, std::uint64_t max_bytes, std::vector<std::uint8_t>* bytes);

// Owner of one find handle: closes it with FindClose exactly once. Move-only.
// INVALID_HANDLE_VALUE counts as no handle.
class UniqueFindHandle {
public:
    UniqueFindHandle() noexcept = default;
    explicit UniqueFindHandle(HANDLE find) noexcept : find_(find == INVALID_HANDLE_VALUE ? nullptr : find) {}
    UniqueFindHandle(UniqueFindHandle&& other) noexcept : find_(other.release()) {}
    UniqueFindHandle& operator=(UniqueFindHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFindHandle(const UniqueFindHandle&) = delete;
    UniqueFindHandle& operator=(const UniqueFindHandle&) = delete;
    ~UniqueFindHandle() { reset(); }

    HANDLE get() const noexcept { return find_; }
    explicit operator bool() const noexcept { return find_ != nullptr; }
    HANDLE release() noexcept {
        HANDLE h = find_;
        find_ = nullptr;
        return h;
    }
    void reset(HANDLE find = nullptr) noexcept {
        if (find_ != nullptr) (void)FindClose(find_);
        find_ = find == INVALID_HANDLE_VALUE ? nullptr : find;
    }

private:
    HANDLE find_ = nullptr;
};

}  // namespace quillmar::platform
