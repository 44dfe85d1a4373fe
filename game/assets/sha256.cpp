/*
 * Computes SHA-256 over bytes fed in pieces of whatever size, and over whole files read in chunks.
 * A caller runs init, then update as often as needed, then digest or hex once; update keeps a
 * partial block between calls, and finish pads through that same path. Blocks reach the transform
 * through one process-wide atomic function pointer, which starts at a chooser and is then set to
 * the portable or the SHA-extension code. Both transforms read and leave the state in the same
 * word order, so the pointer may change between calls without altering a digest.
 */
#include "game/assets/sha256.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QM_SHA256_X86 1
#endif

namespace quillmere {

namespace {

constexpr std::uint32_t initial_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The alignment is needed by the aligned load in compress_hardware, which takes four constants at
// a time from offsets that are multiples of 16 bytes.
alignas(16) constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

using compress_fn = void (*)(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks);

// Valid for n from 1 to 31 only: 0 would shift by 32, which is undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow a
// signed int.
inline std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

void compress_portable(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[64];
        for (int t = 0; t < 16; ++t) w[t] = load_be32(data + 4 * t);
        // Each later word is built from those 16, 15, 7 and 2 places back; w[16], for instance,
        // comes from w[0], w[1], w[9] and w[14].
        for (int t = 16; t < 64; ++t) {
            std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            std::uint32_t big_s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            std::uint32_t ch = (e & f) ^ (~e & g);
            std::uint32_t t1 = h + big_s1 + ch + round_constants[t] + w[t];
            std::uint32_t big_s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            std::uint32_t t2 = big_s0 + maj;
            // The order matters: each variable takes its neighbour's value before that neighbour
            // is overwritten, so going from h down to a needs no temporaries.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef QM_SHA256_X86

// Leaf 1 must be tested before leaf 7 is asked for, since the second query overwrites the same
// four registers. A processor lacking either leaf counts as having no extensions.
bool cpu_has_sha_extensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = (b & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

// The SHA extensions keep the working variables as two vectors, ABEF and CDGH, and do two rounds
// per instruction; the message schedule runs four words at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_hardware(std::uint32_t* state,
                                                                   const std::uint8_t* data,
                                                                   std::size_t blocks) {
    // Reverses the bytes inside each 32-bit lane, because message words are big-endian: result
    // byte 0 takes source byte 3, byte 1 takes byte 2, and so on.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // Vector names list lanes from high to low. Swapping neighbours in dcba and reversing hgfe
    // lets the next two steps join halves: abef takes a, b from one and e, f from the other, cdgh
    // the rest.
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef_saved = abef;
        const __m128i cdgh_saved = cdgh;
        __m128i w[4];
        for (int g = 0; g < 4; ++g)
            w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
                                    byte_swap);
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g >= 4) {
                // w[g & 3] still holds the words of group g - 4.
                __m128i sum = _mm_add_epi32(_mm_sha256msg1_epu32(w[g & 3], w[(g - 3) & 3]),
                                            _mm_alignr_epi8(w[(g - 1) & 3], w[(g - 2) & 3], 4));
                // For g = 4 this makes words 16 to 19: msg1 covers words 0 to 4, the alignr picks
                // words 9 to 12, and msg2 adds the part from words 14 and 15, then from the new 16
                // and 17.
                w[g & 3] = _mm_sha256msg2_epu32(sum, w[(g - 1) & 3]);
            }
            __m128i m = _mm_add_epi32(
                w[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * g)));
            // Two rounds turn the old ABEF into the new CDGH, so only the new ABEF is computed,
            // and it lands in the variable named cdgh. The second call swaps the roles back, so
            // the names are right again after every four rounds.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
            // The rounds instruction uses only the low two words of m, so the upper pair is moved
            // down for the second call.
            m = _mm_shuffle_epi32(m, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, m);
        }
        abef = _mm_add_epi32(abef, abef_saved);
        cdgh = _mm_add_epi32(cdgh, cdgh_saved);
    }

    // Undoes the entry shuffle, so that state is stored again as a to h in plain order.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

bool hardware_available() {
    static const bool available = cpu_has_sha_extensions();
    return available;
}

#else

bool hardware_available() { return false; }
// Keeps the name defined for the code below on other processors; hardware_available is false
// there, so it is not selected.
void compress_hardware(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
    compress_portable(state, data, blocks);
}

#endif

void compress_first_call(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks);

// Constant-initialised, so hashing works even from other static initialisers; the first call
// picks the transform for this processor.
std::atomic<compress_fn> active_compress{compress_first_call};

