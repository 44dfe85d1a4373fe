// Pictures decode to what stb_image gave the game before (same size, channels, row order and
// flip; the same PNG pixels), and no hostile picture gets past the check to the decoders.
#include "engine/render/image.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "tests/support/memory_cap.hpp"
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

TEST(image_decode, hostile_pictures_are_refused_by_the_check_before_decoding) {
    using orv::image_problem;
    const std::string fine = encode_png(patterned_png(2, 8, 4, 4));
    std::string wide_ihdr = encode_png(patterned_png(2, 8, 4, 4));
    wide_ihdr[16] = 0x7f;  // width 0x7f000004, CRC no longer matching (not checked)
    std::string no_ihdr = fine;
    no_ihdr[12] = 'J';
    struct row {
        const char* what;
        std::string file;
        orv::image_limits limits;
        image_problem problem;
    };
    const row rows[] = {
        {"an IDAT claiming 1.8 GB", oversized_chunk_png(0x70000000u), {}, image_problem::chunk_overrun},
        {"a chunk one byte past the end", oversized_chunk_png(static_cast<std::uint32_t>(fine.size())), {},
         image_problem::chunk_overrun},
        {"cut inside a chunk", fine.substr(0, fine.size() - 5), {}, image_problem::chunk_overrun},
        {"only the signature", fine.substr(0, 8), {}, image_problem::bad_header},
        {"first chunk not IHDR", no_ihdr, {}, image_problem::bad_header},
        {"wider than a texture", wide_ihdr, {}, image_problem::too_large},
        {"beyond a cursor's 256", encode_png(patterned_png(6, 8, 257, 1)), {256, 256 * 256}, image_problem::too_large},
        {"more pixels than allowed", encode_png(patterned_png(0, 8, 100, 100)), {1000, 9999}, image_problem::too_large},
        {"neither format", "GIF89a", {}, image_problem::unknown_format},
        {"nothing", "", {}, image_problem::unknown_format},
        {"a JPEG start and nothing else", std::string("\xff\xd8\xff", 3), {}, image_problem::bad_header},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.problem, orv::check_image(bytes_of(r.file), r.file.size(), r.limits).problem) << r.what;
        image_problem why = image_problem::none;
        EXPECT_FALSE(orv::decode_image(bytes_of(r.file), r.file.size(), r.limits, false, &why)) << r.what;
        EXPECT_EQ(r.problem, why) << r.what;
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

}  // namespace
