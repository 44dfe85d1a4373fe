#pragma once
// An update's journal, left by a kill, then spoiled before the next start as a disk fault, a file
// system that lost its last writes or a player's clean-up can leave it; and the player's files
// looked for by their bytes anywhere in the program folder afterwards. The launcher tests run the
// same ways in process (at every kill point) and through the real programs.
//
//   qm_test::spoil(folder, qm_test::spoiled::cut_in_half, outside);
//   EXPECT_EQ(qm_test::lost_by_bytes(folder, {{"data/new00", "the player's"}}), "");
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/assets/update_left.hpp"
#include "tests/support/release_fixture.hpp"

namespace qm_test {

enum class spoiled { cut_in_half, emptied, garbage, null, removed, only_as_new, a_folder, too_long, a_link, a_fifo, only_its_record };

struct spoiled_way {
    std::string name;  // for a test's name
    spoiled how;
    std::size_t every = 1;  // every how many kill points it is tried at, where a test tries many
};
inline void PrintTo(const spoiled_way& way, std::ostream* out) { *out << way.name; }

// Every way, each tried at every `every[i]`th kill point (1 where `every` is short).
inline std::vector<spoiled_way> spoiled_ways(const std::vector<std::size_t>& every = {}) {
    const std::pair<const char*, spoiled> all[] = {
        {"cut_in_half", spoiled::cut_in_half},           {"removed", spoiled::removed},
        {"a_folder_in_its_place", spoiled::a_folder},    {"too_long_to_read", spoiled::too_long},
        {"emptied", spoiled::emptied},                   {"garbage", spoiled::garbage},
        {"null", spoiled::null},                         {"only_as_journal_json_new", spoiled::only_as_new},
        {"a_link_in_its_place", spoiled::a_link},        {"a_fifo_in_its_place", spoiled::a_fifo},
        {"only_its_record_named", spoiled::only_its_record},
    };
    std::vector<spoiled_way> ways;
    for (std::size_t i = 0; i < std::size(all); ++i) ways.push_back({all[i].first, all[i].second, i < every.size() ? every[i] : 1});
    return ways;
}

// The journal in `folder`'s staging folder spoiled so; `outside` is a folder elsewhere, for a link.
inline void spoil(const std::filesystem::path& folder, spoiled how, const std::filesystem::path& outside) {
    namespace fs = std::filesystem;
    const fs::path journal = folder / ".update" / "journal.json";
    const std::string text = file_text(journal);
    const auto clear = [&] {
        fs::remove_all(journal);
        fs::create_directories(journal.parent_path());
    };
    const auto replace = [&](const std::string& with) {
        clear();
        std::ofstream(journal, std::ios::binary) << with;
    };
    switch (how) {
        case spoiled::cut_in_half: replace(text.substr(0, text.size() / 2)); break;
        case spoiled::emptied: replace(""); break;
        case spoiled::garbage: replace(std::string("\x8f\x02garbage\xff{[", 12)); break;
        case spoiled::null: replace("null"); break;
        case spoiled::removed: fs::remove_all(journal); break;
        case spoiled::only_as_new:
            if (fs::exists(journal)) fs::rename(journal, journal.parent_path() / "journal.json.new");
            break;
        case spoiled::a_folder:
            clear();
            fs::create_directories(journal / "inside");
            break;
        case spoiled::too_long:
            replace(text);
            fs::resize_file(journal, quillmere::max_update_journal_bytes + 1);  // sparse: nothing written
            break;
        case spoiled::a_link:
            std::ofstream(outside / "journal.json", std::ios::binary) << text;
            clear();
            fs::create_symlink(outside / "journal.json", journal);
            break;
        case spoiled::a_fifo:
            clear();
            ::mkfifo(journal.c_str(), 0644);
            break;
        case spoiled::only_its_record: {
            // JSON that names the record and nothing of the swap.
            const std::string key = "\"record_sha256\":\"";
            if (const auto at = text.find(key); at != std::string::npos) replace("{" + text.substr(at, key.size() + 64 + 1) + "}");
            break;
        }
    }
}

// Which of `files` (path and content) no regular file anywhere below `folder` holds, by its bytes;
// their paths, empty when every one is found.
inline std::string lost_by_bytes(const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::string>>& files) {
    namespace fs = std::filesystem;
    std::string lost;
    for (const auto& [path, content] : files) {
        bool found = false;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator() && !found; ++it)
            found = fs::is_regular_file(fs::symlink_status(it->path())) && fs::file_size(it->path()) == content.size() &&
                    file_text(it->path()) == content;
        if (!found) lost += path + " ";
    }
    return lost;
}

}  // namespace qm_test
