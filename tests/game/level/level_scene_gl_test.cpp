#include "game/world/builder/level_scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "engine/core/files.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/scene/camera.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/horizon_wall.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/render_fixtures.hpp"

namespace {

using quillmere::level_scene;
using quillmere::level_terrain;

// Engine files from memory, counting every read.
class counting_source : public orv::files::source {
public:
    explicit counting_source(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    std::optional<std::string> read(const std::string& path) override {
        std::lock_guard lock(m_);
        ++reads_[path];
        const auto it = files_.find(path);
        if (it == files_.end()) return std::nullopt;
        return it->second;
    }
    bool exists(const std::string& path) override {
        std::lock_guard lock(m_);
        return files_.count(path) != 0;
    }
    int reads(const std::string& path) {
        std::lock_guard lock(m_);
        return reads_[path];
    }
    int total_reads() {
        std::lock_guard lock(m_);
        int n = 0;
        for (const auto& [path, count] : reads_) n += count;
        return n;
    }

private:
    std::mutex m_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> reads_;
};

// A tree: a trunk 1 wide and 3 tall under a crown 6 wide from 4 to 10, on a node moved by +2 in x.
std::string tree_glb() {
    quillmere::tools::gltf_builder b;
    auto trunk = quillmere::tools::box_mesh(glm::vec3(0.0f, 1.5f, 0.0f), glm::vec3(0.5f, 1.5f, 0.5f));
    auto crown = quillmere::tools::box_mesh(glm::vec3(0.0f, 7.0f, 0.0f), glm::vec3(3.0f, 3.0f, 3.0f));
    const int mesh = b.add_mesh("tree", {trunk, crown});
    const int node = b.add_trs_node("tree", glm::vec3(2.0f, 0.0f, 0.0f));
    b.json()["nodes"][static_cast<std::size_t>(node)]["mesh"] = mesh;
    b.add_scene("tree", {node});
    return b.glb();
}

class level_scene_gl : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        source = std::make_shared<counting_source>(std::map<std::string, std::string>{
            {"assets/models/tree.glb", tree_glb()},
            {"assets/models/broken.glb", "not a model"},
            {"assets/textures/ground.png", quillmere::tools::make_png(4, 4, glm::u8vec4(200, 100, 50, 255))},
        });
        orv::files::set_source(source);
        scene = std::make_shared<orv::scene_3d>();
        builder = std::make_unique<level_scene>(scene, "assets");
    }
    void TearDown() override {
        builder.reset();
        scene.reset();
        orv::files::set_source(nullptr);
        qm_test::gl_test::TearDown();
    }
    std::size_t scene_children() const { return scene->children().size(); }

    std::shared_ptr<counting_source> source;
    std::shared_ptr<orv::scene_3d> scene;
    std::unique_ptr<level_scene> builder;
};

TEST_F(level_scene_gl, each_path_loads_once_and_failures_are_told_once) {
    qm_test::capture_cout out;
    const auto tree = builder->load_model("models/tree.glb");
    ASSERT_TRUE(tree);
    EXPECT_EQ(builder->load_model("models/tree.glb"), tree);
    EXPECT_EQ(builder->rigged_model("models/tree.glb"), tree);
    EXPECT_EQ(source->reads("assets/models/tree.glb"), 1);

    EXPECT_FALSE(builder->load_model("models/none.glb"));
    EXPECT_FALSE(builder->load_model("models/none.glb"));
    EXPECT_FALSE(builder->load_model("models/broken.glb"));
    EXPECT_FALSE(builder->rigged_model("models/broken.glb"));
    EXPECT_EQ(source->reads("assets/models/broken.glb"), 1);
    EXPECT_EQ(out.red_lines(), 2u) << out.text();
    EXPECT_NE(out.text().find("level: could not load models/none.glb :"), std::string::npos) << out.text();

    // Paths that leave the asset folder are never read, and told once.
    const int before = source->total_reads();
    EXPECT_FALSE(builder->load_model("../secret.glb"));
    EXPECT_FALSE(builder->load_model("../secret.glb"));
    EXPECT_FALSE(builder->load_texture("models/../../x\n.png"));
    EXPECT_EQ(source->total_reads(), before);
    EXPECT_EQ(out.red_lines(), 4u);
    EXPECT_NE(out.text().find("could not load models/../../x?.png : the path leads outside the asset folder"), std::string::npos);

    EXPECT_FALSE(builder->load_texture(""));
    const auto ground = builder->load_texture("textures/ground.png");
    ASSERT_TRUE(ground);
    EXPECT_EQ(builder->load_texture("textures/ground.png"), ground);
    EXPECT_EQ(source->reads("assets/textures/ground.png"), 1);
    EXPECT_TRUE(builder->clip_names("models/tree.glb").empty());
}

