#pragma once
// The user's own folders and standing as the shell reports them: the known
// folders of this account, its temporary folder and whether it is elevated.
// Unlike the simulated machine's calls, these answer for the real account that
// runs the program: local application data is $XDG_DATA_HOME (else
// ~/.local/share), Downloads and Documents come from the XDG user dirs.
#include <optional>
#include <string>

#include "platform/win_types.hpp"

namespace quillmar::platform {

// {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}
inline constexpr GUID FOLDERID_LocalAppData{
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
// {374DE290-123F-4565-9164-39C4925E467B}
inline constexpr GUID FOLDERID_Downloads{
    0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
// {FDD39AD0-238F-46AF-ADB4-6C85480369C7}
inline constexpr GUID FOLDERID_Documents{
    0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};

// SHGetKnownFolderPath for this account's LocalAppData, Downloads and
// Documents: S_OK with the path (no trailing separator), or a failing HRESULT
// (E_FAIL when the folder is not configured, E_INVALIDARG for another id or a
// null `path`). `flags` and `token` are accepted as Windows takes them (0, null).
HRESULT sh_get_known_folder_path(const GUID& folder_id, DWORD flags, HANDLE token, std::u16string* path);

// GetTempPath2W: this account's private temporary folder with a trailing
// separator; answers its length, or 0 when no private folder is available.
DWORD get_temp_path(std::u16string* path);

// IsUserAnAdmin: true when the process runs as root (or as a test says).
bool is_user_an_admin();
// Test support: answers `value` from is_user_an_admin; nullopt restores the real answer.
void set_is_user_an_admin_override(std::optional<bool> value);

}  // namespace quillmar::platform
