/*
 * Checks the exact bytes the log functions put on standard output. The first two tests swap the
 * stream buffer of std::cout for one in memory and compare text. The last needs real concurrent
 * writes, so it points descriptor 1 at a file, runs two threads and reads the file back once the
 * descriptor is restored.
 */
#include "engine/core/log.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

// Captures std::cout for the lifetime of the object.
class capture_cout {
public:
    capture_cout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~capture_cout() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    // Declared before old_ so that it is already constructed when the initialiser of old_ takes
    // its rdbuf().
    std::ostringstream buffer_;
    std::streambuf* old_;
};

TEST(log, lines_are_coloured_and_joined_by_single_spaces) {
    struct row {
        std::string expected;
        std::string text;
    };
    std::vector<row> rows;
    {
        capture_cout c;
        orv::log_error("one");
        rows.push_back({"\033[31mone\033[0m\n", c.text()});
    }
    {
        capture_cout c;
        const std::string path = "levels/a b.json";
        const char* reason = "bad, very bad";
        orv::log_error("level: could not load", path, ":", reason);
        rows.push_back({"\033[31mlevel: could not load levels/a b.json : bad, very bad\033[0m\n", c.text()});
    }
    {
        // An empty argument still gets its separators, hence the two spaces between left and
        // right.
        capture_cout c;
        orv::log_warning("left", std::string(), "right");
        rows.push_back({"\033[33mleft  right\033[0m\n", c.text()});
    }
    {
        capture_cout c;
        orv::log_success("count", std::size_t{12}, 0.5f, -3);
        rows.push_back({"\033[32mcount 12 0.5 -3\033[0m\n", c.text()});
    }
    for (const auto& r : rows) {
        EXPECT_EQ(r.expected, r.text);
    }
}

// Streaming a null char pointer sets badbit in libstdc++, and a stream in that state drops
// everything after it; so both the state and a second line are checked.
TEST(log, null_c_string_does_not_silence_later_lines) {
    capture_cout c;
    const char* nothing = nullptr;
    orv::log_error("x:", nothing);
    orv::log_success("still here");
    EXPECT_TRUE(std::cout.good());
    EXPECT_NE(c.text().find("\033[32mstill here\033[0m\n"), std::string::npos);
}

// The launcher's update thread logs while the frame's scripted input answers a test on the same
// output (a file, as a test's runner gives it): every line reaches it whole, the log's and the
// script's, whatever the other thread wrote meanwhile.
TEST(log, lines_written_by_two_threads_at_once_each_come_whole) {
    qm_test::temp_folder dir;
    const std::string path = (dir.path() / "out.txt").string();
    constexpr int lines = 3000;
    // Empties both buffers before the switch, or earlier output would land in the file and count
    // as broken lines.
    std::cout.flush();
    std::fflush(stdout);
    const int kept = ::dup(1);
    ASSERT_GE(kept, 0);
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ASSERT_GE(::dup2(::fileno(file), 1), 0);
    {
        std::thread logger([] {
            for (int i = 0; i < lines; ++i) orv::log_success("launcher: line", i, "of the update thread");
        });
        for (int i = 0; i < lines; ++i) orv::say_line(std::cout, "scripted input: done ", i);
        logger.join();
    }
    // Must come before descriptor 1 is restored: lines still buffered would otherwise go to the
    // old output and be missing from the file.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(kept, 1);
    ::close(kept);
    std::fclose(file);

    std::ifstream in(path);
    std::set<std::string> expected;
    for (int i = 0; i < lines; ++i) {
        expected.insert("\033[32mlauncher: line " + std::to_string(i) + " of the update thread\033[0m");
        expected.insert("scripted input: done " + std::to_string(i));
    }
    std::size_t whole = 0;
    std::vector<std::string> broken;
    for (std::string line; std::getline(in, line);) {
        // Erasing makes each expected line count once, in whatever order the threads wrote; a
        // split, merged or repeated line matches nothing. Three samples are enough for the
        // message.
        if (expected.erase(line) == 1)
            ++whole;
        else if (broken.size() < 3)
            broken.push_back(line);
    }
    EXPECT_EQ(whole, 2u * lines);
    EXPECT_TRUE(broken.empty()) << "a line came in pieces: " << testing::PrintToString(broken);
}

}  // namespace
