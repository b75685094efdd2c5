/*
 * Declares the Win32 scalar aliases, error and HRESULT constants, the GUID and FILETIME layouts,
 * and a per-thread last-error value for the substitute layer. Win32 codes are DWORDs and become
 * HRESULTs through hresult_from_win32, while failed looks only at the sign. filetime_ticks and
 * make_filetime join and split FILETIME's two 32-bit halves. GetLastError and SetLastError share
 * one thread_local slot, so each thread sees only its own code.
 */
#pragma once
// Windows status codes and basic types as the substitute layer speaks them.
#include <cstdint>
#include <optional>
#include <string>

namespace quillmar::platform {

using DWORD = std::uint32_t;
using HRESULT = std::int32_t;
using BOOL = std::int32_t;
using HANDLE = void*;

// Win32 error codes, listed without numeric order. Zero is the only success.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
inline constexpr DWORD ERROR_DATABASE_DOES_NOT_EXIST = 1065;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_FILE_CORRUPT = 1392;
inline constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr DWORD ERROR_EVT_INVALID_CHANNEL_PATH = 15000;
inline constexpr DWORD ERROR_EVT_INVALID_QUERY = 15001;
inline constexpr DWORD ERROR_EVT_CHANNEL_NOT_FOUND = 15007;
inline constexpr DWORD ERROR_EVT_MESSAGE_NOT_FOUND = 15027;
inline constexpr DWORD ERROR_EVT_INVALID_EVENT_DATA = 15005;
inline constexpr DWORD ERROR_EVT_QUERY_RESULT_STALE = 15011;
inline constexpr DWORD ERROR_EVT_SUBSCRIPTION_TO_DIRECT_CHANNEL = 15018;
inline constexpr DWORD ERROR_EVT_CHANNEL_CANNOT_ACTIVATE = 15025;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// Casting the unsigned literals sets the sign bit, so every error HRESULT here is negative and
// every success is zero or positive.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT SCHED_E_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x80041315u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

// A GUID as Windows lays it out (CLSIDs, IIDs, known-folder and class ids).
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
    // Defaulted equality compares all four fields, including every byte of Data4.
    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

// 100-nanosecond intervals since 1601-01-01 00:00 UTC, split in two halves.
struct FILETIME {
    // The low 32 bits of the tick count live in dwLowDateTime.
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};
// For example, high 1 and low 5 give 0x100000005.
constexpr std::uint64_t filetime_ticks(const FILETIME& t) noexcept {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
// Inverse of filetime_ticks: 0x100000005 splits back into low 5 and high 1.
constexpr FILETIME make_filetime(std::uint64_t ticks) noexcept {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Keeps the low 16 bits of the code under facility 7 with the failure bit. ERROR_ACCESS_DENIED (5)
// gives 0x80070005, equal to E_ACCESSDENIED, and ERROR_INVALID_PARAMETER (87, 0x57) gives
// E_INVALIDARG. Codes above 0xFFFF lose their high bits, and 0 maps to S_OK.
constexpr HRESULT hresult_from_win32(DWORD code) noexcept {
    return code == 0 ? S_OK : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}
// Only the sign matters, so S_FALSE and the SCHED_S_ statuses count as success.
constexpr bool failed(HRESULT hr) noexcept { return hr < 0; }

// The calling thread's last Win32 error, as calls that return FALSE or a null
// handle leave it.
inline DWORD& last_error_slot() noexcept {
    // Each thread starts at ERROR_SUCCESS and keeps its value until SetLastError changes it.
    thread_local DWORD code = ERROR_SUCCESS;
    return code;
}
inline DWORD GetLastError() noexcept { return last_error_slot(); }
inline void SetLastError(DWORD code) noexcept { last_error_slot() = code; }

}  // namespace quillmar::platform
