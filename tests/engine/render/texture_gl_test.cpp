/*
 * Uploads pixels, encoded images and files through orv::texture, and sizes an orv::render_texture,
 * then asks GL itself what arrived. Most checks read texels, parameters or bindings back through
 * glGet calls, so they need the current context that the gl_test fixture stands for, under two
 * names here to group the tests. Failed loads are judged by the captured log text together with an
 * id of 0. The heaviest cases run a load under a memory cap, where refusing an image late would
 * show up as a failed allocation.
 */
#include "engine/render/texture.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include "tests/engine/render/draw_test_util.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/memory_cap.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/jpeg_maker.hpp"

namespace {

using texture_upload = qm_test::gl_test;
using render_target = qm_test::gl_test;

// Level-0 texels of a texture, tightly packed in the given format.
std::vector<std::uint8_t> texels(const orv::texture& tex, GLenum format, int channels) {
    // The format and the channel count must agree, because GL writes as many bytes as the format
    // asks for and knows nothing of the vector's size: GL_RGB with 3 channels on a 3 x 2 texture
    // fills exactly 18 bytes.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(tex.width() * tex.height() * channels));
    glBindTexture(GL_TEXTURE_2D, tex.id());
    // With the default pack alignment of 4, each 9-byte row of that 3 x 2 texture would start on a
    // multiple of 12, adding padding and running past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// Reads one integer parameter and leaves texture 0 bound, so a test that wants to see the binding
// a load left behind has to query it before calling this or texels().
GLint tex_param(const orv::texture& tex, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, tex.id());
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// An RGB PNG made by code: 2 x 2, rows red/green then blue/white.
std::string png_2x2() {
    // Four pixels of three bytes each; the 6 passed to the writer below is the stride, 2 pixels x
    // 3 bytes.
    const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::string out;
    // The writer takes a plain function pointer, so the lambda can capture nothing and the string
    // travels as the context argument. Appending keeps the result right however many pieces the
    // data comes in.
    stbi_write_png_to_func([](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }, &out, 2, 2, 3, rgb, 6);
    return out;
}

// Rows of `width` pixels that a texture loaded from a file takes.
std::uint32_t ceiling_rows(std::uint32_t width) {
    // The division rounds down, so this many rows stay within max_pixels and one row more exceeds
    // it, whatever the width. The tests below use both sides of that edge.
    return static_cast<std::uint32_t>(orv::texture::decode_limits.max_pixels / width);
}

// The unpack alignment has to read 4 again, GL's default, and no texture may stay bound. The
// alignment is global state in the context, so a leftover 1 would change how other code's uploads
// are read.
TEST_F(texture_upload, white_pixel_uploads_as_rgba_with_byte_alignment_only_during_the_upload) {
    const std::uint8_t white[4] = {255, 255, 255, 255};
    orv::texture tex(white, 1, 1, 4, false, 0);
    ASSERT_NE(0u, tex.id());
    EXPECT_EQ(1, tex.width());
    EXPECT_EQ(4, tex.channels());
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(4, alignment);
    EXPECT_EQ((std::vector<std::uint8_t>{255, 255, 255, 255}), texels(tex, GL_RGBA, 4));
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
}

TEST_F(texture_upload, odd_width_three_channel_rows_are_not_padded) {
    // 3 x 2 RGB: rows of 9 bytes, which a 4-byte alignment would misread.
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // Read with an alignment of 4, the second row would be taken from byte 12 and begin with 13
    // instead of 10.
    orv::texture tex(rgb.data(), 3, 2, 3);
    EXPECT_EQ(rgb, texels(tex, GL_RGB, 3));
}

// Only the order of the rows changes; the pixels within a row keep theirs. The second case has an
// odd number of one-byte rows, so the middle one must stay where it is while 1 and 3 trade places.
TEST_F(texture_upload, flip_uploads_the_last_row_first) {
    const std::vector<std::uint8_t> rows = {10, 20, 30, 40, 50, 60, 70, 80};  // 2 x 2, two channels
    orv::texture flipped(rows.data(), 2, 2, 2, true, 1);
    EXPECT_EQ((std::vector<std::uint8_t>{50, 60, 70, 80, 10, 20, 30, 40}), texels(flipped, GL_RG, 2));
    const std::vector<std::uint8_t> gray = {1, 2, 3};  // 1 x 3, one channel
    orv::texture column(gray.data(), 1, 3, 1, true, 1);
    EXPECT_EQ((std::vector<std::uint8_t>{3, 2, 1}), texels(column, GL_RED, 1));
}

// The filter argument changes only the minifying filter: 0 gives GL_NEAREST and 1 gives trilinear,
// while magnification stays linear. GL_NEAREST never samples the smaller levels, so their presence
// has to be asked for by size: 4 x 4 gives widths 2 and 1 at levels 1 and 2.
TEST_F(texture_upload, nearest_filter_still_gets_mipmaps) {
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
    orv::texture nearest(pixels.data(), 4, 4, 4, false, 0);
    orv::texture smooth(pixels.data(), 4, 4, 4, false, 1);
    EXPECT_EQ(GL_NEAREST, tex_param(nearest, GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_LINEAR_MIPMAP_LINEAR, tex_param(smooth, GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_LINEAR, tex_param(nearest, GL_TEXTURE_MAG_FILTER));
    EXPECT_EQ(GL_REPEAT, tex_param(nearest, GL_TEXTURE_WRAP_S));
    glBindTexture(GL_TEXTURE_2D, nearest.id());
    GLint level1 = 0, level2 = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &level2);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(2, level1);
    EXPECT_EQ(1, level2);
}

// Two kinds of refusal are kept apart. An unsupported channel count is logged, while null pixels
// or a zero or negative side are passed over in silence; both leave the id at 0.
TEST_F(texture_upload, refused_pixels_leave_the_texture_empty) {
    // Large enough for the 2 x 2 x 5 case, so the channel count is the only thing wrong with it.
    const std::uint8_t bytes[20] = {};
    {
        draw_test::captured_log log;
        orv::texture five(bytes, 2, 2, 5);
        EXPECT_EQ("\033[31mtexture::load_from_pixels(): unsupported channel count 5\033[0m\n", log.text());
        EXPECT_EQ(0u, five.id());
        EXPECT_EQ(0, five.width());
        EXPECT_EQ(0, five.height());
        EXPECT_EQ(0, five.channels());
    }
    draw_test::captured_log log;
    orv::texture none(nullptr, 2, 2, 4);
    orv::texture flat(bytes, 0, 2, 4);
    orv::texture negative(bytes, 2, -1, 4);
    EXPECT_EQ("", log.text());
    // Ids are unsigned, so the sum stands in for three separate checks that nothing was created.
    EXPECT_EQ(0u, none.id() + flat.id() + negative.id());
}

// The first load wins. Later calls, from raw pixels or from an encoded image, neither replace the
// GL texture nor change the recorded size, so other holders of the id can go on using it.
TEST_F(texture_upload, a_loaded_texture_ignores_further_loads) {
    const std::uint8_t red[4] = {255, 0, 0, 255};
    orv::texture tex(red, 1, 1, 4);
    const auto id = tex.id();
    const std::vector<std::uint8_t> big(4 * 8 * 8, 0);
    tex.load_from_pixels(big.data(), 8, 8, 4, false);
    const std::string png = png_2x2();
    tex.load_from_memory(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), false);
    EXPECT_EQ(id, tex.id());
    EXPECT_EQ(1, tex.width());
}

// The pixels are expanded to RGBA with an alpha of 255, yet channels() still gives the 3 of the
// file. Code that sizes a buffer for reading the texels back must therefore not take its channel
// count from there.
TEST_F(texture_upload, encoded_images_decode_to_rgba_and_keep_the_file_channel_count) {
    const std::string png = png_2x2();
    orv::texture upright(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    EXPECT_EQ(2, upright.width());
    EXPECT_EQ(2, upright.height());
    EXPECT_EQ(3, upright.channels());
    EXPECT_EQ(0, upright.filter_mode());
    EXPECT_EQ((std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}),
              texels(upright, GL_RGBA, 4));

    // Flipped, the blue and white row comes first, and the order within the row stays.
    orv::texture flipped(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), true);
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255}),
              texels(flipped, GL_RGBA, 4));
    // The process-wide flip switch is off again: a plain decode is upright.
    int w = 0, h = 0, n = 0;
    stbi_uc* again = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                           &w, &h, &n, 4);
    ASSERT_NE(nullptr, again);
    // Upright, the first byte is the red of the red pixel; with the flip still on it would be the
    // 0 of the blue one.
    EXPECT_EQ(255, again[0]);
    stbi_image_free(again);
}

