/*
 * Sorts the arguments in one pass from left to right into switches, option and value pairs, and
 * operands, then checks the number of operands. Each refusal prints its reason and sets
 * `end_with`, so callers must test that before they use the rest, which may be filled only in
 * part. Options are compared as whole words: with "-o" listed, "-ofile" is still unknown.
 */
#include "tools/command_line.hpp"

#include <algorithm>
#include <iostream>

#include "engine/core/printable.hpp"

namespace quillmere::tools {

namespace {

constexpr int refused_status = 2;

bool listed(const std::vector<std::string_view>& options, std::string_view arg) {
    return std::find(options.begin(), options.end(), arg) != options.end();
}

}  // namespace

bool command_line::has(std::string_view option) const {
    return std::find(switches.begin(), switches.end(), option) != switches.end();
}

std::optional<std::string> command_line::value(std::string_view option) const {
    // Searched from the back: "-o a -o b" gives "b".
    for (auto given = values.rbegin(); given != values.rend(); ++given) {
        if (given->first == option) return given->second;
    }
    return std::nullopt;
}

int refuse_command_line(const command_line_rules& rules, std::string_view why) {
    // `why` may quote an argument as typed, so it goes through `printable`; the rules' own texts
    // do not.
    std::cerr << rules.program << ": " << orv::printable(why) << "\nusage: " << rules.synopsis << "\n";
    return refused_status;
}

command_line read_command_line(int argc, const char* const* argv, const command_line_rules& rules) {
    command_line line;
    const auto refuse = [&](const std::string& why) {
        line.end_with = refuse_command_line(rules, why);
        return line;
    };
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" is an operand, as it is to most programs.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            line.operands.emplace_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "-h" || arg == "--help") {
            // Help ends the reading here: later arguments are not looked at and operands are not
            // counted, but an error before it has already been refused.
            std::cout << "usage: " << rules.synopsis << "\n" << rules.about;
            line.end_with = 0;
            return line;
        } else if (listed(rules.switches, arg)) {
            line.switches.emplace_back(arg);
        } else if (listed(rules.valued, arg)) {
            if (i + 1 >= argc) return refuse(std::string(arg) + " needs a value");
            // The next argument is taken whatever it looks like, so "-o --help" gives "-o" the
            // value "--help".
            line.values.emplace_back(arg, argv[++i]);
        } else {
            return refuse("unknown option " + std::string(arg));
        }
    }
    if (line.operands.size() < rules.least_operands) return refuse("needs " + std::string(rules.operands));
    // Names the first one too many: with at most 1 allowed, "a b c" reports "b".
    if (line.operands.size() > rules.most_operands) return refuse("unexpected argument " + line.operands[rules.most_operands]);
    return line;
}

}  // namespace quillmere::tools
