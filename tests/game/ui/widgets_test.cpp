/*
 * Runs the toolkit's widgets in themed ImGui frames and checks their sizes, colours and presses
 * from the item rectangles and the vertices in the draw lists, without reading pixels. A test
 * wraps its widgets in a body, which the harness runs once per frame, so variables captured by the
 * body hold what the last frame wrote. To look at one widget alone, a body notes the vertex count
 * before drawing it and examines the vertices from there on. Mouse tests need a frame first, since
 * the positions they aim at are recorded during layout.
 */
#include "game/ui/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "game/ui/theme.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

namespace ui = quillmere::ui;

// Some colour of the list within `tolerance` of c on each channel, with c's alpha.
bool has_near(const std::vector<ImU32>& colours, ImU32 c, int tolerance = 1) {
    // Alpha sits in the top byte and must match exactly; the loop compares the three lower bytes.
    // With a tolerance of 1, a channel of 115 accepts 114 to 116. An empty list matches nothing.
    for (ImU32 x : colours) {
        bool near = (x >> 24) == (c >> 24);
        for (int shift = 0; shift < 24 && near; shift += 8) {
            // The channels become signed before the subtraction, because an unsigned 3 - 5 would
            // wrap to a huge number.
            near = std::abs(static_cast<int>((x >> shift) & 0xFF) - static_cast<int>((c >> shift) & 0xFF)) <= tolerance;
        }
        if (near) return true;
    }
    return false;
}

// A themed harness with one fixed window at (20, 20) of 400 x 300 around each body.
class widgets : public ::testing::Test {
protected:
    // The harness is a member, so it already exists here. The fonts and the style outlive a single
    // widget call, hence both are set afresh for each test.
    void SetUp() override {
        ui::fonts() = {};
        ui::apply_theme();
    }

    void in_window(const std::function<void()>& body, const char* name = "w") {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        // Begin and End must be paired even if the window shows nothing. Without saved settings,
        // no stored layout can influence a test.
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
    }
    std::function<void()> windowed(const std::function<void()>& body) {
        // The body is copied into the returned function, so a temporary lambda may be passed. What
        // that lambda captured by reference must still outlive the frames.
        return [this, body] { in_window(body); };
    }

    qm_test::imgui_harness harness;
};

// With no width given, a framed button takes all the width left in the window, while a link is as
// wide as its caption plus 4. With a 13 px font the heights are 28 and 17. The link is measured
// against "Forgot", since its "##link" part is not displayed.
TEST_F(widgets, default_sizes_of_framed_and_link_buttons) {
    ImVec2 primary, link, avail;
    float tw = 0;
    harness.frame(windowed([&] {
        avail = ImGui::GetContentRegionAvail();
        ui::button("Enter the world");
        primary = ImGui::GetItemRectSize();
        ui::button("Forgot##link", 0, ui::button_style::link);
        link = ImGui::GetItemRectSize();
        tw = ImGui::CalcTextSize("Forgot").x;
    }));
    const float fs = ImGui::GetFontSize();
    EXPECT_EQ(avail.x, primary.x);
    EXPECT_EQ(fs + 15, primary.y);
    EXPECT_FLOAT_EQ(tw + 4, link.x);
    EXPECT_EQ(fs + 4, link.y);
}

TEST_F(widgets, a_primary_button_shows_side_diamonds_only_when_wide_enough) {
    // The diamonds are recognised by this colour alone, its alpha of 0.9 setting them apart from
    // gold drawn at full strength.
    const ImU32 diamond = ui::gold_bright(0.9f);
    int wide = 0, narrow = 0;
    harness.frame(windowed([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        int first = dl->VtxBuffer.Size;
        ui::button("Go", 300);
        wide = qm_test::box_of_colour(dl, diamond, first).count;
        first = dl->VtxBuffer.Size;
        // Twice the height is already 2 x (font size + 15), at least 30 before the font is
        // counted; with a 13 px font it is 56, so 40 cannot hold diamonds.
        ui::button("Go", 40);  // narrower than 2 x height + caption
        narrow = qm_test::box_of_colour(dl, diamond, first).count;
    }));
    EXPECT_GT(wide, 0);
    EXPECT_EQ(0, narrow);
}

