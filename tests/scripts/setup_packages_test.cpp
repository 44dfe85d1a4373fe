// The set-up installs what the scripts run: every command a script of scripts/ calls by name (not a
// shell builtin, a function of its own or a path of ours) is a file of a package in scripts/setup's
// list, of an installed package that provides a listed name, or of a package every Debian system
// has (Essential, or of Priority required). The scripts are read with shfmt's parser, as bash
// reads them; each command's file is looked up on PATH and its package asked of dpkg.
//
// And it installs exactly what is missing: scripts/setup itself, run over a dpkg database of our
// making (stand-ins for dpkg-query and apt-get first on PATH), asks apt-get for the listed
// packages that neither are installed nor have an installed package that provides them.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/scripts/script_runs.hpp"
#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

using qm_test::scripts::joined;
using qm_test::scripts::lines_of;
using qm_test::scripts::on_path;
using qm_test::scripts::program_output;
using qm_test::scripts::run;

// A word written as one plain literal ("npm", "/usr/bin/time"); empty for anything expanded or quoted.
std::string literal(const nlohmann::json& word) {
    const auto& parts = word.value("Parts", nlohmann::json::array());
    if (parts.size() != 1 || parts[0].value("Type", "") != "Lit") return {};
    return parts[0].value("Value", "");
}

// Commands that run the command they are given: the first plain word after their options.
const std::set<std::string> wrappers = {"command", "exec", "env", "sudo", "timeout", "xvfb-run", "time", "/usr/bin/time"};

struct script_reading {
    std::set<std::string> commands;
    std::set<std::string> functions;
    std::map<std::string, std::vector<std::string>> arrays;  // each array assigned by literal words
};

