/*
 * Tests the grass that grows in square chunks, 6 units wide, around a moving position. A terrain
 * is set first; each update then drops chunks that have fallen too far behind and builds a limited
 * number of missing ones, putting their meshes into the scene. build_chunk and accepts are also
 * called directly, to look at the blades themselves and at the ground that refuses them. The same
 * chunk on the same terrain must always give the same blades, because chunks are thrown away and
 * rebuilt as the position moves. Meshes are created throughout, so the fixture stands on a GL test
 * base.
 */
#include "game/world/builder/ground_cover.hpp"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using quillmere::chunk_key;
using quillmere::ground_cover;

class ground_cover_gl : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        scene = std::make_shared<orv::scene_3d>();
    }
    // Undoes SetUp in reverse: the scene and any meshes it still holds go before the base takes
    // down what it set up.
    void TearDown() override {
        scene.reset();
        qm_test::gl_test::TearDown();
    }

    // Flat ground without heights, 200 wide, centred on the origin.
    static std::shared_ptr<orv::terrain_3d> flat(float size = 200.0f, int resolution = 20) {
        return std::make_shared<orv::terrain_3d>(size, resolution);
    }
    // One paint layer over all of the ground with the given texture and weight.
    static std::shared_ptr<orv::terrain_3d> painted(const std::vector<std::string>& textures,
                                                    const std::vector<std::uint8_t>& weights) {
        auto t = flat(60.0f, 10);
        std::vector<orv::terrain_paint_layer> layers;
        // The layers share one name, so a refusal can only come from the texture path.
        for (const auto& texture : textures) layers.push_back({"layer", glm::vec3(0.5f), texture, 4.0f});
        t->set_paint_layers(std::move(layers));
        std::vector<std::uint8_t> grid;
        // Weights are interleaved: one byte per layer for a sample, then the next sample. With two
        // layers of 50 and 255 the grid runs 50, 255, 50, 255 and so on.
        for (int i = 0; i < t->samples() * t->samples(); ++i) grid.insert(grid.end(), weights.begin(), weights.end());
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(t->set_paint_weights(std::move(grid)));
        return t;
    }
    bool in_scene(const std::shared_ptr<orv::mesh_instance_3d>& mesh) const {
        return scene->children().count(mesh) != 0;
    }
    // Keys of chunks that grew nothing are included, since their null mesh is still an entry in
    // the map.
    std::set<chunk_key> keys(const ground_cover& cover) const {
        std::set<chunk_key> out;
        for (const auto& [key, mesh] : cover.chunks()) out.insert(key);
        return out;
    }

    std::shared_ptr<orv::scene_3d> scene;
};

// A chunk that grew nothing gives an empty list, so a comparison fails on size instead of reading
// through a null pointer.
std::vector<orv::vertex> blades(const std::shared_ptr<orv::mesh_instance_3d>& chunk) {
    return chunk ? chunk->mesh()->vertices() : std::vector<orv::vertex>{};
}

// Compares without tolerance: a rebuilt chunk has to repeat the same arithmetic, not merely come
// close.
bool same_vertices(const std::vector<orv::vertex>& a, const std::vector<orv::vertex>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].position != b[i].position || a[i].colour != b[i].colour || a[i].uv != b[i].uv) return false;
    }
    return true;
}

TEST(ground_cover_chunks, coordinates_fall_into_the_chunk_below_them) {
    EXPECT_EQ(quillmere::chunk_of(0.0f), 0);
    // Needs rounding down, not towards zero. Truncating -0.1 / 6 would give 0, and chunk 0 would
    // then cover twice the width.
    EXPECT_EQ(quillmere::chunk_of(-0.1f), -1);
    EXPECT_EQ(quillmere::chunk_of(5.99f), 0);
    EXPECT_EQ(quillmere::chunk_of(6.0f), 1);
    EXPECT_EQ(quillmere::chunk_of(-12.0f), -2);
}

