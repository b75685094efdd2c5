/*
 * Implements EventLogApi in memory so tests can script channels, events and failures, and count
 * the calls made. Every object the fake creates (enumerator, query, event, render context,
 * subscription) is an Object in objects_, keyed by a handle from an increasing counter.
 * Enumeration, querying, rendering and subscribing each look up that Object by handle. deliver and
 * report_error then drive the stored subscription callbacks the way the platform's thread would.
 * Failures set the thread's last error and return 0 or null. open_handles lets a test confirm
 * every handle was closed.
 */
#pragma once
// A scripted Event Log API for forcing a failure at one exact call.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/eventlog.hpp"

namespace quillmar::read::testing {

using namespace platform;

struct FakeEvent {
    std::uint64_t time = 0;
    std::uint64_t record_id = 0;
    std::string xml;
    // When set, rendering the event's system values fails with ERROR_INVALID_DATA, while its XML
    // still renders.
    bool unreadable_values = false;  // its system values do not render
};

class FakeEventLog final : public EventLogApi {
public:
    // Channel enumeration.
    std::vector<std::u16string> channel_paths;
    // The position is not advanced on failure, so every call at that index fails with the code.
    std::optional<std::pair<std::size_t, DWORD>> enum_fails_at;  // (index, code)
    // When set, every EvtOpenChannelEnum fails with this code.
    std::optional<DWORD> open_enum_fails;
    int enum_opens = 0;
    int next_path_calls = 0;

    // Queries, newest first per channel.
    std::map<std::string, std::vector<FakeEvent>> channels;
    std::map<std::string, DWORD> query_errors;
    // Each EvtNext call consumes one code, before it looks at the handle or the list.
    std::deque<DWORD> next_errors;  // failures EvtNext reports before serving, in order
    int query_calls = 0;
    int next_calls = 0;
    // Every query text is recorded, including queries that then fail.
    std::vector<std::string> xpaths;

    // Subscriptions.
    std::map<std::string, DWORD> subscribe_errors;
    struct Sub {
        std::string channel;
        void* context;
        EVT_SUBSCRIBE_CALLBACK callback;
    };
    std::map<EVT_HANDLE, Sub> subs;
    int subscribe_calls = 0;

    // Counts closes of handles that are unknown or already closed.
    int bad_closes = 0;

    // Handles not yet closed, the process-wide render context aside.
    std::size_t open_handles() {
        std::lock_guard g(lock_);
        std::size_t n = 0;
        for (auto& [h, o] : objects_) n += o.kind != Kind::Context;
        return n;
    }

    EVT_HANDLE EvtOpenChannelEnum(EVT_HANDLE, DWORD) override {
        std::lock_guard g(lock_);
        ++enum_opens;
        if (open_enum_fails) return fail_handle(*open_enum_fails);
        return make({Kind::Enum});
    }

    BOOL EvtNextChannelPath(EVT_HANDLE h, DWORD size, char16_t* buffer, DWORD* used) override {
        std::lock_guard g(lock_);
        ++next_path_calls;
        auto& o = objects_.at(h);
        if (enum_fails_at && enum_fails_at->first == o.pos) return fail(enum_fails_at->second);
        if (o.pos >= channel_paths.size()) return fail(ERROR_NO_MORE_ITEMS);
        const auto& path = channel_paths[o.pos];
        *used = static_cast<DWORD>(path.size() + 1);
        if (size < path.size() + 1) return fail(ERROR_INSUFFICIENT_BUFFER);
        std::copy(path.begin(), path.end(), buffer);
        buffer[path.size()] = u'\0';
        ++o.pos;
        return 1;
    }

    EVT_HANDLE EvtQuery(EVT_HANDLE, const char16_t* path, const char16_t* query, DWORD flags) override {
        std::lock_guard g(lock_);
        ++query_calls;
        std::string name = narrow(path);
        xpaths.push_back(narrow(query));
        // Checks run in order: exact flags, then a scripted error, then an unknown channel, which
        // gives ERROR_EVT_CHANNEL_NOT_FOUND.
        if (flags != (EvtQueryChannelPath | EvtQueryReverseDirection)) return fail_handle(ERROR_INVALID_PARAMETER);
        if (auto e = query_errors.find(name); e != query_errors.end()) return fail_handle(e->second);
        auto c = channels.find(name);
        if (c == channels.end()) return fail_handle(ERROR_EVT_CHANNEL_NOT_FOUND);
        Object o{Kind::Query};
        o.channel = name;
        return make(o);
    }

    BOOL EvtNext(EVT_HANDLE h, DWORD size, EVT_HANDLE* events, DWORD, DWORD, DWORD* returned) override {
        std::lock_guard g(lock_);
        ++next_calls;
        *returned = 0;
        if (!next_errors.empty()) {
            DWORD e = next_errors.front();
            next_errors.pop_front();
            return fail(e);
        }
        auto& q = objects_.at(h);
        const auto& list = channels.at(q.channel);
        // Once the list is used up, the query reports ERROR_NO_MORE_ITEMS.
        if (q.pos >= list.size()) return fail(ERROR_NO_MORE_ITEMS);
        DWORD n = 0;
        while (n < size && q.pos < list.size()) {
            Object e{Kind::Event};
            e.event = list[q.pos++];
            events[n++] = make(e);
        }
        *returned = n;
        return 1;
    }

    EVT_HANDLE EvtCreateRenderContext(DWORD, const char16_t**, DWORD flags) override {
        std::lock_guard g(lock_);
        if (flags != EvtRenderContextSystem) return fail_handle(ERROR_INVALID_PARAMETER);
        return make({Kind::Context});
    }

