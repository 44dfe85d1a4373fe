// The launcher's screen driven by the real update thread against the test website on loopback,
// and drawn for real in each phase (saved as screenshots/launcher_screen_<phase>.png).
#include <chrono>
#include <condition_variable>
#include <cfloat>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "game/ui/images.hpp"
#include "game/ui/theme.hpp"
#include "launcher/program.hpp"
#include "launcher/screen.hpp"
#include "launcher/stage.hpp"
#include "platform/folder_lock.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere::launcher;
using qm_test::website_answer;

using qm_test::store;
// Inside the Play button (window at (836, 518), button 230 by 60 below the window's padding).
const ImVec2 play_at(836.0f + 125.0f, 518.0f + 40.0f);

// Holds a website answer until it is let go (the site records a request only once answered).
struct gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool arrived = false;
    void wait() {
        std::unique_lock lock(m);
        arrived = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    bool wait_arrived() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return arrived; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

// A program folder, the website serving a release with a stand-in game, the update thread and the
// screen over a stage that has no level (so it fails at once and the update need not wait).
class screen_gl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok());
        release.add(game_program_name, "#!/bin/sh\n{ pwd; echo \"$#\"; } > started.part\nmv started.part started\n")
            .add("data/a.json", std::string(70000, 'a'))
            .add("data/b.json", "{}");
        release.manifest.version = "2.0";
        release.serve(site, store);
        dir.write("settings.default.json", R"({"site_url": ")" + site.url() + R"("})");
        timing.http.connect_ms = 5000;
        timing.http.idle_ms = 5000;
    }
    void TearDown() override {
        p.cancel = true;
        for (auto* g : gates) g->release();
        if (worker.joinable()) worker.join();
        site.stop();
        quillmere::ui::release_logo();
    }
    void start_thread() {
        worker = std::thread([this] { check_and_update(dir.path(), p, timing); });
    }
    // Frames of the screen, with the stage's update hook, until the phase is `phase`.
    bool frames_until(update_phase phase) {
        return qm_test::wait_until(
            [&] {
                frame();
                return read_progress(p).phase == phase;
            },
            std::chrono::seconds(30));
    }
    void frame() {
        screen.update(1.0f / 60.0f, stage);
        ui.frame([&] { screen.draw(); });
    }
    void click_play() {
        ui.click(play_at, [&] {
            screen.update(1.0f / 60.0f, stage);
            screen.draw();
        });
    }
    std::string header() { return header_text(read_progress(p)); }
    std::string status() { return read_progress(p).status; }
    // Answers `path` only once the returned gate is let go.
    gate& hold(const std::string& path, website_answer answer) {
        auto& g = held.emplace_back();
        gates.push_back(&g);
        site.on("GET", path, [&g, answer](const qm_test::recorded_request&) {
            g.wait();
            return answer;
        });
        return g;
    }
    std::string object_path(std::size_t i) const {
        const auto& digest = release.manifest.files[i].sha256;
        return store + "/objects/" + digest.substr(0, 2) + "/" + digest;
    }

    qm_test::gl_context gl{1120, 630};
    qm_test::imgui_gl_harness ui{gl};
    qm_test::temp_folder dir;
    qm_test::test_website site;
    qm_test::release_fixture release;
    update_timing timing;
    progress p;
    int starts = 0;
    int closes = 0;
    launcher_stage stage{nullptr, (dir.path() / "assets").string(), (dir.path() / "levels").string(), false};
    launcher_screen screen{p,
                           [this] {
                               ++starts;
                               return start_game(dir.path(), p.folder);
                           },
                           [this] { ++closes; }, nullptr};
    std::list<gate> held;
    std::vector<gate*> gates;
    std::thread worker;
};

