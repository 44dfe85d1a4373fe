// The font check: every TrueType font this system has passes, so that the check leaves out broken
// fonts only; and every hostile shape is stopped, by the check with its fault or, where its bytes
// are sound, by a count past the budget.
#include "game/ui/font_check.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/outline_font.hpp"

namespace {

using quillmere::ui::check_font;
using quillmere::ui::font_verdict;

TEST(font_check, every_truetype_font_of_the_system_passes) {
    int checked = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec)) {
        if (entry.path().extension() != ".ttf") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const font_verdict verdict = check_font(bytes);
        EXPECT_EQ(verdict.fault, "") << entry.path();
        EXPECT_GT(verdict.costs.work({{0x20, 0x7E}}, 18.0f, 2), 0u) << entry.path();
        ++checked;
    }
    EXPECT_GT(checked, 0) << "the DejaVu fonts are a test dependency";
}

// The table of hostile shapes, as the title font draws them (60 pixels, oversampled twice).
TEST(font_check, every_hostile_font_is_refused_or_counted_past_the_budget) {
    for (const qm_test::broken_font& hostile : qm_test::broken_fonts()) {
        SCOPED_TRACE(hostile.what);
        const font_verdict verdict = check_font(hostile.bytes);
        if (hostile.costly) {
            ASSERT_EQ(verdict.fault, "");
            EXPECT_GT(verdict.costs.work({{0x20, 0xFFFF}}, 60.0f, 2), quillmere::ui::font_work_budget);
        } else {
            EXPECT_NE(verdict.fault.find(hostile.fault), std::string::npos) << verdict.fault;
        }
    }
}

// A hostile row for edge crossings, bitmap pixels and character-map lookups, each past the budget
// by that cost alone: counting it short, or not at all, would let the row through.
TEST(font_check, each_cost_alone_takes_a_font_past_the_budget) {
    for (const qm_test::one_cost_font& row : qm_test::one_cost_fonts()) {
        SCOPED_TRACE(row.cost);
        const font_verdict verdict = check_font(row.bytes);
        ASSERT_EQ(verdict.fault, "");
        EXPECT_GT(verdict.costs.work({{0x20, 0xFFFF}}, 60.0f, 2), quillmere::ui::font_work_budget);
    }
}

}  // namespace
