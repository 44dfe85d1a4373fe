#pragma once
// One fuzz target: its entry point (shared by the libFuzzer program and the corpus replay test),
// the seeds our fixture makers give it, and what must be set up once before the first input.
//
// tests/fuzz/fuzz_<name>.cpp holds only QM_FUZZ_MAIN(qm_fuzz::<name>_target); scripts/fuzz
// builds and runs it, and tests replay its seeds and its committed corpus
// (tests/fuzz/corpus/<name>/) through qm_test::replay_fuzz_target.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qm_fuzz {

// Null when every check held, else a text naming the broken one.
using entry = const char* (*)(const std::uint8_t* data, std::size_t size);

struct target {
    const char* name;
    entry one;
    std::vector<std::string> (*seeds)() = nullptr;
    bool (*prepare)() = nullptr;  // false: the target cannot run
};

inline const char* one_text(const target& t, const std::string& bytes) {
    return t.one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Writes the target's seeds into $QM_FUZZ_SEEDS (when set) for the fuzzer to start from.
inline bool write_seeds(const target& t) {
    const char* folder = std::getenv("QM_FUZZ_SEEDS");
    if (folder == nullptr || t.seeds == nullptr) return true;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto seeds = t.seeds();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(std::filesystem::path(folder) / ("seed-" + std::to_string(i)), std::ios::binary);
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
        if (!out) return false;
    }
    return true;
}

inline int initialise(const target& t) {
    if ((t.prepare != nullptr && !t.prepare()) || !write_seeds(t)) {
        std::fprintf(stderr, "%s: the fuzz target could not be set up\n", t.name);
        std::abort();
    }
    return 0;
}

inline int test_one(const target& t, const std::uint8_t* data, std::size_t size) {
    if (const char* fault = t.one(data, size)) {
        std::fprintf(stderr, "%s: %s\n", t.name, fault);
        std::abort();
    }
    return 0;
}

}  // namespace qm_fuzz

#define QM_FUZZ_MAIN(the_target)                                                                         \
    extern "C" int LLVMFuzzerInitialize(int*, char***) { return qm_fuzz::initialise(the_target); }      \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {                 \
        return qm_fuzz::test_one(the_target, data, size);                                                \
    }
