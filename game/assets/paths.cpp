#include "game/assets/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/program_file.hpp"

namespace quillmere {

namespace {

namespace fs = std::filesystem;

// A variable that is set to an empty text counts as unset.
const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

fs::path home_folder() {
    if (const char* home = env("HOME")) return home;
    // No HOME (a service account, a stripped environment): ask the user database.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return {};
}

fs::path user_base_folder() {
    if (const char* appdata = env("APPDATA")) return appdata;
    // The XDG rules ignore a relative value.
    if (const char* xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute()) return xdg;
    if (fs::path home = home_folder(); !home.empty()) return home / ".config";
    return program_directory();
}

}  // namespace

fs::path program_directory() {
    const fs::path& program = platform::program_path();
    if (program.empty() || !program.has_parent_path()) return fs::current_path();
    return program.parent_path();
}

void enter_program_directory() {
    std::error_code ec;
    fs::current_path(program_directory(), ec);
}

fs::path settings_folder() {
    fs::path folder = user_base_folder() / "quillmere";
    std::error_code ec;
    // The folder holds the saved sign-in token: only its owner may look inside.
    if (fs::create_directories(folder, ec)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return folder;
}

std::string settings_file_path() { return (settings_folder() / "settings.json").string(); }

std::string default_settings_file_path() { return (program_directory() / "settings.default.json").string(); }

}  // namespace quillmere
