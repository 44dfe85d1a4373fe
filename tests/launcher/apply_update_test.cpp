#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/assets/update_left.hpp"
#include "launcher/apply_update.hpp"
#include "launcher/screen.hpp"
#include "launcher/update_journal.hpp"
#include "launcher/update_thread.hpp"
#include "tests/support/immutable_folder.hpp"
#include "tests/support/refused_port.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/release_pairs.hpp"
#include "tests/support/spoiled_journal.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere::launcher;

// An in-process object store: writes the object through the path as the website download does,
// in chunks, obeying the progress function. Each object can be made to fail or arrive wrong.
struct fake_store {
    std::map<std::string, std::string> objects;
    std::set<std::string> failing;          // digests whose download fails after half the bytes
    std::map<std::string, std::string> wrong;  // digest -> bytes sent instead
    std::vector<std::string> fetched;

    download_function download() {
        return [this](const std::string& digest, const fs::path& file, const progress_function& progress) {
            fetched.push_back(digest);
            const auto w = wrong.find(digest);
            const auto o = objects.find(digest);
            if (w == wrong.end() && o == objects.end()) return false;
            const std::string& bytes = w != wrong.end() ? w->second : o->second;
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            const std::size_t stop = failing.count(digest) ? bytes.size() / 2 : bytes.size();
            for (std::size_t at = 0; at < stop; at += 3) {
                const std::size_t n = std::min<std::size_t>(3, stop - at);
                out.write(bytes.data() + at, static_cast<std::streamsize>(n));
                out.flush();
                if (!out || !progress(at + n)) return false;
            }
            return !failing.count(digest) && static_cast<bool>(out.flush());
        };
    }
};

struct report_line {
    std::string text;
    std::uint64_t done, total;
    friend bool operator==(const report_line&, const report_line&) = default;
};

struct update_case : ::testing::Test {
    qm_test::temp_folder dir;
    qm_test::release_fixture old_release, new_release;
    fake_store store;
    std::vector<report_line> reports;

    void SetUp() override {
        old_release.add("quillmere-online", "binary-1").add("data/a.json", "{\"a\":1}").add("data/gone/x.txt", "x").add("keep.txt", "k");
        new_release.add("quillmere-online", "binary-2!").add("data/a.json", "{\"a\":22}").add("data/new/y.txt", "yy").add("keep.txt", "k");
        old_release.manifest.version = "1";
        new_release.manifest.version = "2";
        old_release.install_into(dir.path());
        store.objects = new_release.objects;
    }

    update_plan plan() const { return make_plan(read_installed(dir.path()), new_release.manifest, dir.path()); }

    update_result run(const file_ops& ops = file_ops::system()) {
        return apply_update(plan(), new_release.manifest, dir.path(), store.download(),
                            [this](const std::string& t, std::uint64_t d, std::uint64_t n) { reports.push_back({t, d, n}); }, ops);
    }

    void expect_installed(const qm_test::release_fixture& r) const {
        for (const auto& f : r.manifest.files) EXPECT_EQ(qm_test::file_text(dir.path() / f.path), r.objects.at(f.sha256)) << f.path;
        EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(r.manifest));
    }
    // Nothing of the updater's own left in the folder.
    void expect_no_leftovers() const {
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            const auto name = e.path().filename().string();
            EXPECT_FALSE(name.ends_with(".new") || name.ends_with(".old") || name == ".update") << e.path();
        }
    }
    // After a failure that put everything back: nothing of the updater's own but staged objects.
    void expect_only_staged_objects() const {
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            const auto name = e.path().filename().string();
            const bool staged = e.path().parent_path().filename() == ".update" && is_digest(name);
            const bool inside = e.path().string().find("/.update/") != std::string::npos;
            EXPECT_TRUE(!inside || staged) << e.path();
            EXPECT_FALSE(name.ends_with(".new") || name.ends_with(".old")) << e.path();
        }
    }
    std::string staged(const std::string& path) const {
        for (const auto& f : new_release.manifest.files)
            if (f.path == path) return f.sha256;
        return {};
    }
};

TEST_F(update_case, installs_records_and_cleans_up) {
    const auto p = plan();
    ASSERT_EQ(p.to_fetch.size(), 3u);
    const auto result = run();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.error, "");
    expect_installed(new_release);
    expect_no_leftovers();
    EXPECT_FALSE(fs::exists(dir.path() / "data/gone"));  // emptied folder climbed away
    EXPECT_TRUE(fs::exists(dir.path() / "data"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (report_line{"Installing", p.total_bytes, p.total_bytes}));
    // Progress never runs backwards and never passes the total.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].done, reports[i - 1].done);
        EXPECT_LE(reports[i].done, p.total_bytes);
    }
}

TEST_F(update_case, programs_are_executable_and_replaced_files_keep_their_mode) {
    fs::permissions(dir.path() / "data/a.json", fs::perms(0640));
    ASSERT_TRUE(run().ok);
    EXPECT_EQ(fs::status(dir.path() / "data/a.json").permissions(), fs::perms(0640));
    EXPECT_NE(static_cast<unsigned>(fs::status(dir.path() / "quillmere-online").permissions() & fs::perms::owner_exec), 0u);
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir.path() / "data/new/y.txt").permissions() & fs::perms::owner_exec), 0u);
}

TEST_F(update_case, staged_object_is_reused_and_counted) {
    const auto digest = staged("data/a.json");
    dir.write(".update/" + digest, new_release.objects.at(digest));
    ASSERT_TRUE(run().ok);
    EXPECT_EQ(std::count(store.fetched.begin(), store.fetched.end(), digest), 0);
    EXPECT_EQ(store.fetched.size(), 2u);
    EXPECT_NE(std::find(reports.begin(), reports.end(), report_line{"Downloading data/a.json", 9 + 8, 9 + 8 + 2}), reports.end());
}

TEST_F(update_case, partial_object_is_downloaded_again_over_itself) {
    const auto digest = staged("data/a.json");
    dir.write(".update/" + digest, "{\"a\"");
    ASSERT_TRUE(run().ok);
    EXPECT_EQ(std::count(store.fetched.begin(), store.fetched.end(), digest), 1);
    expect_installed(new_release);
}

TEST_F(update_case, failed_download_keeps_what_was_staged_and_resumes) {
    const auto digest = staged("data/new/y.txt");
    store.failing.insert(digest);
    const auto result = run();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "could not download data/new/y.txt");
    expect_installed(old_release);
    store.failing.clear();
    store.fetched.clear();
    ASSERT_TRUE(run().ok);
    EXPECT_EQ(store.fetched, std::vector<std::string>{digest});
    expect_installed(new_release);
}

TEST_F(update_case, object_with_wrong_bytes_is_deleted_and_nothing_installed) {
    const auto digest = staged("data/a.json");
    store.wrong[digest] = "{\"a\":33}";
    const auto result = run();
    EXPECT_EQ(result.error, "data/a.json did not arrive intact");
    EXPECT_FALSE(fs::exists(dir.path() / ".update" / digest));
    expect_installed(old_release);
}

TEST_F(update_case, object_larger_than_its_size_is_stopped_while_downloading) {
    const auto digest = staged("data/a.json");
    store.wrong[digest] = std::string(1 << 20, 'z');
    const auto result = run();
    EXPECT_EQ(result.error, "could not download data/a.json");
    EXPECT_LE(fs::file_size(dir.path() / ".update" / digest), 9u + 3u);  // one chunk past the size at most
}

TEST_F(update_case, digest_that_is_not_hex_never_becomes_a_name) {
    update_plan p;
    p.to_fetch = {{"evil", 1, "../../../../../../../../tmp/" + std::string(36, 'a')}};
    p.total_bytes = 1;
    const auto result = apply_update(p, new_release.manifest, dir.path(), store.download(), [](auto&&...) {});
    EXPECT_EQ(result.error, "could not download evil");
    EXPECT_TRUE(store.fetched.empty());
}

TEST_F(update_case, unsafe_paths_in_a_hand_made_plan_touch_nothing_outside) {
    qm_test::temp_folder outside;
    outside.write("victim.txt", "keep me");
    const std::string escape = "../" + outside.path().filename().string() + "/victim.txt";
    update_plan removal;
    removal.to_remove = {escape};
    ASSERT_TRUE(apply_update(removal, new_release.manifest, dir.path(), store.download(), [](auto&&...) {}).ok);
    EXPECT_EQ(qm_test::file_text(outside.path() / "victim.txt"), "keep me");

    qm_test::release_fixture evil;
    evil.add(escape, "overwritten");
    store.objects = evil.objects;
    update_plan fetch;
    fetch.to_fetch = evil.manifest.files;
    EXPECT_EQ(apply_update(fetch, evil.manifest, dir.path(), store.download(), [](auto&&...) {}).error, "could not write " + escape);
    EXPECT_EQ(qm_test::file_text(outside.path() / "victim.txt"), "keep me");
}

TEST_F(update_case, duplicate_digests_download_once_and_install_both) {
    new_release.add("copy/of/keep.txt", "k");
    const auto result = run();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(qm_test::file_text(dir.path() / "copy/of/keep.txt"), "k");
    std::set<std::string> unique(store.fetched.begin(), store.fetched.end());
    EXPECT_EQ(unique.size(), store.fetched.size());
}

TEST_F(update_case, path_listed_twice_ends_with_the_later_content) {
    new_release.add("twice", "first").add("twice", "second");
    store.objects = new_release.objects;
    const auto result = run();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(qm_test::file_text(dir.path() / "twice"), "second");
}

