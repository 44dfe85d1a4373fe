// Replays the committed fuzz corpus through the same entry points the fuzz targets use, so
// every input the fuzzer once found interesting stays checked in the normal build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/level_fuzz.hpp"
#include "tests/fuzz/snapshot_fuzz.hpp"
#include "tests/fuzz/wire_fuzz.hpp"

namespace {

std::vector<std::filesystem::path> corpus(const std::string& target) {
    std::vector<std::filesystem::path> files;
    const auto folder = std::filesystem::path(QM_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / target;
    // With an error code a missing folder gives an empty list instead of an exception, and replay
    // then reports the target by name.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory order is not defined; sorting makes runs and their failures come in the same order
    // everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on systems that translate line ends.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An entry takes a pointer and a size and returns null when all is well, or a text naming the
// fault. An empty corpus fails, so a wrong folder name cannot pass unnoticed.
template <typename Entry>
void replay(const std::string& target, Entry entry) {
    const auto files = corpus(target);
    ASSERT_FALSE(files.empty()) << "no corpus for " << target;
    for (const auto& file : files) {
        const auto bytes = read_file(file);
        const char* fault = entry(bytes.data(), bytes.size());
        // Goes on after a fault so that one run lists all failing files. The inner choice keeps a
        // null pointer out of the stream.
        EXPECT_EQ(fault, nullptr) << file.filename() << ": " << (fault ? fault : "");
    }
}

}  // namespace

TEST(fuzz_corpus, wire_reader) { replay("wire_reader", qm_fuzz::wire_reader_one); }

TEST(fuzz_corpus, frame_assembler) { replay("frame_assembler", qm_fuzz::frame_assembler_one); }

TEST(fuzz_corpus, snapshot) {
    // Has to come before the replay, which would be of no use without the items loaded.
    ASSERT_TRUE(qm_fuzz::load_fuzz_items());
    replay("snapshot", qm_fuzz::snapshot_one);
}

TEST(fuzz_corpus, level_reader) { replay("level_reader", qm_fuzz::level_reader_one); }
