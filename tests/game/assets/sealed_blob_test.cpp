/*
 * Checks the reader of sealed blobs against OpenSSL and against the project's own writer. A sealed
 * blob is a 33-byte header of magic, flags, plain length and nonce, then a payload XORed with a
 * SHAKE128 stream made from key and nonce; bit 0 of the flags marks the payload as a zlib stream.
 * The helpers take flags, length and payload separately, so tests can build blobs that contradict
 * themselves. unseal gives the content, the input unchanged when it is not sealed, or nullopt when
 * length or stream does not fit.
 */
#include "game/assets/sealed_blob.hpp"

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/memory_cap.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/bundle_writer.hpp"

namespace {

using quillmere::seal_key;
using quillmere::seal_nonce;
using quillmere::unseal;
using quillmere::tools::seal_raw;

std::string oracle_shake128(const std::string& message, std::size_t out_length) {
    std::string out(out_length, '\0');
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_shake128(), nullptr);
    EVP_DigestUpdate(ctx, message.data(), message.size());
    EVP_DigestFinalXOF(ctx, reinterpret_cast<unsigned char*>(out.data()), out.size());
    EVP_MD_CTX_free(ctx);
    return out;
}

std::string ours_shake128(const std::string& message, const std::vector<std::size_t>& squeezes) {
    quillmere::shake128 sponge;
    // Fed in uneven pieces, so block boundaries fall inside updates.
    for (std::size_t i = 0; i < message.size();) {
        // Piece sizes begin 1, 2, 4, 8 and do not exceed 97; the min keeps the last piece inside
        // the message.
        const std::size_t n = std::min<std::size_t>(message.size() - i, 1 + (i % 97));
        sponge.update(message.data() + i, n);
        i += n;
    }
    std::string out;
    // Squeezes must continue one stream: the joined parts are compared with a single output of the
    // total length.
    for (std::size_t n : squeezes) {
        std::string part(n, '\0');
        sponge.squeeze(part.data(), n);
        out += part;
    }
    return out;
}

std::string bytes_of(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

const seal_key key = [] {
    seal_key k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0xA0 + i);
    return k;
}();

const seal_nonce nonce = [] {
    seal_nonce n;
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return n;
}();

std::string key_and_nonce() {
    return std::string(reinterpret_cast<const char*>(key.data()), key.size()) +
           std::string(reinterpret_cast<const char*>(nonce.data()), nonce.size());
}

// A sealed blob built with the oracle's keystream, independent of our sponge.
std::string oracle_sealed(std::uint8_t flags, std::uint64_t plain_length, const std::string& payload) {
    std::string blob(quillmere::sealed_blob_magic);
    blob += static_cast<char>(flags);
    // Little-endian: a length of 5 is stored as 05 followed by seven zero bytes. This is the
    // claimed length, which need not match the payload.
    for (int i = 0; i < 8; ++i) blob += static_cast<char>((plain_length >> (8 * i)) & 0xFF);
    // Skips the 32 key bytes, leaving the nonce; the key itself must not end up in the blob.
    blob += key_and_nonce().substr(32);
    const std::string stream = oracle_shake128(key_and_nonce(), payload.size());
    for (std::size_t i = 0; i < payload.size(); ++i) blob += static_cast<char>(payload[i] ^ stream[i]);
    return blob;
}

TEST(shake128, matches_openssl_across_block_boundaries) {
    // The sponge works in blocks of 168 bytes, so the sizes sit on both sides of 168 and 336, and
    // 48 is the length of key plus nonce. The squeeze lists cross a block within one call, between
    // calls, and after an empty call.
    for (std::size_t in : {0u, 1u, 47u, 48u, 167u, 168u, 169u, 335u, 336u, 1000u}) {
        const std::string message = bytes_of(in, static_cast<unsigned>(in));
        for (const std::vector<std::size_t>& squeezes :
             std::vector<std::vector<std::size_t>>{{32}, {168}, {169}, {1, 167, 1, 400}, {0, 504}}) {
            std::size_t total = 0;
            for (auto n : squeezes) total += n;
            EXPECT_EQ(ours_shake128(message, squeezes), oracle_shake128(message, total))
                << "input " << in << " bytes, output " << total;
        }
    }
}