void read_node(const nlohmann::json& node, script_reading& into) {
    if (node.is_array()) {
        for (const auto& child : node) read_node(child, into);
        return;
    }
    if (!node.is_object()) return;
    const std::string type = node.value("Type", "");
    if (type == "FuncDecl") into.functions.insert(node["Name"].value("Value", ""));
    if (type == "CallExpr") {
        for (const auto& assign : node.value("Assigns", nlohmann::json::array())) {
            if (!assign.contains("Array")) continue;
            auto& words = into.arrays[assign["Name"].value("Value", "")];
            for (const auto& element : assign["Array"].value("Elems", nlohmann::json::array())) {
                if (element.contains("Value")) words.push_back(literal(element["Value"]));
            }
        }
        const auto& args = node.value("Args", nlohmann::json::array());
        std::string command = args.empty() ? "" : literal(args[0]);
        for (std::size_t i = 1; wrappers.count(command) != 0 && i < args.size(); ++i) {
            const std::string word = literal(args[i]);
            if (word.empty() || word[0] == '-' || word.find('=') != std::string::npos ||
                std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                continue;
            into.commands.insert(word);
            break;
        }
        if (!command.empty()) into.commands.insert(command);
    }
    for (const auto& [key, child] : node.items()) {
        if (key != "Pos" && key != "End") read_node(child, into);
    }
}

script_reading read_script(const fs::path& script) {
    const program_output parsed = run({on_path("shfmt").string(), "--to-json"}, script);
    EXPECT_EQ(0, parsed.status) << "shfmt could not read " << script;
    script_reading reading;
    read_node(nlohmann::json::parse(parsed.out, nullptr, false), reading);
    return reading;
}

// The scripts of `folder`: each file that starts with a shell's #! line, and each "*.bash" file,
// which scripts source.
std::vector<fs::path> scripts(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string text = qm_test::read_file(entry.path());
        const std::string first = text.substr(0, text.find('\n'));
        if ((first.starts_with("#!") && (first.ends_with("bash") || first.ends_with("/sh"))) || entry.path().extension() == ".bash")
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The names a file of the system is known by to dpkg: as found, resolved, and without the /usr of
// a merged /usr (dpkg knows /bin/cp where PATH finds /usr/bin/cp).
std::vector<std::string> dpkg_names(const fs::path& file) {
    std::vector<std::string> names;
    for (const fs::path& p : {file, fs::weakly_canonical(file)}) {
        const std::string s = p.string();
        names.push_back(s);
        if (s.starts_with("/usr/bin/") || s.starts_with("/usr/sbin/")) names.push_back(s.substr(4));
    }
    return names;
}

// What is wrong with the commands the scripts of `folder` run, one line each, when the set-up
// installs `listed`.
std::vector<std::string> unmet_commands(const fs::path& folder, const std::vector<std::string>& listed) {
    // Which command each script runs, and where it is.
    std::set<std::string> shell_words;
    for (const auto& line : lines_of(run({on_path("bash").string(), "-c", "compgen -b; compgen -k"}).out)) shell_words.insert(line);
    EXPECT_TRUE(shell_words.count("cd") && shell_words.count("if")) << "bash listed no builtins";
    std::map<std::string, std::set<std::string>> runners;  // command -> the scripts that run it
    std::map<fs::path, script_reading> readings;
    std::set<std::string> sourced_functions;  // defined in a file the scripts source, for any of them
    for (const fs::path& script : scripts(folder)) {
        readings[script] = read_script(script);
        if (script.extension() == ".bash") sourced_functions.insert(readings[script].functions.begin(), readings[script].functions.end());
    }
    for (const auto& [script, reading] : readings) {
        EXPECT_FALSE(reading.commands.empty()) << script;
        for (const std::string& command : reading.commands) {
            if (shell_words.count(command) || reading.functions.count(command) || sourced_functions.count(command)) continue;
            if (command.find('/') != std::string::npos && command[0] != '/') continue;  // a path of ours
            runners[command].insert(script.filename().string());
        }
    }

    // Each file's packages, as dpkg knows them.
    std::map<std::string, fs::path> files;
    std::vector<std::string> query{on_path("dpkg").string(), "-S"};
    std::vector<std::string> problems;
    for (const auto& [command, by] : runners) {
        const fs::path file = on_path(command);
        if (file.empty()) {
            problems.push_back(command + " (run by " + *by.begin() + ") is not installed");
            continue;
        }
        files[command] = file;
        for (const auto& name : dpkg_names(file)) query.push_back(name);
    }
    std::map<std::string, std::set<std::string>> owners;  // file -> packages
    for (const std::string& line : lines_of(run(query).out)) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos || line.starts_with("diversion ")) continue;
        std::istringstream packages(line.substr(0, colon));
        for (std::string package; std::getline(packages >> std::ws, package, ',');) {
            owners[line.substr(colon + 2)].insert(package.substr(0, package.find(':')));
        }
    }

    // What every package installed here provides, and which every system has.
    std::set<std::string> wanted(listed.begin(), listed.end());
    std::set<std::string> meets;  // packages that are, or provide, a listed one, or that every system has
    for (const std::string& line :
         lines_of(run({on_path("dpkg-query").string(), "-W", "-f=${Package}\t${Essential}\t${Priority}\t${Provides}\n"}).out)) {
        std::istringstream fields(line);
        std::string package, essential, priority, provides;
        std::getline(fields, package, '\t');
        std::getline(fields, essential, '\t');
        std::getline(fields, priority, '\t');
        std::getline(fields, provides);
        bool ok = wanted.count(package) || essential == "yes" || priority == "required";
        std::istringstream names(provides);
        for (std::string name; std::getline(names >> std::ws, name, ',');) ok = ok || wanted.count(name.substr(0, name.find(' ')));
        if (ok) meets.insert(package);
    }

    for (const auto& [command, file] : files) {
        std::set<std::string> from;
        for (const auto& name : dpkg_names(file)) from.insert(owners[name].begin(), owners[name].end());
        const bool met = std::any_of(from.begin(), from.end(), [&](const std::string& p) { return meets.count(p) != 0; });
        if (met) continue;
        std::string packages;
        for (const auto& p : from) packages += (packages.empty() ? "" : ", ") + p;
        problems.push_back(command + " (run by " + *runners[command].begin() + ") is " + file.string() + ", of " +
                           (packages.empty() ? std::string("no package") : packages) + ", which scripts/setup does not install");
    }
    return problems;
}

