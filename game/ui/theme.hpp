#pragma once
// The UI's look: the dark bronze-and-gold theme, the palette every widget builds its colours
// from, and the eight TrueType fonts the widgets pick from. Shared by the game and the launcher.
#include <cstdint>
#include <string>

#include <imgui.h>

namespace quillmere::ui {

// Null slots (missing font files) mean "ImGui's current font" to every widget.
struct font_set {
    ImFont* title = nullptr;         // big front-screen heading, the logo's title word
    ImFont* heading = nullptr;       // panel titles, the logo's spaced letters
    ImFont* button = nullptr;        // captions of framed buttons
    ImFont* body = nullptr;          // body text and text-field contents
    ImFont* small = nullptr;         // link buttons
    ImFont* label = nullptr;         // section and field labels, tab buttons
    ImFont* default_ = nullptr;      // ImGui's default font ("default" is a keyword)
    ImFont* window_title = nullptr;  // the title in themed windows' title bars
};

// The process-wide font set.
font_set& fonts();

// The font atlas is at most this many pixels a side (and at most the GL's largest texture), and
// the fonts' letters may take this share of it: about what the packer fills.
inline constexpr std::int32_t font_atlas_side_cap = 4096;
inline constexpr double font_atlas_packed_share = 0.8;

// The assets root `load_fonts` was given (empty before); the logo finds its emblem under it.
const std::string& assets_root();

// Adds the eight fonts from <root>/ui/fonts to ImGui's atlas (ImGui's built-in font first when
// the atlas was empty), each with every character its file draws, and the DejaVu Serif files
// there merged in for the letters it lacks (Greek, Cyrillic...). True when the atlas texture had
// been built before the call: the renderer must then rebuild its font texture.
bool load_fonts(const std::string& root);
// The same, building the atlas at once to keep it within `largest_side` pixels a side (the
// current GL context's limit above; 0: no limit, built when first drawn). An atlas that would be
// larger keeps only ImGui's default (Western) letters.
bool load_fonts_within(const std::string& root, std::int32_t largest_side);
// One TrueType file added to the atlas at that pixel size with every character it draws; null
// when missing, empty or unreadable.
ImFont* load_font(ImFontAtlas* atlas, const std::string& path, float pixel_size);

// ImGui's style sizes and all of its colours, and the default font when it loaded.
void apply_theme();

// A packed colour from RGB bytes and an alpha fraction: the fraction times ImGui's global style
// alpha, clamped to 0..1, times 255 truncated.
ImU32 palette_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha);

ImU32 gold(float alpha);
ImU32 gold_bright(float alpha);
ImU32 gold_dim(float alpha);
ImU32 text_color(float alpha);
ImU32 text_muted(float alpha);
ImU32 warning_color(float alpha);

// The font, or ImGui's current font when it is null.
inline ImFont* font_or_current(ImFont* font) { return font ? font : ImGui::GetFont(); }

}  // namespace quillmere::ui
