// What of an outside text is drawn: whole within the bounds, else cut between two characters and
// ended with an ellipsis, never past the bounds on bytes or lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/ui/text.hpp"

namespace {

using quillmere::ui::shown_bytes_most;
using quillmere::ui::shown_lines_most;
using quillmere::ui::shown_text;

const std::string ellipsis = "\xE2\x80\xA6";

// True when `text` is whole UTF-8: every lead byte followed by as many continuation bytes as it says.
bool whole_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

std::size_t lines_of(const std::string& text) {
    std::size_t n = 1;
    for (const char c : text) n += c == '\n';
    return n;
}

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

struct cut_case {
    const char* name;
    std::string text;
    bool cut;
};

TEST(shown_text, is_whole_within_the_bounds_and_cut_whole_characters_with_an_ellipsis_past_them) {
    const std::vector<cut_case> cases = {
        {"empty", "", false},
        {"a name", "Aldric", false},
        {"bytes at the bound", std::string(shown_bytes_most, 'a'), false},
        {"one byte past it", std::string(shown_bytes_most + 1, 'a'), true},
        {"100 KB on one line", std::string(100 * 1024, 'a'), true},
        {"lines at the bound", repeated("ab\n", 3 * (shown_lines_most - 1)) + "ab", false},
        {"a line past them", repeated("ab\n", 3 * shown_lines_most + 2), true},
        {"only line breaks", std::string(5000, '\n'), true},
        {"two-byte letters", repeated("\xC3\xA9", 100 * 1024), true},
        {"three-byte letters, one byte off", "a" + repeated("\xE2\x82\xAC", 100 * 1024), true},
        {"four-byte letters, two bytes off", "ab" + repeated("\xF0\x9F\x90\x89", 100 * 1024), true},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        const shown_text shown(c.text);
        const std::string drawn(shown.view());
        EXPECT_EQ(shown.was_cut(), c.cut);
        EXPECT_LE(drawn.size(), shown_bytes_most);
        EXPECT_LE(lines_of(drawn), shown_lines_most);
        EXPECT_TRUE(whole_utf8(drawn));
        if (!c.cut) {
            EXPECT_EQ(drawn, c.text);
            EXPECT_EQ(shown.view().data(), c.text.data()) << "a text within the bounds is not copied";
            continue;
        }
        ASSERT_GE(drawn.size(), ellipsis.size());
        EXPECT_EQ(drawn.substr(drawn.size() - ellipsis.size()), ellipsis);
        const std::string kept = drawn.substr(0, drawn.size() - ellipsis.size());
        EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << "the beginning is kept as it was";
        // No more is cut than the bound reached asks (less a character's bytes).
        EXPECT_TRUE(kept.size() + 3 >= shown_bytes_most - ellipsis.size() || lines_of(drawn) == shown_lines_most)
            << kept.size() << " bytes, " << lines_of(drawn) << " lines";
        EXPECT_EQ(quillmere::ui::cut_for_display(c.text), drawn);
    }
}

// A run of continuation bytes with no lead byte is cut a few bytes back, not searched to its start.
TEST(shown_text, a_run_of_stray_continuation_bytes_is_cut_anyway) {
    const std::string text(100 * 1024, '\x80');
    const shown_text shown(text);
    EXPECT_TRUE(shown.was_cut());
    EXPECT_LE(shown.view().size(), shown_bytes_most);
    EXPECT_GE(shown.view().size(), shown_bytes_most - 8);
}

}  // namespace
