// The scripted Event Log: one exact call fails as scripted, every other call
// reaches the store underneath unchanged.
#include <gtest/gtest.h>

#include "fixtures/events/event_store_builder.hpp"
#include "platform/sim/events/scripted_event_log.hpp"
#include "platform/sim/events/sim_event_log.hpp"

namespace quillmar::platform::sim::events {
namespace {

using testing::StoreBuilder;
using testing::TempFolder;

// Tests drive calls through `api`, which wraps `sim`, and check `sim` to see that no handles are
// left open.
struct Scripted {
    TempFolder folder;
    std::shared_ptr<SimEventLog> sim;
    std::shared_ptr<ScriptedEventLog> api;
};

// `events` sets the size of the System channel; Application always gets 2 events and comes second,
// so channel enumeration yields System first.
std::unique_ptr<Scripted> scripted_store(std::size_t events) {
    auto s = std::make_unique<Scripted>();
    StoreBuilder b(s->folder.path());
    b.channel("System").events(events).channel("Application").events(2);
    b.write();
    // The first option reports elevation as always true; the second is left empty.
    auto sim = SimEventLog::open(s->folder.path(), {[] { return true; }, {}});
    EXPECT_TRUE(sim.has_value());
    if (sim) s->sim = *sim;
    s->api = std::make_shared<ScriptedEventLog>(s->sim);
    return s;
}

// 64 words give 512 bytes for the values; a uint64 buffer keeps the EVT_VARIANT array 8-byte
// aligned. The record id is read from the slot at EvtSystemEventRecordId.
std::uint64_t record_id(EventLogApi& api, EVT_HANDLE context, EVT_HANDLE event) {
    std::vector<std::uint64_t> buffer(64);
    DWORD used = 0, count = 0;
    EXPECT_TRUE(api.EvtRender(context, event, EvtRenderEventValues, static_cast<DWORD>(buffer.size() * 8), buffer.data(),
                              &used, &count));
    return reinterpret_cast<const EVT_VARIANT*>(buffer.data())[EvtSystemEventRecordId].UInt64Val;
}

TEST(EventLogScripted, TheScriptedNextFailsOnceAndTheQueryGoesOnWhereItWas) {
    auto s = scripted_store(5);
    // The number counts calls of that kind from 1, so only the second EvtNext fails. Trace with 5
    // events read 2 at a time: call 1 gives 5 and 4, call 2 times out, call 3 gives 3 and 2, call
    // 4 gives 1, and call 5 ends with ERROR_NO_MORE_ITEMS, which makes five Next calls in all.
    s->api->fail(EvtCall::Next, 2, ERROR_TIMEOUT);
    EVT_HANDLE context = s->api->EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem);
    EVT_HANDLE q = s->api->EvtQuery(nullptr, u"System", u"*", EvtQueryChannelPath | EvtQueryReverseDirection);
    ASSERT_NE(q, nullptr);

