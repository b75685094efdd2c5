/*
 * Tests the conversion of Windows event XML into event records, along with the scanning and
 * entity-decoding helpers it relies on. system_part and event_with build every fixture from one
 * fixed System block: record 81234, event id 7036, level 4, computer DESKTOP-1, and a channel that
 * defaults to System. Cases then vary only the body or replace one element of that block. The last
 * test checks both JSON forms of a record: one in fixed field order, one keyed alphabetically.
 */
#include <gtest/gtest.h>

#include "read/events/convert.hpp"

namespace quillmar::read::events {
namespace {

// extra lands inside System, after Computer. channel sets both the Channel element and, through
// event_with, the log it is compared against.
std::string system_part(const std::string& channel = "System", const std::string& extra = "") {
    return "<System><Provider Name='Service Control Manager' Guid='{555908d1}' EventSourceName='SCM'/>"
           "<EventID Qualifiers='16384'>7036</EventID><Level>4</Level>"
           "<TimeCreated SystemTime='2026-12-13T10:00:00.1234567Z'/><EventRecordID>81234</EventRecordID>"
           "<Channel>" +
           channel + "</Channel><Computer>DESKTOP-1</Computer>" + extra + "</System>";
}

std::string event_with(const std::string& body, const std::string& channel = "System") {
    return "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'>" + system_part(channel) + body +
           "</Event>";
}

// The message is built from each named or unnamed data value as "name: value", joined by " | ".
// Unnamed Data elements are numbered by their position, empty ones included.
TEST(EventConvert, MessageFixtures) {
    struct Case {
        const char* name;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {"named data", "<EventData><Data Name='ServiceName'>alpha</Data><Data Name='StartType'>2</Data></EventData>",
         "ServiceName: alpha | StartType: 2"},
        {"unnamed data counts empty ones", "<EventData><Data>a</Data><Data></Data><Data>c</Data></EventData>",
         "Param1: a | Param3: c"},
        {"user data after data",
         "<EventData><Data Name='x'>1</Data></EventData><UserData><EventXML xmlns='x'><Param1>one</Param1>"
         "<Param2>two</Param2></EventXML></UserData>",
         "x: 1 | Param1: one | Param2: two"},
        {"entities", "<EventData><Data Name='Path'>C:\\a &amp; b</Data></EventData>", "Path: C:\\a & b"},
        {"trimmed value", "<EventData><Data Name='v'>\n  spaced \t</Data></EventData>", "v: spaced"},
        {"self-closed and longer names passed over",
         "<EventData><Data Name='a'/><DataItem>z</DataItem><Data Name='b'>2</Data></EventData>", "b: 2"},
        {"data inside user data is named twice",
         "<UserData><Thing><Data Name='x'>1</Data></Thing></UserData>", "x: 1 | Data: 1"},
        {"comments and declarations skipped, text outside elements dropped",
         "<UserData>loose<?pi x?><!-- c --><A>in<B/>side</A>tail</UserData>", "A: in | A: side"},
        {"unclosed user data runs to the end", "<UserData><Q>w</Q>", "Q: w"},
    };
    for (const auto& c : cases) {
        // The arguments are the machine id "m", the log name read from, and the event XML.
        auto r = event_from_xml("m", "System", event_with(c.body));
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->message, c.message) << c.name;
    }
    // No data at all: the whole XML is the message.
    auto bare = event_with("<EventData>  </EventData>");
    // With no data values at all, the message falls back to the whole XML text.
    EXPECT_EQ(event_from_xml("m", "System", bare)->message, bare);
}

TEST(EventConvert, SystemFields) {
    auto r = event_from_xml("m", "System", event_with(""));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->v, 1u);
    // The id is machine:log:record, here "m:System:81234".
    EXPECT_EQ(r->id, "m:System:81234");
    EXPECT_EQ(r->record_id, "81234");
    EXPECT_EQ(r->log_name, "System");
    // Source channel and computer are left empty when the Channel element equals the log name.
    EXPECT_FALSE(r->source_channel);
    EXPECT_FALSE(r->computer);
    EXPECT_EQ(r->provider_name, "Service Control Manager");  // EventSourceName= is not Name=
    EXPECT_EQ(r->level_display_name, "Information");
    EXPECT_EQ(r->time_created, "2026-12-13T10:00:00.1234567Z");
    EXPECT_EQ(r->event_id, 7036u);

    auto app = event_from_xml("m", "Application", event_with("", "Application"));
    EXPECT_EQ(app->id, "m:Application:81234");

    // Read from one channel, logged to another.
    auto collected = event_from_xml("m", "Collected", event_with(""));
    EXPECT_EQ(collected->log_name, "Collected");
    EXPECT_EQ(collected->source_channel, "System");
    EXPECT_EQ(collected->computer, "DESKTOP-1");
    // The comparison is case-sensitive: "system" differs from log "System", so it is kept as a
    // source channel.
    auto other_case = event_from_xml("m", "System", event_with("", "system"));
    EXPECT_EQ(other_case->source_channel, "system");
}