TEST_F(texture_upload, broken_encoded_bytes_are_reported_not_uploaded) {
    const std::string png = png_2x2();
    // Bytes of no image format, a PNG cut off halfway, and the 8-byte PNG signature with no header
    // after it.
    const std::string cases[] = {"not an image at all", png.substr(0, png.size() / 2), png.substr(0, 8)};
    for (const std::string& bytes : cases) {
        draw_test::captured_log log;
        orv::texture tex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ("\033[31mTexture::load_from_memory(): error loading from memory\033[0m\n", log.text());
        EXPECT_EQ(0u, tex.id());
        EXPECT_EQ(0, tex.width());
    }
    draw_test::captured_log log;
    // A null pointer or a length of 0 counts as nothing to load, so unlike broken bytes it writes
    // no message.
    orv::texture null_bytes(nullptr, 10);
    orv::texture no_bytes(reinterpret_cast<const std::uint8_t*>(png.data()), 0);
    EXPECT_EQ("", log.text());
}

// The small image goes first, to show that PNGs from make_black_png do load and report one
// channel. Without it, the refusals below could come from a maker that writes unreadable files.
TEST_F(texture_upload, images_too_large_are_refused_from_their_header) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    ASSERT_GT(max_size, 0);
    const std::string fine = quillmere::tools::make_black_png(64, 32);
    orv::texture small(reinterpret_cast<const std::uint8_t*>(fine.data()), fine.size());
    EXPECT_EQ(64, small.width());
    EXPECT_EQ(1, small.channels());

    struct row {
        const char* what;
        std::uint32_t width, height;
    };
    // Each PNG is under 1 MB; decoded, the first would take 128 MiB.
    const row rows[] = {
        {"one row over the pixel ceiling", 8192, ceiling_rows(8192) + 1},
        {"wider than the GL limit", static_cast<std::uint32_t>(max_size) + 1, 1},
    };
    // The two rows reach different limits. The first has a width of 8192 and one row too many; the
    // second is a single row high, so its pixel count stays small and only its side is too long
    // for GL.
    for (const auto& r : rows) {
        const std::string png = quillmere::tools::make_black_png(r.width, r.height);
        draw_test::captured_log log;
        orv::texture tex(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
        EXPECT_EQ("\033[31mTexture::load_from_memory(): error loading from memory\033[0m\n", log.text()) << r.what;
        EXPECT_EQ(0u, tex.id()) << r.what;
    }
}

