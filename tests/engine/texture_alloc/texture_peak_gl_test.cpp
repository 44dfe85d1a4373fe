// The heap's peak over one texture load, counted with replaced malloc (the GL driver's copies are
// on this heap under Mesa). This folder has its own test program, so the replacement touches no
// other test.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "engine/render/texture.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/counting_malloc.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using texture_peak = qm_test::gl_test;

// What a load may make at its peak is the decoded picture beside the GL's copy, then that copy
// beside the new chain Mesa makes its mipmaps in: the decoded pixels must be gone by then, or
// they add a whole picture (here 16 MB) to the peak.
TEST_F(texture_peak, decoded_pixels_are_freed_before_the_mipmaps_are_made) {
    constexpr std::uint32_t side = 2048;
    const qm_test::temp_folder folder;
    const std::string path = folder.write("black.png", quillmere::tools::make_black_png(side, side)).string();
    constexpr std::int64_t pixels = std::int64_t{side} * side;
    // The driver's own state for a first texture, and the file's bytes, are far below a picture.
    constexpr std::int64_t slack = std::int64_t{4} << 20;
    for (const std::int32_t filter : {orv::texture::filter_mipmapped, orv::texture::filter_nearest}) {
        const std::size_t before = qm_tools::restart_heap_peak();
        {
            const orv::texture t(path, false, filter);
            ASSERT_EQ(static_cast<std::int32_t>(side), t.width());
        }
        const auto peak = static_cast<std::int64_t>(qm_tools::heap_peak.load() - before);
        EXPECT_LE(peak, orv::texture::load_bytes(pixels) + slack) << "filter " << filter;
        // The load was counted at all: the GL's copy and the picture are on this heap.
        EXPECT_GE(peak, 2 * 4 * pixels) << "filter " << filter;
    }
}

}  // namespace