TEST(sealed_blob, the_keystream_is_shake128_of_key_and_nonce) {
    // 168 bytes need one permutation, 169 two; the last byte takes byte 0 of the second block.
    for (std::size_t n : {1u, 168u, 169u, 400u}) {
        const std::string plain = bytes_of(n, 5);
        const auto out = unseal(oracle_sealed(0, n, plain), key);
        ASSERT_TRUE(out) << n;
        EXPECT_EQ(*out, plain) << n;
    }
}

TEST(sealed_blob, unseal_case_table) {
    const std::string magic(quillmere::sealed_blob_magic);
    const std::string empty_header = seal_raw(0, 0, "", key, nonce);
    // 8 bytes of magic, 1 of flags, 8 of length and 16 of nonce; anything shorter is treated as
    // not sealed.
    ASSERT_EQ(empty_header.size(), 33u);
    std::string flags_fe = oracle_sealed(0xFE, 5, "hello");
    const std::string hello = quillmere::tools::zlib_compress("hello");
    std::string bad_checksum = hello;
    bad_checksum.back() ^= 1;
    std::string wide_window = hello;  // a 64 KiB window, beyond what deflate allows
    wide_window[0] = '\x88';
    // 0x88 asks for a window of 2^(8+8) bytes. 0x1c keeps the header check valid, since 0x881c is
    // 34844 = 31 * 1124, so the window size is the only thing wrong.
    wide_window[1] = '\x1c';
    std::string plain_json = R"({"files": [["assets/a.png", 0, 10]], "padding": "................"})";

    struct row {
        const char* what;
        std::string blob;
        std::optional<std::string> expected;
    };
    // Flags 0xFE count as 0 because bit 0 alone selects compression. In the stream written out as
    // bytes, 78 9c is the zlib header, 03 00 an empty final block and 00 00 00 01 the Adler-32 of
    // no data; its length 8 is passed because the text holds zero bytes. Input that is not sealed
    // comes back as it is, so the result alone does not tell a caller whether the blob was sealed.
    const std::vector<row> rows = {
        {"32 bytes beginning with the magic come back unchanged", magic + std::string(24, 'x'),
         magic + std::string(24, 'x')},
        {"text without the magic comes back unchanged", plain_json, plain_json},
        {"an empty blob comes back unchanged", "", std::string()},
        {"a header cut short is not a sealed blob", empty_header.substr(0, 20), empty_header.substr(0, 20)},
        {"33 bytes, flags 0, length 0: the empty content", empty_header, std::string()},
        {"33 bytes flagged compressed: no zlib stream", seal_raw(1, 0, "", key, nonce), std::nullopt},
        {"flags 0xFE behave as 0", flags_fe, std::string("hello")},
        {"payload one byte longer than the plain length", oracle_sealed(0, 4, "hello"), std::nullopt},
        {"payload one byte shorter than the plain length", oracle_sealed(0, 6, "hello"), std::nullopt},
        {"a plain length of 2^31 passes the length check but not the payload check",
         oracle_sealed(0, std::uint64_t{1} << 31, "hello"), std::nullopt},
        {"a plain length above 2^31 fails", oracle_sealed(0, (std::uint64_t{1} << 31) + 1, "hello"), std::nullopt},
        {"a huge plain length fails", oracle_sealed(1, ~std::uint64_t{0}, "hello"), std::nullopt},
        {"compressed with a plain length of 2^31 fails", oracle_sealed(1, std::uint64_t{1} << 31, "hello"),
         std::nullopt},
        {"compressed, claiming nothing, a stream that makes something fails",
         seal_raw(1, 0, quillmere::tools::zlib_compress("hello"), key, nonce), std::nullopt},
        {"compressed, claiming nothing, a stream that makes nothing is the empty content",
         seal_raw(1, 0, std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8), key, nonce), std::string()},
        {"compressed, claiming one byte less than the stream makes, fails",
         seal_raw(1, 4, quillmere::tools::zlib_compress("hello"), key, nonce), std::nullopt},
        {"the stream the writer makes of nothing is the empty content",
         seal_raw(1, 0, quillmere::tools::zlib_compress(""), key, nonce), std::string()},
        {"compressed, the whole stream", seal_raw(1, 5, hello, key, nonce), std::string("hello")},
        {"compressed, a wrong Adler-32 fails", seal_raw(1, 5, bad_checksum, key, nonce), std::nullopt},
        {"compressed, a byte after the stream's end fails", seal_raw(1, 5, hello + '\0', key, nonce), std::nullopt},
        {"compressed, a window header above 32 KiB fails", seal_raw(1, 5, wide_window, key, nonce), std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(unseal(r.blob, key), r.expected) << r.what;
}

TEST(sealed_blob, compressed_blobs_round_trip_and_damage_fails) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "{\"id\": \"sword_" + std::to_string(i % 17) + "\"},\n";
    const std::string packed = quillmere::tools::zlib_compress(text);
    ASSERT_LT(packed.size(), text.size());

    for (std::uint8_t flags : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
        EXPECT_EQ(unseal(seal_raw(flags, text.size(), packed, key, nonce), key), text) << int(flags);
    }
    // Content that does not compress is sealed as it is.
    const std::string binary = bytes_of(70000, 9);
    const std::string sealed = quillmere::tools::seal_blob(binary, key, {true, nonce});
    EXPECT_FALSE(sealed[8] & 1);
    EXPECT_EQ(unseal(sealed, key), binary);

    const std::string good = quillmere::tools::seal_blob(text, key, {true, nonce});
    ASSERT_TRUE(good[8] & 1) << "text this repetitive is stored compressed";
    EXPECT_LT(good.size(), text.size());
    EXPECT_EQ(unseal(good, key), text);

    // The same intact stream with a length one off in either direction: the claim must match
    // exactly, not just serve as an upper bound.
    EXPECT_EQ(unseal(seal_raw(1, text.size() + 1, packed, key, nonce), key), std::nullopt) << "inflates short";
    EXPECT_EQ(unseal(seal_raw(1, text.size() - 1, packed, key, nonce), key), std::nullopt) << "would overflow";
    EXPECT_EQ(unseal(seal_raw(1, text.size(), packed.substr(0, packed.size() / 2), key, nonce), key), std::nullopt)
        << "truncated stream";
    EXPECT_EQ(unseal(seal_raw(1, 5, "hello", key, nonce), key), std::nullopt) << "not a zlib stream";

    // The reader checks the Adler-32, so the writer's must be right for every length, across the
    // sum's 5552-byte blocks and in both of the writer's forms (deflated and stored).
    for (std::size_t n : {1u, 5551u, 5552u, 5553u, 11104u, 70000u}) {
        // 0xff is the largest byte value, so these runs make the checksum's sums grow fastest;
        // 5552 bytes is as many as can be added before a 32-bit sum has to be reduced. Random
        // bytes do not compress, which leads to the stored form.
        for (const std::string& content : {std::string(n, '\xff'), bytes_of(n, static_cast<unsigned>(n))}) {
            EXPECT_EQ(unseal(seal_raw(1, n, quillmere::tools::zlib_compress(content), key, nonce), key), content) << n;
        }
    }
}