TEST_F(level_scene_gl, bounds_and_footprint_of_a_generated_model) {
    const auto box = builder->model_bounds("models/tree.glb");
    EXPECT_FLOAT_EQ(box.min.x, -1.0f);  // node matrix applied: the crown spans -3..3 around x = 2
    EXPECT_FLOAT_EQ(box.max.x, 5.0f);
    EXPECT_FLOAT_EQ(box.min.y, 0.0f);
    EXPECT_FLOAT_EQ(box.max.y, 10.0f);
    EXPECT_FLOAT_EQ(box.max.z, 3.0f);
    // 10 tall: only the lowest 3.5 count, which is the trunk alone, measured without the node.
    const auto footprint = builder->model_footprint("models/tree.glb");
    EXPECT_FLOAT_EQ(footprint[0], 0.5f);
    EXPECT_FLOAT_EQ(footprint[1], 0.5f);
    const auto none = builder->model_bounds("models/none.glb");
    EXPECT_EQ(none.min, glm::vec3(0.0f));
    EXPECT_EQ(none.max, glm::vec3(0.0f));
    EXPECT_EQ(builder->model_footprint("models/none.glb"), (std::array<float, 2>{0.0f, 0.0f}));
}

level_terrain flat_terrain(float size, int resolution) {
    level_terrain t;
    t.size = size;
    t.resolution = resolution;
    t.generated = false;
    return t;
}

