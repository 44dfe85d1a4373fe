/*
 * Checks how the launcher's screen turns a progress_view into words and a bar, with no window or
 * GL context. Small builders make a view for a given phase, and the tests hand it to the text,
 * button and bar functions. One test walks a table of views; the other measures the bar's two ends
 * in pixels, whether it fills with bytes or slides with time.
 */
#include "launcher/screen.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace quillmere::launcher;

// Fields not set here keep their defaults, and the tests count on that: a failed view is playable
// until broken() clears install_whole, and an updating view left with a total of 0 slides its bar.
progress_view view_of(update_phase phase, std::string installed, std::string target, std::uint64_t done = 0,
                      std::uint64_t total = 0) {
    progress_view v;
    v.phase = phase;
    v.installed_version = std::move(installed);
    v.target_version = std::move(target);
    v.done = done;
    v.total = total;
    return v;
}

progress_view broken(progress_view v) {
    v.install_whole = false;
    return v;
}

progress_view waiting(progress_view v) {
    v.waiting = true;
    return v;
}

TEST(launcher_screen_texts, header_button_and_bar_follow_the_phase) {
    using enum update_phase;
    struct row {
        progress_view view;
        std::string header;
        std::string from;
        std::string label;
        bool enabled;
        bool bar;
    };
    // The installed version wins where both are set, as 1.0 does over 1.0-b. The target fills in
    // for an empty one when up_to_date, but not when failed, where the header says unknown.
    const row rows[] = {
        {view_of(checking, "1.0", ""), "Checking for updates", "", "Checking...", false, true},
        // nothing is checked while another launcher or the game holds the folder: no bar moves
        {waiting(view_of(checking, "1.0", "")), "Waiting for this folder", "", "Waiting...", false, false},
        {view_of(up_to_date, "1.0", "1.0-b"), "Version 1.0", "", "Play", true, false},
        {view_of(up_to_date, "", "1.1"), "Version 1.1", "", "Play", true, false},
        {view_of(updating, "1.0", "1.1"), "Updating to version 1.1", "from 1.0", "Updating...", false, true},
        {view_of(updating, "", "1.1"), "Updating to version 1.1", "", "Updating...", false, true},
        {view_of(updated, "1.1", "1.1"), "Version 1.1", "", "Play", true, false},
        {view_of(offline, "1.0", ""), "Version 1.0", "", "Play", true, false},
        {view_of(offline, "", ""), "Version unknown", "", "Play", true, false},
        {view_of(failed, "", "1.1"), "Version unknown", "", "Play", true, false},
        {view_of(failed, "1.0", "1.1"), "Version 1.0", "", "Play", true, false},
        // an update neither finished nor put back: the folder is that version only in part
        {broken(view_of(failed, "1.0", "1.1")), "Version 1.0 (partly replaced)", "", "Play", false, false},
        {broken(view_of(failed, "", "1.1")), "Version unknown (partly replaced)", "", "Play", false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.header + " / " + r.label);
        EXPECT_EQ(header_text(r.view), r.header);
        EXPECT_EQ(from_text(r.view), r.from);
        const auto button = play_button_for(r.view);
        EXPECT_EQ(std::string(button.label), r.label);
        EXPECT_EQ(button.enabled, r.enabled);
        EXPECT_EQ(progress_bar_fill(r.view, 0.0f).shown, r.bar);
    }
}

TEST(launcher_screen_texts, the_bar_fills_with_the_bytes_and_slides_without_them) {
    using enum update_phase;
    constexpr std::uint64_t mib = 1 << 20;
    // 12.5 MiB of 250 MiB: 5 % of the 756-pixel track.
    const auto part = progress_bar_fill(view_of(updating, "", "2", mib * 25 / 2, 250 * mib), 3.0f);
    EXPECT_FALSE(part.sliding);
    EXPECT_FLOAT_EQ(part.x0, 44.0f);
    EXPECT_FLOAT_EQ(part.x1, 81.8f);
    // More than the total never leaves the track; nothing yet fills nothing.
    EXPECT_FLOAT_EQ(progress_bar_fill(view_of(updating, "", "2", 300 * mib, 250 * mib), 0.0f).x1, 800.0f);
    const auto none = progress_bar_fill(view_of(updating, "", "2", 0, 250 * mib), 0.0f);
    EXPECT_LE(none.x1, none.x0);
    // Sums past 2^53 still give a fraction.
    EXPECT_FLOAT_EQ(progress_bar_fill(view_of(updating, "", "2", ~0ull / 2, ~0ull), 0.0f).x1, 44.0f + 378.0f);

    // An update that only removes files, and the check, slide a 120-pixel segment along the track.
    for (const auto& view : {view_of(updating, "", "2"), view_of(checking, "", "")}) {
        // Both views have a total of 0, so time alone places the segment. It has 756 - 120 = 636
        // pixels to travel and starts in the middle, 318 from either end.
        const auto at_rest = progress_bar_fill(view, 0.0f);
        EXPECT_TRUE(at_rest.sliding);
        EXPECT_FLOAT_EQ(at_rest.x0, 44.0f + 318.0f);
        EXPECT_FLOAT_EQ(at_rest.x1 - at_rest.x0, 120.0f);
        // The sway is a sine at 2.4 radians per second, so a quarter turn takes (pi / 2) / 2.4,
        // about 0.65 s. The segment then touches the right end, 800, and after three quarters the
        // left end, 44.
        const float quarter = 3.14159265f / (2.0f * 2.4f);
        EXPECT_NEAR(progress_bar_fill(view, quarter).x1, 800.0f, 1e-3f);
        EXPECT_NEAR(progress_bar_fill(view, 3.0f * quarter).x0, 44.0f, 1e-3f);
    }
}

}  // namespace