TEST_F(widgets, a_hash_suffix_is_not_shown_but_keeps_the_buttons_apart) {
    const ImU32 caption = ui::text_color(1.0f);
    qm_test::vertex_box plain, suffixed;
    ImVec2 plain_min, suffixed_min;
    bool pressed_plain = false, pressed_suffixed = false;
    const auto body = windowed([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        int first = dl->VtxBuffer.Size;
        plain_min = ImGui::GetCursorScreenPos();
        // A press is reported in a single frame while body runs in several, so the results are
        // gathered with |=; a plain assignment would lose it in the next frame.
        pressed_plain |= ui::button("Play", 200);
        plain = qm_test::box_of_colour(dl, caption, first);
        first = dl->VtxBuffer.Size;
        suffixed_min = ImGui::GetCursorScreenPos();
        pressed_suffixed |= ui::button("Play##second", 200);
        suffixed = qm_test::box_of_colour(dl, caption, first);
    });
    harness.frame(body);
    ASSERT_GT(plain.count, 0);
    // Equal vertex counts mean the suffix added no glyphs. The offsets below are taken from each
    // button's own left edge, so the captions must also sit in the same place.
    EXPECT_EQ(plain.count, suffixed.count);
    EXPECT_FLOAT_EQ(plain.min.x - plain_min.x, suffixed.min.x - suffixed_min.x);
    EXPECT_FLOAT_EQ(plain.max.x - plain_min.x, suffixed.max.x - suffixed_min.x);

    harness.click(ImVec2(suffixed_min.x + 100, suffixed_min.y + 10), body);
    EXPECT_TRUE(pressed_suffixed);
    EXPECT_FALSE(pressed_plain);
}

TEST_F(widgets, hovering_and_holding_change_the_button_body) {
    ImVec2 at;
    std::vector<ImU32> idle, hovered, held;
    // Redirecting this pointer between phases lets one body fill three lists; the list in use is
    // overwritten on each frame, so the last frame of a phase is what counts.
    std::vector<ImU32>* into = &idle;
    const auto body = windowed([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int first = dl->VtxBuffer.Size;
        at = ImGui::GetCursorScreenPos();
        ui::button("Sign in", 200);
        *into = qm_test::colours_of(dl, first);
    });
    const auto has = [](const std::vector<ImU32>& colours, ImU32 c) { return has_near(colours, c, 2); };
    // The window starts at (20, 20), so at (0, 0) the pointer touches no button.
    harness.mouse_move(ImVec2(0, 0));
    harness.frames(2, body);
    into = &hovered;
    harness.mouse_move(ImVec2(at.x + 100, at.y + 10));
    harness.frames(2, body);
    into = &held;
    // The pointer stays on the button, so this state is held and hovered together.
    harness.mouse_down();
    harness.frames(2, body);
    // Top colours of the gradients: idle, hovered, held; and the hover glow ring.
    EXPECT_TRUE(has(idle, IM_COL32(158, 106, 44, 255)));
    EXPECT_FALSE(has(idle, ui::gold(0.22f)));
    EXPECT_TRUE(has(hovered, IM_COL32(190, 132, 58, 255)));
    EXPECT_TRUE(has(hovered, ui::gold(0.22f)));
    EXPECT_TRUE(has(held, IM_COL32(104, 64, 26, 255)));
    EXPECT_TRUE(has(held, ui::gold(0.22f)));  // still over it
}

TEST_F(widgets, a_disabled_primary_button_looks_off_and_takes_no_press) {
    ImVec2 at;
    bool pressed = false;
    std::vector<ImU32> on, off;
    int diamonds_on = 0, diamonds_off = 0;
    const auto body = windowed([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        int first = dl->VtxBuffer.Size;
        // An enabled button of the same width serves as the reference: it shows that the body
        // colour and diamonds are found when present, so their absence from the disabled one means
        // something.
        ui::button("Sell", 300);
        on = qm_test::colours_of(dl, first);
        diamonds_on = qm_test::box_of_colour(dl, ui::gold_bright(0.9f), first).count;
        ImGui::BeginDisabled();
        first = dl->VtxBuffer.Size;
        at = ImGui::GetCursorScreenPos();
        pressed |= ui::button("Sell##off", 300);
        off = qm_test::colours_of(dl, first);
        diamonds_off = qm_test::box_of_colour(dl, ui::gold_bright(0.9f), first).count;
        ImGui::EndDisabled();
    });
    harness.frames(2, body);
    const auto has = [](const std::vector<ImU32>& colours, ImU32 c) { return has_near(colours, c, 2); };
    EXPECT_TRUE(has(on, IM_COL32(158, 106, 44, 255)));
    EXPECT_GT(diamonds_on, 0);
    // Off: no gold-brown body, no diamonds, a muted caption; the pointer over it changes nothing.
    EXPECT_FALSE(has(off, IM_COL32(158, 106, 44, 255)));
    // The alpha of 255 has to match exactly, so the body stays opaque even though the caption
    // below is faded by the disabled alpha.
    EXPECT_TRUE(has(off, IM_COL32(74, 64, 54, 255)));
    EXPECT_EQ(diamonds_off, 0);
    ImGuiStyle& style = ImGui::GetStyle();
    const float alpha = style.Alpha;
    // text_muted follows the current style alpha, so the expected colour is worked out under the
    // faded value. The alpha is put back at once, or the frames that follow would be drawn faded
    // too.
    style.Alpha = alpha * style.DisabledAlpha;  // as inside BeginDisabled
    const ImU32 muted = ui::text_muted(1.0f);
    style.Alpha = alpha;
    EXPECT_TRUE(has(off, muted));
    harness.click(ImVec2(at.x + 150, at.y + 10), body);
    EXPECT_FALSE(pressed);
    harness.mouse_move(ImVec2(at.x + 150, at.y + 10));
    harness.frames(2, body);
    EXPECT_FALSE(has(off, IM_COL32(190, 132, 58, 255))) << "a disabled button lights up under the pointer";
}

