// Pictures decode to what stb_image gave the game before (same size, channels, row order and
// flip; the same PNG pixels), and no hostile picture gets past the check to the decoders.
#include "engine/render/image.hpp"
#include "engine/render/texture.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include "tests/support/memory_cap.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/jpeg_maker.hpp"
#include "tools/png_maker.hpp"

namespace {

using quillmere::tools::encode_png;
using quillmere::tools::patterned_png;

const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// stb_image's answer: four channels, the file's channel count, flipped when asked.
struct oracle {
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0, channels = 0;
};

oracle stb_decode(const std::string& file, bool flip) {
    oracle out;
    stbi_set_flip_vertically_on_load(flip ? 1 : 0);
    stbi_uc* p = stbi_load_from_memory(bytes_of(file), static_cast<int>(file.size()), &out.width, &out.height,
                                       &out.channels, 4);
    stbi_set_flip_vertically_on_load(0);
    if (p) {
        out.pixels.assign(p, p + static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
        stbi_image_free(p);
    }
    return out;
}

std::string stb_written(int channels, bool jpeg) {
    const int w = 37, h = 23;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * channels));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 97 * 31) & 0xFF);
    std::string out;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    if (jpeg) {
        stbi_write_jpg_to_func(append, &out, w, h, channels, pixels.data(), 90);
    } else {
        stbi_write_png_to_func(append, &out, w, h, channels, pixels.data(), w * channels);
    }
    return out;
}

