#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"
#include "tools/child_process.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::platform::folder_lock;
using quillmere::platform::lock_kind;
using quillmere::platform::lock_outcome;
using quillmere::platform::only_held_open;
using quillmere::platform::only_shared_holders;

// Another process that takes the folder (and with `mark` says it only keeps it open), then waits
// to be killed: its pid, and whether it did, once it has said so.
struct holding_process {
    pid_t pid = -1;
    bool did = false;
};

holding_process hold_in_another_process(const fs::path& dir, bool mark) {
    int ready[2];
    if (::pipe(ready) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        folder_lock lock;
        const char did = lock.try_take(dir) == lock_outcome::taken && (!mark || lock.mark_open_only()) ? 'y' : 'n';
        if (::write(ready[1], &did, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char did = 0;
    const bool told = pid > 0 && ::read(ready[0], &did, 1) == 1;
    ::close(ready[0]);
    return {pid, told && did == 'y'};
}

TEST(folder_lock, one_holder_at_a_time_until_it_lets_go) {
    qm_test::temp_folder dir;
    folder_lock first, second;
    EXPECT_EQ(first.try_take(dir.path()), lock_outcome::taken);
    EXPECT_EQ(first.try_take(dir.path()), lock_outcome::taken);  // already held
    EXPECT_EQ(second.try_take(dir.path()), lock_outcome::busy);
    EXPECT_FALSE(second.held());

    // Moved, it stays held; the moved-from object holds nothing.
    folder_lock moved = std::move(first);
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.try_take(dir.path()), lock_outcome::busy);
    {
        folder_lock gone = std::move(moved);
    }
    EXPECT_EQ(second.try_take(dir.path()), lock_outcome::taken);
    second.release();
    EXPECT_EQ(first.try_take(dir.path()), lock_outcome::taken);

    EXPECT_EQ(second.try_take(dir.path() / "missing"), lock_outcome::failed);
}

// A holder that is killed leaves no lock behind, and a program started while the lock is held
// does not keep it (nor would it keep the launcher's game from being updated later).
TEST(folder_lock, the_system_drops_it_with_its_holder_and_no_program_inherits_it) {
    qm_test::temp_folder dir;
    const holding_process holder = hold_in_another_process(dir.path(), false);
    ASSERT_GT(holder.pid, 0);
    EXPECT_TRUE(holder.did);
    folder_lock mine;
    EXPECT_EQ(mine.try_take(dir.path()), lock_outcome::busy);
    ::kill(holder.pid, SIGKILL);
    ASSERT_EQ(::waitpid(holder.pid, nullptr, 0), holder.pid);
    EXPECT_EQ(mine.try_take(dir.path()), lock_outcome::taken);

    // Started with nothing closed for it but what is marked close-on-exec.
    quillmere::tools::child_process sleeper({"/bin/sleep", "30"});
    ASSERT_TRUE(sleeper.started());
    mine.release();
    folder_lock next;
    EXPECT_EQ(next.try_take(dir.path()), lock_outcome::taken);
}

// Games share the folder with each other, never with a launcher at work: while one game runs a
// launcher is kept out (and can tell that a game, not a launcher, keeps it out), and while a
// launcher works no game gets in. A launcher that starts a game first turns its own lock shared.
TEST(folder_lock, games_share_the_folder_and_keep_a_launcher_out) {
    qm_test::temp_folder dir;
    folder_lock game, second_game, launcher;
    EXPECT_TRUE(only_shared_holders(dir.path()));
    EXPECT_EQ(game.try_take(dir.path(), lock_kind::shared), lock_outcome::taken);
    EXPECT_EQ(second_game.try_take(dir.path(), lock_kind::shared), lock_outcome::taken);
    EXPECT_EQ(launcher.try_take(dir.path()), lock_outcome::busy);
    EXPECT_TRUE(only_shared_holders(dir.path()));
    game.release();
    second_game.release();

    EXPECT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);
    EXPECT_FALSE(only_shared_holders(dir.path()));
    EXPECT_EQ(game.try_take(dir.path(), lock_kind::shared), lock_outcome::busy);
    EXPECT_EQ(launcher.change_to(lock_kind::shared), lock_outcome::taken);
    EXPECT_EQ(game.try_take(dir.path(), lock_kind::shared), lock_outcome::taken);
    launcher.release();  // the launcher closes; the game keeps the folder
    folder_lock next_launcher;
    EXPECT_EQ(next_launcher.try_take(dir.path()), lock_outcome::busy);
    // Back to exclusive only once nobody else shares it; a lost change holds nothing.
    EXPECT_EQ(next_launcher.try_take(dir.path(), lock_kind::shared), lock_outcome::taken);
    EXPECT_EQ(next_launcher.change_to(lock_kind::exclusive), lock_outcome::busy);
    EXPECT_FALSE(next_launcher.held());
    EXPECT_EQ(next_launcher.change_to(lock_kind::exclusive), lock_outcome::failed);
    game.release();
    EXPECT_EQ(next_launcher.try_take(dir.path()), lock_outcome::taken);
    EXPECT_FALSE(only_shared_holders(dir.path() / "missing"));
}

// A launcher whose work on the folder is over says so to whoever asks, with the lock it holds and
// for as long as it does (turned shared to start the game too), and keeps nobody out by it.
TEST(folder_lock, a_holder_that_only_keeps_the_folder_open_says_so) {
    qm_test::temp_folder dir;
    folder_lock launcher, other;
    EXPECT_FALSE(launcher.mark_open_only()) << "nothing held";
    EXPECT_FALSE(only_held_open(dir.path()));
    ASSERT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);
    EXPECT_FALSE(only_held_open(dir.path())) << "at work";
    EXPECT_TRUE(launcher.mark_open_only());
    EXPECT_TRUE(only_held_open(dir.path()));
    EXPECT_FALSE(only_shared_holders(dir.path()));
    EXPECT_EQ(other.try_take(dir.path()), lock_outcome::busy);
    EXPECT_EQ(launcher.change_to(lock_kind::shared), lock_outcome::taken);
    EXPECT_TRUE(only_held_open(dir.path()));
    EXPECT_EQ(other.try_take(dir.path(), lock_kind::shared), lock_outcome::taken) << "a game gets in as ever";
    other.release();
    launcher.release();
    EXPECT_FALSE(only_held_open(dir.path()));
    EXPECT_EQ(other.try_take(dir.path()), lock_outcome::taken);
    EXPECT_FALSE(only_held_open(dir.path() / "missing"));

    // Seen from another process, and gone with a holder that is killed.
    other.release();
    const holding_process holder = hold_in_another_process(dir.path(), true);
    ASSERT_GT(holder.pid, 0);
    EXPECT_TRUE(holder.did);
    EXPECT_TRUE(only_held_open(dir.path()));
    ::kill(holder.pid, SIGKILL);
    ASSERT_EQ(::waitpid(holder.pid, nullptr, 0), holder.pid);
    EXPECT_FALSE(only_held_open(dir.path()));
}