TEST_F(ground_cover_gl, the_disc_fills_six_chunks_a_frame_in_row_order) {
    ground_cover cover{std::shared_ptr<orv::scene_3d>(scene)};
    const std::size_t before = scene->children().size();
    cover.update(glm::vec3(0.0f));  // no terrain yet: nothing
    EXPECT_TRUE(cover.chunks().empty());

    cover.set_terrain(flat());
    // The height of 50 has no effect; distance to a chunk is taken in x and z alone.
    cover.update(glm::vec3(0.0f, 50.0f, 0.0f));
    // Row -4 has only two centres within reach; the sixth build ends the frame.
    EXPECT_EQ(keys(cover), (std::set<chunk_key>{{-1, -4}, {0, -4}, {-3, -3}, {-2, -3}, {-1, -3}, {0, -3}}));
    for (const auto& [key, mesh] : cover.chunks()) {
        ASSERT_TRUE(mesh);
        EXPECT_TRUE(in_scene(mesh));
        EXPECT_EQ(mesh->render_layer(), 1);  // drawn as far as props
    }
    cover.update(glm::vec3(0.0f));
    // The second frame adds (1, -3) and (2, -3), which end that row, and four chunks of row -2.
    EXPECT_EQ(cover.chunks().size(), 12u);
    EXPECT_EQ(cover.chunks().count({1, -3}), 1u);  // row -3 goes on where it stopped

    std::size_t within = 0;  // chunk centres within 22 of the origin
    for (int z = -4; z <= 4; ++z) {
        for (int x = -4; x <= 4; ++x) {
            const float cx = (static_cast<float>(x) + 0.5f) * 6.0f, cz = (static_cast<float>(z) + 0.5f) * 6.0f;
            if (cx * cx + cz * cz <= 484.0f) ++within;
        }
    }
    // The loop above counts 44 chunks, which take eight frames at six each, so 20 more frames are
    // plenty and also show that a full disc stops growing.
    for (int frame = 0; frame < 20; ++frame) cover.update(glm::vec3(0.0f));
    EXPECT_EQ(cover.chunks().size(), within);
    EXPECT_EQ(scene->children().size(), before + within);

    // A long step away: six new chunks, and every old one is gone from the map and the scene.
    const auto old = cover.chunks().begin()->second;
    cover.update(glm::vec3(80.0f, 0.0f, 80.0f));
    // Dropping has no limit per frame: all 44 old chunks go in the same update that builds the
    // first six new ones.
    EXPECT_EQ(cover.chunks().size(), 6u);
    EXPECT_FALSE(in_scene(old));
    EXPECT_EQ(scene->children().size(), before + 6u);

    // A new terrain drops everything at once; an empty one leaves nothing to grow.
    cover.set_terrain(nullptr);
    // Checked before another update, because set_terrain itself must clear the chunks.
    EXPECT_TRUE(cover.chunks().empty());
    EXPECT_EQ(scene->children().size(), before);
    cover.update(glm::vec3(0.0f));
    EXPECT_TRUE(cover.chunks().empty());

    // A position that has no chunk is no frame's work.
    cover.set_terrain(flat());
    // Neither value can be turned into a chunk number: converting NaN, or a float far outside the
    // range of int, is undefined in C++. update has to turn them away before that.
    cover.update(glm::vec3(std::nanf(""), 0.0f, 0.0f));
    cover.update(glm::vec3(3.0e38f, 0.0f, 0.0f));
    EXPECT_TRUE(cover.chunks().empty());
}