TEST_F(update_case, removal_climbs_only_emptied_folders) {
    qm_test::release_fixture deep;
    deep.add("a/b/c.txt", "c").add("a/keep/k.txt", "k").add("p/q/r.txt", "r");
    deep.install_into(dir.path());
    dir.write("p/mine.txt", "not ours");
    fs::remove(dir.path() / "p/q/r.txt");  // already gone: no error, folders still climbed
    qm_test::release_fixture next;
    next.add("a/keep/k.txt", "k");
    const auto p = make_plan(deep.manifest, next.manifest, dir.path());
    EXPECT_TRUE(p.to_fetch.empty());
    const auto result = apply_update(p, next.manifest, dir.path(), store.download(),
                                     [this](const std::string& t, std::uint64_t d, std::uint64_t n) { reports.push_back({t, d, n}); });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(reports, (std::vector<report_line>{{"Installing", 0, 0}}));
    EXPECT_FALSE(fs::exists(dir.path() / "a/b"));
    EXPECT_TRUE(fs::exists(dir.path() / "a/keep/k.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "p/q"));
    EXPECT_TRUE(fs::exists(dir.path() / "p/mine.txt"));
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(next.manifest));
}

TEST_F(update_case, links_inside_the_program_folder_are_never_written_through) {
    qm_test::temp_folder outside;
    outside.write("y.txt", "outside");
    fs::remove_all(dir.path() / "data");
    fs::create_directory_symlink(outside.path(), dir.path() / "data");
    const auto result = run();
    EXPECT_EQ(result.error, "could not write data/a.json: data is a link, which the launcher does not write through");
    EXPECT_TRUE(result.lasting) << "the link is still there at the next start";
    EXPECT_EQ(qm_test::file_text(outside.path() / "y.txt"), "outside");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(qm_test::file_text(dir.path() / "quillmere-online"), "binary-1");  // nothing swapped in
    EXPECT_FALSE(fs::exists(dir.path() / ".update/journal.json"));

    // A removal through the link deletes nothing outside either.
    fs::remove(dir.path() / "data");
    fs::create_directory(dir.path() / "data");
    fs::create_directory_symlink(outside.path(), dir.path() / "data/gone");
    outside.write("x.txt", "outside too");
    ASSERT_TRUE(run().ok);
    EXPECT_EQ(qm_test::file_text(outside.path() / "x.txt"), "outside too");
}

// Whatever lies under an object's name in the staging folder that is not a plain file of ours is
// removed and the object downloaded again: a link is never written through nor read as staged.
TEST_F(update_case, links_planted_as_staged_objects_are_replaced_by_downloads) {
    qm_test::temp_folder outside;
    const auto right_content = outside.write("a.json", new_release.objects.at(staged("data/a.json")));
    fs::create_directories(dir.path() / ".update");
    fs::create_symlink(right_content, dir.path() / ".update" / staged("data/a.json"));
    if (fs::exists("/dev/full")) fs::create_symlink("/dev/full", dir.path() / ".update" / staged("data/new/y.txt"));
    const auto result = run();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(store.fetched.size(), 3u);
    expect_installed(new_release);
    expect_no_leftovers();
    EXPECT_EQ(qm_test::file_text(right_content), new_release.objects.at(staged("data/a.json")));
}

// The "Installing" report comes after every staged object was checked and before any is copied:
// an object changed there (same size, other bytes) is caught by the check of the copy.
TEST_F(update_case, an_object_changed_after_its_check_never_reaches_the_install) {
    const auto digest = staged("data/a.json");
    const auto result = apply_update(plan(), new_release.manifest, dir.path(), store.download(), [&](const std::string& text, auto...) {
        if (text == "Installing") dir.write(".update/" + digest, "{\"a\":99}");
    });
    EXPECT_EQ(result.error, "could not write data/a.json");
    expect_installed(old_release);
    EXPECT_FALSE(fs::exists(dir.path() / "data/a.json.new"));
    EXPECT_FALSE(fs::exists(dir.path() / "data/new"));
}

// A release that turns a file into a folder (config -> config/a.json) and a folder into a file
// (opts/... -> opts) installs, and so does the way back.
TEST_F(update_case, files_that_become_folders_and_folders_that_become_files) {
    qm_test::release_fixture one, two;
    one.add("config", "a plain file").add("opts/a.json", "{}").add("opts/deep/b.json", "[]").add("keep.txt", "k");
    two.add("config/a.json", "{\"now\":\"a folder\"}").add("config/deeper/b.json", "{}").add("opts", "now a file").add("keep.txt", "k");
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
    one.install_into(dir.path());
    for (const auto* step : {&one, &two}) store.objects.insert(step->objects.begin(), step->objects.end());
    for (const auto* r : {&two, &one, &two}) {
        const auto p = make_plan(read_installed(dir.path()), r->manifest, dir.path());
        const auto result = apply_update(p, r->manifest, dir.path(), store.download(), [](auto&&...) {});
        ASSERT_TRUE(result.ok) << result.error;
        for (const auto& f : r->manifest.files) EXPECT_EQ(qm_test::file_text(dir.path() / f.path), r->objects.at(f.sha256)) << f.path;
        EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(r->manifest));
        expect_no_leftovers();
    }
}

TEST_F(update_case, target_that_is_a_full_folder_is_set_aside_as_old) {
    fs::remove(dir.path() / "data/a.json");
    dir.write("data/a.json/inner.txt", "in the way");
    const auto result = run();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), "{\"a\":22}");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json.old/inner.txt"), "in the way");
}

// What stood in a new file's place is kept beside it under a name of no file of the release:
// "<name>.old" when the release does not list it, else the next free one. A release's name in
// other letter case is that name on a folder that ignores case.
TEST_F(update_case, what_is_set_aside_is_kept_under_a_name_the_release_does_not_take) {
    struct row {
        std::string release_name, kept;
    };
    const row rows[] = {{"data/Cfg.old", "data/Cfg.old.3"}, {"data/cfg.OLD", "data/Cfg.old.3"}};
    for (const row& r : rows) {
        old_release = new_release = {};
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        SetUp();
        new_release.add("data/Cfg", "a file now").add(r.release_name, "a release file of that name");
        store.objects = new_release.objects;
        dir.write("data/Cfg/inner.txt", "the player's");
        dir.write("data/Cfg.old.2", "the player's too");
        const auto result = run();
        ASSERT_TRUE(result.ok) << result.error;
        expect_installed(new_release);
        EXPECT_EQ(qm_test::file_text(dir.path() / r.kept / "inner.txt"), "the player's") << r.release_name;
        EXPECT_EQ(qm_test::file_text(dir.path() / "data/Cfg.old.2"), "the player's too");
        EXPECT_FALSE(fs::exists(dir.path() / ".update"));
    }
}

// Every name to keep a folder under is taken between the update's check and its clean-up (the
// player made them meanwhile): the release is installed, and the folder waits in the working area
// under the journal. Each start then says why and updates nothing, so nothing clears it, until a
// name is free; it is never deleted.
TEST_F(update_case, a_folder_that_cannot_be_kept_after_the_swap_waits_and_is_never_deleted) {
    fs::remove(dir.path() / "data/a.json");
    dir.write("data/a.json/inner.txt", "the player's");
    const auto kept_name = [](int n) { return "data/a.json.old" + (n == 1 ? std::string() : "." + std::to_string(n)); };
    file_ops ops = file_ops::system();
    auto plain = ops.rename_at;
    ops.rename_at = [&](int a, const char* from, int b, const char* to) {
        if (std::string(to) == "installed.json")
            for (int n = 1; n <= 100; ++n) dir.write(kept_name(n), "taken meanwhile");
        return plain(a, from, b, to);
    };
    const std::string why = "what stood in place of data/a.json waits in .update/old: none of the names data/a.json.old to "
                            "data/a.json.old.100 is free to keep it under";
    const auto result = run(ops);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.waiting, why);
    expect_installed(new_release);
    const auto waiting = [&] {
        for (const auto& e : fs::recursive_directory_iterator(dir.path() / ".update"))
            if (e.path().filename() == "inner.txt") return qm_test::file_text(e.path());
        return std::string();
    };
    EXPECT_EQ(waiting(), "the player's");

    for (int again = 0; again < 2; ++again) {
        const auto next = run();
        EXPECT_FALSE(next.ok);
        EXPECT_EQ(next.error, why);
        EXPECT_EQ(next.waiting, why);
        EXPECT_TRUE(next.lasting);
        EXPECT_EQ(waiting(), "the player's");
    }
    fs::remove(dir.path() / kept_name(7));
    EXPECT_TRUE(recover_interrupted_update(dir.path()).ok);
    EXPECT_EQ(qm_test::file_text(dir.path() / kept_name(7) / "inner.txt"), "the player's");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
    expect_installed(new_release);
}

// Every new file is in place when the record cannot take its name (the disk reports an error):
// everything is put back, and the next start carries on.
TEST_F(update_case, record_that_cannot_be_replaced_puts_everything_back) {
    file_ops ops = file_ops::system();
    ops.rename_at = [rename = ops.rename_at](int a, const char* from, int b, const char* to) {
        if (std::string_view(to) != "installed.json") return rename(a, from, b, to);
        errno = EIO;
        return -1;
    };
    const auto result = run(ops);
    EXPECT_EQ(result.error, "could not record what was installed: the disk reported an error");
    EXPECT_TRUE(result.whole);
    EXPECT_FALSE(result.lasting);
    expect_installed(old_release);
    EXPECT_FALSE(fs::exists(dir.path() / "data/new"));
    EXPECT_FALSE(fs::exists(dir.path() / "installed.json.new"));
}

// A put-back takes away what the update made and no more: the chain of folders it made for a
// file, from the innermost out, up to the folder that stood there before (kept even when empty:
// the player's own, or an earlier release's). Climbed from the innermost folder when the update
// failed with every chain made (at the record), walked down to as far as it was made when it
// failed making one (at "deep", the last folder of the first chain).
TEST_F(update_case, a_put_back_takes_away_only_the_folders_the_update_made) {
    new_release.add("mods/pack/deep/a.txt", "a").add("data/empty/made/b.txt", "b").add("top/made/c.txt", "c");
    store.objects = new_release.objects;
    const auto failing = [](const char* name, bool mkdir) {
        file_ops ops = file_ops::system();
        ops.rename_at = [rename = ops.rename_at, name, mkdir](int a, const char* from, int b, const char* to) {
            if (mkdir || std::string_view(to) != name) return rename(a, from, b, to);
            errno = EIO;
            return -1;
        };
        ops.mkdir_at = [make = ops.mkdir_at, name, mkdir](int at, const char* folder, mode_t mode) {
            if (!mkdir || std::string_view(folder) != name) return make(at, folder, mode);
            errno = EIO;
            return -1;
        };
        return ops;
    };
    struct row {
        file_ops ops;
        std::string error;
    };
    const row rows[] = {
        {failing("installed.json", false), "could not record what was installed: the disk reported an error"},
        {failing("deep", true), "could not write mods/pack/deep/a.txt: the disk reported an error"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.error);
        fs::create_directories(dir.path() / "mods");
        fs::create_directories(dir.path() / "data/empty");
        const auto result = run(r.ops);
        ASSERT_EQ(result.error, r.error);
        EXPECT_TRUE(result.whole);
        expect_installed(old_release);
        for (const char* there : {"mods", "data/empty"}) {
            EXPECT_TRUE(fs::is_directory(dir.path() / there) && fs::is_empty(dir.path() / there)) << there << " stood there before";
        }
        for (const char* made : {"mods/pack", "data/empty/made", "top"}) {
            EXPECT_FALSE(fs::exists(dir.path() / made)) << made << " was made by the update";
        }
    }
}

// The folder a descriptor stands for.
fs::path fd_path(int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)); }

// Moves of the named files ("folder/name", the folder as the last part of its path) fail with
// `error`: EBUSY as a file something holds would make them, EACCES as a folder that refuses
// renames.
file_ops failing_renames(std::set<std::string> names, int error) {
    file_ops ops = file_ops::system();
    auto plain = ops.rename_at;
    ops.rename_at = [plain, names, error](int a, const char* from, int b, const char* to) {
        // "<folder>/<name>", or "/<name>" in any folder.
        if (names.count(fd_path(a).filename().string() + "/" + from) || names.count("/" + std::string(from))) {
            errno = error;
            return -1;
        }
        return plain(a, from, b, to);
    };
    return ops;
}

