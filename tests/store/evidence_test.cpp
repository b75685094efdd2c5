/*
 * These tests check how evidence log entries are built and sealed against fixture files: each
 * built entry must serialize to the fixture's canonical line, and each stored entry must hash to
 * the fixture's value. Further cases pin down what the version 2 hash covers, the exact key set of
 * an unflag entry, millisecond time formatting and what counts as digest text. Building, canonical
 * serialization and hashing are exercised together, since build_entry fills in the hash from the
 * previous hash it is given.
 */
#include "store/evidence.hpp"

#include <gtest/gtest.h>

#include "store_fixtures.hpp"

namespace quillmar::store {
namespace {

// Each fixture case supplies op, id, an optional event, a time in milliseconds and the previous
// hash, and expects one canonical line plus the event digest.
TEST(EvidenceEntry, BuiltEntriesMatchTheOracle) {
    for (const auto& c : test::fixture_json("entries.json")) {
        SCOPED_TRACE(c["name"].get<std::string>());
        std::optional<Json> event;
        // A JSON null in the fixture means the entry has no event, as with unflag.
        if (!c["event"].is_null()) event = c["event"];
        Json entry = build_entry(c["op"].get<std::string>(), c["id"].get<std::string>(), event,
                                 test::at_ms(c["at_ms"].get<std::int64_t>()), c["prev_hash"].get<std::string>());
        EXPECT_EQ(canonical_json(entry), c["line"].get<std::string>());
        if (event) {
            EXPECT_EQ(entry["event_sha256"], c["event_sha256"]);
        }
    }
}

TEST(EvidenceEntry, HashesFollowTheVersionRulesOfTheOracle) {
    for (const auto& c : test::fixture_json("entry_hashes.json")) {
        SCOPED_TRACE(c["name"].get<std::string>());
        auto entry = parse_json(c["entry"].get<std::string>());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry_hash(*entry), c["hash"].get<std::string>());
    }
}

// The sealed hash must survive removal of the event and ignore the stored hash key, yet change
// when any other listed key is changed or removed, or when a new key appears.
TEST(EvidenceEntry, VersionTwoHashLeavesTheEventOutAndCoversEveryOtherKey) {
    Json entry = build_entry("flag", "k", Json{{"id", "k"}, {"m", "x"}}, test::at_ms(0), GENESIS_HASH);
    const std::string sealed = entry["hash"];
    Json erased = entry;
    erased.erase("event");
    EXPECT_EQ(entry_hash(erased), sealed);
    EXPECT_EQ(entry_hash(entry), sealed) << "the hash it already holds is ignored";

    for (const char* key : {"v", "op", "at", "id", "event_sha256", "prev_hash"}) {
        Json changed = entry;
        changed[key] = "changed";
        EXPECT_NE(entry_hash(changed), sealed) << key;
        Json removed = entry;
        removed.erase(key);
        EXPECT_NE(entry_hash(removed), sealed) << key;
    }
    Json extra = entry;
    extra["note"] = 1;
    EXPECT_NE(entry_hash(extra), sealed);
}

TEST(EvidenceEntry, UnflagEntryHasExactlySixKeysInStoredOrder) {
    // With no event the entry holds only at, hash, id, op, prev_hash and v, and the expected line
    // shows them in sorted key order.
    Json entry = build_entry("unflag", "k", std::nullopt, test::at_ms(1797072645123), GENESIS_HASH);
    std::string line = canonical_json(entry);
    // rfind from position 0 returning 0 is a starts-with check.
    EXPECT_EQ(line.rfind("{\"at\":\"2026-12-12T10:50:45.123Z\",\"hash\":\"", 0), 0u);
    EXPECT_NE(line.find("\",\"id\":\"k\",\"op\":\"unflag\",\"prev_hash\":\"" + std::string(GENESIS_HASH) +
                        "\",\"v\":2}"),
              std::string::npos);
    EXPECT_EQ(entry.size(), 6u);
}

TEST(EvidenceEntry, TimesAreTruncatedToMilliseconds) {
    using namespace std::chrono;
    // The added 999 microseconds is dropped, not rounded: the millisecond field stays at 999.
    UtcTime t = test::at_ms(1797072645999) + microseconds(999);
    EXPECT_EQ(format_utc_millis(t), "2026-12-12T10:50:45.999Z");
    EXPECT_EQ(format_utc_millis(test::at_ms(0)), "1970-01-01T00:00:00.000Z");
    // The %3f specifier yields exactly three millisecond digits.
    EXPECT_EQ(format_utc_stamp(test::at_ms(1797072645123), "%Y%m%d-%H%M%S%3fZ"), "20261212-105045123Z");
}

TEST(EvidenceEntry, DigestTextIsSixtyFourLowerCaseHexDigits) {
    EXPECT_TRUE(is_digest_text(GENESIS_HASH));
    EXPECT_FALSE(is_digest_text(std::string(63, 'a')));
    EXPECT_FALSE(is_digest_text(std::string(64, 'A')));
    EXPECT_FALSE(is_digest_text(std::string(64, 'g')));
    // The length-3 constructor keeps the leading zero byte, so each of the three bytes becomes two
    // lower-case hex digits.
    EXPECT_EQ(hex_lower(std::string("\x00\xff\x10", 3)), "00ff10");
}

}  // namespace
}  // namespace quillmar::store
