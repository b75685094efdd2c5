// The simulated Event Log API's contract: enumeration, queries, paging,
// rendering, access, faults and handle ownership.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/events/event_store_builder.hpp"
#include "platform/eventlog.hpp"
#include "platform/sim/events/sim_event_log.hpp"

namespace quillmar::platform::sim::events {
namespace {

using testing::BASE_TIME;
using testing::sample_event;
using testing::StoreBuilder;
using testing::TempFolder;
using testing::TICKS_PER_SECOND;

// Exactly one day after BASE_TIME; it is handed to the store as its clock through options.now.
constexpr std::uint64_t NOW = BASE_TIME + 86400ull * TICKS_PER_SECOND;

struct Opened {
    TempFolder folder;
    std::shared_ptr<SimEventLog> log;
    // The store reads this flag through is_elevated whenever it needs it, so a test can change it
    // between queries.
    bool elevated = false;
};

std::unique_ptr<Opened> open_store(const std::function<void(StoreBuilder&)>& build) {
    auto o = std::make_unique<Opened>();
    StoreBuilder b(o->folder.path());
    build(b);
    b.write();
    SimEventLogOptions options;
    // The lambda keeps a raw pointer to the heap object; moving the unique_ptr out does not move
    // that object, so the pointer stays valid for the store's lifetime.
    options.is_elevated = [p = o.get()] { return p->elevated; };
    options.now = [] { return time_from_filetime(NOW); };
    auto log = SimEventLog::open(o->folder.path(), options);
    // The error text is streamed only when the open failed.
    EXPECT_TRUE(log.has_value()) << (log ? "" : log.error().alternate());
    if (log) o->log = *log;
    return o;
}

// The buffer size is counted in UTF-16 units.
std::vector<std::string> list_channels(EventLogApi& api, DWORD buffer_units) {
    std::vector<std::string> names;
    EVT_HANDLE e = api.EvtOpenChannelEnum(nullptr, 0);
    EXPECT_NE(e, nullptr);
    std::u16string buffer(buffer_units, u'\0');
    for (;;) {
        DWORD used = 0;
        if (api.EvtNextChannelPath(e, static_cast<DWORD>(buffer.size()), buffer.data(), &used)) {
            // `used` includes the terminating NUL, so the name is used - 1 units long; "System"
            // gives used = 7.
            names.push_back(to_utf8(std::u16string_view(buffer.data(), used - 1)));
            continue;
        }
        const DWORD err = GetLastError();
        if (err == ERROR_INSUFFICIENT_BUFFER) {
            // On ERROR_INSUFFICIENT_BUFFER the buffer grows to the reported size and the same
            // entry is asked for again, since a failed call does not advance.
            buffer.assign(used, u'\0');
            continue;
        }
        // Any error other than the end of the list fails the test.
        EXPECT_EQ(err, ERROR_NO_MORE_ITEMS);
        break;
    }
    EXPECT_TRUE(api.EvtClose(e));
    return names;
}

// Record ids of every event the query gives, fetched `batch` at a time; also
// the sizes of the batches.
struct Drained {
    std::vector<std::uint64_t> ids;
    std::vector<DWORD> batches;
    // The last error from the EvtNext call that stopped the loop; on a normal end it is
    // ERROR_NO_MORE_ITEMS.
    DWORD end_error = 0;
};

// Unlike the scripted test's helper, this one also checks that the record id comes back typed as
// UInt64.
std::uint64_t record_id_of(EventLogApi& api, EVT_HANDLE context, EVT_HANDLE event) {
    std::vector<std::uint64_t> buffer(64);
    DWORD used = 0, count = 0;
    EXPECT_TRUE(api.EvtRender(context, event, EvtRenderEventValues, static_cast<DWORD>(buffer.size() * 8),
                              buffer.data(), &used, &count));
    const auto* values = reinterpret_cast<const EVT_VARIANT*>(buffer.data());
    EXPECT_EQ(values[EvtSystemEventRecordId].Type, EvtVarTypeUInt64);
    return values[EvtSystemEventRecordId].UInt64Val;
}

// EvtNext is called with a 1000 ms timeout until it fails, recording each batch size. Every event
// handle is closed after its id is read, and the render context is closed at the end. The query is
// left open, because the caller owns it.
Drained drain(EventLogApi& api, EVT_HANDLE query, DWORD batch) {
    Drained d;
    EVT_HANDLE context = api.EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem);
    std::vector<EVT_HANDLE> handles(batch);
    for (;;) {
        DWORD returned = 0;
        if (!api.EvtNext(query, batch, handles.data(), 1000, 0, &returned)) {
            d.end_error = GetLastError();
            break;
        }
        d.batches.push_back(returned);
        for (DWORD i = 0; i < returned; ++i) {
            d.ids.push_back(record_id_of(api, context, handles[i]));
            EXPECT_TRUE(api.EvtClose(handles[i]));
        }
    }
    api.EvtClose(context);
    return d;
}

std::string render_xml(EventLogApi& api, EVT_HANDLE event) {
    DWORD used = 0, count = 0;
    EXPECT_FALSE(api.EvtRender(nullptr, event, EvtRenderEventXml, 0, nullptr, &used, &count));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // `used` is in bytes; (used + 1) / 2 rounds up to whole UTF-16 units, for example 11 bytes
    // gives 6 units.
    std::u16string buffer((used + 1) / 2, u'\0');
    EXPECT_TRUE(api.EvtRender(nullptr, event, EvtRenderEventXml, used, buffer.data(), &used, &count));
    // The rendered XML ends in a NUL, which is dropped before converting.
    EXPECT_EQ(buffer.back(), u'\0');
    buffer.pop_back();
    return to_utf8(buffer);
}

TEST(EventLogSim, EnumeratesChannelsInManifestOrderWithBufferProbing) {
    // The name is 18 + 2000 + 12 = 2030 units, so the 1024-unit buffer forces list_channels down
    // its grow-and-retry path.
    const std::string long_name = "Microsoft-Windows-" + std::string(2000, 'x') + "/Operational";
    auto o = open_store([&](StoreBuilder& b) { b.channel("System").channel(long_name).channel("Application"); });
    EXPECT_EQ(list_channels(*o->log, 1024), (std::vector<std::string>{"System", long_name, "Application"}));

    // A too-small buffer reports the size needed (NUL included) and does not advance.
    EVT_HANDLE e = o->log->EvtOpenChannelEnum(nullptr, 0);
    DWORD used = 0;
    EXPECT_FALSE(o->log->EvtNextChannelPath(e, 0, nullptr, &used));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // 7 is "System" plus its NUL.
    EXPECT_EQ(used, 7u);
    std::u16string buf(6, u'\0');
    // Six units are still one short, and the size reported stays at 7.
    EXPECT_FALSE(o->log->EvtNextChannelPath(e, 6, buf.data(), &used));
    EXPECT_EQ(used, 7u);
    buf.assign(7, u'?');
    ASSERT_TRUE(o->log->EvtNextChannelPath(e, 7, buf.data(), &used));
    // The comparison covers the NUL the call wrote into the last unit.
    EXPECT_EQ(buf, std::u16string(u"System\0", 7));
    o->log->EvtClose(e);
    EXPECT_EQ(o->log->open_handles(), 0u);
}

TEST(EventLogSim, EnumerationFaults) {
    auto failing_open = open_store([](StoreBuilder& b) {
        b.channel("System");
        b.manifest().channel_enum_fault = 1717;
    });
    EXPECT_EQ(failing_open->log->EvtOpenChannelEnum(nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), 1717u);

    auto failing_half_way = open_store([](StoreBuilder& b) {
        b.channel("A").channel("B").channel("C");
        // The first two channel paths are served, and the third call fails with the manifest's
        // code.
        b.manifest().channel_path_fault_after = 2;
        b.manifest().channel_path_fault = 1726;
    });
    EVT_HANDLE e = failing_half_way->log->EvtOpenChannelEnum(nullptr, 0);
    char16_t buf[16];
    DWORD used = 0;
    EXPECT_TRUE(failing_half_way->log->EvtNextChannelPath(e, 16, buf, &used));
    EXPECT_TRUE(failing_half_way->log->EvtNextChannelPath(e, 16, buf, &used));
    EXPECT_FALSE(failing_half_way->log->EvtNextChannelPath(e, 16, buf, &used));
    EXPECT_EQ(GetLastError(), 1726u);
    failing_half_way->log->EvtClose(e);
}

TEST(EventLogSim, ReversePagingGivesExactBatchesNewestFirst) {
    auto o = open_store([](StoreBuilder& b) { b.channel("System").events(40); });
    EVT_HANDLE q = o->log->EvtQuery(nullptr, u"System", u"*", EvtQueryChannelPath | EvtQueryReverseDirection);
    ASSERT_NE(q, nullptr);
    const Drained d = drain(*o->log, q, 16);
    // 40 events fetched 16 at a time come back as 16, 16 and then 8, before ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(d.batches, (std::vector<DWORD>{16, 16, 8}));
    EXPECT_EQ(d.end_error, ERROR_NO_MORE_ITEMS);
    ASSERT_EQ(d.ids.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(d.ids[i], 40 - i);
    o->log->EvtClose(q);

    // Without EvtQueryReverseDirection the ids come back in ascending order; the filter keeps the
    // five ids above 35.
    EVT_HANDLE fwd = o->log->EvtQuery(nullptr, u"system", u"*[System[EventRecordID>35]]", EvtQueryChannelPath);
    ASSERT_NE(fwd, nullptr) << "channel names are looked up ignoring case";
    EXPECT_EQ(drain(*o->log, fwd, 16).ids, (std::vector<std::uint64_t>{36, 37, 38, 39, 40}));
    o->log->EvtClose(fwd);
    EXPECT_EQ(o->log->open_handles(), 0u);
}

TEST(EventLogSim, QuerySeesTheEventsPresentWhenItOpened) {
    auto o = open_store([](StoreBuilder& b) { b.channel("Application").events(3); });
    EVT_HANDLE q = o->log->EvtQuery(nullptr, u"Application", u"*", EvtQueryChannelPath | EvtQueryReverseDirection);
    ASSERT_NE(q, nullptr);
    // The event is appended after the query opened; the store gives it record id 4, one past the
    // three that exist.
    auto appended = append_events(o->folder.path(), "Application", {sample_event(0, BASE_TIME + 99 * TICKS_PER_SECOND)});
    ASSERT_TRUE(appended.has_value()) << appended.error().alternate();
    EXPECT_EQ(*appended, std::vector<std::uint64_t>{4});
    // The open query still sees only the three events present when it was created; a new query
    // picks up id 4.
    EXPECT_EQ(drain(*o->log, q, 16).ids, (std::vector<std::uint64_t>{3, 2, 1}));
    o->log->EvtClose(q);
    EVT_HANDLE again = o->log->EvtQuery(nullptr, u"Application", u"*", EvtQueryChannelPath | EvtQueryReverseDirection);
    EXPECT_EQ(drain(*o->log, again, 16).ids, (std::vector<std::uint64_t>{4, 3, 2, 1}));
    o->log->EvtClose(again);
}

TEST(EventLogSim, QueryErrors) {
    auto o = open_store([](StoreBuilder& b) {
        b.channel("System").events(2);
        b.channel("Security", ChannelAccess::Admin).events(2);
        b.channel("Secret", ChannelAccess::None).events(1);
        b.channel("Microsoft-Windows-Kernel-Debug/Analytic", ChannelAccess::User, false, false);
        b.channel("Broken").events(1);
        // last() refers to the channel added most recently, so the fault belongs to "Broken".
        b.last().faults.query = 1722;
        b.channel("Missing");
    });
    // Channel files are named ch<n>.jsonl in manifest order, so ch5 belongs to "Missing", the
    // sixth channel, and its query reports ERROR_FILE_NOT_FOUND.
    std::filesystem::remove(o->folder.path() / "ch5.jsonl");
    struct Case {
        const char16_t* channel;
        const char16_t* query;
        bool elevated;
        DWORD error;  // 0: opens
    };
    // Security needs elevation and Secret is refused even when elevated. Names that look like
    // paths or file names are never treated as channels. An unbalanced filter and an EventData
    // filter are both rejected as invalid queries.
    const Case cases[] = {
        {u"System", u"*", false, 0},
        {u"Security", u"*", false, ERROR_ACCESS_DENIED},
        {u"Security", u"*", true, 0},
        {u"Secret", u"*", true, ERROR_ACCESS_DENIED},
        {u"Microsoft-Windows-Kernel-Debug/Analytic", u"*", false, ERROR_NOT_SUPPORTED},
        {u"NoSuchChannel", u"*", false, ERROR_EVT_CHANNEL_NOT_FOUND},
        {u"", u"*", false, ERROR_EVT_CHANNEL_NOT_FOUND},
        {u"../System", u"*", false, ERROR_EVT_CHANNEL_NOT_FOUND},
        {u"ch0.jsonl", u"*", false, ERROR_EVT_CHANNEL_NOT_FOUND},
        {u"System", u"*[System[Level=2", false, ERROR_EVT_INVALID_QUERY},
        {u"System", u"*[EventData[Data='x']]", false, ERROR_EVT_INVALID_QUERY},
        {u"Broken", u"*", false, 1722},
        {u"Missing", u"*", false, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // The flag must be set before the query, because the store reads it at that point.
        o->elevated = c.elevated;
        const std::string name = to_utf8(c.channel) + " " + to_utf8(c.query);
        EVT_HANDLE q = o->log->EvtQuery(nullptr, c.channel, c.query, EvtQueryChannelPath | EvtQueryReverseDirection);
        if (c.error == 0) {
            EXPECT_NE(q, nullptr) << name;
            o->log->EvtClose(q);
        } else {
            EXPECT_EQ(q, nullptr) << name;
            EXPECT_EQ(GetLastError(), c.error) << name;
        }
    }
    EXPECT_EQ(o->log->open_handles(), 0u);
}

TEST(EventLogSim, RendersSystemValuesWithBufferProbing) {
    EventXml e = sample_event(81234, BASE_TIME + 5 * TICKS_PER_SECOND, 2, 7031, "Service Control Manager");
    e.qualifiers = 49152;
    e.provider_guid = "{555908d1-a6d7-4695-8e1e-26931d2012f4}";
    e.user_sid = "S-1-5-18";
    e.process_id = 780;
    auto o = open_store([&](StoreBuilder& b) { b.channel("System").event(e); });
    EVT_HANDLE q = o->log->EvtQuery(nullptr, u"System", u"*", EvtQueryChannelPath | EvtQueryReverseDirection);
    EVT_HANDLE ev = nullptr;
    DWORD returned = 0;
    ASSERT_TRUE(o->log->EvtNext(q, 1, &ev, 2000, 0, &returned));
    EVT_HANDLE context = o->log->EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem);
    ASSERT_NE(context, nullptr);

    DWORD used = 0, count = 0;
    // With a zero size and a null buffer, the call only reports the byte count it needs.
    EXPECT_FALSE(o->log->EvtRender(context, ev, EvtRenderEventValues, 0, nullptr, &used, &count));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_GT(used, 18u * sizeof(EVT_VARIANT));
    // Bytes are rounded up to whole words, for example 1000 bytes gives 125. A buffer one word
    // smaller must still fail.
    std::vector<std::uint64_t> buffer((used + 7) / 8);
    std::vector<std::uint64_t> small(buffer.size() - 1);
    EXPECT_FALSE(o->log->EvtRender(context, ev, EvtRenderEventValues, static_cast<DWORD>(small.size() * 8),
                                   small.data(), &used, &count));
    ASSERT_TRUE(o->log->EvtRender(context, ev, EvtRenderEventValues, static_cast<DWORD>(buffer.size() * 8),
                                  buffer.data(), &used, &count));
    // One value per system property, so the count equals EvtSystemPropertyIdEND.
    EXPECT_EQ(count, static_cast<DWORD>(EvtSystemPropertyIdEND));
    const auto* v = reinterpret_cast<const EVT_VARIANT*>(buffer.data());
    EXPECT_EQ(v[EvtSystemTimeCreated].Type, EvtVarTypeFileTime);
    EXPECT_EQ(v[EvtSystemTimeCreated].FileTimeVal, BASE_TIME + 5 * TICKS_PER_SECOND);
    EXPECT_EQ(v[EvtSystemEventRecordId].Type, EvtVarTypeUInt64);
    EXPECT_EQ(v[EvtSystemEventRecordId].UInt64Val, 81234u);
    EXPECT_EQ(v[EvtSystemEventID].UInt16Val, 7031);
    EXPECT_EQ(v[EvtSystemQualifiers].UInt16Val, 49152);
    EXPECT_EQ(v[EvtSystemLevel].ByteVal, 2);
    EXPECT_EQ(v[EvtSystemProcessID].UInt32Val, 780u);
    ASSERT_EQ(v[EvtSystemProviderName].Type, EvtVarTypeString);
    EXPECT_EQ(std::u16string(v[EvtSystemProviderName].StringVal), u"Service Control Manager");
    EXPECT_EQ(std::u16string(v[EvtSystemChannel].StringVal), u"System");
    ASSERT_EQ(v[EvtSystemProviderGuid].Type, EvtVarTypeGuid);
    const auto* g = static_cast<const std::uint8_t*>(v[EvtSystemProviderGuid].GuidVal);
    // Data1 0x555908d1 is stored little-endian, so its low byte comes first; the last byte is the
    // final pair of the GUID text.
    EXPECT_EQ(g[0], 0xd1);  // Data1 little-endian
    EXPECT_EQ(g[15], 0xf4);
    ASSERT_EQ(v[EvtSystemUserID].Type, EvtVarTypeSid);
    // In a binary SID, bytes 2 to 7 hold the 6-byte identifier authority, so byte 7 is the 5 of
    // S-1-5-18.
    EXPECT_EQ(static_cast<const std::uint8_t*>(v[EvtSystemUserID].SidVal)[7], 5);
    // A property the event does not carry is reported with the Null type rather than left out.
    EXPECT_EQ(v[EvtSystemRelatedActivityID].Type, EvtVarTypeNull);

    for (EVT_HANDLE h : {ev, context, q}) EXPECT_TRUE(o->log->EvtClose(h));
    EXPECT_EQ(o->log->open_handles(), 0u);
}

TEST(EventLogSim, RendersTheXmlVerbatim) {
    // Quotes, entities, a backslash and non-ASCII text survive unchanged.
    const std::string xml =
        "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider "
        "Name='Application Error'/><EventID Qualifiers='0'>1000</EventID><Level>2</Level>"
        "<TimeCreated SystemTime='2026-12-01T00:00:07.5000000Z'/><EventRecordID>7</EventRecordID>"
        "<Channel>Application</Channel><Computer>PC-\xC3\xA9</Computer></System><EventData>"
        "<Data Name=\"Path\">C:\\a &amp; b \"quoted\" &#x41; \xF0\x9F\x98\x80</Data></EventData></Event>";
    // The line is stored as given rather than built from an EventXml, so the rendered text can be
    // compared byte for byte.
    auto o = open_store([&](StoreBuilder& b) { b.channel("Application").raw_line(event_line(xml)); });
    EVT_HANDLE q = o->log->EvtQuery(nullptr, u"Application", u"*[System[Level=2]]",
                                    EvtQueryChannelPath | EvtQueryReverseDirection);
    EVT_HANDLE ev = nullptr;
    DWORD returned = 0;
    ASSERT_TRUE(o->log->EvtNext(q, 1, &ev, 2000, 0, &returned));
    EXPECT_EQ(render_xml(*o->log, ev), xml);
    o->log->EvtClose(ev);
    o->log->EvtClose(q);
}

TEST(EventLogSim, FaultsAndUnreadableLines) {
    EventXml no_time = sample_event(3, 0);
    auto o = open_store([&](StoreBuilder& b) {
        b.channel("Flaky").events(40);
        // The first three EvtNext calls time out; the drain afterwards still gets all 40 events,
        // so the timeouts lost none.
        b.last().faults.next_timeouts = 3;
        b.channel("Stops").events(40);
        b.last().faults.next_error_after = 20;
        // After 20 events are served, EvtNext fails with 1726; at 16 per call that is a batch of
        // 16, a batch of 4, then the error.
        b.last().faults.next_error = 1726;
        b.channel("Odd")
            .event(sample_event(1, BASE_TIME))
            .raw_line(R"({"xml":"<Event><System><EventRecordID>2</EventRecordID></System></Event>","fault":{"render_xml":1359}})")
            .raw_line("not json at all")
            .raw_line(R"({"subscription_error":1236})")
            .raw_line(event_line("<Event><System><EventRecordID>4</EventRecordID><TimeCreated SystemTime='bad'/></System></Event>"));
    });
    EVT_HANDLE handles[16];
    DWORD returned = 0;

    EVT_HANDLE flaky = o->log->EvtQuery(nullptr, u"Flaky", u"*", EvtQueryChannelPath | EvtQueryReverseDirection);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(o->log->EvtNext(flaky, 16, handles, 2000, 0, &returned));
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    }
    EXPECT_EQ(drain(*o->log, flaky, 16).ids.size(), 40u);
    o->log->EvtClose(flaky);

    EVT_HANDLE stops = o->log->EvtQuery(nullptr, u"Stops", u"*", EvtQueryChannelPath | EvtQueryReverseDirection);
    const Drained d = drain(*o->log, stops, 16);
    EXPECT_EQ(d.batches, (std::vector<DWORD>{16, 4}));
    EXPECT_EQ(d.end_error, 1726u);
    o->log->EvtClose(stops);

    // Everything but the control line is an event; only some of them render.
    EVT_HANDLE odd = o->log->EvtQuery(nullptr, u"Odd", u"*", EvtQueryChannelPath);
    // Of five lines, only the subscription_error line is not an event, so one forward call returns
    // 4 handles in file order.
    ASSERT_TRUE(o->log->EvtNext(odd, 16, handles, 2000, 0, &returned));
    ASSERT_EQ(returned, 4u);
    EVT_HANDLE context = o->log->EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem);
    std::vector<std::uint64_t> buffer(128);
    DWORD used = 0, count = 0;
    // 1024 bytes is the full 128-word buffer.
    auto values_ok = [&](EVT_HANDLE h) {
        return o->log->EvtRender(context, h, EvtRenderEventValues, 1024, buffer.data(), &used, &count) != 0;
    };
    EXPECT_TRUE(values_ok(handles[0]));
    // The line's scripted render_xml fault comes back as the error of the XML render.
    EXPECT_FALSE(o->log->EvtRender(nullptr, handles[1], EvtRenderEventXml, 0, nullptr, &used, &count));
    EXPECT_EQ(GetLastError(), 1359u);
    // The line that is not JSON still has a handle, but its values cannot be rendered.
    EXPECT_FALSE(values_ok(handles[2]));
    EXPECT_EQ(GetLastError(), ERROR_EVT_INVALID_EVENT_DATA);
    ASSERT_TRUE(values_ok(handles[3]));
    // An unparsable SystemTime leaves TimeCreated Null while the rest of the values still render.
    EXPECT_EQ(reinterpret_cast<const EVT_VARIANT*>(buffer.data())[EvtSystemTimeCreated].Type, EvtVarTypeNull);
    for (DWORD i = 0; i < returned; ++i) o->log->EvtClose(handles[i]);
    o->log->EvtClose(context);
    o->log->EvtClose(odd);
    EXPECT_EQ(o->log->open_handles(), 0u);
}

