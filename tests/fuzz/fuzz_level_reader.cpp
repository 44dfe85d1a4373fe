// libFuzzer target: one level file's bytes through the parser, the level reader and the writer.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "tests/fuzz/level_fuzz.hpp"

namespace {
// The reader's yellow lines would drown the fuzzer's own output.
std::ostringstream silenced;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cout.rdbuf(silenced.rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    silenced.str({});
    if (const char* fault = qm_fuzz::level_reader_one(data, size)) {
        std::fprintf(stderr, "level_reader: %s\n", fault);
        std::abort();
    }
    return 0;
}
