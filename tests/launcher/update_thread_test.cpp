#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/apply_update.hpp"
#include "launcher/screen.hpp"
#include "launcher/update_journal.hpp"
#include "launcher/update_thread.hpp"
#include "platform/folder_lock.hpp"
#include "tests/support/immutable_folder.hpp"
#include "tests/support/refused_port.hpp"
#include "tests/support/spoiled_journal.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/tls_test_site.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere::launcher;
using qm_test::website_answer;

using qm_test::store;

struct seen {
    std::string installed, target, status;
    update_phase phase;
};

seen look(progress& p) {
    std::lock_guard lock(p.mutex);
    return {p.installed_version, p.target_version, p.status, p.phase};
}

struct thread_case : ::testing::Test {
    qm_test::temp_folder dir;
    qm_test::test_website site;
    qm_test::release_fixture release;
    update_timing timing;

    void SetUp() override {
        release.add("quillmere-online", "game program").add("data/a.json", std::string(70000, 'a')).add("data/b.json", "{}");
        release.manifest.version = "2.0";
        release.serve(site, store);
        set_site(site.url("//"));  // trailing '/' are dropped
        timing.http.connect_ms = 5000;
        timing.http.idle_ms = 5000;
        timing.stage_wait = std::chrono::milliseconds(0);
    }
    void set_site(const std::string& url) { dir.write("settings.default.json", R"({"site_url": ")" + url + R"("})"); }

    seen run() {
        progress p;
        p.stage_ready = true;
        check_and_update(dir.path(), p, timing);
        last_done = p.done.load();
        last_total = p.total.load();
        return look(p);
    }
    std::vector<std::string> object_requests() const {
        std::vector<std::string> out;
        for (const auto& r : site.requests())
            if (r.path.find("/objects/") != std::string::npos) out.push_back(r.path);
        return out;
    }
    std::uint64_t last_done = 0, last_total = 0;
};

TEST_F(thread_case, fresh_folder_is_updated_then_up_to_date) {
    const auto first = run();
    EXPECT_EQ(first.status, "Updated. Ready to play.");
    EXPECT_EQ(first.phase, update_phase::updated);
    EXPECT_EQ(first.installed, "2.0");
    EXPECT_EQ(first.target, "2.0");
    EXPECT_EQ(last_total, 12u + 70000u + 2u);
    EXPECT_EQ(last_done, last_total);
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), std::string(70000, 'a'));
    for (const auto& r : site.requests()) {
        EXPECT_EQ(r.header("User-Agent"), "QuillmereLauncher/2");
        EXPECT_EQ(r.method, "GET");
    }
    const auto& digest = release.manifest.files[1].sha256;
    const auto objects = object_requests();
    EXPECT_NE(std::find(objects.begin(), objects.end(), store + "/objects/" + digest.substr(0, 2) + "/" + digest), objects.end());
    EXPECT_EQ(site.requests().front().path, store + "/manifest.json");

    // Same release, another version text on the website: nothing to do, the installed one stays.
    release.manifest.version = "2.0-renamed";
    release.serve(site, store);
    const auto second = run();
    EXPECT_EQ(second.status, "Up to date.");
    EXPECT_EQ(second.phase, update_phase::up_to_date);
    EXPECT_EQ(second.installed, "2.0");
    EXPECT_EQ(second.target, "2.0-renamed");
}

// An interrupted update that can be neither finished nor put back (here a folder it must restore
// has a file in its place) leaves a folder that may hold two releases: the start says so and Play
// stays off, with or without the website; once the folder can be restored, Play comes back.
TEST_F(thread_case, a_folder_that_cannot_be_settled_is_not_played) {
    update_journal journal;
    journal.record_sha256 = std::string(64, 'a');
    journal.kept_folders = {"maps"};
    fs::create_directories(dir.path() / ".update");
    dir.write(".update/journal.json", journal_to_json(journal));
    dir.write("maps", "a file where the old release had a folder");
    for (const bool online : {true, false}) {
        if (!online) set_site("http://127.0.0.1:1");
        progress p;
        p.stage_ready = true;
        check_and_update(dir.path(), p, timing);
        const progress_view view = read_progress(p);
        EXPECT_EQ(view.phase, update_phase::failed);
        EXPECT_EQ(view.status, "The update stopped: could not put back the files of an interrupted update: "
                               "maps (something else is in its place). Play stays off until a start can put the old files back.");
        EXPECT_EQ(header_text(view), "Version unknown (partly replaced)");
        EXPECT_FALSE(play_button_for(view).enabled);
        EXPECT_EQ(site.request_count(), 0u) << "nothing is fetched before the folder is settled";
    }
    fs::remove(dir.path() / "maps");
    set_site(site.url("/"));
    progress p;
    p.stage_ready = true;
    check_and_update(dir.path(), p, timing);
    const progress_view view = read_progress(p);
    EXPECT_EQ(view.phase, update_phase::updated) << view.status;
    EXPECT_TRUE(play_button_for(view).enabled);
    EXPECT_TRUE(fs::is_directory(dir.path() / "maps"));
}

