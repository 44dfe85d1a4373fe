/*
 * Paints the themed widgets through ImGui draw lists. A clickable widget first submits an ImGui
 * item, which takes the input and the layout space, then reads that item's state and paints over
 * its rectangle; the drawing helpers further down take screen coordinates and reserve no space.
 * Fonts come from fonts() with ImGui's current font as the fallback, and the gold and text colours
 * come from the theme's palette. While a map is set through set_item_places, widgets also record
 * their screen rectangles in it by name.
 */
#include "game/ui/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui_internal.h>

#include "engine/render/imgui_layer.hpp"
#include "game/ui/text.hpp"
#include "game/ui/theme.hpp"

namespace quillmere::ui {

namespace {

// The alpha here is used as given; unlike palette_colour it does not follow ImGui's global style
// alpha.
constexpr ImU32 black(int alpha) { return IM_COL32(0, 0, 0, alpha); }
constexpr ImU32 opaque(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// Text is placed on whole pixels so that its glyphs stay sharp. It rounds down for negatives too:
// (10.5, -0.5) gives (10, -1).
ImVec2 floor2(float x, float y) { return ImVec2(std::floor(x), std::floor(y)); }

// Pushes the font for the scope when there is one; a null font keeps ImGui's current font.
class scoped_font {
public:
    // pushed_ records whether a push took place, so that the destructor pops exactly what this
    // object pushed and ImGui's font stack stays balanced.
    explicit scoped_font(ImFont* font) : pushed_(font != nullptr) {
        if (pushed_) ImGui::PushFont(font);
    }
    ~scoped_font() {
        if (pushed_) ImGui::PopFont();
    }
    // A copy would pop the same font a second time.
    scoped_font(const scoped_font&) = delete;
    scoped_font& operator=(const scoped_font&) = delete;

private:
    bool pushed_;
};

// A label's caption: what comes before its "##".
std::string_view caption_of(const char* label) {
    // "Buy##3" gives "Buy". The view points into the label, so it must not outlive it.
    return std::string_view(label, static_cast<std::size_t>(ImGui::FindRenderedTextEnd(label) - label));
}

float shown_width(ImFont* font, float size, const char* label) { return text_size(font, size, caption_of(label)).x; }

void add_label(ImDrawList* draw_list, ImFont* font, float size, ImVec2 at, ImU32 colour, const char* label) {
    add_text(draw_list, font, size, at, colour, caption_of(label));
}

struct gradient {
    ImU32 top;
    ImU32 bottom;
};

// A tint's colour times k, each channel truncated and capped at 255, with a palette alpha.
ImU32 tint_scaled(ImU32 tint, float k, float alpha) {
    // Takes one byte out of the packed colour. A channel of 201 at k 0.55 gives 110.55, stored as
    // 110; one of 240 at k 1.15 gives 276, capped at 255. The tint's own alpha byte is not read.
    const auto channel = [&](int shift) {
        const float c = static_cast<float>((tint >> shift) & 0xFF) / 255.0f;
        return static_cast<std::uint8_t>(std::min(255.0f, std::floor(c * k * 255.0f)));
    };
    return palette_colour(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT), alpha);
}

// Not owned. Null switches recording off, so each recording path tests it first.
item_places* recorded_places = nullptr;

// Reads ImGui's last submitted item, so a widget must call it before it submits another one.
void note_item(const char* name) {
    // An item scrolled out of its region cannot be clicked where it is: it is not there.
    if (!recorded_places || !ImGui::IsItemVisible()) return;
    // note_place drops a null or empty name, which lets input_field pass on a label it was not
    // given.
    note_place(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

// An ImGui item needs a size above zero.
ImVec2 item_size(float width, float height) { return ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)); }

}  // namespace

// The map must stay alive until another one, or null, is set here, since the widgets keep writing
// to it.
void set_item_places(item_places* places) { recorded_places = places; }

void name_last_item(const std::string& name) { note_item(name.c_str()); }

void name_last_item(const char* prefix, int number) {
    // Spares the formatting when nothing is being recorded.
    if (!recorded_places) return;
    // snprintf cuts the name to 63 characters and still terminates it, so a very long prefix could
    // lose its number.
    char name[64];
    std::snprintf(name, sizeof(name), "%s%d", prefix, number);
    note_item(name);
}

// The sign of `frame` tells whether the place has settled: positive when the same rectangle was
// recorded in this frame or the one before, negative when it is new or has moved. A button first
// noted in frame 100 gets -100, then 101 if it stays put, then -102 if it moves in the next frame.
void note_place(const char* name, ImVec2 min, ImVec2 max) {
    if (!recorded_places || !name || !*name) return;
    item_place& place = (*recorded_places)[name];
    const int frame = ImGui::GetFrameCount();
    // abs() is needed because the last record may have been a negative one. The comparison has to
    // come before min and max are overwritten.
    const bool still = std::abs(place.frame) >= frame - 1 && place.min.x == min.x && place.min.y == min.y &&
                       place.max.x == max.x && place.max.y == max.y;
    place.min = min;
    place.max = max;
    place.frame = still ? frame : -frame;
    // A name reused without text must not keep the text of an earlier note; note_text sets its own
    // after this call.
    place.text.clear();
}

void note_text(const char* name, ImVec2 min, ImVec2 max, std::string_view text) {
    if (!recorded_places || !name || !*name) return;
    // Must come before the text is stored, because note_place clears it.
    note_place(name, min, max);
    (*recorded_places)[name].text = text;
}

// Recolours the vertices from first_vertex to the end of the buffer, so the caller notes the
// buffer's size before drawing a shape and shades it before drawing anything else. Each vertex
// keeps its own alpha, which preserves soft edges; the alphas of `top` and `bottom` have no
// effect.
void shade_vertices(ImDrawList* draw_list, int first_vertex, ImVec2 p0, ImVec2 p1, ImU32 top, ImU32 bottom) {
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(draw_list, first_vertex, draw_list->VtxBuffer.Size, p0, p1, top,
                                                  bottom);
}

// The whole label is the ImGui id and the recorded name, while only the part before "##" is drawn.
// Two buttons with the same caption in one window therefore need different text after "##".
bool button(const char* label, float width, button_style style, float height) {
    const bool link = style == button_style::link;
    ImFont* font = font_or_current(link ? fonts().small : fonts().button);
    const float fs = font->FontSize;
    const float tw = shown_width(font, fs, label);
    // Zero or less asks for the default size: with an 18 pixel font a link is 22 high and a framed
    // button 33. A framed button then fills the remaining width, while a link fits its caption.
    if (height <= 0.0f) height = fs + (link ? 4.0f : 15.0f);
    if (width <= 0.0f) width = link ? tw + 4.0f : ImGui::GetContentRegionAvail().x;

    // Read before the item is submitted, since InvisibleButton moves the layout cursor on.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(label, item_size(width, height));
    note_item(label);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    const ImVec2 max(min.x + width, min.y + height);
    // A caption wider than the button spills evenly over both sides: 120 pixels of text on a width
    // of 100 starts 10 pixels left of it.
    const ImVec2 caption = floor2(min.x + (width - tw) / 2.0f, min.y + (height - fs) / 2.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();

    if (link) {
        const ImU32 colour = hovered ? gold_bright(1.0f) : gold(0.85f);
        add_label(dl, font, fs, caption, colour, label);
        if (hovered) {
            dl->AddLine(ImVec2(caption.x, caption.y + fs), ImVec2(caption.x + tw, caption.y + fs), colour, 1.0f);
        }
        return pressed;
    }

    // ImGui's disabled alpha leaves an opaque gradient as it was: an unavailable main action
    // needs a look of its own, or it reads as one to press.
    const bool off = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) != 0;
    const bool primary = style == button_style::primary;
    const bool lit = primary && !off;
    // Half the height as the corner radius gives fully round ends.
    const float r = height / 2.0f;
    if (hovered) {
        // The glow is three rings, 1.5, 3 and 4.5 pixels out, with alphas of 0.22, 0.11 and about
        // 0.07. It is drawn before the body so that the body covers what falls inside. A disabled
        // button gets none, as ImGui does not report it hovered.
        for (int i = 1; i <= 3; ++i) {
            const float grow = 1.5f * static_cast<float>(i);
            dl->AddRect(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                        gold(0.22f / static_cast<float>(i)), r + grow, 0, 2.0f);
        }
    }
    gradient body;
    if (primary && off) {
        body = {opaque(74, 64, 54), opaque(40, 34, 29)};
    } else if (primary) {
        // Held is tested first because a button being pressed is normally hovered as well.
        body = held      ? gradient{opaque(104, 64, 26), opaque(72, 42, 16)}
               : hovered ? gradient{opaque(190, 132, 58), opaque(110, 66, 26)}
                         : gradient{opaque(158, 106, 44), opaque(86, 50, 20)};
    } else {
        body = held      ? gradient{opaque(24, 19, 15), opaque(16, 13, 10)}
               : hovered ? gradient{opaque(64, 50, 36), opaque(30, 24, 18)}
                         : gradient{opaque(44, 35, 28), opaque(20, 16, 13)};
    }
    // The two gradient points share their x, so the colour changes only from top to bottom.
    gradient_fill(dl, min, ImVec2(min.x, max.y), body.top, body.bottom,
                  [&](ImU32 white) { dl->AddRectFilled(min, max, white, r); });
    dl->AddRect(ImVec2(min.x + 2, min.y + 2), ImVec2(max.x - 2, max.y - 2), IM_COL32(255, 240, 200, lit ? 40 : 18),
                r - 2.0f, 0, 1.0f);
    dl->AddRect(min, max, lit || hovered ? gold(1.0f) : gold_dim(1.0f), r, 0, 1.5f);
    // The ornaments appear only where they stay clear of the caption: at a height of 33 and a
    // caption of 60 the button must be wider than 126.
    if (lit && width > 2.0f * height + tw) {
        draw_diamond(dl, ImVec2(min.x + 0.9f * r, min.y + r), 4.0f, gold_bright(0.9f));
        draw_diamond(dl, ImVec2(max.x - 0.9f * r, min.y + r), 4.0f, gold_bright(0.9f));
    }
    add_label(dl, font, fs, ImVec2(caption.x, caption.y + 1), black(140), label);
    // The disabled case comes before the hovered one, and a lit main action keeps its text colour
    // even under the pointer.
    const ImU32 colour = lit ? text_color(1.0f) : off ? text_muted(1.0f) : hovered ? gold_bright(1.0f) : gold(1.0f);
    add_label(dl, font, fs, caption, colour, label);
    return pressed;
}

// A tint of 0 means the house gold. A tinted tab that is not selected takes its body from the
// first block below and its border and text from the second; a selected tinted one takes
// everything from the second.
bool tab_button(const char* label, bool selected, float width, ImU32 tint) {
    ImFont* font = font_or_current(fonts().label);
    const float fs = font->FontSize;
    const float tw = shown_width(font, fs, label);
    const float height = fs + 10.0f;
    if (width <= 0.0f) width = tw + 24.0f;
    const float r = height / 2.0f;

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(label, item_size(width, height));
    note_item(label);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 max(min.x + width, min.y + height);
    const ImVec2 caption = floor2(min.x + (width - tw) / 2.0f, min.y + (height - fs) / 2.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();

    gradient body;
    ImU32 border = 0;
    float thickness = 1.0f;
    ImU32 colour = 0;
    if (tint == 0 || !selected) {
        if (selected) {
            body = {opaque(158, 106, 44), opaque(86, 50, 20)};
            border = gold_bright(1.0f);
            thickness = 1.5f;
            colour = text_color(1.0f);
        } else if (hovered) {
            body = {opaque(56, 44, 32), opaque(16, 13, 10)};
            border = gold(1.0f);
            colour = gold_bright(1.0f);
        } else {
            body = {opaque(32, 26, 21), opaque(16, 13, 10)};
            border = gold_dim(1.0f);
            colour = gold(1.0f);
        }
    }
    if (tint != 0) {
        if (selected) {
            body = {tint_scaled(tint, 0.55f, 1.0f), tint_scaled(tint, 0.28f, 1.0f)};
            border = tint_scaled(tint, 1.0f, 1.0f);
            thickness = 1.5f;
            colour = tint_scaled(tint, 1.15f, 1.0f);
        } else {
            // The tint replaces the gold border and text set above, so hovering shows here as a
            // stronger alpha, on top of the lighter body.
            border = tint_scaled(tint, 0.75f, hovered ? 0.9f : 0.55f);
            colour = tint_scaled(tint, 0.8f, hovered ? 0.9f : 0.6f);
        }
    }
    gradient_fill(dl, min, ImVec2(min.x, max.y), body.top, body.bottom,
                  [&](ImU32 white) { dl->AddRectFilled(min, max, white, r); });
    dl->AddRect(min, max, border, r, 0, thickness);
    add_label(dl, font, fs, caption, colour, label);
    return pressed;
}

void address_line(const char* id, const std::string& address) {
    // The id scope lets several address lines share the fixed "##address" name within one window.
    ImGui::PushID(id);
    const float copy_width = 64.0f;
    // Read-only, so ImGui never writes into it; the line shows the address cut for display, the
    // button copies it whole.
    std::string shown = cut_for_display(address);
    ImGui::PushFont(font_or_current(fonts().small));
    // Leaves room for the button and the 6 pixel gap: 300 available gives a field of 230. Below
    // 110 the field stops shrinking at 40 and the button runs past the region's edge.
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - copy_width - 6.0f));
    // The extra byte is the terminating zero that std::string keeps after its characters.
    ImGui::InputText("##address", shown.data(), shown.size() + 1,
                     ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
    // Recorded directly rather than through note_item, so the line is noted even when it is
    // scrolled out of view.
    note_place(id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopFont();
    ImGui::SameLine(0.0f, 6.0f);
    // An id that starts with "##" leaves just "Copy" showing, while the full text names the button
    // when places are recorded.
    const std::string copy = std::string("Copy") + id;
    // The last item is still the text field here, so the button takes the field's height.
    if (button(copy.c_str(), copy_width, button_style::secondary, ImGui::GetItemRectSize().y)) {
        ImGui::SetClipboardText(address.c_str());
    }
    ImGui::PopID();
}

void section_label(const char* text) {
    scoped_font font(fonts().label);
    ImGui::PushStyleColor(ImGuiCol_Text, gold(0.85f));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 6.0f);
    text_unformatted(text);
    ImGui::PopStyleColor();
}

void separator(float width) {
    const float w = width > 0.0f ? width : ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(w, 2.0f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    draw_divider(ImGui::GetWindowDrawList(), ImVec2(at.x + w / 2.0f, at.y + 3.0f), 0.85f * w, 0.6f);
    ImGui::Dummy(ImVec2(w, 8.0f));
}

bool text_field(const char* id, const char* hint, char* buffer, std::size_t buffer_size, ImGuiInputTextFlags flags,
                ImGuiInputTextCallback callback, void* user_data) {
    // buffer_size counts the terminating zero: 32 bytes hold 31 bytes of UTF-8 text, which is
    // fewer characters when some need several bytes.
    const bool result = hint ? ImGui::InputTextWithHint(id, hint, buffer, buffer_size, flags, callback, user_data)
                             : ImGui::InputText(id, buffer, buffer_size, flags, callback, user_data);
    // A read-only field holds no typing, and may show a buffer of the moment.
    if ((flags & ImGuiInputTextFlags_ReadOnly) == 0) orv::imgui_layer::field_keeps(buffer, buffer_size);
    return result;
}

bool number_field(const char* label, int* value, int step, int step_fast) {
    // InputInt knows no range, so a caller with limits has to clamp the value afterwards.
    const bool result = ImGui::InputInt(label, value, step, step_fast);
    orv::imgui_layer::field_keeps(value);
    return result;
}

// ImGui handles the typing with its own frame made invisible, and the rounded frame is painted
// here behind the text.
bool input_field(const char* label, const char* id, char* buffer, std::size_t buffer_size, ImGuiInputTextFlags flags,
                 const char* hint, ImGuiInputTextCallback callback, void* user_data) {
    if (label && *label) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8.0f);
        scoped_font font(fonts().label);
        ImGui::PushStyleColor(ImGuiCol_Text, gold(0.85f));
        // Together with the 8 above this makes 14 pixels, the field's horizontal padding, so the
        // label lines up with the typed text.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 6.0f);
        text_unformatted(label);
        ImGui::PopStyleColor();
    }
    ImFont* f = fonts().body;
    const float fs = font_or_current(f)->FontSize;
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // Must match the frame ImGui lays out: the font size plus twice the vertical padding of 6
    // pushed below. An 18 pixel font gives 30.
    const ImVec2 p1(p0.x + w, p0.y + fs + 12.0f);
    const float r = (fs + 12.0f) / 2.0f;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The frame's look depends on whether the field is active or hovered, known only after the
    // field has been drawn. The text therefore goes into channel 1 and the frame later into
    // channel 0, which the merge puts underneath. No path may return between the split and the
    // merge.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    bool result = false;
    bool active = false;
    bool hovered = false;
    {
        scoped_font font(f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 6.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, text_color(1.0f));
        ImGui::PushStyleColor(ImGuiCol_TextDisabled, text_muted(0.6f));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, gold(0.35f));
        ImGui::SetNextItemWidth(w);
        result = text_field(id, hint, buffer, buffer_size, flags, callback, user_data);
        // Both queries refer to the last item, so they must stay directly behind the field.
        active = ImGui::IsItemActive();
        hovered = ImGui::IsItemHovered();
        note_item(id);
        // The same rectangle is recorded under the visible label too, so the field can be found by
        // either name.
        note_item(label);
        // The counts must equal the pushes above, six colours and two variables, or ImGui's style
        // stacks go out of balance.
        ImGui::PopStyleColor(6);
        ImGui::PopStyleVar(2);
    }
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(p0, p1, palette_colour(8, 7, 6, 0.85f), r);
    dl->AddRect(ImVec2(p0.x + 1, p0.y + 1), ImVec2(p1.x - 1, p1.y - 1), black(120), r - 1.0f, 0, 2.0f);
    if (active) {
        dl->AddRect(p0, p1, gold(1.0f), r, 0, 1.5f);
    } else if (hovered) {
        dl->AddRect(p0, p1, gold(0.7f), r, 0, 1.0f);
    } else {
        dl->AddRect(p0, p1, gold_dim(0.8f), r, 0, 1.0f);
    }
    dl->ChannelsMerge();
    return result;
}