// The gap between 22 and 28 keeps a chunk at the rim from being dropped and rebuilt as the
// position moves a little to and fro.
TEST_F(ground_cover_gl, built_at_22_kept_at_28_dropped_beyond) {
    {
        // Lives in an inner block so that its destructor has run when the scene is checked at the
        // end.
        ground_cover cover{std::shared_ptr<orv::scene_3d>(scene)};
        cover.set_terrain(flat());
        // Chunk (0, 0) has its centre at (3, 3).
        for (int frame = 0; frame < 20; ++frame) cover.update(glm::vec3(25.0f, 0.0f, 3.0f));
        // From x = 25 the centre at x = 3 is exactly 22 away, so the building limit is inclusive.
        // From 31 it is exactly 28 away and still kept, and from 31.01 it is gone.
        ASSERT_EQ(cover.chunks().count({0, 0}), 1u);
        EXPECT_EQ(cover.chunks().count({-1, 0}), 0u);  // 28 away: not built
        const auto kept = cover.chunks().at({0, 0});
        cover.update(glm::vec3(31.0f, 0.0f, 3.0f));
        ASSERT_EQ(cover.chunks().count({0, 0}), 1u);
        // The same pointer, and not just equal blades, shows that the mesh was left alone.
        EXPECT_EQ(cover.chunks().at({0, 0}), kept);  // not rebuilt either
        cover.update(glm::vec3(31.01f, 0.0f, 3.0f));
        EXPECT_EQ(cover.chunks().count({0, 0}), 0u);
        EXPECT_FALSE(in_scene(kept));
        EXPECT_FALSE(cover.chunks().empty());
    }
    // The cover's end takes its chunks out of the scene.
    EXPECT_TRUE(scene->children().empty());
}

TEST_F(ground_cover_gl, a_chunk_is_the_same_every_time_it_is_built) {
    // Uneven ground makes the height of a blade depend on where it stands, which the root check
    // below needs. Both covers share this terrain.
    auto terrain = flat(200.0f, 64);
    orv::terrain_noise noise;
    noise.amplitude = 1.5f;
    noise.frequency = 0.03f;
    terrain->set_noise(noise);
    ground_cover first{std::shared_ptr<orv::scene_3d>(scene)};
    ground_cover second(std::make_shared<orv::scene_3d>());
    first.set_terrain(std::shared_ptr<orv::terrain_3d>(terrain));
    second.set_terrain(std::shared_ptr<orv::terrain_3d>(terrain));

    const auto a = first.build_chunk(3, -2);
    ASSERT_TRUE(a);
    // Another cover, another scene and a different history of builds must not matter; the chunk's
    // coordinates and the terrain decide the blades.
    EXPECT_TRUE(same_vertices(blades(a), blades(second.build_chunk(3, -2))));
    EXPECT_EQ(a->mesh()->indices(), second.build_chunk(3, -2)->mesh()->indices());
    // Swapped coordinates must not lead to the same random sequence, or the grass would repeat
    // across the ground.
    EXPECT_FALSE(same_vertices(blades(a), blades(first.build_chunk(-2, 3))));

    // Every tuft grew here: 7 tufts of 9 blades, each a root pair and a tip, shown from both sides.
    const float cx = 3.5f * 6.0f, cz = -1.5f * 6.0f;
    const float g0 = terrain->height_at(cx, cz);
    // 7 * 9 * 3 = 189 vertices, and two triangles per blade give 7 * 9 * 6 = 378 indices.
    ASSERT_EQ(a->mesh()->vertices().size(), 189u);
    ASSERT_EQ(a->mesh()->indices().size(), 378u);
    EXPECT_EQ(a->position(), glm::vec3(cx, g0, cz));
    EXPECT_EQ(a->render_layer(), 1);
    ASSERT_TRUE(a->material());
    EXPECT_EQ(a->material()->specular(), glm::vec3(0.0f));
    EXPECT_EQ(a->material()->diffuse(), glm::vec3(1.0f));
    const auto& v = a->mesh()->vertices();
    const auto& i = a->mesh()->indices();
    for (std::size_t b = 0; b < v.size(); b += 3) {
        const glm::vec3 root = (v[b].position + v[b + 1].position) * 0.5f;
        // Half a chunk is 3, so blades may reach up to 0.45 into the neighbouring chunk.
        ASSERT_LE(std::fabs(root.x), 3.45f + 1e-4f);
        ASSERT_LE(std::fabs(root.z), 3.45f + 1e-4f);
        // The root sits 0.02 under the ground at its own point; the tip stands 0.28 to 0.7 above it.
        ASSERT_NEAR(v[b].position.y, terrain->height_at(cx + root.x, cz + root.z) - g0 - 0.02f, 1e-4f);
        const float height = v[b + 2].position.y - v[b].position.y;
        ASSERT_GE(height, 0.28f - 1e-5f);
        ASSERT_LE(height, 0.7f + 1e-5f);
        const auto at = static_cast<std::uint32_t>(b);
        // The second triangle is the first with its last two corners swapped, which reverses the
        // winding and so shows the back. Three vertices go with six indices, hence the offset of b
        // * 2.
        const std::vector<std::uint32_t> both{at, at + 1, at + 2, at, at + 2, at + 1};
        ASSERT_TRUE(std::equal(both.begin(), both.end(), i.begin() + static_cast<std::ptrdiff_t>(b * 2)));
    }

    // Dropped by walking away and built again on the way back: the same blades.
    for (int frame = 0; frame < 20; ++frame) first.update(glm::vec3(cx, 0.0f, cz));
    // Copies the vertices, because the next update drops this chunk from the map.
    const auto built = blades(first.chunks().at({3, -2}));
    first.update(glm::vec3(cx + 60.0f, 0.0f, cz));
    ASSERT_EQ(first.chunks().count({3, -2}), 0u);
    for (int frame = 0; frame < 20; ++frame) first.update(glm::vec3(cx, 0.0f, cz));
    EXPECT_TRUE(same_vertices(blades(first.chunks().at({3, -2})), built));
}

