// The real quillmere-launcher, killed at random moments while it updates a 2,000-file install
// from the test website (any moment, shortly after its journal is written, or shortly after the
// first new file took its place, which leaves files of both releases in place): after every kill
// the install settles into one whole release before Play, and the launcher finishes the update in
// the end.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "launcher/update_journal.hpp"
#include "launcher/update_thread.hpp"
#include "tests/support/refused_port.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/child_process.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillmere::launcher;

using qm_test::store;

// 2,000 small files in nested folders, many sharing their content so that the time goes to
// installing rather than to downloading. The second release changes three in four of them, drops
// some, adds others, and turns a file into a folder and a folder into a file.
void make_releases(qm_test::release_fixture& first, qm_test::release_fixture& second) {
    for (int i = 0; i < 2000; ++i) {
        const std::string path = "data/" + std::to_string(i / 200) + "/" + std::to_string(i / 20 % 10) + "/f" + std::to_string(i) + ".bin";
        const std::string content = "content " + std::to_string(i % 120) + std::string(static_cast<std::size_t>(i % 120), '.');
        if (i < 1950) first.add(path, content);
        if (i >= 50) second.add(path, i % 4 == 0 ? content : content + " changed");
    }
    first.add("config", "a file").add("opts/a.json", "{}");
    second.add("config/a.json", "{}").add("opts", "a file");
    first.manifest.version = "1";
    second.manifest.version = "2";
}

// Where the first file the journal in `dir` puts in place waits until it takes its place.
std::optional<fs::path> first_rename(const fs::path& dir) {
    const auto journal = parse_journal(qm_test::file_text(dir / ".update" / "journal.json"));
    if (!journal || journal->files.empty()) return std::nullopt;
    return dir / ".update" / new_folder_name / new_copy_name(0);
}

// Whether some files of `dir` hold `one`'s content and others `two`'s where the two differ.
bool holds_both(const fs::path& dir, const qm_test::release_fixture& one, const qm_test::release_fixture& two) {
    std::map<std::string, const std::string*> of_two;
    for (const auto& f : two.manifest.files) of_two[f.path] = &two.objects.at(f.sha256);
    bool first = false, second = false;
    for (const auto& f : one.manifest.files) {
        const auto it = of_two.find(f.path);
        if (it == of_two.end() || *it->second == one.objects.at(f.sha256)) continue;
        const std::string now = qm_test::file_text(dir / f.path);
        first = first || now == one.objects.at(f.sha256);
        second = second || now == *it->second;
    }
    return first && second;
}

