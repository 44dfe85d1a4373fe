#include "game/ui/theme.hpp"

#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <stb_truetype.h>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"
#include "game/assets/game_data.hpp"
#include "game/ui/font_coverage.hpp"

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
    const char* fallback;  // merged in for the letters `file` lacks (Greek, Cyrillic...); null: none
};

constexpr const char* serif_fallback = "DejaVuSerif.ttf";
constexpr std::int32_t atlas_side_cap = 4096;
constexpr const char* bold_fallback = "DejaVuSerif-Bold.ttf";

// In load order, which is also the order of the atlas entries. The title font only ever shows
// the game's own name, so it takes no fallback.
constexpr std::array<font_file, 8> font_files{{
    {&font_set::title, "CinzelDecorative-Bold.ttf", 60.0f, nullptr},
    {&font_set::heading, "Cinzel-SemiBold.ttf", 22.0f, bold_fallback},
    {&font_set::button, "Cinzel-SemiBold.ttf", 15.0f, bold_fallback},
    {&font_set::label, "Cinzel-Regular.ttf", 13.0f, serif_fallback},
    {&font_set::body, "CrimsonPro-Regular.ttf", 18.0f, serif_fallback},
    {&font_set::small, "CrimsonPro-Regular.ttf", 16.0f, serif_fallback},
    {&font_set::default_, "CrimsonPro-Regular.ttf", 17.0f, serif_fallback},
    {&font_set::window_title, "Cinzel-SemiBold.ttf", 15.0f, bold_fallback},
}};

// A font file as read once per `load_fonts`: its bytes and the characters it draws.
struct font_data {
    std::string bytes;
    std::vector<code_range> coverage;
};

// What ImGui's atlas can take of a coverage: nothing below the space, nothing its 16-bit
// characters cannot hold, and never the replacement character, so that letters no font has
// show as '?'.
std::vector<code_range> loadable(const std::vector<code_range>& ranges) {
    std::vector<code_range> out;
    for (const code_range& r : ranges) {
        const std::uint32_t first = std::max<std::uint32_t>(r.first, 0x20);
        const std::uint32_t last = std::min<std::uint32_t>(r.last, 0xFFFF);
        if (first <= std::min<std::uint32_t>(last, 0xFFFC)) out.push_back({first, std::min<std::uint32_t>(last, 0xFFFC)});
        if (std::max<std::uint32_t>(first, 0xFFFE) <= last) out.push_back({std::max<std::uint32_t>(first, 0xFFFE), last});
    }
    return out;
}

std::uint64_t code_count(const std::vector<code_range>& ranges) {
    std::uint64_t n = 0;
    for (const code_range& r : ranges) n += r.last - r.first + 1;
    return n;
}

// ImGui keeps pointers to glyph ranges for as long as its atlas lives, and a later call may add
// to the same atlas: ranges made here stay for the whole run (a few kilobytes a call).
const ImWchar* keep_ranges(const std::vector<code_range>& ranges) {
    static std::deque<std::vector<ImWchar>> kept;
    std::vector<ImWchar>& out = kept.emplace_back();
    for (const code_range& r : ranges) {
        out.push_back(static_cast<ImWchar>(r.first));
        out.push_back(static_cast<ImWchar>(r.last));
    }
    out.push_back(0);
    return out.data();
}

// A merged fallback left without letters: all it has, its font has already.
constexpr ImWchar nothing_new[] = {0x20, 0x20, 0};
// Western letters: ImGui's default ranges and the ellipsis, which the UI ends a cut text with.
constexpr ImWchar western[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0};

// One atlas entry: a file at a size with the characters it brings (empty: the Western letters),
// merged into the entry before it or a font of its own.
struct planned_font {
    const font_data* file = nullptr;
    float pixels = 0.0f;
    std::vector<code_range> ranges;
    bool merge = false;
};

// The fallback's many letters take a quarter of the room without oversampling.
int oversampling(const planned_font& p) { return p.merge ? 1 : 2; }

// Roughly the atlas pixels an entry takes: packed glyphs need about 0.4 of size squared each,
// times the oversampling (measured on the bundled fonts).
double estimated_pixels(const planned_font& p) {
    const double glyphs = p.ranges.empty() ? 190.0 : static_cast<double>(code_count(p.ranges));
    const double o = oversampling(p);
    return 0.4 * glyphs * p.pixels * p.pixels * o * o;
}

