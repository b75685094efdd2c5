#pragma once
// The Windows registry as the program reads it: RegOpenKeyExW, RegEnumKeyExW,
// RegEnumValueW, RegQueryValueExW and RegCloseKey with the same parameters,
// buffer rules and status codes. Every call goes to the process's current
// RegistryApi: the simulated machine's registry unless a test installs another.
//
// Lookups of key paths and value names ignore letter case. Subkeys enumerate
// in the registry's own order (by upper-cased name), values in the order they
// were written. KEY_WOW64_32KEY reads HKLM\SOFTWARE through WOW6432Node.
#include <cstdint>
#include <memory>

#include "platform/win_types.hpp"

namespace quillmar::platform {

using LSTATUS = DWORD;  // the registry calls answer a Win32 code directly
using REGSAM = DWORD;

// An opaque key handle; the predefined hives are fixed values.
struct HkeyOpaque;
using HKEY = HkeyOpaque*;
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000u});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t{0x80000003u});

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

class RegistryApi {
public:
    virtual ~RegistryApi() = default;

    // Opens `sub_key` below `key` (a hive or an open key); a null or empty
    // sub_key opens the key itself again. Missing key: ERROR_FILE_NOT_FOUND;
    // denied: ERROR_ACCESS_DENIED. *result is set only on success.
    virtual LSTATUS RegOpenKeyExW(HKEY key, const char16_t* sub_key, DWORD options, REGSAM sam_desired,
                                  HKEY* result) = 0;
    // The subkey at `index`. *name_size: in, the buffer in units including the
    // NUL; out, the name's length without it. Too small: ERROR_MORE_DATA. Past
    // the last: ERROR_NO_MORE_ITEMS. class_name/class_size/last_write may be null.
    virtual LSTATUS RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* name_size, DWORD* reserved,
                                  char16_t* class_name, DWORD* class_size, FILETIME* last_write) = 0;
    // The value at `index`: name as for RegEnumKeyExW, type, and data into
    // `data` (*data_size: in, the buffer in bytes; out, the bytes of the value).
    // A buffer too small for the name or the data: ERROR_MORE_DATA with
    // *data_size the bytes needed. A null `data` with a data_size asks only the size.
    virtual LSTATUS RegEnumValueW(HKEY key, DWORD index, char16_t* value_name, DWORD* value_name_size,
                                  DWORD* reserved, DWORD* type, std::uint8_t* data, DWORD* data_size) = 0;
    // One value by name (null or empty: the default value). Null `data`: the
    // type and size only. Too small: ERROR_MORE_DATA with *data_size the bytes
    // needed. Missing value: ERROR_FILE_NOT_FOUND.
    virtual LSTATUS RegQueryValueExW(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type,
                                     std::uint8_t* data, DWORD* data_size) = 0;
    // Closes an open key; a predefined hive closes as a no-op. Unknown or
    // already closed handle: ERROR_INVALID_HANDLE.
    virtual LSTATUS RegCloseKey(HKEY key) = 0;
};

// The process's current registry (the simulated machine's until one is installed).
std::shared_ptr<RegistryApi> registry_api();
// Installs `api` for the whole process; null returns to the simulated machine.
void set_registry_api(std::shared_ptr<RegistryApi> api);

// Test helper: installs `api` while alive, restores the previous one after.
class ScopedRegistryApi {
public:
    explicit ScopedRegistryApi(std::shared_ptr<RegistryApi> api);
    ~ScopedRegistryApi();
    ScopedRegistryApi(const ScopedRegistryApi&) = delete;
    ScopedRegistryApi& operator=(const ScopedRegistryApi&) = delete;

private:
    std::shared_ptr<RegistryApi> previous_;
};

// Free functions shaped like advapi32, forwarding to registry_api().
LSTATUS RegOpenKeyExW(HKEY key, const char16_t* sub_key, DWORD options, REGSAM sam_desired, HKEY* result);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* name_size, DWORD* reserved,
                      char16_t* class_name, DWORD* class_size, FILETIME* last_write);
LSTATUS RegEnumValueW(HKEY key, DWORD index, char16_t* value_name, DWORD* value_name_size, DWORD* reserved,
                      DWORD* type, std::uint8_t* data, DWORD* data_size);
LSTATUS RegQueryValueExW(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type, std::uint8_t* data,
                         DWORD* data_size);
LSTATUS RegCloseKey(HKEY key);

// Owner of one open key: closes it with RegCloseKey exactly once, ignoring
// failure. Move-only. Take the handle straight from RegOpenKeyExW:
//   HKEY raw{}; if (RegOpenKeyExW(hive, path, 0, KEY_READ, &raw) != ERROR_SUCCESS) ...
//   UniqueHkey key(raw);
class UniqueHkey {
public:
    UniqueHkey() noexcept = default;
    explicit UniqueHkey(HKEY key) noexcept : key_(key) {}
    UniqueHkey(UniqueHkey&& other) noexcept : key_(other.release()) {}
    UniqueHkey& operator=(UniqueHkey&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHkey(const UniqueHkey&) = delete;
    UniqueHkey& operator=(const UniqueHkey&) = delete;
    ~UniqueHkey() { reset(); }

    HKEY get() const noexcept { return key_; }
    explicit operator bool() const noexcept { return key_ != nullptr; }
    HKEY release() noexcept {
        HKEY k = key_;
        key_ = nullptr;
        return k;
    }
    void reset(HKEY key = nullptr) noexcept {
        if (key_ != nullptr) (void)RegCloseKey(key_);
        key_ = key;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace quillmar::platform