// What a load makes (the decoded pixels, the GL's copy and its mipmaps) is judged from the header:
// a file of a few hundred KB naming more than the ceiling is refused as a missing one is, inside
// a process that could not hold even its decoded pixels; one at the ceiling loads with every
// mipmap.
TEST_F(texture_upload, files_naming_more_than_a_load_may_make_are_refused_before_decoding) {
    qm_test::temp_folder folder;
    struct row {
        const char* what;
        std::uint32_t width, height;
    };
    // The ceiling is on the pixel count, so it is tried at two widths, each one row past what
    // ceiling_rows() allows, and once with a plain square.
    const row refused[] = {
        {"one row over the pixel ceiling", 8192, ceiling_rows(8192) + 1},
        {"the longest side, one row over", 16384, ceiling_rows(16384) + 1},
        {"8192 x 8192", 8192, 8192},
    };
    for (const row& r : refused) {
        const std::string png = quillmere::tools::make_black_png(r.width, r.height);
        // Black rows compress very well, so a small file can name a huge picture; this keeps the
        // test about the size in the header.
        ASSERT_LT(png.size(), std::size_t{1} << 20) << r.what;
        const std::string path = folder.write("over.png", png).string();
        const std::string expected = "\033[31mTexture::load_from_file(): nothing here " + path + "\033[0m\n";
        // Decoding would need 128 MiB and more; the load may map 48 MB.
        const auto load = [&] {
            // The outcome is returned as a number because the body may run under the cap: 0 is a
            // pass, 1 means a texture was made, and 2 means the log differs. The failure message
            // below also prints the value that stands for a failed allocation.
            draw_test::captured_log log;
            for (const std::int32_t filter : {orv::texture::filter_mipmapped, orv::texture::filter_nearest}) {
                orv::texture tex(path, false, filter);
                if (tex.id() != 0 || tex.width() != 0) return 1;
            }
            // One refusal is expected for each of the two filters, hence the same line twice.
            return log.text() == expected + expected ? 0 : 2;
        };
        // At 8192 x 4097 the RGBA pixels alone take just over 128 MiB, far above the 48 MiB
        // allowed here. Where capped runs are not available the load runs directly, and then only
        // the refusal and its message are checked.
        const int status = qm_test::address_space_capped_runs
                               ? qm_test::run_with_memory_cap(std::size_t{48} << 20, load)
                               : load();
        EXPECT_EQ(0, status) << r.what << " (" << qm_test::allocation_failed << ": an allocation failed)";
    }

    // At the ceiling, both filters (the nearest one's mipmaps are made in a second copy on Mesa).
    const std::string path =
        folder.write("ceiling.png", quillmere::tools::make_black_png(8192, ceiling_rows(8192))).string();
    for (const std::int32_t filter : {orv::texture::filter_mipmapped, orv::texture::filter_nearest}) {
        draw_test::captured_log log;
        orv::texture tex(path, false, filter);
        EXPECT_EQ("", log.text());
        ASSERT_NE(0u, tex.id()) << filter;
        EXPECT_EQ(8192, tex.width());
        EXPECT_EQ(static_cast<std::int32_t>(ceiling_rows(8192)), tex.height());
        glBindTexture(GL_TEXTURE_2D, tex.id());
        GLint last = 0;
        // 8192 is 2 to the 13th, so halving it 13 times gives a width of 1. A level that was never
        // made would report 0.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 13, GL_TEXTURE_WIDTH, &last);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(1, last) << filter;
    }
}