ImFont* add_font(ImFontAtlas* atlas, const planned_font& p) {
    ImFontConfig config;
    config.OversampleH = oversampling(p);
    config.OversampleV = oversampling(p);
    config.MergeMode = p.merge;
    const std::string& bytes = p.file->bytes;
    void* data = IM_ALLOC(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    const ImWchar* ranges = p.ranges.empty() ? western : keep_ranges(p.ranges);
    // The atlas owns and frees the buffer.
    return atlas->AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), p.pixels, &config, ranges);
}

// The largest texture side the current GL context takes; 0 without a context.
std::int32_t gl_texture_limit() {
    if (!glfwGetCurrentContext()) return 0;
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side;
}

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

namespace {

// The file when it exists and is a font the atlas can take; otherwise nothing.
std::optional<font_data> read_font(const std::string& path) {
    if (!asset_exists(path)) return std::nullopt;
    std::optional<std::string> bytes = orv::files::read(path);
    if (!bytes || bytes->empty() || !readable_truetype(*bytes)) return std::nullopt;
    font_data file{std::move(*bytes), {}};
    file.coverage = font_coverage(file.bytes);
    return file;
}

// Western letters only: what an atlas too large for the GL is cut back to.
void western_only(std::vector<planned_font>& plan) {
    for (planned_font& p : plan) p.ranges.clear();
    std::erase_if(plan, [](const planned_font& p) { return p.merge; });
}

}  // namespace

ImFont* load_font(ImFontAtlas* atlas, const std::string& path, float pixel_size) {
    if (!atlas) return nullptr;
    const std::optional<font_data> file = read_font(path);
    return file ? add_font(atlas, planned_font{&*file, pixel_size, loadable(file->coverage), false}) : nullptr;
}

bool load_fonts(const std::string& root) { return load_fonts_within(root, gl_texture_limit()); }

bool load_fonts_within(const std::string& root, std::int32_t largest_side) {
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
    // Only as high as the glyphs need: the fallback's letters make a tall atlas.
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    std::map<std::string, std::optional<font_data>> files;
    const auto file = [&files](const char* name) -> const font_data* {
        auto found = files.find(name);
        if (found == files.end()) {
            const std::string path = (std::filesystem::path(root_storage()) / "ui" / "fonts" / name).string();
            found = files.emplace(name, read_font(path)).first;
        }
        return found->second ? &*found->second : nullptr;
    };
    // Each font with every character its file draws, then the fallback for the letters it lacks.
    std::vector<planned_font> plan;
    std::array<bool, font_files.size()> loaded{};
    for (std::size_t i = 0; i < font_files.size(); ++i) {
        const font_file& f = font_files[i];
        const font_data* own = file(f.file);
        loaded[i] = own != nullptr;
        if (!own) continue;
        plan.push_back({own, f.pixels, loadable(own->coverage), false});
        const font_data* fallback = f.fallback ? file(f.fallback) : nullptr;
        if (!fallback || own->coverage.empty()) continue;
        std::vector<code_range> missing = loadable(ranges_minus(fallback->coverage, own->coverage));
        if (!missing.empty()) plan.push_back({fallback, f.pixels, std::move(missing), true});
    }

    // The atlas stays within the GL's largest texture and 4096 pixels a side (64 MB as ImGui hands
    // it over): fonts whose letters would not fit keep the Western letters.
    const double side = largest_side > 0 ? std::min(largest_side, atlas_side_cap) : atlas_side_cap;
    double pixels = 0.0;
    for (const planned_font& p : plan) pixels += estimated_pixels(p);
    const bool cut = pixels > 0.8 * side * side;
    if (cut) western_only(plan);

    const int first_config = atlas->ConfigData.Size;
    std::vector<ImFont*> added;
    for (const planned_font& p : plan) {
        ImFont* font = add_font(atlas, p);
        if (!p.merge) added.push_back(font);
    }
    for (std::size_t i = 0, own = 0; i < font_files.size(); ++i) {
        fonts().*font_files[i].slot = loaded[i] ? added[own++] : nullptr;
    }
    // With a GL to upload to, the atlas is built now to make sure.
    bool too_large = false;
    if (!cut && largest_side > 0 && first_config < atlas->ConfigData.Size) {
        atlas->Build();
        too_large = atlas->TexWidth > side || atlas->TexHeight > side;
        if (too_large) {
            for (int i = first_config; i < atlas->ConfigData.Size; ++i) {
                ImFontConfig& config = atlas->ConfigData[i];
                config.GlyphRanges = config.MergeMode ? nothing_new : western;
            }
            atlas->ClearTexData();
            atlas->Build();
        }
    }
    if (cut || too_large) {
        orv::log_warning("ui: the fonts' letters would outgrow a texture of", static_cast<int>(side),
                         "pixels a side: only Western letters are drawn");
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
