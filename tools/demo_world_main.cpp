// qm-demo-world: the local demo world on loopback (game server and website) until SIGINT/SIGTERM.
// What it takes: `rules` below, as --help prints it.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <signal.h>
#include <unistd.h>

#include "tools/command_line.hpp"
#include "tools/demo_world.hpp"
#include "tools/packing.hpp"

namespace {

// The handler and main share only this flag, in a type the language lets a signal handler write.
// It goes from 0 to 1 and never back, so a repeated signal changes nothing.
volatile std::sig_atomic_t stop_signal = 0;

// Few calls are allowed inside a signal handler, so the shutdown itself is left to main once its
// wait loop ends.
extern "C" void on_signal(int) { stop_signal = 1; }

// Parses into an unsigned, wider than the port, so "65536" is refused by the range check instead
// of wrapping to 0. Empty text and "-1" fail in from_chars, and "80x" fails because the parse
// stops before the end. On failure the port keeps its old value.
bool parse_port(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

const quillmere::tools::command_line_rules rules{
    .program = "qm-demo-world",
    .synopsis = "qm-demo-world [--game-port N] [--site-port N] [--login NAME] [--password TEXT]\n"
                "                     [--settings-out FILE] [--trace] [--guest] [--skin ID]\n"
                "                     [--control FILE]",
    .about = "\nRuns the local demo world, a game server and website on loopback (a demo, not the real service),\n"
             "until Ctrl-C or SIGTERM. Ports 0 or left out: free ones. --login and --password name the sample\n"
             "account (default: demo, demo). --settings-out writes the game's settings.default.json for this world,\n"
             "and removes it on exit; --trace prints a line for every message it receives and every loot it drops;\n"
             "--guest brings a second, scripted player who casts near the entry; --skin ID dresses the account's\n"
             "heroes in that skin. --control FILE (for tests) reads server-side commands from FILE as it grows:\n"
             "\"list LEVEL\", \"hold MS\", \"cut\" (tools/demo_world.hpp).\n",
    .switches = {"--trace", "--guest"},
    .valued = {"--game-port", "--site-port", "--login", "--password", "--settings-out", "--skin", "--control"},
    .most_operands = 0,
};

}  // namespace

int main(int argc, char** argv) {
    const auto line = quillmere::tools::read_command_line(argc, argv, rules);
    // A set end_with is already the exit status, so nothing has been started yet.
    if (line.end_with) return *line.end_with;
    quillmere::tools::demo_options options;
    options.trace = line.has("--trace");
    options.guest = line.has("--guest");
    // Each option is paired with the field it fills; one left out keeps 0, which lets the system
    // pick.
    const std::pair<const char*, std::uint16_t*> ports[] = {{"--game-port", &options.game_port},
                                                             {"--site-port", &options.site_port}};
    for (const auto& [option, port] : ports) {
        const auto given = line.value(option);
        if (given && !parse_port(*given, *port)) {
            return quillmere::tools::refuse_command_line(rules, std::string(option) + " takes a port from 0 to 65535, not '" +
                                                                    *given + "'");
        }
    }
    options.login = line.value("--login").value_or(options.login);
    options.password = line.value("--password").value_or(options.password);
    options.skin = line.value("--skin").value_or(options.skin);
    options.control = line.value("--control").value_or(options.control);
    const std::string settings_out = line.value("--settings-out").value_or("");
    // The defaults are not empty, so this catches only an empty value given explicitly.
    if (options.login.empty() || options.password.empty()) {
        return quillmere::tools::refuse_command_line(rules, "the sample account needs a login and a password");
    }

    // Installed before the world starts, so a signal during startup still ends in the orderly
    // shutdown below.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a socket whose client has gone would otherwise end the process; ignored, the
    // write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    quillmere::tools::demo_world world(options);
    if (!world.listening()) {
        std::cerr << "qm-demo-world: could not listen on loopback (is a port in use?)\n";
        return 1;
    }
    // Done only once both peers listen, because ports asked for as 0 have no real number before
    // that.
    if (!settings_out.empty()) {
        try {
            quillmere::tools::replace_file(settings_out, world.settings_text());
        } catch (const std::exception& e) {
            std::cerr << "qm-demo-world: " << e.what() << "\n";
            return 1;
        }
    }
    // std::endl flushes, so a script reading through a pipe gets the chosen ports at once.
    std::cout << "qm-demo-world: a local demo, not the real service. Game server 127.0.0.1:" << world.game_port()
              << ", website " << world.site_url() << ", sample account \"" << options.login << "\"." << std::endl;

    // A signal may be delivered to another thread and leave this sleep undisturbed; the flag is
    // then noticed within about 50 ms.
    while (!stop_signal)
        ::usleep(50 * 1000);  // only waits for a signal; the world runs on its own threads

    world.stop();
    if (!settings_out.empty()) {
        // With an error_code, remove does not throw, so a settings file that is already gone
        // leaves the exit status at 0.
        std::error_code ec;
        std::filesystem::remove(settings_out, ec);
    }
    return 0;
}
