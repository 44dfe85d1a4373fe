#include "game/ui/theme.hpp"

#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>

#include <stb_truetype.h>

#include "engine/core/files.hpp"
#include "game/assets/game_data.hpp"

namespace quillmere::ui {

namespace {

std::string& root_storage() {
    static std::string root;
    return root;
}

struct font_file {
    ImFont* font_set::*slot;
    const char* file;
    float pixels;
};

// In load order, which is also the order of the atlas entries.
constexpr std::array<font_file, 8> font_files{{
    {&font_set::title, "CinzelDecorative-Bold.ttf", 60.0f},
    {&font_set::heading, "Cinzel-SemiBold.ttf", 22.0f},
    {&font_set::button, "Cinzel-SemiBold.ttf", 15.0f},
    {&font_set::label, "Cinzel-Regular.ttf", 13.0f},
    {&font_set::body, "CrimsonPro-Regular.ttf", 18.0f},
    {&font_set::small, "CrimsonPro-Regular.ttf", 16.0f},
    {&font_set::default_, "CrimsonPro-Regular.ttf", 17.0f},
    {&font_set::window_title, "Cinzel-SemiBold.ttf", 15.0f},
}};

// ImGui's atlas build gives up on the whole atlas (and the next frame fails) when one font's
// tables cannot be read: a file stb_truetype cannot open is left out here instead.
bool readable_truetype(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 16 || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    const int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0 || static_cast<std::size_t>(offset) + 12 > bytes.size()) {
        return false;
    }
    // The table directory must lie inside the file before stb_truetype walks it.
    const std::size_t tables = (std::size_t{data[offset + 4]} << 8) | data[offset + 5];
    if (static_cast<std::size_t>(offset) + 12 + tables * 16 > bytes.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tables; ++i) {
        const unsigned char* entry = data + offset + 12 + i * 16;
        const auto read32 = [](const unsigned char* p) {
            return (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) | p[3];
        };
        if (read32(entry + 8) + read32(entry + 12) > bytes.size()) {
            return false;
        }
    }
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data, offset) != 0;
}

struct theme_colour {
    ImGuiCol index;
    std::uint8_t r, g, b;
    float a;
};

constexpr std::array<theme_colour, ImGuiCol_COUNT> theme_colours{{
    {ImGuiCol_Text, 244, 232, 208, 1.0f},
    {ImGuiCol_TextDisabled, 160, 144, 116, 1.0f},
    {ImGuiCol_WindowBg, 19, 15, 12, 0.94f},
    {ImGuiCol_ChildBg, 0, 0, 0, 0.0f},
    {ImGuiCol_PopupBg, 18, 14, 11, 0.97f},
    {ImGuiCol_Border, 214, 178, 98, 0.55f},
    {ImGuiCol_BorderShadow, 0, 0, 0, 0.0f},
    {ImGuiCol_FrameBg, 8, 7, 6, 0.85f},
    {ImGuiCol_FrameBgHovered, 32, 25, 18, 1.0f},
    {ImGuiCol_FrameBgActive, 46, 36, 23, 1.0f},
    {ImGuiCol_TitleBg, 26, 20, 15, 1.0f},
    {ImGuiCol_TitleBgActive, 38, 28, 18, 1.0f},
    {ImGuiCol_TitleBgCollapsed, 18, 14, 11, 0.8f},
    {ImGuiCol_MenuBarBg, 26, 20, 15, 1.0f},
    {ImGuiCol_ScrollbarBg, 0, 0, 0, 0.2f},
    {ImGuiCol_ScrollbarGrab, 128, 102, 58, 0.8f},
    {ImGuiCol_ScrollbarGrabHovered, 178, 148, 82, 0.9f},
    {ImGuiCol_ScrollbarGrabActive, 214, 178, 98, 1.0f},
    {ImGuiCol_CheckMark, 250, 222, 150, 1.0f},
    {ImGuiCol_SliderGrab, 184, 142, 72, 1.0f},
    {ImGuiCol_SliderGrabActive, 250, 222, 150, 1.0f},
    {ImGuiCol_Button, 44, 35, 27, 1.0f},
    {ImGuiCol_ButtonHovered, 92, 64, 34, 1.0f},
    {ImGuiCol_ButtonActive, 132, 90, 40, 1.0f},
    {ImGuiCol_Header, 78, 55, 31, 0.8f},
    {ImGuiCol_HeaderHovered, 108, 74, 36, 0.9f},
    {ImGuiCol_HeaderActive, 140, 97, 42, 1.0f},
    {ImGuiCol_Separator, 214, 178, 98, 0.35f},
    {ImGuiCol_SeparatorHovered, 214, 178, 98, 0.7f},
    {ImGuiCol_SeparatorActive, 214, 178, 98, 1.0f},
    {ImGuiCol_ResizeGrip, 214, 178, 98, 0.15f},
    {ImGuiCol_ResizeGripHovered, 214, 178, 98, 0.45f},
    {ImGuiCol_ResizeGripActive, 214, 178, 98, 0.75f},
    {ImGuiCol_Tab, 30, 24, 18, 1.0f},
    {ImGuiCol_TabHovered, 108, 74, 36, 1.0f},
    {ImGuiCol_TabActive, 78, 55, 31, 1.0f},
    {ImGuiCol_TabUnfocused, 22, 18, 14, 1.0f},
    {ImGuiCol_TabUnfocusedActive, 44, 33, 22, 1.0f},
    {ImGuiCol_PlotLines, 214, 178, 98, 1.0f},
    {ImGuiCol_PlotLinesHovered, 250, 222, 150, 1.0f},
    {ImGuiCol_PlotHistogram, 214, 178, 98, 1.0f},
    {ImGuiCol_PlotHistogramHovered, 250, 222, 150, 1.0f},
    {ImGuiCol_TableHeaderBg, 38, 28, 18, 1.0f},
    {ImGuiCol_TableBorderStrong, 214, 178, 98, 0.45f},
    {ImGuiCol_TableBorderLight, 214, 178, 98, 0.2f},
    {ImGuiCol_TableRowBg, 0, 0, 0, 0.0f},
    {ImGuiCol_TableRowBgAlt, 255, 255, 255, 0.03f},
    {ImGuiCol_TextSelectedBg, 214, 178, 98, 0.3f},
    {ImGuiCol_DragDropTarget, 250, 222, 150, 0.9f},
    {ImGuiCol_NavHighlight, 214, 178, 98, 1.0f},
    {ImGuiCol_NavWindowingHighlight, 250, 222, 150, 0.7f},
    {ImGuiCol_NavWindowingDimBg, 0, 0, 0, 0.4f},
    {ImGuiCol_ModalWindowDimBg, 0, 0, 0, 0.5f},
}};