// Runs `work` in a child process; true when a SIGKILL ended it rather than its own end.
bool killed_in_a_child(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The system's calls, the process killed (SIGKILL) just before the first rename `at` picks.
file_ops killed_before_rename(const std::function<bool(int from_dir, std::string_view from, std::string_view to)>& at) {
    file_ops ops = file_ops::system();
    const auto rename = ops.rename_at;
    ops.rename_at = [=](int a, const char* from, int b, const char* to) {
        if (at(a, from, to)) ::raise(SIGKILL);
        return rename(a, from, b, to);
    };
    return ops;
}

TEST_F(update_case, injected_rename_failures) {
    struct row {
        std::set<std::string> failing;
        int errno_value;
        std::string error;
        bool lasting;
    };
    // data/a.json is the second file put in place: its new content waits as "new/f1".
    const row rows[] = {
        // the new file cannot take the name
        {{"new/f1"}, EACCES, "could not replace data/a.json: the folder does not allow it", true},
        // nor can the old one move aside: in use only when something holds it
        {{"new/f1", "data/a.json"}, EBUSY, "data/a.json is in use", false},
        // its folder allows it (that was looked at before): the file itself stands in the way
        {{"new/f1", "data/a.json"}, EACCES, "could not move data/a.json aside: data/a.json in the program folder may not be replaced (permission denied)", true},
        {{"new/f1", "data/a.json"}, EPERM, "could not move data/a.json aside: data/a.json in the program folder may not be replaced (operation not permitted)", true},
        {{"gone/x.txt"}, EPERM, "could not remove data/gone/x.txt: data/gone/x.txt in the program folder may not be removed (operation not permitted)", true},
        // the record alike: immutable, or another user's in a folder where only owners rename theirs
        {{"/installed.json.new"}, EACCES, "could not record what was installed: installed.json in the program folder may not be replaced (permission denied)", true},
        {{"/installed.json.new"}, EPERM, "could not record what was installed: installed.json in the program folder may not be replaced (operation not permitted)", true},
        {{"new/f1", "data/a.json"}, EROFS, "could not move data/a.json aside: the folder is read-only", true},
        // a move between mounts, said in plain words
        {{"new/f1", "data/a.json"}, EXDEV,
         "could not move data/a.json aside: its folder lies on another disk or mount than the program folder", true},
        // a dropped file that cannot be moved aside is not deleted past a put-back either
        {{"gone/x.txt"}, EIO, "could not remove data/gone/x.txt: the disk reported an error", false},
        // a name the file system cannot hold, said as such
        {{"new/f1", "data/a.json"}, ENAMETOOLONG, "could not move data/a.json aside: the name is too long for the file system", true},
        // the first file: nothing before it
        {{"new/f0"}, EIO, "could not replace quillmere-online: the disk reported an error", false},
    };
    for (const auto& r : rows) {
        reports.clear();
        const auto result = run(failing_renames(r.failing, r.errno_value));
        EXPECT_EQ(result.error, r.error);
        EXPECT_EQ(result.lasting, r.lasting) << r.error;
        EXPECT_TRUE(result.whole) << r.error;
        expect_installed(old_release);
        EXPECT_FALSE(fs::exists(dir.path() / "data/new")) << r.error;
        expect_only_staged_objects();
    }
    // A target that only refuses being replaced in one move goes through ".old".
    file_ops once = file_ops::system();
    bool refused = false;
    auto plain = once.rename_at;
    once.rename_at = [&](int a, const char* from, int b, const char* to) {
        if (!refused && std::string(from) == "f1" && fd_path(a).filename() == "new") {
            refused = true;
            errno = EBUSY;
            return -1;
        }
        return plain(a, from, b, to);
    };
    ASSERT_TRUE(run(once).ok);
    expect_installed(new_release);
    expect_no_leftovers();
}

// Swap work that no journal this launcher can read accounts for (a journal cut short, not JSON, of
// another shape, naming a path outside the program folder; a working area with no journal at
// all): the start keeps all of it whole beside the program folder (a folder named like a staged
// object too), moves nothing of the program's, leaves the repair mark, and the game does not run.
// What the working area held goes under its own path where the journal still names it, safely.
// An update made by the record is refused over it; one made by content that fails or is killed in
// its swap is put back with the repair mark still there; one that runs through installs the
// release whole and ends the repair. The kept folder stays, and what was kept there is found by
// its bytes.
TEST_F(update_case, swap_work_no_journal_accounts_for_is_kept_and_only_an_update_by_content_goes_on) {
    qm_test::temp_folder outside;
    outside.write("victim.txt", "keep me");
    const std::string escape = "../" + outside.path().filename().string() + "/victim.txt";
    const std::string digest(64, 'a');
    struct row {
        std::string journal;  // none: the working area alone
        bool absent = false;
        // Where, in the kept folder, the working area's "old/f0" and "old/r0" lie.
        std::string f0 = "old/f0", r0 = "old/r0";
    };
    update_journal named;
    named.record_sha256 = digest;
    named.files = {{"data/mine.txt", was_there::file, true, true}, {"data/a.json", was_there::file}};
    named.removals = {"data/gone/x.txt", "keep.txt"};
    const std::string whole = journal_to_json(named);
    const row rows[] = {
        {"", false},
        {"{\"record_sha256\":\"" + digest + "\",\"files\":[", false},
        {"not json", false},
        {"null", false},
        {R"({"record_sha256":"short","files":[],"removals":[],"new_folders":[],"kept_folders":[]})", false},
        {R"({"record_sha256":")" + digest + R"(","files":[],"removals":[")" + escape + R"("],"new_folders":[],"kept_folders":[]})", false},
        {R"({"record_sha256":")" + digest + R"(","files":[{"path":"keep.txt","before":"something","waits_in_staging":false}],"removals":[],"new_folders":[],"kept_folders":[]})",
         false, "files/keep.txt"},
        {R"({"repair":true,"kept_in":")" + escape + R"("})", false},
        {"", true},
        // Cut short and grown past its end: what it still names is known.
        {whole.substr(0, whole.find("keep.txt")), false, "files/data/mine.txt", "files/data/gone/x.txt"},
        {whole + "]garbage", false, "files/data/mine.txt", "files/data/gone/x.txt"},
        {R"({"files":[{"path":")" + escape + R"("}],"removals":["/etc/passwd"]})", false},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.absent ? std::string("no journal") : r.journal);
        const std::string kept = ".update.old" + (n++ == 0 ? std::string() : "." + std::to_string(n));
        if (!r.absent) dir.write(".update/journal.json", r.journal);
        dir.write(".update/" + std::string(old_folder_name) + "/" + previous_copy_name(0), "left over");
        dir.write(".update/" + std::string(old_folder_name) + "/" + removed_copy_name(0), "removed, left over");
        dir.write(".update/" + std::string(new_folder_name) + "/" + new_copy_name(0), "left over too");
        dir.write(".update/" + staged("data/a.json"), "staged");
        dir.write(".update/" + std::string(64, 'd') + "/inside", "a folder named like a staged object");

        const update_result settled = recover_interrupted_update(dir.path());
        EXPECT_FALSE(settled.ok);
        EXPECT_TRUE(settled.repair);
        EXPECT_EQ(settled.kept_in, kept);
        EXPECT_EQ(qm_test::file_text(dir.path() / kept / r.f0), "left over");
        EXPECT_EQ(qm_test::file_text(dir.path() / kept / r.r0), "removed, left over");
        EXPECT_EQ(qm_test::file_text(dir.path() / kept / new_folder_name / new_copy_name(0)), "left over too");
        EXPECT_EQ(qm_test::file_text(dir.path() / kept / std::string(64, 'd') / "inside"), "a folder named like a staged object");
        EXPECT_FALSE(fs::exists(dir.path() / ".update" / std::string(64, 'd'))) << "only a staged object stays";
        if (!r.absent) {
            EXPECT_EQ(qm_test::file_text(dir.path() / kept / "journal.json"), r.journal);
        }
        EXPECT_TRUE(fs::exists(dir.path() / ".update" / staged("data/a.json"))) << "a staged object stays";
        EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::unknown) << "the game does not run";
        expect_installed(old_release);
        EXPECT_EQ(qm_test::file_text(outside.path() / "victim.txt"), "keep me");

        // By the record, nothing moves; by content, the release goes in whole.
        EXPECT_TRUE(run().repair);
        expect_installed(old_release);
        const update_plan by_content = make_plan_by_content(read_installed(dir.path()), new_release.manifest, dir.path());
        const auto update = [&](const file_ops& ops) { return apply_update(by_content, new_release.manifest, dir.path(), store.download(), [](auto&&...) {}, ops); };
        // One that fails in its swap, and one killed there that cannot be finished, are put back
        // over a folder whose state was unknown: it still is, and the game still does not run.
        const update_result failed = update(failing_renames({"new/f1"}, EIO));
        EXPECT_FALSE(failed.ok);
        EXPECT_TRUE(failed.repair) << failed.error;
        EXPECT_EQ(failed.kept_in, kept);
        EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::unknown) << "the game does not run";
        ASSERT_TRUE(killed_in_a_child([&] {
            update(killed_before_rename([](int from_dir, std::string_view from, std::string_view) { return fd_path(from_dir).filename() == "new" && from == "f1"; }));
        })) << "killed in the swap";
        EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::swap) << "the game does not run";
        // A new file lost meanwhile: the swap cannot be finished, so it is put back.
        ASSERT_TRUE(fs::remove(dir.path() / ".update" / new_folder_name / new_copy_name(2)));
        const update_result put_back = recover_interrupted_update(dir.path());
        EXPECT_FALSE(put_back.ok);
        EXPECT_TRUE(put_back.repair) << put_back.error;
        EXPECT_EQ(put_back.kept_in, kept);
        EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::unknown) << "the game does not run";
        expect_installed(old_release);
        const auto result = update(file_ops::system());
        EXPECT_TRUE(result.ok) << result.error;
        expect_installed(new_release);
        EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::nothing);
        EXPECT_EQ(qm_test::file_text(dir.path() / kept / r.f0), "left over");
        EXPECT_EQ(qm_test::file_text(outside.path() / "victim.txt"), "keep me");
        // The next row on the old release again, the kept folders left where they are.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (!e.path().filename().string().starts_with(".update.old")) fs::remove_all(e.path());
        old_release.install_into(dir.path());
    }
}