TEST(image_decode, png_of_every_colour_type_and_depth_matches_stb_pixel_for_pixel) {
    struct kind {
        std::uint8_t colour_type;
        std::vector<std::uint8_t> depths;
    };
    const kind kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    struct shape {
        std::uint32_t width, height;
    };
    int compared = 0;
    for (const kind& k : kinds) {
        for (const std::uint8_t depth : k.depths) {
            for (const shape s : {shape{1, 1}, shape{13, 7}, shape{33, 17}}) {
                for (const bool interlaced : {false, true}) {
                    for (const bool transparent : {false, true}) {
                        if (transparent && (k.colour_type == 4 || k.colour_type == 6)) continue;
                        const int palette = depth == 1 ? 2 : depth == 2 ? 4 : 16;
                        const std::string file = encode_png(
                            patterned_png(k.colour_type, depth, s.width, s.height, interlaced, transparent, palette));
                        for (const bool flip : {false, true}) {
                            const std::string what = "type " + std::to_string(k.colour_type) + " depth " +
                                                     std::to_string(depth) + " " + std::to_string(s.width) + "x" +
                                                     std::to_string(s.height) + (interlaced ? " interlaced" : "") +
                                                     (transparent ? " tRNS" : "") + (flip ? " flipped" : "");
                            const oracle want = stb_decode(file, flip);
                            ASSERT_FALSE(want.pixels.empty()) << what;
                            const auto got = orv::decode_image(bytes_of(file), file.size(), {}, flip);
                            ASSERT_TRUE(got) << what;
                            EXPECT_EQ(orv::image_format::png, got->header.format);
                            EXPECT_EQ(want.width, got->header.size.width) << what;
                            EXPECT_EQ(want.height, got->header.size.height) << what;
                            EXPECT_EQ(want.channels, got->header.channels) << what;
                            EXPECT_EQ(want.pixels, got->pixels) << what;
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(312, compared);
}

TEST(image_decode, compressed_files_written_by_stb_decode_alike) {
    for (int channels = 1; channels <= 4; ++channels) {
        const std::string png = stb_written(channels, false);
        for (const bool flip : {false, true}) {
            const oracle want = stb_decode(png, flip);
            const auto got = orv::decode_image(bytes_of(png), png.size(), {}, flip);
            ASSERT_TRUE(got) << channels;
            EXPECT_EQ(want.channels, got->header.channels);
            EXPECT_EQ(want.pixels, got->pixels) << channels << " channels, flip " << flip;
        }
    }
}

// JPEG decoders may round differently; the layout must be the same and the values close.
TEST(image_decode, jpeg_keeps_stb_layout_and_flip_with_close_values) {
    for (const int channels : {1, 3}) {
        const std::string jpg = stb_written(channels, true);
        const auto upright = orv::decode_image(bytes_of(jpg), jpg.size());
        const auto flipped = orv::decode_image(bytes_of(jpg), jpg.size(), {}, true);
        ASSERT_TRUE(upright && flipped) << channels;
        const oracle want = stb_decode(jpg, false);
        EXPECT_EQ(orv::image_format::jpeg, upright->header.format);
        EXPECT_EQ(want.width, upright->header.size.width);
        EXPECT_EQ(want.height, upright->header.size.height);
        EXPECT_EQ(want.channels, upright->header.channels);
        ASSERT_EQ(want.pixels.size(), upright->pixels.size());
        long total = 0;
        int worst = 0;
        for (std::size_t i = 0; i < want.pixels.size(); ++i) {
            const int d = std::abs(int{want.pixels[i]} - int{upright->pixels[i]});
            total += d;
            worst = std::max(worst, d);
            if (i % 4 == 3) {
                EXPECT_EQ(255, upright->pixels[i]);
            }
            if (upright->header.channels == 1 && i % 4 == 1) {
                EXPECT_EQ(upright->pixels[i - 1], upright->pixels[i]);
            }
        }
        EXPECT_LE(worst, 12) << channels;
        EXPECT_LT(static_cast<double>(total) / static_cast<double>(want.pixels.size()), 1.5) << channels;
        const std::size_t row = 4 * static_cast<std::size_t>(want.width);
        for (int y = 0; y < want.height; ++y) {
            const auto* a = upright->pixels.data() + static_cast<std::size_t>(y) * row;
            const auto* b = flipped->pixels.data() + static_cast<std::size_t>(want.height - 1 - y) * row;
            EXPECT_TRUE(std::equal(a, a + row, b)) << "row " << y;
        }
    }
}

std::string oversized_chunk_png(std::uint32_t claimed) {
    using namespace quillmere::tools;
    std::string file = encode_png(patterned_png(6, 8, 1, 1));
    // The IDAT length field, right after the 8-byte signature and the 25-byte IHDR chunk.
    const std::size_t at = 8 + 25;
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<char>(claimed >> (24 - 8 * i));
    return file;
}

// A picture, the limits it is checked at, and the check's answer; the decode gives the same
// answer, and a picture the check takes decodes to the size of its header.
struct picture_case {
    const char* what;
    std::string file;
    orv::image_limits limits;
    orv::image_problem problem;
};

void expect_checked_and_decoded_alike(const picture_case& c) {
    const orv::image_check check = orv::check_image(bytes_of(c.file), c.file.size(), c.limits);
    EXPECT_EQ(c.problem, check.problem) << c.what;
    orv::image_problem why = orv::image_problem::none;
    const auto got = orv::decode_image(bytes_of(c.file), c.file.size(), c.limits, false, &why);
    EXPECT_EQ(c.problem, why) << c.what;
    EXPECT_EQ(c.problem == orv::image_problem::none, got.has_value()) << c.what;
    if (got && check.header) {
        EXPECT_EQ(check.header->size.width, got->header.size.width) << c.what;
        EXPECT_EQ(check.header->size.height, got->header.size.height) << c.what;
    }
}

TEST(image_decode, hostile_pictures_are_refused_by_the_check_before_decoding) {
    using orv::image_problem;
    const std::string fine = encode_png(patterned_png(2, 8, 4, 4));
    std::string wide_ihdr = encode_png(patterned_png(2, 8, 4, 4));
    wide_ihdr[16] = 0x7f;  // width 0x7f000004, CRC no longer matching (not checked)
    std::string widest_ihdr = wide_ihdr;  // 2^31 - 1 a side, the PNG ceiling: 2^64 bytes of pixels
    for (std::size_t i = 16; i < 24; ++i) widest_ihdr[i] = static_cast<char>(i % 4 == 0 ? 0x7f : 0xff);
    std::string no_ihdr = fine;
    no_ihdr[12] = 'J';
    const picture_case rows[] = {
        {"an IDAT claiming 1.8 GB", oversized_chunk_png(0x70000000u), {}, image_problem::chunk_overrun},
        {"a chunk one byte past the end", oversized_chunk_png(static_cast<std::uint32_t>(fine.size())), {},
         image_problem::chunk_overrun},
        {"cut inside a chunk", fine.substr(0, fine.size() - 5), {}, image_problem::chunk_overrun},
        // An IEND cut inside its checksum ends the file as a missing IEND does (the image data is
        // whole): never handed on, so the decoder reads nothing past the end of the file.
        {"no IEND", fine.substr(0, fine.size() - 12), {}, image_problem::none},
        {"IEND without its checksum", fine.substr(0, fine.size() - 4), {}, image_problem::none},
        {"IEND cut inside its checksum by two bytes", fine.substr(0, fine.size() - 2), {}, image_problem::none},
        {"IEND cut inside its checksum by one byte", fine.substr(0, fine.size() - 1), {}, image_problem::none},
        {"IEND cut inside its type", fine.substr(0, fine.size() - 6), {}, image_problem::chunk_overrun},
        {"a chunk of data where IEND stood, cut", fine.substr(0, fine.size() - 12) + std::string("\0\0\0\1IEND", 8),
         {}, image_problem::chunk_overrun},
        // Without its IEND the IDAT is the last chunk.
        {"the last chunk's CRC cut by a byte", fine.substr(0, fine.size() - 13), {}, image_problem::chunk_overrun},
        {"the last chunk without its CRC", fine.substr(0, fine.size() - 16), {}, image_problem::chunk_overrun},
        {"only the signature", fine.substr(0, 8), {}, image_problem::bad_header},
        {"first chunk not IHDR", no_ihdr, {}, image_problem::bad_header},
        {"wider than a texture", wide_ihdr, {}, image_problem::too_large},
        {"both sides at the PNG ceiling", widest_ihdr, {}, image_problem::too_large},
        {"beyond a cursor's 256", encode_png(patterned_png(6, 8, 257, 1)), {256, 256 * 256}, image_problem::too_large},
        {"more pixels than allowed", encode_png(patterned_png(0, 8, 100, 100)), {1000, 9999}, image_problem::too_large},
        {"neither format", "GIF89a", {}, image_problem::unknown_format},
        {"nothing", "", {}, image_problem::unknown_format},
        {"a JPEG start and nothing else", std::string("\xff\xd8\xff", 3), {}, image_problem::bad_header},
    };
    for (const picture_case& r : rows) expect_checked_and_decoded_alike(r);
    const auto whole = orv::decode_image(bytes_of(fine), fine.size());
    ASSERT_TRUE(whole);
    for (const std::size_t cut : {1, 2, 4, 12}) {
        const std::string file = fine.substr(0, fine.size() - cut);
        const auto got = orv::decode_image(bytes_of(file), file.size());
        ASSERT_TRUE(got) << cut;
        EXPECT_EQ(whole->pixels, got->pixels) << cut;
    }
    // Broken data behind a sound header fails in the decoder, after the check.
    std::string garbled = fine;
    for (std::size_t i = 41; i < garbled.size() - 20; ++i) garbled[i] = static_cast<char>(0xA5);
    image_problem why = image_problem::none;
    EXPECT_TRUE(orv::check_image(bytes_of(garbled), garbled.size()).ok());
    EXPECT_FALSE(orv::decode_image(bytes_of(garbled), garbled.size(), {}, false, &why));
    EXPECT_EQ(image_problem::undecodable, why);
}

// Decoding costs what the header allows: a 4 x 4 picture claiming a 1.8 GB chunk is turned away
// inside a process that may not map even 64 MB more.
TEST(image_decode, a_chunk_claiming_gigabytes_allocates_nothing_for_it) {
    if (!qm_test::address_space_capped_runs) GTEST_SKIP() << "no address-space cap under the sanitizers";
    const std::string file = oversized_chunk_png(0x70000000u);
    const int status = qm_test::run_with_memory_cap(std::size_t{64} << 20, [&] {
        return orv::decode_image(bytes_of(file), file.size()) ? 1 : 0;
    });
    EXPECT_EQ(0, status);
}

// Well-compressed pictures of a million pixels or so, their rows stored as they arrive (an
// interlaced one's first pass reaches the last row early) and flipped after the last.
TEST(image_decode, deflated_pictures_stored_row_by_row_match_stb) {
    struct shape {
        std::uint8_t colour_type, depth;
        std::uint32_t width, height;
    };
    for (const shape s : {shape{0, 1, 1500, 1100}, shape{6, 8, 700, 900}, shape{3, 4, 333, 1201}}) {
        for (const bool interlaced : {false, true}) {
            quillmere::tools::png_picture picture = patterned_png(s.colour_type, s.depth, s.width, s.height, interlaced);
            // Long runs of one value: a few of the pattern's rows, then plain bands.
            for (std::size_t i = picture.samples.size() / 8; i < picture.samples.size(); ++i) {
                picture.samples[i] = static_cast<std::uint16_t>(i / (picture.samples.size() / 5) % 2);
            }
            picture.deflated = true;
            const std::string file = encode_png(picture);
            for (const bool flip : {false, true}) {
                const std::string what = "type " + std::to_string(s.colour_type) + (interlaced ? " interlaced" : "") +
                                         (flip ? " flipped" : "");
                const oracle want = stb_decode(file, flip);
                const auto got = orv::decode_image(bytes_of(file), file.size(), {}, flip);
                ASSERT_TRUE(got) << what;
                EXPECT_TRUE(want.pixels == got->pixels) << what;
            }
        }
    }
}

// A header naming 202 MB of pixels over image data that breaks in its first row (the hostile
// file was 111 bytes): the decode fails having stored no more than a row, inside a process that
// may not map even 16 MB more.
TEST(image_decode, pixels_are_stored_only_as_the_stream_delivers_rows) {
    if (!qm_test::address_space_capped_runs) GTEST_SKIP() << "no address-space cap under the sanitizers";
    using namespace quillmere::tools;
    const auto with_data = [](bool interlaced, const std::string& idat) {
        std::string header;
        for (const std::uint32_t v : {12304u, 4105u}) {
            for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(v >> shift);
        }
        header += std::string("\x08\x06\x00\x00", 4);  // 8-bit RGBA
        header += static_cast<char>(interlaced ? 1 : 0);
        std::string out = png_signature();
        put_png_chunk(out, "IHDR", header);
        put_png_chunk(out, "IDAT", idat);
        put_png_chunk(out, "IEND", "");
        return out;
    };
    // A zlib header, then a stored block claiming 200 bytes of which 40 follow.
    const std::string broken = std::string("\x78\x01\x00\xc8\x00\x37\xff", 7) + std::string(40, '\x01');
    struct row {
        const char* what;
        std::string file;
    };
    const row rows[] = {
        {"image data broken in the first row", with_data(false, broken)},
        {"the same, interlaced", with_data(true, broken)},
        {"an empty stream", make_hollow_png(12304, 4105)},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(orv::check_image(bytes_of(r.file), r.file.size()).ok()) << r.what;
        const int status = qm_test::run_with_memory_cap(std::size_t{16} << 20, [&] {
            orv::image_problem why = orv::image_problem::none;
            const bool decoded = orv::decode_image(bytes_of(r.file), r.file.size(), {}, false, &why).has_value();
            return decoded ? 1 : why == orv::image_problem::undecodable ? 0 : 2;
        });
        EXPECT_EQ(0, status) << r.what << " (" << qm_test::allocation_failed << ": an allocation failed)";
    }
}

TEST(image_limits, hold_both_sides_and_take_a_picture_at_each_limit) {
    using orv::image_problem;
    using quillmere::tools::hollow_jpeg;
    using quillmere::tools::make_hollow_jpeg;
    const auto png = [](std::uint32_t w, std::uint32_t h) { return encode_png(patterned_png(0, 1, w, h)); };
    const auto jpeg = [](std::uint16_t w, std::uint16_t h) {
        hollow_jpeg j;
        j.width = w;
        j.height = h;
        j.progressive = false;
        return make_hollow_jpeg(j);
    };
    const orv::image_limits cap_4096{1000, 4096};
    const picture_case rows[] = {
        {"64 x 64 at a 4,096-pixel cap", png(64, 64), cap_4096, image_problem::none},
        {"65 x 64 at a 4,096-pixel cap", png(65, 64), cap_4096, image_problem::too_large},
        {"64 x 65 at a 4,096-pixel cap", png(64, 65), cap_4096, image_problem::too_large},
        {"a JPEG of 64 x 64 at a 4,096-pixel cap", jpeg(64, 64), cap_4096, image_problem::none},
        {"a JPEG of 64 x 65 at a 4,096-pixel cap", jpeg(64, 65), cap_4096, image_problem::too_large},
        {"16384 x 1, the longest side", png(16384, 1), {}, image_problem::none},
        {"1 x 16384", png(1, 16384), {}, image_problem::none},
        {"16385 x 1", png(16385, 1), {}, image_problem::too_large},
        {"1 x 20000", png(1, 20000), {}, image_problem::too_large},
        {"a JPEG of 1 x 20000", jpeg(1, 20000), {}, image_problem::too_large},
        {"64 x 64 at a budget of its 16,384 bytes", png(64, 64), {1000, 4096, 16384}, image_problem::none},
        {"64 x 64 at a byte less", png(64, 64), {1000, 4096, 16383}, image_problem::too_costly},
    };
    for (const picture_case& r : rows) expect_checked_and_decoded_alike(r);
}

// A progressive JPEG's decoder keeps every coefficient of the picture until its last scan: 2
// bytes a sample of each component, on top of the 4 bytes a pixel of the picture itself. The
// hollow files are 146 bytes or so.
TEST(image_decode, progressive_jpeg_is_charged_its_coefficients) {
    using orv::image_problem;
    using quillmere::tools::hollow_jpeg;
    using quillmere::tools::make_hollow_jpeg;
    const auto sized = [](std::uint16_t width, std::uint16_t height, int across, int down) {
        hollow_jpeg j;
        j.width = width;
        j.height = height;
        j.luma_across = across;
        j.luma_down = down;
        return make_hollow_jpeg(j);
    };
    const auto hollow = [](std::uint16_t side, int components, int luma, bool progressive, int scans = 1) {
        hollow_jpeg j;
        j.width = side;
        j.height = side;
        j.components = components;
        j.luma_across = j.luma_down = luma;
        j.progressive = progressive;
        j.scans = scans;
        return make_hollow_jpeg(j);
    };
    struct row {
        const char* what;
        std::string file;
        std::int64_t bytes;  // pixels and coefficients
        image_problem problem;
    };
    constexpr std::int64_t mb = 1 << 20;
    const row rows[] = {
        {"8192 x 8192 plain", hollow(8192, 3, 1, false), 256 * mb, image_problem::none},
        {"8192 x 8192 progressive 4:4:4", hollow(8192, 3, 1, true), 640 * mb, image_problem::too_costly},
        {"8192 x 8192 progressive grey", hollow(8192, 1, 1, true), 384 * mb, image_problem::too_costly},
        {"8192 x 8192 plain, a scan for each component", hollow(8192, 3, 1, false, 3), 640 * mb,
         image_problem::too_costly},
        {"5120 x 5120 progressive 4:2:0", hollow(5120, 3, 2, true), 175 * mb, image_problem::none},
        {"6144 x 6144 progressive 4:2:0", hollow(6144, 3, 2, true), 252 * mb, image_problem::none},
        {"6400 x 6400 progressive 4:2:0", hollow(6400, 3, 2, true), 7 * 6400 * 6400, image_problem::too_costly},
        // The luma's factors across (high nibble) and down (low nibble) on a picture wider than
        // high: luma blocks rounded up to 2 across or 2 down, chroma blocks halved that way.
        {"1000 x 600 progressive 4:2:2", sized(1000, 600, 2, 1), 4 * 1000 * 600 + 128 * (126 * 75 + 2 * 63 * 75),
         image_problem::none},
        {"1000 x 600 progressive 4:4:0", sized(1000, 600, 1, 2), 4 * 1000 * 600 + 128 * (125 * 76 + 2 * 125 * 38),
         image_problem::none},
    };
    for (const row& r : rows) {
        const orv::image_check check = orv::check_image(bytes_of(r.file), r.file.size());
        EXPECT_EQ(r.problem, check.problem) << r.what;
        ASSERT_TRUE(check.header) << r.what;
        EXPECT_EQ(r.bytes, check.header->decode_bytes) << r.what;
        if (r.problem != image_problem::none) {
            image_problem why = image_problem::none;
            EXPECT_FALSE(orv::decode_image(bytes_of(r.file), r.file.size(), {}, false, &why)) << r.what;
            EXPECT_EQ(r.problem, why) << r.what;
        }
    }
}

// What the check charges is what libjpeg takes: each picture decodes in a process that may map
// only the charge and 8 MB more, and its charge is a budget it fits exactly.
TEST(image_decode, jpeg_coefficients_are_charged_as_libjpeg_keeps_them) {
    using quillmere::tools::hollow_jpeg;
    struct row {
        const char* what;
        hollow_jpeg file;
    };
    const row rows[] = {
        {"grey", {4096, 2050, 1, 1, 1, true, 1}},
        {"4:4:4", {2049, 2047, 3, 1, 1, true, 1}},
        {"4:2:2", {2500, 2401, 3, 2, 1, true, 1}},
        {"4:4:0", {2401, 2500, 3, 1, 2, true, 1}},
        {"4:2:0", {2999, 3001, 3, 2, 2, true, 1}},
        {"4:4:4, a plain file with a scan for each component", {2048, 2048, 3, 1, 1, false, 3}},
    };
    for (const row& r : rows) {
        const std::string file = quillmere::tools::make_hollow_jpeg(r.file);
        const orv::image_check check = orv::check_image(bytes_of(file), file.size());
        ASSERT_TRUE(check.ok()) << r.what;
        const std::int64_t charged = check.header->decode_bytes;
        orv::image_limits exact;
        exact.max_decode_bytes = charged;
        EXPECT_TRUE(orv::check_image(bytes_of(file), file.size(), exact).ok()) << r.what;
        exact.max_decode_bytes = charged - 1;
        EXPECT_EQ(orv::image_problem::too_costly, orv::check_image(bytes_of(file), file.size(), exact).problem)
            << r.what;
        if (!qm_test::address_space_capped_runs) continue;
        const int status = qm_test::run_with_memory_cap(static_cast<std::size_t>(charged) + (std::size_t{8} << 20),
                                                        [&] { return orv::decode_image(bytes_of(file), file.size()) ? 1 : 0; });
        EXPECT_EQ(1, status) << r.what << " (" << qm_test::allocation_failed << ": an allocation failed)";
    }
}

// A picture the check takes and the decode refuses for its scans, counted as libjpeg reads them.
void expect_scans_refused(const picture_case& c) {
    EXPECT_TRUE(orv::check_image(bytes_of(c.file), c.file.size(), c.limits).ok()) << c.what;
    orv::image_problem why = orv::image_problem::none;
    const auto got = orv::decode_image(bytes_of(c.file), c.file.size(), c.limits, false, &why);
    EXPECT_FALSE(got) << c.what;
    EXPECT_EQ(c.problem, why) << c.what;
}

// The coefficients a JPEG's check charges beside its pixels: what libjpeg holds while it reads
// the scans, before any row is made.
std::size_t coefficients_charged(const std::string& file) {
    const orv::image_check check = orv::check_image(bytes_of(file), file.size());
    if (!check.header) return 0;
    const auto& h = *check.header;
    return static_cast<std::size_t>(h.decode_bytes - 4 * std::int64_t{h.size.width} * h.size.height);
}

// Every scan is a pass over the picture's coefficients; libjpeg's scans are counted as it meets
// each, and the decode stops at the first past the limit, before its data and before any pixel.
TEST(image_decode, jpeg_scans_are_counted_as_libjpeg_reads_them) {
    using orv::image_problem;
    using quillmere::tools::hollow_jpeg;
    using quillmere::tools::make_hollow_jpeg;
    const auto progressive = [](std::uint16_t side, int scans) {
        hollow_jpeg j;
        j.width = j.height = side;
        j.scans = scans;
        return make_hollow_jpeg(j);
    };
    const orv::image_limits defaults;
    const int most = defaults.max_scans;
    orv::image_limits three;
    three.max_scans = 3;
    // 99 empty passes over the same band ask more of the decoder than a few plain passes over a
    // picture of 64 blocks: held here to their number alone.
    orv::image_limits scans_alone;
    scans_alone.plain_passes = std::numeric_limits<std::int64_t>::max();
    hollow_jpeg separate;
    separate.progressive = false;
    separate.scans = 3;
    struct taken {
        const char* what;
        std::string file;
        orv::image_limits limits;
        std::int64_t scans;
    };
    const taken within[] = {
        {"as many scans as allowed", progressive(64, most), scans_alone, most},
        {"a scan for each of 3 components at 3 allowed", make_hollow_jpeg(separate), three, 3},
    };
    for (const taken& r : within) {
        orv::image_problem why = orv::image_problem::none;
        const auto got = orv::decode_image(bytes_of(r.file), r.file.size(), r.limits, false, &why);
        ASSERT_TRUE(got) << r.what << ": " << orv::describe(why);
        EXPECT_EQ(r.scans, got->header.scans) << r.what;
    }
    const picture_case refused[] = {
        {"one more", progressive(64, most + 1), scans_alone, image_problem::too_many_scans},
        {"4 scans at 3 allowed", progressive(64, 4), three, image_problem::too_many_scans},
    };
    for (const picture_case& r : refused) expect_scans_refused(r);
    // 500 empty scans (5 KB) over a 4096 x 4096 grey picture, within the byte budget, each but the
    // first two passing again over the AC band: their repeated work passes its budget at the 5th;
    // uncounted, their number at the 101st. Either way it is refused
    // holding only the coefficients it was charged, never the 64 MB of its pixels.
    const std::string many = [] {
        hollow_jpeg j;
        j.width = j.height = 4096;
        j.components = 1;
        j.scans = 500;
        return make_hollow_jpeg(j);
    }();
    EXPECT_LT(many.size(), 6000u);
    orv::image_limits any_work;
    any_work.max_scan_work = any_work.max_repeated_work = any_work.plain_passes = std::numeric_limits<std::int64_t>::max();
    expect_scans_refused({"500 scans", many, {}, image_problem::too_slow});
    expect_scans_refused({"500 scans, their work uncounted", many, any_work, image_problem::too_many_scans});
    if (!qm_test::address_space_capped_runs) return;
    const int status = qm_test::run_with_memory_cap(coefficients_charged(many) + (std::size_t{16} << 20), [&] {
        image_problem why = image_problem::none;
        const bool decoded = orv::decode_image(bytes_of(many), many.size(), any_work, false, &why).has_value();
        return decoded ? 1 : why == image_problem::too_many_scans ? 0 : 2;
    });
    EXPECT_EQ(0, status) << qm_test::allocation_failed << ": an allocation failed";
}

// Progressive files as libjpeg-turbo writes them (its own scan script) decode at the defaults,
// to the very pixels of the plain file, and their scans are counted as libjpeg writes them.
TEST(image_decode, progressive_jpeg_written_by_libjpeg_decodes_like_the_plain_file) {
    using quillmere::tools::jpeg_sampling;
    const int w = 61, h = 45;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3));
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 13 + i / 183 * 29) & 0xFF);
    struct row {
        jpeg_sampling sampling;
        int scans;
    };
    for (const row r : {row{jpeg_sampling::grey, 6}, row{jpeg_sampling::full, 10}, row{jpeg_sampling::half_across, 10},
                        row{jpeg_sampling::half, 10}}) {
        const std::string plain = quillmere::tools::encode_jpeg(rgb.data(), w, h, r.sampling, false);
        const std::string progressive = quillmere::tools::encode_jpeg(rgb.data(), w, h, r.sampling, true);
        const auto want = orv::decode_image(bytes_of(plain), plain.size());
        const auto got = orv::decode_image(bytes_of(progressive), progressive.size());
        ASSERT_TRUE(want && got) << r.scans;
        EXPECT_EQ(want->header.channels, got->header.channels);
        EXPECT_TRUE(want->pixels == got->pixels) << static_cast<int>(r.sampling);
        EXPECT_EQ(r.scans, got->header.scans);
        EXPECT_EQ(1, want->header.scans);
        orv::image_limits limits;
        limits.max_scans = r.scans;
        EXPECT_TRUE(orv::decode_image(bytes_of(progressive), progressive.size(), limits));
        limits.max_scans = r.scans - 1;
        expect_scans_refused({"one scan short", progressive, limits, orv::image_problem::too_many_scans});
    }
}

// A 64 x 64 icon with flat bands, as real ones compress: a small file.
quillmere::tools::png_picture small_icon(std::uint8_t colour_type) {
    quillmere::tools::png_picture icon = patterned_png(colour_type, 8, 64, 64, false, colour_type == 3);
    for (std::size_t i = icon.samples.size() / 4; i < icon.samples.size(); ++i) {
        icon.samples[i] = static_cast<std::uint16_t>(i / 1000 % 2);
    }
    icon.deflated = true;
    return icon;
}

// Words that compress no better than real prose: `bytes` of them.
std::string prose(std::size_t bytes) {
    static const char* const words[] = {"quill ", "mere ", "river ", "bank ", "meadow ", "altar ", "lantern ", "ash "};
    std::string out;
    std::uint32_t state = 7;
    while (out.size() < bytes) {
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % 8];
    }
    out.resize(bytes);
    return out;
}

// Chunks the pixels do not depend on are skipped unread: a compressed text or colour profile
// (which once had to inflate within the file's own size, so that a small icon with an 8.3 KB
// comment was refused), texts by the hundred, a hostile text inflating to 64 MB and one whose
// stream is broken. Each picture decodes to the pixels stb_image gives it without them (a
// palette's transparency kept), inside a process that may map no more than 16 MB beyond its own.
TEST(image_decode, png_chunks_the_pixels_do_not_depend_on_are_skipped_unread) {
    if (!qm_test::address_space_capped_runs) GTEST_SKIP() << "no address-space cap under the sanitizers";
    using quillmere::tools::png_chunk;
    using quillmere::tools::png_text_chunk;
    struct chunk_case {
        const char* what;
        std::uint8_t colour_type;
        std::vector<png_chunk> before_data;
        std::vector<png_chunk> after_data;
    };
    const std::string comment = prose(8300);
    png_chunk broken = png_text_chunk("zTXt", "Comment", comment);
    for (std::size_t i = 12; i < broken.data.size(); ++i) broken.data[i] = static_cast<char>(0xA5);
    const std::vector<chunk_case> rows = {
        {"a zTXt comment of 8.3 KB", 6, {png_text_chunk("zTXt", "Comment", comment)}, {}},
        {"a compressed iTXt of 8.3 KB", 6, {png_text_chunk("iTXt", "XML:com.adobe.xmp", comment)}, {}},
        {"an iCCP colour profile of 8.3 KB", 2, {png_text_chunk("iCCP", "ICC profile", comment)}, {}},
        {"texts after the image data", 0, {},
         {png_text_chunk("tEXt", "Title", comment), png_text_chunk("zTXt", "Author", comment)}},
        {"a palette's transparency beside a profile", 3, {png_text_chunk("iCCP", "sRGB", comment)}, {}},
        {"600 zTXt of 8 KB each", 6, std::vector<png_chunk>(600, png_text_chunk("zTXt", "Comment", prose(8192))), {}},
        {"a zTXt inflating to 64 MB", 6, {quillmere::tools::png_zeros_text_chunk(std::size_t{64} << 20)}, {}},
        {"a zTXt whose stream is broken", 6, {broken}, {}},
        {"an eXIf and a private chunk", 6, {{"eXIf", std::string(9000, 'x')}, {"prVt", std::string(70000, 'y')}}, {}},
    };
    for (const chunk_case& r : rows) {
        SCOPED_TRACE(r.what);
        quillmere::tools::png_picture icon = small_icon(r.colour_type);
        const std::string plain = encode_png(icon);
        icon.before_data = r.before_data;
        icon.after_data = r.after_data;
        const std::string file = encode_png(icon);
        const oracle want = stb_decode(plain, false);
        ASSERT_FALSE(want.pixels.empty());
        ASSERT_TRUE(orv::check_image(bytes_of(file), file.size()).ok());
        const int status = qm_test::run_with_memory_cap(std::size_t{16} << 20, [&] {
            orv::image_problem why = orv::image_problem::none;
            const auto got = orv::decode_image(bytes_of(file), file.size(), {}, false, &why);
            if (!got) return 10 + static_cast<int>(why);
            return got->pixels == want.pixels && got->header.channels == want.channels ? 0 : 1;
        });
        EXPECT_EQ(0, status) << "1: other pixels; 10 and more: refused as " << status - 10 << "; "
                             << qm_test::allocation_failed << ": an allocation failed";
    }
}

// The frame header's size set to another: the check reads only headers, so it judges the
// picture the same encoder and script would make at that size.
std::string resized(std::string file, std::uint16_t width, std::uint16_t height) {
    std::size_t at = std::string::npos;
    for (const char* frame : {"\xff\xc0", "\xff\xc2", "\xff\xc9", "\xff\xca"}) {
        if (at == std::string::npos) at = file.find(frame);
    }
    if (at == std::string::npos || at + 9 > file.size()) return {};
    file[at + 5] = static_cast<char>(height >> 8);
    file[at + 6] = static_cast<char>(height & 0xff);
    file[at + 7] = static_cast<char>(width >> 8);
    file[at + 8] = static_cast<char>(width & 0xff);
    return file;
}

// A picture with detail in every block, smooth enough that decoders agree closely.
std::vector<std::uint8_t> smooth_picture(int width, int height, int channels) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height * channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int across = x * 128 / width, down = y * 128 / height;
                out[static_cast<std::size_t>((y * width + x) * channels + c)] =
                    static_cast<std::uint8_t>(40 + (across * (c + 1) + down * (3 - c)) * 2 / 5);
            }
        }
    }
    return out;
}

