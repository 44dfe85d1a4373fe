#include "game/ui/theme.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "game/assets/game_data.hpp"
#include "game/ui/font_check.hpp"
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

// A font file as read once per `load_fonts`: its name, its bytes, the characters it draws and
// what drawing them costs.
struct font_data {
    std::string name;
    std::string bytes;
    std::vector<code_range> coverage;
    font_costs costs;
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

// ImGui keeps pointers to glyph ranges for as long as its atlas holds the fonts they were made
// for, and a later call may add to the same atlas: ranges made here stay until their atlas is
// found without fonts again (a few kilobytes a call).
std::map<const ImFontAtlas*, std::deque<std::vector<ImWchar>>>& kept_ranges() {
    static std::map<const ImFontAtlas*, std::deque<std::vector<ImWchar>>> kept;
    return kept;
}

void forget_ranges_of_empty(const ImFontAtlas* atlas) {
    if (atlas->ConfigData.empty()) kept_ranges().erase(atlas);
}

const ImWchar* keep_ranges(const ImFontAtlas* atlas, const std::vector<code_range>& ranges) {
    std::vector<ImWchar>& out = kept_ranges()[atlas].emplace_back();
    for (const code_range& r : ranges) {
        out.push_back(static_cast<ImWchar>(r.first));
        out.push_back(static_cast<ImWchar>(r.last));
    }
    out.push_back(0);
    return out.data();
}

// Western letters: ImGui's default ranges and the ellipsis, which the UI ends a cut text with.
constexpr ImWchar western_letters[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0};

// One atlas entry: a file at a size with the characters it brings (empty: the Western letters),
// merged into the entry before it or a font of its own.
struct planned_font {
    const font_data* file = nullptr;
    float pixels = 0.0f;
    std::vector<code_range> ranges;
    bool merge = false;
    std::size_t slot = 0;  // the font set's slot (of `font_files`) it draws, or merges into
};

// The fallback's many letters take a quarter of the room without oversampling.
int oversampling(const planned_font& p) { return p.merge ? 1 : 2; }

// What atlas entries cost, counted on their checked fonts: the atlas build's work and the
// texture's pixels.
struct entry_costs {
    std::uint64_t work = 0;
    double pixels = 0.0;
};

// Counts entries for a plan; those that name no characters draw ImGui's default (Western) ones.
class plan_counter {
public:
    explicit plan_counter(const ImWchar* defaults) {
        for (const ImWchar* r = defaults; r[0] != 0; r += 2) defaults_.push_back({r[0], r[1]});
    }

    entry_costs of(const planned_font& p) const {
        const std::vector<code_range>& codes = codes_of(p);
        return {p.file->costs.work(codes, p.pixels, oversampling(p)),
                static_cast<double>(p.file->costs.atlas_pixels(codes, p.pixels, oversampling(p)))};
    }
    // Whether the entry's file has a glyph for any character the entry asks the atlas for.
    bool draws_any(const planned_font& p) const { return p.file->costs.draws_any(codes_of(p)); }
    // The entries drawn from `file` (null: every one), or only its own with Western letters.
    entry_costs of(const std::vector<planned_font>& plan, const font_data* file, bool western = false) const {
        entry_costs sum;
        for (const planned_font& p : plan) {
            if (file != nullptr && p.file != file) continue;
            if (western && p.merge) continue;
            planned_font counted = p;
            if (western) counted.ranges.clear();
            const entry_costs one = of(counted);
            sum.work = one.work > UINT64_MAX - sum.work ? UINT64_MAX : sum.work + one.work;
            sum.pixels += one.pixels;
        }
        return sum;
    }

private:
    const std::vector<code_range>& codes_of(const planned_font& p) const {
        return p.ranges.empty() ? defaults_ : p.ranges;
    }