// A JPEG whose scans would take seconds to decode (1.3 KB: a refinement of a flat 8192 x 4096
// picture repeated to 100 scans), alone and behind a COM segment of length 0 or 1 that libjpeg
// reads past, is refused as a missing file is: from its file, and from memory flipped into a
// mipmapped texture as a level loads its textures. Its scans are counted as libjpeg reads them,
// inside a process that may hold the coefficients it was charged (64 MB) but not its pixels.
TEST_F(texture_upload, jpeg_scans_past_the_work_budget_are_refused_as_libjpeg_reads_them) {
    qm_test::temp_folder folder;
    const std::string slow = quillmere::tools::make_repeated_refinement_jpeg(8192, 4096, 100);
    struct row {
        const char* what;
        std::string file;
    };
    // The length field of a JPEG segment counts its own two bytes, so 0 and 1 are both below the
    // smallest valid value. A scan counter that handled them differently from libjpeg would lose
    // its place in the file.
    const row rows[] = {
        {"100 scans", slow},
        {"behind a COM of length 0", quillmere::tools::with_segment_after_frame(slow, 0xfe, 0)},
        {"behind a COM of length 1", quillmere::tools::with_segment_after_frame(slow, 0xfe, 1)},
    };
    // The picture is 1024 x 512 blocks of 8 x 8 pixels, and a block has 64 coefficients of two
    // bytes, 128 bytes in all. That comes to 64 MiB for one component.
    constexpr std::size_t coefficients = std::size_t{1024} * 512 * 128;
    for (const row& r : rows) {
        const std::string path = folder.write("slow.jpg", r.file).string();
        const std::string from_file = "\033[31mTexture::load_from_file(): nothing here " + path + "\033[0m\n";
        const std::string from_memory = "\033[31mTexture::load_from_memory(): error loading from memory\033[0m\n";
        const auto load = [&] {
            // The file is loaded before the bytes, and the expected log joins the two messages in
            // that same order. The codes are as in the PNG test: 1 for a texture made, 2 for a
            // different log.
            draw_test::captured_log log;
            const orv::texture by_path(path, false, orv::texture::filter_mipmapped);
            const orv::texture by_bytes(reinterpret_cast<const std::uint8_t*>(r.file.data()), r.file.size(), true,
                                        orv::texture::filter_mipmapped);
            if (by_path.id() != 0 || by_bytes.id() != 0) return 1;
            return log.text() == from_file + from_memory ? 0 : 2;
        };
        // The cap is 64 + 48 = 112 MiB: the coefficients fit, but the 128 MiB of RGBA pixels do
        // not.
        const int status = qm_test::address_space_capped_runs
                               ? qm_test::run_with_memory_cap(coefficients + (std::size_t{48} << 20), load)
                               : load();
        EXPECT_EQ(0, status) << r.what << " (" << qm_test::allocation_failed << ": an allocation failed)";
    }
}

