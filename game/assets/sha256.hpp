#pragma once
// SHA-256 (FIPS 180-4): a flat running state that callers keep on their stack, and the digest of
// a whole file as lower-case hex.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmere {

struct sha256 {
    std::uint32_t state[8];
    std::uint8_t block[64];
    std::uint64_t buffered;  // bytes held in `block`, below 64 between calls
    std::uint64_t total;     // message bytes fed since init

    void init();
    void update(const void* data, std::uint64_t count);
    // The compression of one 64-byte block into `state`.
    void transform(const std::uint8_t* one_block);
    // Pads and compresses; `digest` and `hex` call it, so callers never do. The state is spent
    // afterwards: call `init` before hashing another message.
    void finish();
    std::array<std::uint8_t, 32> digest();
    std::string hex();
};

// Lower-case hex digest of the file's whole contents; empty when the file cannot be opened, is
// not a regular file, or a read fails before its end (never the digest of part of a file).
std::optional<std::string> sha256_file(const std::filesystem::path& path);

namespace detail {
// Whether this processor has the SHA extensions, and a switch for tests and benchmarks to force
// the portable block transform (false) or the hardware one (true, where available). Returns
// whether the hardware transform is now in use.
bool sha256_hardware_available();
bool sha256_use_hardware(bool on);
}  // namespace detail

}  // namespace quillmere