// What one block of a scan of a kind costs over a band of `band` coefficients.
std::int64_t block_price(orv::jpeg_coding coding, orv::jpeg_pass pass, std::int64_t band) {
    const orv::jpeg_scan_price price = orv::jpeg_price_of(coding, pass);
    return price.block + band * price.coefficient;
}

// Each kind of scan is priced as its kind, whatever its coefficients: a scan written again costs
// its blocks at the price of its coding and pass over its band, and its restart markers. Priced
// as another kind, a scan could cost the decoder many times what it was charged (an
// arithmetic-coded refinement of every coefficient, once charged as little as a flat one).
TEST(image_decode, each_kind_of_jpeg_scan_is_priced_as_its_kind) {
    using orv::jpeg_coding;
    using orv::jpeg_pass;
    using quillmere::tools::jpeg_coefficients;
    using quillmere::tools::jpeg_scan_kind;
    struct kind_case {
        jpeg_scan_kind kind;
        jpeg_pass pass;
        std::int64_t band;
    };
    const kind_case kinds[] = {
        {jpeg_scan_kind::sequential, jpeg_pass::sequential, 64},
        {jpeg_scan_kind::dc_first, jpeg_pass::first, 1},
        {jpeg_scan_kind::dc_refinement, jpeg_pass::refinement, 1},
        {jpeg_scan_kind::ac_first, jpeg_pass::first, 63},
        {jpeg_scan_kind::ac_refinement, jpeg_pass::refinement, 63},
    };
    constexpr int side = 64;  // 64 blocks of each component
    constexpr int repeats = 3;
    for (const jpeg_coding coding : {jpeg_coding::huffman, jpeg_coding::arithmetic}) {
        for (const kind_case& k : kinds) {
            // Restarts after every block, and after every third: 64 blocks hold 22 intervals, the
            // last of one block, each charged.
            for (const int interval : {0, 1, 3}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(coding)) + " " + std::to_string(static_cast<int>(k.kind)) +
                             " restart interval " + std::to_string(interval));
                quillmere::tools::repeated_scan_jpeg made{side, side, k.kind, jpeg_coefficients::mixed,
                                                          coding == jpeg_coding::arithmetic,
                                                          quillmere::tools::fewest_scans(k.kind)};
                made.restart_interval = interval;
                const std::string once = quillmere::tools::make_repeated_scan_jpeg(made);
                made.scans += repeats;
                const std::string again = quillmere::tools::make_repeated_scan_jpeg(made);
                const auto a = orv::decode_image(bytes_of(once), once.size());
                const auto b = orv::decode_image(bytes_of(again), again.size());
                ASSERT_TRUE(a && b);
                EXPECT_EQ(repeats, b->header.scans - a->header.scans);
                const std::int64_t restarts = interval == 0 ? 0 : (64 + interval - 1) / interval;
                EXPECT_EQ(repeats * (64 * block_price(coding, k.pass, k.band) + restarts * orv::jpeg_restart_price),
                          b->header.scan_work - a->header.scan_work);
            }
        }
    }
}

