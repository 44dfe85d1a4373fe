#pragma once
// Sealed blobs: the enciphered (and maybe compressed) form of every file inside an asset bundle.
//
// Layout (little-endian, no padding): magic 8B 'Q' 'M' 'S' 'E' 'A' 'L' 01, one flag byte (bit 0:
// the deciphered payload is a zlib stream), uint64 plain length, 16-byte nonce, then the payload
// XORed with SHAKE128(key || nonce). There is no integrity check.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// SHAKE128 (FIPS 202): absorb any number of bytes, then squeeze any number of bytes.
class shake128 {
public:
    static constexpr std::size_t rate = 168;

    shake128() = default;
    shake128(const shake128&) = default;
    shake128& operator=(const shake128&) = default;
    ~shake128();  // wipes the state: it may have absorbed a key

    void update(const void* data, std::size_t count);
    // The first call pads the message; after that no more input may be given.
    void squeeze(void* out, std::size_t count);

private:
    std::uint64_t lanes_[25] = {};
    std::size_t position_ = 0;  // next byte of the block being absorbed or squeezed
    bool squeezing_ = false;
};

// The standard 24-round permutation, on lanes numbered x + 5y.
void keccak_f1600(std::uint64_t lanes[25]);

using seal_key = std::array<std::uint8_t, 32>;
using seal_nonce = std::array<std::uint8_t, 16>;

inline constexpr std::string_view sealed_blob_magic{"\x8bQMSEAL\x01", 8};
inline constexpr std::size_t sealed_header_size = 33;
inline constexpr std::uint8_t sealed_flag_compressed = 0x01;
inline constexpr std::uint64_t sealed_max_plain_length = std::uint64_t{1} << 31;
// Deflate turns one byte into at most ~1032 (258-byte matches in under two bits each), so a
// compressed payload of `n` bytes cannot honestly claim more than this.
constexpr std::uint64_t sealed_max_inflated_length(std::uint64_t n) { return (n + 1) * 1032; }
// The setting in the defaults file beside the program (and given to the bundler) that holds the
// seal key as 64 hexadecimal digits.
inline constexpr const char* seal_key_setting = "seal_key";

// The key used when no setting names one.
const seal_key& default_seal_key();
// The key from the settings file at `path`: the default key when the file is absent or has no
// such setting. Empty, with `error` set, when the file cannot be read or parsed, or the setting
// is not 64 hexadecimal digits.
std::optional<seal_key> read_seal_key(const std::string& path, std::string& error);
// The key for this program, read once from settings.default.json beside the program on first
// use (an unusable setting gives one "assets: " line on the error stream and the default key).
const seal_key& configured_seal_key();

// XORs `size` bytes with the keystream of the key and nonce; sealing and unsealing alike.
void seal_keystream(const seal_key& key, const seal_nonce& nonce, char* bytes, std::size_t size);

// True when the text is longer than 32 bytes and begins with the magic.
bool is_sealed(const std::string& blob);
// The length unseal would give, known before any work: the plain length a sealed blob claims, or
// the length of anything else.
std::uint64_t unsealed_length(const std::string& blob);

// The content of a sealed blob; anything that is not sealed comes back unchanged. Empty on a
// plain length above 2^31 (or, compressed, above what the payload can inflate to), a payload
// that does not match it, a bad zlib stream (a wrong Adler-32 and bytes after the stream's end
// included), or when memory runs out. The one-argument form uses configured_seal_key().
std::optional<std::string> unseal(std::string blob);
std::optional<std::string> unseal(std::string blob, const seal_key& key);

}  // namespace quillmere
