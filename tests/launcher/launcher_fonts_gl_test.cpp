// The real quillmere-launcher with a title font whose one glyph is a composite of itself among its
// assets, which once crashed it at start-up as it did the game: it loads its fonts as the game
// does, leaves that one out with one yellow line, brings the install up to date and ends cleanly.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "launcher/update_thread.hpp"
#include "tests/support/outline_font.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/child_process.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(launcher_process, leaves_out_a_broken_font_updates_and_ends_cleanly) {
    const fs::path program = fs::absolute("quillmere-launcher");
    ASSERT_TRUE(fs::exists(program)) << "built beside the tests";
    qm_test::temp_folder dir, logs;
    fs::copy_file(program, dir.path() / "quillmere-launcher");
    dir.write("assets/ui/fonts/CinzelDecorative-Bold.ttf", qm_test::broken_fonts().front().bytes);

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
    const std::string line =
        "\033[33mui: the font CinzelDecorative-Bold.ttf is left out: glyph 1 is a component of itself\033[0m\n";
    EXPECT_NE(output.find(line), std::string::npos) << output;
    EXPECT_EQ(output.find(line), output.rfind(line)) << output;
}

}  // namespace