TEST(setup_packages, every_command_the_scripts_run_comes_from_a_package_the_setup_installs) {
    ASSERT_FALSE(on_path("shfmt").empty()) << "shfmt is not installed (scripts/setup installs it)";
    ASSERT_FALSE(on_path("dpkg").empty()) << "not a Debian system";
    const script_reading setup = read_script(fs::path(QM_SOURCE_DIR) / "scripts" / "setup");
    const std::vector<std::string>& listed = setup.arrays.count("packages") ? setup.arrays.at("packages") : std::vector<std::string>{};
    ASSERT_FALSE(listed.empty()) << "no packages=( ... ) list read from scripts/setup";
    EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), std::string())) << "a package written as other than a plain word";
    const auto problems = unmet_commands(fs::path(QM_SOURCE_DIR) / "scripts", listed);
    EXPECT_TRUE(problems.empty()) << joined(problems, "\n");
}

// The checker on folders of its own, each holding one script (or a file that is not one) and a
// list of what the set-up installs: each is judged as the scripts are. The commands are ones
// scripts/setup installs or every Debian system has: shfmt (Priority optional), ls (of coreutils,
// Essential), mawk (Priority required), git (which provides git-core), and xvfb-run (of xvfb).
TEST(setup_packages, each_kind_of_command_is_judged) {
    ASSERT_FALSE(on_path("shfmt").empty()) << "shfmt is not installed (scripts/setup installs it)";
    ASSERT_FALSE(on_path("xvfb-run").empty()) << "xvfb is not installed (scripts/setup installs it)";
    struct row {
        const char* file;  // what the script holds
        std::vector<std::string> listed;
        const char* unmet;  // the command said to be unmet; none when empty
    };
    const row rows[] = {
        {"#!/usr/bin/env bash\nshfmt --help\n", {}, "shfmt"},
        {"#!/usr/bin/env bash\nshfmt --help\n", {"shfmt"}, ""},
        {"#!/bin/sh\nshfmt --help\n", {}, "shfmt"},
        {"shfmt --help\n", {}, ""},  // no #! line: not a script
        {"#!/usr/bin/env bash\nls /\n", {}, ""},             // of an Essential package
        {"#!/usr/bin/env bash\nmawk 1 /dev/null\n", {}, ""}, // of a required one
        {"#!/usr/bin/env bash\ngit --version\n", {}, "git"},
        {"#!/usr/bin/env bash\ngit --version\n", {"git-core"}, ""},  // git provides it
        {"#!/usr/bin/env bash\nno-such-command-anywhere\n", {}, "no-such-command-anywhere"},
        {"#!/usr/bin/env bash\n/usr/bin/shfmt --help\n", {}, "/usr/bin/shfmt"},  // a path of the system
        {"#!/usr/bin/env bash\n./no-such/tool\n", {}, ""},   // a path of ours
        {"#!/usr/bin/env bash\n\"$root/tool\" x\nls\n", {}, ""}, // expanded: of ours
        {"#!/usr/bin/env bash\ncd / && echo x\nif true; then :; fi\n", {}, ""},  // builtins and keywords
        {"#!/usr/bin/env bash\nlook() { ls; }\nlook\n", {}, ""},  // a function of its own
        {"#!/usr/bin/env bash\nsource \"$root/shared.bash\"\nshared_look\n", {}, ""},  // one of a file it sources
        {"#!/usr/bin/env bash\nlooking_elsewhere\n", {}, "looking_elsewhere"},
        // What a wrapper runs is judged too: the first plain word past its options, settings and counts.
        {"#!/usr/bin/env bash\nenv LC_ALL=C shfmt --help\n", {}, "shfmt"},
        {"#!/usr/bin/env bash\nenv LC_ALL=C ls\n", {}, ""},
        {"#!/usr/bin/env bash\ntimeout 5 shfmt --help\n", {}, "shfmt"},
        {"#!/usr/bin/env bash\ntimeout 5 ls\n", {}, ""},
        {"#!/usr/bin/env bash\nexec shfmt --help\n", {}, "shfmt"},
        {"#!/usr/bin/env bash\nxvfb-run -a shfmt --help\n", {"xvfb"}, "shfmt"},
        {"#!/usr/bin/env bash\nxvfb-run -a ls\n", {"xvfb"}, ""},
        {"#!/usr/bin/env bash\nxvfb-run -a ls\n", {}, "xvfb-run"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        qm_test::temp_folder folder;
        folder.write("script", r.file);
        // A file the scripts source: its function is theirs, and what it runs is judged too.
        folder.write("shared.bash", "shared_look() { ls; }\n");
        const auto problems = unmet_commands(folder.path(), r.listed);
        if (*r.unmet == '\0') {
            EXPECT_TRUE(problems.empty()) << joined(problems, "\n");
        } else {
            EXPECT_EQ(1u, problems.size()) << joined(problems, "\n");
            if (!problems.empty()) {
                EXPECT_EQ(0u, problems[0].find(std::string(r.unmet) + " (run by script) ")) << problems[0];
            }
        }
    }
    // What a sourced file runs is judged as a script's.
    qm_test::temp_folder folder;
    folder.write("shared.bash", "shfmt --help\n");
    const auto problems = unmet_commands(folder.path(), {});
    ASSERT_EQ(1u, problems.size()) << joined(problems, "\n");
    EXPECT_EQ(0u, problems[0].find("shfmt (run by shared.bash) ")) << problems[0];
}

// dpkg-query -W over a database of our making: FOLDER/status holds one package a line, "STATUS<tab>
// NAME<tab>PROVIDES", STATUS in dpkg's words ("install ok installed"). It writes each as the
// format asks; a field it does not know fails the run rather than read as empty.
const char* const dpkg_query_stand_in = R"sh(#!/usr/bin/env bash
set -euo pipefail
format='${binary:Package}\t${Version}\n'
show=0
while (($#)); do
  case "$1" in
    -W | --show) show=1 ;;
    -f | --showformat) shift; format="$1" ;;
    -f=* | --showformat=*) format="${1#*=}" ;;
    *) echo "dpkg-query (stand-in): cannot take $1" >&2; exit 2 ;;
  esac
  shift
