#pragma once
// One XPath query on one channel, handing its events out newest first, and the
// backend the paged reader is given.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/eventlog.hpp"

namespace quillmar::read::events {

struct SourceOpenError {
    enum class Kind { Denied, Unsupported, Failed };
    Kind kind;
    std::string text;  // the Windows error, for Failed only

    static SourceOpenError denied() { return {Kind::Denied, {}}; }
    static SourceOpenError unsupported() { return {Kind::Unsupported, {}}; }
    static SourceOpenError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
};

// (time created as FILETIME ticks, EventRecordID)
using EventKey = std::pair<std::uint64_t, std::uint64_t>;

// An opened query. Destroying it releases every handle it owns.
class EventSource {
public:
    virtual ~EventSource() = default;
    virtual std::optional<EventKey> next_event() = 0;
    virtual std::optional<std::string> take_event_xml() = 0;
    virtual bool is_incomplete() const = 0;
    virtual std::uint64_t skipped_count() const = 0;
};

using OpenResult = std::expected<std::unique_ptr<EventSource>, SourceOpenError>;

class EventBackend {
public:
    virtual ~EventBackend() = default;
    virtual Result<std::vector<std::string>> backend_list_channels() = 0;
    virtual OpenResult open_query(std::string_view channel, std::string_view xpath) = 0;
};

// The production backend over the Event Log API.
class WindowsEventBackend final : public EventBackend {
public:
    Result<std::vector<std::string>> backend_list_channels() override;
    OpenResult open_query(std::string_view channel, std::string_view xpath) override;
};

// The XML of an event handle; the Windows error text on failure. Does not close the handle.
std::expected<std::string, std::string> render_event_xml(platform::EVT_HANDLE event);

// Forgets the channels found unsupported (tests).
void reset_unsupported_channels_for_testing();

}  // namespace quillmar::read::events
