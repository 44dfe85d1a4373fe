#pragma once
// The game's console lines, kept also in a file in the user folder: a player who started the game
// without a console (from a desktop or a store) finds there why it ended. The file holds the
// last run, a restart in place going on in it, without colour codes, and stops at a few MiB. It is
// only ever a regular file of this user's with no other name: anything else at its place (a FIFO,
// a link, a folder, a hard link to a file elsewhere) is left as it is, and one console line says
// why no log is kept.
#include <filesystem>
#include <memory>
#include <streambuf>

namespace quillmere {

// The log's name in the user folder.
inline constexpr const char* game_log_name = "quillmere-online.log";
// What one run may put in it; past that one line says the rest went to the console alone.
inline constexpr std::size_t game_log_most_bytes = std::size_t{4} << 20;

class game_log {
public:
    // From now on every line std::cout takes also goes to `file`, emptied first unless `go_on`.
    // When the file cannot be opened, or is not the game's own, the console alone keeps them.
    game_log(const std::filesystem::path& file, bool go_on);
    ~game_log();
    game_log(const game_log&) = delete;
    game_log& operator=(const game_log&) = delete;

    bool open() const;

private:
    class tee;
    std::unique_ptr<tee> tee_;
    std::streambuf* console_ = nullptr;
};

}  // namespace quillmere