TEST_F(screen_gl, a_fresh_folder_is_brought_up_to_date_and_play_starts_the_game) {
    // The last object waits, so the screen can be seen while the update runs.
    gate& last = hold(object_path(2), website_answer::with_status(200, "{}"));
    start_thread();
    ASSERT_TRUE(frames_until(update_phase::updating)) << status();
    EXPECT_TRUE(p.stage_ready.load());  // the stage failed: the update did not wait for it
    ASSERT_TRUE(last.wait_arrived());
    EXPECT_EQ(header(), "Updating to version 2.0");
    click_play();
    EXPECT_EQ(starts, 0);  // no playing while files are swapped

    last.release();
    ASSERT_TRUE(frames_until(update_phase::updated)) << status();
    EXPECT_EQ(header(), "Version 2.0");
    EXPECT_EQ(status(), "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), std::string(70000, 'a'));

    click_play();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(screen.error_text().empty());
    ASSERT_TRUE(qm_test::wait_until([&] { return fs::exists(dir.path() / "started"); }, std::chrono::seconds(20)));
    EXPECT_EQ(qm_test::file_text(dir.path() / "started"), fs::canonical(dir.path()).string() + "\n0\n");
}

// The window rests only while the screen stands still: never while the update thread works (its
// bar fills), nor while what the thread last said is not drawn yet; once that frame is drawn and
// the thread is done, it does.
TEST_F(screen_gl, it_rests_only_once_what_the_update_thread_said_is_drawn) {
    gate& last = hold(object_path(2), website_answer::with_status(200, "{}"));
    start_thread();
    ASSERT_TRUE(frames_until(update_phase::updating)) << status();
    ASSERT_TRUE(last.wait_arrived());
    frame();
    EXPECT_EQ(screen.rest_for(), 0.0) << "the bar fills";
    last.release();
    worker.join();
    EXPECT_EQ(status(), "Updated. Ready to play.");
    EXPECT_EQ(screen.rest_for(), 0.0) << "what the thread said last is not drawn yet";
    frame();
    EXPECT_GT(screen.rest_for(), 0.0) << "drawn, and nothing moves";
    frame();
    EXPECT_GT(screen.rest_for(), 0.0);
}

TEST_F(screen_gl, while_checking_play_waits_and_an_installed_release_is_up_to_date) {
    release.install_into(dir.path());
    fs::permissions(dir.path() / game_program_name, fs::perms::owner_all);
    gate& manifest = hold(store + "/manifest.json", website_answer::json(quillmere::launcher::manifest_to_json(release.manifest)));
    start_thread();
    ASSERT_TRUE(manifest.wait_arrived());
    frame();
    EXPECT_EQ(read_progress(p).phase, update_phase::checking);
    EXPECT_EQ(header(), "Checking for updates");
    click_play();
    EXPECT_EQ(starts, 0);

    manifest.release();
    ASSERT_TRUE(frames_until(update_phase::up_to_date)) << status();
    EXPECT_EQ(header(), "Version 2.0");
    EXPECT_EQ(status(), "Up to date.");
    click_play();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(screen.error_text().empty());
}

TEST_F(screen_gl, a_failed_download_still_lets_the_player_try_to_play) {
    site.on(object_path(1), website_answer::text("gone", 404));
    start_thread();
    ASSERT_TRUE(frames_until(update_phase::failed)) << status();
    EXPECT_EQ(header(), "Version unknown");
    EXPECT_EQ(status(), "The update stopped: could not download data/a.json. It carries on from there next time.");
    ASSERT_FALSE(fs::exists(dir.path() / game_program_name));

    // No game in the folder: the launcher stays open with the error, and tries again on a press.
    click_play();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(screen.error_text(), "Could not start the game.");
    click_play();
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(closes, 0);
    frame();
    EXPECT_FALSE(qm_test::save_screenshot(gl, "launcher_screen_failed").empty());
}

// Another launcher holds the folder: this one says so, keeps Play off and touches nothing, not
// even a journal left in the staging folder, until the folder is free; then it updates as ever.
TEST_F(screen_gl, a_second_launcher_waits_for_the_folder_with_play_off) {
    quillmere::platform::folder_lock other;
    ASSERT_EQ(other.try_take(dir.path()), quillmere::platform::lock_outcome::taken);
    const std::string journal = R"({"record_sha256":")" + std::string(64, 'a') +
                                R"(","files":[],"removals":[],"new_folders":[],"kept_folders":[]})";
    dir.write(".update/journal.json", journal);
    timing.lock_poll = std::chrono::milliseconds(5);
    start_thread();
    ASSERT_TRUE(qm_test::wait_until([&] { frame(); return status() == another_launcher_text; }, std::chrono::seconds(30)));
    for (int i = 0; i < 20; ++i) frame();  // it keeps trying meanwhile
    EXPECT_EQ(read_progress(p).phase, update_phase::checking);
    EXPECT_EQ(header(), waiting_header_text);
    click_play();
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(qm_test::file_text(dir.path() / ".update/journal.json"), journal);
    EXPECT_EQ(site.request_count(), 0u);
    frame();
    EXPECT_FALSE(qm_test::save_screenshot(gl, "launcher_screen_another_launcher").empty());

    other.release();
    ASSERT_TRUE(frames_until(update_phase::updated)) << status();
    EXPECT_EQ(status(), "Updated. Ready to play.");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
    click_play();
    EXPECT_EQ(starts, 1);
}

