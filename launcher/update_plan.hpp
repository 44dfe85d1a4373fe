#pragma once
// Which files of a release must be fetched and which recorded files must go. Installed files are
// not hashed (but after an update left the folder in an unknown state): a file is current when
// the record gives it the release's digest and its size on disk is the release's size.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/manifest.hpp"

namespace quillmere::launcher {

struct update_plan {
    std::vector<file_entry> to_fetch;   // in the release's order
    std::vector<std::string> to_remove;  // recorded paths the release no longer lists, record order
    std::uint64_t total_bytes = 0;      // sum of the sizes of to_fetch (saturating)
    // Made by content: every installed file was read and hashed, none taken as current for what
    // the record says. Only such a plan may update a folder whose state is unknown.
    bool by_content = false;
};

// a + b, held at the largest count instead of wrapping (sizes come from downloaded data).
inline std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

update_plan make_plan(const manifest& installed, const manifest& release, const std::filesystem::path& dir);
// The same with each file current only when its bytes are the release's: for a folder an update
// left in an unknown state, where the record and the sizes prove nothing.
update_plan make_plan_by_content(const manifest& installed, const manifest& release, const std::filesystem::path& dir);

}  // namespace quillmere::launcher