TEST(EventLogSim, HandlesCloseExactlyOnce) {
    auto o = open_store([](StoreBuilder& b) { b.channel("System").events(1); });
    EVT_HANDLE q = o->log->EvtQuery(nullptr, u"System", u"*", EvtQueryChannelPath);
    EXPECT_EQ(o->log->open_handles(), 1u);
    EXPECT_TRUE(o->log->EvtClose(q));
    // A closed handle is no longer valid: a second close and any further EvtNext on it fail with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(o->log->EvtClose(q));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EVT_HANDLE ev = nullptr;
    DWORD returned = 0;
    EXPECT_FALSE(o->log->EvtNext(q, 1, &ev, 0, 0, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(o->log->EvtClose(nullptr));
    EXPECT_EQ(o->log->open_handles(), 0u);
}

TEST(EventLogSim, FreeFunctionsUseTheInstalledApi) {
    auto o = open_store([](StoreBuilder& b) { b.channel("Setup").events(2); });
    // While `scoped` lives, the free Evt functions go to this store; UniqueEvtHandle closes the
    // query when its block ends, which the count of 0 confirms.
    ScopedEventLogApi scoped(o->log);
    {
        UniqueEvtHandle q(EvtQuery(nullptr, u"Setup", u"*", EvtQueryChannelPath | EvtQueryReverseDirection));
        ASSERT_TRUE(q);
        EXPECT_EQ(o->log->open_handles(), 1u);
    }
    EXPECT_EQ(o->log->open_handles(), 0u);
}

TEST(EventLogSim, BadManifestsAreErrors) {
    TempFolder folder;
    EXPECT_FALSE(SimEventLog::open(folder.path()).has_value()) << "missing manifest";
    // The cases are: paths that escape the folder or enter a subfolder, a non-jsonl file, names
    // equal ignoring case, two channels sharing one file, an unknown access value, format 2, a
    // query field given as text, and truncated JSON.
    const char* bad[] = {
        R"({"format":1,"channels":[{"name":"System","file":"../x.jsonl"}]})",
        R"({"format":1,"channels":[{"name":"System","file":"a/b.jsonl"}]})",
        R"({"format":1,"channels":[{"name":"System","file":"system.txt"}]})",
        R"({"format":1,"channels":[{"name":"System","file":"a.jsonl"},{"name":"SYSTEM","file":"b.jsonl"}]})",
        R"({"format":1,"channels":[{"name":"A","file":"a.jsonl"},{"name":"B","file":"a.jsonl"}]})",
        R"({"format":1,"channels":[{"name":"A","file":"a.jsonl","access":"root"}]})",
        R"({"format":2,"channels":[]})",
        R"({"format":1,"channels":[{"name":"A","file":"a.jsonl","query":"yes"}]})",
        R"({"format":1,"channels":[)",
    };
    for (const char* text : bad) {
        // The temporary stream is flushed and closed at the end of this statement, so the open
        // below reads the new text.
        std::ofstream(folder.path() / "manifest.json", std::ios::trunc) << text;
        EXPECT_FALSE(SimEventLog::open(folder.path()).has_value()) << text;
    }
}

TEST(EventLogSim, AppendRepairsAnUnfinishedLastLine) {
    auto o = open_store([](StoreBuilder& b) { b.channel("System").events(2); });
    {
        std::ofstream out(o->folder.path() / "ch0.jsonl", std::ios::app | std::ios::binary);
        // The unfinished fragment has no newline. The append must still produce ids 3, 2, 1, so
        // the fragment never becomes an event and does not take record id 3.
        out << R"({"xml":"<Event><Sys)";  // a writer died half way
    }
    ASSERT_TRUE(append_events(o->folder.path(), "System", {sample_event(0, BASE_TIME + 50 * TICKS_PER_SECOND)}));
    EVT_HANDLE q = o->log->EvtQuery(nullptr, u"System", u"*[System[EventRecordID>0]]", EvtQueryChannelPath | EvtQueryReverseDirection);
    EXPECT_EQ(drain(*o->log, q, 16).ids, (std::vector<std::uint64_t>{3, 2, 1}));
    o->log->EvtClose(q);
}

}  // namespace
}  // namespace quillmar::platform::sim::events