// The website's words reach the screen whatever their length: a version and a file name of
// 100 KB each (a path of many short folders, which the manifest takes) are drawn cut, so no draw
// list overflows, and the launcher goes on drawing and lets the player try to play.
TEST_F(screen_gl, a_release_whose_texts_run_to_100_kb_is_drawn_cut) {
    std::string long_path = "data";
    while (long_path.size() < 100000) long_path += "/Farfolder";
    long_path += "/end.json";
    release.add(long_path, "x");
    release.manifest.version = "Long" + std::string(100000, 'v');
    release.serve(site, store);
    gate& missing = hold(object_path(release.manifest.files.size() - 1), website_answer::text("gone", 404));
    start_thread();
    ASSERT_TRUE(frames_until(update_phase::updating)) << status().substr(0, 200);
    ASSERT_TRUE(missing.wait_arrived());
    frame();
    EXPECT_TRUE(qm_test::was_drawn("Updating to version Longvvv")) << qm_test::drawn_text_dump().substr(0, 2000);
    missing.release();
    ASSERT_TRUE(frames_until(update_phase::failed)) << status().substr(0, 200);
    ASSERT_GT(status().size(), 100000u) << "the status names the file whole: " << status().substr(0, 200);
    frame();
    EXPECT_TRUE(qm_test::was_drawn("The update stopped: could not download data/Farfolder/Farfolder"))
        << qm_test::drawn_text_dump().substr(0, 2000);
    click_play();
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(qm_test::save_screenshot(gl, "launcher_screen_long_texts").empty());
}

// A scripted record in each phase: the frame is drawn for real and probed.
class screen_pictures : public ::testing::Test {
protected:
    void TearDown() override { quillmere::ui::release_logo(); }
    void show(update_phase phase, std::string installed, std::string target, std::string status, std::uint64_t done,
              std::uint64_t total) {
        {
            std::lock_guard lock(p.mutex);
            p.installed_version = std::move(installed);
            p.target_version = std::move(target);
            p.status = std::move(status);
            p.phase = phase;
        }
        p.done = done;
        p.total = total;
        ui.frames(2, [&] { screen.draw(); });
    }

    qm_test::gl_context gl{1120, 630};
    qm_test::imgui_gl_harness ui{gl, {40, 60, 90, 255}};
    progress p;
    launcher_screen screen{p, [] { return false; }, [] {}, nullptr};
};

bool is_gold(qm_test::rgba c) { return c.r > 150 && c.g > 110 && c.b < 140 && c.r > c.b + 60; }

TEST_F(screen_pictures, each_phase) {
    constexpr std::uint64_t mib = 1 << 20;
    show(update_phase::checking, "", "", "", 0, 0);
    ASSERT_FALSE(qm_test::save_screenshot(gl, "launcher_screen_checking").empty());
    // The dark cover hides what lies behind until a stage is shown.
    const auto middle = gl.pixel(560, 300);
    EXPECT_LT(middle.r, 20);
    EXPECT_LT(middle.b, 20);

    show(update_phase::updating, "1.0", "2.0", "12.5 MB of 250 MB", mib * 25 / 2, 250 * mib);
    ASSERT_FALSE(qm_test::save_screenshot(gl, "launcher_screen_updating").empty());
    // The bar is gold up to 81.8 pixels and dark beyond.
    EXPECT_TRUE(is_gold(gl.pixel(70, 590)));
    EXPECT_FALSE(is_gold(gl.pixel(120, 590)));

    show(update_phase::updated, "2.0", "2.0", "Updated. Ready to play.", 250 * mib, 250 * mib);
    ASSERT_FALSE(qm_test::save_screenshot(gl, "launcher_screen_updated").empty());
    EXPECT_FALSE(is_gold(gl.pixel(70, 590)));  // no bar once done

    show(update_phase::offline, "2.0", "", "Could not reach the website. You can still play this version.", 0, 0);
    ui.click(play_at, [&] { screen.draw(); });
    ui.frames(2, [&] { screen.draw(); });
    EXPECT_EQ(screen.error_text(), "Could not start the game.");
    ASSERT_FALSE(qm_test::save_screenshot(gl, "launcher_screen_offline").empty());
}

