#pragma once
// The toolbox: a fixed catalogue of Windows administration tools compiled into
// the program, handed to the page whole (hidden items included).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmar::tools {

struct StaticToolboxItem {
    std::string_view id;
    std::string_view title;
    std::string_view category;
    std::string_view description;
    std::string_view type_;
    std::string_view command;
    std::int32_t hidden;
};

inline constexpr std::size_t TOOLBOX_ITEM_COUNT = 44;
extern const std::array<StaticToolboxItem, TOOLBOX_ITEM_COUNT> TOOLBOX_ITEMS;

struct ToolboxItem {
    std::string id;
    std::string title;
    std::string category;
    std::string description;
    std::string type_;
    std::string command;
    std::int32_t hidden = 0;
};

std::vector<ToolboxItem> owned_toolbox_items();
// The catalogue as the page receives it: an array of objects, `hidden` an integer.
nlohmann::ordered_json get_all_toolbox_items();
nlohmann::ordered_json toolbox_item_to_json(const ToolboxItem& item);

}  // namespace quillmar::tools
