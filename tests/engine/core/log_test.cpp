#include "engine/core/log.hpp"

#include <cstddef>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Captures std::cout for the lifetime of the object.
class capture_cout {
public:
    capture_cout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~capture_cout() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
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

TEST(log, null_c_string_does_not_silence_later_lines) {
    capture_cout c;
    const char* nothing = nullptr;
    orv::log_error("x:", nothing);
    orv::log_success("still here");
    EXPECT_TRUE(std::cout.good());
    EXPECT_NE(c.text().find("\033[32mstill here\033[0m\n"), std::string::npos);
}

}  // namespace
