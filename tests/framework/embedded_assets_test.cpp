/*
 * Checks the assets compiled into the program and the configuration the application context is
 * built from, pinning counts and lengths so that any change to them fails here.
 */
#include <gtest/gtest.h>

#include "framework/assets.hpp"
#include "framework/context.hpp"

namespace quillmar::framework {
namespace {

// Every key must be an absolute path that decodes. The page's script hashes must number exactly as
// many as the .js entries, so the two counts have to move together.
TEST(EmbeddedAssets, EveryFileDecodesAndBothEntryPagesExist) {
    const auto& assets = embedded_assets();
    ASSERT_FALSE(assets.entries().empty());
    size_t scripts = 0;
    for (const auto& e : assets.entries()) {
        EXPECT_TRUE(e.key.starts_with("/")) << e.key;
        EXPECT_TRUE(assets.get(e.key).has_value()) << e.key;
        if (e.key.ends_with(".js")) ++scripts;
    }
    EXPECT_TRUE(assets.get("/index.html"));
    EXPECT_TRUE(assets.get("/indexAlert.html"));
    EXPECT_TRUE(assets.get("/startup-check.js"));
    // One hash per script file, each "'sha256-" + 44 base64 characters + "'".
    auto hashes = assets.hashes("/index.html");
    EXPECT_EQ(hashes.size(), scripts);
    for (const auto& h : hashes) EXPECT_EQ(h.size(), 53u) << h;
}

// The updater keys are collected by iteration, so their expected order is the order the
// configuration keeps. The alerts window definition is found by label, while settings has none.
TEST(ApplicationContext, HoldsTheConfiguration) {
    auto ctx = build_app_context();
    EXPECT_EQ(ctx.identifier, "com.quillmar");
    EXPECT_EQ(ctx.package.version_text, "3.0.1");
    EXPECT_EQ(ctx.package.version.major, 3u);
    EXPECT_EQ(ctx.package.description.size(), 158u);
    EXPECT_EQ(ctx.csp.size(), 179u);
    ASSERT_EQ(ctx.windows.size(), 1u);
    EXPECT_EQ(ctx.windows[0].label, "main");
    EXPECT_FALSE(ctx.windows[0].decorations);
    EXPECT_EQ(ctx.windows[0].width, 800);
    EXPECT_TRUE(ctx.freeze_prototype);
    auto updater = ctx.plugins["updater"];
    std::vector<std::string> keys;
    for (auto it = updater.begin(); it != updater.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"active", "endpoints", "pubkey", "requireSignedVersion"}));
    EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
    auto alert = window_definition("utility-alert");
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->visible);
    EXPECT_EQ(alert->max_size, (std::pair{400, 99999}));
    EXPECT_FALSE(window_definition("settings"));
}

// Only three dot-separated decimal parts, with no leading zero and nothing around them, parse:
// 3.0.1 passes, while 03.0.1, 3.0.1-rc and a leading space do not.
TEST(SemanticVersion, ParsesOnlyPlainTriples) {
    EXPECT_TRUE(parse_semantic_version("3.0.1"));
    for (const char* bad : {"", "3", "3.0", "3.0.1.0", "03.0.1", "3.0.x", "3..1", "3.0.1-rc", " 3.0.1"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

}  // namespace
}  // namespace quillmar::framework
