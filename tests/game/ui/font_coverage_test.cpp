// Which characters a font draws, read from its character map: made maps in each format the reader
// knows, a real font, and truncated and hostile files.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/ui/font_coverage.hpp"
#include "tests/support/font_maker.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using quillmere::ui::code_range;
using quillmere::ui::font_coverage;
using qm_test::font_maker;

using ranges = std::vector<code_range>;

bool covers(const ranges& r, std::uint32_t code) {
    for (const code_range& each : r)
        if (code >= each.first && code <= each.last) return true;
    return false;
}

TEST(font_coverage, reads_each_map_format_and_leaves_out_missing_glyphs) {
    struct row {
        const char* what;
        std::string font;
        ranges expected;
    };
    const row rows[] = {
        {"format 4 by delta", font_maker::font(font_maker::format_4({{0x20, 0x7E, 3}, {0x410, 0x44F, 98}}), 200),
         {{0x20, 0x7E}, {0x410, 0x44F}}},
        {"format 4 through the glyph array",
         font_maker::font(font_maker::format_4({{0x41, 0x43, 5}, {0x3B1, 0x3B2, 9}}, true), 50),
         {{0x41, 0x43}, {0x3B1, 0x3B2}}},
        // Glyphs past the font's count are not drawn: 'D'.. map to glyphs 10.. of a 10-glyph font.
        {"format 4 beyond the glyph count", font_maker::font(font_maker::format_4({{0x41, 0x46, 7}}), 10),
         {{0x41, 0x43}}},
        {"format 4 touching segments merge", font_maker::font(font_maker::format_4({{0x41, 0x42, 1}, {0x43, 0x44, 30}}), 40),
         {{0x41, 0x44}}},
        {"format 12 beyond the plane", font_maker::font(font_maker::format_12({{0x20, 0x7E, 1}, {0x1F600, 0x1F602, 200}}), 300),
         {{0x20, 0x7E}, {0x1F600, 0x1F602}}},
        // A group starting at glyph 0 leaves its first code out.
        {"format 12 from glyph 0", font_maker::font(font_maker::format_12({{0x30, 0x39, 0}}), 300), {{0x31, 0x39}}},
        {"format 12 on the Unicode platform",
         font_maker::font(font_maker::format_12({{0x4E00, 0x4E02, 1}}), 10, 0, 4), {{0x4E00, 0x4E02}}},
        {"a map of another platform only", font_maker::font(font_maker::format_4({{0x41, 0x5A, 1}}), 99, 1, 0), {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(font_coverage(r.font), r.expected);
    }
}

TEST(font_coverage, a_real_font_covers_its_scripts_and_nothing_it_lacks) {
    std::ifstream in(qm_test::system_test_font(), std::ios::binary);
    ASSERT_TRUE(in) << "the DejaVu fonts are a test dependency";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ranges got = font_coverage(bytes);
    for (const std::uint32_t code : {0x41u, 0xEBu, 0x3A9u, 0x416u, 0x2014u}) EXPECT_TRUE(covers(got, code)) << code;
    for (const std::uint32_t code : {0x4E2Du, 0x3042u, 0xAC00u}) EXPECT_FALSE(covers(got, code)) << code;
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].first, got[i - 1].last + 1) << i;
}

TEST(font_coverage, truncated_and_hostile_files_read_as_nothing_or_less) {
    const std::string whole = font_maker::font(font_maker::format_4({{0x20, 0x7E, 3}, {0x410, 0x44F, 98}}), 200);
    const ranges full = font_coverage(whole);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        for (const code_range& r : font_coverage(whole.substr(0, n))) {
            EXPECT_TRUE(covers(full, r.first) && covers(full, r.last)) << n;
        }
    }

    // Segments that go back or overlap are refused: the rasteriser's search would miss them.
    EXPECT_TRUE(font_coverage(font_maker::font(font_maker::format_4({{0x50, 0x60, 1}, {0x40, 0x45, 20}}), 99)).empty());
    EXPECT_TRUE(font_coverage(font_maker::font(font_maker::format_4({{0x50, 0x60, 1}, {0x55, 0x70, 20}}), 99)).empty());

    // A group count the table cannot hold, and an array offset that points past the file.
    std::string groups = font_maker::format_12({{0x20, 0x7E, 1}});
    groups[12] = '\x7F';
    EXPECT_TRUE(font_coverage(font_maker::font(groups, 99)).empty());
    std::string far = font_maker::format_4({{0x41, 0x43, 5}}, true);
    far[far.size() - 2 * 3 - 4] = '\x7F';  // the first segment's range offset, high byte
    EXPECT_TRUE(font_coverage(font_maker::font(far, 99)).empty());

    // A group spanning every code never reaches past the last code point.
    const ranges wide = font_coverage(font_maker::font(font_maker::format_12({{0, 0xFFFFFFFF, 1}}), 0xFFFF));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].last, 0xFFFDu);  // glyphs 1..65534 of a 65535-glyph font
    EXPECT_TRUE(font_coverage(std::string("ttcf\0\0\0\0\0\0\0\0", 12)).empty());
    EXPECT_TRUE(font_coverage(std::string(64, '\xFF')).empty());
}

TEST(font_coverage, ranges_minus_keeps_what_the_other_lacks) {
    using quillmere::ui::ranges_minus;
    EXPECT_EQ(ranges_minus({{0x20, 0x7E}, {0x370, 0x3FF}}, {{0x20, 0x24F}}), (ranges{{0x370, 0x3FF}}));
    EXPECT_EQ(ranges_minus({{0x20, 0x100}}, {{0x41, 0x5A}, {0x61, 0x7A}}),
              (ranges{{0x20, 0x40}, {0x5B, 0x60}, {0x7B, 0x100}}));
    EXPECT_EQ(ranges_minus({{0x10, 0x20}, {0x30, 0x40}}, {{0x15, 0x35}}), (ranges{{0x10, 0x14}, {0x36, 0x40}}));
    EXPECT_EQ(ranges_minus({{0x10, 0x20}}, {}), (ranges{{0x10, 0x20}}));
    EXPECT_TRUE(ranges_minus({{0x10, 0x20}}, {{0, 0x10FFFF}}).empty());
}

}  // namespace