TEST_F(widgets, tab_button_size_and_tinted_selection) {
    ImVec2 size;
    std::vector<ImU32> tinted;
    harness.frame(windowed([&] {
        ui::tab_button("World", false);
        size = ImGui::GetItemRectSize();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int first = dl->VtxBuffer.Size;
        // For this tint the caption works out as 100 x 1.15 = 115, 200 x 1.15 = 230, and 255 x
        // 1.15 = 293, which is cut to 255.
        ui::tab_button("Party", true, 0, IM_COL32(100, 200, 255, 255));
        tinted = qm_test::colours_of(dl, first);
    }));
    const float fs = ImGui::GetFontSize();
    EXPECT_FLOAT_EQ(ImGui::CalcTextSize("World").x + 24, size.x);
    EXPECT_EQ(fs + 10, size.y);
    // Caption: the tint x 1.15, each channel capped at 255; border: the tint itself.
    EXPECT_TRUE(has_near(tinted, IM_COL32(115, 230, 255, 255)));
    // The caption's red of 115 is 15 away from the tint's 100, so it cannot satisfy this check in
    // the border's place.
    EXPECT_TRUE(has_near(tinted, IM_COL32(100, 200, 255, 255)));
}

TEST_F(widgets, progress_bar_fill_follows_the_fraction) {
    const ImU32 colour = IM_COL32(200, 40, 40, 255);
    struct row {
        float fraction;
        float right;  // right edge of the fill; 0 for none
    };
    // The track is 100 px wide with a 1 px edge, leaving 98 px from x 11 to 109. Half of that ends
    // at 11 + 49 = 60. A fraction of 0.001 is under a tenth of a pixel and draws nothing, 1.7 is
    // held to the full width, and NaN counts as empty.
    for (const row& r : {row{0.0f, 0}, row{0.001f, 0}, row{0.5f, 10 + 1 + 0.5f * 98}, row{1.7f, 109}, row{NAN, 0}}) {
        ImDrawList* dl = nullptr;
        int first = 0, last = 0;
        harness.frame(windowed([&] {
            dl = ImGui::GetWindowDrawList();
            first = dl->VtxBuffer.Size;
            ui::draw_progress_bar(dl, ImVec2(10, 10), ImVec2(110, 24), r.fraction, colour);
            // The end is noted as well, so that vertices added to the window's list after the bar
            // are left out.
            last = dl->VtxBuffer.Size;
        }));
        // Band vertices are the only ones right of the track's left edge with the bar's hue.
        float right = 0;
        int bands = 0;
        for (int i = first; i < last; ++i) {
            const ImDrawVert& v = dl->VtxBuffer[i];
            const int red = v.col & 0xFF;
            const int green = (v.col >> 8) & 0xFF;
            // The fill is shaded, so it is picked out by red well above green instead of by one
            // exact colour.
            if (red > green + 40 && (v.col >> 24) == 255) {
                right = std::max(right, v.pos.x);
                ++bands;
            }
        }
        if (r.right == 0) {
            EXPECT_EQ(0, bands) << r.fraction;
        } else {
            EXPECT_NEAR(r.right, right, 0.01f) << r.fraction;
            // The bar is 14 px high, 12 inside its edge, and each one-pixel band is a quad of four
            // vertices: 48 in all.
            EXPECT_EQ(12 * 4, bands) << "one band per pixel row of the 12 px inside";
        }
    }
}

TEST_F(widgets, an_input_field_without_label_keeps_the_cursor_at_the_left) {
    char buffer[32] = "";
    float no_label = 0, empty_label = 0, labelled = 0, left = 0;
    harness.frame(windowed([&] {
        left = ImGui::GetCursorScreenPos().x;
        ui::input_field(nullptr, "##a", buffer, sizeof buffer);
        no_label = ImGui::GetItemRectMin().x;
        ui::input_field("", "##b", buffer, sizeof buffer);
        empty_label = ImGui::GetItemRectMin().x;
        ui::input_field("Name", "##c", buffer, sizeof buffer);
        labelled = ImGui::GetItemRectMin().x;
    }));
    EXPECT_EQ(left, no_label);
    EXPECT_EQ(left, empty_label);
    EXPECT_EQ(left, labelled);  // the label sits on its own line, 14 px in
}

