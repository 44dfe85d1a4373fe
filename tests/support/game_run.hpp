#pragma once
// The real game program against the demo world, both started from the build folder, driven
// through the game's scripted input (game/ui/scripted_input.hpp) one command at a time. Every
// wait is on a condition: a line the game printed, or a message the demo world says it received.
//
//   qm_test::game_run run(folder.path());
//   ASSERT_TRUE(run.start());
//   ASSERT_TRUE(run.run("click ##name"));
//   const auto drawn = run.layout();
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "tools/child_process.hpp"

namespace qm_test {

// A whole file's bytes; empty when it cannot be read (a log not written yet).
std::string read_file(const std::filesystem::path& path);

// A rectangle of the screen, as the game reports where it drew something.
struct screen_rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const screen_rect&) const = default;
    // Their insides meet (edges that only touch do not count).
    bool overlaps(const screen_rect& o) const { return x0 < o.x1 - 0.5f && o.x0 < x1 - 0.5f && y0 < o.y1 - 0.5f && o.y0 < y1 - 0.5f; }
    bool inside(const screen_rect& o, float slack = 0.5f) const {
        return x0 >= o.x0 - slack && y0 >= o.y0 - slack && x1 <= o.x1 + slack && y1 <= o.y1 + slack;
    }
};

// One frame's "layout" report: the screen, its windows by name and its named places by label.
struct drawn_layout {
    screen_rect screen;
    std::map<std::string, screen_rect> windows;
    std::map<std::string, screen_rect> children;  // windows inside another, by ImGui's "PARENT/NAME_ID"
    std::map<std::string, screen_rect> contents;  // where each window's items reached
    std::map<std::string, screen_rect> rooms;     // inside each window's padding: what fits unscrolled
    std::map<std::string, screen_rect> shown;     // what of each window can be seen or scrolled to
    std::map<std::string, screen_rect> items;
    std::optional<screen_rect> window(const std::string& name) const;
    std::optional<screen_rect> item(const std::string& label) const;
    // What the player cannot see whole, one readable line each: a window's items reaching past
    // what it shows (text cut by its edge), a child window running past what its parent shows.
    // ImGui rounds a window's clipping to whole pixels inside its border: a pixel is let pass.
    std::vector<std::string> cut_off() const;
};

// The report of the "layout" command on line `line` of a script, from the game's output; empty
// when that line is not done.
std::optional<drawn_layout> read_layout(std::string_view output, std::size_t line);
std::string text_of(const screen_rect& r);
// Each piece of the action bar's row (its slots and the names over them, which lie over every
// window) that `window` lies under, one readable line each.
std::vector<std::string> over_the_bar(const drawn_layout& d, const std::string& window);

// A program (the game or the launcher) started with its scripted input reading a script of its
// own, driven one command at a time.
class scripted_program {
public:
    // The script is made (empty) at `script`; the program's output goes to `log`.
    scripted_program(std::filesystem::path script, std::filesystem::path log);
    // Starts `args` with QM_TEST_INPUT naming the script, beside `env` (child_process's form).
    bool start(std::vector<std::string> args, std::vector<std::string> env = {}, const quillmere::tools::start_options& how = {});
    // The process, once started (to let it go on when it was held at its start).
    quillmere::tools::child_process& process() { return *process_; }
    // Appends one command and waits until the program has acted it out.
    bool run(const std::string& command);
    // The "layout" command's report; empty when it failed.
    std::optional<drawn_layout> layout();
    // What the text drawn at the named place says now (the "text" command); empty when the
    // command failed.
    std::optional<std::string> drawn_text(const std::string& name);
    std::string text() const;
    // Its output from byte `offset` on.
    std::string text_from(std::uintmax_t offset) const;
    // The exit status once the program has ended; -1 while it runs after `timeout`.
    int wait(std::chrono::milliseconds timeout);
    // Whether it has ended, and the signal that ended it (0 for none).
    bool ended() { return process_ && process_->ended(); }
    int killed_by() const { return process_ ? process_->killed_by() : 0; }

    // Generous: a loaded two-core machine draws a few frames a second in software GL.
    static constexpr std::chrono::milliseconds step_deadline{120000};

private:
    std::filesystem::path script_, log_;
    std::optional<quillmere::tools::child_process> process_;
    std::size_t lines_ = 0;
    // Where the last command's "done" line starts in the output: the next one is looked for from
    // there, not through a long run's whole output.
    std::uintmax_t searched_ = 0;
};

class game_run {
public:
    // Logs and the player's settings go below `folder`.
    explicit game_run(std::filesystem::path folder);
    ~game_run();
    game_run(const game_run&) = delete;
    game_run& operator=(const game_run&) = delete;

    // Starts the demo world, points the player's settings at it and starts the game; a
    // `server_host` given takes the place of the demo world's game server in those settings.
    bool start(const std::string& server_host = {});
    // The same with more arguments for the demo world and more entries for the game's
    // environment (child_process's form).
    bool start(const std::string& server_host, const std::vector<std::string>& demo_args,
               const std::vector<std::string>& game_env);
    pid_t game_pid() { return game_.process().pid(); }
    bool game_ended() { return game_.ended(); }
    // Appends one command and waits until the game has acted it out.
    bool run(const std::string& command) { return game_.run(command); }
    bool shot(const std::filesystem::path& file) { return run("shot " + file.string()); }
    // Fills in the sign-in screen and signs in; true once the demo world has taken the login.
    bool sign_in(const std::string& name = "demo", const std::string& password = "demo");
    // The "layout" command's report; empty when it failed.
    std::optional<drawn_layout> layout() { return game_.layout(); }

    std::string game_text() const { return game_.text(); }
    std::string demo_text() const;
    // Where the demo world last heard the hero stands, on the ground plane (x, z).
    std::optional<glm::vec2> hero_at() const;
    bool game_says(std::string_view line, std::size_t times = 1, std::chrono::milliseconds timeout = step_deadline);
    bool demo_got(std::string_view line, std::size_t times = 1, std::chrono::milliseconds timeout = step_deadline);
    // The exit status of the game once it has ended (after "quit"), and of the stopped demo world.
    int game_exit();
    int stop_demo();

    static constexpr std::chrono::milliseconds step_deadline = scripted_program::step_deadline;

private:
    std::filesystem::path folder_, demo_log_;
    std::optional<quillmere::tools::child_process> demo_;
    scripted_program game_;
};

std::size_t count_of(std::string_view text, std::string_view piece);

}  // namespace qm_test
