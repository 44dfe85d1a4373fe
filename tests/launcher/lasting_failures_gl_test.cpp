// The real quillmere-launcher against the test website, on program folders whose update fails the
// same way at every start until something outside the launcher changes: a folder that refuses
// new files (immutable), a folder the player replaced by a link or mounted from elsewhere, a name
// too long for the file system. The status says what fails and why and that it will not carry on
// until that changes; nothing of the installed release moved, and once the folder is mended the
// next start updates. So does a disk that fills during the download. A website that stops
// answering in the middle of a download is said so.
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "game/assets/update_left.hpp"
#include "tests/support/immutable_folder.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/launcher_start.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string will_not_carry_on = " It will not carry on until that changes.";

class lasting_failure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
        one.add("data/a.json", "a of one").add("data/old.json", "dropped by two").add("keep.txt", "k");
        two.add("data/a.json", "a of two").add("data/b.json", "new in two").add("keep.txt", "k");
        one.manifest.version = "1";
        two.manifest.version = "2";
        qm_test::serve_for_launcher(dir, site, one, two);
        qm_test::place_launcher(dir.path());
    }

    // One start of the real launcher: its final status, with the header checked to name the
    // installed release whole.
    std::string start(const std::string& version, std::vector<std::string> env = {}) {
        return qm_test::start_and_close(dir.path(), logs.path() / ("run" + std::to_string(++runs) + ".log"), version, std::move(env));
    }

    void expect_installed(const qm_test::release_fixture& r) {
        std::string why;
        EXPECT_EQ(qm_test::whole_release(dir.path(), {&one, &two}, &two, why, {qm_test::launcher_name}), &r) << why;
    }

    qm_test::temp_folder dir, logs;
    qm_test::test_website site;
    qm_test::release_fixture one, two;
    int runs = 0;
};

// `chattr +i` on a folder: nothing may be added to it, removed from it or renamed in it, by root
// either.
TEST_F(lasting_failure, a_folder_that_refuses_new_files) {
    if (const int error = qm_test::set_immutable(dir.path() / "data", true))
        GTEST_SKIP() << "this file system or user cannot make a folder immutable (chattr +i): " << std::strerror(error);
    const qm_test::mutable_again guard{dir.path() / "data"};

    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(start("1"), "The update stopped: could not write data/a.json: the folder data does not allow new files." + will_not_carry_on);
    expect_installed(one);

    ASSERT_EQ(qm_test::set_immutable(dir.path() / "data", false), 0);
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    expect_installed(two);
}

// A file of the player's named ".update" (or a link of that name) where the launcher keeps its
// downloads: the status says it blocks the update and that it was left as it is, at every start,
// until it is moved; the game runs meanwhile. Then the update goes on.
TEST_F(lasting_failure, a_players_file_named_like_the_launchers_download_folder) {
    qm_test::temp_folder elsewhere;
    struct row {
        const char* name;
        std::function<void()> place;
        std::string why;
    };
    const row rows[] = {
        {"a file", [&] { dir.write(".update", "the player's"); },
         ".update in the program folder is a file, not the launcher's folder for downloads (it is left as it is)"},
        {"a link", [&] { fs::create_directory_symlink(elsewhere.path(), dir.path() / ".update"); },
         ".update is a link, which the launcher does not write through (it is left as it is)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.place();
        for (int again = 0; again < 2; ++again) EXPECT_EQ(start("1"), "The update stopped: " + r.why + "." + will_not_carry_on);
        EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::nothing) << "the game runs";
        expect_installed(one);
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
        if (fs::is_symlink(dir.path() / ".update")) EXPECT_TRUE(fs::remove(dir.path() / ".update"));
        else EXPECT_EQ(qm_test::file_text(dir.path() / ".update"), "the player's");
        fs::remove(dir.path() / ".update");
    }
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    expect_installed(two);
}

// `data` moved to another disk and a link left in its place: the launcher writes nothing
// through it.
TEST_F(lasting_failure, a_folder_the_player_replaced_by_a_link) {
    qm_test::temp_folder elsewhere;
    fs::rename(dir.path() / "data", elsewhere.path() / "data");
    fs::create_directory_symlink(elsewhere.path() / "data", dir.path() / "data");

    EXPECT_EQ(start("1"), "The update stopped: could not write data/a.json: data is a link, which the launcher does not write through." + will_not_carry_on);
    EXPECT_EQ(qm_test::file_text(elsewhere.path() / "data/a.json"), "a of one");
    EXPECT_EQ(qm_test::file_text(elsewhere.path() / "data/old.json"), "dropped by two");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "data/b.json"));

    fs::remove(dir.path() / "data");
    fs::rename(elsewhere.path() / "data", dir.path() / "data");
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    expect_installed(two);
}

