// A replacing write against the real file system, with one of its system calls made to fail: the
// new bytes take the target's place only when every step before the rename succeeded, and the
// rename itself is flushed with the folder.
#include "engine/core/replace_file.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// For a target anywhere the user names: the temporary takes a name no file there has, passing over
// any that is taken, and nothing it did not make is ever removed, "<target>.tmp" included.
TEST(replacing_file, a_unique_temporary_passes_over_taken_names_and_removes_only_its_own) {
    struct row {
        const char* name;
        int taken;         // the first opens that find their name taken
        bool write_fails;  // the write fails, and the temporary is discarded
    };
    for (const row& r : {row{"a free name at once", 0, false}, row{"two names taken", 2, false},
                         row{"every name taken", 1000, false}, row{"the write fails", 1, true}}) {
        SCOPED_TRACE(r.name);
        qm_test::temp_folder folder;
        const std::string target = folder.write("out.pak", "old").string();
        folder.write("out.pak.tmp", "mine");
        std::vector<std::string> tried, removed;
        orv::files::write_ops ops = orv::files::write_ops::system();
        ops.open = [&, real = ops.open](const char* path, int flags, mode_t mode) {
            tried.emplace_back(path);
            if (static_cast<int>(tried.size()) <= r.taken) {
                errno = EEXIST;
                return -1;
            }
            return real(path, flags, mode);
        };
        ops.unlink = [&, real = ops.unlink](const char* path) {
            removed.emplace_back(path);
            return real(path);
        };
        if (r.write_fails) {
            ops.write = [](int, const void*, std::size_t) -> ssize_t {
                errno = EIO;
                return -1;
            };
        }
        orv::files::replacing_file file(target, 0644, false, ops, orv::files::temporary_name::unique);
        const bool all_taken = r.taken >= 1000;
        ASSERT_EQ(!all_taken, file.opened());
        if (all_taken) {
            EXPECT_EQ(EEXIST, file.error());
        } else {
            EXPECT_EQ(static_cast<std::size_t>(r.taken + 1), tried.size());
            EXPECT_EQ(file.temporary(), tried.back());
            EXPECT_EQ(fs::path(target).parent_path(), fs::path(file.temporary()).parent_path());
            EXPECT_TRUE(fs::path(file.temporary()).filename().string().starts_with(".out.pak.")) << file.temporary();
        }
        for (std::size_t i = 0; i + 1 < tried.size(); ++i)
            EXPECT_NE(tried[i], tried.back()) << "a taken name was tried again";
        const bool placed = file.write("new") && file.finish() && file.put_in_place();
        EXPECT_EQ(placed, !all_taken && !r.write_fails);
        file.discard();
        EXPECT_EQ(read_file(target), placed ? "new" : "old");
        EXPECT_EQ(read_file(folder.path() / "out.pak.tmp"), "mine");
        // Only its own temporary, and only when it was made and not put in place.
        const std::vector<std::string> own = r.write_fails ? std::vector<std::string>{file.temporary()} : std::vector<std::string>{};
        EXPECT_EQ(own, removed);
        EXPECT_FALSE(!all_taken && fs::exists(file.temporary()));
    }
}

}  // namespace
