/*
 * Routes every wevtapi-shaped call in the process to one shared EventLogApi kept in a
 * mutex-guarded, process-wide state. event_log_api fills that state on first use, from the
 * installed factory or else backend::event_log(). If neither yields an API, it falls back to
 * UnavailableEventLog. set_event_log_api and ScopedEventLogApi swap the stored API. A caller still
 * holding the old shared_ptr keeps that API alive until it lets go. The factory is consulted only
 * while no API is stored.
 */
#include "platform/eventlog.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "logger.hpp"
#include "platform/backend.hpp"

namespace quillmar::platform {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::platform::eventlog";

// Stands in when the default event store could not be opened: every call fails
// the way a machine without a reachable event log service would.
class UnavailableEventLog final : public EventLogApi {
public:
    // code_ is the Win32 code each failing call leaves in the thread's last error; in this file it
    // is always ERROR_FILE_NOT_FOUND.
    explicit UnavailableEventLog(DWORD code) : code_(code) {}
    EVT_HANDLE EvtOpenChannelEnum(EVT_HANDLE, DWORD) override { return fail_handle(); }
    BOOL EvtNextChannelPath(EVT_HANDLE, DWORD, char16_t*, DWORD*) override { return fail_bool(); }
    EVT_HANDLE EvtQuery(EVT_HANDLE, const char16_t*, const char16_t*, DWORD) override { return fail_handle(); }
    BOOL EvtNext(EVT_HANDLE, DWORD, EVT_HANDLE*, DWORD, DWORD, DWORD* returned) override {
        // Zeroing the count means a caller that reads *returned after the failure sees no events
        // rather than stale data.
        if (returned != nullptr) *returned = 0;
        return fail_bool();
    }
    EVT_HANDLE EvtCreateRenderContext(DWORD, const char16_t**, DWORD) override { return fail_handle(); }
    BOOL EvtRender(EVT_HANDLE, EVT_HANDLE, DWORD, DWORD, void*, DWORD*, DWORD*) override { return fail_bool(); }
    EVT_HANDLE EvtSubscribe(EVT_HANDLE, HANDLE, const char16_t*, const char16_t*, EVT_HANDLE, void*,
                            EVT_SUBSCRIBE_CALLBACK, DWORD) override {
        return fail_handle();
    }
    BOOL EvtClose(EVT_HANDLE) override {
        // This object only ever hands out null handles, so any handle passed here is unknown to
        // it, hence ERROR_INVALID_HANDLE instead of code_.
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }

private:
    EVT_HANDLE fail_handle() {
        SetLastError(code_);
        return nullptr;
    }
    BOOL fail_bool() {
        SetLastError(code_);
        return 0;
    }
    DWORD code_;
};

// lock guards both api and factory; a null api means the next event_log_api call builds one.
struct ApiState {
    std::mutex lock;
    std::shared_ptr<EventLogApi> api;
    EventLogApiFactory factory;
};

ApiState& api_state() {
    // The state is never deleted, so no static destructor ever runs for it.
    static ApiState* state = new ApiState();  // outlives every thread that may still call
    return *state;
}

}  // namespace

std::shared_ptr<EventLogApi> event_log_api() {
    ApiState& state = api_state();
    std::lock_guard guard(state.lock);
    // The factory runs under the lock, so concurrent first callers share one API and the factory
    // runs once per reset; it must not call event_log_api itself, since std::mutex is not
    // recursive.
    if (!state.api) {
        state.api = state.factory ? state.factory() : backend::event_log();
        if (!state.api) {
            QM_WARN("Event log: no event store could be opened; every event log call fails");
            // Storing the fallback means the warning is logged once, until the API is reset to
            // null.
            state.api = std::make_shared<UnavailableEventLog>(ERROR_FILE_NOT_FOUND);
        }
    }
    return state.api;
}

void set_event_log_api(std::shared_ptr<EventLogApi> api) {
    ApiState& state = api_state();
    std::shared_ptr<EventLogApi> old;
    {
        std::lock_guard guard(state.lock);
        // Passing null clears the slot, so the next event_log_api call builds the default again.
        old = std::exchange(state.api, std::move(api));
    }
    // `old` is released here, outside the lock: its teardown may join threads.
}

void set_event_log_api_factory(EventLogApiFactory factory) {
    ApiState& state = api_state();
    std::lock_guard guard(state.lock);
    // Changing the factory leaves an API already built in place; it takes effect only once the
    // stored API is null.
    state.factory = std::move(factory);
}

ScopedEventLogApi::ScopedEventLogApi(std::shared_ptr<EventLogApi> api) {
    ApiState& state = api_state();
    std::lock_guard guard(state.lock);
    // previous_ may be null if nothing was built yet; restoring it then makes the next use rebuild
    // the default.
    previous_ = std::exchange(state.api, std::move(api));
}

// Restoring through set_event_log_api releases the scoped API outside the lock.
ScopedEventLogApi::~ScopedEventLogApi() { set_event_log_api(std::move(previous_)); }

EVT_HANDLE EvtOpenChannelEnum(EVT_HANDLE session, DWORD flags) {
    // Each forwarder looks up the current API on every call, so after a swap a handle opened by
    // the earlier API goes to the new one, which does not know it.
    return event_log_api()->EvtOpenChannelEnum(session, flags);
}
BOOL EvtNextChannelPath(EVT_HANDLE channel_enum, DWORD buffer_size, char16_t* buffer, DWORD* used) {
    return event_log_api()->EvtNextChannelPath(channel_enum, buffer_size, buffer, used);
}
EVT_HANDLE EvtQuery(EVT_HANDLE session, const char16_t* path, const char16_t* query, DWORD flags) {
    return event_log_api()->EvtQuery(session, path, query, flags);
}
BOOL EvtNext(EVT_HANDLE result_set, DWORD events_size, EVT_HANDLE* events, DWORD timeout, DWORD flags,
             DWORD* returned) {
    return event_log_api()->EvtNext(result_set, events_size, events, timeout, flags, returned);
}
EVT_HANDLE EvtCreateRenderContext(DWORD value_paths_count, const char16_t** value_paths, DWORD flags) {
    return event_log_api()->EvtCreateRenderContext(value_paths_count, value_paths, flags);
}
BOOL EvtRender(EVT_HANDLE context, EVT_HANDLE fragment, DWORD flags, DWORD buffer_size, void* buffer, DWORD* used,
               DWORD* property_count) {
    return event_log_api()->EvtRender(context, fragment, flags, buffer_size, buffer, used, property_count);
}
EVT_HANDLE EvtSubscribe(EVT_HANDLE session, HANDLE signal_event, const char16_t* channel_path,
                        const char16_t* query, EVT_HANDLE bookmark, void* context, EVT_SUBSCRIBE_CALLBACK callback,
                        DWORD flags) {
    return event_log_api()->EvtSubscribe(session, signal_event, channel_path, query, bookmark, context, callback,
                                         flags);
}
BOOL EvtClose(EVT_HANDLE object) { return event_log_api()->EvtClose(object); }

}  // namespace quillmar::platform
