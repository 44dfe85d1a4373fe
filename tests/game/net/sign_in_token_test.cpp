#include "game/net/sign_in_token.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/immutable_folder.hpp"
#include "tests/support/planted.hpp"
#include "tests/support/recorded_writes.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace net = quillmere::net;
namespace fs = std::filesystem;

// APPDATA pointed at a fresh folder for the test's length.
class token_file : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("APPDATA"))
            saved_ = old;
        ::setenv("APPDATA", folder_.str().c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("APPDATA", saved_->c_str(), 1);
        else
            ::unsetenv("APPDATA");
    }
    static std::string read_file(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    qm_test::temp_folder folder_;
    std::optional<std::string> saved_;
};

TEST_F(token_file, round_trip_keeps_exact_bytes_in_an_owner_only_file) {
    const fs::path expected = folder_.path() / "quillmere" / "token";
    EXPECT_EQ(fs::path(net::token_path()), expected);

    qm_test::recorded_writes disk;
    net::save_token("aaa.bbb.ccc", disk.ops());
    EXPECT_TRUE(disk.flushed_before_rename(expected.string())) << disk.listing();
    EXPECT_EQ(read_file(expected), "aaa.bbb.ccc") << "no line end, no header";
    EXPECT_EQ(net::load_token(), "aaa.bbb.ccc");
    EXPECT_EQ(mode_of(expected), 0600u);
    EXPECT_EQ(mode_of(expected.parent_path()) & 077, 0u) << "the folder holding the token is the owner's alone";
    EXPECT_FALSE(fs::exists(expected.string() + ".tmp"));

    net::save_token("second");
    EXPECT_EQ(net::load_token(), "second") << "one token: writing replaces";
    EXPECT_EQ(mode_of(expected), 0600u);

    net::forget_token();
    EXPECT_FALSE(fs::exists(expected));
    EXPECT_EQ(net::load_token(), "");
    net::forget_token();  // nothing to remove: nothing happens
}

TEST_F(token_file, the_token_is_owner_only_whatever_the_umask) {
    // A umask that would leave the owner no write bit: the file is still made readable and
    // writable by its owner alone (0400 would keep the next sign-in from replacing it).
    struct umask_kept {
        mode_t old = ::umask(0277);
        ~umask_kept() { ::umask(old); }
    } kept;
    const fs::path token = folder_.path() / "quillmere" / "token";
    for (const char* value : {"first", "second"}) {
        net::save_token(value);
        EXPECT_EQ(net::load_token(), value);
        EXPECT_EQ(mode_of(token), 0600u) << value;
    }
}

TEST_F(token_file, an_open_folder_is_closed_and_a_loose_file_replaced) {
    const fs::path dir = folder_.path() / "quillmere";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    folder_.write("quillmere/token", "old");
    fs::permissions(dir / "token", fs::perms::all);

    net::save_token("new");
    EXPECT_EQ(mode_of(dir) & 077, 0u);
    EXPECT_EQ(mode_of(dir / "token"), 0600u);
    EXPECT_EQ(net::load_token(), "new");
}

TEST_F(token_file, only_the_first_line_is_read) {
    struct row {
        std::string content;
        std::string loaded;
    };
    for (const row& r : {row{"first\r\nsecond", "first"}, row{"first\nsecond\n", "first"}, row{"", ""},
                         row{"\n", ""}, row{"mid\rdle", "mid\rdle"}, row{"end\r", "end"},
                         row{std::string(70000, 'x'), ""}, row{std::string(70000, 'x') + "\nshort", ""}}) {
        SCOPED_TRACE(r.content.substr(0, 20));
        folder_.write("quillmere/token", r.content);
        EXPECT_EQ(net::load_token(), r.loaded);
    }
}

TEST_F(token_file, a_folder_in_place_of_the_file_gives_nothing) {
    fs::create_directories(folder_.path() / "quillmere" / "token");
    EXPECT_EQ(net::load_token(), "");
    // A folder cannot be replaced: said, and left as it is.
    const std::string path = (folder_.path() / "quillmere" / "token").string();
    try {
        net::save_token("t");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "could not save the sign-in token " + path + ": Is a directory");
    }
    EXPECT_TRUE(fs::is_directory(folder_.path() / "quillmere" / "token"));
    EXPECT_FALSE(fs::exists(path + ".tmp")) << "the credential is not left beside it";
}

// What lies at the token's place, or at its temporary's, never holds the save nor carries the
// credential to a file elsewhere; a folder at either is left as it is, and nothing is saved.
TEST_F(token_file, nothing_at_the_file_or_its_temporary_holds_the_save_or_takes_the_token_elsewhere) {
    const fs::path token = folder_.path() / "quillmere" / "token";
    for (const char* at : {"token.tmp", "token"}) {
        for (const auto& way : qm_test::planted_ways) {
            SCOPED_TRACE(std::string(way.name) + " at " + at);
            fs::remove_all(token.parent_path());
            const qm_test::planted_at spot(token.parent_path() / at, way.what);
            if (way.what == qm_test::planted::folder) {
                EXPECT_THROW(net::save_token("aaa.bbb.ccc"), std::runtime_error);
                EXPECT_EQ(spot.planted_changed(), "") << "a folder is never removed";
                EXPECT_EQ(net::load_token(), "");
            } else {
                net::save_token("aaa.bbb.ccc");
                EXPECT_EQ(net::load_token(), "aaa.bbb.ccc");
                EXPECT_EQ(mode_of(token), 0600u);
                EXPECT_FALSE(fs::exists(fs::symlink_status(token.string() + ".tmp")));
            }
            EXPECT_EQ(spot.outside_changed(), "");
        }
    }
}

