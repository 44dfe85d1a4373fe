// libFuzzer target: one "inventory" payload through the snapshot reader.
#include "tests/fuzz/snapshot_fuzz.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!qm_fuzz::load_fuzz_items()) {
        std::fprintf(stderr, "snapshot fuzz: the item catalogue did not load\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* fault = qm_fuzz::snapshot_one(data, size)) {
        std::fprintf(stderr, "snapshot: %s\n", fault);
        std::abort();
    }
    return 0;
}
