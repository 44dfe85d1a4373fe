/*
 * Tests which addresses may be opened and how xdg-open is started for them. The address test swaps
 * in an opener that records what reaches it; the others run a real child process against a script
 * placed on PATH. Both PATH and the current folder belong to the whole process, so the tests that
 * change them put them back.
 */
#include "platform/web_page.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

namespace platform = quillmere::platform;
using namespace std::chrono_literals;

TEST(web_page, only_plain_web_addresses_are_opened) {
    struct row {
        std::string address;
        bool ok;
    };
    // The last row passes its length, 18 characters plus the NUL and x, because without it the
    // string would end at the NUL and become an openable address.
    const row rows[] = {
        {"https://q.example/game/sign-in?port=1&state=x", true},
        {"HTTP://q.example", true},
        {"https://q.example/a b", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"q.example", false},
        {"", false},
        {"https://q.example/\nx", false},
        {"https://q.example/\tx", false},
        {"https://q.example/\x7f", false},
        {std::string("https://q.example/\0x", 20), false},
    };
    std::vector<std::string> seen;
    auto previous = platform::set_web_page_opener([&](const std::string& a) {
        seen.push_back(a);
        return true;
    });
    for (const row& r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(platform::is_openable_web_address(r.address), r.ok);
        EXPECT_EQ(platform::open_web_page(r.address), r.ok);
    }
    // The opener holds a reference to seen, so it must be gone before this test returns.
    platform::set_web_page_opener(std::move(previous));
    // Only the three accepted rows reach the opener; a refused address never does.
    EXPECT_EQ(seen.size(), 3u);
}

// Counts direct children by the parent id in /proc, where a zombie still has its entry until it is
// waited for.
int children_of_this_process() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // Entries without a stat file, and processes that end during the scan, are skipped.
        if (!std::getline(in, line))
            continue;
        // pid (comm) state ppid ...; comm may hold spaces, so read after its closing bracket.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        // From "12 (a b) Z 7" this reads state Z and parent 7.
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid())
            ++count;
    }
    return count;
}

// A stand-in xdg-open on PATH that writes its arguments to a file.
class fake_xdg_open : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* p = std::getenv("PATH"))
            saved_path_ = p;
        out_ = folder_.path() / "args";
        // The script writes to a .part file and renames it, so wait_output never reads half a
        // line. It calls /bin/mv by full path because PATH holds only the bin folder.
        const auto script = folder_.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out_.string() +
                                                             ".part'\n/bin/mv '" + out_.string() + ".part' '" +
                                                             out_.string() + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("PATH", (folder_.path() / "bin").c_str(), 1);
    }
    void TearDown() override {
        if (saved_path_)
            ::setenv("PATH", saved_path_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    // Polls for up to 500 x 10 ms, about 5 seconds; nullopt then fails the caller's comparison.
    std::optional<std::string> wait_output() {
        for (int i = 0; i < 500; ++i) {
            if (std::filesystem::exists(out_)) {
                std::ifstream in(out_);
                std::stringstream s;
                s << in.rdbuf();
                return s.str();
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    qm_test::temp_folder folder_;
    std::filesystem::path out_;
    std::optional<std::string> saved_path_;
};

TEST_F(fake_xdg_open, the_address_is_one_argument_and_no_child_is_left_behind) {
    // A shell reading this address would split it or run the substitutions, changing the count or
    // the text.
    const std::string address = "https://q.example/?a=1;touch x&b=$(id)`id` 'q'";
    ASSERT_TRUE(platform::start_xdg_open(address));
    EXPECT_EQ(wait_output(), "1|" + address + "|");
    // Once it has ended, no child of ours is left, zombie or not.
    bool none_left = false;
    for (int i = 0; i < 500 && !none_left; ++i) {
        none_left = children_of_this_process() == 0;
        if (!none_left)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(none_left);
}

TEST_F(fake_xdg_open, no_program_means_false) {
    ::setenv("PATH", (folder_.path() / "nowhere").c_str(), 1);
    EXPECT_FALSE(platform::start_xdg_open("https://q.example/"));
    // An empty PATH entry is not the current folder.
    ::setenv("PATH", ":", 1);
    std::error_code ec;
    const auto here = std::filesystem::current_path();
    // The script sits in this folder, so a lookup that took an empty entry as the current folder
    // would find it.
    std::filesystem::current_path(folder_.path() / "bin");
    EXPECT_FALSE(platform::start_xdg_open("https://q.example/"));
    std::filesystem::current_path(here, ec);
}

}  // namespace