// What the kept journal names is never moved over anything: two entries for one place (the first
// taken stays, the other keeps its working name), a stray of the staging folder already at the
// path.
TEST_F(update_case, what_is_kept_under_its_own_path_is_never_moved_over_anything) {
    update_journal named;
    named.record_sha256 = std::string(64, 'a');
    named.files = {{"data/mine.txt", was_there::file, true, true}, {"data/a.json", was_there::file}};
    dir.write(".update/journal.json", journal_to_json(named) + "]garbage");
    const std::string old = ".update/" + std::string(old_folder_name) + "/";
    dir.write(old + previous_copy_name(0), "the player's");
    dir.write(old + set_aside_name(0) + "/inside", "set aside for the same place");
    dir.write(old + previous_copy_name(1), "a of one");
    dir.write(".update/files/data/a.json", "a stray of the staging folder");
    const update_result settled = recover_interrupted_update(dir.path());
    ASSERT_EQ(settled.kept_in, ".update.old");
    const fs::path kept = dir.path() / ".update.old";
    EXPECT_EQ(qm_test::lost_by_bytes(kept, {{"f0", "the player's"}, {"s0", "set aside for the same place"}, {"f1", "a of one"}}), "");
    EXPECT_EQ(fs::exists(kept / old_folder_name / previous_copy_name(0)) + fs::exists(kept / old_folder_name / set_aside_name(0)), 1)
        << "one of the two takes the place";
    EXPECT_EQ(qm_test::file_text(kept / "files/data/a.json"), "a stray of the staging folder");
    EXPECT_EQ(qm_test::file_text(kept / old_folder_name / previous_copy_name(1)), "a of one");
}

// A journal kept whole when no name is free for it: every start says so, and nothing moves.
TEST_F(update_case, swap_work_with_no_free_name_to_keep_it_under_stops_everything) {
    dir.write(".update/journal.json", "cut sh");
    dir.write(".update/" + std::string(old_folder_name) + "/" + previous_copy_name(0), "left over");
    for (int n = 1; n <= 100; ++n) dir.write(".update.old" + (n == 1 ? std::string() : "." + std::to_string(n)), "the player's");
    for (int again = 0; again < 2; ++again) {
        const update_result settled = recover_interrupted_update(dir.path());
        EXPECT_FALSE(settled.ok);
        EXPECT_FALSE(settled.whole);
        EXPECT_TRUE(settled.repair);
        EXPECT_EQ(settled.error, "an update was cut short and what it left in .update cannot be accounted for, and none of the names .update.old "
                                 "to .update.old.100 is free to keep it under");
        EXPECT_EQ(qm_test::file_text(dir.path() / ".update/journal.json"), "cut sh");
        EXPECT_EQ(qm_test::file_text(dir.path() / ".update" / old_folder_name / previous_copy_name(0)), "left over");
        EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::unknown);
    }
}

// The folder lists of an older launcher's journal are paths like its removals: one that leads out
// of the program folder makes the journal one this launcher cannot read, so nothing is made or
// removed for it there; it is kept whole, and the game does not run.
TEST_F(update_case, a_journal_whose_folders_lead_outside_makes_and_removes_nothing_there) {
    qm_test::temp_folder outside;
    fs::create_directory(outside.path() / "made");  // empty, as a folder an update made would be
    const std::string up = "../" + outside.path().filename().string();
    struct row {
        std::vector<std::string> update_journal::*list;
        std::string folder;
    };
    const row rows[] = {{&update_journal::new_folders, up + "/made"}, {&update_journal::kept_folders, up + "/kept"}};
    for (const auto& r : rows) {
        update_journal j;
        j.record_sha256 = std::string(64, 'a');
        j.*r.list = {r.folder};
        dir.write(".update/journal.json", journal_to_json(j));
        progress p;
        check_and_update(dir.path(), p);  // no website address: it keeps the journal, then says so
        EXPECT_EQ(read_progress(p).phase, update_phase::failed) << r.folder;
        EXPECT_FALSE(p.install_whole.load()) << r.folder;
        EXPECT_TRUE(fs::is_directory(outside.path() / "made")) << r.folder;
        EXPECT_FALSE(fs::exists(outside.path() / "kept")) << r.folder;
        EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::unknown) << r.folder;
        expect_installed(old_release);
        fs::remove_all(dir.path() / ".update");
    }
}

// Renames into one folder start failing part-way through the swap and go on failing while it is
// put back (an I/O error does it; so does a folder made immutable): the run says why and Play
// stays off, as at a start that finds such a folder. The next start, the folder working again,
// puts the old release back and Play returns.
TEST(update_put_back, a_put_back_that_fails_keeps_play_off_in_the_same_run) {
    qm_test::temp_folder dir;
    qm_test::release_fixture old_release, new_release;
    for (int i = 0; i < 12; ++i) {
        old_release.add("data/f" + std::to_string(i), "old " + std::to_string(i));
        new_release.add("data/f" + std::to_string(i), "new " + std::to_string(i));
    }
    old_release.manifest.version = "1";
    new_release.manifest.version = "2";
    old_release.install_into(dir.path());
    qm_test::test_website site;
    new_release.serve(site, qm_test::store);
    dir.write("settings.default.json", R"({"site_url": ")" + site.url() + R"("})");
    update_timing timing;
    timing.stage_wait = std::chrono::milliseconds(0);

    // Four files move into "data"; from then on every move into or out of it fails.
    const fs::path data = fs::canonical(dir.path() / "data");
    int moved = 0;
    file_ops ops = file_ops::system();
    ops.rename_at = [plain = ops.rename_at, data, &moved](int a, const char* from, int b, const char* to) {
        if (fd_path(a) == data || fd_path(b) == data) {
            if (moved == 4) {
                errno = EIO;
                return -1;
            }
            ++moved;
        }
        return plain(a, from, b, to);
    };
    // One launcher's run, from its start to its close.
    const auto run = [&](const file_ops& with) {
        progress p;
        p.stage_ready = true;
        check_and_update(dir.path(), p, timing, with);
        return read_progress(p);
    };
    const progress_view view = run(ops);
    EXPECT_EQ(view.phase, update_phase::failed);
    // What failed, both ways, and what happens next; the header does not claim a whole version.
    EXPECT_EQ(view.status, "The update stopped: could not move data/f4 aside: the disk reported an error, and could "
                           "not put back data/f3 (the disk reported an error). Play stays off until a start can put "
                           "the old files back.");
    EXPECT_EQ(header_text(view), "Version 1 (partly replaced)");
    EXPECT_FALSE(play_button_for(view).enabled);
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/f0"), "new 0");  // parts of both releases
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/f11"), "old 11");

    site.stop();
    const progress_view settled = run(file_ops::system());
    EXPECT_EQ(settled.phase, update_phase::offline) << settled.status;
    EXPECT_TRUE(play_button_for(settled).enabled);
    std::string why;
    EXPECT_EQ(qm_test::whole_release(dir.path(), {&old_release, &new_release}, &new_release, why), &old_release) << why;
}

// Whatever a rename relies on is on the disk before it: the journal before anything it covers,
// each new file's content before it takes its name, every folder whose names changed before the
// record's rename, and that rename itself afterwards.
TEST_F(update_case, everything_a_rename_relies_on_is_on_the_disk_first) {
    const fs::path root = fs::canonical(dir.path());
    const fs::path staging = root / ".update";
    std::size_t when = 0;
    std::map<fs::path, std::string> flushed;         // file -> its content when last flushed
    std::map<fs::path, std::size_t> folder_flushed;  // folder -> when last flushed
    std::map<fs::path, std::size_t> folder_changed;  // folder -> when its names last changed
    std::size_t journal_named = 0, record_renamed = 0;
    const file_ops plain = file_ops::system();
    file_ops ops = plain;
    // Any change in the program's own folders comes after the journal is on the disk.
    const auto changing = [&](int d) {
        const fs::path folder = fd_path(d);
        if (journal_named > 0 && folder != staging && folder.parent_path() != staging) {
            EXPECT_GT(folder_flushed[staging], journal_named) << "journal not flushed before a change in " << folder;
        }
        folder_changed[folder] = ++when;
    };
    ops.fsync = [&](int fd) {
        const fs::path p = fd_path(fd);
        if (fs::is_directory(p)) folder_flushed[p] = ++when;
        else flushed[p] = qm_test::file_text(p);
        return plain.fsync(fd);
    };
    ops.sync_fs = [&](int fd) {
        ++when;
        folder_flushed[root] = when;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (e.is_symlink()) continue;
            if (e.is_directory()) folder_flushed[e.path()] = when;
            else if (e.is_regular_file()) flushed[e.path()] = qm_test::file_text(e.path());
        }
        return plain.sync_fs(fd);
    };
    ops.rename_at = [&](int a, const char* from, int b, const char* to) {
        const fs::path source = fd_path(a) / from;
        if (std::string_view(from).ends_with(".new") || source.parent_path() == staging / "new") {
            const auto it = flushed.find(source);
            EXPECT_EQ(it == flushed.end() ? "(never flushed)" : it->second, qm_test::file_text(source)) << source;
        }
        if (std::string_view(to) == "installed.json") {
            for (const auto& [folder, at] : folder_changed) {
                // A folder that is gone is its parent's change.
                if (fs::exists(folder)) {
                    EXPECT_GT(folder_flushed[folder], at) << folder << " changed since its flush";
                }
            }
            record_renamed = when + 1;
        }
        if (std::string_view(to) != "journal.json") changing(a), changing(b);
        const int r = plain.rename_at(a, from, b, to);
        if (std::string_view(to) == "journal.json") journal_named = ++when;
        return r;
    };
    ops.link_at = [&](int a, const char* from, int b, const char* to) {
        changing(b);
        return plain.link_at(a, from, b, to);
    };
    ops.unlink_at = [&](int d, const char* name, int flags) {
        changing(d);
        return plain.unlink_at(d, name, flags);
    };
    ops.mkdir_at = [&](int d, const char* name, mode_t mode) {
        changing(d);
        return plain.mkdir_at(d, name, mode);
    };
    const auto result = run(ops);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_GT(journal_named, 0u);
    ASSERT_GT(record_renamed, 0u);
    EXPECT_GT(folder_flushed[root], record_renamed) << "the record's rename itself was flushed";
    expect_installed(new_release);
}

// Folder descriptors do not grow with the number of files: a first install of 20,000 files in a
// thousand nested folders runs in a process allowed 64 open files.
TEST(update_size, twenty_thousand_files_install_with_64_open_files) {
    qm_test::temp_folder dir(qm_test::memory_backed_folder(std::uintmax_t{512} << 20));
    qm_test::release_fixture release;
    for (int i = 0; i < 20000; ++i)
        release.add("data/" + std::to_string(i / 500) + "/" + std::to_string(i / 20 % 25) + "/f" + std::to_string(i), std::to_string(i));
    fake_store store;
    store.objects = release.objects;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
        const auto p = make_plan({}, release.manifest, dir.path());
        const auto result = apply_update(p, release.manifest, dir.path(), store.download(), [](auto&&...) {});
        if (!result.ok) std::fprintf(stderr, "apply_update: %s\n", result.error.c_str());
        ::_exit(result.ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(release.manifest));
    for (std::size_t i = 0; i < release.manifest.files.size(); i += 97) {
        const auto& f = release.manifest.files[i];
        EXPECT_EQ(qm_test::file_text(dir.path() / f.path), release.objects.at(f.sha256)) << f.path;
    }
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
}

