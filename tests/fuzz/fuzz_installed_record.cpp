// libFuzzer target: one text through the launcher's installed record reader.
#include "tests/fuzz/launcher_fuzz.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* fault = qm_fuzz::installed_record_one(data, size)) {
        std::fprintf(stderr, "installed record: %s\n", fault);
        std::abort();
    }
    return 0;
}