// A start over the mark a launcher leaves when it kept an unreadable update aside: Play stays off
// at every moment of a start that cannot repair the folder (no website known, or none answering),
// and of one that repairs it until the update by content is done; then it comes on.
TEST_F(thread_case, play_stays_off_over_a_repair_mark_until_the_repair_is_done) {
    fs::create_directories(dir.path() / ".update.old");
    dir.write(".update/journal.json", journal_to_json(repair_mark(".update.old")));
    const std::vector<std::pair<std::string, std::string>> players_own = {{"data/a.json", "the player's own, where the release puts a file"}};
    for (const auto& [path, bytes] : players_own) dir.write(path, bytes);
    const std::string kept = "what it left is kept in .update.old. Play stays off until the launcher ";
    const qm_test::refused_port closed;
    struct row {
        const char* what;
        std::optional<std::string> site_url;  // none: the settings name no website
        std::string status;
        bool play;
    };
    const row rows[] = {
        {"no website known", std::nullopt, "knows where the website is, to repair them.", false},
        {"the website down", closed.url(), "can reach 127.0.0.1 to repair them.", false},
        {"the website up", site.url(), "", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.site_url) set_site(*r.site_url);
        else fs::remove(dir.path() / "settings.default.json");
        progress p;
        p.stage_ready = true;
        // Watched while the update thread works, as the screen reads it every frame.
        std::atomic<bool> over{false};
        std::vector<std::string> play_on_while;
        std::thread watcher([&] {
            for (bool last = false; !last;) {
                last = over.load();
                const progress_view view = read_progress(p);
                if (play_button_for(view).enabled && !last) play_on_while.push_back(view.status);
                std::this_thread::yield();
            }
        });
        check_and_update(dir.path(), p, timing);
        over = true;
        watcher.join();
        const progress_view view = read_progress(p);
        if (r.play) {
            EXPECT_EQ(view.status, "Updated. Ready to play. What the update that was cut short left is kept in .update.old.");
            EXPECT_EQ(header_text(view), "Version 2.0");
            // Play may show on only once the thread has said the repair is done.
            for (const auto& status : play_on_while) EXPECT_EQ(status, view.status) << "Play on while the screen said: " << status;
        } else {
            EXPECT_EQ(view.status, "An update was cut short and what it left cannot be read, so the game's files may be of two releases; " + kept +
                                       r.status);
            EXPECT_EQ(header_text(view), "Version unknown (partly replaced)");
            EXPECT_TRUE(play_on_while.empty()) << "Play on while the screen said: " << play_on_while.front();
        }
        EXPECT_EQ(play_button_for(view).enabled, r.play);
    }
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), std::string(70000, 'a'));
    EXPECT_EQ(qm_test::lost_by_bytes(dir.path(), players_own), "");
}

TEST_F(thread_case, no_website_address) {
    const std::string texts[] = {"", "{}", R"({"site_url": 5})", R"({"site_url": "/"})", R"({"site_url": "//"})", "{\"site_url\": \"x\"} // c", "[]"};
    for (const auto& text : texts) {
        dir.write("settings.default.json", text);
        const auto s = run();
        EXPECT_EQ(s.status, "This copy of the game does not know where the website is.") << text;
        EXPECT_EQ(s.phase, update_phase::offline) << text;
    }
    fs::remove(dir.path() / "settings.default.json");
    EXPECT_EQ(run().status, "This copy of the game does not know where the website is.");
    EXPECT_EQ(site.request_count(), 0u);
}

// What the player reads when no release list came says what happened: the website answered
// "not found" or an error, sent something unreadable, refused, stayed silent or showed a
// certificate nobody vouches for. Play stays possible in every case.
TEST_F(thread_case, says_why_no_release_list_came) {
    const std::string manifest = store + "/manifest.json";
    qm_test::tls_test_site tls;
    ASSERT_TRUE(tls.ok());
    const qm_test::refused_port closed;
    const std::string closed_url = closed.url();

    struct row {
        const char* what;
        std::string site_url;
        std::optional<website_answer> answer;
        std::string status;
        // Short only where the silence is the point: a loaded machine may be slow to answer.
        int idle_ms = 30000;
    };
    const std::string here = site.url();
    const std::string still = " You can still play this version.";
    const row rows[] = {
        {"not found", here, website_answer::text("no", 404), "The website 127.0.0.1 has no release list for this game (not found)." + still},
        {"server error", here, website_answer::text("oops", 500), "The website 127.0.0.1 answered with an error (500)." + still},
        {"no files", here, website_answer::json(R"({"version":"3"})"), "The website 127.0.0.1 sent a release list that could not be read." + still},
        {"not json", here, website_answer::json("not json"), "The website 127.0.0.1 sent a release list that could not be read." + still},
        {"cut short", here, website_answer::bytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"files\":"),
         "Could not reach 127.0.0.1." + still},
        {"silent", here, website_answer::never(), "Could not reach 127.0.0.1: it did not answer in time." + still, 500},
        {"round in circles", here, website_answer::with_status(302).header("Location", manifest),
         "The website 127.0.0.1 sent the launcher from one address to the next without end." + still},
        {"nothing listening", closed_url, std::nullopt, "Could not reach 127.0.0.1: the connection was refused." + still},
        {"untrusted certificate", tls.url(""), std::nullopt, "Could not reach 127.0.0.1 safely: its certificate could not be verified." + still},
        // Credentials in the address never reach the screen.
        {"credentials", "http://player:secret@127.0.0.1:" + std::to_string(site.port()), website_answer::text("no", 404),
         "The website 127.0.0.1 has no release list for this game (not found)." + still},
        {"no scheme", "127.0.0.1", std::nullopt, "Could not reach the website." + still},
        // Plain http away from this machine is refused before any traffic.
        {"plain http elsewhere", "http://example.invalid", std::nullopt,
         "Could not reach example.invalid: the website must be reached over https." + still},
    };
    for (const row& r : rows) {
        set_site(r.site_url);
        timing.http.idle_ms = r.idle_ms;
        if (r.answer) site.on(manifest, *r.answer);
        const auto s = run();
        EXPECT_EQ(s.status, r.status) << r.what;
        EXPECT_EQ(s.phase, update_phase::offline) << r.what;
    }
}

