#pragma once
// Replays a fuzz target's seeds and its committed corpus (tests/fuzz/corpus/<name>/) through the
// same entry point the libFuzzer program uses, so every input the fuzzer once found interesting
// stays checked in the ordinary build.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_target.hpp"

namespace qm_test {

inline std::vector<std::filesystem::path> fuzz_corpus(const std::string& name) {
    std::vector<std::filesystem::path> files;
    const auto folder = std::filesystem::path(QM_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / name;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline void replay_fuzz_target(const qm_fuzz::target& t) {
    if (t.prepare != nullptr) {
        ASSERT_TRUE(t.prepare()) << t.name;
    }
    if (t.seeds != nullptr) {
        const auto seeds = t.seeds();
        EXPECT_FALSE(seeds.empty()) << t.name;
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            const char* fault = qm_fuzz::one_text(t, seeds[i]);
            EXPECT_EQ(fault, nullptr) << t.name << " seed " << i << ": " << (fault ? fault : "");
        }
    }
    const auto files = fuzz_corpus(t.name);
    EXPECT_FALSE(files.empty()) << "no committed corpus for " << t.name;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const char* fault = qm_fuzz::one_text(t, bytes);
        EXPECT_EQ(fault, nullptr) << t.name << " " << file.filename() << ": " << (fault ? fault : "");
    }
}

}  // namespace qm_test