// A release of 18 files, each at the end of a chain of 2,035 folders the update makes (paths of
// 4,075 bytes): its journal is the size of its manifest, not of the square of its paths (a list of
// every folder made wrote 74.9 MB, past what a start reads). Killed as its first file moves in,
// the game does not run over it; with a new file lost meanwhile the next start puts the update
// back, taking every folder it made away again; and the update then goes in whole.
TEST(update_size, deep_folder_chains_write_a_journal_the_size_of_the_manifest) {
    qm_test::temp_folder dir(qm_test::memory_backed_folder(std::uintmax_t{512} << 20));
    qm_test::release_fixture release;
    std::string chain;
    for (int k = 0; k < 2034; ++k) chain += "x/";
    for (int i = 0; i < 18; ++i) release.add(std::string(1, static_cast<char>('a' + i)) + "/" + chain + "f.bin", "file " + std::to_string(i));
    ASSERT_EQ(release.manifest.files[0].path.size(), 4075u);
    fake_store store;
    store.objects = release.objects;
    const auto update = [&](const file_ops& ops) {
        return apply_update(make_plan({}, release.manifest, dir.path()), release.manifest, dir.path(), store.download(), [](auto&&...) {}, ops);
    };
    ASSERT_TRUE(killed_in_a_child([&] { update(killed_before_rename([](int, std::string_view, std::string_view to) { return to != "journal.json"; })); }))
        << "killed as the first file moved in";
    const auto journal = fs::file_size(dir.path() / ".update/journal.json");
    EXPECT_LT(journal, 2 * manifest_to_json(release.manifest).size()) << "bytes of journal";
    EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::swap) << "the game does not run";

    // One new file gone from where it waits: the swap cannot be finished, so it is put back.
    ASSERT_TRUE(fs::remove(dir.path() / ".update" / new_folder_name / new_copy_name(17)));
    EXPECT_TRUE(recover_interrupted_update(dir.path()).ok);
    for (int i = 0; i < 18; ++i) EXPECT_FALSE(fs::exists(dir.path() / std::string(1, static_cast<char>('a' + i)))) << "every folder made is taken away";
    const auto result = update(file_ops::system());
    ASSERT_TRUE(result.ok) << result.error;
    // Read a folder at a time: the whole path passes what the system takes at once.
    const auto read_below = [&](const std::string& path) {
        int at = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t from = 0, slash; at >= 0 && (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
            const int next = ::openat(at, path.substr(from, slash - from).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(at);
            at = next;
        }
        const int fd = at >= 0 ? ::openat(at, path.substr(path.rfind('/') + 1).c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (at >= 0) ::close(at);
        std::string text(64, '\0');
        const ssize_t n = fd >= 0 ? ::read(fd, text.data(), text.size()) : -1;
        if (fd >= 0) ::close(fd);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return text;
    };
    for (const auto& f : release.manifest.files) EXPECT_EQ(read_below(f.path), release.objects.at(f.sha256));
    EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::nothing);
}

// The six calls wrapped so that `step` sees each one (by kind and name) before it happens.
file_ops stepping(const std::function<void(const std::string&)>& step) {
    const file_ops plain = file_ops::system();
    file_ops ops;
    ops.rename_at = [=](int a, const char* f, int b, const char* t) { step(std::string("rename ") + f); return plain.rename_at(a, f, b, t); };
    ops.link_at = [=](int a, const char* f, int b, const char* t) { step(std::string("link ") + f); return plain.link_at(a, f, b, t); };
    ops.unlink_at = [=](int d, const char* n, int fl) { step(std::string("unlink ") + n); return plain.unlink_at(d, n, fl); };
    ops.mkdir_at = [=](int d, const char* n, mode_t m) { step(std::string("mkdir ") + n); return plain.mkdir_at(d, n, m); };
    ops.fsync = [=](int fd) { step("fsync"); return plain.fsync(fd); };
    ops.sync_fs = [=](int fd) { step("syncfs"); return plain.sync_fs(fd); };
    return ops;
}

struct start_seen {
    std::string installed, status;
    update_phase phase;
};

// An update from the old release to the new one, killed at each of its steps; then the next
// start, the real update thread, with the website answering or not.
struct interrupted_case : ::testing::Test {
    qm_test::release_fixture old_release, new_release;
    fake_store store;
    qm_test::test_website site;
    qm_test::refused_port closed;  // the website of a player offline
    std::string silent_url;
    const std::filesystem::path scratch = qm_test::memory_backed_folder(std::uintmax_t{64} << 20);

    void SetUp() override {
        old_release.add("quillmere-online", "binary-1").add("data/a.json", "{\"a\":1}").add("data/gone/x.txt", "x").add("keep.txt", "k");
        old_release.add("config", "a plain file").add("opts/a.json", "{}").add("opts/deep/b.json", "[]");
        new_release.add("quillmere-online", "binary-2!").add("data/a.json", "{\"a\":22}").add("data/new/y.txt", "yy").add("keep.txt", "k");
        new_release.add("config/a.json", "{\"a\":\"folder\"}").add("opts", "a file now");
        // Under a chain of folders the update makes, one step each: a kill among them leaves some.
        new_release.add("made/two/deep/z.txt", "z");
        old_release.manifest.version = "1";
        new_release.manifest.version = "2";
        store.objects = new_release.objects;
        new_release.serve(site, qm_test::store);
        silent_url = closed.url();
    }

    // Runs `work` in a child that dies at its `k`th step (never, past the last); true when it
    // was killed rather than ending by itself.
    static bool killed_at(std::size_t k, const std::function<void(const file_ops&)>& work) {
        return killed_in_a_child([&] {
            std::size_t count = 0;
            work(stepping([&](const std::string&) {
                if (count++ == k) ::raise(SIGKILL);
            }));
        });
    }
    static std::vector<std::string> steps_of(const std::function<void(const file_ops&)>& work) {
        std::vector<std::string> steps;
        work(stepping([&](const std::string& s) { steps.push_back(s); }));
        return steps;
    }
    std::function<void(const file_ops&)> update_of(const fs::path& folder) {
        return [this, folder](const file_ops& ops) {
            const auto p = make_plan(read_installed(folder), new_release.manifest, folder);
            apply_update(p, new_release.manifest, folder, store.download(), [](auto&&...) {}, ops);
        };
    }
    static std::function<void(const file_ops&)> recovery_of(const fs::path& folder) {
        return [folder](const file_ops& ops) { recover_interrupted_update(folder, ops); };
    }

    start_seen next_start(const fs::path& folder, bool answering) {
        std::ofstream(folder / "settings.default.json", std::ios::trunc) << R"({"site_url": ")" << (answering ? site.url() : silent_url) << R"("})";
        update_timing timing;
        timing.http.connect_ms = 5000;
        timing.http.idle_ms = 5000;
        timing.stage_wait = std::chrono::milliseconds(0);
        progress p;
        p.stage_ready = true;
        check_and_update(folder, p, timing);
        std::lock_guard lock(p.mutex);
        return {p.installed_version, p.status, p.phase};
    }

    void expect_whole_after_next_start(const fs::path& folder, bool answering, const std::string& context) {
        const start_seen seen = next_start(folder, answering);
        std::string why;
        const auto* r = qm_test::whole_release(folder, {&old_release, &new_release}, &new_release, why);
        ASSERT_NE(r, nullptr) << context << ": " << why << " (" << seen.status << ")";
        EXPECT_EQ(seen.installed, r->manifest.version) << context;
        if (answering) {
            EXPECT_EQ(r, &new_release) << context;
            EXPECT_TRUE(seen.phase == update_phase::updated || seen.phase == update_phase::up_to_date) << context << ": " << seen.status;
        } else {
            EXPECT_EQ(seen.phase, update_phase::offline) << context << ": " << seen.status;
        }
    }
};

TEST_F(interrupted_case, a_kill_at_any_step_leaves_one_whole_release_at_the_next_start) {
    const auto steps = [&] {
        qm_test::temp_folder probe;
        old_release.install_into(probe.path());
        return steps_of(update_of(probe.path()));
    }();
    ASSERT_GT(steps.size(), 20u);
    for (std::size_t k = 0; k <= steps.size(); ++k) {
        for (const bool answering : {true, false}) {
            qm_test::temp_folder folder(scratch);
            old_release.install_into(folder.path());
            const bool killed = killed_at(k, update_of(folder.path()));
            EXPECT_EQ(killed, k < steps.size()) << k;
            const std::string context = "killed at step " + std::to_string(k) + " (" + (k < steps.size() ? steps[k] : "none") + "), website " +
                                        (answering ? "answering" : "silent");
            expect_whole_after_next_start(folder.path(), answering, context);
        }
    }
}

// Releases whose paths are the names an updater might work under beside a file (see
// release_pairs.hpp): each installs whole over the other in both directions, and a kill at any
// step leaves exactly one of them for the next start, with or without the website.
TEST_F(interrupted_case, releases_named_like_working_names_install_whole_and_survive_a_kill_at_any_step) {
    for (const auto& pair : qm_test::tricky_release_pairs()) {
        auto [one, two] = qm_test::releases_of(pair);
        for (const bool forward : {true, false}) {
            old_release = forward ? one : two;
            new_release = forward ? two : one;
            store.objects = new_release.objects;
            new_release.serve(site, qm_test::store);
            const std::string direction = pair.name + (forward ? " forward" : " backward");
            const auto steps = [&] {
                qm_test::temp_folder probe(scratch);
                old_release.install_into(probe.path());
                return steps_of(update_of(probe.path()));
            }();
            for (std::size_t k = 0; k <= steps.size(); ++k) {
                qm_test::temp_folder folder(scratch);
                old_release.install_into(folder.path());
                killed_at(k, update_of(folder.path()));
                const bool answering = k % 2 == 0 || k == steps.size();
                expect_whole_after_next_start(folder.path(), answering,
                                              direction + ", killed at step " + std::to_string(k) + " (" +
                                                  (k < steps.size() ? steps[k] : "none") + ")");
            }
        }
    }
}

// A start that is itself killed while it settles an interrupted swap leaves it for the next.
TEST_F(interrupted_case, a_kill_while_settling_leaves_it_for_the_next_start) {
    const auto steps = [&] {
        qm_test::temp_folder probe;
        old_release.install_into(probe.path());
        return steps_of(update_of(probe.path()));
    }();
    const auto first_swap = std::find(steps.begin(), steps.end(), "rename x.txt") - steps.begin();
    const auto record = std::find(steps.begin(), steps.end(), "rename installed.json.new") - steps.begin();
    ASSERT_LT(first_swap, record);
    // Killed among the removals, among the new files, and just before the record.
    for (const std::ptrdiff_t k : {first_swap + 1, (first_swap + record) / 2, record}) {
        const auto settling = [&] {
            qm_test::temp_folder probe;
            old_release.install_into(probe.path());
            killed_at(static_cast<std::size_t>(k), update_of(probe.path()));
            return steps_of(recovery_of(probe.path()));
        }();
        ASSERT_FALSE(settling.empty()) << k;
        for (std::size_t j = 0; j <= settling.size(); ++j) {
            qm_test::temp_folder folder(scratch);
            old_release.install_into(folder.path());
            killed_at(static_cast<std::size_t>(k), update_of(folder.path()));
            killed_at(j, recovery_of(folder.path()));
            const bool answering = j % 2 == 0;
            expect_whole_after_next_start(folder.path(), answering,
                                          "update killed at " + steps[k] + ", settling at step " + std::to_string(j) + " (" +
                                              (j < settling.size() ? settling[j] : "none") + ")");
        }
    }
}

