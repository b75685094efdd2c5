// The index file kept beside each channel file: used when it matches the
// channel, extended by appended lines, ignored and rebuilt when anything is off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "fixtures/events/event_store_builder.hpp"
#include "logger.hpp"
#include "platform/sim/events/append.hpp"
#include "platform/sim/events/store.hpp"

namespace quillmar::platform::sim::events {
namespace {

using logger::CaptureLog;
using logger::Level;
using testing::BASE_TIME;
using testing::sample_event;
using testing::StoreBuilder;
using testing::TempFolder;
using testing::TICKS_PER_SECOND;

namespace fs = std::filesystem;

// Everything the index holds, one text per line of the channel.
std::vector<std::string> snapshot(ChannelLog& log) {
    // Refreshing first makes the index cover everything in the channel file at this moment, so a
    // snapshot taken after an append includes the new lines.
    EXPECT_EQ(log.refresh(), ERROR_SUCCESS);
    std::vector<std::string> out;
    // The callback gets the entries and a provider table; each entry holds its provider as a
    // position in that table, so the text resolves it through providers.at and writes "-" for
    // NO_PROVIDER.
    log.read_index([&](const IndexEntries& entries, const std::vector<std::string>& providers) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const IndexEntry& e = entries[i];
            const LineFault f = log.fault_of(i);
            // Every field goes into one text per line, so two snapshots compare equal only when
            // each entry matches field by field; the fault pair is packed as render_values *
            // 100000 + render_xml, so the faulted line below (13 and 1359) reads 1301359 and a
            // line with no fault reads 0.
            out.push_back(fmt::format("{} {} {} {} {} {} {} {} {} {} {} {}", e.offset, e.length,
                                      e.provider == IndexEntry::NO_PROVIDER ? "-" : providers.at(e.provider),
                                      e.record_id, e.time, e.event_id, e.task, e.level, e.opcode, e.version, e.flags,
                                      f.render_values * 100000 + f.render_xml));
        }
        // The callback returns 0; read_index's result is not checked here.
        return 0;
    });
    return out;
}

// The folder is the first member, so it is destroyed last, after the path and manifest entry that
// refer to files inside it.
struct Channel {
    TempFolder folder;
    fs::path file;
    ChannelInfo info;
};

// A channel large enough to have its index kept, with every kind of line.
std::unique_ptr<Channel> make_channel() {
    auto c = std::make_unique<Channel>();
    StoreBuilder b(c->folder.path());
    b.channel("System");
    // Providers follow i % 3: a nonzero remainder gives "Service Control Manager", otherwise
    // "Kernel-General". Levels cycle through 1 to 4 and event ids through 7000 to 7006; for
    // example, i = 3 gives Kernel-General, level 4 and id 7003.
    for (std::uint64_t i = 1; i <= 1500; ++i) {
        b.event(sample_event(i, BASE_TIME + i * TICKS_PER_SECOND, static_cast<std::uint8_t>(1 + i % 4), 7000 + i % 7,
                             i % 3 ? "Service Control Manager" : "Kernel-General"));
    }
    // Each of these three odd lines still gets an index entry: 1500 events, these 3 lines and 2
    // more events make the 1505 entries the tests assert.
    b.raw_line("not a line of JSON");
    b.raw_line(R"({"subscription_error":1236})");
    b.raw_line(R"({"xml":"<Event/>","fault":{"render_values":13,"render_xml":1359}})");
    b.events(2, BASE_TIME + 9000 * TICKS_PER_SECOND);
    // The channel is the only one added, so it is the manifest's first entry.
    b.write();
    c->info = b.manifest().channels[0];
    c->file = c->folder.path() / c->info.file;
    return c;
}

// The capture lives only for this call, so a message logged by an earlier log is not counted. The
// result is true only if exactly one "indexed from its index file" debug line is logged while a
// fresh log loads and snapshots, that is, only if the index file was used rather than rebuilt.
bool loaded_from_index_file(Channel& c, std::vector<std::string>* seen = nullptr) {
    CaptureLog log(Level::Debug);
    ChannelLog fresh(c.info, c.file);
    auto s = snapshot(fresh);
    if (seen) *seen = std::move(s);
    return log.count(Level::Debug, "indexed from its index file") == 1;
}

