// libFuzzer target: a received stream, cut into chunks, through the frame assembler.
#include "tests/fuzz/wire_fuzz.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* fault = qm_fuzz::frame_assembler_one(data, size)) {
        std::fprintf(stderr, "frame assembler: %s\n", fault);
        std::abort();
    }
    return 0;
}
