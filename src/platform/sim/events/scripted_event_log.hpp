#pragma once
// An Event Log API that passes every call to another one (usually a
// SimEventLog over a tiny store) except the calls a test scripts to fail:
// "the third EvtNext fails with ERROR_TIMEOUT". It counts the calls of each
// kind, so that a test can also check how often the code under test asked.
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/eventlog.hpp"

namespace quillmar::platform::sim::events {

enum class EvtCall : std::uint8_t {
    OpenChannelEnum,
    NextChannelPath,
    Query,
    Next,
    CreateRenderContext,
    Render,
    Subscribe,
    Close,
};
inline constexpr std::size_t EVT_CALL_KINDS = 8;

class ScriptedEventLog final : public EventLogApi {
public:
    explicit ScriptedEventLog(std::shared_ptr<EventLogApi> inner);

    // The `nth` call (counting from 1) of `call` fails with `code` instead of
    // reaching the inner API: a null handle or FALSE, GetLastError() == code.
    // A failing EvtNext reports no handles; a failing EvtRender or
    // EvtNextChannelPath leaves *used as it was; a failing EvtClose does not
    // close the handle.
    void fail(EvtCall call, std::size_t nth, DWORD code);
    // Calls of one kind made so far (scripted failures included).
    std::size_t calls(EvtCall call) const;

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

private:
    // Counts the call; gives the scripted code when this one must fail, else 0.
    DWORD take(EvtCall call);

    struct Failure {
        EvtCall call;
        std::size_t nth;
        DWORD code;
    };
    std::shared_ptr<EventLogApi> inner_;
    mutable std::mutex lock_;
    std::array<std::size_t, EVT_CALL_KINDS> counts_{};
    std::vector<Failure> script_;
};

}  // namespace quillmar::platform::sim::events