// `n` times the two bytes of U+00E9.
std::string accented(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\u00e9";
    return text;
}

// A release that cannot be installed whole (a path and a file inside it, "ab" and "ab/c"; one
// path twice; names equal once case is folded; a folder of the launcher's own names; a name
// longer than a file system takes) or that names an object by something other than a digest is
// refused with the reason before anything is fetched, and the installed release stays playable.
TEST_F(thread_case, a_release_that_cannot_install_whole_is_refused_and_nothing_moves) {
    qm_test::release_fixture installed;
    installed.add("ab", "a file").add("keep.txt", "k");
    installed.manifest.version = "1";
    installed.install_into(dir.path());
    struct row {
        std::vector<std::pair<std::string, std::string>> files;
        std::string why;
    };
    const std::string too_long(256, 'n');
    const std::vector<row> rows = {
        {{{"ab", "still a file"}, {"ab/c", "inside it"}}, "it names ab both as a file and as the folder of ab/c"},
        {{{"ab/c", "inside it"}, {"ab", "still a file"}}, "it names ab both as a file and as the folder of ab/c"},
        {{{"ab", "v2 first"}, {"ab", "v2 second"}}, "it names ab twice"},
        {{{"ab", "v2 second"}, {"ab", "v2 first"}}, "it names ab twice"},
        {{{"Ab", "a file"}, {"ab/c", "inside it"}}, "it names Ab both as a file and as the folder of ab/c"},
        {{{"ab", "a file"}, {"AB/c", "inside it"}}, "it names ab both as a file and as the folder of AB/c"},
        {{{"Ab", "one"}, {"ab", "other"}}, "it names Ab and ab, one name where letter case is not told apart"},
        {{{"installed.json/c", "x"}}, "it names installed.json/c, which the launcher keeps for itself"},
        {{{"installed.json.new/c", "x"}}, "it names installed.json.new/c, which the launcher keeps for itself"},
        {{{"quillmere-launcher/c", "x"}}, "it names quillmere-launcher/c, which the launcher keeps for itself"},
        {{{".update/installed.json/c", "x"}}, "it names .update/installed.json/c, which the launcher keeps for itself"},
        {{{"quillmere-launcher.old", "deleted at every start"}}, "it names quillmere-launcher.old, which the launcher keeps for itself"},
        {{{"data/" + too_long, "x"}},
         "the name " + std::string(60, 'n') + "\u2026 is longer than a file system allows (255 bytes)"},
        // Cut where a two-byte letter would be split: before it, never inside.
        {{{"data/n" + accented(128), "x"}}, "the name n" + accented(29) + "\u2026 is longer than a file system allows (255 bytes)"},
        {{{"ab", "v2"}}, "it gives ab no SHA-256 digest"},
    };
    for (const row& r : rows) {
        qm_test::release_fixture both;
        for (const auto& [path, content] : r.files) both.add(path, content);
        if (r.why.ends_with("no SHA-256 digest")) both.manifest.files[0].sha256 = std::string(64, 'z');
        both.manifest.version = "2";
        both.serve(site, store);
        SCOPED_TRACE(manifest_to_json(both.manifest));
        const auto s = run();
        EXPECT_EQ(s.status, "The website 127.0.0.1 sent a release list that cannot be installed: " + r.why + ". You can still play this version.");
        EXPECT_EQ(s.phase, update_phase::offline);
        EXPECT_EQ(s.installed, "1");
        std::string why;
        EXPECT_EQ(qm_test::whole_release(dir.path(), {&installed}, &installed, why), &installed) << why;
        EXPECT_TRUE(object_requests().empty());
    }
}

TEST_F(thread_case, manifest_size_limit) {
    // 16 MiB from the test website to the launcher on a loaded machine: either side may be kept
    // off the processor for seconds at a time.
    timing.http.connect_ms = 60000;
    timing.http.idle_ms = 60000;
    const std::string base = R"({"files":[]})";
    site.on(store + "/manifest.json", website_answer::json(base + std::string(max_manifest_bytes - base.size(), ' ')));
    const auto fits = run();
    EXPECT_EQ(fits.phase, update_phase::up_to_date) << fits.status;
    site.on(store + "/manifest.json", website_answer::json(base + std::string(max_manifest_bytes + 1 - base.size(), ' ')));
    EXPECT_EQ(run().status, "The website 127.0.0.1 sent a release list that could not be read. You can still play this version.");
}