// Every scan passes over each block of its components through its band, however few bits it
// spends there: arithmetic coding spends a few bytes on a refinement scan of a whole flat
// picture, so one written again and again costs the decoder seconds, and a refinement of every
// coefficient non-zero (each +-2, its last bit 0) a few bytes more, several times as long. The
// work is counted as libjpeg reads each scan, so no segment it reads past can hide one (a COM or
// APPn segment whose length field is 0 or 1, which libjpeg takes as empty); libjpeg's own script
// at the largest picture each layout may decode is taken in both codings, none of its work
// counted as repeated.
TEST(image_decode, jpeg_scan_work_is_counted_as_libjpeg_reads_each_scan) {
    using orv::image_problem;
    using orv::jpeg_coding;
    using orv::jpeg_pass;
    using quillmere::tools::jpeg_sampling;
    using quillmere::tools::with_segment_after_frame;
    const std::string repeated = quillmere::tools::make_repeated_refinement_jpeg(8192, 5456, 100);
    EXPECT_LT(repeated.size(), 2000u);
    const std::string twin = quillmere::tools::make_repeated_refinement_jpeg(8192, 5456, 3);
    quillmere::tools::repeated_scan_jpeg every{2336, 2336, quillmere::tools::jpeg_scan_kind::ac_refinement,
                                               quillmere::tools::jpeg_coefficients::twos, true, 100};
    const std::string every_coefficient = quillmere::tools::make_repeated_scan_jpeg(every);
    EXPECT_LT(every_coefficient.size(), std::size_t{800} << 10);
    every.scans = 3;
    const std::string every_coefficient_twin = quillmere::tools::make_repeated_scan_jpeg(every);
    const orv::image_limits defaults;
    // 8192 x 5456 grey is 1024 x 682 blocks: arithmetic-coded, a DC scan, a first pass over the
    // whole AC band and its refinement.
    const std::int64_t twin_work =
        std::int64_t{1024} * 682 *
        (block_price(jpeg_coding::arithmetic, jpeg_pass::first, 1) +
         block_price(jpeg_coding::arithmetic, jpeg_pass::first, 63) +
         block_price(jpeg_coding::arithmetic, jpeg_pass::refinement, 63));
    orv::image_limits twin_exactly;
    twin_exactly.max_scan_work = twin_work;
    orv::image_limits below_twin = twin_exactly;
    --below_twin.max_scan_work;
    const picture_case refused[] = {
        {"a refinement scan written 98 times", repeated, defaults, image_problem::too_slow},
        {"the same behind a COM of length 0", with_segment_after_frame(repeated, 0xfe, 0), defaults,
         image_problem::too_slow},
        {"the same behind a COM of length 1", with_segment_after_frame(repeated, 0xfe, 1), defaults,
         image_problem::too_slow},
        {"the same behind an APP0 of length 0", with_segment_after_frame(repeated, 0xe0, 0), defaults,
         image_problem::too_slow},
        {"the same behind an APP14 of length 1", with_segment_after_frame(repeated, 0xee, 1), defaults,
         image_problem::too_slow},
        {"the twin at one less than its work", twin, below_twin, image_problem::too_slow},
        // What it decodes again passes what scans may decode again before its walks pass the budget.
        {"every coefficient non-zero, its refinement written 98 times", every_coefficient, defaults,
         image_problem::too_slow},
    };
    for (const picture_case& r : refused) expect_scans_refused(r);

    const std::vector<std::uint8_t> rgb = smooth_picture(61, 45, 3);
    const auto script = [&](jpeg_sampling sampling, std::uint16_t width, std::uint16_t height) {
        return resized(quillmere::tools::encode_jpeg(rgb.data(), 61, 45, sampling, true), width, height);
    };
    struct taken {
        const char* what;
        std::string file;
        orv::image_limits limits;
        std::int64_t work;  // 0: within the limits, not worked out here
    };
    const std::vector<std::uint8_t> grey = smooth_picture(61, 45, 1);
    const auto arithmetic_script = [&](jpeg_sampling sampling, std::uint16_t width, std::uint16_t height) {
        quillmere::tools::jpeg_encoding how;
        how.progressive = how.arithmetic = true;
        if (sampling == jpeg_sampling::grey) how.colours = quillmere::tools::jpeg_colours::grey;
        if (sampling == jpeg_sampling::half_across || sampling == jpeg_sampling::half) how.across[0] = 2;
        if (sampling == jpeg_sampling::half) how.down[0] = 2;
        const std::uint8_t* samples = sampling == jpeg_sampling::grey ? grey.data() : rgb.data();
        return resized(quillmere::tools::encode_jpeg(samples, 61, 45, how), width, height);
    };
    const taken within[] = {
        {"every coefficient non-zero, 3 scans", every_coefficient_twin, defaults, 0},
        {"the twin behind a COM of length 0", with_segment_after_frame(twin, 0xfe, 0), twin_exactly, twin_work},
        {"the twin with an APP1 of length 1 before its frame",
         twin.substr(0, 2) + std::string("\xff\xe1\x00\x01", 4) + twin.substr(2), twin_exactly, twin_work},
        {"the twin at a budget of its own work", twin, twin_exactly, twin_work},
        {"libjpeg's script, grey 8192 x 5456", script(jpeg_sampling::grey, 8192, 5456), defaults, 0},
        {"libjpeg's script, 4:2:0 6144 x 6144", script(jpeg_sampling::half, 6144, 6144), defaults, 0},
        {"libjpeg's script, 4:2:2 7680 x 4320", script(jpeg_sampling::half_across, 7680, 4320), defaults, 0},
        {"libjpeg's script, 4:4:4 5176 x 5176", script(jpeg_sampling::full, 5176, 5176), defaults, 0},
        {"libjpeg's script arithmetic-coded, grey 8192 x 5456", arithmetic_script(jpeg_sampling::grey, 8192, 5456),
         defaults, 0},
        {"libjpeg's script arithmetic-coded, 4:2:0 6144 x 6144", arithmetic_script(jpeg_sampling::half, 6144, 6144),
         defaults, 0},
        {"libjpeg's script arithmetic-coded, 4:2:2 7680 x 4320",
         arithmetic_script(jpeg_sampling::half_across, 7680, 4320), defaults, 0},
        {"libjpeg's script arithmetic-coded, 4:4:4 5176 x 5176", arithmetic_script(jpeg_sampling::full, 5176, 5176),
         defaults, 0},
    };
    for (const taken& r : within) {
        image_problem why = image_problem::none;
        const auto got = orv::decode_image(bytes_of(r.file), r.file.size(), r.limits, false, &why);
        ASSERT_TRUE(got) << r.what << ": " << orv::describe(why);
        EXPECT_LE(got->header.scan_work, r.limits.max_scan_work) << r.what;
        EXPECT_EQ(0, got->header.repeated_work) << r.what;
        if (r.work != 0) {
            EXPECT_EQ(r.work, got->header.scan_work) << r.what;
        }
    }

    // A file of one scan is counted with its header: its blocks at a sequential scan's price
    // (61 x 45 at 4:4:4 is 8 x 6 blocks of each of 3 components), and refused before anything is
    // made, as the plain file of the largest picture is at one less than its work.
    const std::int64_t sequential = block_price(jpeg_coding::huffman, jpeg_pass::sequential, 64);
    const std::string small = quillmere::tools::encode_jpeg(rgb.data(), 61, 45, jpeg_sampling::full, false);
    orv::image_limits small_exactly;
    small_exactly.max_scan_work = 3 * 8 * 6 * sequential;
    const auto got = orv::decode_image(bytes_of(small), small.size(), small_exactly);
    ASSERT_TRUE(got);
    EXPECT_EQ(1, got->header.scans);
    EXPECT_EQ(small_exactly.max_scan_work, got->header.scan_work);
    --small_exactly.max_scan_work;
    expect_scans_refused({"one scan, at one less", small, small_exactly, image_problem::too_slow});
    const std::string plain = resized(quillmere::tools::encode_jpeg(rgb.data(), 61, 45, jpeg_sampling::full, false),
                                      8192, 8192);
    orv::image_limits below_plain;
    below_plain.max_scan_work = std::int64_t{3} * 1024 * 1024 * sequential - 1;
    EXPECT_LT(below_plain.max_scan_work, defaults.max_scan_work);
    if (qm_test::address_space_capped_runs) {
        const int status = qm_test::run_with_memory_cap(std::size_t{16} << 20, [&] {
            image_problem why = image_problem::none;
            const bool decoded = orv::decode_image(bytes_of(plain), plain.size(), below_plain, false, &why).has_value();
            return decoded ? 1 : why == image_problem::too_slow ? 0 : 2;
        });
        EXPECT_EQ(0, status) << qm_test::allocation_failed << ": an allocation failed";
    }

    // Refused holding the coefficients it was charged, never the 178 MB of its pixels.
    EXPECT_STRNE(orv::describe(image_problem::too_slow), orv::describe(image_problem::undecodable));
    if (!qm_test::address_space_capped_runs) return;
    const std::string hidden = with_segment_after_frame(repeated, 0xfe, 0);
    const int status = qm_test::run_with_memory_cap(coefficients_charged(hidden) + (std::size_t{16} << 20), [&] {
        image_problem why = image_problem::none;
        const bool decoded = orv::decode_image(bytes_of(hidden), hidden.size(), {}, false, &why).has_value();
        return decoded ? 1 : why == image_problem::too_slow ? 0 : 2;
    });
    EXPECT_EQ(0, status) << qm_test::allocation_failed << ": an allocation failed";
}

