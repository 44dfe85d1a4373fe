// libFuzzer target: one payload through the message reader.
#include "tests/fuzz/wire_fuzz.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* fault = qm_fuzz::wire_reader_one(data, size)) {
        std::fprintf(stderr, "wire reader: %s\n", fault);
        std::abort();
    }
    return 0;
}
