// The real quillmere-launcher with fonts among its assets that once crashed it at start-up as they
// did the game: a title font whose one glyph is a composite of itself, and a font that gives its
// slot no character (all of them past U+FFFF) in every file the UI loads. It loads its fonts as
// the game does, leaves each out with one yellow line, brings the install up to date and ends
// cleanly.
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/update_thread.hpp"
#include "tests/support/outline_font.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_fonts.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/child_process.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct font_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // below assets/ui/fonts
    std::vector<std::string> lines;                          // each written once
};

std::string left_out(const std::string& file, const std::string& why) {
    return "\033[33mui: the font " + file + " is left out: " + why + "\033[0m\n";
}

std::vector<font_case> font_cases() {
    std::vector<font_case> cases = {
        {"a broken title font",
         {{"CinzelDecorative-Bold.ttf", qm_test::broken_fonts().front().bytes}},
         {left_out("CinzelDecorative-Bold.ttf", "glyph 1 is a component of itself")}},
        {"a font that gives its slot no character, in every file", {}, {}},
    };
    for (const char* file : qm_test::ui_font_files) {
        cases.back().files.emplace_back(file, qm_test::letterless_outline_font().bytes());
        cases.back().lines.push_back(left_out(file, "it draws no character the UI can show"));
    }
    return cases;
}

TEST(launcher_process, leaves_out_fonts_the_atlas_cannot_take_updates_and_ends_cleanly) {
    const fs::path program = fs::absolute("quillmere-launcher");
    ASSERT_TRUE(fs::exists(program)) << "built beside the tests";
    for (const font_case& c : font_cases()) {
        SCOPED_TRACE(c.what);
        qm_test::temp_folder dir, logs;
        fs::copy_file(program, dir.path() / "quillmere-launcher");
        // The fallbacks the build copies beside the UI's fonts, merged into every font but the title.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("assets/ui/fonts", ec)) {
            fs::create_directories(dir.path() / "assets/ui/fonts");
            fs::copy_file(entry.path(), dir.path() / "assets/ui/fonts" / entry.path().filename());
        }
        for (const auto& [name, bytes] : c.files) dir.write("assets/ui/fonts/" + name, bytes);

        qm_test::release_fixture release;
        release.add("data/a.txt", "a");
        release.manifest.version = "1";
        qm_test::test_website site;
        release.serve(site, qm_test::store);
        dir.write("settings.default.json", R"({"site_url": ")" + site.url() + R"("})");

        const fs::path log = logs.path() / "launcher.log";
        quillmere::tools::child_process launcher({(dir.path() / "quillmere-launcher").string()}, log);
        ASSERT_TRUE(launcher.started());
        // The update starts after the fonts are loaded and the atlas built.
        const std::string installed = quillmere::launcher::manifest_to_json(release.manifest);
        EXPECT_TRUE(qm_test::wait_until([&] { return qm_test::file_text(dir.path() / "installed.json") == installed; },
                                        120s, 20ms))
            << qm_test::file_text(log);
        EXPECT_EQ(launcher.stop(), 0) << qm_test::file_text(log);

        const std::string output = qm_test::file_text(log);
        for (const std::string& line : c.lines) {
            EXPECT_NE(output.find(line), std::string::npos) << line << output;
            EXPECT_EQ(output.find(line), output.rfind(line)) << output;
        }
    }
}

}  // namespace
