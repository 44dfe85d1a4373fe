/*
 * Exercises a process-wide file layer whose reads go to the disk until a source object is
 * installed, and then to that source. The tests write real files into a temporary folder and use
 * an in-memory map as the source, so both paths can be held to the same answers. Because the
 * installed source is shared by the whole process, the fixture takes it out again after each test.
 * The last two tests change the source while other threads read, to show that a read keeps hold of
 * the source it began with.
 */
#include "engine/core/files.hpp"

#include <sys/stat.h>

#include <atomic>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/blocking_source.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace std::string_literals;

// A source answering from a map.
class map_source : public orv::files::source {
public:
    explicit map_source(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    std::optional<std::string> read(const std::string& path) override {
        auto it = files_.find(path);
        if (it == files_.end()) return std::nullopt;
        return it->second;
    }
    bool exists(const std::string& path) override { return files_.count(path) != 0; }

private:
    // Never changed after construction, so several reader threads can look paths up in one source
    // at once without a lock.
    std::map<std::string, std::string> files_;
};

// Leaves the layer on the disk whatever a test did.
class files_layer : public ::testing::Test {
protected:
    void TearDown() override { orv::files::set_source(nullptr); }
    // GoogleTest builds a new fixture object for each test, so no test sees files another one
    // wrote.
    qm_test::temp_folder dir;
};

TEST_F(files_layer, disk_reads_whole_files_byte_for_byte) {
    // The s suffix keeps the embedded zero bytes, 10 bytes in all; a plain C string would end at
    // the first zero. The \r\n pairs would show up any newline translation.
    const std::string binary = "a\0b\r\nc\r\n\0\xff"s;
    struct row {
        std::string name;
        std::string content;
    };
    // big.bin is 300010 bytes long, so a reader that returned only its first chunk would be
    // caught.
    for (const row& r : {row{"empty.bin", ""}, row{"binary.bin", binary},
                         row{"big.bin", std::string(300000, '\x5a') + binary}}) {
        auto path = dir.write(r.name, r.content).string();
        EXPECT_TRUE(orv::files::exists(path)) << r.name;
        auto got = orv::files::read(path);
        ASSERT_TRUE(got.has_value()) << r.name;
        EXPECT_EQ(*got, r.content) << r.name;
        EXPECT_EQ(orv::files::read_from_disk(path), got) << r.name;
    }
}

// The same rows run first on the disk and then through a source holding the same path and content,
// since limits and failures must come out alike on both.
TEST_F(files_layer, bytes_are_read_into_the_callers_buffer_within_a_limit) {
    using orv::files::read_result;
    const std::string content = std::string(300000, '\x5a') + "end\0"s;
    const auto path = dir.write("model.bin", content).string();
    const auto fifo = (dir.path() / "pipe").string();
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    struct row {
        std::string path;
        std::size_t limit;
        read_result result;
    };
    for (const bool from_source : {false, true}) {
        if (from_source) {
            orv::files::set_source(std::make_shared<map_source>(std::map<std::string, std::string>{{path, content}}));
        }
        // The limit is inclusive: the content is 300004 bytes, so a limit of 300004 gives ok and
        // 300003 gives too_large. In the other two rows the limit of 1048576 plays no part; a
        // missing name and a folder are both unreadable.
        for (const row& r : {row{path, content.size(), read_result::ok}, row{path, content.size() - 1, read_result::too_large},
                             row{path + ".missing", 1u << 20, read_result::unreadable},
                             row{dir.str(), 1u << 20, read_result::unreadable}}) {
            // Starts with three bytes in it, so a read that appended instead of replacing the
            // contents would fail the comparison below.
            std::vector<unsigned char> out{1, 2, 3};
            EXPECT_EQ(r.result, orv::files::read_bytes(r.path, out, r.limit)) << r.path << " " << from_source;
            orv::files::whole_file whole;
            EXPECT_EQ(r.result, orv::files::read_whole(r.path, whole, r.limit)) << r.path << " " << from_source;
            if (r.result == read_result::ok) {
                EXPECT_EQ(content, std::string(out.begin(), out.end()));
                EXPECT_TRUE(whole.text() == content) << r.path << " " << from_source;
            }
        }
    }
    // Back to the disk first: the map source has no entry for the pipe and would call it
    // unreadable without ever touching it.
    orv::files::set_source(nullptr);
    std::vector<unsigned char> out;
    EXPECT_EQ(read_result::unreadable, orv::files::read_bytes(fifo, out, 1u << 20));  // never blocks
    orv::files::whole_file whole;
    EXPECT_EQ(read_result::unreadable, orv::files::read_whole(fifo, whole, 1u << 20));
}

TEST_F(files_layer, missing_directories_and_odd_paths_give_nothing) {
    std::filesystem::create_directories(dir.path() / "sub");
    auto fifo = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto file = dir.write("real.txt", "x").string();
    // The path with a zero byte names real.txt up to that byte; handed to a system call as a C
    // string, it would open that file. /dev/null can be opened, but it is no regular file and so
    // counts as absent.
    for (const std::string& path :
         {(dir.path() / "missing.txt").string(), (dir.path() / "sub").string(), fifo, ""s,
          file + "\0.png"s, "/dev/null"s}) {
        EXPECT_FALSE(orv::files::exists(path)) << path;
        EXPECT_FALSE(orv::files::read(path).has_value()) << path;
    }
}

TEST_F(files_layer, symbolic_links_are_followed) {
    auto target = dir.write("target.txt", "linked");
    std::filesystem::create_symlink(target, dir.path() / "link.txt");
    auto link = (dir.path() / "link.txt").string();
    // The check must look at the link's target: judged by itself, a link is not a regular file.
    EXPECT_TRUE(orv::files::exists(link));
    EXPECT_EQ(orv::files::read(link), "linked");
}

TEST_F(files_layer, an_installed_source_answers_alone_until_removed) {
    auto on_disk = dir.write("disk.txt", "from disk").string();
    auto src = std::make_shared<map_source>(std::map<std::string, std::string>{{"only/in/source", "S"}});
    std::shared_ptr<orv::files::source> given = src;
    orv::files::set_source(std::move(given));
    // The layer takes the caller's pointer over, which leaves given null; src still holds a second
    // reference.
    EXPECT_EQ(given, nullptr);

    EXPECT_EQ(orv::files::read("only/in/source"), "S");
    EXPECT_TRUE(orv::files::exists("only/in/source"));
    // The source lacks it: no fall-through to the disk.
    EXPECT_FALSE(orv::files::read(on_disk).has_value());
    EXPECT_FALSE(orv::files::exists(on_disk));
    // The disk reader itself still works for sources that fall back to it.
    EXPECT_EQ(orv::files::read_from_disk(on_disk), "from disk");

    orv::files::set_source(nullptr);
    EXPECT_EQ(orv::files::read(on_disk), "from disk");
    EXPECT_FALSE(orv::files::exists("only/in/source"));
}

using blocking_source = qm_test::blocking_source<orv::files::source>;

TEST_F(files_layer, a_read_in_progress_finishes_on_the_source_it_started_on) {
    auto old_source = std::make_shared<blocking_source>();
    std::weak_ptr<blocking_source> watch = old_source;
    // Stays usable after the move below, because first the layer and then the running read keep
    // the source alive.
    blocking_source* raw = old_source.get();
    orv::files::set_source(std::move(old_source));

    std::optional<std::string> result;
    std::thread reader([&] { result = orv::files::read("anything"); });
    // Without this wait the swap could come before the read had begun, and the reader would get
    // "new".
    raw->entered.wait();

    // Swapping while the other thread is inside the old source's read neither blocks nor
    // destroys the old source under it.
    orv::files::set_source(std::make_shared<map_source>(std::map<std::string, std::string>{{"anything", "new"}}));
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(orv::files::read("anything"), "new");

    raw->release.count_down();
    // The join comes before the checks: only then is the reader's write to result safe to look at
    // and its reference to the old source surely gone.
    reader.join();
    EXPECT_EQ(result, "old");
    // The reader's copy was the last reference.
    EXPECT_TRUE(watch.expired());
}

TEST_F(files_layer, many_threads_read_while_sources_are_swapped) {
    auto path = dir.write("f.txt", "disk").string();
    constexpr int readers = 4;
    // Counts the four readers and this thread, so reading and swapping begin together.
    std::latch start(readers + 1);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < readers; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 2000; ++i) {
                auto got = orv::files::read(path);
                // Either text is right, depending on when the read fell; an empty result or any
                // other text is not.
                if (!got || (*got != "disk" && *got != "mapped")) ++bad;
            }
        });
    }
    start.arrive_and_wait();
    // Makes 1000 swaps against 8000 reads, and each removal drops the layer's reference to a
    // source a reader may still be inside.
    for (int i = 0; i < 500; ++i) {
        orv::files::set_source(std::make_shared<map_source>(std::map<std::string, std::string>{{path, "mapped"}}));
        orv::files::set_source(nullptr);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