// The longest status the launcher writes (a website of a 253-character host it could not reach
// safely) wraps short of the Play button, between the header and the window's foot, whole. A
// status of many lines is cut at the foot and never climbs over the header.
TEST_F(screen_pictures, a_long_status_wraps_beside_the_play_button_below_the_header) {
    quillmere::ui::fonts() = {};
    quillmere::ui::load_fonts("assets");  // the build's own, where they were fetched
    ui.rebuild_fonts();
    const std::string host =
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd');
    ASSERT_EQ(host.size(), 253u);
    std::string forty_lines;
    for (int i = 0; i < 40; ++i) forty_lines += "The website said line " + std::to_string(i + 1) + " of its answer.\n";
    struct status_case {
        const char* name;
        std::string status;
        bool whole;  // drawn whole, not cut at the foot
    };
    const status_case cases[] = {
        {"the longest status",
         "Could not reach " + host + " safely: its certificate could not be verified. You can still play this version.",
         true},
        {"a status of 40 lines", forty_lines, false},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.name);
        show(update_phase::offline, "2.0", "", c.status, 0, 0);
        ImFont* body = quillmere::ui::font_or_current(quillmere::ui::fonts().body);
        ImFont* heading = quillmere::ui::font_or_current(quillmere::ui::fonts().heading);
        const char* picture = c.whole ? "launcher_screen_longest_status" : "launcher_screen_forty_lines";
        ASSERT_FALSE(qm_test::save_screenshot(gl, picture).empty());

        const status_box box = place_status(c.status, body, heading);
        const float height = body->CalcTextSizeA(body->FontSize, FLT_MAX, box.wrap_width, c.status.c_str()).y;
        EXPECT_GT(height, 2.0f * body->FontSize) << "the test's status fits one line: nothing to wrap";
        if (c.whole) {
            EXPECT_GE(box.y1 - box.y0 + 0.5f, height) << "the status is cut at the window's foot";
        }
        // What was drawn in the warning colour: the status alone, left of Play, under the header.
        const qm_test::vertex_box drawn =
            qm_test::box_of_colour(ImGui::GetBackgroundDrawList(), quillmere::ui::warning_color(1.0f));
        ASSERT_GT(drawn.count, 0);
        EXPECT_GE(drawn.min.x, 44.0f - 1.0f);
        EXPECT_LE(drawn.max.x, 836.0f) << "the status runs under the Play button";
        EXPECT_GE(drawn.min.y, 504.0f + heading->FontSize) << "the status runs into the header";
        // A cut status's last line is clipped by the GL, not left out.
        if (c.whole) {
            EXPECT_LE(drawn.max.y, 630.0f) << "the status leaves the window";
        }
    }
    quillmere::ui::fonts() = {};
}

// An update that could be neither finished nor put back: Play is drawn, and a press starts nothing.
TEST_F(screen_pictures, a_folder_that_is_not_whole_cannot_be_played) {
    p.install_whole = false;
    show(update_phase::failed, "1.0", "2.0",
         "The update stopped: could not move data/a.json aside: the folder does not allow it, and could not put back "
         "quillmere-online (the folder does not allow it). Play stays off until a start can put the old files back.",
         0, 0);
    ui.click(play_at, [&] { screen.draw(); });
    ui.frames(2, [&] { screen.draw(); });
    EXPECT_TRUE(screen.error_text().empty());  // the starter, which always fails here, was never called
    ASSERT_FALSE(qm_test::save_screenshot(gl, "launcher_screen_failed_not_whole").empty());
}

}  // namespace