// An update that could not replace a new file's place in one move (the player's file came there
// after the update looked, and something holds it) set that file aside, and was killed. Before
// the next start the player puts a file there again, and the move is still refused: the start
// writes neither over the other. It puts the old release back, leaves the new file of the player's
// where it is and keeps the one set aside beside it.
TEST_F(interrupted_case, a_file_set_aside_before_a_kill_is_never_written_over) {
    new_release.add("data/b.txt", "b of two");
    store.objects = new_release.objects;
    qm_test::temp_folder folder(scratch);
    old_release.install_into(folder.path());
    const fs::path b = folder.path() / "data/b.txt";
    const auto refusing = [&](bool die_once_set_aside) {
        file_ops ops = file_ops::system();
        const auto rename = ops.rename_at;
        const auto sync_fs = ops.sync_fs;
        // Once every new file is written: after the update looked, before the swap.
        ops.sync_fs = [=](int fd) {
            if (!fs::exists(b)) std::ofstream(b) << "the player's first";
            return sync_fs(fd);
        };
        ops.rename_at = [=](int a, const char* from, int d, const char* to) {
            if (std::string(to) == "b.txt" && fd_path(a).filename() == std::string(new_folder_name)) {
                errno = EBUSY;
                return -1;
            }
            const int r = rename(a, from, d, to);
            if (die_once_set_aside && std::string(from) == "b.txt") ::raise(SIGKILL);
            return r;
        };
        return ops;
    };
    ASSERT_TRUE(killed_in_a_child([&] { update_of(folder.path())(refusing(true)); }));
    ASSERT_FALSE(fs::exists(b)) << "set aside";
    std::ofstream(b) << "the player's second";

    EXPECT_TRUE(recover_interrupted_update(folder.path(), refusing(false)).ok);
    EXPECT_EQ(qm_test::file_text(b), "the player's second");
    EXPECT_EQ(qm_test::file_text(folder.path() / "data/b.txt.old"), "the player's first");
    std::string why;
    EXPECT_EQ(qm_test::whole_release(folder.path(), {&old_release, &new_release}, &new_release, why, {"data/b.txt", "data/b.txt.old"}),
              &old_release)
        << why;
}

// A journal an older launcher left (new files beside their targets as "<path>.new", what stood
// in the way set aside beside it as "<path>.old"), killed once the player's folder in a new file's
// way was set aside and before the new record was written: the next start reads it as that
// launcher wrote it, and puts the folder back where it stood.
TEST_F(interrupted_case, an_older_launchers_journal_is_put_back_as_it_wrote_it) {
    qm_test::temp_folder folder(scratch);
    old_release.install_into(folder.path());
    folder.write("mine/notes.txt", "the player's");
    fs::rename(folder.path() / "mine", folder.path() / "mine.old");
    folder.write("mine.new", "the next release's file");
    folder.write(".update/journal.json",
                 R"({"files":[{"path":"mine","before":"folder","waits_in_staging":false}],"removals":[],"new_folders":[],)"
                 R"("kept_folders":[],"record_sha256":")" + std::string(64, 'a') + R"("})");
    const start_seen seen = next_start(folder.path(), false);
    EXPECT_EQ(seen.phase, update_phase::offline) << seen.status;
    EXPECT_EQ(qm_test::file_text(folder.path() / "mine/notes.txt"), "the player's");
    EXPECT_FALSE(fs::exists(folder.path() / "mine.old"));
    EXPECT_FALSE(fs::exists(folder.path() / "mine.new"));
    std::string why;
    EXPECT_EQ(qm_test::whole_release(folder.path(), {&old_release}, &new_release, why, {"mine", "mine/notes.txt"}), &old_release) << why;
}

// Killed once the new record is written, and then a new file changed where it waits (same size,
// other bytes): the next start cannot finish the swap as the record says, so it puts the old
// release back; the changed bytes are never installed. With the website answering, the object
// is fetched again and the update completes.
TEST_F(interrupted_case, a_new_file_changed_after_a_kill_is_never_installed) {
    const auto steps = [&] {
        qm_test::temp_folder probe;
        old_release.install_into(probe.path());
        return steps_of(update_of(probe.path()));
    }();
    // The flush right after the new record was written.
    const auto written = std::find(steps.begin(), steps.end(), "unlink installed.json.new");
    const auto k = static_cast<std::size_t>(std::find(written, steps.end(), "syncfs") - steps.begin());
    ASSERT_LT(k, steps.size());
    for (const bool answering : {false, true}) {
        qm_test::temp_folder folder(scratch);
        old_release.install_into(folder.path());
        ASSERT_TRUE(killed_at(k, update_of(folder.path())));
        ASSERT_EQ(qm_test::file_text(folder.path() / "installed.json.new"), manifest_to_json(new_release.manifest));
        // data/a.json is the second file of the journal.
        const fs::path waiting = folder.path() / ".update" / new_folder_name / new_copy_name(1);
        ASSERT_EQ(qm_test::file_text(waiting), "{\"a\":22}");
        std::ofstream(waiting, std::ios::binary | std::ios::trunc) << "{\"a\":99}";
        const start_seen seen = next_start(folder.path(), answering);
        std::string why;
        const auto* r = qm_test::whole_release(folder.path(), {&old_release, &new_release}, &new_release, why);
        EXPECT_EQ(r, answering ? &new_release : &old_release) << why << " (" << seen.status << ")";
        EXPECT_NE(qm_test::file_text(folder.path() / "data/a.json"), "{\"a\":99}");
    }
}

// The player's files in the program folder during the update: one where the new release puts a
// file (kept beside it), one in a folder that becomes a file (the folder kept beside it).
const std::vector<std::pair<std::string, std::string>> players_files = {{"data/new00", "the player's"}, {"opts/mine.txt", "the player's too"}};

struct with_the_players_files : interrupted_case {
    void SetUp() override {
        interrupted_case::SetUp();
        new_release.add("data/new00", "new in two");
        store.objects = new_release.objects;
        new_release.serve(site, qm_test::store);
    }

    // The folder with the old release and the player's files.
    void installed(const fs::path& folder) {
        old_release.install_into(folder);
        for (const auto& [path, content] : players_files) {
            fs::create_directories((folder / path).parent_path());
            std::ofstream(folder / path, std::ios::binary) << content;
        }
    }

    // Which release every file of which holds its bytes in `folder`: the old, the new, or none
    // (files of both).
    const qm_test::release_fixture* by_content(const fs::path& folder) const {
        for (const auto* r : {&old_release, &new_release}) {
            bool all = true;
            for (const auto& f : r->manifest.files) all = all && qm_test::file_text(folder / f.path) == r->objects.at(f.sha256);
            if (all) return r;
        }
        return nullptr;
    }

    // The game runs only over one whole release, by content.
    void expect_the_game_runs_only_over_one_release(const fs::path& folder, const std::string& when) {
        if (quillmere::whole_release_left(quillmere::look_for_left_update(folder))) {
            EXPECT_NE(by_content(folder), nullptr) << when << ": the game would run over files of both releases";
        }
    }
};

struct spoiled_journal : with_the_players_files, ::testing::WithParamInterface<qm_test::spoiled_way> {};

// Killed at each step of an update, then its journal spoiled: the game runs only over one whole
// release; a start without the website keeps every file of the player's (and the game still
// runs only over one whole release); a start with it, offering the new release or the old one
// again, makes the folder that release whole by content, the player's files still found by
// their bytes.
TEST_P(spoiled_journal, after_a_kill_at_any_step_the_game_runs_over_one_release_and_nothing_of_the_players_is_lost) {
    const qm_test::spoiled_way& way = GetParam();
    const auto steps = [&] {
        qm_test::temp_folder probe(scratch);
        installed(probe.path());
        return steps_of(update_of(probe.path()));
    }();
    ASSERT_GT(steps.size(), 20u);
    qm_test::temp_folder outside;
    for (std::size_t k = 0; k < steps.size(); k += way.every) {
        const std::string context = way.name + ", killed at step " + std::to_string(k) + " (" + steps[k] + ")";
        SCOPED_TRACE(context);
        qm_test::temp_folder folder(scratch);
        installed(folder.path());
        killed_at(k, update_of(folder.path()));
        qm_test::spoil(folder.path(), way.how, outside.path());
        expect_the_game_runs_only_over_one_release(folder.path(), "after the kill");

        const start_seen offline = next_start(folder.path(), false);
        EXPECT_EQ(qm_test::lost_by_bytes(folder.path(), players_files), "") << offline.status;
        expect_the_game_runs_only_over_one_release(folder.path(), "after a start without the website");

        // Every other kill point, the website offers the old release again: a folder that holds
        // new files under the old record must still become the old release whole.
        const bool back = k % 2 == 1;
        if (back) old_release.serve(site, qm_test::store);
        const start_seen online = next_start(folder.path(), true);
        if (back) new_release.serve(site, qm_test::store);
        EXPECT_TRUE(online.phase == update_phase::updated || online.phase == update_phase::up_to_date) << online.status;
        EXPECT_EQ(by_content(folder.path()), back ? &old_release : &new_release) << online.status;
        EXPECT_EQ(qm_test::file_text(folder.path() / "installed.json"), manifest_to_json((back ? old_release : new_release).manifest));
        EXPECT_EQ(qm_test::lost_by_bytes(folder.path(), players_files), "") << online.status;
        EXPECT_EQ(quillmere::look_for_left_update(folder.path()), quillmere::update_left::nothing);
    }
}

// What the staging folder holds but the journal and staged objects, one name after another.
std::string left_in_staging(const fs::path& folder) {
    std::string left;
    for (const auto& e : fs::directory_iterator(folder / ".update")) {
        const std::string name = e.path().filename().string();
        if (name != journal_name && !(is_digest(name) && fs::is_regular_file(fs::symlink_status(e.path())))) left += name + " ";
    }
    return left;
}

// The folder the repair mark names; empty when there is no mark.
std::string marked_folder(const fs::path& folder) {
    const auto mark = parse_journal(qm_test::file_text(folder / ".update" / journal_name));
    return mark && is_repair_mark(*mark) ? mark->kept_in : std::string();
}

// The folders where what updates cut short left is kept that the status does not name.
std::string kept_folders_unnamed(const fs::path& folder, const std::string& status) {
    std::string unnamed;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const bool named = status.find(" " + name + ".") != std::string::npos || status.find(" " + name + " ") != std::string::npos ||
                           status.find(" " + name + ",") != std::string::npos;
        if (name.starts_with(".update.old") && fs::is_directory(fs::symlink_status(e.path())) && !named) unnamed += name + " ";
    }
    return unnamed;
}

