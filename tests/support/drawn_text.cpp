/*
 * Turns the vertex buffers of ImGui's current draw data back into codepoints, by looking up the
 * texture coordinates of each quad's corners in an index of the atlas's visible glyphs. glyphs_of
 * does this for one draw list, find_all_drawn slides the wanted codepoints along its result, and
 * drawn_text_dump writes that result out as UTF-8. Nothing is kept between calls: the index is
 * rebuilt for each list read, so its pointers into the fonts live no longer than one glyphs_of
 * call. An ImGui context must be current.
 */
#include "tests/support/drawn_text.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <imgui_internal.h>

namespace qm_test {

namespace {

using uv_key = std::pair<float, float>;

// Glyphs of every font in the atlas by their top-left texture coordinate.
std::multimap<uv_key, const ImFontGlyph*> atlas_glyphs() {
    std::multimap<uv_key, const ImFontGlyph*> glyphs;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (const ImFont* font : atlas->Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            // A glyph that is not visible gets no quad, so it could never be matched; this is also
            // why spaces are dropped from the wanted text.
            if (glyph.Visible) glyphs.emplace(uv_key{glyph.U0, glyph.V0}, &glyph);
        }
    }
    return glyphs;
}

// Codepoints of the text with the spaces left out (UTF-8 decoded).
std::vector<unsigned> codepoints_without_spaces(const std::string& text) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned c = 0;
        const int used = ImTextCharFromUtf8(&c, text.c_str() + i, text.c_str() + text.size());
        // Steps at least one byte, since a result of 0 would keep the loop on the same place for
        // ever.
        i += static_cast<std::size_t>(std::max(used, 1));
        if (c != ' ') out.push_back(c);
    }
    return out;
}

}  // namespace

std::vector<drawn_glyph> glyphs_of(const ImDrawList* draw_list) {
    std::vector<drawn_glyph> found;
    if (draw_list == nullptr) return found;
    const auto glyphs = atlas_glyphs();
    const ImVector<ImDrawVert>& v = draw_list->VtxBuffer;
    // A glyph quad's corners run top-left, top-right, bottom-right, bottom-left.
    for (int i = 0; i + 3 < v.Size; ++i) {
        const auto [first, last] = glyphs.equal_range(uv_key{v[i].uv.x, v[i].uv.y});
        for (auto it = first; it != last; ++it) {
            const ImFontGlyph& g = *it->second;
            // Glyphs may share a top-left coordinate, so the opposite corner decides between them.
            // The floats are compared exactly: a quad whose coordinates differ at all from the
            // atlas's is passed over.
            if (v[i + 2].uv.x == g.U1 && v[i + 2].uv.y == g.V1 && v[i + 1].uv.x == g.U1 && v[i + 3].uv.y == g.V1) {
                found.push_back(drawn_glyph{g.Codepoint, v[i].pos, v[i + 2].pos, v[i].col});
                // Together with the loop's own ++i this skips the whole quad: a match at vertex 8
                // goes on at 12. Without a match the window moves by one vertex, so shapes of any
                // vertex count may lie between glyphs.
                i += 3;
                break;
            }
        }
    }
    return found;
}

std::vector<drawn_text> find_all_drawn(const std::string& text) {
    std::vector<drawn_text> places;
    const std::vector<unsigned> wanted = codepoints_without_spaces(text);
    const ImDrawData* data = ImGui::GetDrawData();
    // A text of nothing but spaces is found nowhere, instead of matching at every position.
    if (wanted.empty() || data == nullptr) return places;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const std::vector<drawn_glyph> glyphs = glyphs_of(data->CmdLists[l]);
        for (std::size_t start = 0; start + wanted.size() <= glyphs.size(); ++start) {
            bool match = true;
            for (std::size_t k = 0; k < wanted.size() && match; ++k) match = glyphs[start + k].codepoint == wanted[k];
            if (!match) continue;
            // The box starts as the first glyph's and grows to cover the others, so text wrapped
            // onto a second line gives one box around both lines.
            drawn_text place{glyphs[start].min, glyphs[start].max, glyphs[start].colour};
            for (std::size_t k = 0; k < wanted.size(); ++k) {
                const drawn_glyph& g = glyphs[start + k];
                place.min = ImVec2(std::min(place.min.x, g.min.x), std::min(place.min.y, g.min.y));
                place.max = ImVec2(std::max(place.max.x, g.max.x), std::max(place.max.y, g.max.y));
            }
            places.push_back(place);
        }
    }
    return places;
}

std::optional<drawn_text> find_drawn(const std::string& text) {
    auto places = find_all_drawn(text);
    if (places.empty()) return std::nullopt;
    return places.front();
}

}  // namespace qm_test

namespace qm_test {

std::string drawn_text_dump() {
    std::string out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        out += "[" + std::string(data->CmdLists[l]->_OwnerName ? data->CmdLists[l]->_OwnerName : "?") + "] ";
        for (const drawn_glyph& g : glyphs_of(data->CmdLists[l])) {
            char utf8[5] = {};
            ImTextCharToUtf8(utf8, g.codepoint);
            out += utf8;
        }
        out += "\n";
    }
    return out;
}

}  // namespace qm_test
