/*
 * Turns the generated configuration tables into the framework's values: a lookup of window
 * definitions by label, a strict "X.Y.Z" version parser, the assembled application context and the
 * web view's data folder. build_app_context reads the generated constants and keeps only the
 * windows marked configured. It throws when the version or the plugin JSON does not parse.
 * window_definition serves later lookups from the same table.
 */
#include "framework/context.hpp"

#include <charconv>
#include <stdexcept>

#include "config.generated.hpp"
#include "core/user_folders.hpp"
#include "logger.hpp"

namespace quillmar::framework {
namespace {
constexpr std::string_view LOG_TARGET = "quillmar_lib::framework::context";

WindowDefinition to_definition(const generated::WindowRow& row) {
    WindowDefinition d;
    d.label = std::string(row.label);
    d.page = std::string(row.page);
    d.title = std::string(row.title);
    d.width = row.width;
    d.height = row.height;
    // A limit is kept when either side is positive, with the other side as given: a row with
    // minimum 400 by 0 gives min_size (400, 0), and both zero means no limit.
    if (row.min_width > 0 || row.min_height > 0) d.min_size = std::pair{row.min_width, row.min_height};
    if (row.max_width > 0 || row.max_height > 0) d.max_size = std::pair{row.max_width, row.max_height};
    d.resizable = row.resizable;
    d.visible = row.visible;
    d.decorations = row.decorations;
    d.focused = row.focused;
    d.configured = row.configured;
    return d;
}

}  // namespace

// Linear search over the generated table; the first row whose label matches wins, whether or not
// it is configured.
std::optional<WindowDefinition> window_definition(std::string_view label) {
    for (const auto& row : generated::WINDOWS)
        if (row.label == label) return to_definition(row);
    return std::nullopt;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (p == end || *p < '0' || *p > '9') return std::nullopt;
        // Rejects "01.2.3" but still allows a lone "0" part, as in "0.4.1".
        if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;  // no leading zeros
        auto [next, ec] = std::from_chars(p, end, *parts[i]);
        // Also catches a part too large for 64 bits, which from_chars reports as out of range.
        if (ec != std::errc{}) return std::nullopt;
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    // Trailing text fails the parse, so "1.2.3-beta" and "1.2.3 " both give none.
    if (p != end) return std::nullopt;
    return v;
}

ApplicationContext build_app_context() {
    ApplicationContext ctx;
    ctx.product_name = std::string(generated::PRODUCT_NAME);
    ctx.identifier = std::string(generated::IDENTIFIER);
    for (const auto& row : generated::WINDOWS)
        if (row.configured) ctx.windows.push_back(to_definition(row));
    ctx.csp = std::string(generated::CSP);
    ctx.dev_url = std::string(generated::DEV_URL);
    ctx.frontend_dist = std::string(generated::FRONTEND_DIST);
    ctx.icons = {std::string(generated::ICON)};
    ctx.freeze_prototype = generated::FREEZE_PROTOTYPE;
    ctx.plugins = nlohmann::ordered_json::parse(generated::PLUGINS_JSON);
    ctx.assets = &embedded_assets();
    // The icon is drawn from the embedded page icon by the window layer; none here
    // means the tray is skipped, which is the documented fallback.
    ctx.default_window_icon = std::nullopt;
    auto version = parse_semantic_version(generated::VERSION);
    if (!version) throw std::runtime_error("the configured version does not parse");
    ctx.package = PackageInfo{std::string(generated::PRODUCT_NAME), *version, std::string(generated::VERSION),
                              std::string(generated::AUTHORS), std::string(generated::DESCRIPTION)};
    QM_DEBUG("Application context built: {} window(s), {} asset(s)", ctx.windows.size(), ctx.assets->entries().size());
    return ctx;
}

Result<std::filesystem::path> web_data_folder() {
    auto base = user_folders::known_folder(user_folders::KnownFolder::LocalAppData);
    if (!base) base = user_folders::temp_folder();
    // Both lookups failed; the error passed on is the one from the temporary folder.
    if (!base) return std::unexpected(base.error());
    return *base / "com.quillmar" / "webview";
}

}  // namespace quillmar::framework
