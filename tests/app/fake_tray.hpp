/*
 * Stands in for the tray host: menu items are kept by id so a test can read their text back, the
 * options of a successful build_tray are kept, and fail_item, unreachable and fail_build make
 * creating that one item, reaching the desktop or building the tray fail.
 */
#pragma once
// A tray host that keeps what it was given and fails where a test says.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/tray.hpp"

namespace quillmar::app::testing {

class FakeItem final : public framework::TrayMenuItem {
public:
    FakeItem(std::string id, std::string text) : id_(std::move(id)), text(std::move(text)) {}
    std::string id() const override { return id_; }
    Status set_text(std::string_view t) override {
        text = t;
        return {};
    }
    std::string id_;
    std::string text;
};

class FakeTrayHost final : public framework::TrayHost {
public:
    Result<std::shared_ptr<framework::TrayMenuItem>> create_menu_item(std::string id, std::string text) override {
        if (fail_item == id) return fail("no menu item");
        auto item = std::make_shared<FakeItem>(id, text);
        // A later item with the same id replaces the earlier one.
        items[id] = item;
        return item;
    }
    std::optional<framework::TrayImage> default_window_icon() override { return icon; }
    Status reach_desktop() override {
        if (unreachable) return fail(*unreachable);
        return {};
    }
    Status build_tray(framework::TrayIconOptions o) override {
        if (fail_build) return fail("no tray");
        options = std::move(o);
        built = true;
        return {};
    }
    // at throws when no item with that id was created.
    std::string text(const std::string& id) { return items.at(id)->text; }

    std::map<std::string, std::shared_ptr<FakeItem>> items;
    // A 2 by 2 image in 16 bytes, so four bytes per pixel, every byte 0xFF.
    std::optional<framework::TrayImage> icon = framework::TrayImage{std::vector<std::uint8_t>(16, 0xFF), 2, 2};
    std::string fail_item;
    std::optional<std::string> unreachable;  // why the desktop's tray cannot be reached
    bool fail_build = false;
    // Set only by a successful build_tray.
    bool built = false;
    framework::TrayIconOptions options;
};

}  // namespace quillmar::app::testing