done
((show)) || { echo "dpkg-query (stand-in): only -W" >&2; exit 2; }
declare -A want_letter=([unknown]=u [install]=i [hold]=h [deinstall]=r [purge]=p)
declare -A state_letter=([not-installed]=n [config-files]=c [half-installed]=H [unpacked]=U
  [half-configured]=F [triggers-awaited]=W [triggers-pending]=t [installed]=i)
while IFS=$'\t' read -r status name provides; do
  read -r want flag state <<<"$status"
  abbrev="${want_letter[$want]}${state_letter[$state]}"
  if [[ "$flag" == ok ]]; then abbrev+=' '; else abbrev+=R; fi
  line="$format"
  line="${line//'${db:Status-Abbrev}'/"$abbrev"}"
  line="${line//'${Status}'/"$status"}"
  line="${line//'${db:Status-Want}'/"$want"}"
  line="${line//'${db:Status-Status}'/"$state"}"
  line="${line//'${binary:Package}'/"$name"}"
  line="${line//'${Package}'/"$name"}"
  line="${line//'${Provides}'/"$provides"}"
  if [[ "$line" == *'${'* ]]; then echo "dpkg-query (stand-in): a field it does not know in $format" >&2; exit 2; fi
  printf '%b' "$line"
done <"$(dirname "$0")/status"
)sh";