void compress_first_call(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
    compress_fn chosen = hardware_available() ? compress_hardware : compress_portable;
    compress_fn expected = compress_first_call;
    // Replaces the pointer only while it is still the chooser, so a choice already stored by
    // another thread or by sha256_use_hardware stands. Either way the load that follows finds a
    // real transform, not this function again.
    active_compress.compare_exchange_strong(expected, chosen);
    active_compress.load()(state, data, blocks);
}

inline void compress(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
    // Relaxed order is enough: whichever pointer is seen, the chooser included, gives the same
    // result.
    active_compress.load(std::memory_order_relaxed)(state, data, blocks);
}

// Closes the descriptor on every path.
struct file_descriptor {
    int fd;
    explicit file_descriptor(int f) : fd(f) {}
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Required before the first update, as the struct has no initialisers of its own.
void sha256::init() {
    std::copy(std::begin(initial_state), std::end(initial_state), state);
    std::memset(block, 0, sizeof block);
    buffered = 0;
    total = 0;
}

// With 10 bytes buffered and 100 given, 54 complete the block and are compressed, and the
// remaining 46 are kept for the next call.
void sha256::update(const void* data, std::uint64_t count) {
    total += count;
    auto in = static_cast<const std::uint8_t*>(data);
    if (buffered > 0) {
        const std::uint64_t take = std::min<std::uint64_t>(64 - buffered, count);
        std::memcpy(block + buffered, in, static_cast<std::size_t>(take));
        buffered += take;
        in += take;
        count -= take;
        if (buffered < 64) return;
        compress(state, block, 1);
        buffered = 0;
    }
    // Whole blocks straight from the caller's bytes, without copying them into `block`.
    if (count >= 64) {
        const std::uint64_t blocks = count / 64;
        compress(state, in, static_cast<std::size_t>(blocks));
        in += blocks * 64;
        count -= blocks * 64;
    }
    if (count > 0) {
        std::memcpy(block, in, static_cast<std::size_t>(count));
        buffered = count;
    }
}

// Leaves buffered and total alone, so a block passed here is not counted in the length that finish
// writes.
void sha256::transform(const std::uint8_t* one_block) { compress(state, one_block, 1); }

void sha256::finish() {
    // Taken before padding, because update adds the padding bytes to total as well.
    const std::uint64_t bits = total * 8;
    static constexpr std::uint8_t zeros[64] = {0x80};
    // 0x80, then zeros up to byte 56 of a block.
    const std::uint64_t pad = (buffered < 56 ? 56 : 120) - buffered;
    // With 3 bytes buffered, 53 are added to reach 56. With 60, there is no room for the length,
    // so 60 are added: 4 fill and compress this block and 56 start the next. The most ever needed
    // is 64, the size of zeros.
    update(zeros, pad);
    // The length in bits goes big-endian into the last eight bytes; a 3-byte message gives 24, so
    // byte 63 becomes 0x18.
    for (int i = 0; i < 8; ++i) block[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    compress(state, block, 1);
    buffered = 0;
}

std::array<std::uint8_t, 32> sha256::digest() {
    finish();
    std::array<std::uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
    return out;
}

std::string sha256::hex() {
    static constexpr char digits[] = "0123456789abcdef";
    const auto bytes = digest();
    std::string out(64, '0');
    for (std::size_t i = 0; i < 32; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

std::optional<std::string> sha256_file(const std::filesystem::path& path) {
    // Non-blocking open so that a FIFO cannot hang the caller; only regular files are hashed.
    file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) return std::nullopt;
    struct stat info {};
    // Checks the open descriptor, not the path, so the file examined is the one read even if the
    // name is replaced meanwhile.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    sha256 h;
    h.init();
    constexpr std::size_t chunk = 65536;
    auto buffer = std::make_unique<std::uint8_t[]>(chunk);
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer.get(), chunk);
        if (got < 0) {
            // A signal arrived before anything was read, so the same read is simply tried again.
            if (errno == EINTR) continue;
            return std::nullopt;  // the digest of part of a file would pass for a real one
        }
        if (got == 0) break;
        h.update(buffer.get(), static_cast<std::uint64_t>(got));
    }
    return h.hex();
}

namespace detail {

bool sha256_hardware_available() { return hardware_available(); }

// Stores unconditionally, overriding whatever the first call chose. Asking for hardware where
// there is none selects the portable transform and returns false.
bool sha256_use_hardware(bool on) {
    const bool hardware = on && hardware_available();
    active_compress.store(hardware ? compress_hardware : compress_portable);
    return hardware;
}

}  // namespace detail

}  // namespace quillmere