TEST(sealed_blob, a_declared_length_the_payload_cannot_back_allocates_nothing) {
    if (!qm_test::address_space_capped_runs) GTEST_SKIP() << "no address-space cap under AddressSanitizer";
    const std::string packed = quillmere::tools::zlib_compress("hello");
    // The largest output that a stream of this many compressed bytes could expand to, computed
    // from its size alone.
    const std::uint64_t backed = quillmere::sealed_max_inflated_length(packed.size());
    // 36 bytes claiming nearly 2 GiB, and a claim just past what deflate could make of them.
    for (const std::uint64_t claim : {(std::uint64_t{1} << 31) - 1, backed + 1}) {
        const std::string bomb = seal_raw(1, claim, packed, key, nonce);
        // The lambda gives 0 for a refused blob. Under a cap of 64 MiB a buffer of nearly 2 GiB
        // could not be had, so the claim has to be weighed against the payload before memory is
        // reserved.
        const int status = qm_test::run_with_memory_cap(std::size_t{64} << 20, [&] { return unseal(bomb, key) ? 1 : 0; });
        EXPECT_EQ(status, 0) << claim;
    }
    // A claim within reach that the stream does not make is refused after inflating what it holds.
    const std::string short_stream = seal_raw(1, backed, packed, key, nonce);
    // The claim is exactly the limit, so it passes that check; the stream then makes just 5 bytes.
    EXPECT_EQ(qm_test::run_with_memory_cap(std::size_t{64} << 20, [&] { return unseal(short_stream, key) ? 1 : 0; }), 0);

    // An honest stream near deflate's best ratio still unseals, growing as it inflates.
    const std::string zeros(std::size_t{8} << 20, '\0');
    const std::string sealed = quillmere::tools::seal_blob(zeros, key, {true, nonce});
    ASSERT_TRUE(sealed[8] & 1);
    EXPECT_EQ(unseal(sealed, key), zeros);
}