TEST_F(widgets, typing_into_an_input_field_reaches_the_buffer) {
    char buffer[16] = "";
    ImVec2 at;
    const auto body = windowed([&] {
        at = ImGui::GetCursorScreenPos();
        ui::input_field("Name", "##name", buffer, sizeof buffer, 0, "your hero");
    });
    harness.frame(body);
    // 30 px down gets past the label's own line and into the field, which takes the keyboard once
    // clicked.
    harness.click(ImVec2(at.x + 40, at.y + 30), body);
    harness.type("Ayla");
    harness.frames(2, body);
    EXPECT_STREQ("Ayla", buffer);
}

TEST_F(widgets, text_with_colour_zero_uses_the_text_colour) {
    std::vector<ImU32> colours;
    harness.frame(windowed([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int first = dl->VtxBuffer.Size;
        ui::text("hello");
        colours = qm_test::colours_of(dl, first);
    }));
    // This has to stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(1u, colours.size());
    EXPECT_EQ(ui::text_color(1.0f), colours[0]);
}

// The themed frame's inner bronze line marks a drawn frame.
bool has_frame(const char* name) {
    // Windows are looked up by "###" followed by the name that was given to begin_window, which is
    // the part ImGui builds the identity from.
    const ImDrawList* dl = qm_test::window_draw_list(name);
    return qm_test::box_of_colour(dl, ui::gold_dim(0.35f)).count > 0;
}

TEST_F(widgets, themed_window_frames_by_flags) {
    // The four windows are placed so that they do not overlap: a plain one, one without
    // background, one without title bar and one folded. Of these only the first and third should
    // carry the frame.
    harness.frames(2, [] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ui::begin_window("Bag##bag");
        ImGui::End();

        ImGui::SetNextWindowPos(ImVec2(10, 250));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ui::begin_window("Plain", nullptr, ImGuiWindowFlags_NoBackground);
        ImGui::End();

        ImGui::SetNextWindowPos(ImVec2(350, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ui::begin_window("Bare", nullptr, ImGuiWindowFlags_NoTitleBar);
        ImGui::End();

        ImGui::SetNextWindowPos(ImVec2(350, 250));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::SetNextWindowCollapsed(true);
        ui::begin_window("Folded");
        ImGui::End();
    });
    EXPECT_TRUE(has_frame("###Bag##bag"));
    EXPECT_FALSE(has_frame("###Plain"));
    EXPECT_FALSE(has_frame("###Folded"));
    ASSERT_TRUE(has_frame("###Bare"));

    // Title in bright gold only where there is a title bar; the warm shade starts at the top
    // of a window without one.
    EXPECT_GT(qm_test::box_of_colour(qm_test::window_draw_list("###Bag##bag"), ui::gold_bright(1.0f)).count, 0);
    EXPECT_EQ(0, qm_test::box_of_colour(qm_test::window_draw_list("###Bare"), ui::gold_bright(1.0f)).count);
    const qm_test::vertex_box shade =
        qm_test::box_of_colour(qm_test::window_draw_list("###Bare"), ui::palette_colour(60, 44, 30, 0.35f));
    // Without a single vertex of this colour, the minimum read next would say nothing.
    ASSERT_GT(shade.count, 0);
    EXPECT_EQ(10, shade.min.y);
    const qm_test::vertex_box titled =
        qm_test::box_of_colour(qm_test::window_draw_list("###Bag##bag"), ui::palette_colour(60, 44, 30, 0.35f));
    // The window's top is y 10, so the shade must start more than 10 px below it, leaving room for
    // the title bar.
    EXPECT_GT(titled.min.y, 10 + 10);
}

TEST_F(widgets, vignette_strength_maps_to_an_alpha_byte) {
    struct row {
        float strength;
        int alpha;
    };
    // Strength is held to 0 to 1 and multiplied by 200: 0.5 gives 100, while 3 gives 200 just as 1
    // does, and -1 gives 0.
    for (const row& r : {row{-1, 0}, row{0.5f, 100}, row{1, 200}, row{3, 200}}) {
        ImDrawList* dl = nullptr;
        int first = 0;
        harness.frame([&] {
            dl = ImGui::GetBackgroundDrawList();
            first = dl->VtxBuffer.Size;
            ui::draw_vignette(dl, ImVec2(800, 600), r.strength);
        });
        // The greatest alpha among the new vertices is the vignette's strongest point. It stays 0
        // if nothing was drawn, which suits the row for -1.
        int darkest = 0;
        for (int i = first; i < dl->VtxBuffer.Size; ++i) darkest = std::max<int>(darkest, dl->VtxBuffer[i].col >> 24);
        EXPECT_EQ(r.alpha, darkest) << r.strength;
    }
}

}  // namespace
