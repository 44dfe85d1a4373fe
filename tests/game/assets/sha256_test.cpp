/*
 * Checks an incremental SHA-256 hasher and a whole-file hash against fixed vectors and against
 * OpenSSL's digest of the same bytes. A hasher goes through init, then update any number of times,
 * then hex or digest; the hand-padded case drives transform directly instead. The parameterised
 * tests select the block transform in SetUp through a switch that outlives each test, so TearDown
 * has to put it back. Test messages come from a seeded generator, so a failing length fails again
 * with the same bytes.
 */
#include "game/assets/sha256.hpp"

#include <openssl/sha.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

std::string openssl_hex(const std::string& bytes) {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : out) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Keeps the low byte of each generator output, so zero bytes and bytes above 127 can turn up
// anywhere in the message. The same length and seed give the same string.
std::string pattern(std::size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// The pieces are lengths taken in order from the front, and the last update feeds whatever they
// leave, which may be nothing. Their sum must not exceed the message size, or the unsigned
// subtraction for the rest wraps around.
std::string hash_in_pieces(const std::string& message, const std::vector<std::size_t>& pieces) {
    quillmere::sha256 h;
    h.init();
    std::size_t at = 0;
    for (std::size_t p : pieces) {
        h.update(message.data() + at, p);
        at += p;
    }
    h.update(message.data() + at, message.size() - at);
    return h.hex();
}

// Every test runs once with the portable block transform and once with the processor's SHA
// instructions (skipped where the processor has none).
class sha256_digest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !quillmere::detail::sha256_hardware_available())
            GTEST_SKIP() << "no SHA instructions on this processor";
        // The switch returns the mode in force, so a test cannot run on the other transform
        // unnoticed.
        ASSERT_EQ(quillmere::detail::sha256_use_hardware(GetParam()), GetParam());
    }
    void TearDown() override { quillmere::detail::sha256_use_hardware(true); }
};

TEST_P(sha256_digest, fips_180_4_vectors) {
    struct row {
        std::string message;
        std::string digest;
    };
    // The 56-byte message needs 9 more bytes for padding, 65 in all, so it spills into a second
    // block. The million letters fill exactly 15625 blocks, which leaves the padding a block of
    // its own.
    const row rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& r : rows) {
        quillmere::sha256 h;
        h.init();
        h.update(r.message.data(), r.message.size());
        EXPECT_EQ(h.hex(), r.digest) << r.message.size() << " bytes";
    }
}

TEST_P(sha256_digest, any_split_of_the_message_gives_openssls_digest) {
    // Padding takes at least 9 bytes: 55 + 9 = 64 still fits one block, 56 does not, and 119 and
    // 120 repeat this one block later. 4159 is one byte short of 65 blocks.
    for (std::size_t n : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4159}) {
        const std::string message = pattern(n, static_cast<unsigned>(n));
        const std::string expected = openssl_hex(message);
        EXPECT_EQ(hash_in_pieces(message, {}), expected) << n << " at once";
        std::vector<std::size_t> bytewise(n, 1);
        EXPECT_EQ(hash_in_pieces(message, bytewise), expected) << n << " byte by byte";
        if (n >= 64) {
            EXPECT_EQ(hash_in_pieces(message, {63, 1}), expected) << n << " as 63 + 1 + rest";
        }
        if (n >= 65) {
            EXPECT_EQ(hash_in_pieces(message, {1, 64}), expected) << n << " as 1 + 64 + rest";
            EXPECT_EQ(hash_in_pieces(message, {0, 65, 0}), expected) << n << " as 65 between empty feeds";
        }
        std::mt19937 rng(static_cast<unsigned>(n) + 7);
        std::vector<std::size_t> random_pieces;
        for (std::size_t left = n; left > 0;) {
            // The draw runs from 0 to 149, so empty feeds and feeds longer than two blocks both
            // occur; the cap at what is left makes the pieces add up to exactly n.
            std::size_t p = std::min<std::size_t>(left, rng() % 150);
            random_pieces.push_back(p);
            left -= p;
        }
        EXPECT_EQ(hash_in_pieces(message, random_pieces), expected) << n << " in random pieces";
    }
}

TEST_P(sha256_digest, digest_and_hex_agree_and_transform_compresses_one_block) {
    const std::string message = pattern(200);
    quillmere::sha256 a, b;
    a.init();
    a.update(message.data(), message.size());
    // Copied before either is finished, so digest and hex each finish their own state over the
    // same 200 bytes.
    b = a;
    const auto bytes = a.digest();
    const std::string hex = b.hex();
    ASSERT_EQ(hex.size(), 64u);
    for (std::size_t i = 0; i < 32; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        EXPECT_EQ(hex.substr(2 * i, 2), two);
    }

    // One block through transform, then the padding block by hand: the digest of 64 bytes.
    const std::string block = pattern(64, 9);
    quillmere::sha256 t;
    t.init();
    t.transform(reinterpret_cast<const std::uint8_t*>(block.data()));
    std::uint8_t padding[64] = {0x80};
    padding[62] = 0x02;  // 512 bits, big-endian
    t.transform(padding);
    quillmere::sha256 whole;
    whole.init();
    whole.update(block.data(), block.size());
    const auto expected = whole.digest();
    // The state words are compared directly, because finishing t would add padding a second time.
    // Digest bytes 0 to 3 form word 0, highest byte first.
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t word = (std::uint32_t(expected[4 * i]) << 24) | (std::uint32_t(expected[4 * i + 1]) << 16) |
                                   (std::uint32_t(expected[4 * i + 2]) << 8) | expected[4 * i + 3];
        EXPECT_EQ(t.state[i], word);
    }
}

TEST_P(sha256_digest, files_hash_like_their_bytes) {
    qm_test::temp_folder dir;
    EXPECT_FALSE(quillmere::sha256_file(dir.path() / "missing").has_value());
    EXPECT_FALSE(quillmere::sha256_file(dir.path()).has_value()) << "a folder is not a file";
    // Besides the padding edges, the sizes straddle 65536 bytes, and the last one ends 17 bytes
    // past a multiple of it.
    for (std::size_t n : {0, 55, 56, 63, 64, 65, 65535, 65536, 65537, 3 * 65536 + 17}) {
        const std::string bytes = pattern(n, static_cast<unsigned>(n) + 3);
        const auto path = dir.write("f" + std::to_string(n), bytes);
        EXPECT_EQ(quillmere::sha256_file(path), openssl_hex(bytes)) << n << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(transforms, sha256_digest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "hardware" : "portable"; });

TEST(sha256_file, a_failing_read_gives_no_digest) {
    // The kernel calls this a regular file, but reading its first page fails (nothing is mapped
    // at address 0). A digest of the bytes read so far must not pass for the file's digest.
    const std::filesystem::path mem = "/proc/self/mem";
    if (!std::filesystem::is_regular_file(mem)) GTEST_SKIP() << "no /proc/self/mem";
    EXPECT_FALSE(quillmere::sha256_file(mem).has_value());
}

}  // namespace
