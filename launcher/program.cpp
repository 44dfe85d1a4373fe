#include "launcher/program.hpp"

#include <ctime>
#include <system_error>

#include "launcher/stage.hpp"
#include "platform/process.hpp"

namespace quillmere::launcher {

void remove_leftovers(const std::filesystem::path& program_folder) {
    for (const auto name : leftover_names) {
        std::error_code ec;
        // Removes a file, a link itself or an empty folder; a folder with contents fails and stays.
        std::filesystem::remove(program_folder / name, ec);
    }
}

bool start_game(const std::filesystem::path& program_folder, platform::folder_lock& folder_lock) {
    // An absolute path from the program folder, not from whatever the current folder is.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(program_folder, ec);
    if (ec) return false;
    // The game takes the folder shared as it starts: ours turns shared first, so the game never
    // waits for this launcher, and no other launcher gets in between until the game has it.
    // Lost to another launcher meanwhile: that one is updating, so the game does not start.
    if (folder_lock.held() && folder_lock.change_to(platform::lock_kind::shared) != platform::lock_outcome::taken) return false;
    if (platform::start_process({(folder / game_program_name).string(), {}, folder.string(), false})) return true;
    // This launcher stays open: it holds the folder alone again.
    if (folder_lock.held()) folder_lock.change_to(platform::lock_kind::exclusive);
    return false;
}

bool winter_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local)) return false;
    return is_winter(local.tm_mon + 1, local.tm_mday);
}

}  // namespace quillmere::launcher
