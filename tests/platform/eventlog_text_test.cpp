// Escaping for the event store: XML text and attributes as Windows renders
// them, and the JSON string bodies of the store's lines.
#include <gtest/gtest.h>

#include "platform/sim/events/event_xml.hpp"
#include "platform/sim/events/text.hpp"

namespace quillmar::platform::sim::events {
namespace {

// Text escapes `&`, `<` and `>` but leaves quotes alone, while attributes also escape `'` and `"`.
// Backslashes and multi-byte UTF-8 pass through unchanged.
TEST(EventLogText, XmlEscapesOnlyWhatEachPlaceNeeds) {
    struct Case {
        std::string in, text, attribute;
    };
    const Case cases[] = {
        {"", "", ""},
        {"plain C:\\Windows\\System32", "plain C:\\Windows\\System32", "plain C:\\Windows\\System32"},
        {"a & b <c> 'q' \"d\"", "a &amp; b &lt;c&gt; 'q' \"d\"", "a &amp; b &lt;c&gt; &apos;q&apos; &quot;d&quot;"},
        {"&x<", "&amp;x&lt;", "&amp;x&lt;"},
        {">>'", "&gt;&gt;'", "&gt;&gt;&apos;"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        // Both outputs start with "[", which checks that the functions append to existing content
        // and keep it.
        std::string text = "[", attribute = "[";
        append_xml_text(text, c.in);
        append_xml_attribute(attribute, c.in);
        EXPECT_EQ(text, "[" + c.text) << c.in;
        EXPECT_EQ(attribute, "[" + c.attribute) << c.in;
    }
}

TEST(EventLogText, JsonBodiesRoundTrip) {
    struct Case {
        std::string in, body;
    };
    const Case cases[] = {
        {"", ""},
        {"<Event xmlns='x'>plain</Event>", "<Event xmlns='x'>plain</Event>"},
        {"C:\\Windows\t\"x\"\r\n", "C:\\\\Windows\\t\\\"x\\\"\\r\\n"},
        {std::string("\x01\x1f", 2) + "end", "\\u0001\\u001fend"},
        {"\\", "\\\\"},
        {"caf\xC3\xA9\x7f", "caf\xC3\xA9\x7f"},
    };
    for (const Case& c : cases) {
        std::string body;
        json_escape_append(body, c.in);
        EXPECT_EQ(body, c.body) << c.in;
        EXPECT_EQ(json_unescape(body), c.in) << c.in;
    }
    // A long run with specials far apart.
    const std::string long_text = std::string(5000, 'a') + "\"" + std::string(5000, 'b') + "\n";
    std::string body;
    json_escape_append(body, long_text);
    // Each of the two specials gains one backslash: 10002 input characters give 10004.
    EXPECT_EQ(body.size(), long_text.size() + 2);
    EXPECT_EQ(json_unescape(body), long_text);
}

}  // namespace
}  // namespace quillmar::platform::sim::events