// What the system will not let change (`chattr +i`, which stops root too): the token file, the
// folder that holds it, a file at its temporary's name, the folder the token's folder is to be
// made in. A save and a removal that fail say which file and why, what can be told beforehand
// (why a saved token could not go) says the same reason, the old token stays whole, and no
// temporary holding a credential is left beside it.
TEST_F(token_file, what_the_system_will_not_change_is_said_with_its_reason) {
    struct row {
        const char* what;
        const char* immutable;  // relative to the user folder
        const char* saved;      // why a save fails, after "...<path>: "; the system's words when empty
        bool removable;         // the saved token can go
    };
    const std::string not_permitted = std::error_code(EPERM, std::generic_category()).message();
    const std::string blocked_temporary = "a file named token.tmp lies beside it and cannot be removed: " + not_permitted;
    const row rows[] = {
        {"the token file", "quillmere/token", "", false},
        {"the folder holding it", "quillmere", "", false},
        {"a file at the temporary's name", "quillmere/token.tmp", blocked_temporary.c_str(), true},
        {"the folder the token's folder is made in", ".", "", true},
    };
    const fs::path token = folder_.path() / "quillmere" / "token";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(token.parent_path());
        const bool no_folder = std::string(r.immutable) == ".";
        if (!no_folder) {
            net::save_token("old.saved.token");
            if (std::string(r.immutable).ends_with(".tmp")) folder_.write(r.immutable, "a left-over");
        }
        const fs::path fixed = folder_.path() / r.immutable;
        if (const int error = qm_test::set_immutable(fixed, true); error != 0) {
            std::cout << "skipped: no immutable files here: " << std::error_code(error, std::generic_category()).message() << "\n";
            return;
        }
        const qm_test::mutable_again undo{fixed};
        EXPECT_EQ(net::why_token_stays(), r.removable ? "" : not_permitted);

        try {
            net::save_token("new.token.x");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "could not save the sign-in token " + token.string() + ": " + (*r.saved ? r.saved : not_permitted));
        }
        EXPECT_EQ(net::load_token(), no_folder ? "" : "old.saved.token");
        EXPECT_EQ(fs::exists(fs::symlink_status(token.string() + ".tmp")), std::string(r.immutable).ends_with(".tmp"))
            << "no credential left beside it";

        if (r.removable) {
            EXPECT_NO_THROW(net::forget_token());
            EXPECT_EQ(net::load_token(), "");
            continue;
        }
        try {
            net::forget_token();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "could not remove the sign-in token " + token.string() + ": " + not_permitted);
        }
        EXPECT_EQ(net::load_token(), "old.saved.token");
    }
}

std::string b64url(const std::string& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int n = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        n += 8;
        while (n >= 6) {
            n -= 6;
            out.push_back(a[(bits >> n) & 63]);
        }
    }
    if (n > 0)
        out.push_back(a[(bits << (6 - n)) & 63]);
    return out;
}

std::string jwt(const std::string& claims) { return "eyJhbGciOiJIUzI1NiJ9." + b64url(claims) + ".c2ln"; }

TEST(token_claims, table) {
    struct row {
        std::string token;
        std::string subject;
        std::int64_t expiry;
        bool null_claims;
    };
    const row rows[] = {
        {jwt(R"({"sub":"ann","exp":1900000000})"), "ann", 1900000000, false},
        {jwt(R"({"sub":"Åsa ☃","exp":-5})"), "Åsa ☃", -5, false},
        {jwt(R"({"sub":"big","exp":9223372036854775807})"), "big", INT64_MAX, false},
        {jwt(R"({"sub":12,"exp":"1900000000"})"), "", 0, false},
        {jwt(R"({"exp":1.9e9})"), "", 0, false},
        {jwt(R"({"exp":1900000000.5})"), "", 0, false},
        {jwt(R"([1,2])"), "", 0, false},
        {jwt("42"), "", 0, false},
        {"nodots", "", 0, true},
        {"one.dot", "", 0, true},
        {"head..sig", "", 0, true},
        {"trailing.", "", 0, true},
        {jwt(R"({"sub":"ann"})") + ".more.dots", "ann", 0, false},
        {"h." + b64url(R"({"sub":"ann"})") + "==.s", "", 0, true},
        {"h." + b64url(R"({"sub":"ann"})").insert(3, "+") + ".s", "", 0, true},
        {"h." + b64url(R"({"sub":"ann"})").insert(3, " ") + ".s", "", 0, true},
        {"h." + b64url("{\"sub\":\"a") + ".s", "", 0, true},
        {"h." + b64url("{\"sub\":\"\xff\"}") + ".s", "", 0, true},
        {"h." + b64url(std::string(5000, '[')) + ".s", "", 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.token);
        EXPECT_EQ(net::token_subject(r.token), r.subject);
        EXPECT_EQ(net::token_expiry(r.token), r.expiry);
        EXPECT_EQ(net::token_payload(r.token).is_null(), r.null_claims);
    }
}

TEST(token_claims, expiry_decides_whether_a_saved_token_is_still_worth_using) {
    // The front screen uses a saved token only while its expiry is more than 60 s ahead.
    const std::int64_t now = 1'800'000'000;
    auto usable = [&](std::int64_t exp) {
        return net::token_expiry(jwt(R"({"exp":)" + std::to_string(exp) + "}")) > now + 60;
    };
    EXPECT_FALSE(usable(now + 60));
    EXPECT_TRUE(usable(now + 61));
}

}  // namespace
