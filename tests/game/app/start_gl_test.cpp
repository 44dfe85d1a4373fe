// Starts the built game program under the test display from a program folder of its own (with a
// bundle, a data pack and a defaults file that turns server discovery on), checks its start-up
// lines, its window, the server lookup and the hello, then closes it with SIGTERM, which the
// program treats like the window's close button.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/assets/data_pack.hpp"
#include "game/assets/sealed_blob.hpp"
#include "game/assets/sha256.hpp"
#include "game/net/wire.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/outline_font.hpp"
#include "tests/support/ui_fonts.hpp"
#include "tools/scripted_game_server.hpp"
#include "tools/test_website.hpp"
#include "tools/bundle_writer.hpp"
#include "tools/data_pack_writer.hpp"
#include "tests/support/wait_until.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: on a loaded machine the program's start in software GL (shaders, fonts, stages) and
// its first frames take minutes, not seconds.
constexpr auto start_deadline = 150s;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string digest(const std::string& bytes) {
    quillmere::sha256 h;
    h.init();
    h.update(bytes.data(), bytes.size());
    return h.hex();
}

// Starts `argv` (no shell) in `folder` with stdout and stderr into `log` and `extra_env` added to
// the environment; returns the pid or -1.
pid_t start(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& log,
            const std::vector<std::string>& extra_env = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& x : extra_env) replaced = replaced || entry.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
        if (!replaced) env_text.push_back(entry);
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Waits up to `limit` for the process; true with its status when it ended.
bool wait_for(pid_t pid, std::chrono::seconds limit, int& status) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool have_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((fs::path(folder) / name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// A folder holding the program (a hard link, so it finds its files beside this path), its
// shaders and start-up picture, a bundle and a data pack; removed at the end.
class program_folder {
public:
    explicit program_folder(const fs::path& build)
        : build_(build), path_(build / ("qm-start-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
        std::error_code ec;
        fs::create_hard_link(build / "quillmere-online", path_ / "quillmere-online", ec);
        if (ec) fs::copy_file(build / "quillmere-online", path_ / "quillmere-online");
        fs::create_directory_symlink(build / "shader", path_ / "shader");
        fs::create_directory_symlink(build / "orv-assets", path_ / "orv-assets");
        fs::create_directories(path_ / "assets");
        // The UI pictures the build draws (cursors, icon): a clean start finds everything it loads.
        fs::create_directory_symlink(build / "assets" / "ui", path_ / "assets" / "ui");
        // The hero screen's side stages stand in levels of their own, beside the pack's.
        fs::create_directories(path_ / "levels");
        fs::create_directory_symlink(build / "levels" / "stages", path_ / "levels" / "stages");
        quillmere::tools::write_bundle_file(path_ / "assets" / "ui.qma", {{"assets/ui/note.txt", "a note"}},
                                            quillmere::default_seal_key());
        quillmere::tools::write_data_pack_file(path_ / "data.pak", {{"levels/town.json", town}},
                                               quillmere::default_data_pack_key());
    }
    ~program_folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

    // The UI's files as the build made them, but each file named below assets/ui with its bytes.
    void replace_ui_files(const std::vector<std::pair<fs::path, std::string>>& files) {
        const fs::path ui = path_ / "assets" / "ui";
        fs::remove(ui);
        for (const auto& entry : fs::recursive_directory_iterator(build_ / "assets" / "ui")) {
            const fs::path to = ui / fs::relative(entry.path(), build_ / "assets" / "ui");
            if (entry.is_directory()) {
                fs::create_directories(to);
            } else {
                fs::create_directories(to.parent_path());
                fs::create_symlink(entry.path(), to);
            }
        }
        for (const auto& [name, bytes] : files) {
            fs::remove(ui / name);
            write_file(ui / name, bytes);
        }
    }

    const std::string town = R"({"name": "town"})";

private:
    fs::path build_;
    fs::path path_;
};

// Lines of `output` that contain `part`, by position; -1 when absent.
std::ptrdiff_t line_at(const std::string& output, const std::string& part) {
    const auto at = output.find(part);
    return at == std::string::npos ? -1 : static_cast<std::ptrdiff_t>(at);
}

TEST(game_program, starts_in_order_finds_its_server_through_the_website_and_exits_cleanly_on_sigterm) {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(build / "quillmere-online")) << "build quillmere-online first";
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "needs the test display";

    qm_test::scripted_game_server server;
    qm_test::test_website site;
    site.on("/game/server.json",
            qm_test::website_answer::json(R"({"host":"127.0.0.1","port":)" + std::to_string(server.port()) + "}"));

    program_folder folder(build);
    // The user's own settings point elsewhere; the defaults file beside the program wins.
    const fs::path user = folder.path() / "user";
    write_file(user / "quillmere" / "settings.json", R"({"server_host": "203.0.113.9", "max_fps": 30})");
    write_file(folder.path() / "settings.default.json",
               R"({"server_host": "203.0.113.7", "server_port": 1, "find_server": true, "site_url": ")" +
                   site.url("//") + "\"}");

    // Started from another folder: the program must find its files beside itself.
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path log = folder.path() / "out.txt";
    const pid_t pid = start({(folder.path() / "quillmere-online").string()}, elsewhere, log,
                            {"XDG_CONFIG_HOME=" + user.string(), "APPDATA=" + user.string()});
    ASSERT_GT(pid, 0);

    // The hello carries the data pack's list; the address came from the website.
    const auto hello = server.next_frame(start_deadline);
    int status = 0;
    if (!hello) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "no hello; output:\n" << read_file(log);
    }
    quillmere::net::message_reader r(*hello);
    EXPECT_EQ(r.type(), 1);
    EXPECT_EQ(r.get_u32(), 44u);
    EXPECT_EQ(r.get_u16(), 1);
    EXPECT_EQ(r.get_string(), "levels/town.json");
    EXPECT_EQ(r.get_string(), digest(folder.town));
    EXPECT_TRUE(r.ok());
    ASSERT_TRUE(site.last_request().has_value());
    EXPECT_EQ(site.last_request()->target, "/game/server.json");

    bool ended = false;
    if (have_program("xwininfo")) {
        bool seen = false;
        qm_test::wait_until(
            [&] {
                ended = waitpid(pid, &status, WNOHANG) == pid;
                if (ended) return true;
                const fs::path tree = folder.path() / "tree.txt";
                const pid_t query = start({"xwininfo", "-root", "-tree"}, folder.path(), tree);
                int query_status = 0;
                if (query > 0 && !wait_for(query, start_deadline, query_status)) {
                    kill(query, SIGKILL);
                    waitpid(query, &query_status, 0);
                }
                seen = read_file(tree).find("\"Quillmere Online\"") != std::string::npos;
                return seen;
            },
            start_deadline, 200ms);
        EXPECT_TRUE(seen) << "no window titled \"Quillmere Online\"; output:\n" << read_file(log);
    } else {
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    ASSERT_FALSE(ended) << "the program ended on its own; output:\n" << read_file(log);

    ASSERT_EQ(0, kill(pid, SIGTERM));
    if (!wait_for(pid, start_deadline, status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "no exit within " << start_deadline.count() << " s of SIGTERM";
    }
    // A thread still joinable at its owner's end would abort the program: exit 0 means the
    // client's socket thread was stopped and joined.
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(server.wait_for_hangup(start_deadline));

    const std::string output = read_file(log);
    const auto bundles = line_at(output, "\033[32mquillmere-online: assets from their bundles\033[0m\n");
    const auto pack = line_at(output, "\033[32mquillmere-online: game data from data.pak\033[0m\n");
    const auto distances =
        line_at(output, "\033[32mquillmere-online: drawing props to 220 npcs to 160 monsters to 140\033[0m\n");
    EXPECT_GE(bundles, 0) << output;
    EXPECT_GT(pack, bundles) << output;
    EXPECT_GT(distances, pack) << output;
    // Shaders, content and the start-up picture were all found and built: no red line.
    EXPECT_EQ(std::string::npos, output.find("\033[31m")) << output;
    // Nothing is saved at exit.
    EXPECT_EQ(read_file(user / "quillmere" / "settings.json"), R"({"server_host": "203.0.113.9", "max_fps": 30})");
}

// Fonts the atlas cannot take once crashed the program at start-up: a title font whose one glyph
// is a composite of itself took the atlas build into endless recursion, and a font that gives its
// slot no character (all of them past U+FFFF), in any of the four files, had the fallback's
// letters land on a font ImGui never set up. The program leaves each out with one yellow line,
// draws its front screen with ImGui's own font in their place and quits cleanly.
TEST(game_program, leaves_out_fonts_the_atlas_cannot_take_draws_and_quits_cleanly) {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(build / "quillmere-online")) << "build quillmere-online first";
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "needs the test display";

    struct font_case {
        const char* what;
        const char* shot;
        std::vector<std::pair<fs::path, std::string>> files;
        std::vector<std::string> lines;  // each written once
    };
    const auto left_out = [](const std::string& file, const std::string& why) {
        return "\033[33mui: the font " + file + " is left out: " + why + "\033[0m\n";
    };
    std::vector<font_case> cases = {
        {"a broken title font", "broken-title-font.png",
         {{"fonts/CinzelDecorative-Bold.ttf", qm_test::broken_fonts().front().bytes}},
         {left_out("CinzelDecorative-Bold.ttf", "glyph 1 is a component of itself")}},
        {"a font that gives its slot no character, in every file", "letterless-fonts.png", {}, {}},
    };
    for (const char* file : qm_test::ui_font_files) {
        cases.back().files.emplace_back(fs::path("fonts") / file, qm_test::letterless_outline_font().bytes());
        cases.back().lines.push_back(left_out(file, "it draws no character the UI can show"));
    }
    for (const font_case& c : cases) {
        SCOPED_TRACE(c.what);
        qm_test::scripted_game_server server;
        program_folder folder(build);
        folder.replace_ui_files(c.files);
        write_file(folder.path() / "settings.default.json",
                   R"({"server_host": "127.0.0.1", "server_port": )" + std::to_string(server.port()) + "}");
        const fs::path user = folder.path() / "user";
        const fs::path shot = build / "e2e-screens" / c.shot;
        fs::create_directories(shot.parent_path());
        fs::remove(shot);
        const fs::path script = folder.path() / "script.txt";
        write_file(script, "frames 3\nshot " + shot.string() + "\nquit\n");
        const fs::path log = folder.path() / "out.txt";
        const pid_t pid = start({(folder.path() / "quillmere-online").string()}, folder.path(), log,
                                {"QM_TEST_INPUT=" + script.string(), "XDG_CONFIG_HOME=" + user.string(),
                                 "APPDATA=" + user.string()});
        ASSERT_GT(pid, 0);
        int status = 0;
        if (!wait_for(pid, start_deadline, status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "no exit after the script's quit; output:\n" << read_file(log);
        }
        const std::string output = read_file(log);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << output;
        EXPECT_EQ(0, WEXITSTATUS(status)) << output;
        for (const std::string& line : c.lines) {
            EXPECT_NE(line_at(output, line), -1) << line << output;
            EXPECT_EQ(output.find(line), output.rfind(line)) << output;
        }
        EXPECT_NE(line_at(output, "scripted input: done 2\n"), -1) << output;
        EXPECT_TRUE(fs::exists(shot)) << output;
    }
}

// A server host longer than a host name can be, in the player's settings (20,000 characters) or
// in the website's answer (60,000, a body within the lookup's budget), is refused with one yellow
// line: the game keeps the host it had, reaches the server there, draws its sign-in screen and
// quits cleanly when told.
TEST(game_program, a_host_longer_than_a_host_name_is_refused_with_one_line_and_the_game_runs_on) {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(build / "quillmere-online")) << "build quillmere-online first";
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "needs the test display";

    struct hostile_host {
        const char* name;
        std::string settings;  // the player's own
        std::string defaults;  // beside the program; empty: none
        std::string line;      // the one yellow line
    };
    qm_test::scripted_game_server server;
    qm_test::test_website site;
    site.on("/game/server.json",
            qm_test::website_answer::json(R"({"host":")" + std::string(60000, 'w') + R"(","port":1})"));
    const std::string port = std::to_string(server.port());
    const std::vector<hostile_host> cases = {
        {"in the settings",
         R"({"server_host": ")" + std::string(20000, 's') + R"(", "server_port": )" + port + "}", "",
         "\033[33mquillmere-online: the server_host of the settings is 20000 characters long, more than a host "
         "name's 253 -- using 127.0.0.1\033[0m\n"},
        {"in the website's answer", "{}",
         R"({"server_host": "127.0.0.1", "server_port": )" + port + R"(, "find_server": true, "site_url": ")" +
             site.url() + "\"}",
         "\033[33mquillmere-online: the website named a server host 60000 characters long, more than a host "
         "name's 253 -- keeping the configured server\033[0m\n"},
    };
    for (const hostile_host& c : cases) {
        SCOPED_TRACE(c.name);
        program_folder folder(build);
        const fs::path user = folder.path() / "user";
        write_file(user / "quillmere" / "settings.json", c.settings);
        if (!c.defaults.empty()) write_file(folder.path() / "settings.default.json", c.defaults);
        const fs::path shot = build / "e2e-screens" / "long-host.png";
        fs::create_directories(shot.parent_path());
        fs::remove(shot);
        const fs::path script = folder.path() / "script.txt";
        write_file(script, "frames 5\nshot " + shot.string() + "\n");
        const fs::path log = folder.path() / "out.txt";
        const std::size_t connections = server.connection_count();
        const pid_t pid = start({(folder.path() / "quillmere-online").string()}, folder.path(), log,
                                {"QM_TEST_INPUT=" + script.string(), "XDG_CONFIG_HOME=" + user.string(),
                                 "APPDATA=" + user.string()});
        ASSERT_GT(pid, 0);
        // Told to quit only once it has reached the server it kept.
        const bool reached = server.wait_for_client(connections + 1, 60s);
        std::ofstream(script, std::ios::app) << "quit\n";
        int status = 0;
        if (!wait_for(pid, std::chrono::seconds(120), status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "no exit after the script's quit; output:\n" << read_file(log).substr(0, 4000);
        }
        EXPECT_TRUE(reached) << "the game did not reach the server it kept";
        const std::string output = read_file(log);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << output.substr(0, 4000);
        EXPECT_EQ(0, WEXITSTATUS(status)) << output.substr(0, 4000);
        EXPECT_NE(line_at(output, c.line), -1) << output.substr(0, 4000);
        EXPECT_EQ(output.find(c.line), output.rfind(c.line)) << "one line, not one a try";
        EXPECT_NE(line_at(output, "scripted input: done 2\n"), -1) << output.substr(0, 4000);
        EXPECT_TRUE(fs::exists(shot)) << output.substr(0, 4000);
    }
}

// A shader file that is there but that the disk will not read (every open of it refused, through
// the fault library) is named on one red line with the system's reason, once, and nothing is said
// of the empty text's compile errors; the game runs on and quits cleanly.
TEST(game_program, a_shader_file_it_cannot_read_is_named_once_with_the_reason_and_the_game_runs_on) {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(build / "quillmere-online")) << "build quillmere-online first";
    ASSERT_TRUE(fs::exists(qm_test::file_faults_library())) << "built beside the tests";
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "needs the test display";
    qm_test::scripted_game_server server;
    program_folder folder(build);
    write_file(folder.path() / "settings.default.json",
               R"({"server_host": "127.0.0.1", "server_port": )" + std::to_string(server.port()) + "}");
    const fs::path user = folder.path() / "user";
    const fs::path script = folder.path() / "script.txt";
    write_file(script, "frames 3\nquit\n");
    const fs::path log = folder.path() / "out.txt";
    std::vector<std::string> env = qm_test::faults_watching(folder.path(), {});
    env.insert(env.end(), {"QM_FAULTS_OPEN_FAILS=shader/depth_vert.glsl", "QM_FAULTS_ERRNO=" + std::to_string(EACCES),
                           "QM_TEST_INPUT=" + script.string(), "XDG_CONFIG_HOME=" + user.string(), "APPDATA=" + user.string()});
    const pid_t pid = start({(folder.path() / "quillmere-online").string()}, folder.path(), log, env);
    ASSERT_GT(pid, 0);
    int status = 0;
    if (!wait_for(pid, start_deadline, status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "no exit after the script's quit; output:\n" << read_file(log).substr(0, 4000);
    }
    const std::string output = read_file(log);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << output.substr(0, 4000);
    EXPECT_EQ(0, WEXITSTATUS(status)) << output.substr(0, 4000);
    const std::string line = "\033[31mshader: could not read shader/depth_vert.glsl: Permission denied\033[0m\n";
    EXPECT_EQ(qm_test::count_of(output, line), 1u) << output.substr(0, 4000);
    EXPECT_EQ(qm_test::count_of(output, "depth_vert.glsl"), 1u) << output.substr(0, 4000);
    EXPECT_EQ(line_at(output, "error compiling"), -1) << output.substr(0, 4000);
    EXPECT_EQ(line_at(output, "error linking"), -1) << output.substr(0, 4000);
    EXPECT_NE(line_at(output, "scripted input: done 2\n"), -1) << output.substr(0, 4000);
}

TEST(game_program, a_failed_start_is_one_red_line_and_a_non_zero_exit) {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_TRUE(fs::exists(build / "quillmere-online")) << "build quillmere-online first";
    // No display: the window cannot open, after the content and the settings were read.
    const fs::path scratch = build / ("qm-start-nodisplay-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const fs::path log = scratch / "out.txt";
    const pid_t pid = start({(build / "quillmere-online").string()}, scratch, log,
                            {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=" + scratch.string()});
    ASSERT_GT(pid, 0);
    int status = 0;
    if (!wait_for(pid, start_deadline, status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not give up";
    }
    const std::string output = read_file(log);
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << output;
    EXPECT_NE(0, WEXITSTATUS(status)) << output;
    std::size_t red = 0;
    for (auto at = output.find("\033[31mquillmere-online:"); at != std::string::npos;
         at = output.find("\033[31mquillmere-online:", at + 1))
        ++red;
    EXPECT_EQ(red, 1u) << output;
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

}  // namespace
