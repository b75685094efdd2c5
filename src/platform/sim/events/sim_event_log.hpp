#pragma once
// The Event Log API over a simulated machine's event store (see store.hpp).
//
// Queries see the events present when they opened, newest first with
// EvtQueryReverseDirection. Subscriptions notice appended lines through inotify
// (with a slow poll as a fallback) and call their callback on a thread of their
// own, one call at a time; EvtClose on a subscription waits for a callback in
// progress unless it is called from that callback.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "platform/eventlog.hpp"

namespace quillmar::platform::sim::events {

struct SimEventLogOptions {
    // Whether the caller may read "admin" channels; default: is_user_an_admin().
    std::function<bool()> is_elevated;
    // The time timediff() measures from; default: the system clock.
    std::function<std::chrono::system_clock::time_point()> now;
};

class SimEventLog final : public EventLogApi {
public:
    // Opens the store in `events_folder` (the manifest must load; channel files
    // are read on first use).
    static Result<std::shared_ptr<SimEventLog>> open(const std::filesystem::path& events_folder,
                                                     SimEventLogOptions options = {});
    ~SimEventLog() override;

    EVT_HANDLE EvtOpenChannelEnum(EVT_HANDLE session, DWORD flags) override;
    BOOL EvtNextChannelPath(EVT_HANDLE channel_enum, DWORD buffer_size, char16_t* buffer, DWORD* used) override;
    EVT_HANDLE EvtQuery(EVT_HANDLE session, const char16_t* path, const char16_t* query, DWORD flags) override;
    BOOL EvtNext(EVT_HANDLE result_set, DWORD events_size, EVT_HANDLE* events, DWORD timeout, DWORD flags,
                 DWORD* returned) override;
    EVT_HANDLE EvtCreateRenderContext(DWORD value_paths_count, const char16_t** value_paths, DWORD flags) override;
    BOOL EvtRender(EVT_HANDLE context, EVT_HANDLE fragment, DWORD flags, DWORD buffer_size, void* buffer,
                   DWORD* used, DWORD* property_count) override;
    EVT_HANDLE EvtSubscribe(EVT_HANDLE session, HANDLE signal_event, const char16_t* channel_path,
                            const char16_t* query, EVT_HANDLE bookmark, void* context,
                            EVT_SUBSCRIBE_CALLBACK callback, DWORD flags) override;
    BOOL EvtClose(EVT_HANDLE object) override;

    // Handles opened and not yet closed (delivered event handles included while
    // their callback runs).
    std::size_t open_handles() const;
    // Hands `code` to every open subscription of `channel` as an error action.
    void deliver_subscription_error(std::string_view channel, DWORD code);
    // Makes every subscription look for appended events now.
    void poll_now();

    struct Impl;

private:
    explicit SimEventLog(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The process default: the event store of machine_folder(), or null (logged)
// when it cannot be opened.
std::shared_ptr<EventLogApi> open_default_event_log();

}  // namespace quillmar::platform::sim::events
