// The real quillmere-launcher in a folder whose shader files are not all there to read: a file
// missing, a folder in a file's place, a file the disk will not read (through the fault library).
// It names the file and the system's reason on one red line, once, says nothing of the empty
// text's compile errors, and runs on to its end. A file that is there but not GLSL gets the
// driver's log a line at a time, each whole: no colour's reset stands on a line of its own.
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/folder_holders.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

struct shader_case {
    const char* what;
    const char* file;  // below the program folder
    int open_fails;    // the errno every open of the file fails with; 0: the file is left as made
    const char* made;  // "missing", "folder" or the file's text
    std::string line;  // the one line that names it; empty: the driver's log is said instead
};

std::vector<shader_case> shader_cases() {
    const auto red = [](const std::string& text) { return "\033[31m" + text + "\033[0m\n"; };
    return {
        {"a missing file", "shader/default_vert.glsl", 0, "missing",
         red("shader: could not read shader/default_vert.glsl: No such file or directory")},
        {"a folder in a file's place", "shader/default_frag.glsl", 0, "folder",
         red("shader: could not read shader/default_frag.glsl: Is a directory")},
        {"a file the disk will not read", "shader/ui_vert.glsl", EACCES, nullptr,
         red("shader: could not read shader/ui_vert.glsl: Permission denied")},
        {"a file the disk fails to read", "shader/default_vert.glsl", EIO, nullptr,
         red("shader: could not read shader/default_vert.glsl: Input/output error")},
        {"a file that is not GLSL", "shader/default_vert.glsl", 0, "this is not glsl\n", {}},
    };
}

TEST(launcher_process, a_shader_file_it_cannot_read_is_named_once_with_the_reason) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    ASSERT_TRUE(fs::exists(qm_test::file_faults_library())) << "built beside the tests";
    for (const shader_case& c : shader_cases()) {
        SCOPED_TRACE(c.what);
        qm_test::temp_folder dir, logs;
        qm_test::place_launcher(dir.path());
        qm_test::place_game_files(dir.path());
        const fs::path file = dir.path() / c.file;
        std::vector<std::string> env;
        if (c.open_fails != 0) {
            env = qm_test::faults_watching(dir.path(), {});
            env.push_back("QM_FAULTS_OPEN_FAILS=" + std::string(c.file));
            env.push_back("QM_FAULTS_ERRNO=" + std::to_string(c.open_fails));
        } else {
            fs::remove(file);
            if (std::string(c.made) == "folder") fs::create_directory(file);
            else if (std::string(c.made) != "missing") dir.write(c.file, c.made);
        }

        const fs::path log = logs.path() / "launcher.log";
        qm_test::launcher_run launcher(dir.path(), log, env);
        ASSERT_TRUE(launcher.started());
        // It knows no website: it settles at once, and has built its shaders long before.
        EXPECT_EQ(launcher.final_status(), "This copy of the game does not know where the website is.") << launcher.output();
        EXPECT_EQ(launcher.quit(), 0) << launcher.output();
        const std::string output = qm_test::file_text(log);
        if (!c.line.empty()) {
            EXPECT_EQ(qm_test::count_of(output, c.line), 1u) << output;
            EXPECT_EQ(qm_test::count_of(output, c.file), 1u) << output;
            EXPECT_EQ(qm_test::count_of(output, "error compiling"), 0u) << output;
            EXPECT_EQ(qm_test::count_of(output, "error linking"), 0u) << output;
        } else {
            EXPECT_NE(qm_test::count_of(output, "\033[31merror compiling vertex 0:1(1): "), 0u) << output;
        }
        // Every coloured line ends in its colour's reset; none is the reset alone.
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.find('\033') == std::string::npos) continue;
            EXPECT_TRUE(line.starts_with("\033[3") && line.ends_with("\033[0m") && line.size() > 9) << '"' << line << '"';
        }
    }
}

}  // namespace
