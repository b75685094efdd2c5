#pragma once
// The Windows Event Log API (wevtapi) as the program calls it: the same calls,
// parameters, flags, buffer rules and status codes. Every call goes to the
// process's current EventLogApi, which is the simulated machine's event store
// unless a test installs another (a scripted fake, say).
//
// Status: a call that fails returns 0 or a null handle and leaves its Win32
// code in GetLastError(); codes are Win32 codes (ERROR_ACCESS_DENIED,
// ERROR_NOT_SUPPORTED, ...), turned into HRESULTs by hresult_from_win32.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win_types.hpp"

namespace quillmar::platform {

// BOOL results: nonzero is success.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// An opaque Event Log handle (query, event, channel enumerator, render context,
// subscription). Null means "no handle". Handles of one EventLogApi are only
// understood by that EventLogApi.
struct EvtHandleOpaque;
using EVT_HANDLE = EvtHandleOpaque*;

// EvtQuery flags.
inline constexpr DWORD EvtQueryChannelPath = 0x1;
inline constexpr DWORD EvtQueryFilePath = 0x2;
inline constexpr DWORD EvtQueryForwardDirection = 0x100;
inline constexpr DWORD EvtQueryReverseDirection = 0x200;
inline constexpr DWORD EvtQueryTolerateQueryErrors = 0x1000;

// EvtRender flags.
inline constexpr DWORD EvtRenderEventValues = 0;
inline constexpr DWORD EvtRenderEventXml = 1;
inline constexpr DWORD EvtRenderBookmark = 2;

// EvtCreateRenderContext flags.
inline constexpr DWORD EvtRenderContextValues = 0;
inline constexpr DWORD EvtRenderContextSystem = 1;
inline constexpr DWORD EvtRenderContextUser = 2;

// EvtSubscribe flags.
inline constexpr DWORD EvtSubscribeToFutureEvents = 1;
inline constexpr DWORD EvtSubscribeStartAtOldestRecord = 2;
inline constexpr DWORD EvtSubscribeStartAfterBookmark = 3;
inline constexpr DWORD EvtSubscribeOriginMask = 0x3;
inline constexpr DWORD EvtSubscribeTolerateQueryErrors = 0x1000;
inline constexpr DWORD EvtSubscribeStrict = 0x10000;

// EVT_SYSTEM_PROPERTY_ID: the order of the values a system render context gives.
enum EVT_SYSTEM_PROPERTY_ID : DWORD {
    EvtSystemProviderName = 0,
    EvtSystemProviderGuid = 1,
    EvtSystemEventID = 2,
    EvtSystemQualifiers = 3,
    EvtSystemLevel = 4,
    EvtSystemTask = 5,
    EvtSystemOpcode = 6,
    EvtSystemKeywords = 7,
    EvtSystemTimeCreated = 8,
    EvtSystemEventRecordId = 9,
    EvtSystemActivityID = 10,
    EvtSystemRelatedActivityID = 11,
    EvtSystemProcessID = 12,
    EvtSystemThreadID = 13,
    EvtSystemChannel = 14,
    EvtSystemComputer = 15,
    EvtSystemUserID = 16,
    EvtSystemVersion = 17,
    EvtSystemPropertyIdEND = 18,
};

// EVT_VARIANT_TYPE.
enum EVT_VARIANT_TYPE : DWORD {
    EvtVarTypeNull = 0,
    EvtVarTypeString = 1,
    EvtVarTypeAnsiString = 2,
    EvtVarTypeSByte = 3,
    EvtVarTypeByte = 4,
    EvtVarTypeInt16 = 5,
    EvtVarTypeUInt16 = 6,
    EvtVarTypeInt32 = 7,
    EvtVarTypeUInt32 = 8,
    EvtVarTypeInt64 = 9,
    EvtVarTypeUInt64 = 10,
    EvtVarTypeSingle = 11,
    EvtVarTypeDouble = 12,
    EvtVarTypeBoolean = 13,
    EvtVarTypeBinary = 14,
    EvtVarTypeGuid = 15,
    EvtVarTypeSizeT = 16,
    EvtVarTypeFileTime = 17,
    EvtVarTypeSysTime = 18,
    EvtVarTypeSid = 19,
    EvtVarTypeHexInt32 = 20,
    EvtVarTypeHexInt64 = 21,
    EvtVarTypeEvtHandle = 32,
    EvtVarTypeEvtXml = 35,
};

// One rendered value: 16 bytes, as Windows lays it out. Text values point into
// the same render buffer, after the array of values.
struct EVT_VARIANT {
    union {
        BOOL BooleanVal;
        std::int8_t SByteVal;
        std::int16_t Int16Val;
        std::int32_t Int32Val;
        std::int64_t Int64Val;
        std::uint8_t ByteVal;
        std::uint16_t UInt16Val;
        std::uint32_t UInt32Val;
        std::uint64_t UInt64Val;
        float SingleVal;
        double DoubleVal;
        std::uint64_t FileTimeVal;  // 100 ns intervals since 1601-01-01 UTC
        const char16_t* StringVal;
        const char* AnsiStringVal;
        const std::uint8_t* BinaryVal;
        const void* GuidVal;
        const void* SidVal;
        std::size_t SizeTVal;
        EVT_HANDLE EvtHandleVal;
        std::uint32_t HexInt32Val;
        std::uint64_t HexInt64Val;
    };
    DWORD Count;
    DWORD Type;
};
static_assert(sizeof(EVT_VARIANT) == 16);

// EVT_SUBSCRIBE_NOTIFY_ACTION and the callback. For EvtSubscribeActionError the
// event argument carries the Win32 error code, not a handle. The event handle of
// a delivery belongs to the API: it is closed after the callback returns.
enum EVT_SUBSCRIBE_NOTIFY_ACTION : DWORD {
    EvtSubscribeActionError = 0,
    EvtSubscribeActionDeliver = 1,
};
using EVT_SUBSCRIBE_CALLBACK = DWORD (*)(EVT_SUBSCRIBE_NOTIFY_ACTION action, void* user_context, EVT_HANDLE event);

// The calls. Implementations set the calling thread's last error on failure.
class EventLogApi {
public:
    virtual ~EventLogApi() = default;

