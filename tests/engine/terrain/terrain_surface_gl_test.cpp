/*
 * These tests cover how a terrain_3d gets its colours: checker, height layers, cliff tint, painted
 * layers and ground textures. Paint is one byte per layer for each grid sample, and the tests
 * follow it from the brush or a whole weight array into vertex colours, splat maps, shader
 * uniforms and the colour map. Splat maps are made late: a change marks them dirty, and asking for
 * a map or preparing the terrain builds them. The helpers read results back from a GL texture or
 * turn recorded commands into text, and the last test renders a scene and reads its pixels. Steps
 * within a test build on the terrain state left by the ones before.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/render/command_list.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "tests/support/expect_glm.hpp"
#include "tests/support/gl_context.hpp"
#include "tools/render_fixtures.hpp"

namespace {

using surface_gl = qm_test::gl_test;

using qm_test::expect_vec3;

// One texel looks the same at any texture coordinate, so tiling cannot affect what a test sees.
std::shared_ptr<orv::texture> solid_texture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint8_t pixel[4] = {r, g, b, 255};
    return std::make_shared<orv::texture>(pixel, 1, 1, 4, false, orv::texture::filter_nearest);
}

// Red grows by 0.1 per layer, from 0.1 for layer 0, so a mix-up of layers shows in the colour.
// Callers add textures or tilings where they need them.
std::vector<orv::terrain_paint_layer> paint_layers(std::size_t count) {
    std::vector<orv::terrain_paint_layer> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].name = "layer " + std::to_string(i);
        out[i].color = glm::vec3(0.1f * static_cast<float>(i + 1), 0.0f, 1.0f);
    }
    return out;
}

// Normal of a slope of `degrees` facing +x.
glm::vec3 slope_normal(float degrees) {
    // The factor is pi / 180. A slope of 0 gives (0, 1, 0) and one of 90 gives (1, 0, 0).
    const float a = degrees * 0.017453292f;
    return glm::vec3(std::sin(a), std::cos(a), 0.0f);
}

// Reads level 0 back as four bytes per texel, row after row, so texel s starts at 4 * s. It needs
// a current GL context and leaves no 2D texture bound on the active unit.
std::vector<std::uint8_t> texels(const orv::texture& tex) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(tex.width() * tex.height() * 4));
    glBindTexture(GL_TEXTURE_2D, tex.id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// Two cells per side make 3 x 3 = 9 samples, so two layers need exactly 18 bytes. Changing the
// number of layers must move the weights to the new stride rather than drop them.
TEST_F(surface_gl, paint_weights_fit_the_layers_and_samples) {
    auto terrain = std::make_shared<orv::terrain_3d>(10.0f, 2);
    // Nine bytes would be the right size for one layer, so it is the lack of layers that refuses
    // them.
    EXPECT_FALSE(terrain->set_paint_weights(std::vector<std::uint8_t>(9, 1)));  // no layers yet
    EXPECT_FALSE(terrain->has_paint_weights());
    terrain->set_paint_layers(paint_layers(2));
    EXPECT_FALSE(terrain->set_paint_weights(std::vector<std::uint8_t>(17, 1)));
    EXPECT_FALSE(terrain->set_paint_weights(std::vector<std::uint8_t>(19, 1)));
    // The revision is noted beforehand because accepting weights has to rebuild the mesh, which
    // bakes paint into its vertex colours.
    const auto built = terrain->mesh()->revision();
    std::vector<std::uint8_t> weights(18);
    for (std::size_t i = 0; i < 18; ++i) {
        weights[i] = static_cast<std::uint8_t>(i + 1);
    }
    ASSERT_TRUE(terrain->set_paint_weights(weights));
    EXPECT_NE(built, terrain->mesh()->revision());
    EXPECT_TRUE(terrain->smooth_mesh());
    // Row 1, column 1 is sample 1 * 3 + 1 = 4, and with two bytes per sample its weights start at
    // 8.
    EXPECT_EQ(8u, terrain->paint_index(1, 1));

    // Three layers: each sample keeps its two weights and gets a zero.
    terrain->set_paint_layers(paint_layers(3));
    ASSERT_EQ(27u, terrain->paint_weights().size());
    for (std::size_t s = 0; s < 9; ++s) {
        // Sample 4, for example, had its weights at 8 and 9 and now has them at 12 and 13, with
        // the zero at 14.
        EXPECT_EQ(weights[2 * s], terrain->paint_weights()[3 * s]);
        EXPECT_EQ(weights[2 * s + 1], terrain->paint_weights()[3 * s + 1]);
        EXPECT_EQ(0, terrain->paint_weights()[3 * s + 2]);
    }
    // One layer: only the first weight of every sample stays.
    terrain->set_paint_layers(paint_layers(1));
    ASSERT_EQ(9u, terrain->paint_weights().size());
    for (std::size_t s = 0; s < 9; ++s) {
        EXPECT_EQ(weights[2 * s], terrain->paint_weights()[s]);
    }
}

TEST_F(surface_gl, height_layers_blend_smoothly_and_are_sorted) {
    auto terrain = std::make_shared<orv::terrain_3d>(10.0f, 2);
    // Given from high to low on purpose; the terrain has to sort them, as blending works between
    // neighbouring heights.
    terrain->set_layers({{10.0f, glm::vec3(1.0f)}, {0.0f, glm::vec3(0.0f)}});
    ASSERT_EQ(2u, terrain->layers().size());
    EXPECT_FLOAT_EQ(0.0f, terrain->layers()[0].height);
    EXPECT_TRUE(terrain->smooth_mesh());
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    struct row {
        float height;
        float grey;
    };
    // The blend is eased, not linear: height 2.5 is t = 0.25, and t * t * (3 - 2t) = 0.0625 * 2.5
    // = 0.15625. Heights outside the layers take the colour of the nearest one.
    for (const row& r : {row{5.0f, 0.5f}, row{-3.0f, 0.0f}, row{12.0f, 1.0f}, row{2.5f, 0.15625f}, row{10.0f, 1.0f}}) {
        expect_vec3(glm::vec3(r.grey), terrain->vertex_colour(0, 0, r.height, up));
    }
    // Three layers: the band between the second and third.
    terrain->set_layers({{0.0f, glm::vec3(0.0f)}, {10.0f, glm::vec3(1.0f, 0.0f, 0.0f)}, {20.0f, glm::vec3(0.0f, 0.0f, 1.0f)}});
    // Height 15 is halfway between the layers at 10 and 20, where easing gives exactly one half of
    // each.
    expect_vec3(glm::vec3(0.5f, 0.0f, 0.5f), terrain->height_colour(1, 0, 15.0f, up));
    expect_vec3(glm::vec3(1.0f, 0.0f, 0.0f), terrain->height_colour(1, 0, 10.0f, up));
}

TEST_F(surface_gl, cliffs_tint_steep_ground) {
    auto terrain = std::make_shared<orv::terrain_3d>(10.0f, 2);
    const glm::vec3 cliff(1.0f, 0.0f, 0.0f);
    // Centre 38 and blend 12 give a band from 38 - 12 = 26 to 38 + 12 = 50 degrees. The tint is
    // absent up to 26, half at 38 and full from 50 on.
    terrain->set_cliff(cliff, 38.0f, 12.0f);
    EXPECT_TRUE(terrain->cliff_enabled());
    const glm::vec3 first = terrain->checker_first();
    struct row {
        float slope;
        float tint;
    };
    for (const row& r : {row{0.0f, 0.0f}, row{26.0f, 0.0f}, row{38.0f, 0.5f}, row{50.0f, 1.0f}, row{70.0f, 1.0f}}) {
        expect_vec3(first * (1.0f - r.tint) + cliff * r.tint,
                    terrain->height_colour(0, 0, 0.0f, slope_normal(r.slope)), 2e-4f);
    }
    // A blend of zero is raised to 0.001, so the band always keeps some width.
    terrain->set_cliff(cliff, 38.0f, 0.0f);
    EXPECT_FLOAT_EQ(0.001f, terrain->cliff_blend());
    terrain->clear_cliff();
    expect_vec3(first, terrain->height_colour(0, 0, 0.0f, slope_normal(70.0f)));
}

// A layer without a texture is mixed into the vertex colours, while one with a texture leaves them
// alone and is carried by a splat map. Adding and removing the texture must move the paint between
// the two.
TEST_F(surface_gl, untextured_paint_is_baked_and_textured_paint_goes_to_the_splat_map) {
    auto terrain = std::make_shared<orv::terrain_3d>(10.0f, 2);
    auto layers = paint_layers(1);
    layers[0].color = glm::vec3(0.0f, 1.0f, 0.0f);
    terrain->set_paint_layers(layers);
    std::vector<std::uint8_t> weights(9, 0);
    weights[4] = 255;  // the centre sample
    weights[5] = 51;   // its east neighbour, at 0.2
    ASSERT_TRUE(terrain->set_paint_weights(weights));
    // There is one vertex per sample here, numbered alike, so v[4] is the centre and v[5] its east
    // neighbour.
    const auto& v = terrain->mesh()->vertices();
    expect_vec3(glm::vec3(0.0f, 1.0f, 0.0f), v[4].colour);
    const glm::vec3 second = terrain->checker_second();  // (2 + 1) is odd
    // The weight 51 / 255 = 0.2 takes a fifth of green and leaves 0.8 of the checker colour.
    expect_vec3(second * 0.8f + glm::vec3(0.0f, 0.2f, 0.0f), v[5].colour);
    EXPECT_FALSE(terrain->splat_texture(0));  // nothing textured, no maps

    terrain->set_paint_texture(0, solid_texture(255, 0, 0));
    // The vertices are fetched again, since the texture took the green out of them. Sample (1, 1)
    // has an even sum and so shows the first checker colour.
    expect_vec3(terrain->checker_first(), terrain->mesh()->vertices()[4].colour);
    EXPECT_TRUE(terrain->splats_dirty());
    // Asking for the map is what builds it and clears the dirty flag.
    const auto map = terrain->splat_texture(0);
    EXPECT_FALSE(terrain->splats_dirty());
    ASSERT_TRUE(map);
    // The second map would hold layers 4 to 7, of which none is textured, and there is no third
    // map.
    EXPECT_FALSE(terrain->splat_texture(1));
    EXPECT_FALSE(terrain->splat_texture(2));
    EXPECT_EQ(3, map->width());
    EXPECT_EQ(3, map->height());
    const auto data = texels(*map);
    for (std::size_t s = 0; s < 9; ++s) {
        EXPECT_EQ(weights[s], data[4 * s]) << s;  // red: layer 0
        EXPECT_EQ(0, data[4 * s + 1]);
        EXPECT_EQ(0, data[4 * s + 2]);
        EXPECT_EQ(0, data[4 * s + 3]);
    }
    // An empty pointer takes the texture away again.
    terrain->set_paint_texture(0, nullptr);
    EXPECT_FALSE(terrain->splat_texture(0));
    // Slots run from 0 to 7; setting slot 8 is ignored and reading it gives an empty pointer.
    terrain->set_paint_texture(8, solid_texture(1, 2, 3));  // no such slot
    EXPECT_FALSE(terrain->paint_texture(8));
}

// Each map holds four layers, one per channel: layer 4 is red in the second map and layer 5 green.
// One textured slot is enough for a map to be made, and it then carries the weights of its
// untextured layers too, as layer 4 shows.
TEST_F(surface_gl, splat_maps_carry_the_layers_in_channel_order) {
    auto terrain = std::make_shared<orv::terrain_3d>(10.0f, 1);  // four samples
    terrain->set_paint_layers(paint_layers(6));
    std::vector<std::uint8_t> weights(24);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // The values run from 1 to 231, all different and none zero, so a swapped or missing
        // channel cannot pass unnoticed.
        weights[i] = static_cast<std::uint8_t>(10 * i + 1);
    }
    ASSERT_TRUE(terrain->set_paint_weights(weights));
    terrain->set_paint_texture(5, solid_texture(9, 9, 9));
    // Slot 6 accepts a texture although there are only six layers; its channel stays zero.
    terrain->set_paint_texture(6, solid_texture(9, 9, 9));
    EXPECT_FALSE(terrain->splat_texture(0));  // slots 0 to 3 untextured
    const auto map = terrain->splat_texture(1);
    ASSERT_TRUE(map);
    const auto data = texels(*map);
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(weights[6 * s + 4], data[4 * s]);
        EXPECT_EQ(weights[6 * s + 5], data[4 * s + 1]);
        EXPECT_EQ(0, data[4 * s + 2]);  // layers 6 and 7 do not exist
        EXPECT_EQ(0, data[4 * s + 3]);
    }
}

// The uniforms and bindings recorded by the draw, in order, as text.
std::vector<std::string> recorded(orv::terrain_3d& terrain) {
    orv::command_list list;
    terrain.push_extra_uniforms(list, orv::render_context{});
    std::vector<std::string> out;
    for (const auto& c : list.commands()) {
        if (c.kind == orv::command_kind::texture) {
            out.push_back("texture " + std::to_string(std::get<orv::texture_command>(c.payload).unit));
            continue;
        }
        // Whatever is not a texture must be a uniform here; std::get throws if another kind of
        // command is recorded.
        const auto& u = std::get<orv::uniform_command>(c.payload);
        // Stays empty for a value type not handled below, so such a uniform would read as its name
        // and a bare equals sign.
        std::string value;
        if (const auto* i = std::get_if<std::int32_t>(&u.value)) {
            value = std::to_string(*i);
        } else if (const auto* f = std::get_if<float>(&u.value)) {
            value = std::to_string(*f);
        } else if (const auto* v = std::get_if<glm::vec4>(&u.value)) {
            value = std::to_string(v->x) + "," + std::to_string(v->y) + "," + std::to_string(v->z) + "," +
                    std::to_string(v->w);
        }
        out.push_back(std::string(u.name.text()) + "=" + value);
    }
    return out;
}

TEST_F(surface_gl, the_draw_hands_the_textures_and_tilings_to_the_shader) {
    auto terrain = std::make_shared<orv::terrain_3d>(10.0f, 4);
    // A plain terrain still sends the tilings and sets each enabled switch to 0, so the shader is
    // not left with values from an earlier draw.
    EXPECT_EQ((std::vector<std::string>{
                  "u_terrain_extent=4.000000", "u_terrain_base_enabled=0", "u_terrain_layers_enabled=0",
                  "u_terrain_layer_tiling=24.000000,24.000000,24.000000,24.000000",
                  "u_terrain_layer_tiling_b=24.000000,24.000000,24.000000,24.000000",
                  "u_terrain_splat_enabled=0", "u_terrain_splat_b_enabled=0"}),
              recorded(*terrain));

    // The tiling of 0 is raised to 0.01, as the expected text and the last check show. The same
    // happens to layer 6 below.
    terrain->set_base_texture(solid_texture(200, 200, 200), 0.0f);
    auto layers = paint_layers(7);
    layers[5].tiling = 3.0f;
    layers[6].tiling = 0.0f;
    terrain->set_paint_layers(layers);
    // Four cells per side make 5 x 5 = 25 samples, with seven layers each.
    ASSERT_TRUE(terrain->set_paint_weights(std::vector<std::uint8_t>(7 * 25, 0)));
    terrain->set_paint_texture(5, solid_texture(1, 1, 1));
    terrain->set_paint_texture(6, solid_texture(2, 2, 2));
    // Drawing only records; the prepare step before the passes makes the maps.
    orv::command_list list;
    terrain->draw(list, orv::render_context{});
    EXPECT_TRUE(terrain->splats_dirty());
    orv::render_resources resources;
    terrain->prepare(resources);
    EXPECT_FALSE(terrain->splats_dirty());
    // The layer mask has one bit per textured slot: slots 5 and 6 give 32 + 64 = 96. Slot n is
    // bound to unit 4 + n, so they use units 9 and 10. The first splat map stays off because slots
    // 0 to 3 have no texture.
    EXPECT_EQ((std::vector<std::string>{
                  "u_terrain_extent=4.000000", "texture 1", "u_terrain_base=1", "u_terrain_base_enabled=1",
                  "u_terrain_base_tiling=0.010000", "texture 9", "u_terrain_layer_5=9", "texture 10",
                  "u_terrain_layer_6=10", "u_terrain_layers_enabled=96",
                  "u_terrain_layer_tiling=24.000000,24.000000,24.000000,24.000000",
                  "u_terrain_layer_tiling_b=24.000000,3.000000,0.010000,24.000000", "u_terrain_splat_enabled=0",
                  "texture 3", "u_terrain_splat_b=3", "u_terrain_splat_b_enabled=1"}),
              recorded(*terrain));
    // With a ground texture the vertex colours are white before untextured paint.
    expect_vec3(glm::vec3(1.0f), terrain->mesh()->vertices()[0].colour);
    EXPECT_FLOAT_EQ(0.01f, terrain->base_tiling());
}

TEST_F(surface_gl, the_paint_brush_and_the_strongest_layer) {
    auto terrain = std::make_shared<orv::terrain_3d>(8.0f, 8);  // cell 1, samples at -4..4
    // Puts sample (4, 4), the middle of the 9 x 9 grid, at world x and z of 10, so brush and
    // lookup have to convert from world coordinates.
    terrain->set_position(glm::vec3(10.0f, 0.0f, 10.0f));
    EXPECT_EQ(-1, terrain->paint_layer_at(10.0f, 10.0f));
    EXPECT_FALSE(terrain->paint(glm::vec3(10.0f), 2.0f, 0, 1.0f, 1.0f, false));  // no layers
    terrain->set_paint_layers(paint_layers(3));
    EXPECT_FALSE(terrain->paint(glm::vec3(10.0f), 2.0f, 3, 1.0f, 1.0f, false));
    EXPECT_FALSE(terrain->paint(glm::vec3(10.0f), 2.0f, -1, 1.0f, 1.0f, false));
    EXPECT_FALSE(terrain->paint(glm::vec3(10.0f), 0.0f, 0, 1.0f, 1.0f, false));
    EXPECT_FALSE(terrain->paint(glm::vec3(10.0f), 2.0f, 0, 1.0f, 0.0f, false));
    // A refused call must not create the weights either.
    EXPECT_FALSE(terrain->has_paint_weights());

    // Erasing nothing changes nothing (the weights are made, though).
    EXPECT_FALSE(terrain->paint(glm::vec3(10.0f, 0.0f, 10.0f), 2.0f, 1, 1.0f, 1.0f, true));
    ASSERT_EQ(3u * 81u, terrain->paint_weights().size());
    EXPECT_EQ(-1, terrain->paint_layer_at(10.0f, 10.0f));

    ASSERT_TRUE(terrain->paint(glm::vec3(10.0f, 0.0f, 10.0f), 2.0f, 1, 0.5f, 1.0f, false));
    // Reads the terrain's weights anew at each call, so it stays correct after further strokes.
    // paint_index gives the byte of layer 0, and l steps to the wanted layer.
    const auto at = [&](int c, int r, int l) { return terrain->paint_weights()[terrain->paint_index(c, r) + l]; };
    EXPECT_EQ(127, at(4, 4, 1));  // 0.5 * 255 = 127.5, truncated
    EXPECT_EQ(0, at(4, 4, 0));
    EXPECT_EQ(0, at(4, 4, 2));
    EXPECT_EQ(63, at(5, 4, 1));   // d = 1: s = 0.5, eased to 0.5: 63.75
    EXPECT_EQ(0, at(6, 4, 1));    // d = 2 is not inside
    EXPECT_EQ(1, terrain->paint_layer_at(10.2f, 9.7f));
    EXPECT_EQ(1, terrain->paint_layer_at(10.5f, 10.0f));  // halves round away from zero: column 5

    // A tie goes to the lower layer; erasing takes weight away, never below 0.
    ASSERT_TRUE(terrain->paint(glm::vec3(10.0f, 0.0f, 10.0f), 0.5f, 0, 127.5f / 255.0f, 1.0f, false));
    EXPECT_EQ(127, at(4, 4, 0));
    EXPECT_EQ(0, terrain->paint_layer_at(10.0f, 10.0f));
    // Takes away up to 2 * 255 = 510 from a weight of 127, which has to stop at 0 and not wrap
    // round in the byte.
    ASSERT_TRUE(terrain->paint(glm::vec3(10.0f, 0.0f, 10.0f), 0.5f, 0, 2.0f, 1.0f, true));
    EXPECT_EQ(0, at(4, 4, 0));
    EXPECT_EQ(1, terrain->paint_layer_at(10.0f, 10.0f));
    // A position that is not a number finds no layer.
    EXPECT_EQ(-1, terrain->paint_layer_at(std::nanf(""), 10.0f));
    EXPECT_EQ(-1, terrain->paint_layer_at(-1000.0f, -1000.0f));  // clamped to the corner, unpainted
}

TEST_F(surface_gl, the_colour_map_is_the_shaded_surface_from_above) {
    auto terrain = std::make_shared<orv::terrain_3d>(40.0f, 3);  // 4 samples, cell 40/3
    // The requested size is kept between 16 and 1024 pixels per side: 8 is raised and 4096 is
    // lowered.
    EXPECT_EQ(16u * 16u * 4u, terrain->colour_map(8).size());
    EXPECT_EQ(1024u * 1024u * 4u, terrain->colour_map(4096).size());

    const auto flat = terrain->colour_map(16);
    // Pixel (px, py) shows sample (px * 4 / 16, py * 4 / 16): pixel (5, 2) is sample (1, 0).
    const auto pixel = [](const std::vector<std::uint8_t>& image, int px, int py) {
        // The row length of 16 is fixed here, so this fits only maps made with colour_map(16).
        const std::size_t at = (static_cast<std::size_t>(py) * 16 + static_cast<std::size_t>(px)) * 4;
        return std::vector<int>{image[at], image[at + 1], image[at + 2], image[at + 3]};
    };
    const glm::vec3 first = terrain->checker_first();
    const glm::vec3 second = terrain->checker_second();
    const auto bytes = [](const glm::vec3& c) {
        // The cast truncates, and the map has to convert in the same way for the exact comparisons
        // to hold.
        return std::vector<int>{static_cast<int>(c.r * 255.0f), static_cast<int>(c.g * 255.0f),
                                static_cast<int>(c.b * 255.0f), 255};
    };
    // On level ground the shade factor is 0.38 + 0.62 = 1, so checker colours come through
    // unchanged. Sample (0, 0) has an even sum and (1, 0) an odd one; pixel (15, 15) is sample (3,
    // 3), even again.
    EXPECT_EQ(bytes(first), pixel(flat, 0, 0));
    EXPECT_EQ(bytes(second), pixel(flat, 5, 2));
    EXPECT_EQ(bytes(first), pixel(flat, 15, 15));

    // On a 45-degree ramp k = 0.38 * 0.7071 + 0.62; textured paint shows in the map too.
    terrain->set_height_function([](float x, float) { return x; });
    terrain->set_paint_layers(paint_layers(1));
    std::vector<std::uint8_t> weights(16, 0);
    weights[0] = 255;  // sample (0, 0)
    ASSERT_TRUE(terrain->set_paint_weights(weights));
    // The texture is black but the layer colour is not, so the check below shows that the map uses
    // the layer's colour.
    terrain->set_paint_texture(0, solid_texture(0, 0, 0));
    // The square root of 0.5 is the upward part of the normal on a 45-degree slope, which makes k
    // about 0.889.
    const float k = 0.38f * std::sqrt(0.5f) + 0.62f;
    const auto ramp = terrain->colour_map(16);
    EXPECT_EQ(bytes(terrain->paint_layers()[0].color * k), pixel(ramp, 0, 0));
    // Sample (1, 0) has no paint, so the shaded checker colour remains.
    EXPECT_EQ(bytes(second * k), pixel(ramp, 5, 2));
}

// Draws the terrain with the default shaders and compares single pixels, first with the bare
// checker and then with textured paint over it.
TEST_F(surface_gl, seen_from_above_the_checker_and_textured_paint_show) {
    auto renderer = std::make_shared<orv::renderer_3d>(nullptr);
    auto program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                              std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl");
    auto scene = std::make_shared<orv::scene_3d>();
    scene->set_shader(program);
    orv::render_texture target;
    ASSERT_TRUE(target.resize(128, 128));
    auto terrain = std::make_shared<orv::terrain_3d>(200.0f, 4);
    // Full or zero channels survive the trip to 8-bit pixels exactly, so colours can be compared
    // without a tolerance.
    terrain->set_checker(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    // Unlit white, so that the pixels show the vertex colours as they are.
    terrain->set_material(qm_tools::make_flat_material(glm::vec3(1.0f)));
    scene->add_child(terrain);
    auto eye = scene->camera();
    eye->set_position(glm::vec3(0.0f, 250.0f, 0.0f));
    // Just short of -90, where the view direction would be parallel to the vertical axis.
    eye->set_rotation(glm::vec3(-89.9f, 0.0f, 0.0f));

    const auto read = [&](const glm::vec3& world) {
        glm::vec2 at(0.0f);
        // EXPECT is used because a lambda that returns a value cannot hold a gtest ASSERT, which
        // returns nothing.
        EXPECT_TRUE(eye->world_to_screen(world, glm::vec2(128.0f), at));
        qm_test::rgba out;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Screen y counts down from the top while glReadPixels counts rows up from the bottom, so
        // y = 0 reads row 127.
        glReadPixels(static_cast<int>(at.x), 127 - static_cast<int>(at.y), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    };
    renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(GLenum(GL_NO_ERROR), glGetError());
    // Cell (0, 0) spans x and z from -100 to -50; cell (1, 0) is next to it along x.
    const qm_test::rgba red{255, 0, 0, 255};
    const qm_test::rgba blue{0, 0, 255, 255};
    // The points lie in the middle of cells 50 units wide, clear of the borders between colours.
    // Red shows where column plus row is even, as in cells (0, 0) and (3, 3).
    EXPECT_EQ(red, read(glm::vec3(-75.0f, 0.0f, -75.0f)));
    EXPECT_EQ(blue, read(glm::vec3(-25.0f, 0.0f, -75.0f)));
    EXPECT_EQ(blue, read(glm::vec3(-75.0f, 0.0f, -25.0f)));
    EXPECT_EQ(red, read(glm::vec3(75.0f, 0.0f, 75.0f)));

    // A green-textured paint layer at full weight everywhere covers the checker.
    terrain->set_paint_layers(paint_layers(1));
    // The 5 x 5 samples of the four-cell grid, all at full weight, so nothing of the checker
    // should show through.
    ASSERT_TRUE(terrain->set_paint_weights(std::vector<std::uint8_t>(25, 255)));
    terrain->set_paint_texture(0, solid_texture(0, 255, 0));
    renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const qm_test::rgba green{0, 255, 0, 255};
    EXPECT_EQ(green, read(glm::vec3(-75.0f, 0.0f, -75.0f)));
    // This point is not a cell centre: with uniform paint the place within a cell no longer
    // matters.
    EXPECT_EQ(green, read(glm::vec3(30.0f, 0.0f, 60.0f)));
    target.release();
}

}  // namespace
