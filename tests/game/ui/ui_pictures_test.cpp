// The pictures the UI loads, as the build made them: every one the UI's list names is in the
// built assets and decodes within the limits its loader applies, and the altar's glows grow with
// the upgrade's level.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/files.hpp"
#include "engine/render/image.hpp"
#include "engine/render/texture.hpp"
#include "game/ui/images.hpp"
#include "game/ui/mouse_cursors.hpp"
#include "game/ui/ui_pictures.hpp"

namespace {

namespace ui = quillmere::ui;
using ui::ui_picture;

// The tests run in the build folder, where the build wrote its assets.
std::optional<orv::decoded_image> built(ui_picture picture) {
    const std::optional<std::string> bytes = orv::files::read(ui::ui_picture_file_path("assets", picture));
    if (!bytes) return std::nullopt;
    orv::image_limits limits = orv::texture::decode_limits;  // a screen picture becomes a texture
    switch (picture) {
    case ui_picture::cursor_default:
    case ui_picture::cursor_attack:
    case ui_picture::cursor_question:
    case ui_picture::cursor_cannot_use: limits = quillmere::cursor_picture_limits; break;
    case ui_picture::app_icon: limits = ui::window_icon_limits; break;
    default: break;
    }
    return orv::decode_image(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(), limits);
}

TEST(ui_pictures, every_picture_the_ui_names_is_in_the_built_assets) {
    for (const ui::ui_picture_file& file : ui::ui_picture_files) {
        const auto image = built(file.picture);
        ASSERT_TRUE(image) << "assets/" << file.path << " is missing or does not decode";
        EXPECT_GT(image->header.size.width, 0) << file.path;
        EXPECT_GT(image->header.size.height, 0) << file.path;
    }
}

TEST(ui_pictures, the_altars_glows_shine_more_at_each_level) {
    // The light of each picture: its red, green and blue summed over every pixel, weighed by alpha.
    std::array<double, 4> light{};
    for (int level = 0; level <= 3; ++level) {
        const auto image = built(ui::upgrade_glow(level));
        ASSERT_TRUE(image) << level;
        // Drawn at 80 x 128: a picture of that shape fills its place undistorted.
        EXPECT_EQ(image->header.size.width * 128, image->header.size.height * 80) << level;
        for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
            const int rgb = image->pixels[i] + image->pixels[i + 1] + image->pixels[i + 2];
            light[static_cast<std::size_t>(level)] += rgb * (image->pixels[i + 3] / 255.0);
        }
    }
    for (std::size_t level = 1; level < light.size(); ++level) {
        EXPECT_GT(light[level], light[level - 1] + 0.05 * light[0])
            << "+" << level << " shines hardly more than +" << level - 1;
    }
}

}  // namespace
