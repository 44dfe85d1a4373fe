#pragma once
// Text that comes from outside (server, website, files, other players) reaches ImGui only through
// these: it is always drawn as it stands, never read as a format string, and cut for display, so
// that no length of text can overflow a draw list. Where the whole text matters (to copy it, to
// send it back), the caller keeps it; only what is drawn is cut.
#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>

namespace quillmere::ui {

// The most one call draws of an outside text. ImGui reserves four vertices for every byte it is
// handed at once and a draw list with 16-bit indices holds 65,536; a wrapped text draws every
// line it has, seen or not, so the bound is on the whole text as well as on its lines.
inline constexpr std::size_t shown_bytes_most = 3000;
inline constexpr std::size_t shown_lines_most = 40;

// An outside text as it may be drawn: the text itself within both bounds, else as much of it as
// they allow, cut between two characters and ended with an ellipsis. Views the
// text, which must outlive it; holds a copy only when it cut.
class shown_text {
public:
    explicit shown_text(std::string_view text);
    std::string_view view() const { return cut_.empty() ? whole_ : std::string_view(cut_); }
    const char* begin() const { return view().data(); }
    const char* end() const { return view().data() + view().size(); }
    bool was_cut() const { return !cut_.empty(); }

private:
    std::string_view whole_;
    std::string cut_;
};

// `text` cut for display, as an owned string (for a caller that keeps it).
std::string cut_for_display(std::string_view text);

// In place of ImGui::TextUnformatted.
void text_unformatted(std::string_view text);
// In place of ImGui::TextColored.
void text_coloured(const ImVec4& colour, std::string_view text);
void text_coloured(ImU32 colour, std::string_view text);
// In place of ImGui::TextDisabled.
void text_disabled(std::string_view text);
// In place of ImGui::TextWrapped: wrapped at the window's right edge.
void text_wrapped(std::string_view text);
// In place of ImGui::BulletText.
void bullet_text(std::string_view text);
// In place of ImGui::SetTooltip.
void tooltip(std::string_view text);
// In place of ImDrawList::AddText: a null font means ImGui's current font, a size <= 0 its size;
// a wrap width > 0 breaks the lines at that width.
void add_text(ImDrawList* draw_list, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text,
              float wrap_width = 0.0f);
// The size `text` takes as add_text draws it.
ImVec2 text_size(ImFont* font, float size, std::string_view text, float wrap_width = 0.0f);
// `text` as it fits in `max_width` pixels of `font` at `size`: whole, or cut between two
// characters with an ellipsis after it (three dots when the font has no ellipsis glyph).
std::string fit_text(ImFont* font, float size, std::string_view text, float max_width);

}  // namespace quillmere::ui