// A share handed on across an exec (its descriptor kept open) is taken over only on the folder it
// was taken on, and is close-on-exec again either way: nothing the next program starts inherits it.
TEST(folder_lock, a_handed_on_share_is_taken_over_and_never_handed_further) {
    qm_test::temp_folder dir, other;
    const auto close_on_exec = [](int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; };
    folder_lock before;
    EXPECT_EQ(folder_lock().hand_on(), -1) << "nothing held";
    ASSERT_EQ(before.try_take(dir.path(), lock_kind::shared), lock_outcome::taken);
    const int handed = before.hand_on();
    ASSERT_GE(handed, 0);
    EXPECT_FALSE(close_on_exec(handed));
    // What the exec keeps: the same open folder under a descriptor of its own.
    const int kept = ::dup(handed);
    ASSERT_GE(kept, 0);

    folder_lock after;
    EXPECT_EQ(after.take_handed_on(kept, other.path()), lock_outcome::failed);
    EXPECT_FALSE(after.held());
    EXPECT_TRUE(close_on_exec(kept)) << "a share that is not taken over is not handed further either";
    ASSERT_EQ(::fcntl(kept, F_SETFD, 0), 0);
    EXPECT_EQ(after.take_handed_on(kept, dir.path()), lock_outcome::taken);
    EXPECT_TRUE(after.held());
    EXPECT_TRUE(close_on_exec(kept));

    // The standard streams are never taken for a handed-on folder, nor are their flags changed
    // (a restart mark may name one), even when one is the folder itself: standard input is made
    // so for a moment.
    folder_lock stream;
    const int saved_input = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_input, 0);
    ASSERT_EQ(::dup2(kept, STDIN_FILENO), STDIN_FILENO);
    ASSERT_EQ(::fcntl(STDIN_FILENO, F_SETFD, 0), 0);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0) continue;
        EXPECT_EQ(stream.take_handed_on(fd, dir.path()), lock_outcome::failed) << fd;
        EXPECT_EQ(::fcntl(fd, F_GETFD), flags) << fd;
    }
    stream.release();
    ASSERT_EQ(::dup2(saved_input, STDIN_FILENO), STDIN_FILENO);
    ::close(saved_input);
    // Nor a descriptor of anything but a folder.
    const int file = ::open(dir.write("plain.txt", "a file").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    EXPECT_EQ(stream.take_handed_on(file, dir.path()), lock_outcome::failed);
    EXPECT_FALSE(close_on_exec(file));
    ::close(file);

    // The share stays with the program after the exec once the one before is gone.
    before.release();
    folder_lock launcher;
    EXPECT_EQ(launcher.try_take(dir.path()), lock_outcome::busy);
    after.release();
    EXPECT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);
}

}  // namespace
