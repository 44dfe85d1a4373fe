/*
 * Checks that the program finds its own folder and picks the right per-user settings folder. Both
 * tests change state shared by the whole process, the working directory in one and environment
 * variables in the other, so each puts back what it changed. scoped_env does that for the
 * variables; the working directory is restored by hand.
 */
#include "game/assets/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and puts them back afterwards.
class scoped_env {
public:
    void set(const char* name, const char* value) {
        // Only the value from before the first change is kept. The table below sets each variable
        // five times, and saving again would store the test's own value.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~scoped_env() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(paths, the_program_folder_holds_the_running_program) {
    const fs::path folder = quillmere::program_directory();
    EXPECT_TRUE(folder.is_absolute());
    // The file looked for is the test program itself, so this name has to match the built
    // executable.
    EXPECT_TRUE(fs::exists(folder / "test_game_assets")) << folder;
    EXPECT_EQ(quillmere::default_settings_file_path(), (folder / "settings.default.json").string());

    // Started from elsewhere, the program still finds the files beside it.
    qm_test::temp_folder elsewhere;
    const fs::path previous = fs::current_path();
    fs::current_path(elsewhere.path());
    quillmere::enter_program_directory();
    const fs::path now = fs::current_path();
    fs::current_path(previous);
    EXPECT_TRUE(fs::equivalent(now, folder));
}

TEST(paths, the_user_folder_follows_appdata_then_xdg_then_home) {
    // Declared before env, so the variables are restored before these folders are deleted.
    qm_test::temp_folder appdata, xdg, home;
    scoped_env env;
    struct row {
        const char* why;
        const char* appdata;
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    const std::string a = appdata.str(), x = xdg.str(), h = home.str();
    const row rows[] = {
        {"APPDATA wins", a.c_str(), x.c_str(), h.c_str(), appdata.path() / "quillmere"},
        {"empty APPDATA counts as unset", "", x.c_str(), h.c_str(), xdg.path() / "quillmere"},
        {"XDG_CONFIG_HOME next", nullptr, x.c_str(), h.c_str(), xdg.path() / "quillmere"},
        {"a relative XDG_CONFIG_HOME is ignored", nullptr, "relative/config", h.c_str(),
         home.path() / ".config" / "quillmere"},
        {"then ~/.config", nullptr, nullptr, h.c_str(), home.path() / ".config" / "quillmere"},
    };
    for (const auto& r : rows) {
        env.set("APPDATA", r.appdata);
        env.set("XDG_CONFIG_HOME", r.xdg);
        env.set("HOME", r.home);
        // Must be absent beforehand, or the check for creation below would prove nothing.
        EXPECT_FALSE(fs::exists(r.expected)) << r.why;
        EXPECT_EQ(quillmere::settings_folder(), r.expected) << r.why;
        EXPECT_TRUE(fs::is_directory(r.expected)) << r.why << ": created on first use";
        // Mode 0700: the owner has full access and nobody else has any.
        EXPECT_EQ(fs::status(r.expected).permissions() & fs::perms::all, fs::perms::owner_all) << r.why;
        // A second call leaves the folder and what is in it as they are.
        std::ofstream(r.expected / "keep.txt") << "x";
        EXPECT_EQ(quillmere::settings_file_path(), (r.expected / "settings.json").string()) << r.why;
        EXPECT_TRUE(fs::exists(r.expected / "keep.txt")) << r.why;
        // Several rows expect the same folder, so it has to go before the next one.
        fs::remove_all(r.expected);
    }
}

}  // namespace