TEST_F(thread_case, failed_objects_stop_the_update_and_the_next_run_resumes) {
    const auto& a = release.manifest.files[1];
    const std::string a_url = store + "/objects/" + a.sha256.substr(0, 2) + "/" + a.sha256;
    // The server closes halfway through the body.
    site.on(a_url, website_answer::bytes("HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + std::string(30000, 'a')));
    const auto broken = run();
    EXPECT_EQ(broken.status, "The update stopped: could not download data/a.json. It carries on from there next time.");
    EXPECT_EQ(broken.phase, update_phase::failed);
    EXPECT_EQ(broken.installed, "");
    EXPECT_FALSE(fs::exists(dir.path() / "quillmere-online"));

    // Wrong bytes of the right length.
    site.on(a_url, website_answer::with_status(200, std::string(70000, 'b')));
    EXPECT_EQ(run().status, "The update stopped: data/a.json did not arrive intact. It carries on from there next time.");

    // A missing object.
    site.on(a_url, website_answer::text("gone", 404));
    EXPECT_EQ(run().status, "The update stopped: could not download data/a.json. It carries on from there next time.");

    // Repaired: only the objects not yet staged are fetched (the program's arrived in the first run).
    release.serve(site, store);
    const std::size_t before = site.request_count();
    const auto fixed = run();
    EXPECT_EQ(fixed.status, "Updated. Ready to play.");
    const auto requests = site.requests();
    std::vector<std::string> later;
    for (std::size_t i = before; i < requests.size(); ++i)
        if (requests[i].path.find("/objects/") != std::string::npos) later.push_back(requests[i].path);
    const auto& b = release.manifest.files[2];
    EXPECT_EQ(later, (std::vector<std::string>{a_url, store + "/objects/" + b.sha256.substr(0, 2) + "/" + b.sha256}));
}

TEST_F(thread_case, a_link_planted_as_a_staged_object_is_removed_and_the_object_fetched_again) {
    qm_test::temp_folder outside;
    const auto& a = release.manifest.files[1];
    // Even a link to the right content: the object is downloaded into a file of our own.
    const auto victim = outside.write("victim.txt", std::string(70000, 'a'));
    fs::create_directories(dir.path() / ".update");
    fs::create_symlink(victim, dir.path() / ".update" / a.sha256);
    const auto s = run();
    EXPECT_EQ(s.status, "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(victim), std::string(70000, 'a'));
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), std::string(70000, 'a'));
    const auto objects = object_requests();
    EXPECT_NE(std::find(objects.begin(), objects.end(), store + "/objects/" + a.sha256.substr(0, 2) + "/" + a.sha256), objects.end());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / ".update")));
}

// Staged objects that no update needs any more (left by an older launcher, or an update the
// website took back) are cleared at a start that finds nothing to do. Work in the swap's working
// area that no journal accounts for is not theirs to clear: it is kept, and the folder is made
// whole by content.
TEST_F(thread_case, a_start_with_nothing_to_do_clears_the_staging_folder) {
    ASSERT_EQ(run().phase, update_phase::updated);
    dir.write(".update/" + std::string(64, 'c'), "staged for nothing");
    EXPECT_EQ(run().status, "Up to date.");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));

    dir.write(".update/" + std::string(64, 'c'), "staged for nothing");
    dir.write(".update/old/f0", "an old content");
    EXPECT_EQ(run().status, "Updated. Ready to play. What the update that was cut short left is kept in .update.old.");
    EXPECT_EQ(qm_test::file_text(dir.path() / ".update.old/old/f0"), "an old content");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
}

// Over work an update cut short left that no journal accounts for: Play stays off while the folder
// may hold two releases (the website silent), comes on once an update by content has made it one,
// and every start after says where what was kept lies, for as long as it is there: two kept
// folders both, the one a start is about to repair apart from earlier ones; none once the player
// has taken them away.
TEST_F(thread_case, play_waits_for_the_repair_and_every_start_says_where_what_was_kept_lies) {
    ASSERT_EQ(run().phase, update_phase::updated);
    qm_test::refused_port closed;
    const auto start = [&](bool online) {
        set_site(online ? site.url() : closed.url());
        progress p;
        p.stage_ready = true;
        check_and_update(dir.path(), p, timing);
        return read_progress(p);
    };
    const std::string offline_said = "An update was cut short and what it left cannot be read, so the game's files may be of two releases; what "
                                     "it left is kept in ";
    dir.write(".update/old/f0", "an old content");
    for (int again = 0; again < 2; ++again) {
        const progress_view waiting = start(false);
        EXPECT_EQ(waiting.status, offline_said + ".update.old. Play stays off until the launcher can reach 127.0.0.1 to repair them.");
        EXPECT_FALSE(play_button_for(waiting).enabled) << "the folder may hold two releases";
    }
    const progress_view repaired = start(true);
    EXPECT_EQ(repaired.status, "Updated. Ready to play. What the update that was cut short left is kept in .update.old.");
    EXPECT_TRUE(play_button_for(repaired).enabled) << "one whole release again";
    const progress_view later = start(true);
    EXPECT_EQ(later.status, "Up to date. What the update that was cut short left is kept in .update.old.");
    EXPECT_TRUE(play_button_for(later).enabled);
    EXPECT_EQ(start(false).status,
              "Could not reach 127.0.0.1: the connection was refused. You can still play this version. What the update that was cut short left is "
              "kept in .update.old.");

    // Another update cut short, kept beside the first.
    dir.write(".update/new/f0", "a new content");
    const progress_view second = start(false);
    EXPECT_EQ(second.status, offline_said +
                                 ".update.old.2. Play stays off until the launcher can reach 127.0.0.1 to repair them. What an earlier update "
                                 "that was cut short left is kept in .update.old.");
    EXPECT_FALSE(play_button_for(second).enabled);
    EXPECT_EQ(start(true).status, "Updated. Ready to play. What updates that were cut short left is kept in .update.old and .update.old.2.");
    EXPECT_EQ(qm_test::file_text(dir.path() / ".update.old.2/new/f0"), "a new content");

    // Taken away by the player; a file under the name is no kept folder.
    fs::remove_all(dir.path() / ".update.old");
    dir.write(".update.old", "the player's");
    EXPECT_EQ(start(true).status, "Up to date. What the update that was cut short left is kept in .update.old.2.");
    fs::remove_all(dir.path() / ".update.old.2");
    const progress_view cleared = start(true);
    EXPECT_EQ(cleared.status, "Up to date.");
    EXPECT_TRUE(play_button_for(cleared).enabled);
}

