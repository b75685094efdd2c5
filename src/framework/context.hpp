#pragma once
// The configuration compiled into the program, gathered with the embedded
// assets and the permission table into one value when the application is built.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "framework/assets.hpp"

namespace quillmar::framework {

struct WindowDefinition {
    std::string label;
    std::string page;  // path of the embedded front-end, e.g. "index.html"
    std::string title;
    int width = 0, height = 0;
    std::optional<std::pair<int, int>> min_size;
    std::optional<std::pair<int, int>> max_size;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool focused = true;
    bool configured = false;  // created by the framework when the application starts
};

// The definition for `label` (`main` or `utility-alert`), if it has one.
std::optional<WindowDefinition> window_definition(std::string_view label);

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
};
// Parses "X.Y.Z" (no pre-release or build part); none when it does not parse.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string version_text;
    std::string authors;
    std::string description;
};

struct Icon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

struct ApplicationContext {
    std::string identifier;
    std::string product_name;
    std::vector<WindowDefinition> windows;  // the configured ones: `main`
    std::string csp;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> icons;
    bool freeze_prototype = true;
    nlohmann::ordered_json plugins;
    const AssetTable* assets = nullptr;
    std::optional<Icon> default_window_icon;
    PackageInfo package;
};

// Builds the context from the constants; a constant that does not parse is a
// fatal failure of the calling thread (it throws).
ApplicationContext build_app_context();

// The web view's own data folder (storage, cache): under the local application-data
// folder, else under the user's private temporary folder; fails when neither is
// available rather than use a folder other accounts could reach.
Result<std::filesystem::path> web_data_folder();

}  // namespace quillmar::framework
