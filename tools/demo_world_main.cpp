// qm-demo-world: the local demo world on loopback (game server and website) until SIGINT/SIGTERM.
//   qm-demo-world [--game-port N] [--site-port N] [--login NAME] [--password TEXT] [--settings-out FILE] [--trace]
//                 [--guest] [--skin ID]
// --settings-out writes the game's settings.default.json for this world (and removes it on exit);
// --trace prints a line for every message the world receives; --guest brings a second, scripted player who
// casts near the entry, --skin ID dresses the account's heroes in that skin.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <signal.h>
#include <unistd.h>

#include "tools/demo_world.hpp"
#include "tools/packing.hpp"

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_signal(int) { stop_signal = 1; }

bool parse_port(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

int usage() {
    std::cerr << "usage: qm-demo-world [--game-port N] [--site-port N] [--login NAME] [--password TEXT] "
                 "[--settings-out FILE] [--trace] [--guest] [--skin ID]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    quillmere::tools::demo_options options;
    std::string settings_out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        }
        if (arg == "--trace") {
            options.trace = true;
            continue;
        }
        if (arg == "--guest") {
            options.guest = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string_view value = argv[++i];
        if (arg == "--game-port") {
            if (!parse_port(value, options.game_port))
                return usage();
        } else if (arg == "--site-port") {
            if (!parse_port(value, options.site_port))
                return usage();
        } else if (arg == "--login") {
            options.login = value;
        } else if (arg == "--password") {
            options.password = value;
        } else if (arg == "--settings-out") {
            settings_out = value;
        } else if (arg == "--skin") {
            options.skin = value;
        } else {
            return usage();
        }
    }
    if (options.login.empty() || options.password.empty())
        return usage();

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    quillmere::tools::demo_world world(options);
    if (!world.listening()) {
        std::cerr << "qm-demo-world: could not listen on loopback (is a port in use?)\n";
        return 1;
    }
    if (!settings_out.empty()) {
        try {
            quillmere::tools::replace_file(settings_out, world.settings_text());
        } catch (const std::exception& e) {
            std::cerr << "qm-demo-world: " << e.what() << "\n";
            return 1;
        }
    }
    std::cout << "qm-demo-world: a local demo, not the real service. Game server 127.0.0.1:" << world.game_port()
              << ", website " << world.site_url() << ", sample account \"" << options.login << "\"." << std::endl;

    while (!stop_signal)
        ::usleep(50 * 1000);  // only waits for a signal; the world runs on its own threads

    world.stop();
    if (!settings_out.empty()) {
        std::error_code ec;
        std::filesystem::remove(settings_out, ec);
    }
    return 0;
}