TEST(EventConvert, NumbersLevelsAndRequiredElements) {
    // Replaces the first occurrence of replace_from in a fixture that has one unnamed Data value.
    // Each replace_from must appear in the fixture.
    auto with = [](const std::string& replace_from, const std::string& replace_to) {
        std::string xml = event_with("<EventData><Data>x</Data></EventData>");
        xml.replace(xml.find(replace_from), replace_from.size(), replace_to);
        return event_from_xml("m", "System", xml);
    };
    // A non-digit id gives 0, a leading + is accepted, and 4294967296 (2^32) overflows 32 bits and
    // gives 0. An empty or self-closed EventID, or a missing record id or Channel, fails the
    // conversion.
    EXPECT_EQ(with("<EventID Qualifiers='16384'>7036</EventID>", "<EventID>70x</EventID>")->event_id, 0u);
    EXPECT_EQ(with("<EventID Qualifiers='16384'>7036</EventID>", "<EventID>+12</EventID>")->event_id, 12u);
    EXPECT_EQ(with("<EventID Qualifiers='16384'>7036</EventID>", "<EventID>4294967296</EventID>")->event_id, 0u);
    EXPECT_FALSE(with("<EventID Qualifiers='16384'>7036</EventID>", "<EventID></EventID>"));
    EXPECT_FALSE(with("<EventID Qualifiers='16384'>7036</EventID>", "<EventID/>"));
    EXPECT_FALSE(with("<EventRecordID>81234</EventRecordID>", ""));
    EXPECT_FALSE(with("<Channel>System</Channel>", ""));

    // Levels 1 to 5 map to Critical through Verbose. A missing, non-numeric or 0 level reads as
    // Information, while an unmapped number such as 16 reads as Unknown.
    struct Level {
        const char* xml;
        const char* name;
    } levels[] = {{"<Level>16</Level>", "Unknown"}, {"", "Information"},      {"<Level>abc</Level>", "Information"},
                  {"<Level>1</Level>", "Critical"}, {"<Level>2</Level>", "Error"}, {"<Level>3</Level>", "Warning"},
                  {"<Level>5</Level>", "Verbose"},  {"<Level>0</Level>", "Information"}};
    for (const auto& l : levels) EXPECT_EQ(with("<Level>4</Level>", l.xml)->level_display_name, l.name) << l.xml;

    // A Provider without Name gives "Unknown"; a missing TimeCreated gives an empty string.
    EXPECT_EQ(with("<Provider Name='Service Control Manager' Guid='{555908d1}' EventSourceName='SCM'/>",
                   "<Provider Guid='{1}'/>")
                  ->provider_name,
              "Unknown");
    EXPECT_EQ(with("<TimeCreated SystemTime='2026-12-13T10:00:00.1234567Z'/>", "")->time_created, "");
}

// Decimal, hex (x or X) and +-signed references decode. Surrogates, zero and values above 0x10FFFF
// stay as written, and so do unknown, empty and overlong names. Decoding runs once, so &amp;lt;
// becomes &lt;. The text after & may be at most 9 characters: "#00000065" decodes, "#000000065"
// (10) does not.
TEST(EventConvert, Entities) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"&#65;&#x41;&#X41;&#+65;", "AAAA"},
        {"&#xD800;", "&#xD800;"},
        {"&#0;&#x0;&#00;", "&#0;&#x0;&#00;"},
        {"&#x110000;", "&#x110000;"},
        {"&unknown;", "&unknown;"},
        {"a & b", "a & b"},
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&amp;lt;", "&lt;"},
        {"&;", "&;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&verylongname;", "&verylongname;"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#000000065;", "&#000000065;"},  // name longer than 9 characters
        {"&#00000065;", "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_entities(c.in), c.out) << c.in;
}

// element_text needs the exact tag name, so Ab is skipped. It accepts Unicode white space after
// the name, looks only at the first match, and does not trim. tag_attribute needs a boundary
// before the name, so xName is skipped; an unquoted or unterminated value gives nullopt.
TEST(EventConvert, ScannerHelpers) {
    EXPECT_EQ(element_text("<Ab>x</Ab><A>y</A>", "A"), "y");
    EXPECT_EQ(element_text("<A\u00a0k='1'>y</A>", "A"), "y");  // no-break space counts as white space
    EXPECT_FALSE(element_text("<A k='1'/><A>y</A>", "A"));       // only the first match counts
    EXPECT_EQ(element_text("<A> y </A>", "A"), " y ");
    EXPECT_EQ(element_attribute("<T a='1' b=\"&lt;2\">", "T", "b"), "<2");
    EXPECT_EQ(element_attribute("<T/>", "T", "b"), std::nullopt);
    EXPECT_EQ(tag_attribute("<T xName='1' Name='2'", "Name"), "2");
    EXPECT_EQ(tag_attribute("<T Name=2 Name='3'", "Name"), std::nullopt);  // the search does not go on
    EXPECT_EQ(tag_attribute("<T Name='open", "Name"), std::nullopt);
    EXPECT_EQ(trim_white_space("\u3000 a b\u2029\n"), "a b");
}

TEST(EventConvert, JsonForms) {
    auto r = *event_from_xml("m", "Collected", event_with("<EventData><Data>q</Data></EventData>"));
    EXPECT_EQ(event_to_ordered_json(r).dump(),
              R"({"v":1,"id":"m:Collected:81234","record_id":"81234","log_name":"Collected","source_channel":"System",)"
              R"("computer":"DESKTOP-1","provider_name":"Service Control Manager","level_display_name":"Information",)"
              R"("time_created":"2026-12-13T10:00:00.1234567Z","event_id":7036,"message":"Param1: q"})");
    // event_to_value keys come out alphabetically, starting with computer, unlike the fixed order
    // of event_to_ordered_json.
    EXPECT_EQ(event_to_value(r).dump().substr(0, 32), R"({"computer":"DESKTOP-1","event_i)");
    auto own = *event_from_xml("m", "System", event_with(""));
    // Empty optional fields are left out of event_to_value.
    EXPECT_FALSE(event_to_value(own).contains("source_channel"));
    EXPECT_FALSE(event_to_value(own).contains("computer"));
}

}  // namespace
}  // namespace quillmar::read::events
