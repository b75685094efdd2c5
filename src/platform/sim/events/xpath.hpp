#pragma once
// The event-query XPath subset the simulated event log understands:
//
//   *                      every event
//   *[System[expr]]        events whose System part satisfies expr
//
//   expr   := term ('or' term)* ; term := factor ('and' factor)*
//   factor := '(' expr ')'
//           | Field op number            Field: Level EventID EventRecordID Task Opcode Version
//           | Provider[attr]             attr: @Name op 'text' (with and/or/parentheses)
//           | TimeCreated[time]          time: timediff(@SystemTime) op number (ms)
//                                              | @SystemTime op 'RFC 3339 time'
//   op     := = != < <= > >=
//
// Anything else is an invalid query. As in XPath, a comparison with an element
// the event lacks is false, whatever the operator.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace quillmar::platform::sim::events {

// What a filter may look at, taken from the event's System part.
struct EventFacts {
    std::optional<std::uint64_t> level;
    std::optional<std::uint64_t> event_id;
    std::optional<std::uint64_t> record_id;
    std::optional<std::uint64_t> task;
    std::optional<std::uint64_t> opcode;
    std::optional<std::uint64_t> version;
    std::optional<std::uint64_t> time;  // FILETIME of TimeCreated/@SystemTime
    std::optional<std::string_view> provider;
};

class XPathFilter {
public:
    // Compiles `query`; the error text says where it went wrong.
    static Result<XPathFilter> compile(std::string_view query);

    // `now` is the FILETIME that timediff() measures from.
    bool matches(const EventFacts& facts, std::uint64_t now) const;
    // True for "*" (no condition at all).
    bool matches_everything() const noexcept { return root_ < 0; }

    struct Node;

private:
    std::vector<Node> nodes_;
    int root_ = -1;
};

struct XPathFilter::Node {
    enum class Kind : std::uint8_t { And, Or, Compare };
    enum class Field : std::uint8_t { Level, EventID, EventRecordID, Task, Opcode, Version, ProviderName, TimeDiff, SystemTime };
    enum class Op : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };
    Kind kind = Kind::Compare;
    Field field = Field::Level;
    Op op = Op::Eq;
    int left = -1;
    int right = -1;
    std::int64_t number = 0;  // numbers, timediff milliseconds, SystemTime FILETIME
    std::string text;         // provider name
};

}  // namespace quillmar::platform::sim::events