TEST_F(level_scene_gl, terrain_step_colours_heights_and_snapshot) {
    level_terrain t = flat_terrain(100.0f, 10);
    t.checker_first = glm::vec3(1.0f, 0.0f, 0.0f);
    builder->build_terrain(t, nullptr);
    auto terrain = builder->terrain();
    ASSERT_TRUE(terrain);
    EXPECT_EQ(terrain->checker_first(), glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(terrain->has_heights());
    EXPECT_TRUE(builder->heights_snapshot().empty());
    EXPECT_EQ(scene->children().count(terrain), 1u);

    // Layers: the checker colours are never given.
    t.layers = {{0.0f, glm::vec3(0.2f)}};
    builder->unload();
    builder->build_terrain(t, nullptr);
    EXPECT_NE(builder->terrain()->checker_first(), glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(builder->terrain()->layers().size(), 1u);

    // Flat, no heights, wall on: a levelled grid of zeros is the snapshot.
    quillmere::level_horizon_wall wall;
    wall.enabled = true;
    builder->set_horizon_wall(wall);
    builder->unload();
    builder->build_terrain(t, nullptr);
    ASSERT_EQ(builder->heights_snapshot().size(), 121u);
    EXPECT_TRUE(builder->heights_unchanged());

    // Generated, wall on: the baked noise grid, levelled.
    t.generated = true;
    builder->unload();
    builder->build_terrain(t, nullptr);
    EXPECT_EQ(builder->heights_snapshot().size(), 121u);
    // Sculpted heights that fit: the terrain had a grid before the levelling.
    t.heights.assign(121, 2.0f);
    builder->unload();
    builder->build_terrain(t, nullptr);
    EXPECT_TRUE(builder->heights_snapshot().empty());
    EXPECT_FALSE(builder->heights_unchanged());

    // Wrong counts: the two red lines, and the rest of the terrain goes on.
    qm_test::capture_cout out;
    t.heights.assign(65 * 65, 1.0f);
    t.paint_layers = {{"grass", glm::vec3(0.1f), "", 4.0f}};
    t.paint_weights.assign(5, 255);
    wall.enabled = false;
    builder->set_horizon_wall(wall);
    std::vector<std::string> steps;
    builder->unload();
    builder->build_terrain(t, [&steps](float, const std::string& text) { steps.push_back(text); });
    EXPECT_EQ(out.red_lines(), 2u);
    EXPECT_NE(out.text().find("level: the painted ground does not fit this terrain, so it has been ignored"), std::string::npos);
    EXPECT_NE(out.text().find("level: the sculpted ground does not fit a terrain of 10 tiles, so it has been ignored"),
              std::string::npos);
    EXPECT_EQ(steps, (std::vector<std::string>{"Loading terrain data", "Loading terrain paint", "Loading terrain textures",
                                               "Loading terrain heights"}));
    EXPECT_EQ(builder->terrain()->paint_layers().size(), 1u);
    EXPECT_FALSE(builder->terrain()->has_paint_weights());
}

TEST_F(level_scene_gl, oversized_terrains_are_held_with_a_yellow_line) {
    qm_test::capture_cout out;
    builder->build_terrain(flat_terrain(std::numeric_limits<float>::infinity(), 4), nullptr);
    EXPECT_EQ(builder->terrain()->size(), quillmere::max_terrain_size);
    EXPECT_NE(out.text().find("\033[33mlevel: a terrain size of inf"), std::string::npos) << out.text();
    EXPECT_EQ(quillmere::bounded_terrain_resolution(1 << 30), quillmere::max_terrain_resolution);
    EXPECT_EQ(quillmere::bounded_terrain_resolution(512), 512);
    EXPECT_EQ(quillmere::bounded_terrain_size(std::nanf("")), quillmere::max_terrain_size);
    EXPECT_EQ(quillmere::bounded_terrain_size(-5.0f), -5.0f);  // the terrain itself raises it to 1
}

TEST_F(level_scene_gl, levelling_bands_under_the_wall) {
    // 400 wide, a sample every 5: along the middle row the column j is 200 - |5j - 200| inside the line.
    level_terrain t = flat_terrain(400.0f, 80);
    t.heights.assign(81 * 81, 10.0f);
    builder->build_terrain(t, nullptr);
    auto& terrain = *builder->terrain();
    terrain.set_position(glm::vec3(0.0f, 2.0f, 0.0f));
    quillmere::level_horizon_wall wall;
    wall.enabled = true;
    wall.inset = 0.0f;
    wall.auto_ground = false;
    wall.ground = 5.0f;
    quillmere::level_ground_under_wall(wall, terrain);
    const auto& grid = terrain.heights();
    const auto at = [&grid](int column) { return grid[40 * 81 + static_cast<std::size_t>(column)]; };
    EXPECT_FLOAT_EQ(at(0), 3.0f);    // outside the middle: at the border
    EXPECT_FLOAT_EQ(at(6), 3.0f);    // exactly 30 inside
    EXPECT_FLOAT_EQ(at(13), 6.5f);   // 65 inside: half way
    EXPECT_FLOAT_EQ(at(20), 10.0f);  // exactly 100 inside: untouched
    EXPECT_FLOAT_EQ(at(40), 10.0f);

    // Flat ground at 0 with the automatic base: a grid of zeros appears.
    builder->unload();
    builder->build_terrain(flat_terrain(400.0f, 8), nullptr);
    wall.auto_ground = true;
    EXPECT_EQ(quillmere::horizon_wall_base_height(wall, *builder->terrain()), 0.0f);
    quillmere::level_ground_under_wall(wall, *builder->terrain());
    EXPECT_EQ(builder->terrain()->heights(), std::vector<float>(81, 0.0f));
}

// Vertices of a mesh with exactly this colour.
std::size_t coloured(const orv::mesh_3d& mesh, const glm::vec3& colour) {
    return static_cast<std::size_t>(std::count_if(mesh.vertices().begin(), mesh.vertices().end(), [&](const orv::vertex& v) {
        return glm::all(glm::lessThan(glm::abs(v.colour - colour), glm::vec3(1e-5f)));
    }));
}

TEST_F(level_scene_gl, wall_sizes_styles_and_gates) {
    builder->build_terrain(flat_terrain(100.0f, 10), nullptr);
    auto& terrain = *builder->terrain();
    quillmere::level_horizon_wall wall;
    wall.enabled = true;
    wall.inset = 40.0f;
    EXPECT_TRUE(quillmere::build_horizon_wall(wall, terrain, 100.0f).lit.empty());
    wall.inset = 39.0f;
    auto meshes = quillmere::build_horizon_wall(wall, terrain, 100.0f);
    EXPECT_EQ(meshes.lit.size(), 4u);
    EXPECT_TRUE(meshes.glow.empty());
    // Every origin on the ground in the middle of its side.
    EXPECT_EQ(meshes.lit[0].origin, glm::vec3(0.0f, 0.0f, -11.0f));
    EXPECT_EQ(meshes.lit[1].origin, glm::vec3(11.0f, 0.0f, 0.0f));

    wall.style = "palisade";
    meshes = quillmere::build_horizon_wall(wall, terrain, 100.0f);
    EXPECT_EQ(meshes.lit.size(), 4u);
    EXPECT_EQ(meshes.glow.size(), 4u);
    wall.style = "Palisade";
    EXPECT_TRUE(quillmere::build_horizon_wall(wall, terrain, 100.0f).glow.empty());
    wall.enabled = false;
    EXPECT_TRUE(quillmere::build_horizon_wall(wall, terrain, 100.0f).lit.empty());
}

TEST_F(level_scene_gl, stone_towers_pennants_and_the_gate_gap) {
    builder->build_terrain(flat_terrain(500.0f, 10), nullptr);
    auto& terrain = *builder->terrain();
    quillmere::level_horizon_wall wall;  // stone, tower_every 110, height 24
    wall.enabled = true;
    const glm::vec3 roof_odd = glm::vec3(0.12f, 0.2f, 0.48f) * 0.9f;
    const glm::vec3 gold(0.86f, 0.68f, 0.3f);
    const glm::vec3 opening(0.09f, 0.07f, 0.06f);

    // 464 long: towers at 0, 116, 232, 348, 464; golden pennants on the 1st and 5th.
    auto sides = quillmere::horizon_wall_ring(232.0f);
    quillmere::flat_mesh_builder plain;
    quillmere::build_stone_wall_side(wall, terrain, sides[0], glm::vec3(0.0f), plain);
    EXPECT_EQ(coloured(*plain.make_mesh(0.7f, true), roof_odd), 5u * 6u * 3u);
    EXPECT_EQ(coloured(*plain.make_mesh(0.7f, true), gold), 2u * 8u);
    EXPECT_EQ(coloured(*plain.make_mesh(0.7f, true), opening), 0u);

    // A gate at 232: no tower there, two 14-sided gate towers with golden pennants, the opening.
    sides[0].gate_at = 232.0f;
    quillmere::flat_mesh_builder gated;
    quillmere::build_stone_wall_side(wall, terrain, sides[0], glm::vec3(0.0f), gated);
    const auto mesh = gated.make_mesh(0.7f, true);
    EXPECT_EQ(coloured(*mesh, roof_odd), 4u * 6u * 3u + 2u * 7u * 3u);
    EXPECT_EQ(coloured(*mesh, gold), 4u * 8u);
    EXPECT_EQ(coloured(*mesh, opening * 1.08f), 4u);  // the opening's top face

    // The gate goes to the north side only, at the multiple of 4 nearest its middle.
    quillmere::level_horizon_wall north = wall;
    north.gate = "north";
    const auto with_gate = quillmere::build_horizon_wall(north, terrain, 500.0f);
    north.gate = "North";
    const auto without = quillmere::build_horizon_wall(north, terrain, 500.0f);
    ASSERT_EQ(with_gate.lit.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(coloured(*with_gate.lit[i].mesh, opening * 1.08f), i == 0 ? 4u : 0u) << i;
        EXPECT_EQ(coloured(*without.lit[i].mesh, opening * 1.08f), 0u) << i;
    }
}

TEST_F(level_scene_gl, palisade_flames_are_the_only_glow) {
    builder->build_terrain(flat_terrain(500.0f, 10), nullptr);
    quillmere::level_horizon_wall wall;
    wall.enabled = true;
    wall.style = "palisade";
    auto sides = quillmere::horizon_wall_ring(232.0f);
    quillmere::flat_mesh_builder lit;
    quillmere::flat_mesh_builder glow;
    quillmere::build_palisade_side(wall, *builder->terrain(), sides[0], glm::vec3(0.0f), lit, glow);
    // Five towers, three five-sided flames each.
    EXPECT_EQ(glow.vertices().size(), 5u * 3u * 5u * 3u);
    // Banners on the 2nd and 4th: two double-sided rectangles.
    EXPECT_EQ(coloured(*lit.make_mesh(0.7f, true), glm::vec3(0.62f, 0.1f, 0.07f)), 2u * 8u);

    // Stakes keep 12 away from a gate at 100 and depend only on their position.
    sides[0].gate_at = 100.0f;
    quillmere::flat_mesh_builder again_lit;
    quillmere::flat_mesh_builder again_glow;
    quillmere::build_palisade_side(wall, *builder->terrain(), sides[0], glm::vec3(0.0f), again_lit, again_glow);
    // The side tower at 116 is within 24 of the gate; two gate towers stand at 82 and 118.
    EXPECT_EQ(again_glow.vertices().size(), 6u * 3u * 5u * 3u);
}

TEST_F(level_scene_gl, entering_levels_in_turn_leaves_only_the_last) {
    const std::size_t empty = scene_children();
    std::shared_ptr<orv::terrain_3d> last;
    for (int i = 0; i < 3; ++i) {
        quillmere::level_horizon_wall wall;
        wall.enabled = i != 1;
        wall.style = i == 2 ? "palisade" : "stone";
        builder->unload();
        builder->set_horizon_wall(wall);
        builder->build_terrain(flat_terrain(200.0f + 50.0f * static_cast<float>(i), 8), nullptr);
        builder->rebuild_horizon_wall();
        last = builder->terrain();
    }
    EXPECT_EQ(builder->horizon_wall_pieces().size(), 8u);
    EXPECT_EQ(scene_children(), empty + 1 + 8);
    EXPECT_EQ(scene->children().count(last), 1u);
    builder->unload();
    builder->unload();
    EXPECT_EQ(scene_children(), empty);
    EXPECT_FALSE(builder->terrain());

    // The destructor leaves what was built in the scene.
    builder->build_terrain(flat_terrain(100.0f, 4), nullptr);
    builder.reset();
    EXPECT_EQ(scene_children(), empty + 1);
}

TEST_F(level_scene_gl, a_walled_level_shows_its_ring_and_the_north_gate) {
    auto renderer = std::make_shared<orv::renderer_3d>(nullptr);
    scene->set_shader(qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                                 std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl"));
    orv::render_texture target;
    ASSERT_TRUE(target.resize(256, 256));
    quillmere::level_horizon_wall wall;
    wall.enabled = true;  // stone, inset 18, gate "north"
    builder->set_horizon_wall(wall);
    level_terrain t = flat_terrain(200.0f, 8);
    t.checker_first = t.checker_second = glm::vec3(0.0f, 1.0f, 0.0f);
    builder->build_terrain(t, nullptr);
    builder->rebuild_horizon_wall();
    // Unlit white everywhere, so the pixels show the vertex colours as they are.
    const auto flat = qm_tools::make_flat_material(glm::vec3(1.0f));
    builder->terrain()->set_material(flat);
    for (const auto& piece : builder->horizon_wall_pieces()) piece->set_material(flat);

    auto eye = scene->camera();
    const auto read = [&](const glm::vec3& world) {
        glm::vec2 at(0.0f);
        EXPECT_TRUE(eye->world_to_screen(world, glm::vec2(256.0f), at));
        qm_test::rgba out;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(static_cast<int>(at.x), 255 - static_cast<int>(at.y), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    };
    const qm_test::rgba green{0, 255, 0, 255};

    // From above: ground inside and outside, wall on the line 82 from the centre.
    eye->set_position(glm::vec3(0.0f, 400.0f, 0.0f));
    eye->set_rotation(glm::vec3(-89.9f, 0.0f, 0.0f));
    renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(GLenum(GL_NO_ERROR), glGetError());
    EXPECT_EQ(green, read(glm::vec3(0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(green, read(glm::vec3(50.0f, 0.0f, 40.0f)));
    EXPECT_EQ(green, read(glm::vec3(95.0f, 0.0f, 40.0f)));
    for (const glm::vec3 on_wall : {glm::vec3(82.0f, 0.0f, 40.0f), glm::vec3(-82.0f, 0.0f, -40.0f), glm::vec3(40.0f, 0.0f, 82.0f)}) {
        EXPECT_NE(green, read(on_wall + glm::vec3(0.0f, 24.0f, 0.0f))) << on_wall.x << " " << on_wall.z;
    }

    // From the centre, looking north: the dark gate opening in the middle, grey wall beside it.
    eye->set_position(glm::vec3(0.0f, 6.0f, 0.0f));
    eye->set_rotation(glm::vec3(0.0f, 0.0f, 0.0f));
    renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const qm_test::rgba gate = read(glm::vec3(0.0f, 3.0f, -79.5f));
    EXPECT_LT(gate.r, 40) << int(gate.r) << " " << int(gate.g) << " " << int(gate.b);
    EXPECT_GT(gate.r, 5);  // not the black background
    // Beside the gate towers (the gate is at x = -2, its towers 17 either side).
    const qm_test::rgba beside = read(glm::vec3(30.0f, 6.0f, -79.5f));
    EXPECT_GT(beside.r, 90) << int(beside.r) << " " << int(beside.g) << " " << int(beside.b);
    target.release();
}

}  // namespace