constexpr bool colours_in_enum_order() {
    for (std::size_t i = 0; i < theme_colours.size(); ++i) {
        if (theme_colours[i].index != static_cast<ImGuiCol>(i)) return false;
    }
    return true;
}
static_assert(ImGuiCol_COUNT == 53 && colours_in_enum_order(), "one theme row per ImGui colour, in ImGui's order");

}  // namespace

font_set& fonts() {
    static font_set set;
    return set;
}

const std::string& assets_root() { return root_storage(); }

ImFont* load_font(ImFontAtlas* atlas, const std::string& path, float pixel_size) {
    if (!atlas || !asset_exists(path)) {
        return nullptr;
    }
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 2;
    const std::optional<std::string> bytes = orv::files::read(path);
    if (!bytes || bytes->empty() || !readable_truetype(*bytes)) {
        return nullptr;
    }
    void* data = IM_ALLOC(bytes->size());
    std::memcpy(data, bytes->data(), bytes->size());
    // The atlas owns and frees the buffer.
    return atlas->AddFontFromMemoryTTF(data, static_cast<int>(bytes->size()), pixel_size, &config);
}

bool load_fonts(const std::string& root) {
    if (&root != &root_storage()) {
        root_storage() = root;
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    bool was_built = false;
    if (atlas->Fonts.empty()) {
        atlas->AddFontDefault();
    } else {
        was_built = atlas->IsBuilt();
    }
    font_set& set = fonts();
    for (const font_file& f : font_files) {
        const std::string path = (std::filesystem::path(root_storage()) / "ui" / "fonts" / f.file).string();
        set.*f.slot = load_font(atlas, path, f.pixels);
    }
    return was_built;
}

ImU32 palette_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha) {
    const float a = alpha * ImGui::GetStyle().Alpha;
    std::uint32_t byte = 0;
    if (a > 1.0f) {
        byte = 255;
    } else if (a > 0.0f) {
        byte = static_cast<std::uint32_t>(a * 255.0f);
    }
    return IM_COL32(r, g, b, byte);
}

ImU32 gold(float alpha) { return palette_colour(214, 178, 98, alpha); }
ImU32 gold_bright(float alpha) { return palette_colour(250, 222, 150, alpha); }
ImU32 gold_dim(float alpha) { return palette_colour(128, 102, 58, alpha); }
ImU32 text_color(float alpha) { return palette_colour(244, 232, 208, alpha); }
ImU32 text_muted(float alpha) { return palette_colour(172, 156, 128, alpha); }
ImU32 warning_color(float alpha) { return palette_colour(236, 128, 104, alpha); }

void apply_theme() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(14, 10);
    style.WindowRounding = 12;
    style.WindowBorderSize = 1;
    style.WindowTitleAlign = ImVec2(0.5f, 0.5f);
    style.ChildRounding = 8;
    style.ChildBorderSize = 1;
    style.PopupRounding = 8;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(10, 4);
    style.FrameRounding = 10;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(8, 6);
    style.ItemInnerSpacing = ImVec2(6, 4);
    style.CellPadding = ImVec2(6, 4);
    style.ScrollbarSize = 9;
    style.ScrollbarRounding = 9;
    style.GrabMinSize = 10;
    style.GrabRounding = 10;
    style.TabRounding = 8;
    for (const theme_colour& c : theme_colours) {
        style.Colors[c.index] = ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a);
    }
    if (fonts().default_) {
        ImGui::GetIO().FontDefault = fonts().default_;
    }
}

}  // namespace quillmere::ui