// The largest plain file of every coding and layout decodes at the defaults: one scan over 2^26
// pixels, Huffman- or arithmetic-coded, each a pass the decoder cannot be spared (nothing in a
// header tells a photograph from a file of the costliest coefficients), none of it repeated. Each
// is the whole picture encoded: a small one's header made to name the largest decodes the rest
// on zeros, which arithmetic-coded at 4:2:2 took the decoder six flat passes for 1.8 KB.
TEST(image_decode, the_largest_plain_jpeg_of_every_coding_and_layout_decodes) {
    using quillmere::tools::jpeg_colours;
    struct layout {
        const char* what;
        jpeg_colours colours;
        int across, down;
    };
    const layout layouts[] = {{"grey", jpeg_colours::grey, 1, 1},      {"4:4:4", jpeg_colours::ycbcr, 1, 1},
                              {"4:2:2", jpeg_colours::ycbcr, 2, 1},    {"4:2:0", jpeg_colours::ycbcr, 2, 2},
                              {"CMYK", jpeg_colours::adobe_cmyk, 1, 1}};
    const std::vector<std::uint8_t> samples = smooth_picture(8192, 8192, 4);
    for (const bool arithmetic : {false, true}) {
        for (const layout& l : layouts) {
            const std::string what = std::string(l.what) + (arithmetic ? " arithmetic-coded" : " Huffman-coded");
            quillmere::tools::jpeg_encoding how;
            how.colours = l.colours;
            how.across[0] = l.across;
            how.down[0] = l.down;
            how.arithmetic = arithmetic;
            const std::string file = quillmere::tools::encode_jpeg(samples.data(), 8192, 8192, how);
            orv::image_problem why = orv::image_problem::none;
            const auto got = orv::decode_image(bytes_of(file), file.size(), {}, false, &why);
            ASSERT_TRUE(got) << what << ": " << orv::describe(why);
            EXPECT_EQ(1, got->header.scans) << what;
            EXPECT_EQ(0, got->header.repeated_work) << what;
        }
    }
}

// A picture with detail in every block, as a photograph has: a slope with noise in it.
std::vector<std::uint8_t> detailed_picture(int width, int height) {
    std::vector<std::uint8_t> rgb(std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const std::size_t x = i / 3 % static_cast<std::size_t>(width), y = i / 3 / static_cast<std::size_t>(width);
        rgb[i] = static_cast<std::uint8_t>((x * (i % 3 + 1) + y * 2) / 8 + (noise >> 26));
    }
    return rgb;
}

// An honest file: what an encoder writes of a picture, and the picture's plain (one-scan) file,
// whose coefficients are the same.
struct honest_jpeg {
    std::string what;
    std::string file;
    std::string plain;
};

honest_jpeg honest_file(std::string what, const std::uint8_t* samples, int width, int height,
                        quillmere::tools::jpeg_encoding how) {
    honest_jpeg out{std::move(what), quillmere::tools::encode_jpeg(samples, width, height, how), {}};
    if (how.colours == quillmere::tools::jpeg_colours::adobe_cmyk) {
        how.progressive = false;
        how.script = quillmere::tools::jpeg_script::none;
        out.plain = quillmere::tools::encode_jpeg(samples, width, height, how);
    }
    return out;
}