// Binary mode keeps the bytes exactly as stored, so comparing or damaging them works byte for
// byte.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncation replaces the whole file, so a shorter text leaves no old bytes behind.
void write_all(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(EventStoreIndex, ANewProcessStartsFromTheIndexFileAndExtendsIt) {
    auto c = make_channel();
    // The index file sits beside the channel, named after the channel file plus INDEX_SUFFIX.
    const fs::path index = c->file.string() + INDEX_SUFFIX;
    ChannelLog first(c->info, c->file);
    const auto built = snapshot(first);
    ASSERT_EQ(built.size(), 1505u);
    // The first log to index the channel also writes the index file.
    ASSERT_TRUE(fs::exists(index));

    std::vector<std::string> seen;
    EXPECT_TRUE(loaded_from_index_file(*c, &seen));
    EXPECT_EQ(seen, built);

    // Appended lines (and an unfinished one) are indexed on top of the file's index.
    {
        std::ofstream out(c->file, std::ios::binary | std::ios::app);
        // One complete line is added, plus an unfinished line with no newline. The rebuilt count
        // of 1506 shows that only the complete line is indexed.
        out << event_line(event_xml(sample_event(77, BASE_TIME + 9999 * TICKS_PER_SECOND))) << "\n{\"xml\":\"<Ev";
    }
    EXPECT_TRUE(loaded_from_index_file(*c, &seen));
    // Removing the index file forces a rebuild from the channel alone, and that rebuild must equal
    // what the extended index gave.
    fs::remove(index);
    ChannelLog scratch(c->info, c->file);
    const auto rebuilt = snapshot(scratch);
    EXPECT_EQ(rebuilt.size(), 1506u);
    EXPECT_EQ(seen, rebuilt);
}

TEST(EventStoreIndex, AnIndexTakenFromItsFileIsWrittenAgainWithTheLinesAppendedSince) {
    auto c = make_channel();
    const fs::path index = c->file.string() + INDEX_SUFFIX;
    {
        // The scope ends this first log before the capture starts, so its own "indexed" message
        // cannot be counted.
        ChannelLog first(c->info, c->file);
        snapshot(first);
    }
    CaptureLog log(Level::Debug);
    ChannelLog started(c->info, c->file);
    ASSERT_EQ(snapshot(started).size(), 1505u);
    ASSERT_EQ(log.count(Level::Debug, "indexed from its index file"), 1u);
    // The file's timestamp is kept so the rewrite below can be detected.
    const auto before = fs::last_write_time(index);
    // Enough new lines for the index file to be written again, while this log still uses the old one.
    {
        std::ofstream out(c->file, std::ios::binary | std::ios::app);
        // 600 appended events bring the count to 1505 + 600 = 2105.
        for (std::uint64_t i = 0; i < 600; ++i) {
            out << event_line(event_xml(sample_event(10000 + i, BASE_TIME + (10000 + i) * TICKS_PER_SECOND, 2, 41,
                                                     "Kernel-Power")))
                << "\n";
        }
    }
    const auto extended = snapshot(started);
    ASSERT_EQ(extended.size(), 2105u);
    EXPECT_NE(fs::last_write_time(index), before);
    // The same log snapshots again after its index file was replaced on disk and must still give
    // the same entries.
    EXPECT_EQ(snapshot(started), extended);  // the replaced file's entries still read right

    std::vector<std::string> seen;
    EXPECT_TRUE(loaded_from_index_file(*c, &seen));
    EXPECT_EQ(seen, extended);
    fs::remove(index);
    ChannelLog scratch(c->info, c->file);
    EXPECT_EQ(snapshot(scratch), extended);
}

TEST(EventStoreIndex, AnIndexFileThatDoesNotMatchIsIgnoredAndRebuilt) {
    struct Case {
        const char* name;
        // The damage is done after a good index file exists. `good` is a copy of that file's
        // bytes, read before the damage, so cases can write a changed copy.
        std::function<void(Channel& c, const fs::path& index, const std::string& good)> damage;
    };
    const Case cases[] = {
        {"cut short", [](Channel&, const fs::path& index, const std::string& good) {
             write_all(index, good.substr(0, good.size() / 2));
         }},
        {"a byte changed", [](Channel&, const fs::path& index, std::string good) {
             // XOR with 0x20 flips one bit in the byte a third of the way in, leaving the size
             // unchanged.
             good[good.size() / 3] ^= 0x20;
             write_all(index, good);
         }},
        {"empty", [](Channel&, const fs::path& index, const std::string&) { write_all(index, ""); }},
        {"the channel rewritten with the same size", [](Channel& c, const fs::path&, const std::string&) {
             std::string text = read_all(c.file);
             const auto at = text.rfind("TESTPC");
             // Both strings are 6 characters, so the channel keeps its exact size, yet the index
             // must still be rejected.
             text.replace(at, 6, "OTHERS");
             write_all(c.file, text);
         }},
        {"the channel only touched", [](Channel& c, const fs::path&, const std::string&) {
             // UTIME_OMIT leaves the access time alone. Only the modification time is set, to
             // 12345 seconds, with the content unchanged, and the index must still be rejected.
             struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
             ::utimensat(AT_FDCWD, c.file.c_str(), times, 0);
         }},
        {"the channel cut shorter", [](Channel& c, const fs::path&, const std::string&) {
             std::string text = read_all(c.file);
             // Halving the channel leaves the index describing lines past the new end of the file.
             write_all(c.file, text.substr(0, text.size() / 2));
         }},
        {"a folder in its place", [](Channel&, const fs::path& index, const std::string&) {
             fs::remove(index);
             // A directory now stands where the index file should be; it is not removed below, so
             // the scratch log has to index without a readable index file.
             fs::create_directory(index);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = make_channel();
        const fs::path index = c->file.string() + INDEX_SUFFIX;
        {
            ChannelLog first(c->info, c->file);
            snapshot(first);
        }
        k.damage(*c, index, read_all(index));
        std::vector<std::string> seen;
        EXPECT_FALSE(loaded_from_index_file(*c, &seen));
        // Only a regular file is removed, so the scratch log builds from the channel alone and
        // sets the reference that the log which rejected the damage must match.
        if (fs::is_regular_file(index)) fs::remove(index);
        ChannelLog scratch(c->info, c->file);
        EXPECT_EQ(seen, snapshot(scratch));
    }
}

}  // namespace
}  // namespace quillmar::platform::sim::events