    std::vector<std::uint64_t> ids;
    std::vector<DWORD> errors;
    // The bound of 8 stops the loop even if the end is never reported.
    for (int call = 0; call < 8; ++call) {
        EVT_HANDLE events[2];
        // 99 is a marker; the scripted failure must set returned to 0.
        DWORD returned = 99;
        if (!s->api->EvtNext(q, 2, events, 100, 0, &returned)) {
            errors.push_back(GetLastError());
            EXPECT_EQ(returned, 0u);
            if (errors.back() == ERROR_NO_MORE_ITEMS) break;
            // Any error other than the end is treated as passing, and the loop asks again.
            continue;
        }
        for (DWORD i = 0; i < returned; ++i) {
            ids.push_back(record_id(*s->api, context, events[i]));
            // Each event handle is closed so that the final open_handles count can reach 0.
            s->api->EvtClose(events[i]);
        }
    }
    // Call 2 timed out without moving the query; nothing was lost or repeated.
    EXPECT_EQ(errors, (std::vector<DWORD>{ERROR_TIMEOUT, ERROR_NO_MORE_ITEMS}));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(s->api->calls(EvtCall::Next), 5u);
    s->api->EvtClose(q);
    s->api->EvtClose(context);
    EXPECT_EQ(s->sim->open_handles(), 0u);
}

TEST(EventLogScripted, EachKindOfCallCanBeMadeToFail) {
    struct Case {
        const char* name;
        EvtCall call;
        DWORD code;
        // Later calls that the case makes itself are counted as well, which is why
        // NextChannelPath, Render and Close expect 2.
        std::size_t calls;  // of that kind in the case, the failing one included
    };
    const Case cases[] = {
        {"open enumerator", EvtCall::OpenChannelEnum, ERROR_ACCESS_DENIED, 1},
        {"next channel", EvtCall::NextChannelPath, ERROR_INVALID_DATA, 2},
        {"query", EvtCall::Query, ERROR_NOT_SUPPORTED, 1},
        {"render context", EvtCall::CreateRenderContext, ERROR_NOT_SUPPORTED, 1},
        {"render", EvtCall::Render, ERROR_INVALID_DATA, 2},
        {"subscribe", EvtCall::Subscribe, ERROR_ACCESS_DENIED, 1},
        {"close", EvtCall::Close, ERROR_INVALID_HANDLE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = scripted_store(3);
        // Only the first call of the chosen kind fails; every later call goes to the store.
        s->api->fail(c.call, 1, c.code);
        // Clearing the last error means the final check can only pass if the scripted failure set
        // the code.
        SetLastError(ERROR_SUCCESS);
        EventLogApi& api = *s->api;
        bool failed = false;
        switch (c.call) {
            case EvtCall::OpenChannelEnum: failed = api.EvtOpenChannelEnum(nullptr, 0) == nullptr; break;
            case EvtCall::NextChannelPath: {
                EVT_HANDLE e = api.EvtOpenChannelEnum(nullptr, 0);
                char16_t buffer[64];
                // 7777 is a marker; the failed call must leave `used` untouched.
                DWORD used = 7777;
                failed = !api.EvtNextChannelPath(e, 64, buffer, &used);
                EXPECT_EQ(used, 7777u);
                const DWORD code = GetLastError();
                // The served call still returns "System", the first channel, so the failure did
                // not move the enumerator. The code is then restored, because that later
                // successful call may have changed the last error before the shared checks at the
                // end.
                ASSERT_TRUE(api.EvtNextChannelPath(e, 64, buffer, &used));  // the next call is served
                EXPECT_EQ(std::u16string(buffer), u"System");
                SetLastError(code);
                api.EvtClose(e);
                break;
            }
            case EvtCall::Query:
                failed = api.EvtQuery(nullptr, u"System", u"*", EvtQueryChannelPath | EvtQueryReverseDirection) == nullptr;
                break;
            case EvtCall::CreateRenderContext:
                failed = api.EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem) == nullptr;
                break;
            case EvtCall::Render: {
                EVT_HANDLE q = api.EvtQuery(nullptr, u"System", u"*", EvtQueryChannelPath | EvtQueryReverseDirection);
                EVT_HANDLE event = nullptr;
                DWORD returned = 0;
                // EvtNext is not the scripted kind here, so the store answers it.
                ASSERT_TRUE(api.EvtNext(q, 1, &event, 100, 0, &returned));
                DWORD used = 0, count = 0;
                failed = !api.EvtRender(nullptr, event, EvtRenderEventXml, 0, nullptr, &used, &count);
                const DWORD code = GetLastError();
                // A second render with no buffer reaches the store, which reports the size it
                // needs.
                EXPECT_FALSE(api.EvtRender(nullptr, event, EvtRenderEventXml, 0, nullptr, &used, &count));
                EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);  // the store answers again
                EXPECT_GT(used, 0u);
                SetLastError(code);
                api.EvtClose(event);
                api.EvtClose(q);
                break;
            }
            case EvtCall::Subscribe:
                failed = api.EvtSubscribe(nullptr, nullptr, u"System", u"*", nullptr, nullptr,
                                          [](EVT_SUBSCRIBE_NOTIFY_ACTION, void*, EVT_HANDLE) -> DWORD { return 0; },
                                          EvtSubscribeToFutureEvents) == nullptr;
                break;
            case EvtCall::Close: {
                EVT_HANDLE q = api.EvtQuery(nullptr, u"System", u"*", EvtQueryChannelPath);
                ASSERT_NE(q, nullptr);
                failed = !api.EvtClose(q);
                const DWORD code = GetLastError();
                // The query is still counted after the failed close, so the second close must
                // succeed to bring the count back to 0.
                EXPECT_EQ(s->sim->open_handles(), 1u);  // a failed close leaves the handle open
                EXPECT_TRUE(api.EvtClose(q));
                SetLastError(code);
                break;
            }
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_EQ(s->api->calls(c.call), c.calls);
        // Each case must close everything it opened, even on the paths where a scripted call
        // failed.
        EXPECT_EQ(s->sim->open_handles(), 0u);
    }
}

}  // namespace
}  // namespace quillmar::platform::sim::events