// Each decodes at the defaults within its allowance, to the pixels libjpeg itself makes of it (a
// CMYK one, which libjpeg gives as inks, to those of its plain file).
void expect_decoded_as_libjpeg_does(const honest_jpeg& h) {
    const orv::image_limits defaults;
    orv::image_problem why = orv::image_problem::none;
    const auto got = orv::decode_image(bytes_of(h.file), h.file.size(), defaults, false, &why);
    ASSERT_TRUE(got) << h.what << ": " << orv::describe(why);
    EXPECT_LE(got->header.decoded_work, orv::jpeg_work_allowed(defaults, got->header.entropy_bytes)) << h.what;
    EXPECT_LE(got->header.entropy_bytes, static_cast<std::int64_t>(h.file.size())) << h.what;
    if (h.plain.empty()) {
        EXPECT_TRUE(quillmere::tools::libjpeg_rgba(h.file) == got->pixels) << h.what;
    } else {
        const auto plain = orv::decode_image(bytes_of(h.plain), h.plain.size());
        ASSERT_TRUE(plain) << h.what;
        EXPECT_TRUE(plain->pixels == got->pixels) << h.what;
    }
}

// Flat grey samples of one value, `channels` a pixel.
std::vector<std::uint8_t> flat_samples(int width, int height, int channels, std::uint8_t value) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                         static_cast<std::size_t>(channels),
                                     value);
}

// One budget holds every JPEG: a few plain passes over the largest picture the limits take, the
// same whatever the file's own size or layout, and beyond them the work the scan data it read
// backs. A small picture's script of many scans costs a small part of it, however many passes it
// makes over its own blocks: a flat 2048 x 2048 grey picture in a 17-scan arithmetic-coded
// script (the DC to Al 5, the AC from Al 10 down) at grey 128, 134, 141 and 200 (some of which
// were refused for counting 3.2 to 3.6 passes over their own picture), a white or mid-grey
// 4:2:0 page in a 39-scan one; custom scripts of 39 to 100 scans over flat, smooth and detailed
// pictures, in both codings, at 2048 x 2048 and, flat, at 4096 x 4096.
TEST(image_decode, a_small_picture_in_a_script_of_many_scans_decodes_as_libjpeg_decodes_it) {
    using quillmere::tools::jpeg_colours;
    using quillmere::tools::jpeg_encoding;
    using quillmere::tools::jpeg_script;
    std::vector<honest_jpeg> rows;
    jpeg_encoding deep;
    deep.script = jpeg_script::deep_approximation;
    deep.arithmetic = true;
    deep.quality = 75;
    deep.colours = jpeg_colours::grey;
    for (const std::uint8_t grey : {128, 134, 141, 200}) {
        const auto samples = flat_samples(2048, 2048, 1, grey);
        rows.push_back(honest_file("grey " + std::to_string(grey) + ", 17 scans", samples.data(), 2048, 2048, deep));
    }
    deep.colours = jpeg_colours::ycbcr;
    deep.across[0] = deep.down[0] = 2;
    for (const std::uint8_t grey : {255, 128}) {
        const auto samples = flat_samples(2048, 2048, 3, grey);
        rows.push_back(honest_file("4:2:0 page " + std::to_string(grey) + ", 39 scans", samples.data(), 2048, 2048, deep));
    }
    const std::vector<std::uint8_t> pictures[] = {flat_samples(2048, 2048, 3, 128), smooth_picture(2048, 2048, 3),
                                                  detailed_picture(2048, 2048)};
    const char* kinds[] = {"flat", "smooth", "detailed"};
    const auto flat_large = flat_samples(4096, 4096, 3, 128);
    for (const jpeg_script script :
         {jpeg_script::successive_approximation, jpeg_script::spectral_selection, jpeg_script::deep_approximation}) {
        for (const bool arithmetic : {false, true}) {
            jpeg_encoding how;
            how.script = script;
            how.arithmetic = arithmetic;
            how.across[0] = how.down[0] = 2;
            const std::string what = std::string(arithmetic ? "arithmetic" : "Huffman") + ", script " +
                                     std::to_string(static_cast<int>(script));
            for (std::size_t k = 0; k < std::size(kinds); ++k) {
                rows.push_back(honest_file(what + ", " + kinds[k], pictures[k].data(), 2048, 2048, how));
            }
            rows.push_back(honest_file(what + ", flat 4096", flat_large.data(), 4096, 4096, how));
        }
    }
    for (const honest_jpeg& h : rows) expect_decoded_as_libjpeg_does(h);
}

// libjpeg's own progressive script, which its tools write, over the largest flat picture of each
// layout the decode takes (its coefficients and pixels within the decode's memory): the
// dearest honest files for their bytes, a few hundred of them arithmetic-coded. (Their pixels
// are libjpeg's, as the smaller ones' above show.)
TEST(image_decode, libjpeg_s_script_over_the_largest_flat_picture_of_each_layout_decodes) {
    using quillmere::tools::jpeg_colours;
    struct layout {
        const char* what;
        jpeg_colours colours;
        int across, down, width, height;
    };
    const layout layouts[] = {{"grey", jpeg_colours::grey, 1, 1, 8192, 5456},
                              {"4:2:0", jpeg_colours::ycbcr, 2, 2, 6144, 6144},
                              {"4:4:4", jpeg_colours::ycbcr, 1, 1, 5120, 5120},
                              {"CMYK", jpeg_colours::adobe_cmyk, 1, 1, 4728, 4728}};
    for (const layout& l : layouts) {
        const int channels = l.colours == jpeg_colours::grey ? 1 : l.colours == jpeg_colours::ycbcr ? 3 : 4;
        const auto samples = flat_samples(l.width, l.height, channels, 96);
        for (const bool arithmetic : {false, true}) {
            quillmere::tools::jpeg_encoding how;
            how.colours = l.colours;
            how.across[0] = l.across;
            how.down[0] = l.down;
            how.progressive = true;
            how.arithmetic = arithmetic;
            const std::string what = std::string(l.what) + (arithmetic ? " arithmetic" : " Huffman");
            const std::string file = quillmere::tools::encode_jpeg(samples.data(), l.width, l.height, how);
            orv::image_problem why = orv::image_problem::none;
            const auto got = orv::decode_image(bytes_of(file), file.size(), {}, false, &why);
            ASSERT_TRUE(got) << what << ": " << orv::describe(why);
            EXPECT_LE(got->header.decoded_work, orv::jpeg_work_allowed({}, got->header.entropy_bytes)) << what;
        }
    }
}

// A CMYK 8192 x 8192 arithmetic-coded plain file whose data, every coefficient at its widest, is
// cut 64 KiB in: libjpeg decodes the rest on zeros, which repeat its dearest blocks. Made from a
// strip of the picture whose frame names all its rows.
std::string cut_cmyk_jpeg() {
    quillmere::tools::repeated_scan_jpeg strip{8192, 256, quillmere::tools::jpeg_scan_kind::interleaved,
                                               quillmere::tools::jpeg_coefficients::widest, true, 1};
    strip.cmyk = true;
    const std::string whole = quillmere::tools::with_frame_height(quillmere::tools::make_repeated_scan_jpeg(strip), 8192);
    return quillmere::tools::cut_inside_first_scan(whole, 65536);
}

// `file` with `bytes` put in at `at`.
std::string with_bytes_at(const std::string& file, std::size_t at, std::size_t count, char byte) {
    return file.substr(0, at) + std::string(count, byte) + file.substr(at);
}

// What a file asks of the decoder beyond what the budget allows is refused as it asks, within a
// few plain passes over the largest picture, whatever its layout and whatever else it carries:
// arithmetic coding walks every position up to a block's last coefficient on near-certain
// decisions for next to no bytes, and decodes zeros past a scan's data for none. Refinements
// walking every block (CMYK 4728 x 4728 in 55 scans, 1.3 KB; 4:4:4 5176 x 5176, 1 KB) and the cut
// CMYK file, alone and with bytes that buy nothing: 930,000 bytes of COM segments after its SOI or
// of APP1 segments (which libjpeg only skips), or 900,000 fill bytes (FF) before its end. Each is
// held to the budget with the scan data it read alone, the same as the file without them.
TEST(image_decode, a_jpeg_asking_more_work_than_the_budget_and_its_scan_data_allow_is_refused) {
    const orv::image_limits defaults;
    const std::string cut = cut_cmyk_jpeg();
    std::string app1 = "\xff\xe1";
    app1 += static_cast<char>(0xff);
    app1 += static_cast<char>(0xff);
    app1 += std::string(0xfffd, 'a');
    std::string apps;
    while (apps.size() + app1.size() < 930000) apps += app1;
    const struct {
        const char* what;
        std::string file;
        std::size_t data_bytes;  // at most, of its scans
    } rows[] = {
        {"CMYK 4728 x 4728, refinements walking every block", quillmere::tools::make_walked_refinement_jpeg({4728, true}), 1400},
        {"4:4:4 5176 x 5176, the same", quillmere::tools::make_walked_refinement_jpeg({5176, false}), 1100},
        {"CMYK 8192 x 8192, every coefficient at its widest, cut 64 KiB into its data", cut, 65536},
        {"the same, 930,000 bytes of COM after its SOI", quillmere::tools::with_comments_after_start(cut, 930000), 65536},
        {"the same, APP1 segments after its SOI", cut.substr(0, 2) + apps + cut.substr(2), 65536},
        {"the same, 900,000 fill bytes before its end", with_bytes_at(cut, cut.size() - 2, 900000, '\xff'), 65536},
    };
    for (const auto& r : rows) {
        ASSERT_LT(r.file.size(), std::size_t{1} << 20) << r.what;
        EXPECT_TRUE(orv::check_image(bytes_of(r.file), r.file.size()).ok()) << r.what;
        orv::image_problem why = orv::image_problem::none;
        orv::image_header counted;
        EXPECT_FALSE(orv::decode_image(bytes_of(r.file), r.file.size(), defaults, false, &why, &counted)) << r.what;
        EXPECT_EQ(orv::image_problem::unbacked_work, why) << r.what;
        EXPECT_LE(counted.entropy_bytes, static_cast<std::int64_t>(r.data_bytes)) << r.what;
        EXPECT_GT(counted.decoded_work, orv::jpeg_work_allowed(defaults, counted.entropy_bytes)) << r.what;
    }
}

