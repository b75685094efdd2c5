#pragma once
// What the demo machine's event logs are made of: its providers, the kinds of
// event each channel logs (ids, levels, messages, how often) and the channels
// themselves. The generator in demo_events.cpp spreads them over time.
#include <cstdint>
#include <vector>

#include "platform/sim/demo_random.hpp"
#include "platform/sim/events/event_xml.hpp"
#include "platform/sim/events/store.hpp"

namespace quillmar::platform::sim::events::demo {

// The PC stays on, busy by day and quiet at night, and restarts every few
// days in the small hours (after updates, say); now and then it went down
// hard instead, and the next boot says so. Being always on, its logs reach
// whatever moment the program starts at.
struct Session {
    bool restarts = false;       // this day has a restart
    std::uint64_t shutdown = 0;  // when it went down (cleanly or not)
    std::uint64_t boot = 0;      // when it came back; the last boot before, on other days
    bool clean = true;           // shut down properly
    bool after_unclean = false;  // this boot follows a hard power-off
    std::uint32_t boot_number = 0;
};

// ---------------------------------------------------------------------------
// Templates: one kind of event each.

struct Provider {
    const char* name;
    const char* guid;         // null for classic providers
    const char* source_name;  // EventSourceName of classic providers, or null
    const char* sid;          // Security/@UserID, or null
};

struct Ctx {
    DemoRng& r;
    std::uint64_t time;
    const Session& session;
};

using Fill = void (*)(Ctx&, EventXml&);

// When a template is used: drawn at random, or at boot/shutdown.
enum class When : std::uint8_t { Random, Boot, BootAfterUnclean, Shutdown };

struct Template {
    const Provider* provider;
    std::uint16_t id;
    int qualifiers;  // -1: none
    std::uint8_t level;
    std::uint16_t task;
    std::uint8_t opcode;
    std::uint64_t keywords;  // 0: the channel's
    double weight;
    Fill fill;
    When when = When::Random;
    std::uint8_t version = 0;
};

struct ChannelDef {
    const char* name;
    ChannelAccess access = ChannelAccess::User;
    bool query = true;
    bool subscribe = true;
    double per_day = 0;       // events on an ordinary day the PC is on
    double burst = 1;         // on a busy day
    std::uint64_t keywords = 0x4000000000000000ull;
    std::uint64_t first_record = 1;
    std::uint32_t process_id = 0;  // 0: a per-boot process id
    std::vector<Template> templates;
    ChannelFaults faults;
    std::uint32_t retention_days = 30;
};

// Every Security event and the event service's own come from this one.
inline constexpr Provider AUDITING{"Microsoft-Windows-Security-Auditing", "{54849625-5478-4994-a5ba-3e3b0328c30d}", nullptr, nullptr};

// The channels in the order of their files.
const std::vector<ChannelDef>& channels();

}  // namespace quillmar::platform::sim::events::demo
