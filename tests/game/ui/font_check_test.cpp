// The font check against real fonts: every TrueType font this system has passes, so that the
// check leaves out broken fonts only.
#include "game/ui/font_check.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(font_check, every_truetype_font_of_the_system_passes) {
    int checked = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec)) {
        if (entry.path().extension() != ".ttf") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const quillmere::ui::font_verdict verdict = quillmere::ui::check_font(bytes);
        EXPECT_EQ(verdict.fault, "") << entry.path();
        EXPECT_GT(verdict.costs.work({{0x20, 0x7E}}, 18.0f, 2), 0u) << entry.path();
        ++checked;
    }
    EXPECT_GT(checked, 0) << "the DejaVu fonts are a test dependency";
}

}  // namespace