// Killed in the middle of the swap, its journal then cut short; the start that keeps what it left
// is itself killed at each of its steps: at no point does the game run over files of both
// releases, and the next starts keep the player's files and make the folder the new release. The
// next start keeps the rest where the repair mark says, and says where; when the player has taken
// the kept folder away and put a file under its name, the rest goes under the next name, which
// the mark then names.
TEST_F(with_the_players_files, a_start_killed_while_it_keeps_what_no_journal_accounts_for_leaves_it_for_the_next) {
    const auto steps = [&] {
        qm_test::temp_folder probe(scratch);
        installed(probe.path());
        return steps_of(update_of(probe.path()));
    }();
    const auto first = std::find(steps.begin(), steps.end(), "rename f0");
    ASSERT_NE(first, steps.end());
    const auto k = static_cast<std::size_t>(first - steps.begin()) + 2;  // two files in place
    qm_test::temp_folder outside;
    // A journal that is a file stays in place until the mark replaces it; one that is not moves
    // out first, the working area then the last that stops the game.
    for (const auto how : {qm_test::spoiled::cut_in_half, qm_test::spoiled::a_folder}) {
        const auto left = [&](const fs::path& folder) {
            installed(folder);
            killed_at(k, update_of(folder));
            qm_test::spoil(folder, how, outside.path());
        };
        const auto keeping = [&] {
            qm_test::temp_folder probe(scratch);
            left(probe.path());
            return steps_of(recovery_of(probe.path()));
        }();
        ASSERT_GT(keeping.size(), 4u);
        for (std::size_t j = 0; j < keeping.size(); ++j) {
            SCOPED_TRACE(std::string(how == qm_test::spoiled::a_folder ? "a folder in the journal's place" : "the journal cut") +
                         ", keeping killed at step " + std::to_string(j) + " (" + keeping[j] + ")");
            qm_test::temp_folder killed(scratch);
            left(killed.path());
            ASSERT_EQ(by_content(killed.path()), nullptr) << "files of both releases";
            killed_at(j, recovery_of(killed.path()));
            for (const bool taken_away : {false, true}) {
                SCOPED_TRACE(taken_away ? "the kept folder taken away" : "");
                if (taken_away && !fs::exists(killed.path() / ".update.old")) continue;
                qm_test::temp_folder folder(scratch);
                fs::copy(killed.path(), folder.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
                if (taken_away) {
                    fs::rename(folder.path() / ".update.old", folder.path() / "kept by the player");
                    std::ofstream(folder.path() / ".update.old") << "the player's";
                }
                expect_the_game_runs_only_over_one_release(folder.path(), "after the kill");
                EXPECT_EQ(qm_test::lost_by_bytes(folder.path(), players_files), "");
                const bool more_to_keep = !left_in_staging(folder.path()).empty();
                const start_seen offline = next_start(folder.path(), false);
                EXPECT_EQ(offline.phase, update_phase::failed) << offline.status;
                // The rest is kept, and the mark names where.
                EXPECT_EQ(left_in_staging(folder.path()), "");
                const std::string kept = marked_folder(folder.path());
                if (taken_away && more_to_keep) {
                    EXPECT_EQ(kept, ".update.old.2");
                }
                if (!taken_away || more_to_keep) {
                    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder.path() / kept))) << "the mark names " << kept;
                }
                EXPECT_NE(offline.status.find("kept in " + kept + "."), std::string::npos) << offline.status;
                EXPECT_EQ(kept_folders_unnamed(folder.path(), offline.status), "") << offline.status;
                expect_the_game_runs_only_over_one_release(folder.path(), "after a start without the website");
                const start_seen online = next_start(folder.path(), true);
                EXPECT_EQ(online.phase, update_phase::updated) << online.status;
                EXPECT_EQ(online.status.rfind("Updated. Ready to play.", 0), 0u) << online.status;
                EXPECT_EQ(kept_folders_unnamed(folder.path(), online.status), "") << online.status;
                EXPECT_EQ(by_content(folder.path()), &new_release) << online.status;
                EXPECT_EQ(qm_test::lost_by_bytes(folder.path(), players_files), "");
                EXPECT_EQ(quillmere::look_for_left_update(folder.path()), quillmere::update_left::nothing);
                if (taken_away) {
                    EXPECT_EQ(qm_test::file_text(folder.path() / ".update.old"), "the player's");
                }
            }
        }
    }
}

// A journal this launcher cannot read that still names the record in place (as a later launcher's
// might): the release is whole, and what its working area holds is kept all the same.
void unreadable_but_naming_the_record(const fs::path& folder) {
    const fs::path journal = folder / ".update" / journal_name;
    std::string text = qm_test::file_text(journal);
    const std::string mark = "\"working_area\":true";
    ASSERT_NE(text.find(mark), std::string::npos) << text;
    text.replace(text.find(mark), mark.size(), "\"working_area\":\"yes\"");
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
}

// The system's calls, the process killed (SIGKILL) as soon as the new record took its name.
file_ops killed_once_recorded() {
    file_ops ops = file_ops::system();
    ops.rename_at = [rename = ops.rename_at](int a, const char* from, int b, const char* to) {
        const int r = rename(a, from, b, to);
        if (r == 0 && std::string_view(to) == "installed.json") ::raise(SIGKILL);
        return r;
    };
    return ops;
}

