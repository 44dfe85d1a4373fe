/*
 * Starts the demo world and the game as child processes and drives the game by appending commands
 * to a script file, then watching its log for the answer. The start runs in order: the demo world
 * writes its settings, these are copied into the game's own config folder, and only then is the
 * game started. Each command is numbered by its line in the script, and the next one is sent once
 * the log reports that number done. A layout command's report lies between two such lines and is
 * parsed into named rectangles, which the checks for cut-off and covered windows compare.
 */
#include "tests/support/game_run.hpp"

#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/wait_until.hpp"

namespace qm_test {

namespace {

using namespace std::chrono_literals;

// Log files grow through the run: look every 20 ms, so the waiting leaves the CPU to the programs.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return wait_until(done, timeout, 20ms);
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Matches do not overlap: "aa" is counted once in "aaa". `piece` must not be empty, since an empty
// one is found at the same place again and the loop would not end.
std::size_t count_of(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

std::optional<screen_rect> drawn_layout::window(const std::string& name) const {
    const auto found = windows.find(name);
    if (found == windows.end()) return std::nullopt;
    return found->second;
}

std::optional<screen_rect> drawn_layout::item(const std::string& label) const {
    const auto found = items.find(label);
    if (found == items.end()) return std::nullopt;
    return found->second;
}

std::string text_of(const screen_rect& r) {
    std::ostringstream out;
    out << "(" << r.x0 << ", " << r.y0 << ")-(" << r.x1 << ", " << r.y1 << ")";
    return out.str();
}

// With the one pixel of slack, items reaching x = 801 in a window that shows up to 800 pass, and
// items reaching 802 are reported. A window with no "shown" entry is skipped, as there is nothing
// to measure it against.
std::vector<std::string> drawn_layout::cut_off() const {
    std::vector<std::string> out;
    for (const auto& [name, content] : contents) {
        const auto view = shown.find(name);
        if (view == shown.end() || content.inside(view->second, 1.0f)) continue;
        out.push_back(name + ": its items reach " + text_of(content) + ", past what it shows " + text_of(view->second));
    }
    for (const auto& [name, rect] : children) {
        // The parent is all that stands before the last slash, so "A/B/C" is held against "A/B"
        // and not against "A".
        const auto slash = name.rfind('/');
        const auto parent = slash == std::string::npos ? shown.end() : shown.find(name.substr(0, slash));
        if (parent == shown.end() || rect.inside(parent->second, 1.0f)) continue;
        out.push_back(name + " " + text_of(rect) + " runs past what its window shows " + text_of(parent->second));
    }
    return out;
}

// A window that is not drawn gives a line of its own, so a test expecting an empty list cannot
// pass merely because the window is missing. Slots or names absent from the report are passed
// over.
std::vector<std::string> over_the_bar(const drawn_layout& d, const std::string& window) {
    std::vector<std::string> out;
    const auto w = d.window(window);
    if (!w) return {window + " is not drawn"};
    for (const std::string piece : {"##bar_name_", "##slot_"}) {
        for (int slot = 1; slot <= 8; ++slot) {
            const std::string name = piece + std::to_string(slot);
            const auto at = d.item(name);
            if (at && w->overlaps(*at)) out.push_back(window + " " + text_of(*w) + " lies under " + name + " " + text_of(*at));
        }
    }
    return out;
}

std::optional<drawn_layout> read_layout(std::string_view output, std::size_t line) {
    // The line break belongs to the searched text: without it, "done 1" would also be found in
    // "done 12".
    const std::string done = "scripted input: done " + std::to_string(line) + "\n";
    const std::string before = "scripted input: done " + std::to_string(line - 1) + "\n";
    const auto end = output.find(done);
    // The first command has no "done" line before it, so its report is read from the start of the
    // output.
    const auto from = line > 1 ? output.find(before) : 0;
    if (end == std::string_view::npos || from == std::string_view::npos || from > end) return std::nullopt;
    drawn_layout out;
    std::istringstream lines{std::string(output.substr(from, end - from))};
    for (std::string text; std::getline(lines, text);) {
        std::istringstream words(text);
        std::string scripted, input, what;
        words >> scripted >> input >> what;
        if (scripted != "scripted" || input != "input:") continue;
        if (what == "screen") {
            // The screen line carries a width and a height only; the rectangle's other corner
            // stays at 0, 0.
            words >> out.screen.x1 >> out.screen.y1;
            continue;
        }
        screen_rect r;
        std::string name;
        // Other scripted-input lines, such as "done 4", have no four numbers here and are dropped.
        if (!(words >> r.x0 >> r.y0 >> r.x1 >> r.y1)) continue;
        // The name is the rest of the line, so a label with spaces such as "Sign in" is kept
        // whole.
        std::getline(words >> std::ws, name);
        if (what == "window") out.windows[name] = r;
        if (what == "child") out.children[name] = r;
        if (what == "content") out.contents[name] = r;
        if (what == "room") out.rooms[name] = r;
        if (what == "shown") out.shown[name] = r;
        if (what == "item") out.items[name] = r;
    }
    return out;
}

scripted_program::scripted_program(std::filesystem::path script, std::filesystem::path log)
    : script_(std::move(script)), log_(std::move(log)) {
    std::ofstream touch(script_);
}

bool scripted_program::start(std::vector<std::string> args, std::vector<std::string> env, const quillmere::tools::start_options& how) {
    env.push_back("QM_TEST_INPUT=" + script_.string());
    // Traced from its start only when it is to be held there.
    if (how.held_at_exec || how.without_proc || !how.program.empty() || !how.folder.empty()) process_.emplace(std::move(args), log_, std::move(env), how);
    else process_.emplace(std::move(args), log_, std::move(env));
    return process_->started();
}

// Each call must add exactly one line to the script, because `lines_` is how its answer is
// recognised; a line break inside `command` would put the count out of step. False means the
// command failed, the time ran out, or the program was not started or ended first.
bool scripted_program::run(const std::string& command) {
    if (!process_) return false;
    {
        std::ofstream out(script_, std::ios::app);
        out << command << '\n';
    }
    const std::string done = "scripted input: done " + std::to_string(++lines_) + "\n";
    const std::string failed = "scripted input: failed " + std::to_string(lines_) + " ";
    bool ok = false;
    const std::uintmax_t from = searched_;
    const bool ended = wait_for([&] {
        // Ended, however (a crash ends it by a signal, which no exit status tells): nothing more
        // will be acted out than its output holds now.
        const bool gone = process_->ended();
        // Read after asking whether the program has ended: the other way round, a "done" line
        // printed just before the end could be missed.
        const std::string output = text_from(from);
        const std::size_t at = output.find(done);
        ok = at != std::string::npos;
        // Kept at the start of the "done" line, not past it, since `read_layout` looks for that
        // line to find where the next report begins.
        if (ok) searched_ = from + at;
        return ok || output.find(failed) != std::string::npos || gone;
    }, step_deadline);
    return ended && ok;
}

std::optional<drawn_layout> scripted_program::layout() {
    // The report lies after the last command's "done" line.
    const std::uintmax_t from = searched_;
    // A successful run moves `searched_` to this command's own "done" line, behind the report, so
    // the old offset had to be taken first.
    if (!run("layout")) return std::nullopt;
    return read_layout(text_from(from), lines_);
}

std::optional<std::string> scripted_program::drawn_text(const std::string& name) {
    if (!run("text " + name)) return std::nullopt;
    const std::string output = text();
    const std::string done = "scripted input: done " + std::to_string(lines_) + "\n";
    const std::string said = "scripted input: text " + name + "\t";
    const std::size_t end = output.find(done);
    // Searching backwards from the "done" line finds this command's answer and not an earlier one
    // for the same name. The tab after the name keeps a longer name with the same beginning from
    // matching.
    const std::size_t at = end == std::string::npos ? end : output.rfind(said, end);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + said.size();
    return output.substr(from, output.find('\n', from) - from);
}

std::string scripted_program::text() const { return read_file(log_); }

std::string scripted_program::text_from(std::uintmax_t offset) const {
    std::ifstream in(log_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::stringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

int scripted_program::wait(std::chrono::milliseconds timeout) { return process_ ? process_->wait(timeout) : -1; }

// `folder` must exist already, because the script file is created in it at once and opening a file
// makes no folders.
game_run::game_run(std::filesystem::path folder)
    : folder_(std::move(folder)), demo_log_(folder_ / "demo.log"), game_(folder_ / "script.txt", folder_ / "game.log") {}

game_run::~game_run() = default;

bool game_run::start(const std::string& server_host) { return start(server_host, {}, {}); }

bool game_run::start(const std::string& server_host, const std::vector<std::string>& demo_args,
                     const std::vector<std::string>& game_env) {
    const auto demo_settings = folder_ / "demo-settings.json";
    std::vector<std::string> demo{"./qm-demo-world", "--trace", "--settings-out", demo_settings.string()};
    demo.insert(demo.end(), demo_args.begin(), demo_args.end());
    demo_.emplace(std::move(demo), demo_log_);
    if (!demo_->started()) return false;
    nlohmann::json world;
    // The settings file may be absent or half written at first. Parsing without exceptions then
    // gives a value that is no object, and the wait goes on.
    if (!wait_for([&] {
            world = nlohmann::json::parse(read_file(demo_settings), nullptr, false);
            return world.is_object();
        }, 30s))
        return false;
    // The player's own settings point the game at the demo world.
    if (!server_host.empty()) world["server_host"] = server_host;
    const auto config = folder_ / "config";
    std::filesystem::create_directories(config / "quillmere");
    {
        std::ofstream out(config / "quillmere" / "settings.json");
        out << world.dump();
    }
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + config.string(), "APPDATA"};
    env.insert(env.end(), game_env.begin(), game_env.end());
    return game_.start({"./quillmere-online"}, std::move(env));
}

bool game_run::sign_in(const std::string& name, const std::string& password) {
    return run("click ##name") && run("type " + name) && run("click ##password") && run("type " + password) &&
           run("click Sign in") && demo_got("got login token");
}

// Takes the latest move the demo world logged and drops the height: "got move 12.5 0 -3" gives
// (12.5, -3). Empty until a first move is logged.
std::optional<glm::vec2> game_run::hero_at() const {
    const std::string text = demo_text();
    const std::string said = "qm-demo-world: got move ";
    const auto at = text.rfind(said);
    if (at == std::string::npos) return std::nullopt;
    std::istringstream numbers(text.substr(at + said.size(), text.find('\n', at) - at - said.size()));
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (!(numbers >> x >> y >> z)) return std::nullopt;
    return glm::vec2(x, z);
}

std::string game_run::demo_text() const { return read_file(demo_log_); }

// Counts from the start of the log, so lines from earlier steps count too: to wait for a second
// occurrence, ask for `times` = 2.
bool game_run::game_says(std::string_view line, std::size_t times, std::chrono::milliseconds timeout) {
    return wait_for([&] { return count_of(game_text(), line) >= times; }, timeout);
}

bool game_run::demo_got(std::string_view line, std::size_t times, std::chrono::milliseconds timeout) {
    return wait_for([&] { return count_of(demo_text(), line) >= times; }, timeout);
}

int game_run::game_exit() { return game_.wait(step_deadline); }
int game_run::stop_demo() { return demo_ ? demo_->stop() : -1; }

}  // namespace qm_test