// A file near 1 MB that asks half again what its bytes back beyond the plain passes (some 600
// steps for each byte of its scan data, where a byte backs 400) is refused, within the decoders'
// ceiling (the defaults, which the glTF reader uses) and within a texture's limits (level
// textures and screen pictures); allowed twice the work a byte, each decodes whole: the file a
// doubled allowance lets through. An 8192-wide picture, every coefficient non-zero and random,
// arithmetic-coded, its data cut 1 MB in and decoded on zeros past it, as many rows high as
// makes it ask that of each reader's passes.
TEST(image_decode, a_file_near_1_mb_asking_half_again_what_its_bytes_back_is_refused) {
    using namespace quillmere::tools;
    const std::string strip = make_repeated_scan_jpeg({8192, 64, jpeg_scan_kind::interleaved, jpeg_coefficients::mixed, true, 1});
    const struct {
        const char* what;
        orv::image_limits limits;
        std::uint16_t height;
    } rows[] = {{"the defaults", {}, 584}, {"a texture's limits", orv::texture::decode_limits, 336}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = cut_inside_first_scan(with_frame_height(strip, r.height), 1000000);
        ASSERT_LT(file.size(), std::size_t{1} << 20);
        orv::image_problem why = orv::image_problem::none;
        orv::image_header counted;
        EXPECT_FALSE(orv::decode_image(bytes_of(file), file.size(), r.limits, false, &why, &counted));
        EXPECT_EQ(orv::image_problem::unbacked_work, why);
        EXPECT_GT(counted.entropy_bytes, 990000) << "refused before its data was read";
        orv::image_limits doubled = r.limits;
        doubled.work_per_byte *= 2;
        const auto whole = orv::decode_image(bytes_of(file), file.size(), doubled, false, &why, &counted);
        EXPECT_TRUE(whole) << orv::describe(why);
    }
}

// The other side of the same allowance: the pictures that need the most work for each byte of
// their data, arithmetic-coded with detail in every block, each as large as its reader takes,
// decode. A picture that fills its reader's limits counts the same plain passes at any size, so a
// reader of a quarter of a megapixel stands for every reader here. At quality 100 the plain file
// and libjpeg's own script need some 160 steps a byte beyond the passes, a custom script of 100
// scans of one or two coefficients about 220; at quality 90, that script about 280.
TEST(image_decode, the_most_detailed_honest_pictures_decode_on_what_their_bytes_back) {
    using quillmere::tools::jpeg_encoding;
    using quillmere::tools::jpeg_script;
    const orv::image_limits reader{512, 512 * 512};
    const std::vector<std::uint8_t> picture = detailed_picture(512, 512);
    jpeg_encoding plain;
    plain.arithmetic = true;
    plain.quality = 100;
    jpeg_encoding progressive = plain;
    progressive.progressive = true;
    jpeg_encoding spectral = plain;
    spectral.script = jpeg_script::spectral_selection;
    jpeg_encoding spectral_90 = spectral;
    spectral_90.quality = 90;
    const struct {
        const char* what;
        jpeg_encoding how;
    } rows[] = {{"plain", plain},
                {"libjpeg's script", progressive},
                {"100 scans", spectral},
                {"100 scans at quality 90", spectral_90}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = quillmere::tools::encode_jpeg(picture.data(), 512, 512, r.how);
        orv::image_problem why = orv::image_problem::none;
        const auto got = orv::decode_image(bytes_of(file), file.size(), reader, false, &why);
        ASSERT_TRUE(got) << orv::describe(why);
        // Beyond what the passes alone allow: its bytes back the rest.
        EXPECT_GT(got->header.decoded_work, reader.plain_passes * got->header.plain_pass_work);
    }
}

// Each block of an arithmetic-coded scan is charged as the decoder left it: a refinement at the
// positions it walked, a first pass at those and at each value it wrote and its bits, a scan of
// the DC alone at its DC, and every scan at the block. A Huffman-coded block, whose values and
// runs its bytes back, is charged its walk of the band whole. The output pass is charged each
// block and pixel. A CMYK picture of 8 x 8 blocks whose every block holds 1024 as its last
// coefficient, in a first pass at Al 10 (the value 1, one bit) and ten refinements walking all
// 63 positions.
TEST(image_decode, each_block_is_charged_as_the_decoder_left_it) {
    using orv::jpeg_coding;
    using orv::jpeg_pass;
    const auto output = [](std::int64_t blocks, std::int64_t pixels) {
        return blocks * orv::jpeg_output_prices.block + pixels * orv::jpeg_output_prices.pixel;
    };
    for (const jpeg_coding coding : {jpeg_coding::arithmetic, jpeg_coding::huffman}) {
        SCOPED_TRACE(static_cast<int>(coding));
        const bool arithmetic = coding == jpeg_coding::arithmetic;
        const std::string file = quillmere::tools::make_walked_refinement_jpeg({64, true, 1024, 10, arithmetic});
        const auto got = orv::decode_image(bytes_of(file), file.size());
        ASSERT_TRUE(got);
        const orv::jpeg_decode_price first = orv::jpeg_decode_price_of(coding, jpeg_pass::first);
        const orv::jpeg_decode_price refinement = orv::jpeg_decode_price_of(coding, jpeg_pass::refinement);
        const std::int64_t dc = (first.dc_block + first.dc) + 10 * (refinement.dc_block + refinement.dc);
        const std::int64_t ac =
            arithmetic ? (first.block + 63 * first.position + first.nonzero + first.bit) +
                             10 * (refinement.block + 63 * (refinement.band + refinement.position) + refinement.nonzero)
                       : (first.block + 63 * (first.band + first.position)) +
                             10 * (refinement.block + 63 * (refinement.band + refinement.position));
        EXPECT_EQ(4 * 64 * (dc + ac) + output(4 * 64, 64 * 64), got->header.decoded_work);
    }
    // An arithmetic-coded DC is charged the bits of its difference from the last, which a
    // restart sets back to 0: a scan of DCs alternating -8 and +8 (differences of 16, 5 bits,
    // the first 8, 4), with no restarts and with one after every third block.
    for (const int interval : {0, 3}) {
        SCOPED_TRACE(interval);
        quillmere::tools::repeated_scan_jpeg made{64, 64, quillmere::tools::jpeg_scan_kind::dc_first,
                                                  quillmere::tools::jpeg_coefficients::ones, true, 1};
        made.restart_interval = interval;
        const std::string file = quillmere::tools::make_repeated_scan_jpeg(made);
        const auto got = orv::decode_image(bytes_of(file), file.size());
        ASSERT_TRUE(got);
        const orv::jpeg_decode_price p = orv::jpeg_decode_price_of(jpeg_coding::arithmetic, jpeg_pass::first);
        const std::int64_t restarts = interval > 0 ? (64 + interval - 1) / interval : 1;
        const std::int64_t bits = restarts * 4 + (64 - restarts) * 5;
        const std::int64_t restart_work = interval > 0 ? 64 * ((orv::jpeg_restart_price + interval - 1) / interval) : 0;
        EXPECT_EQ(64 * (p.dc_block + p.dc) + bits * p.dc_bit + restart_work + output(64, 64 * 64),
                  got->header.decoded_work);
    }
    // A restart after every third MCU: each MCU is charged a third of its price, rounded up.
    for (const bool arithmetic : {true, false}) {
        SCOPED_TRACE(arithmetic);
        quillmere::tools::repeated_scan_jpeg made{64, 64, quillmere::tools::jpeg_scan_kind::ac_first,
                                                  quillmere::tools::jpeg_coefficients::ones, arithmetic, 2};
        const std::string plain = quillmere::tools::make_repeated_scan_jpeg(made);
        made.restart_interval = 3;
        const std::string restarted = quillmere::tools::make_repeated_scan_jpeg(made);
        const auto a = orv::decode_image(bytes_of(plain), plain.size());
        const auto b = orv::decode_image(bytes_of(restarted), restarted.size());
        ASSERT_TRUE(a && b);
        // Arithmetic-coded, the DC of the first block after each of the 21 restarts is 8 from 0 (4
        // bits), not 16 from the last (5).
        const std::int64_t dc_bits = arithmetic ? -21 * orv::jpeg_decode_price_of(jpeg_coding::arithmetic, jpeg_pass::first).dc_bit : 0;
        EXPECT_EQ(2 * 64 * ((orv::jpeg_restart_price + 2) / 3) + dc_bits, b->header.decoded_work - a->header.decoded_work);
    }
}