TEST_F(thread_case, release_that_only_drops_a_file) {
    ASSERT_EQ(run().phase, update_phase::updated);
    release.manifest.files.pop_back();
    release.serve(site, store);
    progress p;
    p.stage_ready = true;
    check_and_update(dir.path(), p, timing);
    EXPECT_EQ(look(p).status, "Updated. Ready to play.");
    EXPECT_EQ(p.total.load(), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "data/b.json"));
}

TEST_F(thread_case, stage_that_never_gets_ready_delays_the_update_only_so_long) {
    timing.stage_wait = std::chrono::milliseconds(300);
    progress p;
    const auto start = std::chrono::steady_clock::now();
    check_and_update(dir.path(), p, timing);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(look(p).status, "Updated. Ready to play.");
}

TEST_F(thread_case, closing_during_the_stage_wait_installs_nothing_and_leaves_the_status) {
    timing.stage_wait = std::chrono::seconds(60);
    progress p;
    std::thread worker([&] { check_and_update(dir.path(), p, timing); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (look(p).status != "Getting ready..." && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(read_progress(p).phase, update_phase::updating);
    p.cancel = true;
    const auto cancelled = std::chrono::steady_clock::now();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(20));
    EXPECT_EQ(look(p).status, "Getting ready...");
    EXPECT_EQ(read_progress(p).phase, update_phase::updating);
    EXPECT_FALSE(fs::exists(dir.path() / "quillmere-online"));
    EXPECT_TRUE(object_requests().empty());
}

// A folder the launcher may not write (read-only, or a full disk) stops every start the same way:
// the status says so, not that the next start carries on.
TEST_F(thread_case, a_folder_that_cannot_be_written_is_said_to_stop_every_start) {
    struct row {
        int error;
        std::string status;
    };
    const std::string folder = dir.path().string();
    const row rows[] = {
        {EROFS, "The update stopped: the program folder " + folder + " cannot be written. It will not carry on until that changes."},
        {EACCES, "The update stopped: the program folder " + folder + " cannot be written. It will not carry on until that changes."},
        {ENOSPC, "The update stopped: could not make " + folder + "/.update: the disk is full. It will not carry on until that changes."},
        {EIO, "The update stopped: could not make " + folder + "/.update: the disk reported an error. It carries on from there next time."},
    };
    for (const row& r : rows) {
        file_ops ops = file_ops::system();
        ops.mkdir_at = [&r](int, const char*, mode_t) {
            errno = r.error;
            return -1;
        };
        progress p;
        p.stage_ready = true;
        check_and_update(dir.path(), p, timing, ops);
        const progress_view view = read_progress(p);
        EXPECT_EQ(view.status, r.status);
        EXPECT_EQ(view.phase, update_phase::failed);
        EXPECT_TRUE(play_button_for(view).enabled) << "nothing was changed";
    }
}

// What stands under one of the launcher's own names, or where it must move a file out and no
// rename can (something mounted there), put there by the player or another program: no start
// clears it by itself. Each start says what failed, names what is in the way and says it will not
// carry on until that changes; Play stays on over the installed release, and what is in the way
// is left as it is. Once it has gone, the next start updates.
TEST_F(thread_case, what_stands_in_the_launchers_way_is_named_at_every_start_until_it_goes) {
    ASSERT_EQ(run().phase, update_phase::updated);
    const qm_test::release_fixture installed = release;
    qm_test::release_fixture next;  // data/a.json changed, data/b.json dropped, data/c.json new
    next.add("quillmere-online", "game program").add("data/a.json", "a of 3.0").add("data/c.json", "c of 3.0");
    next.manifest.version = "3.0";
    next.serve(site, store);
    const std::string object = ".update/" + next.manifest.files[2].sha256;  // data/c.json's, downloaded after data/a.json's

    qm_test::temp_folder elsewhere;
    elsewhere.write("theirs/mounted.txt", "mounted");
    elsewhere.write("theirs.txt", "a mounted file");
    std::vector<fs::path> mounts;
    struct unmounted_at_the_end {
        std::vector<fs::path>& mounts;
        ~unmounted_at_the_end() {
            for (const auto& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
        }
    } guard{mounts};
    const auto a_folder_at = [&](const std::string& path) {
        return [&, path]() -> std::string {
            fs::remove_all(dir.path() / path);
            dir.write(path + "/mine.txt", "the player's");
            return {};
        };
    };
    const auto immutable = [&](const std::function<std::string()>& place, const std::string& path) {
        return [&, place, path]() -> std::string {
            place();
            const int error = qm_test::set_immutable(dir.path() / path, true);
            return error ? "cannot make it immutable (chattr +i): " + std::string(std::strerror(error)) : "";
        };
    };
    const auto mounted_at = [&](const std::string& path, const char* from) {
        return [&, path, from]() -> std::string {
            if (::mount((elsewhere.path() / from).c_str(), (dir.path() / path).c_str(), nullptr, MS_BIND, nullptr) != 0)
                return "no bind mounts here (they need root): " + std::string(std::strerror(errno));
            mounts.push_back(dir.path() / path);
            return {};
        };
    };
    // Gone, as the player would take it away; the installed release's files as they were.
    const auto gone = [&](const std::string& path) {
        qm_test::set_immutable(dir.path() / path, false);
        for (const auto& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
        mounts.clear();
        if (fs::is_directory(fs::symlink_status(dir.path() / path))) fs::remove_all(dir.path() / path);
        installed.install_into(dir.path());
    };
    struct row {
        std::string name;
        std::function<std::string()> place;  // why this machine cannot, when it cannot
        std::string path;                    // what is in the way
        std::string why;                     // what the status says failed, and why
        std::string version;                 // the installed version read meanwhile
    };
    const std::string folder = dir.path().string();
    const std::string not_written_over = " in the program folder is a folder, which the launcher does not write over (it is left as it is)";
    const std::string another_mount = " lies on another disk or mount than the program folder, and files are not moved between them";
    const row rows[] = {
        {"a folder at installed.json.new", a_folder_at("installed.json.new"), "installed.json.new",
         "could not record what was installed: installed.json.new" + not_written_over, "2.0"},
        {"a folder at installed.json", a_folder_at("installed.json"), "installed.json",
         "could not record what was installed: installed.json" + not_written_over, ""},
        {"a folder at .update/journal.json.new", a_folder_at(".update/journal.json.new"), ".update/journal.json.new",
         "could not write in " + folder + "/.update: .update/journal.json.new" + not_written_over, "2.0"},
        {"an immutable folder at a download's name", immutable(a_folder_at(object), object), object,
         "could not download data/c.json: " + object + " in the program folder is a folder, which the launcher could not remove (it is left as it is)",
         "2.0"},
        {"an immutable installed.json", immutable([] { return std::string(); }, "installed.json"), "installed.json",
         "could not record what was installed: installed.json in the program folder may not be replaced (operation not permitted)", "2.0"},
        {"an immutable file the update replaces", immutable([] { return std::string(); }, "data/a.json"), "data/a.json",
         "could not move data/a.json aside: data/a.json in the program folder may not be replaced (operation not permitted)", "2.0"},
        {"an immutable file the update drops", immutable([] { return std::string(); }, "data/b.json"), "data/b.json",
         "could not remove data/b.json: data/b.json in the program folder may not be removed (operation not permitted)", "2.0"},
        {"an immutable .update", immutable(a_folder_at(".update"), ".update"), ".update",
         "could not download data/a.json: .update in the program folder does not allow new files (operation not permitted)", "2.0"},
        {"an immutable object left in .update", immutable([&] {
                                                        dir.write(object, "a partial download");
                                                        return std::string();
                                                    }, object), object,
         "could not download data/c.json: " + object + " in the program folder may not be replaced (operation not permitted)", "2.0"},
        {"a folder mounted where a new file goes", [&] {
             a_folder_at("data/c.json")();
             return mounted_at("data/c.json", "theirs")();
         },
         "data/c.json", "could not write data/c.json: data/c.json" + another_mount, "2.0"},
        {"a file mounted where a dropped file is", mounted_at("data/b.json", "theirs.txt"), "data/b.json",
         "could not remove data/b.json: data/b.json" + another_mount, "2.0"},
    };
    // Every file and folder below `path` in the program folder, with what each file holds.
    const auto contents = [&](const std::string& path) {
        const auto held = [](const fs::path& p) { return fs::is_directory(p) ? std::string("a folder") : qm_test::file_text(p); };
        std::map<std::string, std::string> found{{path, held(dir.path() / path)}};
        if (fs::is_directory(dir.path() / path))
            for (const auto& e : fs::recursive_directory_iterator(dir.path() / path))
                found[e.path().lexically_relative(dir.path()).string()] = held(e.path());
        return found;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (const std::string cannot = r.place(); !cannot.empty()) {
            std::printf("skipped: %s: %s\n", r.name.c_str(), cannot.c_str());
            gone(r.path);
            continue;
        }
        const auto there = contents(r.path);
        for (int again = 0; again < 2; ++again) {
            progress p;
            p.stage_ready = true;
            check_and_update(dir.path(), p, timing);
            const progress_view view = read_progress(p);
            EXPECT_EQ(view.status, "The update stopped: " + r.why + ". It will not carry on until that changes.");
            EXPECT_EQ(view.phase, update_phase::failed);
            EXPECT_EQ(view.installed_version, r.version);
            EXPECT_TRUE(play_button_for(view).enabled) << "the installed release is whole";
        }
        EXPECT_EQ(contents(r.path), there) << "left as it is";
        for (const auto& f : installed.manifest.files)
            if (f.path != r.path) {
                EXPECT_EQ(qm_test::file_text(dir.path() / f.path), installed.objects.at(f.sha256)) << f.path;
            }
        gone(r.path);
    }
    EXPECT_EQ(run().status, "Updated. Ready to play.");
    std::string why;
    EXPECT_EQ(qm_test::whole_release(dir.path(), {&installed, &next}, &next, why, {"settings.default.json"}), &next) << why;
}

// A link of the player's at a release path is theirs, whatever it leads to: one onto another mount
// is no mount there. Where a new file goes it is kept beside it as the link; at a dropped file it
// goes with the file; what it leads to is left as it is.
TEST_F(thread_case, a_link_onto_another_mount_at_a_release_path_is_taken_as_a_link) {
    ASSERT_EQ(run().phase, update_phase::updated);
    qm_test::release_fixture next;  // data/a.json changed, data/b.json dropped, data/c.json new
    next.add("quillmere-online", "game program").add("data/a.json", "a of 3.0").add("data/c.json", "c of 3.0");
    next.manifest.version = "3.0";
    next.serve(site, store);
    qm_test::temp_folder away;
    // A mount of its own: the folder bound over itself.
    if (::mount(away.path().c_str(), away.path().c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mounts here (they need root): " << std::strerror(errno);
    struct unmounted_at_the_end {
        fs::path at;
        ~unmounted_at_the_end() { ::umount2(at.c_str(), MNT_DETACH); }
    } guard{away.path()};
    const fs::path theirs = away.write("theirs.txt", "on another mount");
    fs::create_symlink(theirs, dir.path() / "data/c.json");
    fs::remove(dir.path() / "data/b.json");
    fs::create_symlink(theirs, dir.path() / "data/b.json");

    EXPECT_EQ(run().status, "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/c.json"), "c of 3.0");
    ASSERT_TRUE(fs::is_symlink(dir.path() / "data/c.json.old"));
    EXPECT_EQ(fs::read_symlink(dir.path() / "data/c.json.old"), theirs);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "data/b.json")));
    EXPECT_EQ(qm_test::file_text(theirs), "on another mount");
}

// A folder of the player's stood where the release has a file, and every name to keep it under is
// taken while the files are swapped: the release is installed whole, and the status says so and
// what waits, in that run and at every start after (which asks the website nothing) until a name
// is free. Play stays on: the folder holds one whole release.
TEST_F(thread_case, what_waits_to_be_kept_after_the_swap_is_said_beside_the_installed_release) {
    dir.write("data/b.json/mine.txt", "the player's");
    const auto kept_name = [](int n) { return "data/b.json.old" + (n == 1 ? std::string() : "." + std::to_string(n)); };
    file_ops ops = file_ops::system();
    auto plain = ops.rename_at;
    ops.rename_at = [&](int a, const char* from, int b, const char* to) {
        if (std::string(to) == "installed.json")
            for (int n = 1; n <= 100; ++n) dir.write(kept_name(n), "taken meanwhile");
        return plain(a, from, b, to);
    };
    const std::string said = "Version 2.0 is installed, but what stood in place of data/b.json waits in .update/old: none of the names "
                             "data/b.json.old to data/b.json.old.100 is free to keep it under. Nothing more is updated until that changes.";
    for (const update_phase phase : {update_phase::updated, update_phase::failed}) {
        const std::size_t asked = site.requests().size();
        progress p;
        p.stage_ready = true;
        check_and_update(dir.path(), p, timing, phase == update_phase::updated ? ops : file_ops::system());
        const progress_view view = read_progress(p);
        EXPECT_EQ(view.status, said);
        EXPECT_EQ(view.phase, phase);
        EXPECT_EQ(header_text(view), "Version 2.0");
        EXPECT_TRUE(play_button_for(view).enabled);
        if (phase == update_phase::failed) {
            EXPECT_EQ(site.requests().size(), asked) << "the website was asked nothing";
        }
    }
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(release.manifest));
}

// While the game runs from the folder, the launcher says so, keeps Play off and waits; once the
// game has closed it updates as any start does.
TEST_F(thread_case, the_update_waits_while_the_game_runs) {
    quillmere::platform::folder_lock game;
    ASSERT_EQ(game.try_take(dir.path(), quillmere::platform::lock_kind::shared), quillmere::platform::lock_outcome::taken);
    timing.lock_poll = std::chrono::milliseconds(10);
    progress p;
    p.stage_ready = true;
    std::thread worker([&] { check_and_update(dir.path(), p, timing); });
    ASSERT_TRUE(qm_test::wait_until([&] { return look(p).status == game_running_text; }, std::chrono::seconds(30)));
    EXPECT_EQ(read_progress(p).phase, update_phase::checking);
    EXPECT_FALSE(play_button_for(read_progress(p)).enabled);
    EXPECT_EQ(site.request_count(), 0u);
    game.release();
    worker.join();
    EXPECT_EQ(look(p).status, "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/b.json"), "{}");
}

