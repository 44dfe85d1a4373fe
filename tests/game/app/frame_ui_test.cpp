// Rules of the per-frame UI that need no window.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/frame_ui.hpp"

namespace {

TEST(frame_ui_rules, the_bar_page_shown_and_its_signature) {
    quillmere::bar_slots bar(32);
    for (std::size_t i = 0; i < bar.size(); ++i) bar[i] = "s" + std::to_string(i);

    const auto page_2 = quillmere::shown_bar_page(bar, 1);
    ASSERT_EQ(page_2.size(), 32u);
    EXPECT_EQ(page_2[0], "s8");
    EXPECT_EQ(page_2[7], "s15");
    EXPECT_EQ(page_2[8], "");
    EXPECT_EQ(quillmere::shown_bar_page(bar, 9)[0], "s24");  // above 3 counts as 3
    // A short bar fills what it has.
    EXPECT_EQ(quillmere::shown_bar_page(quillmere::bar_slots{"a", "b"}, 0)[1], "b");
    EXPECT_EQ(quillmere::shown_bar_page(quillmere::bar_slots{"a", "b"}, 1)[0], "");

    EXPECT_EQ(quillmere::bar_signature(2, {"a", "", "b"}), "2|a,,b");
    EXPECT_NE(quillmere::bar_signature(1, bar), quillmere::bar_signature(2, bar));
}

}  // namespace
