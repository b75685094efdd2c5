/*
 * Opens newest-first XPath queries on event channels and serves their results through an
 * EventSource. The source pulls event handles from Windows in batches and reads only each event's
 * creation time and record ID through a shared system render context. It renders full XML only
 * when the caller takes an event. next_event peeks and holds one event, and take_event_xml
 * consumes it. Events whose system values cannot be read are counted as skipped. Channels that
 * Windows reports as not supported are remembered for the whole process, so reopening them fails
 * without another query.
 */
#include "read/events/windows_source.hpp"

#include <deque>
#include <mutex>
#include <set>

#include "logger.hpp"
#include "read/events/channels.hpp"
#include "read/events/wide.hpp"
#include "read/events/win_error.hpp"

namespace quillmar::read::events {
namespace {

constexpr std::string_view LOG_TARGET = "quillmar_lib::read::events::windows_source";

using namespace platform;

// A fetch asks for up to 16 events and retries only on timeout. Four attempts of two seconds wait
// at most about eight seconds before the source gives up.
constexpr DWORD BATCH_SIZE = 16;
constexpr DWORD NEXT_TIMEOUT_MS = 2000;
constexpr int NEXT_ATTEMPTS = 4;
// An API that keeps asking for a larger values buffer: give up on that event.
constexpr int MAX_RENDER_GROWTHS = 8;

// Computed once, so the failure paths compare against fixed codes.
const HRESULT HR_INSUFFICIENT_BUFFER = hresult_from_win32(ERROR_INSUFFICIENT_BUFFER);
const HRESULT HR_NO_MORE_ITEMS = hresult_from_win32(ERROR_NO_MORE_ITEMS);
const HRESULT HR_TIMEOUT = hresult_from_win32(ERROR_TIMEOUT);
const HRESULT HR_NOT_SUPPORTED = hresult_from_win32(ERROR_NOT_SUPPORTED);

// The name set uses a transparent comparator, so a string_view channel can be looked up without
// building a string.
struct UnsupportedChannels {
    std::mutex lock;
    std::set<std::string, std::less<>> names;
};

UnsupportedChannels& unsupported_channels() {
    // Allocated once and never deleted, so the set stays usable while other statics are destroyed
    // at process exit.
    static UnsupportedChannels& set = *new UnsupportedChannels;
    return set;
}

// Made once per process. Kept per API instance so that a test that installs
// another API gets a context that API understands.
struct SystemRenderContext {
    std::mutex lock;
    std::shared_ptr<EventLogApi> api;
    bool made = false;
    EVT_HANDLE handle = nullptr;
};

// All sources share one system render context. It is created on first use and again whenever the
// installed API object changes. With no API the cached handle is null, and every event is then
// skipped.
EVT_HANDLE system_render_context() {
    static SystemRenderContext& cell = *new SystemRenderContext;
    auto api = event_log_api();
    std::lock_guard guard(cell.lock);
    if (!cell.made || cell.api != api) {
        cell.api = api;
        cell.made = true;
        cell.handle = api ? api->EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem) : nullptr;
    }
    return cell.handle;
}

class WindowsEventSource final : public EventSource {
public:
    WindowsEventSource(std::string channel, UniqueEvtHandle query)
        : channel_name_(std::move(channel)), query_handle_(std::move(query)) {}

    ~WindowsEventSource() override {
        query_handle_.reset();
        while (!batch_.empty()) batch_.pop_front();
        current_.reset();
    }

    // Calling this again while an event is held returns the same key without advancing. Unreadable
    // events are skipped in the loop. Their count moves into the total only when the query ends or
    // the held event is taken.
    std::optional<EventKey> next_event() override {
        if (current_) return EventKey{current_->time, current_->record_id};
        while (true) {
            if (batch_.empty() && !exhausted_) fetch();
            if (batch_.empty()) {
                skipped_total_ += pending_skipped_;
                pending_skipped_ = 0;
                return std::nullopt;
            }
            UniqueEvtHandle event = std::move(batch_.front());
            batch_.pop_front();
            if (auto key = read_system_values(event.get())) {
                current_.emplace(Current{std::move(event), key->first, key->second});
                return key;
            }
            ++pending_skipped_;
        }
    }