// Each change the update thread makes to what the screen shows wakes the screen, and the frame it
// wakes sees each status beside the phase it goes with, never beside the step before's or after's
// (a Play button on beside "Getting ready...", a size beside "Checking for updates"): an update,
// a start with nothing to do, one with no website, and one whose update stops.
TEST_F(thread_case, every_change_the_screen_is_woken_for_shows_a_status_beside_its_own_phase) {
    const auto phase_of = [](const std::string& status) -> std::optional<update_phase> {
        if (status.empty()) return update_phase::checking;
        if (status == "Getting ready..." || (status.ends_with(" MB") && status.find(" MB of ") != std::string::npos))
            return update_phase::updating;
        if (status == "Updated. Ready to play.") return update_phase::updated;
        if (status == "Up to date.") return update_phase::up_to_date;
        if (status.starts_with("Could not reach ")) return update_phase::offline;
        if (status.starts_with("The update stopped: ")) return update_phase::failed;
        return std::nullopt;
    };
    qm_test::refused_port closed;
    struct row {
        const char* name;
        std::function<void()> before;
        update_phase ends_in;
    };
    const row rows[] = {
        {"an update", [] {}, update_phase::updated},
        {"nothing to do", [] {}, update_phase::up_to_date},
        {"no website", [&] { set_site(closed.url()); }, update_phase::offline},
        {"an update that stops", [&] {
             set_site(site.url());
             release.add("data/d.json", "new");
             release.manifest.version = "2.1";
             release.serve(site, store);
             site.on(store + "/objects/" + release.manifest.files.back().sha256.substr(0, 2) + "/" + release.manifest.files.back().sha256,
                     website_answer::with_status(500, ""));
         },
         update_phase::failed},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.before();
        progress p;
        p.stage_ready = true;
        std::vector<progress_view> woken;
        p.wake_screen = [&] { woken.push_back(read_progress(p)); };
        check_and_update(dir.path(), p, timing);
        ASSERT_FALSE(woken.empty());
        for (const progress_view& view : woken) {
            EXPECT_EQ(phase_of(view.status), view.phase) << '"' << view.status << '"';
        }
        EXPECT_EQ(woken.back(), read_progress(p)) << "the last change is woken for";
        EXPECT_EQ(woken.back().phase, r.ends_in) << woken.back().status;
    }
}