// A dpkg database: every listed package installed, then the row's changes: a package's line
// replaced ("" removes it) or one added.
struct database_case {
    const char* what;
    std::map<std::string, std::string> changes;  // package -> "STATUS\tPROVIDES", or "" for none
    std::set<std::string> missing;              // what apt-get is to be asked for
};

TEST(setup_packages, the_setup_asks_apt_get_for_exactly_what_is_missing) {
    ASSERT_FALSE(on_path("shfmt").empty()) << "shfmt is not installed (scripts/setup installs it)";
    const script_reading setup = read_script(fs::path(QM_SOURCE_DIR) / "scripts" / "setup");
    const std::vector<std::string> listed = setup.arrays.count("packages") ? setup.arrays.at("packages") : std::vector<std::string>{};
    for (const char* used : {"npm", "cmake", "xvfb"})
        ASSERT_NE(listed.end(), std::find(listed.begin(), listed.end(), used)) << used << " is not in scripts/setup's list";

    const std::string installed = "install ok installed";
    const std::string kept_settings = "deinstall ok config-files";
    const database_case cases[] = {
        {"every one installed", {}, {}},
        {"one missing", {{"xvfb", ""}}, {"xvfb"}},
        {"one provided by an installed package", {{"npm", ""}, {"nodejs", installed + "\tnodejs-doc, npm (= 10.8.2)"}}, {}},
        {"one removed, its settings kept", {{"cmake", kept_settings + "\t"}}, {"cmake"}},
        {"one provided by a removed package", {{"npm", ""}, {"nodejs", kept_settings + "\tnpm (= 10.8.2)"}}, {"npm"}},
    };
    for (const database_case& c : cases) {
        SCOPED_TRACE(c.what);
        qm_test::temp_folder root;
        // The script itself, under a folder of its own: what it fetches beside itself lands there.
        fs::create_directories(root.path() / "scripts");
        fs::create_symlink(fs::path(QM_SOURCE_DIR) / "scripts" / "setup", root.path() / "scripts" / "setup");
        std::string status;
        for (const std::string& package : listed) {
            if (!c.changes.count(package)) status += installed + "\t" + package + "\t\n";
        }
        for (const auto& [package, line] : c.changes) {
            if (!line.empty()) status += line.substr(0, line.find('\t')) + "\t" + package + line.substr(line.find('\t')) + "\n";
        }
        root.write("bin/status", status);
        for (const auto& [name, text] : {std::pair{"dpkg-query", dpkg_query_stand_in}, std::pair{"apt-get", qm_test::scripts::apt_get_stand_in},
                                         std::pair{"sudo", qm_test::scripts::sudo_stand_in}, std::pair{"npm", qm_test::scripts::npm_stand_in}}) {
            qm_test::scripts::write_stand_in(root.path() / "bin", name, text);
        }
        const char* path = std::getenv("PATH");
        const program_output ran =
            run({(root.path() / "scripts" / "setup").string()}, {}, {"PATH=" + (root.path() / "bin").string() + ":" + (path ? path : "")});
        EXPECT_EQ(0, ran.status) << ran.out;

        std::set<std::string> asked;
        std::size_t installs = 0;
        for (const std::string& line : lines_of(qm_test::read_file(root.path() / "bin" / "apt-get.calls"))) {
            std::istringstream words(line);
            std::string word;
            while (words >> word && word != "install") {
            }
            if (!words) continue;
            ++installs;
            while (words >> word) {
                if (word[0] != '-') asked.insert(word);
            }
        }
        EXPECT_EQ(c.missing.empty() ? 0u : 1u, installs);
        EXPECT_EQ(c.missing, asked);
    }
}

}  // namespace