    // Taking the event releases it even when rendering fails or yields empty text. So nullopt here
    // can mean the end of the query or a lost event, and a later call still moves on to the next
    // one.
    std::optional<std::string> take_event_xml() override {
        if (!next_event()) return std::nullopt;
        Current taken = std::move(*current_);
        current_.reset();
        skipped_total_ += pending_skipped_;
        pending_skipped_ = 0;
        auto xml = render_event_xml(taken.handle.get());
        if (!xml) {
            QM_WARN("[read] Could not render an event from {}: {}", channel_name_, xml.error());
            return std::nullopt;
        }
        if (xml->empty()) return std::nullopt;
        return std::move(*xml);
    }

    bool is_incomplete() const override { return incomplete_; }
    std::uint64_t skipped_count() const override { return skipped_total_; }

private:
    struct Current {
        UniqueEvtHandle handle;
        std::uint64_t time;
        std::uint64_t record_id;
    };

    // Only a timeout is retried. On success with zero handles the query is finished. On failure,
    // running out of items ends the query quietly, while any other error, including four timeouts
    // in a row, is logged and marks the results incomplete.
    void fetch() {
        EVT_HANDLE handles[BATCH_SIZE] = {};
        DWORD returned = 0;
        BOOL ok = 0;
        HRESULT hr = S_OK;
        for (int attempt = 0; attempt < NEXT_ATTEMPTS; ++attempt) {
            returned = 0;
            ok = EvtNext(query_handle_.get(), BATCH_SIZE, handles, NEXT_TIMEOUT_MS, 0, &returned);
            if (ok) break;
            hr = last_hresult();
            // Handles reported together with a failure are not examined.
            for (DWORD i = 0; i < std::min(returned, BATCH_SIZE); ++i) UniqueEvtHandle(handles[i]).reset();
            if (hr != HR_TIMEOUT) break;
        }
        if (ok) {
            if (returned == 0) exhausted_ = true;
            // The count is capped at the array length, so a bad returned value cannot read past
            // the array.
            for (DWORD i = 0; i < std::min(returned, BATCH_SIZE); ++i) batch_.emplace_back(handles[i]);
            return;
        }
        exhausted_ = true;
        if (hr == HR_NO_MORE_ITEMS) return;
        QM_WARN("[read] Stopped reading {}: {}", channel_name_, windows_error_text(hr));
        incomplete_ = true;
    }

    // The buffer is made of 64-bit words so that the EVT_VARIANT values inside it are 8-byte
    // aligned. It is kept across events, so it only grows.
    std::optional<EventKey> read_system_values(EVT_HANDLE event) {
        if (!context_made_) {
            context_ = system_render_context();
            context_made_ = true;
        }
        if (context_ == nullptr) return std::nullopt;
        DWORD used = 0, count = 0;
        for (int growth = 0;; ++growth) {
            // The buffer starts empty, so the first render reports insufficient space and sets the
            // size in bytes.
            auto bytes = static_cast<DWORD>(render_buffer_.size() * 8);
            if (EvtRender(context_, event, EvtRenderEventValues, bytes, render_buffer_.data(), &used, &count)) break;
            if (last_hresult() != HR_INSUFFICIENT_BUFFER || growth >= MAX_RENDER_GROWTHS) return std::nullopt;
            // Rounds the byte count up to whole words. For example, 203 bytes become 26 words, or
            // 208 bytes. After eight growths the event is skipped.
            render_buffer_.resize((static_cast<std::size_t>(used) + 7) / 8, 0);
        }
        // EvtSystemTimeCreated and EvtSystemEventRecordId lie among the first ten system
        // properties. So at least ten values, and room for them, must be present before those
        // slots are read.
        if (count < 10 || render_buffer_.size() * 8 < 10 * sizeof(EVT_VARIANT)) return std::nullopt;
        const auto* values = reinterpret_cast<const EVT_VARIANT*>(render_buffer_.data());
        if (values[EvtSystemTimeCreated].Type != EvtVarTypeFileTime ||
            values[EvtSystemEventRecordId].Type != EvtVarTypeUInt64)
            return std::nullopt;
        return EventKey{values[EvtSystemTimeCreated].FileTimeVal, values[EvtSystemEventRecordId].UInt64Val};
    }

