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

game_run::game_run(std::filesystem::path folder)
    : folder_(std::move(folder)),
      script_(folder_ / "script.txt"),
      demo_log_(folder_ / "demo.log"),
      game_log_(folder_ / "game.log") {}

game_run::~game_run() = default;

bool game_run::start() {
    { std::ofstream touch(script_); }
    const auto demo_settings = folder_ / "demo-settings.json";
    demo_.emplace(std::vector<std::string>{"./qm-demo-world", "--trace", "--settings-out", demo_settings.string()},
                  demo_log_);
    if (!demo_->started()) return false;
    nlohmann::json world;
    if (!wait_for([&] {
            world = nlohmann::json::parse(read_file(demo_settings), nullptr, false);
            return world.is_object();
        }, 30s))
        return false;
    // The player's own settings point the game at the demo world.
    const auto config = folder_ / "config";
    std::filesystem::create_directories(config / "quillmere");
    {
        std::ofstream out(config / "quillmere" / "settings.json");
        out << world.dump();
    }
    game_.emplace(std::vector<std::string>{"./quillmere-online"}, game_log_,
                  std::vector<std::string>{"QM_TEST_INPUT=" + script_.string(), "XDG_CONFIG_HOME=" + config.string(),
                                           "APPDATA"});
    return game_->started();
}

bool game_run::run(const std::string& command) {
    {
        std::ofstream out(script_, std::ios::app);
        out << command << '\n';
    }
    const std::string done = "scripted input: done " + std::to_string(++lines_) + "\n";
    const std::string failed = "scripted input: failed " + std::to_string(lines_) + " ";
    bool ok = false;
    const bool ended = wait_for([&] {
        const std::string text = game_text();
        ok = text.find(done) != std::string::npos;
        return ok || text.find(failed) != std::string::npos || game_->wait(0ms) != -1;
    }, step_deadline);
    return ended && ok;
}

std::optional<drawn_layout> game_run::layout() {
    if (!run("layout")) return std::nullopt;
    const std::string text = game_text();
    const std::string done = "scripted input: done " + std::to_string(lines_) + "\n";
    const std::string before = "scripted input: done " + std::to_string(lines_ - 1) + "\n";
    const auto end = text.find(done);
    const auto from = lines_ > 1 ? text.find(before) : 0;
    if (end == std::string::npos || from == std::string::npos) return std::nullopt;
    drawn_layout out;
    std::istringstream report(text.substr(from, end - from));
    for (std::string line; std::getline(report, line);) {
        std::istringstream words(line);
        std::string scripted, input, what;
        words >> scripted >> input >> what;
        if (scripted != "scripted" || input != "input:") continue;
        if (what == "screen") {
            words >> out.screen.x1 >> out.screen.y1;
            continue;
        }
        screen_rect r;
        std::string name;
        if (!(words >> r.x0 >> r.y0 >> r.x1 >> r.y1)) continue;
        std::getline(words >> std::ws, name);
        if (what == "window") out.windows[name] = r;
        if (what == "item") out.items[name] = r;
    }
    return out;
}

std::string game_run::game_text() const { return read_file(game_log_); }
std::string game_run::demo_text() const { return read_file(demo_log_); }

bool game_run::game_says(std::string_view line, std::size_t times, std::chrono::milliseconds timeout) {
    return wait_for([&] { return count_of(game_text(), line) >= times; }, timeout);
}

bool game_run::demo_got(std::string_view line, std::size_t times, std::chrono::milliseconds timeout) {
    return wait_for([&] { return count_of(demo_text(), line) >= times; }, timeout);
}

int game_run::game_exit() { return game_ ? game_->wait(step_deadline) : -1; }
int game_run::stop_demo() { return demo_ ? demo_->stop() : -1; }

}  // namespace qm_test
