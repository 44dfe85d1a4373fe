// A replacing write against the real file system, with one of its system calls made to fail: the
// new bytes take the target's place only when every step before the rename succeeded, and the
// rename itself is flushed with the folder.
#include "engine/core/replace_file.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/recorded_writes.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(replacing_file, the_new_bytes_go_in_place_only_after_a_whole_write_flush_and_close) {
    struct row {
        const char* name;
        const char* failing;  // the call that fails with EIO (the descriptor is released all the same)
        bool finish;          // finish is called before put_in_place
        bool placed;
    };
    for (const row& r : {row{"all well", "", true, true}, row{"a write fails", "write", true, false},
                         row{"the flush fails", "fsync", true, false}, row{"the close fails", "close", true, false},
                         row{"never finished", "", false, false}, row{"the rename fails", "rename", true, false}}) {
        SCOPED_TRACE(r.name);
        qm_test::temp_folder folder;
        const std::string target = folder.write("settings.json", "old").string();
        qm_test::recorded_writes disk;
        orv::files::write_ops ops = disk.ops();
        const std::string failing = r.failing;
        const auto fail = [] {
            errno = EIO;
            return -1;
        };
        if (failing == "write") ops.write = [&](int, const void*, std::size_t) -> ssize_t { return fail(); };
        if (failing == "fsync") ops.fsync = [&](int) { return fail(); };
        if (failing == "close") {
            ops.close = [&, real = ops.close](int fd) {
                real(fd);
                return fail();
            };
        }
        if (failing == "rename") ops.rename = [&](const char*, const char*) { return fail(); };

        orv::files::replacing_file file(target, 0644, false, ops);
        ASSERT_TRUE(file.opened());
        const bool written = file.write("new");
        const bool finished = r.finish && written && file.finish();
        EXPECT_EQ(file.put_in_place(), r.placed) << disk.listing();
        EXPECT_EQ(read_file(target), r.placed ? "new" : "old");
        if (r.placed) {
            EXPECT_TRUE(finished);
            EXPECT_FALSE(fs::exists(file.temporary()));
            EXPECT_TRUE(disk.flushed_before_rename(target)) << disk.listing();
            EXPECT_TRUE(disk.folder_flushed_after_rename(target)) << "the rename may be lost\n" << disk.listing();
        } else if (!failing.empty()) {
            EXPECT_EQ(file.error(), EIO);
        }
        if (failing == "rename") {
            EXPECT_EQ(read_file(file.temporary()), "new") << "kept whole beside the old file";
        }
        file.discard();
        EXPECT_FALSE(fs::exists(file.temporary()));
    }
}

}  // namespace