// Killed once the new record is in place, before its clean-up kept anything; its journal then
// spoiled. The start that keeps what it left puts what the kept journal still names under its own
// path in the kept folder, and is itself killed at each step of that: the next start finishes it,
// whether the release was left whole or unknown.
TEST_F(with_the_players_files, a_start_killed_while_it_puts_kept_files_under_their_own_paths_leaves_the_rest_for_the_next) {
    qm_test::temp_folder outside;
    struct row {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        bool whole;
    };
    const row rows[] = {
        {"the journal too long to read", [&](const fs::path& f) { qm_test::spoil(f, qm_test::spoiled::too_long, outside.path()); }, false},
        {"a journal naming the record in place that cannot otherwise be read", unreadable_but_naming_the_record, true},
    };
    // What the update had moved out of the program folder, by the path it had there: the player's
    // file it replaced, the old release's replaced and removed files.
    const std::vector<std::pair<std::string, std::string>> moved_out = {
        {"data/new00", "the player's"}, {"quillmere-online", "binary-1"}, {"data/a.json", "{\"a\":1}"}, {"data/gone/x.txt", "x"}, {"config", "a plain file"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto left = [&](const fs::path& folder) {
            installed(folder);
            ASSERT_TRUE(killed_in_a_child([&] { update_of(folder)(killed_once_recorded()); }));
            r.spoil(folder);
            ASSERT_EQ(quillmere::whole_release_left(quillmere::look_for_left_update(folder)), r.whole);
        };
        const auto keeping = [&] {
            qm_test::temp_folder probe(scratch);
            left(probe.path());
            return steps_of(recovery_of(probe.path()));
        }();
        // The naming begins with the kept folder's "files".
        const auto naming = std::find(keeping.begin(), keeping.end(), "mkdir files");
        ASSERT_NE(naming, keeping.end());
        std::size_t cut = 0;  // kills that left some of it unnamed
        for (auto j = static_cast<std::size_t>(naming - keeping.begin()); j < keeping.size(); ++j) {
            SCOPED_TRACE("keeping killed at step " + std::to_string(j) + " (" + keeping[j] + ")");
            qm_test::temp_folder folder(scratch);
            left(folder.path());
            ASSERT_TRUE(killed_at(j, recovery_of(folder.path())));
            const fs::path kept = folder.path() / ".update.old";
            ASSERT_TRUE(fs::is_directory(kept));
            cut += std::any_of(moved_out.begin(), moved_out.end(), [&](const auto& f) { return !fs::exists(kept / "files" / f.first); });

            const start_seen offline = next_start(folder.path(), false);
            EXPECT_EQ(offline.phase, r.whole ? update_phase::offline : update_phase::failed) << offline.status;
            EXPECT_NE(offline.status.find("kept in .update.old."), std::string::npos) << offline.status;
            for (const auto& [path, content] : moved_out) EXPECT_EQ(qm_test::file_text(kept / "files" / path), content) << path;
            EXPECT_EQ(qm_test::lost_by_bytes(folder.path(), players_files), "");
            EXPECT_FALSE(fs::exists(folder.path() / ".update.old.2"));
        }
        EXPECT_GT(cut, 2u) << "kills in the middle of the naming";
    }
}

// More than 99 of all an update numbers: a journal of 103 files and 101 removals, the player's
// file the 100th file and their folder the 101st, cut short and kept beside the 99 folders that
// earlier updates left. It is kept under the 100th name, every start names all 100 in their
// order, and each file the update had moved out lies under its own path there.
TEST_F(interrupted_case, more_than_99_kept_files_and_folders_are_kept_named_and_found) {
    qm_test::release_fixture one, two;
    const auto numbered = [](const char* folder, int i) { return std::string(folder) + "/" + std::to_string(i); };
    const auto of_one = [&](const char* folder, int i) { return numbered(folder, i) + " of one"; };
    for (int i = 0; i < 102; ++i) one.add(numbered("d", i), of_one("d", i));
    for (int i = 0; i < 101; ++i) one.add(numbered("e", i), of_one("e", i));
    for (int i = 0; i < 102; ++i) {
        if (i == 99) two.add("p/file", "p/file of two").add("p/folder", "p/folder of two");
        two.add(numbered("d", i), numbered("d", i) + " of two");
    }
    one.manifest.version = "1";
    two.manifest.version = "2";
    old_release = one;
    new_release = two;
    store.objects = two.objects;
    two.serve(site, qm_test::store);

    qm_test::temp_folder folder(scratch), outside;
    one.install_into(folder.path());
    const std::vector<std::pair<std::string, std::string>> players = {{"p/file", "the player's"}, {"p/folder/inside", "the player's too"}};
    for (const auto& [path, content] : players) folder.write(path, content);
    ASSERT_TRUE(killed_in_a_child([&] { update_of(folder.path())(killed_once_recorded()); }));
    qm_test::spoil(folder.path(), qm_test::spoiled::too_long, outside.path());
    const auto kept_name = [](int n) { return ".update.old" + (n == 1 ? std::string() : "." + std::to_string(n)); };
    std::string earlier;  // the 99 that were there, in their order
    for (int n = 1; n < 100; ++n) {
        fs::create_directory(folder.path() / kept_name(n));
        earlier += (n == 1 ? "" : n == 99 ? " and " : ", ") + kept_name(n);
    }

    const start_seen offline = next_start(folder.path(), false);
    EXPECT_EQ(offline.status, "An update was cut short and what it left cannot be read, so the game's files may be of two releases; what it "
                              "left is kept in .update.old.100. Play stays off until the launcher can reach 127.0.0.1 to repair them. What "
                              "earlier updates that were cut short left is kept in " + earlier + ".");
    const fs::path kept = folder.path() / kept_name(100);
    for (const auto& [path, content] : players) EXPECT_EQ(qm_test::file_text(kept / "files" / path), content) << path;
    for (int i = 0; i < 102; ++i) EXPECT_EQ(qm_test::file_text(kept / "files" / numbered("d", i)), of_one("d", i));
    for (int i = 0; i < 101; ++i) EXPECT_EQ(qm_test::file_text(kept / "files" / numbered("e", i)), of_one("e", i));

    const start_seen online = next_start(folder.path(), true);
    EXPECT_EQ(online.status, "Updated. Ready to play. What updates that were cut short left is kept in " +
                                 earlier.substr(0, earlier.rfind(" and ")) + ", .update.old.99 and .update.old.100.");
    std::string why;
    std::set<std::string> also;
    for (int n = 1; n <= 100; ++n) also.insert(kept_name(n));
    for (auto it = fs::recursive_directory_iterator(kept); it != fs::recursive_directory_iterator(); ++it)
        also.insert(it->path().lexically_relative(folder.path()).string());
    EXPECT_EQ(qm_test::whole_release(folder.path(), {&one, &two}, &two, why, also), &two) << why;
}

// An update that fails and is put back, but cannot empty its working area (a file there will not
// go), leaves the journal, which accounts for what is left: the game does not run on what it
// cannot tell, and the next start finishes putting it back and clears it all; it is never taken
// for work that no journal accounts for (kept aside, Play off).
TEST_F(with_the_players_files, the_journal_stays_until_its_working_area_is_gone) {
    qm_test::temp_folder folder(scratch);
    installed(folder.path());
    file_ops ops = file_ops::system();
    const auto unlink = ops.unlink_at;
    const auto rename = ops.rename_at;
    ops.unlink_at = [=](int d, const char* name, int flags) {
        if (fd_path(d).filename() == std::string(old_folder_name) && std::string_view(name) == set_aside_name(1)) {
            errno = EPERM;
            return -1;
        }
        return unlink(d, name, flags);
    };
    ops.rename_at = [=](int a, const char* from, int b, const char* to) {
        if (fd_path(a).filename() == std::string(new_folder_name) && std::string_view(from) == new_copy_name(1)) {
            errno = EIO;
            return -1;
        }
        return rename(a, from, b, to);
    };
    const auto p = make_plan(read_installed(folder.path()), new_release.manifest, folder.path());
    const auto failed_once = apply_update(p, new_release.manifest, folder.path(), store.download(), [](auto&&...) {}, ops);
    EXPECT_FALSE(failed_once.ok);
    // data/a.json could not take its place: what was set aside for it (a second name of the file
    // put back) would not go from the working area.
    ASSERT_TRUE(fs::exists(folder.path() / ".update" / old_folder_name / set_aside_name(1)));
    EXPECT_TRUE(fs::exists(folder.path() / ".update/journal.json"));
    const start_seen seen = next_start(folder.path(), false);
    EXPECT_EQ(seen.phase, update_phase::offline) << seen.status;
    EXPECT_FALSE(fs::exists(folder.path() / ".update.old"));
    EXPECT_EQ(by_content(folder.path()), &old_release);
    EXPECT_EQ(quillmere::look_for_left_update(folder.path()), quillmere::update_left::nothing);
    EXPECT_EQ(qm_test::lost_by_bytes(folder.path(), players_files), "");
}

// A swap that went through, whose clean-up cannot empty its working area (the folder of previous
// contents will not let them go): the journal stays, accounting for what is left. The release is
// whole and recorded, so the game runs; the next start finishes the clean-up and clears it all,
// never taking it for work that no journal accounts for (kept aside, Play off).
TEST_F(interrupted_case, after_a_swap_the_journal_stays_until_its_working_area_is_gone) {
    qm_test::temp_folder folder(scratch);
    old_release.install_into(folder.path());
    const fs::path previous = folder.path() / ".update" / old_folder_name;
    const qm_test::mutable_again guard{previous};
    int refused = 0;
    file_ops ops = file_ops::system();
    ops.rename_at = [&, plain = ops.rename_at](int a, const char* from, int b, const char* to) {
        const int r = plain(a, from, b, to);
        if (r == 0 && std::string_view(to) == "installed.json") refused = qm_test::set_immutable(previous, true);
        return r;
    };
    const auto p = make_plan(read_installed(folder.path()), new_release.manifest, folder.path());
    const auto result = apply_update(p, new_release.manifest, folder.path(), store.download(), [](auto&&...) {}, ops);
    if (refused != 0) GTEST_SKIP() << "this file system or user cannot make a folder immutable (chattr +i): " << std::strerror(refused);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_FALSE(fs::is_empty(previous)) << "what the clean-up could not let go";
    EXPECT_TRUE(fs::exists(folder.path() / ".update/journal.json"));
    EXPECT_EQ(quillmere::look_for_left_update(folder.path()), quillmere::update_left::clean_up) << "the game runs";

    ASSERT_EQ(qm_test::set_immutable(previous, false), 0);
    const start_seen seen = next_start(folder.path(), false);
    EXPECT_EQ(seen.phase, update_phase::offline) << seen.status;
    EXPECT_EQ(seen.installed, "2");
    EXPECT_FALSE(fs::exists(folder.path() / ".update.old"));
    EXPECT_EQ(quillmere::look_for_left_update(folder.path()), quillmere::update_left::nothing);
    std::string why;
    EXPECT_EQ(qm_test::whole_release(folder.path(), {&old_release, &new_release}, &new_release, why), &new_release) << why;
}

// An update by content over a folder an update cut short left unknown. Of the files only the
// cut-short release named, it removes those that hold exactly that release's bytes (the
// launcher's own), never one that holds other bytes (the player's) nor a link to those bytes.
TEST_F(interrupted_case, an_update_by_content_removes_only_files_holding_the_cut_short_releases_bytes) {
    struct row {
        std::string path;
        std::string there;  // the bytes at the path (through a link with `link`)
        bool link = false;
        bool goes = false;
    };
    const row rows[] = {
        {"data/cut/its_own.txt", "of the cut-short release", false, true},
        {"data/cut/the_players.txt", "the player's own", false, false},
        {"data/cut/a_link.txt", "linked", true, false},
    };
    qm_test::release_fixture cut_short = new_release;
    cut_short.add(rows[0].path, rows[0].there).add(rows[1].path, "the cut-short release's").add(rows[2].path, rows[2].there);
    qm_test::temp_folder folder(scratch), outside;
    old_release.install_into(folder.path());
    for (const row& r : rows) {
        if (r.link) fs::create_symlink(outside.write(fs::path(r.path).filename(), r.there), folder.path() / r.path);
        else folder.write(r.path, r.there);
    }
    // What the cut-short update left: its record beside the one in place, the repair mark over
    // what it kept.
    folder.write("installed.json.new", manifest_to_json(cut_short.manifest));
    fs::create_directory(folder.path() / ".update.old");
    folder.write(".update/journal.json", journal_to_json(repair_mark(".update.old")));

    const start_seen seen = next_start(folder.path(), true);
    EXPECT_EQ(seen.phase, update_phase::updated) << seen.status;
    for (const row& r : rows) {
        EXPECT_EQ(fs::exists(fs::symlink_status(folder.path() / r.path)), !r.goes) << r.path;
        if (!r.goes) {
            EXPECT_EQ(qm_test::file_text(folder.path() / r.path), r.there) << r.path;
        }
    }
    std::string why;
    EXPECT_EQ(qm_test::whole_release(folder.path(), {&old_release, &new_release}, &new_release, why,
                                     {".update.old", "data/cut", rows[1].path, rows[2].path}),
              &new_release)
        << why;
}

// Folders whose names begin alike ("img" and "img2") are never taken one for the other: a release
// of files in both is installed, put back when its swap fails, and installed again, both ways.
TEST(update_names, folders_whose_names_begin_alike_are_never_taken_one_for_the_other) {
    const std::vector<std::string> rows[] = {{"img/x", "img2/y"}, {"img2/y", "img/x"}, {"a/b/c", "a/bc/d", "a/b/c2/e"}};
    for (const auto& paths : rows) {
        SCOPED_TRACE(paths.front() + " and " + paths[1]);
        qm_test::temp_folder dir;
        qm_test::release_fixture one, two;
        for (const auto& path : paths) {
            one.add(path, path + " of one");
            two.add(path, path + " of two");
        }
        one.install_into(dir.path());
        fake_store store;
        store.objects = two.objects;
        store.objects.insert(one.objects.begin(), one.objects.end());
        const auto update = [&](const qm_test::release_fixture& to, const file_ops& ops) {
            const auto p = make_plan(read_installed(dir.path()), to.manifest, dir.path());
            return apply_update(p, to.manifest, dir.path(), store.download(), [](auto&&...) {}, ops);
        };
        std::string why;
        // The last file cannot take its place: everything is put back.
        const auto failed = update(two, failing_renames({"new/" + new_copy_name(paths.size() - 1)}, EIO));
        EXPECT_FALSE(failed.ok);
        EXPECT_TRUE(failed.whole) << failed.error;
        EXPECT_EQ(qm_test::whole_release(dir.path(), {&one, &two}, &two, why), &one) << why;
        for (const auto* to : {&two, &one}) {
            const auto result = update(*to, file_ops::system());
            EXPECT_TRUE(result.ok) << result.error;
            EXPECT_EQ(qm_test::whole_release(dir.path(), {&one, &two}, to, why), to) << why;
        }
    }
}

// A file of the player's where the release puts one is kept beside it, never under a name that
// is a folder the release needs (data.old of data.old/x), in any letter case.
TEST(update_names, a_kept_file_never_takes_the_name_of_a_folder_the_release_needs) {
    for (const std::string folder_of_the_release : {"data.old", "Data.OLD"}) {
        SCOPED_TRACE(folder_of_the_release);
        qm_test::temp_folder dir;
        qm_test::release_fixture one, two;
        one.add("keep.txt", "k");
        two.add("keep.txt", "k").add("data", "data of two").add(folder_of_the_release + "/x", "x of two");
        one.install_into(dir.path());
        dir.write("data", "the player's data");
        fake_store store;
        store.objects = two.objects;
        const auto result = apply_update(make_plan(read_installed(dir.path()), two.manifest, dir.path()), two.manifest, dir.path(),
                                         store.download(), [](auto&&...) {});
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(qm_test::file_text(dir.path() / "data.old.2"), "the player's data");
        std::string why;
        EXPECT_EQ(qm_test::whole_release(dir.path(), {&one, &two}, &two, why, {"data.old.2"}), &two) << why;
    }
}

// Every kill point for the commonest ways, every second or third for the others.
INSTANTIATE_TEST_SUITE_P(kills, spoiled_journal, ::testing::ValuesIn(qm_test::spoiled_ways({1, 1, 1, 1, 3, 3, 3, 2, 3, 3, 2})),
                         [](const auto& row) { return row.param.name; });

}  // namespace
