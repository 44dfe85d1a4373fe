// libFuzzer target: one text through the launcher's release manifest reader.
#include "tests/fuzz/launcher_fuzz.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* fault = qm_fuzz::release_manifest_one(data, size)) {
        std::fprintf(stderr, "release manifest: %s\n", fault);
        std::abort();
    }
    return 0;
}