    std::string channel_name_;
    UniqueEvtHandle query_handle_;
    std::deque<UniqueEvtHandle> batch_;
    std::optional<Current> current_;
    std::vector<std::uint64_t> render_buffer_;
    std::uint64_t pending_skipped_ = 0;
    std::uint64_t skipped_total_ = 0;
    bool exhausted_ = false;
    bool incomplete_ = false;
    bool context_made_ = false;
    EVT_HANDLE context_ = nullptr;
};

}  // namespace

// The first call, with no buffer, only learns the size in bytes. A size of zero yields an empty
// string, which take_event_xml treats as no event. The size is rounded up to whole UTF-16 units (7
// bytes become 4 units), and the terminating NUL is dropped before conversion.
std::expected<std::string, std::string> render_event_xml(EVT_HANDLE event) {
    DWORD used = 0, count = 0;
    (void)EvtRender(nullptr, event, EvtRenderEventXml, 0, nullptr, &used, &count);
    if (used == 0) return std::string();
    std::u16string buffer((static_cast<std::size_t>(used) + 1) / 2, u'\0');
    if (!EvtRender(nullptr, event, EvtRenderEventXml, static_cast<DWORD>(buffer.size() * 2), buffer.data(), &used,
                   &count))
        return std::unexpected(windows_error_text(last_hresult()));
    std::u16string_view text(buffer);
    if (!text.empty() && text.back() == u'\0') text.remove_suffix(1);
    return utf16_to_utf8(text);
}

Result<std::vector<std::string>> WindowsEventBackend::backend_list_channels() { return list_channels(); }

// A channel already known to be unsupported is refused before any query is made. The query runs
// with reverse direction, so events come out newest first. Access denied and not supported map to
// their own kinds. Any other failure carries the Windows error text, and only the not-supported
// result is remembered.
OpenResult WindowsEventBackend::open_query(std::string_view channel, std::string_view xpath) {
    {
        auto& set = unsupported_channels();
        std::lock_guard guard(set.lock);
        if (set.names.contains(channel)) return std::unexpected(SourceOpenError::unsupported());
    }
    auto path = utf8_to_utf16(channel);
    auto query = utf8_to_utf16(xpath);
    UniqueEvtHandle handle(EvtQuery(nullptr, path.c_str(), query.c_str(), EvtQueryChannelPath | EvtQueryReverseDirection));
    if (!handle) {
        auto hr = last_hresult();
        if (hr == E_ACCESSDENIED) return std::unexpected(SourceOpenError::denied());
        if (hr == HR_NOT_SUPPORTED) {
            auto& set = unsupported_channels();
            std::lock_guard guard(set.lock);
            set.names.emplace(channel);
            return std::unexpected(SourceOpenError::unsupported());
        }
        return std::unexpected(SourceOpenError::failed(windows_error_text(hr)));
    }
    return std::make_unique<WindowsEventSource>(std::string(channel), std::move(handle));
}

// Clears the process-wide list of channels that open_query refuses up front.
void reset_unsupported_channels_for_testing() {
    auto& set = unsupported_channels();
    std::lock_guard guard(set.lock);
    set.names.clear();
}

}  // namespace quillmar::read::events