TEST(launcher_process, killed_at_random_moments_during_a_2000_file_update) {
    const fs::path program = fs::absolute("quillmere-launcher");
    ASSERT_TRUE(fs::exists(program)) << "built beside the tests";
    const fs::path scratch_base = qm_test::memory_backed_folder(std::uintmax_t{512} << 20);
    qm_test::temp_folder dir(scratch_base), logs;
    fs::copy_file(program, dir.path() / "quillmere-launcher");

    qm_test::release_fixture one, two;
    make_releases(one, two);
    qm_test::test_website site;
    qm_test::serve_for_launcher(dir, site, one, two);
    const qm_test::refused_port closed;
    const std::string silent_url = closed.url();

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const qm_test::release_fixture* target = &two;
    const qm_test::release_fixture* other = &one;
    std::chrono::milliseconds whole_run = 5000ms;  // how long a run takes to finish, learnt as they do
    int during_swap = 0, finished = 0, after_a_rename = 0, mixed = 0;
    // The journal's identity, so that a new one is told from one a killed run left.
    const auto journal_written = [journal = dir.path() / ".update" / "journal.json"]() -> std::optional<std::pair<ino_t, std::int64_t>> {
        struct stat s {};
        if (::stat(journal.c_str(), &s) != 0) return std::nullopt;
        return std::pair<ino_t, std::int64_t>{s.st_ino, std::int64_t{s.st_mtim.tv_sec} * 1000000000 + s.st_mtim.tv_nsec};
    };

    for (int kill = 0; kill < 50; ++kill) {
        const auto started = std::chrono::steady_clock::now();
        {
            quillmere::tools::child_process launcher({(dir.path() / "quillmere-launcher").string()}, logs.path() / "launcher.log");
            ASSERT_TRUE(launcher.started());
            if (kill % 3 == 0) {
                // Any moment of a run, from the start to its likely end.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<long>(0, whole_run.count())(rng)));
            } else {
                // A moment of the swap: shortly after this run wrote its journal (or once it
                // had time to, when it found nothing left to do).
                const auto before = journal_written();
                const bool journal = qm_test::wait_while_running(launcher, [&] { const auto now = journal_written(); return now && now != before; }, 3 * whole_run);
                if (kill % 3 == 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<long>(0, 150)(rng)));
                } else if (const auto renamed = journal ? first_rename(dir.path()) : std::nullopt) {
                    // Shortly after the first new file took its place: its waiting copy came, then went.
                    if (qm_test::wait_while_running(launcher, [&] { return fs::exists(*renamed); }, 3 * whole_run) &&
                        qm_test::wait_while_running(launcher, [&] { return !fs::exists(*renamed); }, 3 * whole_run)) {
                        ++after_a_rename;
                        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<long>(0, 60)(rng)));
                    }
                }
            }
            if (journal_written()) ++during_swap;
        }  // SIGKILL, and reaped
        if (holds_both(dir.path(), *target, *other)) ++mixed;
        const auto lasted = std::chrono::steady_clock::now() - started;

        // The next start, on a copy, with the website silent: one whole release, and Play.
        qm_test::temp_folder copy(scratch_base);
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "quillmere-launcher") fs::copy(e.path(), copy.path() / e.path().filename(), fs::copy_options::recursive);
        copy.write("settings.default.json", R"({"site_url": ")" + silent_url + R"("})");
        progress p;
        p.stage_ready = true;
        update_timing timing;
        timing.stage_wait = 0ms;
        check_and_update(copy.path(), p, timing);
        std::string why;
        const auto* settled = qm_test::whole_release(copy.path(), {&one, &two}, target, why);
        ASSERT_NE(settled, nullptr) << "kill " << kill << ": " << why;
        EXPECT_EQ(p.phase, update_phase::offline) << "kill " << kill;
        EXPECT_EQ(p.installed_version, settled->manifest.version) << "kill " << kill;

        // Once the website's release is in place, it offers the other one.
        if (qm_test::file_text(dir.path() / "installed.json") == manifest_to_json(target->manifest) && !fs::exists(dir.path() / ".update")) {
            ++finished;
            whole_run = std::chrono::duration_cast<std::chrono::milliseconds>(lasted);
            std::swap(target, other);
            site.on(store + "/manifest.json", qm_test::website_answer::json(manifest_to_json(target->manifest)));
        }
    }
    RecordProperty("kills_during_the_swap", during_swap);
    RecordProperty("updates_finished_before_a_kill", finished);
    RecordProperty("kills_after_a_file_took_its_place", after_a_rename);
    RecordProperty("kills_that_left_both_releases_in_place", mixed);
    std::printf("kills during the swap: %d, after a file took its place: %d, leaving both releases in place: %d, "
                "updates finished before a kill: %d\n",
                during_swap, after_a_rename, mixed, finished);
    EXPECT_GT(during_swap, 0) << "no kill came while files were swapped";
    EXPECT_GT(after_a_rename, 0) << "no kill came after a file took its place";
    EXPECT_GT(mixed, 0) << "no kill left files of both releases in place";

    // Left alone, the launcher brings the install to the website's release and cleans up.
    quillmere::tools::child_process launcher({(dir.path() / "quillmere-launcher").string()}, logs.path() / "launcher.log");
    const fs::path record = dir.path() / "installed.json";
    EXPECT_TRUE(qm_test::wait_while_running(
        launcher, [&] { return qm_test::file_text(record) == manifest_to_json(target->manifest) && !fs::exists(dir.path() / ".update"); }, 120s, 20ms))
        << qm_test::file_text(logs.path() / "launcher.log");
    launcher.stop();
    fs::remove(dir.path() / "quillmere-launcher");
    std::string why;
    EXPECT_EQ(qm_test::whole_release(dir.path(), {target}, target, why), target) << why;
}

}  // namespace
