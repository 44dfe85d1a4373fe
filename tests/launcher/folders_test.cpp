// Folders of the program folder reached a folder at a time: a path walked down a folder at a
// time, or climbed back up, opens one folder a step however deep it is.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/folders.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::launcher::fd_owner;
using quillmere::launcher::folder_cache;

TEST(folder_cache, a_deep_chain_walked_down_and_climbed_up_costs_one_open_a_step) {
    qm_test::temp_folder dir;
    constexpr int depth = 300;
    std::string path;
    std::vector<std::string> folders;
    for (int k = 0; k < depth; ++k) {
        path += (k ? "/" : "") + std::string("d");
        folders.push_back(path);
    }
    // Made a folder at a time: the whole path passes what the system takes at once.
    {
        fd_owner at(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int k = 0; k < depth; ++k) {
            ASSERT_EQ(::mkdirat(at.get(), "d", 0755), 0);
            at = quillmere::launcher::open_folder(at.get(), "d");
        }
    }
    const fd_owner root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folder_cache cache(root.get());
    for (const auto& folder : folders) ASSERT_GE(cache.get(folder), 0) << folder.size();
    EXPECT_EQ(cache.opened(), static_cast<std::size_t>(depth)) << "walking down";
    // As the folders an update made are removed, the innermost first: each one's parent is
    // reached, then it is forgotten.
    for (int k = depth - 1; k > 0; --k) {
        ASSERT_GE(cache.get(folders[k - 1]), 0) << k;
        cache.forget(folders[k]);
    }
    EXPECT_LE(cache.opened(), static_cast<std::size_t>(2 * depth)) << "climbing up";
}

}  // namespace
