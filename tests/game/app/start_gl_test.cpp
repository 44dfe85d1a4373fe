// Starts the built game program under the test display, looks for its window and closes it
// with SIGTERM, which the program treats like the window's close button.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `argv` (no shell) in `folder` with stdout and stderr into `log`; returns the pid or -1.
pid_t start(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Waits up to `limit` for the process; true with its status when it ended.
bool wait_for(pid_t pid, std::chrono::seconds limit, int& status) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool have_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((fs::path(folder) / name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

TEST(game_program, starts_shows_its_window_and_exits_cleanly_on_sigterm) {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path program = build / "quillmere-online";
    ASSERT_TRUE(fs::exists(program)) << "build quillmere-online first: " << program;
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "needs the test display";

    // Started from another folder: the program must find its files beside itself.
    const fs::path scratch = fs::temp_directory_path() / ("qm-start-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const fs::path log = scratch / "out.txt";
    const pid_t pid = start({program.string()}, scratch, log);
    ASSERT_GT(pid, 0);

    int status = 0;
    bool ended = false;
    if (have_program("xwininfo")) {
        bool seen = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen && std::chrono::steady_clock::now() < until) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            const fs::path tree = scratch / "tree.txt";
            const pid_t query = start({"xwininfo", "-root", "-tree"}, scratch, tree);
            int query_status = 0;
            if (query > 0 && wait_for(query, std::chrono::seconds(10), query_status)) {
                seen = read_file(tree).find("\"Quillmere Online\"") != std::string::npos;
            }
            if (!seen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        EXPECT_TRUE(seen) << "no window titled \"Quillmere Online\"; output:\n" << read_file(log);
    } else {
        // Without the X tools, a running program after a few seconds is the best evidence.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    ASSERT_FALSE(ended) << "the program ended on its own; output:\n" << read_file(log);

    ASSERT_EQ(0, kill(pid, SIGTERM));
    if (!wait_for(pid, std::chrono::seconds(30), status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "no exit within 30 s of SIGTERM";
    }
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    const std::string output = read_file(log);
    // Shaders and the start-up picture were all found and built: no red line.
    EXPECT_EQ(std::string::npos, output.find("\033[31m")) << output;
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

}  // namespace