// The screen draws while the update thread works, so a frame may read the record between any two
// of the thread's steps: whenever it reads, it sees a status beside the phase set with it, never
// beside the one before or after. One thread sets the thread's final statuses with their phases
// over and over, another reads them meanwhile as each frame does.
TEST(progress_record, a_frame_reading_while_the_thread_sets_sees_each_status_beside_its_own_phase) {
    struct pair {
        const char* status;
        update_phase phase;
    };
    static constexpr pair pairs[] = {
        {"Getting ready...", update_phase::updating},
        {"Up to date.", update_phase::up_to_date},
        {"Updated. Ready to play.", update_phase::updated},
        {"Could not reach the website.", update_phase::offline},
        {"The update stopped: could not download data/a.json.", update_phase::failed},
    };
    const auto phase_of = [](const std::string& status) {
        for (const pair& known : pairs)
            if (status == known.status) return known.phase;
        return update_phase::checking;  // nothing set yet
    };
    progress p;
    p.wake_screen = [] {};
    std::atomic<bool> setting{true};
    std::thread setter([&] {
        for (int round = 0; round < 200000; ++round) {
            const pair& next = pairs[static_cast<std::size_t>(round) % std::size(pairs)];
            set_status(p, next.status, next.phase);
        }
        setting = false;
    });
    long reads = 0, torn = 0;
    std::string first_torn;
    while (setting.load()) {
        const progress_view view = read_progress(p);
        ++reads;
        if (phase_of(view.status) != view.phase && torn++ == 0)
            first_torn = '"' + view.status + "\" beside phase " + std::to_string(static_cast<int>(view.phase));
    }
    setter.join();
    EXPECT_EQ(torn, 0) << torn << " of " << reads << " reads, the first " << first_torn;
    EXPECT_GT(reads, 0);
}

