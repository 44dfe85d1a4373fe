#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "launcher/apply_update.hpp"
#include "tests/support/release_fixture.hpp"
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
    EXPECT_EQ(result.error, "could not write data/a.json");
    EXPECT_EQ(qm_test::file_text(outside.path() / "y.txt"), "outside");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(qm_test::file_text(dir.path() / "quillmere-online"), "binary-1");  // nothing swapped in
    EXPECT_FALSE(fs::exists(dir.path() / "quillmere-online.new"));

    // A removal through the link deletes nothing outside either.
    fs::remove(dir.path() / "data");
    fs::create_directory(dir.path() / "data");
    fs::create_directory_symlink(outside.path(), dir.path() / "data/gone");
    outside.write("x.txt", "outside too");
    ASSERT_TRUE(run().ok);
    EXPECT_EQ(qm_test::file_text(outside.path() / "x.txt"), "outside too");
}

// Faults made without permissions, so they hold when the tests run as root.
TEST_F(update_case, staging_file_linked_to_a_full_disk_fails_the_download) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fs::create_directories(dir.path() / ".update");
    fs::create_symlink("/dev/full", dir.path() / ".update" / staged("data/a.json"));
    const auto result = run();
    EXPECT_EQ(result.error, "could not download data/a.json");
    expect_installed(old_release);
}

TEST_F(update_case, target_that_is_a_full_folder_is_set_aside_as_old) {
    fs::remove(dir.path() / "data/a.json");
    dir.write("data/a.json/inner.txt", "in the way");
    const auto result = run();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), "{\"a\":22}");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json.old/inner.txt"), "in the way");
}

TEST_F(update_case, record_that_cannot_be_replaced_puts_everything_back) {
    fs::remove(dir.path() / "installed.json");
    fs::create_directories(dir.path() / "installed.json/x");
    const auto result = run();
    EXPECT_EQ(result.error, "could not record what was installed");
    for (const auto& f : old_release.manifest.files)
        EXPECT_EQ(qm_test::file_text(dir.path() / f.path), old_release.objects.at(f.sha256)) << f.path;
    EXPECT_FALSE(fs::exists(dir.path() / "data/new"));
    EXPECT_FALSE(fs::exists(dir.path() / "installed.json.new"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "installed.json/x"));
}

// Moves of the named files fail, as a file held open elsewhere would make them.
file_ops failing_renames(std::set<std::string> names) {
    file_ops ops = file_ops::system();
    auto plain = ops.rename_at;
    ops.rename_at = [plain, names](int a, const char* from, int b, const char* to) {
        if (names.count(from)) {
            errno = EACCES;
            return -1;
        }
        return plain(a, from, b, to);
    };
    return ops;
}