    BOOL EvtRender(EVT_HANDLE context, EVT_HANDLE fragment, DWORD flags, DWORD size, void* buffer, DWORD* used,
                   DWORD* count) override {
        std::lock_guard g(lock_);
        auto& e = objects_.at(fragment);
        // The value path fills EvtSystemPropertyIdEND variants, all null except the creation time
        // and record id.
        if (flags == EvtRenderEventValues) {
            if (!context || e.event.unreadable_values) return fail(ERROR_INVALID_DATA);
            DWORD need = EvtSystemPropertyIdEND * sizeof(EVT_VARIANT);
            *used = need;
            if (size < need) return fail(ERROR_INSUFFICIENT_BUFFER);
            auto* v = static_cast<EVT_VARIANT*>(buffer);
            for (DWORD i = 0; i < EvtSystemPropertyIdEND; ++i) v[i] = EVT_VARIANT{{0}, 0, EvtVarTypeNull};
            v[EvtSystemTimeCreated].FileTimeVal = e.event.time;
            v[EvtSystemTimeCreated].Type = EvtVarTypeFileTime;
            v[EvtSystemEventRecordId].UInt64Val = e.event.record_id;
            v[EvtSystemEventRecordId].Type = EvtVarTypeUInt64;
            *count = EvtSystemPropertyIdEND;
            return 1;
        }
        std::u16string text(e.event.xml.begin(), e.event.xml.end());  // test XML is ASCII
        // The XML size is in bytes of UTF-16 with a terminator, so 10 characters need 22. A null
        // buffer also reports the size needed.
        DWORD need = static_cast<DWORD>((text.size() + 1) * 2);
        *used = need;
        if (size < need || buffer == nullptr) return fail(ERROR_INSUFFICIENT_BUFFER);
        auto* out = static_cast<char16_t*>(buffer);
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = u'\0';
        return 1;
    }

    EVT_HANDLE EvtSubscribe(EVT_HANDLE, HANDLE, const char16_t* path, const char16_t*, EVT_HANDLE, void* context,
                            EVT_SUBSCRIBE_CALLBACK callback, DWORD) override {
        std::lock_guard g(lock_);
        ++subscribe_calls;
        std::string name = narrow(path);
        if (auto e = subscribe_errors.find(name); e != subscribe_errors.end()) return fail_handle(e->second);
        auto h = make({Kind::Subscription});
        subs[h] = Sub{name, context, callback};
        return h;
    }

    BOOL EvtClose(EVT_HANDLE h) override {
        std::lock_guard g(lock_);
        if (objects_.erase(h) == 0) {
            ++bad_closes;
            return fail(ERROR_INVALID_HANDLE);
        }
        // Closing a subscription handle also drops its callback.
        subs.erase(h);
        return 1;
    }

    // Hands `xml` to the subscription of `channel`, as the API's thread would.
    void deliver(const std::string& channel, const std::string& xml) {
        EVT_HANDLE sub_handle = nullptr;
        Sub sub{};
        {
            std::lock_guard g(lock_);
            for (auto& [h, s] : subs)
                if (s.channel == channel) sub_handle = h, sub = s;
        }
        if (!sub_handle) return;
        Object e{Kind::Event};
        e.event.xml = xml;
        EVT_HANDLE event;
        {
            std::lock_guard g(lock_);
            event = make(e);
        }
        sub.callback(EvtSubscribeActionDeliver, sub.context, event);
        EvtClose(event);
    }

    void report_error(const std::string& channel, DWORD code) {
        Sub sub{};
        {
            std::lock_guard g(lock_);
            for (auto& [h, s] : subs)
                if (s.channel == channel) sub = s;
        }
        // The error code travels in the handle argument. A channel with no subscription is
        // ignored.
        if (sub.callback)
            sub.callback(EvtSubscribeActionError, sub.context, reinterpret_cast<EVT_HANDLE>(std::uintptr_t{code}));
    }

private:
    enum class Kind { Enum, Query, Event, Context, Subscription };
    struct Object {
        Kind kind;
        std::size_t pos = 0;
        std::string channel;
        FakeEvent event;
    };

    static std::string narrow(const char16_t* s) {
        std::string out;
        // Each char16_t is cut to one char; a null pointer gives an empty string.
        for (; s && *s; ++s) out += static_cast<char>(*s);
        return out;
    }
    BOOL fail(DWORD code) {
        SetLastError(code);
        return 0;
    }
    EVT_HANDLE fail_handle(DWORD code) {
        SetLastError(code);
        return nullptr;
    }
    EVT_HANDLE make(Object o) {
        // Handles start at 0x1001 and are never reused, so a stale handle cannot reach a newer
        // object.
        auto h = reinterpret_cast<EVT_HANDLE>(++next_handle_);
        objects_.emplace(h, std::move(o));
        return h;
    }

    // A recursive mutex lets a method that holds the lock call another locking method on the same
    // thread.
    std::recursive_mutex lock_;
    std::map<EVT_HANDLE, Object> objects_;
    std::uintptr_t next_handle_ = 0x1000;
};

// "2026-..." XML of one event with the fields the conversion reads.
inline std::string event_xml(const std::string& channel, std::uint64_t record, const std::string& time,
                             int level = 2, std::uint32_t event_id = 7000, const std::string& data = "") {
    // data is inserted into EventData as is. The defaults give level 2, which converts as Error,
    // and event id 7000.
    return "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>"
           "<Provider Name='Test-Provider'/><EventID>" +
           std::to_string(event_id) + "</EventID><Level>" + std::to_string(level) +
           "</Level><TimeCreated SystemTime='" + time + "'/><EventRecordID>" + std::to_string(record) +
           "</EventRecordID><Channel>" + channel + "</Channel><Computer>pc</Computer></System><EventData>" + data +
           "</EventData></Event>";
}

}  // namespace quillmar::read::testing