    std::vector<code_range> defaults_;
};

// What merged into a font left out goes with it.
void drop_orphaned_merges(std::vector<planned_font>& plan) {
    std::erase_if(plan, [&plan](const planned_font& merged) {
        return merged.merge && std::none_of(plan.begin(), plan.end(), [&merged](const planned_font& p) {
                   return !p.merge && p.slot == merged.slot;
               });
    });
}

// ImGui sets a font up only from a file that gives it a glyph: letters merged into a font whose
// own file gave none (every character past U+FFFF, say) land on a font never set up, and the atlas
// build crashes. A file that gives its fonts no character is left out with a line, as an
// unreadable one is, and ImGui's current font draws in its place.
void leave_out_letterless(std::vector<planned_font>& plan, const plan_counter& count, const char* why) {
    std::vector<const font_data*> letterless;
    for (const planned_font& p : plan) {
        if (p.merge || count.draws_any(p)) continue;
        if (std::find(letterless.begin(), letterless.end(), p.file) == letterless.end()) letterless.push_back(p.file);
    }
    for (const font_data* file : letterless) {
        std::erase_if(plan, [file](const planned_font& p) { return p.file == file && !p.merge; });
        orv::log_warning("ui: the font", file->name, "is left out:", why);
    }
    drop_orphaned_merges(plan);
}

constexpr const char* draws_nothing_shown = "it draws no character the UI can show";
constexpr const char* draws_no_western = "it draws none of the Western letters the fonts are cut back to";

// A file whose entries would take the atlas build more than its budget draws only its Western
// letters, or when even those cost too much, or would outgrow the texture on their own, is left
// out; a line for each. A file whose letters only outgrow the texture is left to the plan's cut.
void keep_within_budget(std::vector<planned_font>& plan, const plan_counter& count, double side) {
    const double room = font_atlas_packed_share * side * side;
    std::vector<const font_data*> files;
    for (const planned_font& p : plan) {
        if (std::find(files.begin(), files.end(), p.file) == files.end()) files.push_back(p.file);
    }
    for (const font_data* file : files) {
        const entry_costs all = count.of(plan, file);
        if (all.work <= font_work_budget && all.pixels <= room) continue;
        const entry_costs western = count.of(plan, file, true);
        const bool own = std::any_of(plan.begin(), plan.end(),
                                     [file](const planned_font& p) { return p.file == file && !p.merge; });
        const bool western_fits = own && western.work <= font_work_budget && western.pixels <= room;
        if (all.work <= font_work_budget && (western_fits || !own)) continue;
        if (western_fits) {
            for (planned_font& p : plan) {
                if (p.file == file) p.ranges.clear();
            }
            std::erase_if(plan, [file](const planned_font& p) { return p.file == file && p.merge; });
            orv::log_warning("ui: the font", file->name, "draws only its Western letters: all would take more than",
                             font_work_budget, "steps to draw");
            continue;
        }
        std::erase_if(plan, [file](const planned_font& p) { return p.file == file; });
        if (all.work > font_work_budget && (!own || western.work > font_work_budget)) {
            orv::log_warning("ui: the font", file->name, "is left out: drawing it would take more than",
                             font_work_budget, "steps");
        } else {
            orv::log_warning("ui: the font", file->name,
                             "is left out: even its Western letters would outgrow a texture of", static_cast<int>(side),
                             "pixels a side");
        }
    }
    drop_orphaned_merges(plan);
}

ImFont* add_font(ImFontAtlas* atlas, const planned_font& p) {
    ImFontConfig config;
    config.OversampleH = oversampling(p);
    config.OversampleV = oversampling(p);
    config.MergeMode = p.merge;
    const std::string& bytes = p.file->bytes;
    void* data = IM_ALLOC(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    const ImWchar* ranges = p.ranges.empty() ? western_letters : keep_ranges(atlas, p.ranges);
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

// The file when it exists and is a font the atlas can take; otherwise nothing. ImGui's atlas
// build would give up on the whole atlas, or crash, over a font it cannot draw: one that is
// there but fails the check is left out with a line.
std::optional<font_data> read_font(const std::string& path) {
    if (!asset_exists(path)) return std::nullopt;
    std::optional<std::string> bytes = orv::files::read(path);
    if (!bytes || bytes->empty()) return std::nullopt;
    const std::string name = orv::printable(std::filesystem::path(path).filename().string());
    font_verdict verdict = check_font(*bytes);
    if (!verdict.fault.empty()) {
        orv::log_warning("ui: the font", name, "is left out:", verdict.fault);
        return std::nullopt;
    }
    font_data file{name, std::move(*bytes), {}, std::move(verdict.costs)};
    file.coverage = font_coverage(file.bytes);
    return file;
}

// Takes the fonts added from `first_config` and `first_font` on back out of the atlas.
void drop_fonts(ImFontAtlas* atlas, int first_config, int first_font) {
    for (int i = first_config; i < atlas->ConfigData.Size; ++i) {
        ImFontConfig& config = atlas->ConfigData[i];
        if (config.FontDataOwnedByAtlas) IM_FREE(config.FontData);
        config.FontData = nullptr;
    }
    atlas->ConfigData.resize(first_config);
    for (int i = first_font; i < atlas->Fonts.Size; ++i) IM_DELETE(atlas->Fonts[i]);
    atlas->Fonts.resize(first_font);
    atlas->ClearTexData();
}

// ImGui's atlas width is a power of two: the widest within `side`.
int widest_atlas(std::int32_t side) {
    int width = 1;
    while (width <= side / 2) width *= 2;
    return width;
}

// Western letters only: what an atlas too large for the GL is cut back to.
void western_only(std::vector<planned_font>& plan) {
    for (planned_font& p : plan) p.ranges.clear();
    std::erase_if(plan, [](const planned_font& p) { return p.merge; });
}

}  // namespace

ImFont* load_font(ImFontAtlas* atlas, const std::string& path, float pixel_size) {
    if (!atlas) return nullptr;
    forget_ranges_of_empty(atlas);
    const std::optional<font_data> file = read_font(path);
    if (!file) return nullptr;
    std::vector<planned_font> plan{{&*file, pixel_size, loadable(file->coverage), false, 0}};
    const plan_counter count(western_letters);
    leave_out_letterless(plan, count, draws_nothing_shown);
    keep_within_budget(plan, count, font_atlas_side_cap);
    leave_out_letterless(plan, count, draws_no_western);
    return plan.empty() ? nullptr : add_font(atlas, plan.front());
}

bool load_fonts(const std::string& root) { return load_fonts_within(root, gl_texture_limit()); }

bool load_fonts_within(const std::string& root, std::int32_t largest_side) {
    if (&root != &root_storage()) {
        root_storage() = root;
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    forget_ranges_of_empty(atlas);
    bool was_built = false;
    if (atlas->Fonts.empty()) {
        atlas->AddFontDefault();
    } else {
        was_built = atlas->IsBuilt();
    }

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
    // A fallback that draws no character the UI can show is left out with its one line, as a
    // font's own file is.
    std::vector<planned_font> plan;
    std::vector<const font_data*> letterless_fallbacks;
    for (std::size_t i = 0; i < font_files.size(); ++i) {
        const font_file& f = font_files[i];
        const font_data* own = file(f.file);
        if (!own) continue;
        plan.push_back({own, f.pixels, loadable(own->coverage), false, i});
        const font_data* fallback = f.fallback ? file(f.fallback) : nullptr;
        if (!fallback || own->coverage.empty()) continue;
        if (!fallback->costs.draws_any(loadable(fallback->coverage))) {
            if (std::find(letterless_fallbacks.begin(), letterless_fallbacks.end(), fallback) == letterless_fallbacks.end()) {
                letterless_fallbacks.push_back(fallback);
                orv::log_warning("ui: the font", fallback->name, "is left out:", draws_nothing_shown);
            }
            continue;
        }
        std::vector<code_range> missing = loadable(ranges_minus(fallback->coverage, own->coverage));
        if (!missing.empty()) plan.push_back({fallback, f.pixels, std::move(missing), true, i});
    }
    // The atlas stays within the GL's largest texture and 4096 pixels a side (64 MB as ImGui hands
    // it over): fonts whose letters would not fit keep ImGui's default (Western) ranges, and when
    // even those would not, only ImGui's own font is drawn.
    const double side = largest_side > 0 ? std::min(largest_side, font_atlas_side_cap) : font_atlas_side_cap;
    // As wide as the limit allows and only as high as the glyphs need: left to itself ImGui packs
    // a tall atlas half as wide, which outgrows the limit in height while half of it stays free.
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    atlas->TexDesiredWidth = widest_atlas(static_cast<std::int32_t>(side));
    const plan_counter count(western_letters);
    leave_out_letterless(plan, count, draws_nothing_shown);
    keep_within_budget(plan, count, side);
    const bool cut = count.of(plan, nullptr).pixels > font_atlas_packed_share * side * side;
    if (cut) western_only(plan);
    leave_out_letterless(plan, count, draws_no_western);
    bool dropped = cut && count.of(plan, nullptr).pixels > font_atlas_packed_share * side * side;
    if (dropped) plan.clear();

    const int first_config = atlas->ConfigData.Size;
    const int first_font = atlas->Fonts.Size;
    const auto add_plan = [atlas, &plan] {
        for (const font_file& f : font_files) fonts().*f.slot = nullptr;
        for (const planned_font& p : plan) {
            ImFont* font = add_font(atlas, p);
            if (!p.merge) fonts().*font_files[p.slot].slot = font;
        }
    };
    add_plan();
    // With a GL to upload to, the atlas is built now to make sure it fits: with every letter
    // planned, else with Western letters, else without these fonts.
    bool western = cut;
    if (largest_side > 0 && first_config < atlas->ConfigData.Size) {
        const auto fits = [atlas, side] { return atlas->TexWidth <= side && atlas->TexHeight <= side; };
        atlas->Build();
        if (!fits() && !western) {
            western = true;
            drop_fonts(atlas, first_config, first_font);
            western_only(plan);
            leave_out_letterless(plan, count, draws_no_western);
            add_plan();
            atlas->Build();
        }
        if (!fits()) {
            dropped = true;
            drop_fonts(atlas, first_config, first_font);
            for (const font_file& f : font_files) fonts().*f.slot = nullptr;
            atlas->Build();
        }
    }
    if (dropped) {
        orv::log_warning("ui: the fonts' letters would outgrow a texture of", static_cast<int>(side),
                         "pixels a side: only ImGui's own font is drawn");
    } else if (western) {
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