void panel_title(const char* text) {
    ImFont* heading = font_or_current(fonts().heading);
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 at = ImGui::GetCursorScreenPos();
    draw_text_shadowed_centered(dl, heading, ImVec2(at.x + w / 2.0f, at.y), text, gold_bright(1.0f));
    // Drawing into the list takes no layout space, so this reserves the heading's height. The
    // cursor is then read again, because the spacer and ImGui's item spacing have moved it.
    ImGui::Dummy(ImVec2(w, heading->FontSize + 4.0f));
    at = ImGui::GetCursorScreenPos();
    draw_divider(dl, ImVec2(at.x + w / 2.0f, at.y), 0.8f * w, 1.0f);
    ImGui::Dummy(ImVec2(w, 8.0f));
}

void text(const char* text, ImU32 colour) {
    scoped_font font(fonts().body);
    // A colour of 0 stands for the default text colour.
    ImGui::PushStyleColor(ImGuiCol_Text, colour != 0 ? colour : text_color(1.0f));
    text_unformatted(text);
    ImGui::PopStyleColor();
}

void text_centered(const char* text, ImFont* font, ImU32 colour) {
    ImFont* f = font_or_current(font);
    // Measuring and drawing use the same prepared text, so the centring fits what is shown.
    const shown_text shown(text);
    const float tw = text_size(f, f->FontSize, shown.view()).x;
    // Text of 100 in a region of 300 moves right by 100. Text wider than the region starts at the
    // current position instead of moving left out of view.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - tw) / 2.0f));
    scoped_font pushed(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour != 0 ? colour : text_color(1.0f));
    text_unformatted(shown.view());
    ImGui::PopStyleColor();
}