TEST_F(update_case, injected_rename_failures) {
    struct row {
        std::set<std::string> failing;
        std::string error;
    };
    const row rows[] = {
        {{"a.json.new"}, "could not replace data/a.json"},                // the new file cannot take the name
        {{"a.json.new", "a.json"}, "data/a.json is in use"},              // nor can the old one move aside
        {{"quillmere-online.new"}, "could not replace quillmere-online"},  // the first file: nothing before it
    };
    for (const auto& r : rows) {
        reports.clear();
        const auto result = run(failing_renames(r.failing));
        EXPECT_EQ(result.error, r.error);
        expect_installed(old_release);
        EXPECT_FALSE(fs::exists(dir.path() / "data/new")) << r.error;
        EXPECT_FALSE(fs::exists(dir.path() / "data/a.json.new")) << r.error;
        EXPECT_FALSE(fs::exists(dir.path() / "data/a.json.old")) << r.error;
    }
    // A target that only refuses being replaced in one move goes through ".old".
    file_ops once = file_ops::system();
    bool refused = false;
    auto plain = once.rename_at;
    once.rename_at = [&](int a, const char* from, int b, const char* to) {
        if (!refused && std::string(from) == "a.json.new") {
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

// Kills the update at every change it makes to the folder: afterwards each file is whole (old
// or new), the record is the old or the new one, a new record means a complete install, a kill
// before the first swap leaves the old install exactly, and the next run completes the update.
TEST_F(update_case, killed_at_every_step_leaves_a_whole_install) {
    std::vector<std::string> steps;
    {
        qm_test::temp_folder probe;
        old_release.install_into(probe.path());
        file_ops counting = file_ops::system();
        auto rename = counting.rename_at;
        auto link = counting.link_at;
        auto unlink = counting.unlink_at;
        counting.rename_at = [&](int a, const char* f, int b, const char* t) { steps.push_back(std::string("rename ") + f); return rename(a, f, b, t); };
        counting.link_at = [&](int a, const char* f, int b, const char* t) { steps.push_back(std::string("link ") + f); return link(a, f, b, t); };
        counting.unlink_at = [&](int d, const char* n, int fl) { steps.push_back(std::string("unlink ") + n); return unlink(d, n, fl); };
        const auto p = make_plan(old_release.manifest, new_release.manifest, probe.path());
        ASSERT_TRUE(apply_update(p, new_release.manifest, probe.path(), store.download(), [](auto&&...) {}, counting).ok);
    }
    const auto first_swap = std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.starts_with("rename "); }) - steps.begin();
    ASSERT_GT(steps.size(), 8u);

    for (std::size_t k = 0; k <= steps.size(); ++k) {
        qm_test::temp_folder folder;
        old_release.install_into(folder.path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::size_t count = 0;
            file_ops ops = file_ops::system();
            auto rename = ops.rename_at;
            auto link = ops.link_at;
            auto unlink = ops.unlink_at;
            const auto step = [&] {
                if (count++ == k) ::raise(SIGKILL);
            };
            ops.rename_at = [&](int a, const char* f, int b, const char* t) { step(); return rename(a, f, b, t); };
            ops.link_at = [&](int a, const char* f, int b, const char* t) { step(); return link(a, f, b, t); };
            ops.unlink_at = [&](int d, const char* n, int fl) { step(); return unlink(d, n, fl); };
            const auto p = make_plan(old_release.manifest, new_release.manifest, folder.path());
            const bool ok = apply_update(p, new_release.manifest, folder.path(), store.download(), [](auto&&...) {}, ops).ok;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        EXPECT_TRUE(killed || (k == steps.size() && WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "step " << k;

        const auto record = qm_test::file_text(folder.path() / "installed.json");
        const bool new_record = record == manifest_to_json(new_release.manifest);
        EXPECT_TRUE(new_record || record == manifest_to_json(old_release.manifest)) << "step " << k;
        std::map<std::string, std::set<std::string>> allowed;
        for (const auto* r : {&old_release, &new_release})
            for (const auto& f : r->manifest.files) allowed[f.path].insert(r->objects.at(f.sha256));
        for (const auto& [path, contents] : allowed) {
            const auto full = folder.path() / path;
            const bool in_new = std::any_of(new_release.manifest.files.begin(), new_release.manifest.files.end(), [&](const auto& f) { return f.path == path; });
            const bool in_old = std::any_of(old_release.manifest.files.begin(), old_release.manifest.files.end(), [&](const auto& f) { return f.path == path; });
            if (!fs::exists(full)) {
                EXPECT_FALSE(in_new && in_old) << "step " << k << " (" << (k < steps.size() ? steps[k] : "end") << "): " << path << " missing";
                continue;
            }
            EXPECT_TRUE(contents.count(qm_test::file_text(full))) << "step " << k << ": " << path << " not whole";
        }
        if (new_record) {
            for (const auto& f : new_release.manifest.files)
                EXPECT_EQ(qm_test::file_text(folder.path() / f.path), new_release.objects.at(f.sha256)) << "step " << k;
        }
        if (static_cast<std::ptrdiff_t>(k) <= first_swap) {
            for (const auto& f : old_release.manifest.files)
                EXPECT_EQ(qm_test::file_text(folder.path() / f.path), old_release.objects.at(f.sha256)) << "step " << k;
            EXPECT_FALSE(fs::exists(folder.path() / "data/new/y.txt")) << "step " << k;
        }

        // The next run completes it.
        const auto p = make_plan(read_installed(folder.path()), new_release.manifest, folder.path());
        const auto again = apply_update(p, new_release.manifest, folder.path(), store.download(), [](auto&&...) {});
        ASSERT_TRUE(again.ok) << "step " << k << ": " << again.error;
        for (const auto& f : new_release.manifest.files)
            EXPECT_EQ(qm_test::file_text(folder.path() / f.path), new_release.objects.at(f.sha256)) << "step " << k;
        EXPECT_FALSE(fs::exists(folder.path() / "data/gone/x.txt")) << "step " << k;
        EXPECT_EQ(qm_test::file_text(folder.path() / "installed.json"), manifest_to_json(new_release.manifest));
    }
}

}  // namespace