// What the screen shows as the update thread wakes it.
struct said {
    std::string status;
    bool waiting;
    bool operator==(const said&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const said& s) {
        return out << '"' << s.status << '"' << (s.waiting ? " waiting" : "");
    }
};

// While another launcher or the game holds the folder, the launcher says which, anew as it
// changes: a launcher at work, one whose work there is over and only keeps it open, the game.
// Meanwhile nothing moves on the screen, so it rests; the thread wakes it at each change and once
// the wait is over, each time after what it is to show is set.
TEST_F(thread_case, a_waiting_launcher_says_who_holds_the_folder_and_wakes_the_screen_at_each_change) {
    using quillmere::platform::lock_kind;
    using quillmere::platform::lock_outcome;
    const std::vector<said> launcher_then_open = {{another_launcher_text, true}, {another_launcher_open_text, true}, {"", false}};
    const std::vector<said> game = {{game_running_text, true}, {"", false}};
    timing.lock_poll = std::chrono::milliseconds(5);
    for (const auto& [kind, expected] : {std::pair{lock_kind::exclusive, launcher_then_open}, std::pair{lock_kind::shared, game}}) {
        SCOPED_TRACE(expected.front().status);
        quillmere::platform::folder_lock holder;
        ASSERT_EQ(holder.try_take(dir.path(), kind), lock_outcome::taken);
        const std::size_t asked = site.request_count();
        progress p;
        p.stage_ready = true;
        std::mutex woken_mutex;
        std::vector<said> woken;
        // Up to the end of the wait; the update's own changes wake it after that.
        bool waited = false;
        p.wake_screen = [&] {
            const progress_view view = read_progress(p);
            std::lock_guard lock(woken_mutex);
            if (waited) return;
            waited = !view.waiting;
            EXPECT_EQ(view.phase, update_phase::checking);
            EXPECT_FALSE(play_button_for(view).enabled);
            woken.push_back({view.status, view.waiting});
        };
        const auto woken_for = [&](std::size_t n) {
            return qm_test::wait_until([&] {
                std::lock_guard lock(woken_mutex);
                return woken.size() >= n;
            }, std::chrono::seconds(30));
        };
        std::thread worker([&] { check_and_update(dir.path(), p, timing); });
        EXPECT_TRUE(woken_for(1));
        if (expected.size() > 2) {
            EXPECT_TRUE(holder.mark_open_only());
            EXPECT_TRUE(woken_for(2));
        }
        EXPECT_EQ(site.request_count(), asked) << "the website was asked nothing";
        holder.release();
        worker.join();
        EXPECT_EQ(woken, expected);
        EXPECT_FALSE(read_progress(p).waiting);
        EXPECT_EQ(read_progress(p).phase, kind == lock_kind::exclusive ? update_phase::updated : update_phase::up_to_date) << look(p).status;
    }
}

// Closing while another launcher holds the folder ends the wait; nothing was read,
// fetched or changed.
TEST_F(thread_case, closing_while_another_launcher_holds_the_folder_touches_nothing) {
    quillmere::platform::folder_lock other;
    ASSERT_EQ(other.try_take(dir.path()), quillmere::platform::lock_outcome::taken);
    dir.write(".update/" + std::string(64, 'c'), "staged");
    progress p;
    std::thread worker([&] { check_and_update(dir.path(), p, timing); });
    ASSERT_TRUE(qm_test::wait_until([&] { return look(p).status == another_launcher_text; }, std::chrono::seconds(30)));
    EXPECT_EQ(read_progress(p).phase, update_phase::checking);
    EXPECT_FALSE(play_button_for(read_progress(p)).enabled);
    p.cancel = true;
    worker.join();
    EXPECT_EQ(read_progress(p).phase, update_phase::checking);
    EXPECT_FALSE(p.folder.held());
    EXPECT_EQ(site.request_count(), 0u);
    EXPECT_TRUE(fs::exists(dir.path() / ".update" / std::string(64, 'c')));
}

}  // namespace