// As with ImGui::Begin, the caller must call ImGui::End whatever this returns. The decoration goes
// in before the caller's widgets and so lies beneath them.
bool begin_window(const char* title, bool* open, ImGuiWindowFlags flags) {
    // ImGui shows nothing of a name that starts with "###" but still takes the window's id from
    // it, which leaves the title bar free for the centred title drawn below. The title "Bag"
    // becomes the window "###Bag", the name to use when addressing it through ImGui.
    const std::string name = std::string("###") + title;
    const bool shown = ImGui::Begin(name.c_str(), open, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (!shown || (flags & ImGuiWindowFlags_NoBackground) || window->Collapsed || window->SkipItems) {
        return shown;
    }
    const float x0 = window->Pos.x;
    const float y0 = window->Pos.y;
    const float x1 = x0 + window->Size.x;
    const float y1 = y0 + window->Size.y;
    const bool titled = !(flags & ImGuiWindowFlags_NoTitleBar);
    const float title_height = titled ? window->TitleBarHeight() : 0.0f;
    const float t = y0 + title_height;
    ImDrawList* dl = window->DrawList;
    // Not intersected with the current clip rectangle, which covers only the content area; the
    // title bar and the edges must be reachable. It is popped before returning so that the
    // caller's content is clipped as usual.
    dl->PushClipRect(ImVec2(x0, y0), ImVec2(x1, y1), false);

    // The warm shade reaches down 160 pixels, or half the window's height if that is less: 100 in
    // a window 200 high.
    const float shade_bottom = t + std::min(160.0f, (y1 - y0) / 2.0f);
    const ImU32 warm = palette_colour(60, 44, 30, 0.35f);
    // The same RGB at zero alpha, so the shade fades out without shifting in hue.
    const ImU32 clear = palette_colour(60, 44, 30, 0.0f);
    dl->AddRectFilledMultiColor(ImVec2(x0 + 1, t), ImVec2(x1 - 1, shade_bottom), warm, warm, clear, clear);
    dl->AddRect(ImVec2(x0 + 3, y0 + 3), ImVec2(x1 - 3, y1 - 3), gold_dim(0.35f),
                std::max(window->WindowRounding - 3.0f, 0.0f), 0, 1.0f);
    if (titled) {
        draw_divider(dl, ImVec2((x0 + x1) / 2.0f, t - 1.0f), std::min(x1 - x0 - 24.0f, 260.0f), 0.8f);
        ImFont* font = font_or_current(fonts().window_title);
        const float fs = font->FontSize;
        const float tw = shown_width(font, fs, title);
        const ImVec2 at = floor2((x0 + x1) / 2.0f - tw / 2.0f, y0 + (title_height - fs) / 2.0f);
        add_label(dl, font, fs, ImVec2(at.x + 1, at.y + 1), black(160), title);
        add_label(dl, font, fs, at, gold_bright(1.0f), title);
    }
    // Centred on the top edge, so the clip rectangle cuts off about its upper half.
    draw_diamond(dl, ImVec2((x0 + x1) / 2.0f, y0 + 0.5f), 5.0f, gold(1.0f));
    draw_diamond(dl, ImVec2(x0 + 7.0f, y1 - 7.0f), 3.0f, gold(0.7f));
    draw_diamond(dl, ImVec2(x1 - 7.0f, y1 - 7.0f), 3.0f, gold(0.7f));
    dl->PopClipRect();
    return shown;
}

// Only builds the path in the draw list. The caller must fill or stroke it, which also clears it,
// so each use needs a new call.
void path_panel_outline(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding) {
    const float t = min.y + 10.0f;
    // A small rectangle limits the radius to half its shorter side, which keeps opposite corners
    // from overlapping.
    const float r = std::min(rounding, std::min(max.x - min.x, max.y - min.y) / 2.0f);
    const float d = 0.3f * (max.x - min.x - 2.0f * r);
    dl->PathArcTo(ImVec2(min.x + r, t + r), r, IM_PI, 1.5f * IM_PI);
    // The top edge arches between shoulders 10 pixels below min.y. A cubic curve reaches three
    // quarters of its control points' height at the middle, and 0.75 * 13.3 is about 10, so the
    // peak just touches min.y.
    dl->PathBezierCubicCurveTo(ImVec2(min.x + r + d, t - 13.3f), ImVec2(max.x - r - d, t - 13.3f), ImVec2(max.x - r, t));
    dl->PathArcTo(ImVec2(max.x - r, t + r), r, 1.5f * IM_PI, 2.0f * IM_PI);
    dl->PathArcTo(ImVec2(max.x - r, max.y - r), r, 0.0f, 0.5f * IM_PI);
    dl->PathArcTo(ImVec2(min.x + r, max.y - r), r, 0.5f * IM_PI, IM_PI);
}

void draw_panel(ImDrawList* dl, ImVec2 min, ImVec2 max, float alpha) {
    // The shadow is three faint layers, 15, 10 and 5 pixels larger than the panel and set 6 lower.
    // They overlap, so it darkens towards the panel: at full alpha one layer covers 10% and all
    // three about 27%.
    for (int n = 3; n >= 1; --n) {
        const float grow = 5.0f * static_cast<float>(n);
        path_panel_outline(dl, ImVec2(min.x - grow, min.y - grow + 6.0f), ImVec2(max.x + grow, max.y + grow + 6.0f),
                           grow + 16.0f);
        dl->PathFillConvex(palette_colour(0, 0, 0, 0.1f * alpha));
    }
    gradient_fill(dl, min, ImVec2(min.x, max.y), opaque(34, 26, 20), opaque(12, 10, 9), [&](ImU32 white) {
        path_panel_outline(dl, min, max, 16.0f);
        dl->PathFillConvex(white);
    });
    path_panel_outline(dl, min, max, 16.0f);
    dl->PathStroke(gold(0.9f * alpha), ImDrawFlags_Closed, 1.5f);
    // The inner line is inset by 5 with a radius of 16 - 5 = 11, which keeps it parallel to the
    // outer one at the corners.
    path_panel_outline(dl, ImVec2(min.x + 5, min.y + 5), ImVec2(max.x - 5, max.y - 5), 11.0f);
    dl->PathStroke(gold_dim(0.55f * alpha), ImDrawFlags_Closed, 1.0f);

    const float m = (min.x + max.x) / 2.0f;
    draw_diamond(dl, ImVec2(m, min.y + 1.0f), 7.0f, gold(alpha));
    dl->AddCircleFilled(ImVec2(m - 13.0f, min.y + 2.5f), 1.5f, gold(0.8f * alpha));
    dl->AddCircleFilled(ImVec2(m + 13.0f, min.y + 2.5f), 1.5f, gold(0.8f * alpha));
    const ImU32 corner = gold(0.85f * alpha);
    // On the corner's diagonal the outer line lies about 4.7 pixels in and the inner one about
    // 8.2, so 6.8 puts the diamond between them. The upper pair sits 10 lower because the
    // shoulders start 10 below the top.
    draw_diamond(dl, ImVec2(min.x + 6.8f, max.y - 6.8f), 4.0f, corner);
    draw_diamond(dl, ImVec2(max.x - 6.8f, max.y - 6.8f), 4.0f, corner);
    draw_diamond(dl, ImVec2(min.x + 6.8f, min.y + 16.8f), 4.0f, corner);
    draw_diamond(dl, ImVec2(max.x - 6.8f, min.y + 16.8f), 4.0f, corner);
}

void draw_divider(ImDrawList* dl, ImVec2 c, float width, float alpha) {
    const float h = width / 2.0f;
    const float s = 0.8f * alpha;
    // Twelve pixels on each side of the centre stay free for the diamond. A divider of 24 or
    // narrower is the diamond alone.
    if (h > 12.0f) {
        const ImU32 outer = gold(0.0f);
        const ImU32 inner = gold(s);
        // The colours go clockwise from the upper left corner, so each half fades towards its
        // outer end.
        dl->AddRectFilledMultiColor(ImVec2(c.x - h, c.y), ImVec2(c.x - 12.0f, c.y + 1.0f), outer, inner, inner, outer);
        dl->AddRectFilledMultiColor(ImVec2(c.x + 12.0f, c.y), ImVec2(c.x + h, c.y + 1.0f), inner, outer, outer, inner);
    }
    draw_diamond(dl, ImVec2(c.x, c.y + 0.5f), 4.0f, gold(alpha));
}

// `size` is the distance from the centre to the top: 5 gives a diamond 10 high and 6.2 wide.
void draw_diamond(ImDrawList* dl, ImVec2 c, float size, ImU32 colour) {
    const ImVec2 top(c.x, c.y - size);
    const ImVec2 left(c.x - 0.62f * size, c.y);
    dl->AddQuadFilled(top, ImVec2(c.x + 0.62f * size, c.y), ImVec2(c.x, c.y + size), left, colour);
    // A light facet on the upper left quarter. Its alpha is fixed, so it does not fade with
    // `colour`.
    dl->AddTriangleFilled(top, c, left, IM_COL32(255, 255, 255, 50));
}

void draw_skull(ImDrawList* dl, ImVec2 c, float size) {
    const float h = size / 2.0f;
    const ImU32 dark = IM_COL32(24, 12, 10, 235);
    const ImU32 bone = IM_COL32(236, 226, 200, 255);
    // The outline stays at least one pixel wide, which matters for sizes below 12.5.
    const float o = std::max(0.16f * h, 1.0f);
    const ImVec2 crown(c.x, c.y - 0.18f * h);
    // The dark shapes go first, larger by the outline's width, so that the bone shapes drawn over
    // them leave a rim showing.
    dl->AddCircleFilled(crown, 0.78f * h + o, dark, 20);
    dl->AddRectFilled(ImVec2(c.x - 0.5f * h - o, c.y + 0.2f * h), ImVec2(c.x + 0.5f * h + o, c.y + 0.82f * h + o), dark,
                      0.2f * h);
    dl->AddCircleFilled(crown, 0.78f * h, bone, 20);
    dl->AddRectFilled(ImVec2(c.x - 0.5f * h, c.y + 0.2f * h), ImVec2(c.x + 0.5f * h, c.y + 0.82f * h), bone, 0.16f * h);
    dl->AddCircleFilled(ImVec2(c.x - 0.3f * h, c.y - 0.1f * h), 0.22f * h, dark, 12);
    dl->AddCircleFilled(ImVec2(c.x + 0.3f * h, c.y - 0.1f * h), 0.22f * h, dark, 12);
    dl->AddTriangleFilled(ImVec2(c.x, c.y + 0.12f * h), ImVec2(c.x - 0.1f * h, c.y + 0.32f * h),
                          ImVec2(c.x + 0.1f * h, c.y + 0.32f * h), dark);
    const float teeth = std::max(0.08f * h, 1.0f);
    dl->AddLine(ImVec2(c.x - 0.17f * h, c.y + 0.52f * h), ImVec2(c.x - 0.17f * h, c.y + 0.82f * h), dark, teeth);
    dl->AddLine(ImVec2(c.x + 0.17f * h, c.y + 0.52f * h), ImVec2(c.x + 0.17f * h, c.y + 0.82f * h), dark, teeth);
}

void draw_vignette(ImDrawList* dl, ImVec2 display, float strength) {
    // Strength 0.5 gives 100, and anything above 1 gives 200. Negative and NaN values pass neither
    // test and stay 0, so no out-of-range float is converted to an integer.
    int a = 0;
    if (strength > 1.0f) {
        a = 200;
    } else if (strength >= 0.0f) {
        a = static_cast<int>(strength * 200.0f);
    }
    const float w = display.x;
    const float h = display.y;
    const ImU32 dark = black(a);
    const ImU32 none = black(0);
    // Top and bottom cover 28% of the height, the sides 18% of the width. The bands overlap in the
    // corners, which come out darkest.
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(w, 0.28f * h), dark, dark, none, none);
    dl->AddRectFilledMultiColor(ImVec2(0, h - 0.28f * h), ImVec2(w, h), none, none, dark, dark);
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(0.18f * w, h), dark, none, none, dark);
    dl->AddRectFilledMultiColor(ImVec2(w - 0.18f * w, 0), ImVec2(w, h), none, dark, dark, none);
}