TEST_F(ground_cover_gl, slopes_and_blocking_paint_grow_nothing) {
    struct paint_case {
        const char* what;
        std::vector<std::string> textures;
        std::vector<std::uint8_t> weights;
        bool grows;
    };
    // A path blocks when it contains a blocking word in lower case anywhere, so "rocky" counts and
    // "Dirt" does not. The weights of blocking layers are added and compared with 90: 89 grows, 50
    // + 50 does not. The sum is not a share of the total, so 50 of dirt beside 255 of grass still
    // grows.
    const paint_case cases[] = {
        {"dirt everywhere", {"textures/dirt.png"}, {255}, false},
        {"path", {"a/path.png"}, {255}, false},
        {"snow", {"c/snow.png"}, {255}, false},
        {"capital letter", {"textures/Dirt.png"}, {255}, true},
        {"a folder's name", {"textures/rocky/grass.png"}, {255}, false},
        {"just below the limit", {"sand.png"}, {89}, true},
        {"at the limit", {"sand.png"}, {90}, false},
        {"two blocking layers add up", {"dirt.png", "path.png"}, {50, 50}, false},
        {"other layers do not count", {"dirt.png", "grass.png"}, {50, 255}, true},
        {"no texture", {""}, {255}, true},
    };
    for (const auto& c : cases) {
        ground_cover cover{std::shared_ptr<orv::scene_3d>(scene)};
        cover.set_terrain(painted(c.textures, c.weights));
        EXPECT_EQ(cover.accepts(1.0f, 2.0f), c.grows) << c.what;
        // A chunk in which no tuft finds a place comes back as null, not as an empty mesh.
        EXPECT_EQ(static_cast<bool>(cover.build_chunk(0, 0)), c.grows) << c.what;
    }

    // Steep ground (a rise of 2 per unit): no chunk gets grass, yet each is remembered.
    auto steep = flat(200.0f, 20);
    // A rise of 2 gives a normal with y = 1 / sqrt(5), about 0.45.
    steep->set_height_function([](float x, float) { return 2.0f * x; });
    ground_cover cover{std::shared_ptr<orv::scene_3d>(scene)};
    const std::size_t before = scene->children().size();
    cover.set_terrain(std::move(steep));
    EXPECT_FALSE(cover.accepts(0.0f, 0.0f));
    cover.update(glm::vec3(0.0f));
    ASSERT_EQ(cover.chunks().size(), 6u);
    // The null entries mark these chunks as done, so later frames go on to others instead of
    // trying them again. They use up the frame's six builds like any other.
    for (const auto& [key, mesh] : cover.chunks()) EXPECT_FALSE(mesh);
    EXPECT_EQ(scene->children().size(), before);
    // A gentle rise of 0.5 per unit (normal y 0.89) still grows.
    auto gentle = flat(200.0f, 20);
    gentle->set_height_function([](float x, float) { return 0.5f * x; });
    cover.set_terrain(std::move(gentle));
    EXPECT_TRUE(cover.build_chunk(0, 0));
}

