/*
 * Wraps another EventLogApi and lets a caller script selected calls to fail. Each override first
 * asks take(), which counts that call kind under the lock and returns the scripted error code for
 * this call number or 0. On a nonzero code the override sets the last error and returns null or
 * FALSE without touching the inner API; otherwise it forwards every argument unchanged. The counts
 * and the script share one mutex, so fail, calls and the API calls may run on different threads.
 */
#include "platform/sim/events/scripted_event_log.hpp"

namespace quillmar::platform::sim::events {

ScriptedEventLog::ScriptedEventLog(std::shared_ptr<EventLogApi> inner) : inner_(std::move(inner)) {}

void ScriptedEventLog::fail(EvtCall call, std::size_t nth, DWORD code) {
    std::lock_guard guard(lock_);
    script_.push_back({call, nth, code});
}

std::size_t ScriptedEventLog::calls(EvtCall call) const {
    std::lock_guard guard(lock_);
    return counts_[static_cast<std::size_t>(call)];
}

DWORD ScriptedEventLog::take(EvtCall call) {
    std::lock_guard guard(lock_);
    // The count is bumped before the script is checked, so calls that fail are counted too and the
    // first call is number 1.
    const std::size_t n = ++counts_[static_cast<std::size_t>(call)];
    for (const Failure& f : script_) {
        // The first matching entry wins when the same call number is scripted twice; an nth of 0
        // never matches.
        if (f.call == call && f.nth == n) return f.code;
    }
    // A scripted code of 0 reads the same as no script entry, so that call passes through to the
    // inner API.
    return 0;
}

EVT_HANDLE ScriptedEventLog::EvtOpenChannelEnum(EVT_HANDLE session, DWORD flags) {
    if (const DWORD code = take(EvtCall::OpenChannelEnum)) {
        SetLastError(code);
        return nullptr;
    }
    return inner_->EvtOpenChannelEnum(session, flags);
}

BOOL ScriptedEventLog::EvtNextChannelPath(EVT_HANDLE channel_enum, DWORD buffer_size, char16_t* buffer, DWORD* used) {
    if (const DWORD code = take(EvtCall::NextChannelPath)) {
        SetLastError(code);
        return 0;
    }
    return inner_->EvtNextChannelPath(channel_enum, buffer_size, buffer, used);
}

EVT_HANDLE ScriptedEventLog::EvtQuery(EVT_HANDLE session, const char16_t* path, const char16_t* query, DWORD flags) {
    if (const DWORD code = take(EvtCall::Query)) {
        SetLastError(code);
        return nullptr;
    }
    return inner_->EvtQuery(session, path, query, flags);
}

BOOL ScriptedEventLog::EvtNext(EVT_HANDLE result_set, DWORD events_size, EVT_HANDLE* events, DWORD timeout, DWORD flags,
                               DWORD* returned) {
    if (const DWORD code = take(EvtCall::Next)) {
        // Unlike the other overrides, a failing EvtNext clears *returned so the caller sees zero
        // handles.
        if (returned != nullptr) *returned = 0;
        SetLastError(code);
        return 0;
    }
    return inner_->EvtNext(result_set, events_size, events, timeout, flags, returned);
}

EVT_HANDLE ScriptedEventLog::EvtCreateRenderContext(DWORD value_paths_count, const char16_t** value_paths, DWORD flags) {
    if (const DWORD code = take(EvtCall::CreateRenderContext)) {
        SetLastError(code);
        return nullptr;
    }
    return inner_->EvtCreateRenderContext(value_paths_count, value_paths, flags);
}

BOOL ScriptedEventLog::EvtRender(EVT_HANDLE context, EVT_HANDLE fragment, DWORD flags, DWORD buffer_size, void* buffer,
                                 DWORD* used, DWORD* property_count) {
    if (const DWORD code = take(EvtCall::Render)) {
        SetLastError(code);
        return 0;
    }
    return inner_->EvtRender(context, fragment, flags, buffer_size, buffer, used, property_count);
}

EVT_HANDLE ScriptedEventLog::EvtSubscribe(EVT_HANDLE session, HANDLE signal_event, const char16_t* channel_path,
                                          const char16_t* query, EVT_HANDLE bookmark, void* context,
                                          EVT_SUBSCRIBE_CALLBACK callback, DWORD flags) {
    if (const DWORD code = take(EvtCall::Subscribe)) {
        SetLastError(code);
        return nullptr;
    }
    return inner_->EvtSubscribe(session, signal_event, channel_path, query, bookmark, context, callback, flags);
}

BOOL ScriptedEventLog::EvtClose(EVT_HANDLE object) {
    if (const DWORD code = take(EvtCall::Close)) {
        SetLastError(code);
        return 0;
    }
    return inner_->EvtClose(object);
}

}  // namespace quillmar::platform::sim::events
