// The game's log in the user folder, as main keeps it: a regular file of the game's own, emptied
// at each run's start and gone on in by a restart in place, never more than 4 MiB a run; and
// nothing else that lies at its place (a FIFO, a link, a folder) is opened for writing or changed:
// the lines go to the console alone, after one line that says why.
#include "game/app/game_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/capture_cout.hpp"
#include "tests/support/game_log_lines.hpp"
#include "tests/support/planted.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Should the game wait to open a FIFO, a reader comes after a generous while so that the test
// fails rather than hangs; `came` says whether one had to.
class late_reader {
public:
    explicit late_reader(const fs::path& fifo)
        : thread_([this, fifo] {
              std::unique_lock lock(mutex_);
              if (done_.wait_for(lock, std::chrono::seconds(30), [&] { return dismissed_; })) return;
              came_ = true;
              fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          }) {}
    ~late_reader() {
        dismiss();
        if (fd_ >= 0) ::close(fd_);
    }
    // The open is over: no reader is needed. True when one had to come.
    bool dismiss() {
        {
            const std::lock_guard lock(mutex_);
            dismissed_ = true;
        }
        done_.notify_all();
        if (thread_.joinable()) thread_.join();
        return came_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool dismissed_ = false;
    bool came_ = false;
    int fd_ = -1;
    std::thread thread_;
};

TEST(game_log, each_run_starts_it_afresh_and_a_restart_in_place_goes_on_in_it) {
    qm_test::temp_folder user;
    const fs::path file = user.write("quillmere/quillmere-online.log", "a line of an earlier run\n");
    qm_test::capture_cout console;
    {
        quillmere::game_log log(file, false);
        ASSERT_TRUE(log.open());
        std::cout << "\033[32mquillmere-online: first\033[0m\n" << std::flush;
    }
    EXPECT_EQ(qm_test::file_text(file), "quillmere-online: first\n") << "the last run alone, without colour codes";
    {
        quillmere::game_log log(file, true);
        std::cout << "\033[33mafter the restart\033[0m\n" << std::flush;
    }
    EXPECT_EQ(qm_test::file_text(file), "quillmere-online: first\nafter the restart\n");
    EXPECT_EQ(console.text(), "\033[32mquillmere-online: first\033[0m\n\033[33mafter the restart\033[0m\n") << "the console has it all";
}

TEST(game_log, a_run_keeps_at_most_4_mib_and_says_where_the_rest_went) {
    qm_test::temp_folder user;
    const fs::path file = user.path() / "quillmere-online.log";
    constexpr std::size_t most = std::size_t{4} << 20;
    const std::string line(1023, 'x');
    qm_test::capture_cout console;
    {
        quillmere::game_log log(file, false);
        for (std::size_t written = 0; written < most + most / 4; written += line.size() + 1) std::cout << line << '\n';
    }
    const std::string ending = "(the log ends here: the rest of this run went to the console alone)\n";
    const std::string kept = qm_test::file_text(file);
    EXPECT_LE(kept.size(), most + ending.size());
    EXPECT_GT(kept.size(), most - line.size() - 1 + ending.size() - 1) << "whole lines up to the cap";
    EXPECT_TRUE(kept.ends_with("x\n" + ending));
    EXPECT_GE(console.text().size(), most + most / 4);
}

TEST(game_log, nothing_but_a_file_of_its_own_is_written_and_what_lies_there_stays) {
    for (const auto& way : qm_test::planted_ways) {
        for (const bool go_on : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (go_on ? ", restarted in place" : ""));
            qm_test::temp_folder user;
            const qm_test::planted_at spot(user.path() / "quillmere/quillmere-online.log", way.what);
            qm_test::capture_cout console;
            {
                late_reader reader(spot.path());
                quillmere::game_log log(spot.path(), go_on);
                EXPECT_FALSE(reader.dismiss()) << "the game waited for a reader";
                EXPECT_FALSE(log.open());
                std::cout << "a line of the run\n" << std::flush;
            }
            EXPECT_EQ(console.text(), qm_test::no_log_kept_line(spot.path(), way.what) + "a line of the run\n");
            EXPECT_EQ(spot.planted_changed(), "");
            EXPECT_EQ(spot.outside_changed(), "");
        }
    }
}

// A file of another user's at the log's place (root may open it, so only its owner tells): it is
// neither emptied nor written, run afresh or restarted in place, and stays that user's.
TEST(game_log, a_file_of_another_users_is_left_as_it_is) {
    for (const bool go_on : {false, true}) {
        SCOPED_TRACE(go_on ? "restarted in place" : "a fresh run");
        qm_test::temp_folder user;
        const fs::path file = user.path() / "quillmere/quillmere-online.log";
        if (!qm_test::another_users_file(file, "another user's lines\n"))
            GTEST_SKIP() << "a file cannot be given to another user here (it needs root): " << std::strerror(errno);
        qm_test::capture_cout console;
        {
            quillmere::game_log log(file, go_on);
            EXPECT_FALSE(log.open());
            std::cout << "a line of the run\n" << std::flush;
        }
        EXPECT_EQ(console.text(), qm_test::no_log_kept_line(file, "it belongs to another user") + "a line of the run\n");
        EXPECT_EQ(qm_test::file_text(file), "another user's lines\n");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, qm_test::another_user);
    }
}

// A FIFO someone reads opens without waiting: what it is, not whether it would wait, keeps the
// log out of it.
TEST(game_log, a_fifo_someone_reads_gets_nothing_of_the_log) {
    qm_test::temp_folder user;
    const qm_test::planted_at spot(user.path() / "quillmere-online.log", qm_test::planted::fifo);
    const int reader = ::open(spot.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    qm_test::capture_cout console;
    {
        quillmere::game_log log(spot.path(), false);
        EXPECT_FALSE(log.open());
        std::cout << "a line of the run\n" << std::flush;
    }
    char got[64];
    EXPECT_EQ(::read(reader, got, sizeof got), 0) << "nothing was written to it";
    ::close(reader);
    EXPECT_EQ(console.text(), qm_test::no_log_kept_line(spot.path(), qm_test::planted::fifo) + "a line of the run\n");
}

}  // namespace