// `data` mounted from elsewhere, read-only: a rename cannot carry a file onto another mount,
// which the system calls an "invalid cross-device link"; the player reads plain words.
TEST_F(lasting_failure, a_folder_mounted_from_elsewhere_read_only) {
    const fs::path data = dir.path() / "data";
    if (::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mounts here (they need root): " << std::strerror(errno);
    struct unmounted_again {
        fs::path folder;
        bool mounted = true;
        void release() {
            if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
            mounted = false;
        }
        ~unmounted_again() { release(); }
    } guard{data};
    ASSERT_EQ(::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << std::strerror(errno);

    const std::string status = start("1");
    EXPECT_EQ(status, "The update stopped: could not write data/a.json: data lies on another disk or mount than the program folder, "
                      "and files are not moved between them." + will_not_carry_on);
    EXPECT_EQ(status.find("cross-device"), std::string::npos);
    expect_installed(one);

    guard.release();
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    expect_installed(two);
}

// A file system whose names are shorter than this one's (made so by the fault library's
// fpathconf) cannot hold a release's 120-byte name: said before anything is downloaded.
TEST_F(lasting_failure, a_name_too_long_for_the_file_system) {
    const std::string name = "data/" + std::string(120, 'n');
    two.add(name, "a long name");
    two.serve(site, qm_test::store);
    auto env = qm_test::faults_watching(dir.path(), {});
    env.push_back("QM_FAULTS_NAME_MAX=100");
    EXPECT_EQ(start("1", env), "The update stopped: could not write " + name + ": the name is too long for the file system." + will_not_carry_on);
    expect_installed(one);
    EXPECT_FALSE(fs::exists(dir.path() / ".update")) << "nothing was downloaded";
}

// The disk fills while an object downloads (the fault library refuses the bytes past its room,
// as a full disk does): said as a full disk, which stops every start until there is room, as when
// it fills during the install; not as a download the next start carries on.
TEST_F(lasting_failure, a_disk_that_fills_during_the_download) {
    two.add("data/b31.bin", std::string(300000, 'b'));
    two.serve(site, qm_test::store);
    auto env = qm_test::faults_watching(dir.path(), {});
    env.push_back("QM_FAULTS_DISK_ROOM=100000");
    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(start("1", env), "The update stopped: could not download data/b31.bin: the disk is full." + will_not_carry_on);
    expect_installed(one);
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    expect_installed(two);
}

// The disk is found full only as a written file is closed (as a file system that writes late may
// tell it): each file the launcher writes, closed so, stops the update as a full disk does, nothing
// of the installed release moved, whichever it is: a downloaded object, the journal, a new file's
// copy, the new record.
TEST_F(lasting_failure, a_disk_found_full_as_a_written_file_is_closed) {
    two.add("data/c.json", "new in two");  // the same content as b.json: the second is a copy
    two.serve(site, qm_test::store);
    // Every close of a written file in an update that runs through, learnt on a copy.
    std::vector<qm_test::watched_call> closes;
    {
        qm_test::temp_folder learnt;
        qm_test::serve_for_launcher(learnt, site, one, two);
        qm_test::place_launcher(learnt.path());
        for (const auto& c : qm_test::calls_of_an_update(learnt.path(), logs.path()))
            if (c.what == "close") closes.push_back(c);
    }
    const auto closed = [&](std::string_view what) {
        return std::any_of(closes.begin(), closes.end(), [&](const auto& c) { return c.paths.starts_with(what); });
    };
    ASSERT_TRUE(closed(".update/journal.json.new") && closed(".update/new/f") && closed("installed.json.new")) << "closes seen:" << closes.size();

    const std::string folder = fs::canonical(dir.path()).string();
    for (const auto& c : closes) {
        SCOPED_TRACE("the close of " + c.paths + " fails");
        const std::string status = [&]() -> std::string {
            if (c.paths == ".update/journal.json.new") return "could not write in " + folder + "/.update: the disk is full";
            if (c.paths == "installed.json.new") return "could not record what was installed: the disk is full";
            if (c.paths.starts_with(".update/new/f")) return "could not write data/c.json: the disk is full";
            return "could not download ";  // an object: which file's, as the release orders them
        }();
        // Each from the same start: what a run before staged would not be written again.
        fs::remove_all(dir.path() / ".update");
        auto env = qm_test::faults_watching(dir.path(), {});
        env.push_back("QM_FAULTS_CLOSE_AT=" + std::to_string(c.number));
        env.push_back("QM_FAULTS_ERRNO=" + std::to_string(ENOSPC));
        const std::string said = start("1", env);
        EXPECT_TRUE(said.starts_with("The update stopped: " + status)) << said;
        EXPECT_TRUE(said.ends_with(": the disk is full." + will_not_carry_on)) << said;
        expect_installed(one);
    }
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    expect_installed(two);
}

// The website answers an object's first bytes, then nothing more: after the launcher's 30 seconds
// of silence the status says the website stopped answering, not that a file could not be had.
TEST_F(lasting_failure, a_website_that_stops_answering_in_the_middle_of_a_download) {
    two.add("data/big.bin", std::string(200000, 'b'));
    two.serve(site, qm_test::store);
    const auto& big = two.manifest.files.back();
    site.on(qm_test::store + "/objects/" + big.sha256.substr(0, 2) + "/" + big.sha256,
            qm_test::website_answer::with_status(200, std::string(200000, 'b')).paced(50000, std::chrono::minutes(10)));
    EXPECT_EQ(start("1"), "The update stopped: the website stopped answering while data/big.bin was downloading. It carries on from there next time.");
    expect_installed(one);
}

}  // namespace
