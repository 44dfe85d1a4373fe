#pragma once
// Every picture the UI loads from below the asset root, by its path there: the one list the
// loaders, the build's picture maker (qm-ui-images) and the test of the built assets all read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmere::ui {

enum class ui_picture : std::uint8_t {
    emblem,
    app_icon,
    sign_in_backdrop,
    cursor_default,
    cursor_attack,
    cursor_question,
    cursor_cannot_use,
    toolbar_town,
    toolbar_skills,
    toolbar_bag,
    toolbar_store,
    toolbar_options,
    upgrade_glow_0,
    upgrade_glow_1,
    upgrade_glow_2,
    upgrade_glow_3,
};

struct ui_picture_file {
    ui_picture picture;
    const char* path;  // below the asset root, '/' separated
};

// In the order of ui_picture.
inline constexpr std::array<ui_picture_file, 16> ui_picture_files{{
    {ui_picture::emblem, "ui/emblem.png"},
    {ui_picture::app_icon, "ui/app-icon.png"},
    {ui_picture::sign_in_backdrop, "ui/login.png"},
    {ui_picture::cursor_default, "ui/magic-cursors-pack/24x24px/Cursor Default.png"},
    {ui_picture::cursor_attack, "ui/magic-cursors-pack/24x24px/Cursor Attack Red.png"},
    {ui_picture::cursor_question, "ui/magic-cursors-pack/24x24px/Cursor Question Green.png"},
    {ui_picture::cursor_cannot_use, "ui/magic-cursors-pack/24x24px/Cursor Cannot Use.png"},
    {ui_picture::toolbar_town, "ui/fantasy-rpg-toolbar-icons/png-64/toolbar/01-return-to-town.png"},
    {ui_picture::toolbar_skills, "ui/fantasy-rpg-toolbar-icons/png-64/toolbar/02-skill-and-stats.png"},
    {ui_picture::toolbar_bag, "ui/fantasy-rpg-toolbar-icons/png-64/toolbar/03-bag.png"},
    {ui_picture::toolbar_store, "ui/fantasy-rpg-toolbar-icons/png-64/toolbar/05-store.png"},
    {ui_picture::toolbar_options, "ui/fantasy-rpg-toolbar-icons/png-64/toolbar/06-options.png"},
    {ui_picture::upgrade_glow_0, "ui/upgrade-glow-0.png"},
    {ui_picture::upgrade_glow_1, "ui/upgrade-glow-1.png"},
    {ui_picture::upgrade_glow_2, "ui/upgrade-glow-2.png"},
    {ui_picture::upgrade_glow_3, "ui/upgrade-glow-3.png"},
}};

constexpr bool ui_picture_files_in_order() {
    for (std::size_t i = 0; i < ui_picture_files.size(); ++i) {
        if (static_cast<std::size_t>(ui_picture_files[i].picture) != i) return false;
    }
    return true;
}
static_assert(ui_picture_files_in_order() && ui_picture_files.back().picture == ui_picture::upgrade_glow_3,
              "one row per picture, in the enum's order");

constexpr const char* ui_picture_path(ui_picture picture) {
    return ui_picture_files[static_cast<std::size_t>(picture)].path;
}

// <asset root>/<path>.
inline std::string ui_picture_file_path(const std::string& asset_root, ui_picture picture) {
    return asset_root + "/" + ui_picture_path(picture);
}

// The altar's picture of an upgrade at `level`, held to 0..3.
constexpr ui_picture upgrade_glow(int level) {
    const int held = level < 0 ? 0 : level > 3 ? 3 : level;
    return static_cast<ui_picture>(static_cast<int>(ui_picture::upgrade_glow_0) + held);
}

}  // namespace quillmere::ui