TEST_F(texture_upload, files_load_through_the_file_layer_and_missing_ones_are_reported) {
    // The process id in the name keeps test runs going on at the same time from writing to one
    // another's file.
    const auto path = std::filesystem::temp_directory_path() / ("orv_texture_test_" + std::to_string(getpid()) + ".png");
    {
        // The enclosing block closes the stream, so that the whole PNG is on disk before the
        // texture opens it.
        std::ofstream out(path, std::ios::binary);
        const std::string png = png_2x2();
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
    }
    orv::texture loaded(path.string(), false, 1);
    // The texture needs its file no longer once loaded, and removing it turns the same path into
    // the missing file tried below.
    std::filesystem::remove(path);
    EXPECT_EQ(2, loaded.width());
    EXPECT_EQ(1, loaded.filter_mode());
    EXPECT_EQ(GL_LINEAR_MIPMAP_LINEAR, tex_param(loaded, GL_TEXTURE_MIN_FILTER));

    draw_test::captured_log log;
    orv::texture missing(path.string());
    EXPECT_EQ("\033[31mTexture::load_from_file(): nothing here " + path.string() + "\033[0m\n", log.text());
    EXPECT_EQ(0u, missing.id());
    // Binding an empty texture still selects the unit and binds 0 there, so a texture from an
    // earlier draw cannot show through.
    missing.bind(2);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(GL_TEXTURE2, active);
    // The helpers and checks here work on whichever unit is active, so unit 0 is selected again
    // before the test ends.
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(texture_upload, bind_and_unbind_select_the_unit) {
    const std::uint8_t red[4] = {255, 0, 0, 255};
    orv::texture tex(red, 1, 1, 4);
    tex.bind(5);
    GLint bound = 0;
    // This query answers for the active unit, which is the one bind() has just used.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(tex.id()), bound);
    tex.unbind(5);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(render_target, resize_makes_a_complete_target_and_restores_the_bound_framebuffer) {
    // A framebuffer of the test's own is bound first, because with 0 bound a resize that merely
    // unbinds could not be told from one that restores.
    GLuint outer = 0;
    glGenFramebuffers(1, &outer);
    glBindFramebuffer(GL_FRAMEBUFFER, outer);

    orv::render_texture target;
    EXPECT_EQ(0u, target.framebuffer());
    // Sides below 1 are raised to 1, so 0 x -3 makes a working 1 x 1 target.
    EXPECT_TRUE(target.resize(0, -3));
    EXPECT_EQ(1, target.width());
    EXPECT_EQ(1, target.height());
    EXPECT_NE(0u, target.framebuffer());
    EXPECT_NE(0u, target.texture());
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLint>(outer), bound);

    const auto fb = target.framebuffer();
    // Asking for the size it already has keeps the framebuffer, so calling resize() again with an
    // unchanged size costs no new GL objects.
    EXPECT_TRUE(target.resize(1, 1));
    EXPECT_EQ(fb, target.framebuffer());

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(target.resize(64, 32));
    EXPECT_EQ(64, target.width());
    EXPECT_EQ(32, target.height());
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(0, bound);

    // Drawing into it reaches its colour texture.
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, 64, 32);
    draw_test::clear({0, 1, 0, 1});
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<std::uint8_t> colour(64 * 32 * 4);
    glBindTexture(GL_TEXTURE_2D, target.texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(0, colour[0]);
    EXPECT_EQ(255, colour[1]);
    // The last pixel starts 4 bytes before the end, so size - 3 is its green byte: 8189 of 8192.
    // Together with index 1 this shows that the clear reached both ends of the texture.
    EXPECT_EQ(255, colour[colour.size() - 3]);

    target.release();
    EXPECT_EQ(0u, target.framebuffer());
    EXPECT_EQ(0u, target.texture());
    EXPECT_EQ(0, target.width());
    // The name noted before the change of size must be gone too, whether resize() or release()
    // deleted it.
    EXPECT_FALSE(glIsFramebuffer(fb));
    glDeleteFramebuffers(1, &outer);
}

TEST_F(render_target, an_impossible_size_fails_empty_and_still_restores_the_framebuffer) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
    GLuint outer = 0;
    glGenFramebuffers(1, &outer);
    glBindFramebuffer(GL_FRAMEBUFFER, outer);
    orv::render_texture target;
    // A working 8 x 8 target comes first, so that the failure has something to drop: a failed
    // resize leaves the target empty and does not keep the old size.
    ASSERT_TRUE(target.resize(8, 8));
    draw_test::captured_log log;
    EXPECT_FALSE(target.resize(max_size + 1, 4));
    // Only the start of the message is compared, and what follows it is left open.
    EXPECT_NE(std::string::npos, log.text().find("render_texture: framebuffer incomplete "));
    EXPECT_EQ(0u, target.framebuffer());
    EXPECT_EQ(0u, target.texture());
    EXPECT_EQ(0, target.width());
    EXPECT_EQ(0, target.height());
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLint>(outer), bound);
    // The oversized request can leave errors queued in GL, which a later glGetError would
    // otherwise report as its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &outer);
}

}  // namespace