void draw_progress_bar(ImDrawList* dl, ImVec2 min, ImVec2 max, float fraction, ImU32 colour, const char* label) {
    // NaN is tested separately because std::clamp would pass it through.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    const float height = max.y - min.y;
    dl->AddRectFilled(min, max, IM_COL32(8, 6, 5, 220), 2.0f);
    dl->AddRectFilledMultiColor(min, ImVec2(max.x, min.y + 0.35f * height), black(120), black(120), black(0), black(0));

    const float left = min.x + 1.0f;
    // The fill stays one pixel inside the border: a bar from 0 to 102 at fraction 0.5 fills from 1
    // to 51. A fill of half a pixel or less is skipped.
    const float right = left + f * (max.x - 1.0f - left);
    if (right > left + 0.5f) {
        const float top = min.y + 1.0f;
        const float h = max.y - 1.0f - top;
        // One band per pixel row; the cap only guards against absurd rectangles.
        const int n = std::clamp(static_cast<int>(std::lround(h)), 1, 4096);
        const ImVec4 base = ImGui::ColorConvertU32ToFloat4(colour);
        for (int i = 0; i < n; ++i) {
            // Each band is shaded at its own middle. k darkens the colour from 1.05 at the top to
            // 0.5 at the bottom, and g adds a soft highlight peaking 22% of the way down. A
            // channel of 0.6 becomes about 0.74 at the highlight and 0.3 at the bottom.
            const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
            const float g = std::exp(-std::pow((u - 0.22f) / 0.16f, 2.0f));
            const float k = 1.05f - 0.55f * u;
            const auto lit = [&](float c) { return std::min(1.0f, c * k + (1.0f - c * k) * 0.42f * g); };
            const ImU32 band = ImGui::ColorConvertFloat4ToU32(ImVec4(lit(base.x), lit(base.y), lit(base.z), base.w));
            const float band_h = h / static_cast<float>(n);
            // Each band reaches half a pixel into the next, which is drawn over it, so no seams
            // show at fractional heights.
            dl->AddRectFilled(ImVec2(left, top + static_cast<float>(i) * band_h),
                              ImVec2(right, top + static_cast<float>(i + 1) * band_h + 0.5f), band);
        }
    }
    dl->AddRect(min, max, black(230), 2.0f, 0, 1.0f);
    dl->AddLine(ImVec2(min.x + 2.0f, max.y - 0.5f), ImVec2(max.x - 2.0f, max.y - 0.5f), gold(0.35f), 1.0f);

    if (label && *label) {
        ImFont* font = ImGui::GetFont();
        // A low bar shrinks its label: one 12 pixels high allows text of at most 13.
        const float size = std::min(height + 1.0f, ImGui::GetFontSize());
        const ImVec2 ts = text_size(font, size, label);
        const ImVec2 at = floor2((min.x + max.x - ts.x) / 2.0f, (min.y + max.y - ts.y) / 2.0f);
        draw_text_outlined(dl, font, size, at, text_color(1.0f), label, 0.7f);
    }
}

