// quillmar-append-event: appends events to a channel of a simulated machine, so
// that a running program's subscriptions (and its alerts window) see them.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/sim/events/append.hpp"
#include "platform/sim/events/text.hpp"

namespace {

using namespace quillmar::platform;
using namespace quillmar::platform::sim::events;

constexpr const char* USAGE = R"(usage: quillmar-append-event [--machine FOLDER] --channel NAME [options]

Appends to a channel of a simulated machine's event store (FOLDER/events).
FOLDER defaults to $QUILLMAR_MACHINE.

  --provider NAME        provider name (default: Quillmar-Test)
  --event-id N           event id (default: 1000)
  --level N              1 Critical, 2 Error, 3 Warning, 4 Information (default: 2)
  --data NAME=VALUE      a named Data element (repeatable)
  --time RFC3339         time created (default: now)
  --count N              append N such events (default: 1)
  --xml TEXT             append TEXT verbatim as the event XML ("-" reads standard input)
  --subscription-error CODE
                         hand error CODE to the channel's subscriptions
)";

// Accepts only ASCII digits, with leading zeros allowed ("007" is 7), and at most 20 characters,
// the length of the largest 64-bit value. out is written only on success.
bool parse_u64(const std::string& text, std::uint64_t max, std::uint64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        // Rejects before multiplying whenever v*10+d would pass max. With max 255 and v 25, digit
        // 6 gives (255-6)/10 = 24 < 25, so 256 fails. Digit 5 gives 25, so 255 passes.
        if (v > (max - static_cast<std::uint64_t>(c - '0')) / 10) return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out = v;
    return true;
}

// Exits with 2 on bad arguments. Failures reported by the event store exit with 1 in main.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "quillmar-append-event: %s\n\n%s", message.c_str(), USAGE);
    return 2;
}

}  // namespace

// Options may come in any order, and a repeated one keeps its last value, except --data, which
// accumulates. --machine overrides QUILLMAR_MACHINE.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string machine;
    if (const char* env = std::getenv("QUILLMAR_MACHINE")) machine = env;
    std::string channel;
    std::optional<std::string> xml;
    std::optional<DWORD> subscription_error;
    EventXml event;
    event.provider = "Quillmar-Test";
    event.event_id = 1000;
    event.level = 2;
    std::optional<std::uint64_t> time;
    std::uint64_t count = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        // Every option except help takes the next argument as its value unconditionally, so
        // "--provider --count" sets the provider to "--count".
        if (i + 1 >= args.size()) return usage_error(fmt::format("{} needs a value", a));
        const std::string& v = args[++i];
        std::uint64_t n = 0;
        if (a == "--machine") {
            machine = v;
        } else if (a == "--channel") {
            channel = v;
        } else if (a == "--provider") {
            event.provider = v;
        } else if (a == "--event-id") {
            if (!parse_u64(v, 65535, n)) return usage_error("--event-id must be 0 to 65535");
            event.event_id = static_cast<std::uint32_t>(n);
        } else if (a == "--level") {
            if (!parse_u64(v, 255, n)) return usage_error("--level must be 0 to 255");
            event.level = static_cast<std::uint8_t>(n);
        } else if (a == "--data") {
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) return usage_error("--data takes NAME=VALUE");
            // Splits at the first '=', so "a=b=c" names a with value "b=c". An empty value is
            // allowed, an empty name is not.
            event.data.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--time") {
            time = parse_system_time(v);
            if (!time) return usage_error("--time must be an RFC 3339 time");
        } else if (a == "--count") {
            if (!parse_u64(v, 1000000, n) || n == 0) return usage_error("--count must be 1 to 1000000");
            count = n;
        } else if (a == "--xml") {
            if (v == "-") {
                // Reads all of standard input. Only trailing CR and LF characters are stripped;
                // other whitespace stays.
                xml = std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
                while (!xml->empty() && (xml->back() == '\n' || xml->back() == '\r')) xml->pop_back();
            } else {
                xml = v;
            }
        } else if (a == "--subscription-error") {
            // Zero is refused. Any nonzero value that fits in 32 bits is passed on as given.
            if (!parse_u64(v, 0xFFFFFFFFull, n) || n == 0) return usage_error("--subscription-error takes a Win32 code");
            subscription_error = static_cast<DWORD>(n);
        } else {
            return usage_error(fmt::format("unknown option {}", a));
        }
    }
    if (machine.empty()) return usage_error("no machine folder (--machine or QUILLMAR_MACHINE)");
    if (channel.empty()) return usage_error("--channel is required");
    const std::filesystem::path events = std::filesystem::path(machine) / "events";

    // The modes are exclusive and checked in this order. A subscription error ignores every event
    // option. Raw XML ignores provider, id, level, data and time, but is still appended --count
    // times.
    if (subscription_error) {
        if (auto r = append_subscription_error(events, channel, *subscription_error); !r) {
            std::fprintf(stderr, "quillmar-append-event: %s\n", r.error().alternate().c_str());
            return 1;
        }
        return 0;
    }
    if (xml) {
        for (std::uint64_t k = 0; k < count; ++k) {
            // Each copy is a separate append, and the first failure stops the loop and exits with
            // 1.
            if (auto r = append_event_xml_line(events, channel, *xml); !r) {
                std::fprintf(stderr, "quillmar-append-event: %s\n", r.error().alternate().c_str());
                return 1;
            }
        }
        return 0;
    }
    // Without --time, the events are stamped from the current clock as a FILETIME tick count.
    const std::uint64_t base = time.value_or(filetime_from(std::chrono::system_clock::now()));
    std::vector<EventXml> batch;
    for (std::uint64_t k = 0; k < count; ++k) {
        EventXml e = event;
        // With count 3 and base B, the times are B, B+1 and B+2, one tick apart, so the batch
        // keeps its order.
        e.time = base + k;  // distinct, in order
        batch.push_back(std::move(e));
    }
    auto written = append_events(events, channel, std::move(batch));
    if (!written) {
        std::fprintf(stderr, "quillmar-append-event: %s\n", written.error().alternate().c_str());
        return 1;
    }
    // Prints each id that append_events returned, one decimal number per line.
    for (const std::uint64_t id : *written) std::printf("%llu\n", static_cast<unsigned long long>(id));
    return 0;
}