// Guards the order of random draws: a refused tuft has to use up the same numbers as one that
// grows, or the tufts after it would all shift.
TEST_F(ground_cover_gl, a_rejected_tuft_leaves_the_others_as_they_were) {
    // Fine paint (cells of 0.5) so that one tuft's spot can be painted alone.
    const int resolution = 96;
    const float size = 48.0f;
    const int samples = resolution + 1;
    auto open = flat(size, resolution);
    ground_cover reference{std::shared_ptr<orv::scene_3d>(scene)};
    reference.set_terrain(std::shared_ptr<orv::terrain_3d>(open));

    // Find a chunk whose first tuft stands apart from the other six.
    const auto tuft_centre = [](const std::vector<orv::vertex>& v, std::size_t tuft) {
        glm::vec3 sum(0.0f);
        // Averages the two root vertices of nine blades, 18 points in all. The tips are left out
        // because they need not stand above the roots.
        for (std::size_t b = 0; b < 9; ++b) sum += v[(tuft * 9 + b) * 3].position + v[(tuft * 9 + b) * 3 + 1].position;
        return sum / 18.0f;
    };
    chunk_key chosen{0, 0};
    glm::vec3 spot(0.0f);
    std::vector<orv::vertex> all;
    bool found = false;
    // Chunks -4 to 3 reach from -24 to 24, exactly the 48 units of ground.
    for (int x = -4; x < 4 && !found; ++x) {  // chunks inside the ground
        for (int z = -4; z < 4 && !found; ++z) {
            all = blades(reference.build_chunk(x, z));
            ASSERT_EQ(all.size(), 189u);
            spot = tuft_centre(all, 0);
            found = true;
            for (std::size_t t = 1; t < 7; ++t) {
                const glm::vec3 d = tuft_centre(all, t) - spot;
                if (d.x * d.x + d.z * d.z < 2.0f * 2.0f) found = false;
            }
            // Set on each try, but it is the wanted chunk only once found is true, which also ends
            // both loops.
            chosen = {x, z};
        }
    }
    ASSERT_TRUE(found);

    // Dirt on the samples within 0.8 of that tuft's spot only (its nearest sample among them).
    auto patched = flat(size, resolution);
    patched->set_paint_layers({{"dirt", glm::vec3(0.4f, 0.3f, 0.2f), "textures/dirt.png", 4.0f}});
    std::vector<std::uint8_t> weights(static_cast<std::size_t>(samples * samples), 0);
    // Vertices are relative to the chunk's centre, so the centre is added to get the spot on the
    // ground.
    const float wx = (static_cast<float>(chosen.x) + 0.5f) * 6.0f + spot.x;
    const float wz = (static_cast<float>(chosen.z) + 0.5f) * 6.0f + spot.z;
    for (int iz = 0; iz < samples; ++iz) {
        for (int ix = 0; ix < samples; ++ix) {
            const float px = -size / 2.0f + static_cast<float>(ix) * 0.5f - wx;
            const float pz = -size / 2.0f + static_cast<float>(iz) * 0.5f - wz;
            // With samples 0.5 apart the nearest one is at most 0.354 from the spot, so a radius
            // of 0.8 surely paints it, while the other tufts' centres are at least 2 away.
            if (px * px + pz * pz <= 0.8f * 0.8f) weights[static_cast<std::size_t>(iz * samples + ix)] = 255;
        }
    }
    ASSERT_TRUE(patched->set_paint_weights(std::move(weights)));
    ground_cover cover{std::shared_ptr<orv::scene_3d>(scene)};
    cover.set_terrain(std::move(patched));
    const auto rest = blades(cover.build_chunk(chosen.x, chosen.z));
    ASSERT_EQ(rest.size(), 189u - 27u);
    // The first tuft's 9 * 3 = 27 vertices lead the list, so the remaining ones must match the
    // open ground's from index 27 on.
    EXPECT_TRUE(same_vertices(rest, std::vector<orv::vertex>(all.begin() + 27, all.end())));
}

}  // namespace
