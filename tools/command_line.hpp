#pragma once
// How every qm-* program reads its command line: options alone, options followed by a value, and
// operands. -h or --help prints the usage on standard output and ends the program with status 0
// before it writes anything; an unknown option, an option without its value, or operands too few
// or too many end it with status 2 and one line naming what was wrong. "--" ends the options, so
// an operand may begin with "-".
//
//   const quillmere::tools::command_line_rules rules{
//       .program = "qm-splash", .synopsis = "qm-splash OUT.png", .about = "Draws ...\n", .operands = "OUT.png",
//       .least_operands = 1, .most_operands = 1};
//   const auto line = quillmere::tools::read_command_line(argc, argv, rules);
//   if (line.end_with) return *line.end_with;
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::tools {

struct command_line_rules {
    std::string_view program{};   // "qm-splash": begins each of its error lines
    std::string_view synopsis{};  // printed after "usage: "
    std::string_view about{};     // what it does, printed after the synopsis for --help
    std::vector<std::string_view> switches{};  // options alone: "--trace"
    std::vector<std::string_view> valued{};    // options followed by a value: "-o"
    std::string_view operands{};  // how the synopsis names them, for the line saying they are missing
    std::size_t least_operands = 0;
    std::size_t most_operands = std::numeric_limits<std::size_t>::max();
};

struct command_line {
    std::vector<std::string> switches;                        // those given, in order
    std::vector<std::pair<std::string, std::string>> values;  // each valued option given, with its value
    std::vector<std::string> operands;
    // Set when the program is to end at once with this status: 0 once the usage is printed for
    // --help, 2 once a refusal is.
    std::optional<int> end_with;

    bool has(std::string_view option) const;
    // The value given last for `option`.
    std::optional<std::string> value(std::string_view option) const;
};

command_line read_command_line(int argc, const char* const* argv, const command_line_rules& rules);

// "PROGRAM: WHY" and the synopsis on the error stream; returns the status a refused command line
// ends with.
int refuse_command_line(const command_line_rules& rules, std::string_view why);

}  // namespace quillmere::tools