// Only the scan data the decoder reads backs work: the same file behind segments libjpeg only
// skips (COM, APP1), with fill bytes before its end, or with bytes libjpeg skips to find a
// restart marker counts the bytes of its scans alone, and with its restart markers neither.
TEST(image_decode, only_the_scan_data_the_decoder_reads_backs_work) {
    const std::vector<std::uint8_t> picture = detailed_picture(256, 256);
    quillmere::tools::jpeg_encoding how;
    how.arithmetic = true;
    const std::string file = quillmere::tools::encode_jpeg(picture.data(), 256, 256, how);
    const auto base = orv::decode_image(bytes_of(file), file.size());
    ASSERT_TRUE(base);
    const std::size_t scan = file.find("\xff\xda");
    const std::size_t header = scan + 2 + (std::size_t{static_cast<std::uint8_t>(file[scan + 2])} << 8 |
                                           static_cast<std::uint8_t>(file[scan + 3]));
    // The scan's data, less the zero stuffed after each FF in it.
    std::int64_t data = 0;
    for (std::size_t i = header; i + 2 < file.size(); ++i) data += file[i] == '\0' && file[i - 1] == '\xff' ? 0 : 1;
    EXPECT_EQ(data, base->header.entropy_bytes);
    const struct {
        const char* what;
        std::string file;
    } rows[] = {
        {"COM", quillmere::tools::with_comments_after_start(file, 100000)},
        {"APP1", quillmere::tools::with_segment_after_frame(file, 0xe1, 0) },
        {"fill bytes", with_bytes_at(file, file.size() - 2, 5000, '\xff')},
    };
    for (const auto& r : rows) {
        const auto got = orv::decode_image(bytes_of(r.file), r.file.size());
        ASSERT_TRUE(got) << r.what;
        EXPECT_EQ(base->header.entropy_bytes, got->header.entropy_bytes) << r.what;
        EXPECT_EQ(base->header.decoded_work, got->header.decoded_work) << r.what;
        EXPECT_TRUE(base->pixels == got->pixels) << r.what;
    }
        // With a restart after every MCU, and 5,000 bytes skipped before the first restart marker.
    how.restart_interval = 1;
    const std::string restarted = quillmere::tools::encode_jpeg(picture.data(), 256, 256, how);
    const std::string skipping = with_bytes_at(restarted, restarted.find("\xff\xd0"), 5000, 'U');
    const auto r = orv::decode_image(bytes_of(restarted), restarted.size());
    const auto s = orv::decode_image(bytes_of(skipping), skipping.size());
    ASSERT_TRUE(r && s);
    // The decoder reads a byte or two ahead of an MCU's last decision.
    EXPECT_LE(s->header.entropy_bytes, r->header.entropy_bytes + 4);
    EXPECT_TRUE(r->pixels == s->pixels);
}

// What a scan decodes again (a band passed over again at bits already decoded, the next bit
// refined twice, a component scanned again) is held to its own budget, apart from the work of
// the picture's own passes: a few bytes written again make every repeat cost the decoder a pass.
// Each kind in both codings is taken with exactly the work of its repeats allowed and refused at
// one less, while the same picture without the repeats counts none.
TEST(image_decode, jpeg_scans_that_decode_again_are_held_to_their_own_budget) {
    using quillmere::tools::jpeg_scan_kind;
    constexpr int repeats = 4;
    for (const bool arithmetic : {false, true}) {
        for (const jpeg_scan_kind kind : {jpeg_scan_kind::sequential, jpeg_scan_kind::dc_first,
                                          jpeg_scan_kind::dc_refinement, jpeg_scan_kind::ac_first,
                                          jpeg_scan_kind::ac_refinement}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (arithmetic ? " arithmetic" : " huffman"));
            quillmere::tools::repeated_scan_jpeg made{256, 128, kind, quillmere::tools::jpeg_coefficients::ones,
                                                      arithmetic, quillmere::tools::fewest_scans(kind)};
            const std::string once = quillmere::tools::make_repeated_scan_jpeg(made);
            made.scans += repeats;
            const std::string again = quillmere::tools::make_repeated_scan_jpeg(made);
            const auto a = orv::decode_image(bytes_of(once), once.size());
            ASSERT_TRUE(a);
            EXPECT_EQ(0, a->header.repeated_work);
            orv::image_limits exactly;
            exactly.max_scan_work = exactly.max_repeated_work = std::numeric_limits<std::int64_t>::max();
            const auto b = orv::decode_image(bytes_of(again), again.size(), exactly);
            ASSERT_TRUE(b);
            // Every repeat is wholly repeated: its blocks, its band.
            EXPECT_EQ(b->header.scan_work - a->header.scan_work, b->header.repeated_work);
            EXPECT_GT(b->header.repeated_work, 0);
            exactly.max_repeated_work = b->header.repeated_work;
            EXPECT_TRUE(orv::decode_image(bytes_of(again), again.size(), exactly));
            --exactly.max_repeated_work;
            expect_scans_refused({"one less than its repeats", again, exactly, orv::image_problem::too_slow});
        }
    }
}

// The mean and worst difference of two decodes of one picture.
struct difference {
    double mean = 0.0;
    int worst = 0;
};

difference compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    difference d;
    if (a.size() != b.size() || a.empty()) return {255.0, 255};
    long total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int{a[i]} - int{b[i]});
        total += e;
        d.worst = std::max(d.worst, e);
    }
    d.mean = static_cast<double>(total) / static_cast<double>(a.size());
    return d;
}

// Every sampling layout decodes, the uncommon ones (which TurboJPEG's header call cannot name)
// beside the usual: as stb_image decodes the Huffman-coded file, and arithmetic-coded to the
// very pixels of the Huffman-coded one.
TEST(image_decode, jpeg_of_any_sampling_layout_decodes_like_stb) {
    struct layout {
        int across, down;
    };
    const int w = 61, h = 45;
    const std::vector<std::uint8_t> rgb = smooth_picture(w, h, 3);
    for (const layout l : {layout{1, 1}, layout{2, 1}, layout{1, 2}, layout{2, 2}, layout{4, 2}, layout{1, 4},
                           layout{2, 4}, layout{3, 1}, layout{4, 1}}) {
        for (const bool progressive : {false, true}) {
            const std::string what = std::to_string(l.across) + "x" + std::to_string(l.down) +
                                     (progressive ? " progressive" : "");
            quillmere::tools::jpeg_encoding how;
            how.across[0] = l.across;
            how.down[0] = l.down;
            how.progressive = progressive;
            const std::string huffman = quillmere::tools::encode_jpeg(rgb.data(), w, h, how);
            how.arithmetic = true;
            const std::string arithmetic = quillmere::tools::encode_jpeg(rgb.data(), w, h, how);
            orv::image_problem why = orv::image_problem::none;
            const auto got = orv::decode_image(bytes_of(huffman), huffman.size(), {}, false, &why);
            ASSERT_TRUE(got) << what << ": " << orv::describe(why);
            EXPECT_EQ(3, got->header.channels) << what;
            const oracle want = stb_decode(huffman, false);
            const difference d = compare(want.pixels, got->pixels);
            EXPECT_LE(d.worst, 12) << what;
            EXPECT_LT(d.mean, 1.5) << what;
            const auto coded = orv::decode_image(bytes_of(arithmetic), arithmetic.size());
            ASSERT_TRUE(coded) << what << " arithmetic";
            EXPECT_TRUE(coded->pixels == got->pixels) << what << " arithmetic";
        }
    }
}

// CMYK as image editors save it (inverted behind an Adobe marker, as CMYK or YCCK) and CMYK
// stored as plain inks decode to the colours of their inks; the picture counts as colour.
TEST(image_decode, cmyk_jpeg_decodes_to_the_colours_of_its_inks) {
    using quillmere::tools::jpeg_colours;
    struct ink {
        std::uint8_t c, m, y, k;
    };
    const ink patches[] = {{0, 0, 0, 0},       {255, 0, 0, 0},  {0, 255, 0, 0},   {0, 0, 255, 0},
                           {0, 0, 0, 255},     {64, 128, 192, 32}, {200, 10, 90, 128}, {30, 30, 30, 220}};
    constexpr int patch = 16, count = static_cast<int>(std::size(patches));
    const int w = patch * count, h = patch;
    std::vector<std::uint8_t> inks(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const ink& p = patches[x / patch];
            std::uint8_t* at = inks.data() + static_cast<std::size_t>((y * w + x) * 4);
            at[0] = p.c, at[1] = p.m, at[2] = p.y, at[3] = p.k;
        }
    }
    for (const jpeg_colours colours : {jpeg_colours::adobe_cmyk, jpeg_colours::adobe_ycck, jpeg_colours::plain_cmyk}) {
        for (const bool progressive : {false, true}) {
            quillmere::tools::jpeg_encoding how;
            how.colours = colours;
            how.progressive = progressive;
            how.quality = 100;
            const std::string file = quillmere::tools::encode_jpeg(inks.data(), w, h, how);
            const std::string what = std::to_string(static_cast<int>(colours)) + (progressive ? " progressive" : "");
            orv::image_problem why = orv::image_problem::none;
            const auto got = orv::decode_image(bytes_of(file), file.size(), {}, false, &why);
            ASSERT_TRUE(got) << what << ": " << orv::describe(why);
            EXPECT_EQ(3, got->header.channels) << what;
            for (int i = 0; i < count; ++i) {
                const ink& p = patches[i];
                const std::uint8_t* px = got->pixels.data() + static_cast<std::size_t>((h / 2 * w + i * patch + patch / 2) * 4);
                const int ink_values[3] = {p.c, p.m, p.y};
                for (int c = 0; c < 3; ++c) {
                    const int want = (255 - ink_values[c]) * (255 - p.k) / 255;
                    EXPECT_NEAR(want, px[c], 4) << what << " patch " << i << " channel " << c;
                }
                EXPECT_EQ(255, px[3]) << what;
            }
        }
    }
}

// Kinds of JPEG libjpeg cannot show are refused as such, not as a header no one can read.
TEST(image_decode, jpeg_kinds_the_decoder_does_not_take_are_named) {
    using orv::image_problem;
    const std::vector<std::uint8_t> rgb = smooth_picture(16, 16, 3);
    const std::string plain = quillmere::tools::encode_jpeg(rgb.data(), 16, 16, quillmere::tools::jpeg_encoding{});
    const std::size_t frame = plain.find("\xff\xc0");
    ASSERT_NE(std::string::npos, frame);
    std::string twelve_bit = plain;
    twelve_bit[frame + 4] = 12;
    std::string lossless = plain;
    lossless[frame + 1] = static_cast<char>(0xc3);
    quillmere::tools::hollow_jpeg two;
    two.components = 2;
    two.progressive = false;
    const picture_case rows[] = {
        {"12-bit samples", twelve_bit, {}, image_problem::unsupported},
        {"lossless coding", lossless, {}, image_problem::unsupported},
        {"two components", quillmere::tools::make_hollow_jpeg(two), {}, image_problem::unsupported},
        {"the plain file", plain, {}, image_problem::none},
    };
    for (const picture_case& r : rows) expect_checked_and_decoded_alike(r);
    EXPECT_NE(std::string(orv::describe(image_problem::unsupported)).find("12-bit"), std::string::npos);
}

}  // namespace