void draw_heading_text(ImDrawList* dl, ImVec2 c, const char* text) {
    ImFont* font = font_or_current(fonts().title);
    const float size = font->FontSize;
    const shown_text shown(text);
    const float w = text_size(font, size, shown.view()).x;
    const ImVec2 at = floor2(c.x - w / 2.0f, c.y);
    // Nine faint copies, 2 pixels apart, overlap into a soft dark halo. They and the drop shadow
    // must come before the gold letters.
    for (int dy = -2; dy <= 2; dy += 2) {
        for (int dx = -2; dx <= 2; dx += 2) {
            add_text(dl, font, size, ImVec2(at.x + static_cast<float>(dx), at.y + static_cast<float>(dy)), black(60),
                     shown.view());
        }
    }
    add_text(dl, font, size, ImVec2(at.x + 2, at.y + 4), black(200), shown.view());
    // The gradient spans the part of the line where the letters lie: at size 40 it runs from 8 to
    // 34 pixels below the top.
    gradient_fill(dl, ImVec2(at.x, at.y + 0.2f * size), ImVec2(at.x, at.y + 0.85f * size), opaque(255, 236, 178),
                  opaque(186, 132, 52), [&](ImU32 white) { add_text(dl, font, size, at, white, shown.view()); });
}

// position.x is the text's centre and position.y its top.
void draw_text_shadowed_centered(ImDrawList* dl, ImFont* font, ImVec2 position, const char* text, ImU32 colour) {
    ImFont* f = font_or_current(font);
    const shown_text shown(text);
    const float w = text_size(f, f->FontSize, shown.view()).x;
    const ImVec2 at = floor2(position.x - w / 2.0f, position.y);
    add_text(dl, f, f->FontSize, ImVec2(at.x + 1, at.y + 2), black(170), shown.view());
    add_text(dl, f, f->FontSize, at, colour, shown.view());
}

void draw_text_outlined(ImDrawList* dl, ImFont* font, float font_size, ImVec2 position, ImU32 colour, const char* text,
                        float outline_alpha) {
    ImFont* f = font_or_current(font);
    // Zero or less selects the font's own size.
    const float size = font_size > 0.0f ? font_size : f->FontSize;
    const float a = std::isnan(outline_alpha) ? 0.0f : std::clamp(outline_alpha, 0.0f, 1.0f);
    // The default look of the progress bar's label, 0.7, gives an outline alpha of 178.
    const ImU32 outline = black(static_cast<int>(a * 255.0f));
    const shown_text shown(text);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            // The centre is left out because the coloured text covers it; the eight neighbours
            // form the outline.
            if (dx != 0 || dy != 0) {
                add_text(dl, f, size, ImVec2(position.x + static_cast<float>(dx), position.y + static_cast<float>(dy)),
                         outline, shown.view());
            }
        }
    }
    add_text(dl, f, size, ImVec2(position.x + 1, position.y + 2), black(static_cast<int>(a * 120.0f)), shown.view());
    add_text(dl, f, size, position, colour, shown.view());
}

}  // namespace quillmere::ui
