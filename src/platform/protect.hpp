#pragma once
// Per-user data protection and random bytes, shaped like CryptProtectData,
// CryptUnprotectData, LocalFree and ProcessPrng. Here a blob is AES-256-GCM
// under a key that belongs to this account: 32 random bytes in the file
// "protect.key" of the private config folder ($XDG_CONFIG_HOME/com.quillmar,
// else ~/.config/com.quillmar; folder 0700, file 0600), which lies outside the
// data folders that delete-my-data removes. A blob that was changed, cut short
// or sealed under another key does not open.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/error.hpp"
#include "platform/win_types.hpp"

namespace quillmar::platform {

using BYTE = std::uint8_t;
using SIZE_T = std::size_t;

struct DATA_BLOB {
    DWORD cbData = 0;
    BYTE* pbData = nullptr;
};

inline constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
inline constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

class ProtectApi {
public:
    virtual ~ProtectApi() = default;
    // Seals `data_in`; *data_out receives a buffer the caller frees with LocalFree.
    // Entropy and prompt are not supported (must be null); the machine scope is
    // refused with ERROR_NOT_SUPPORTED. FALSE with the code in GetLastError().
    virtual BOOL CryptProtectData(const DATA_BLOB* data_in, const char16_t* description,
                                  const DATA_BLOB* entropy, void* reserved, void* prompt, DWORD flags,
                                  DATA_BLOB* data_out) = 0;
    // Opens a blob sealed by CryptProtectData. A damaged or foreign blob:
    // FALSE with ERROR_INVALID_DATA. `description` must be null.
    virtual BOOL CryptUnprotectData(const DATA_BLOB* data_in, char16_t** description, const DATA_BLOB* entropy,
                                    void* reserved, void* prompt, DWORD flags, DATA_BLOB* data_out) = 0;
};

// The process's current protector (the account's key file unless a test installs another).
std::shared_ptr<ProtectApi> protect_api();
// Installs `api` for the whole process; null returns to the key-file protector.
void set_protect_api(std::shared_ptr<ProtectApi> api);

// The protector over the key file in `folder` (created 0700 when missing, then
// checked to be ours and private; the key is made on first use).
std::shared_ptr<ProtectApi> make_key_file_protector(std::filesystem::path folder);
// $XDG_CONFIG_HOME/com.quillmar (when absolute) else ~/.config/com.quillmar.
Result<std::filesystem::path> protect_key_folder();
inline constexpr const char* PROTECT_KEY_FILE = "protect.key";

// Free functions shaped like crypt32/kernel32, forwarding to protect_api().
BOOL CryptProtectData(const DATA_BLOB* data_in, const char16_t* description, const DATA_BLOB* entropy,
                      void* reserved, void* prompt, DWORD flags, DATA_BLOB* data_out);
BOOL CryptUnprotectData(const DATA_BLOB* data_in, char16_t** description, const DATA_BLOB* entropy,
                        void* reserved, void* prompt, DWORD flags, DATA_BLOB* data_out);
// Frees a buffer the protector handed out; answers null.
void* LocalFree(void* memory);
// Fills `data` with `size` random bytes from getrandom(2). Always TRUE, as on Windows.
BOOL ProcessPrng(BYTE* data, SIZE_T size);

// Test helper: installs `api` while alive, restores the previous one after.
class ScopedProtectApi {
public:
    explicit ScopedProtectApi(std::shared_ptr<ProtectApi> api);
    ~ScopedProtectApi();
    ScopedProtectApi(const ScopedProtectApi&) = delete;
    ScopedProtectApi& operator=(const ScopedProtectApi&) = delete;

private:
    std::shared_ptr<ProtectApi> previous_;
};

}  // namespace quillmar::platform