    // Session is always null (the local computer); flags must be 0.
    virtual EVT_HANDLE EvtOpenChannelEnum(EVT_HANDLE session, DWORD flags) = 0;
    // Copies the next channel path and its NUL into `buffer` and sets *used to
    // its length in UTF-16 units including the NUL. Too small a buffer:
    // ERROR_INSUFFICIENT_BUFFER with *used the size needed; the enumerator does
    // not move. After the last channel: ERROR_NO_MORE_ITEMS.
    virtual BOOL EvtNextChannelPath(EVT_HANDLE channel_enum, DWORD buffer_size, char16_t* buffer,
                                    DWORD* used) = 0;
    // Opens a query over one channel (EvtQueryChannelPath) with an XPath filter,
    // newest first with EvtQueryReverseDirection. Errors: ERROR_ACCESS_DENIED,
    // ERROR_NOT_SUPPORTED, ERROR_EVT_CHANNEL_NOT_FOUND, ERROR_EVT_INVALID_QUERY.
    // The results are those present when the query opened.
    virtual EVT_HANDLE EvtQuery(EVT_HANDLE session, const char16_t* path, const char16_t* query, DWORD flags) = 0;
    // Up to `events_size` event handles into `events`, *returned set to how many.
    // No more: ERROR_NO_MORE_ITEMS. Nothing within `timeout` ms: ERROR_TIMEOUT.
    virtual BOOL EvtNext(EVT_HANDLE result_set, DWORD events_size, EVT_HANDLE* events, DWORD timeout, DWORD flags,
                         DWORD* returned) = 0;
    // Only EvtRenderContextSystem (no value paths) is offered.
    virtual EVT_HANDLE EvtCreateRenderContext(DWORD value_paths_count, const char16_t** value_paths,
                                              DWORD flags) = 0;
    // EvtRenderEventValues: an array of EVT_VARIANT and its data, *used in bytes,
    // *property_count the number of values. EvtRenderEventXml: the event XML as
    // UTF-16 with a NUL, *used in bytes including the NUL. Too small a buffer
    // (a null buffer of size 0 included): ERROR_INSUFFICIENT_BUFFER with *used
    // the bytes needed.
    virtual BOOL EvtRender(EVT_HANDLE context, EVT_HANDLE fragment, DWORD flags, DWORD buffer_size, void* buffer,
                           DWORD* used, DWORD* property_count) = 0;
    // Push subscription: `callback` gets each new matching event (and errors),
    // one call at a time per subscription, on a thread of the API's own.
    // signal_event and bookmark are not supported (must be null).
    virtual EVT_HANDLE EvtSubscribe(EVT_HANDLE session, HANDLE signal_event, const char16_t* channel_path,
                                    const char16_t* query, EVT_HANDLE bookmark, void* context,
                                    EVT_SUBSCRIBE_CALLBACK callback, DWORD flags) = 0;
    // Closes any handle exactly once. Closing a subscription waits for a callback
    // in progress (unless called from that callback). Unknown or closed handle:
    // ERROR_INVALID_HANDLE.
    virtual BOOL EvtClose(EVT_HANDLE object) = 0;
};

// The process's current API. Until one is installed, the first use opens the
// simulated machine's event store (see set_event_log_api_factory).
std::shared_ptr<EventLogApi> event_log_api();
// Installs `api` for the whole process (null: back to the default on next use).
void set_event_log_api(std::shared_ptr<EventLogApi> api);
// How the default API is made on first use (unset: the event store of the
// selected machine folder, see machine.hpp). A failure makes every call fail
// with ERROR_FILE_NOT_FOUND (logged once).
using EventLogApiFactory = std::function<std::shared_ptr<EventLogApi>()>;
void set_event_log_api_factory(EventLogApiFactory factory);

// Test helper: installs `api` while alive, restores the previous one after.
class ScopedEventLogApi {
public:
    explicit ScopedEventLogApi(std::shared_ptr<EventLogApi> api);
    ~ScopedEventLogApi();
    ScopedEventLogApi(const ScopedEventLogApi&) = delete;
    ScopedEventLogApi& operator=(const ScopedEventLogApi&) = delete;

private:
    std::shared_ptr<EventLogApi> previous_;
};

// Free functions shaped like wevtapi, forwarding to event_log_api().
EVT_HANDLE EvtOpenChannelEnum(EVT_HANDLE session, DWORD flags);
BOOL EvtNextChannelPath(EVT_HANDLE channel_enum, DWORD buffer_size, char16_t* buffer, DWORD* used);
EVT_HANDLE EvtQuery(EVT_HANDLE session, const char16_t* path, const char16_t* query, DWORD flags);
BOOL EvtNext(EVT_HANDLE result_set, DWORD events_size, EVT_HANDLE* events, DWORD timeout, DWORD flags,
             DWORD* returned);
EVT_HANDLE EvtCreateRenderContext(DWORD value_paths_count, const char16_t** value_paths, DWORD flags);
BOOL EvtRender(EVT_HANDLE context, EVT_HANDLE fragment, DWORD flags, DWORD buffer_size, void* buffer, DWORD* used,
               DWORD* property_count);
EVT_HANDLE EvtSubscribe(EVT_HANDLE session, HANDLE signal_event, const char16_t* channel_path,
                        const char16_t* query, EVT_HANDLE bookmark, void* context, EVT_SUBSCRIBE_CALLBACK callback,
                        DWORD flags);
BOOL EvtClose(EVT_HANDLE object);

// Owner of one handle: closes it with EvtClose (of the current API) exactly
// once, ignoring failure. Move-only.
class UniqueEvtHandle {
public:
    UniqueEvtHandle() noexcept = default;
    explicit UniqueEvtHandle(EVT_HANDLE handle) noexcept : handle_(handle) {}
    UniqueEvtHandle(UniqueEvtHandle&& other) noexcept : handle_(other.release()) {}
    UniqueEvtHandle& operator=(UniqueEvtHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueEvtHandle(const UniqueEvtHandle&) = delete;
    UniqueEvtHandle& operator=(const UniqueEvtHandle&) = delete;
    ~UniqueEvtHandle() { reset(); }

    EVT_HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    EVT_HANDLE release() noexcept {
        EVT_HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    void reset(EVT_HANDLE handle = nullptr) noexcept {
        if (handle_ != nullptr) (void)EvtClose(handle_);
        handle_ = handle;
    }

private:
    EVT_HANDLE handle_ = nullptr;
};

}  // namespace quillmar::platform