TEST(sealed_blob, every_cut_of_a_compressed_blob_is_survived) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i % 13) + "\n";
    const std::string sealed = quillmere::tools::seal_blob(text, key, {true, nonce});
    ASSERT_TRUE(sealed[8] & 1);
    for (std::size_t n = 0; n < sealed.size(); ++n) {
        const auto out = unseal(sealed.substr(0, n), key);
        // At 32 bytes the header is still incomplete, so the input comes back unchanged even
        // though it begins with the magic. From 33 on the blob counts as sealed and a cut is an
        // error.
        if (n <= 32) {
            EXPECT_EQ(out, sealed.substr(0, n)) << n;  // too short to be sealed
        } else if (n < sealed.size()) {
            EXPECT_EQ(out, std::nullopt) << n << ": a cut stream, its Adler-32 included, fails";
        }
    }
}

TEST(sealed_blob, nonces_make_unrelated_payloads) {
    const std::string content(500, 'q');
    seal_nonce other = nonce;
    other[15] ^= 1;
    const std::string a = quillmere::tools::seal_blob(content, key, {false, nonce});
    const std::string b = quillmere::tools::seal_blob(content, key, {false, other});
    ASSERT_EQ(a.size(), b.size());
    int same = 0;
    // Starts after the 33-byte header. Of the 500 payload bytes about 2 would match by chance, at
    // 1 in 256 each, so 20 leaves wide room.
    for (std::size_t i = 33; i < a.size(); ++i) same += a[i] == b[i];
    EXPECT_LT(same, 20);
    EXPECT_EQ(unseal(a, key), content);
    EXPECT_EQ(unseal(b, key), content);
    EXPECT_TRUE(quillmere::is_sealed(a));
    // Without authentication another key gives garbage, not a failure.
    seal_key wrong = key;
    // The blob is uncompressed, so a wrong key changes the bytes but not the length, and there is
    // no checksum to catch it.
    wrong[0] ^= 1;
    const auto garbage = unseal(a, wrong);
    ASSERT_TRUE(garbage);
    EXPECT_NE(*garbage, content);
}

TEST(seal_key, comes_from_the_settings_file_or_the_default) {
    qm_test::temp_folder dir;
    std::string error;
    // A missing file means the default key, as does a file without the entry further down; an
    // entry that is present but wrong is an error, not a reason to fall back.
    EXPECT_EQ(quillmere::read_seal_key((dir.path() / "missing.json").string(), error),
              quillmere::default_seal_key());
    // 64 hex digits make 32 bytes, so each pair "AA" becomes 0xAA; upper-case digits are accepted.
    const std::string hex(64, 'A');
    const auto good = dir.write("good.json", R"({"seal_key": ")" + hex + R"(", "server_host": "x"})");
    const auto read = quillmere::read_seal_key(good.string(), error);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[0], 0xAA);
    EXPECT_EQ(quillmere::read_seal_key(dir.write("none.json", R"({"server_host": "x"})").string(), error),
              quillmere::default_seal_key());
    for (const char* bad : {R"({"seal_key": "abc"})", R"({"seal_key": 5})", "{not json"}) {
        // Cleared so that each bad file has to set a message of its own.
        error.clear();
        EXPECT_FALSE(quillmere::read_seal_key(dir.write("bad.json", bad).string(), error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

}  // namespace
