#include "game/world/builder/level_scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/files.hpp"
#include "engine/model/animation_clip.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/particle_emitter.hpp"
#include "engine/scene/light.hpp"
#include "engine/render/sky.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/scene/camera.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/world/builder/horizon_wall.hpp"
#include "game/world/level/water_kinds.hpp"
#include "game/world/level/level_loading.hpp"
#include "game/world/level/level_reader.hpp"
#include "game/world/level/level_validator.hpp"
#include "game/world/level/level_writer.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/counting_files.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/world_pixel.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/render_fixtures.hpp"
#include "tools/sample_content.hpp"
#include "tools/sample_level.hpp"
#include "tools/sample_world.hpp"
#include "tools/unit_fixtures.hpp"

namespace {

using quillmere::level_scene;
using quillmere::level_terrain;

using counting_source = qm_test::counting_files;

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

// A rigged figure with Idle and Walk, its feet 0.5 below its origin.
std::map<std::string, std::string> figure_files() {
    auto rig = quillmere::tools::make_unit_rig();
    auto b = quillmere::tools::make_unit_model(rig, {{"Idle", 1.0f, {}}, {"Walk", 1.0f, {}}}, true);
    std::map<std::string, std::string> files;
    files["assets/models/figure.glb"] = b.glb();
    for (const auto& [name, bytes] : quillmere::tools::as_gltf_files(b, "Cleric")) files["assets/characters/" + name] = bytes;
    return files;
}

class level_scene_gl : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        auto files = figure_files();
        files.merge(std::map<std::string, std::string>{
            {"assets/models/tree.glb", tree_glb()},
            {"assets/models/broken.glb", "not a model"},
            {"assets/textures/ground.png", quillmere::tools::make_png(4, 4, glm::u8vec4(200, 100, 50, 255))},
        });
        source = std::make_shared<counting_source>(std::move(files));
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
    // Every list the builder bounds was built up to its bound.
    void expect_every_bounded_list_built_whole() const {
        EXPECT_EQ(builder->prop_count(), quillmere::max_level_props);
        EXPECT_EQ(builder->light_objects().size(), quillmere::max_level_lights);
        EXPECT_EQ(builder->townsfolk_count(), quillmere::max_level_townsfolk);
        EXPECT_EQ(builder->spinning_objects().size(), quillmere::max_level_portals);
        EXPECT_EQ(builder->water_objects().size(), quillmere::max_level_water);
        EXPECT_EQ(builder->blocker_boxes().size(), quillmere::max_level_blockers);
    }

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

// A level's models are read as their bytes say, whatever their names' spelling: a binary model in
// capitals ("models/PROP.GLB", which the validator takes) stands in the level, and one whose BIN
// chunk claims the 8 bytes past the file's end that the parser would copy is left out, told once
// with the reason.
TEST_F(level_scene_gl, a_level_s_models_are_read_as_their_bytes_say) {
    const std::string cut = quillmere::tools::glb_with_bin_chunk_past_end(quillmere::tools::make_static_model());
    source = std::make_shared<counting_source>(std::map<std::string, std::string>{
        {"assets/models/PROP.GLB", tree_glb()}, {"assets/models/cut.glb", cut}});
    orv::files::set_source(source);
    builder = std::make_unique<level_scene>(scene, "assets");
    quillmere::level lv;
    lv.name = "spelt";
    for (const char* model : {"models/PROP.GLB", "models/cut.glb", "models/cut.glb"}) {
        quillmere::level_prop prop;
        prop.id = "prop_" + std::to_string(lv.props.size());
        prop.model = model;
        lv.props.push_back(prop);
    }
    for (const std::string& problem : quillmere::validate_level(lv, "")) {
        EXPECT_EQ(std::string::npos, problem.find("PROP.GLB")) << problem;
    }
    qm_test::capture_cout out;
    builder->build(lv, nullptr);
    const auto tree = std::dynamic_pointer_cast<orv::gltf_instance_3d>(builder->prop_drawable(0));
    ASSERT_TRUE(tree) << out.text();
    EXPECT_EQ(2u, tree->model()->primitives().size());
    EXPECT_FALSE(builder->prop_drawable(1));
    EXPECT_FALSE(builder->prop_drawable(2));
    EXPECT_EQ(out.red_lines(), 1u) << out.text();
    EXPECT_NE(out.text().find("level: could not load models/cut.glb : model_gltf: failed to load "
                              "'assets/models/cut.glb': its chunk 1 runs 8 bytes past the end of the file"),
              std::string::npos)
        << out.text();
}

// Every spelling of one file is one cache entry: entering a level whose props spell one model
// 16 ways reads and makes it once, and every prop shows it.
TEST_F(level_scene_gl, one_file_however_spelt_is_made_once) {
    qm_test::capture_cout out;
    const quillmere::level lv = quillmere::tools::make_respelt_level();
    builder->build(lv, nullptr);
    EXPECT_EQ(source->reads("assets/models/tree.glb"), 1);
    const auto tree = builder->load_model("models/tree.glb");
    ASSERT_TRUE(tree);
    ASSERT_EQ(builder->prop_count(), lv.props.size());
    for (std::size_t i = 0; i < lv.props.size(); ++i) {
        const auto instance = std::dynamic_pointer_cast<orv::gltf_instance_3d>(builder->prop_drawable(i));
        ASSERT_TRUE(instance) << lv.props[i].model;
        EXPECT_EQ(instance->model(), tree) << lv.props[i].model;
        EXPECT_EQ(builder->prop_boxes()[i].height, builder->prop_boxes()[0].height) << lv.props[i].model;
    }
    EXPECT_EQ(out.red_lines(), 0u) << out.text();

    const auto ground = builder->load_texture("textures//ground.png");
    ASSERT_TRUE(ground);
    EXPECT_EQ(builder->load_texture("./textures/./ground.png"), ground);
    EXPECT_EQ(source->reads("assets/textures/ground.png"), 1);
    // However it is spelt, a path that climbs out of the asset folder is never read.
    const int before = source->total_reads();
    EXPECT_FALSE(builder->load_model("models/../../tree.glb"));
    EXPECT_FALSE(builder->load_model("./models/../../assets/models/tree.glb"));
    EXPECT_FALSE(builder->load_texture(".//..//textures/ground.png"));
    EXPECT_FALSE(builder->load_model("models\\x/../../../assets/models/tree.glb"));  // the second's file: told once
    EXPECT_EQ(source->total_reads(), before);
    EXPECT_EQ(out.red_lines(), 3u) << out.text();
    // '\' separates as '/' does, in the key as in the path check: this one names the tree, and
    // read with '\' as a letter it would climb out.
    EXPECT_EQ(builder->load_model("models\\x/../../models/tree.glb"), tree);
    EXPECT_EQ(builder->load_model("models\\tree.glb"), tree);
    EXPECT_EQ(source->total_reads(), before);
}

// What a level's models and textures make together is held to one budget: honest content at its
// richest loads whole; past the budget each further one is left out with one yellow line, and
// entering the level again leaves out the same ones.
TEST_F(level_scene_gl, a_level_s_models_and_textures_are_held_to_one_budget) {
    using quillmere::max_level_asset_values;
    // Eight props, each its own model showing a picture of 4096 x 2048 (2^23 pixels).
    quillmere::level pictured;
    std::map<std::string, std::string> pictured_files;
    for (int i = 0; i < 8; ++i) {
        const std::string path = "models/pictured" + std::to_string(i) + ".glb";
        pictured_files[path] =
            quillmere::tools::make_shared_picture_model(quillmere::tools::make_black_png(4096, 2048), 1, "image/png").glb();
        quillmere::level_prop prop;
        prop.model = path;
        pictured.props.push_back(prop);
    }
    struct budget_case {
        const char* name;
        quillmere::level level;
        std::map<std::string, std::string> files;
        std::size_t left_out;
        std::int64_t most;  // what the level's count may reach
    };
    const std::vector<budget_case> cases = {
        {"the richest honest level", quillmere::tools::make_textured_stress_level(),
         quillmere::tools::textured_stress_level_assets(), 0, max_level_asset_values},
        // Each texture is judged from its header: only the first fits.
        {"nine textures at the ceiling", quillmere::tools::make_ceiling_textures_level(),
         quillmere::tools::ceiling_textures_level_assets(), 8, max_level_asset_values},
        // A model is judged once made: the one that takes the level past the budget still loads.
        {"models showing large pictures", pictured, pictured_files, 2, max_level_asset_values + (std::int64_t{1} << 23) + 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files;
        for (const auto& [path, bytes] : c.files) files["assets/" + path] = bytes;
        auto counting = std::make_shared<counting_source>(std::move(files));
        orv::files::set_source(counting);
        builder = std::make_unique<level_scene>(scene, "assets");
        for (int entry = 0; entry < 2; ++entry) {
            qm_test::capture_cout out;
            builder->build(c.level, nullptr);
            EXPECT_EQ(out.red_lines(), 0u) << out.text();
            EXPECT_EQ(out.count("\033[33mlevel: "), c.left_out) << out.text();
            EXPECT_EQ(out.count("is left out: the level's models and textures would make more than"), c.left_out);
            EXPECT_GT(builder->level_asset_values(), 0);
            EXPECT_LE(builder->level_asset_values(), c.most);

            const auto& block = c.level.terrain;
            std::size_t asked = block.base_texture.empty() ? 0 : 1;
            for (std::size_t i = 0; i < block.paint_layers.size() && i < 8; ++i) asked += block.paint_layers[i].texture.empty() ? 0 : 1;
            asked += c.level.props.size();
            const auto terrain = builder->terrain();
            std::size_t made = terrain->base_texture() ? 1 : 0;
            for (std::uint32_t slot = 0; slot < 8; ++slot) made += terrain->paint_texture(slot) ? 1 : 0;
            for (std::size_t i = 0; i < builder->prop_count(); ++i) made += builder->prop_drawable(i) ? 1 : 0;
            EXPECT_EQ(made, asked - c.left_out);
        }
        // What was made was read once, on the first entry.
        if (c.left_out == 0) {
            for (const auto& [path, bytes] : c.files) EXPECT_EQ(counting->reads("assets/" + path), 1) << path;
        }
    }
    builder.reset();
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

    // Measured as it loaded: the vertices live on the GPU alone, and a footprint asked first is
    // the same. The figure's lift comes from the same box.
    const auto tree = std::dynamic_pointer_cast<orv::model_gltf>(builder->load_model("models/tree.glb"));
    ASSERT_TRUE(tree);
    for (const auto& primitive : tree->primitives()) {
        EXPECT_TRUE(primitive.mesh->vertices().empty());
        EXPECT_GT(primitive.mesh->vertex_count(), 0u);
        EXPECT_GT(primitive.mesh->bounding_radius(), 0.0f);
    }
    level_scene fresh(scene, "assets");
    EXPECT_EQ(fresh.model_footprint("models/tree.glb"), footprint);
    EXPECT_EQ(fresh.model_bounds("models/tree.glb").max, box.max);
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

// The costliest level a small file can describe: every list and size that multiplies memory asks
// for far more than the builder makes. Each is held with one yellow line, and the meshes of the
// whole build, with their GPU copies, stay within half of the 512 MB a level may grow the game by.
TEST_F(level_scene_gl, a_small_file_asks_for_no_more_than_the_bounds) {
    const std::string text = quillmere::tools::costliest_level_text();
    ASSERT_LT(text.size(), 1'000'000u);
    const quillmere::level lv = quillmere::level_from_json(nlohmann::json::parse(text));

    qm_test::capture_cout log;
    builder->build(lv, nullptr);
    const std::vector<std::string> held = {
        "level: a terrain resolution of 1000000 is more than this game builds; held at 512",
        "terrain: 100000000 noise octaves are more than 32 - the noise uses 32",
        "level: a horizon wall of 100000 a side is more than this game builds; held at 2048",
        "level: 9000 props are more than this game builds; held at 8192",
        "level: 300 lights are more than this game builds; held at 256",
        "level: 300 townsfolk are more than this game builds; held at 256",
        "level: 70 portals are more than this game builds; held at 64",
        "level: 20 water areas are more than this game builds; held at 16",
        "level: 5000 blockers are more than this game builds; held at 4096",
    };
    const auto occurrences = [&log](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = log.text().find(what); at != std::string::npos; at = log.text().find(what, at + 1)) ++n;
        return n;
    };
    for (const auto& line : held) EXPECT_EQ(occurrences("\033[33m" + line), 1u) << line;
    EXPECT_EQ(occurrences("\033[33mlevel:") + occurrences("\033[33mterrain:"), held.size()) << log.text();
    EXPECT_EQ(builder->terrain()->resolution(), quillmere::max_terrain_resolution);
    expect_every_bounded_list_built_whole();
    EXPECT_EQ(lv.blockers.size(), 5000u) << "the level record keeps what the file says";

    std::size_t bytes = 0;
    const auto count = [&bytes](const std::shared_ptr<orv::mesh_3d>& mesh) {
        if (mesh) bytes += mesh->vertex_count() * sizeof(orv::vertex) + mesh->index_count() * sizeof(std::uint32_t);
    };
    count(builder->terrain()->mesh());
    for (const auto& piece : builder->horizon_wall_pieces()) count(piece->mesh());
    for (const auto* list : {&builder->water_objects(), &builder->spinning_objects()}) {
        for (const auto& object : *list) count(std::dynamic_pointer_cast<orv::mesh_instance_3d>(object)->mesh());
    }
    EXPECT_LT(2 * bytes, std::size_t{256} << 20) << bytes / (1 << 20) << " MB of meshes";

    // The map image lays the same areas over the ground, the held ones not at all.
    const std::vector<quillmere::level_water> made(lv.water.begin(), lv.water.begin() + std::min(lv.water.size(), quillmere::max_level_water));
    EXPECT_EQ(builder->bake_map_image(256, lv.water), builder->bake_map_image(256, made));
}

// The largest honest level, read through the game's read path: every list the builder bounds is
// built whole, and none is held.
TEST_F(level_scene_gl, the_largest_honest_level_loads_and_builds_whole) {
    const qm_test::temp_folder folder;
    folder.write("full.json", quillmere::level_to_json(quillmere::tools::make_full_level()).dump(2));
    const quillmere::level lv = quillmere::load_level(folder.str() + "/full.json");
    qm_test::capture_cout log;
    builder->build(lv, nullptr);
    EXPECT_EQ(log.text().find("more than this game builds"), std::string::npos) << log.text();
    expect_every_bounded_list_built_whole();
    EXPECT_EQ(lv.monster_slots.size(), quillmere::max_level_monster_slots);
}

// The costliest honest level: a file under 1 MB with every list at its bound and real-size models
// and photographs that fill the level's budget. Nothing is held or left out, every prop and
// townsperson stands, and the models' vertices stay on the GPU alone.
TEST_F(level_scene_gl, the_costliest_honest_level_builds_whole) {
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : quillmere::tools::costliest_honest_level_assets()) files["assets/" + path] = bytes;
    orv::files::set_source(std::make_shared<counting_source>(std::move(files)));
    const std::string text = quillmere::tools::costliest_honest_level_text();
    EXPECT_LT(text.size(), 1'000'000u);
    const quillmere::level lv = quillmere::level_from_json(nlohmann::json::parse(text));

    qm_test::capture_cout log;
    builder->build(lv, nullptr);
    EXPECT_EQ(log.red_lines(), 0u) << log.text();
    EXPECT_EQ(log.text().find("more than this game builds"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("is left out"), std::string::npos) << log.text();
    expect_every_bounded_list_built_whole();
    EXPECT_GT(builder->level_asset_values(), quillmere::max_level_asset_values * 9 / 10);
    EXPECT_LE(builder->level_asset_values(), quillmere::max_level_asset_values);
    for (std::size_t i = 0; i < builder->prop_count(); ++i) ASSERT_TRUE(builder->prop_drawable(i)) << i;
    for (std::size_t i = 0; i < builder->townsfolk_count(); ++i) ASSERT_TRUE(builder->npc_drawable(i)) << i;
    const auto terrain = builder->terrain();
    ASSERT_TRUE(terrain->base_texture());
    EXPECT_EQ(terrain->base_texture()->width(), 5120);
    for (std::size_t i = 0; i < lv.terrain.paint_layers.size(); ++i) EXPECT_TRUE(terrain->paint_texture(static_cast<std::uint32_t>(i)));
    const auto keep = std::dynamic_pointer_cast<orv::gltf_instance_3d>(builder->prop_drawable(0));
    ASSERT_TRUE(keep);
    for (const auto& primitive : keep->model()->primitives()) EXPECT_TRUE(primitive.mesh->vertices().empty());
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

TEST_F(level_scene_gl, the_wall_foot_is_the_70th_percentile_along_the_ring) {
    // 48 wide, ground height = x: the ring (inset 0) is sampled every 4, 13 samples a side; of the
    // 52 sorted samples, index 36 is 20.
    level_terrain t = flat_terrain(48.0f, 12);
    for (int row = 0; row <= 12; ++row) {
        for (int column = 0; column <= 12; ++column) t.heights.push_back(static_cast<float>(column * 4 - 24));
    }
    builder->build_terrain(t, nullptr);
    quillmere::level_horizon_wall wall;
    wall.inset = 0.0f;
    EXPECT_FLOAT_EQ(quillmere::horizon_wall_base_height(wall, *builder->terrain()), 20.0f);
    wall.auto_ground = false;
    wall.ground = -7.0f;
    EXPECT_EQ(quillmere::horizon_wall_base_height(wall, *builder->terrain()), -7.0f);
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
    const auto read = [&](const glm::vec3& world) { return qm_test::world_pixel(*eye, target, 256, world); };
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


quillmere::level_prop prop_of(const std::string& model, glm::vec3 position) {
    quillmere::level_prop p;
    p.model = model;
    p.position = position;
    return p;
}

using progress_log = std::vector<std::pair<float, std::string>>;
quillmere::progress_callback recorder(progress_log& log) {
    return [&log](float f, const std::string& text) { log.emplace_back(f, text); };
}

TEST_F(level_scene_gl, props_are_placed_and_boxed_by_index) {
    qm_test::capture_cout out;
    builder->build_terrain(flat_terrain(100.0f, 10), nullptr);
    std::vector<quillmere::level_prop> props;
    props.push_back(prop_of("models/tree.glb", {1.0f, 50.0f, 2.0f}));  // on the ground, not at 50
    props.push_back(prop_of("models/none.glb", {0.0f, 0.0f, 0.0f}));
    auto mirrored = prop_of("models/tree.glb", {10.0f, 0.0f, 0.0f});
    mirrored.scale = glm::vec3(-1.0f, 1.0f, 1.0f);
    props.push_back(mirrored);
    auto thin = prop_of("models/tree.glb", {20.0f, 0.0f, 0.0f});
    thin.scale = glm::vec3(0.1f);  // footprint 0.05: never blocks
    props.push_back(thin);
    auto landmark = prop_of("models/tree.glb", {30.0f, 0.0f, 0.0f});
    landmark.landmark = true;
    landmark.rotation = glm::vec3(0.0f, 90.0f, 0.0f);
    props.push_back(landmark);
    auto floating = prop_of("models/tree.glb", {40.0f, 7.0f, 0.0f});
    floating.on_ground = false;
    floating.bottom_on_ground = true;
    props.push_back(floating);

    progress_log log;
    builder->add_scenery(props, recorder(log));
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], (std::pair<float, std::string>{0.2f, "Loading scenery  1 / 6"}));
    EXPECT_EQ(log[5].second, "Loading scenery  6 / 6");
    EXPECT_FLOAT_EQ(log[5].first, 0.2f + 0.5f * 5.0f / 6.0f);

    ASSERT_EQ(builder->prop_count(), 6u);
    ASSERT_EQ(builder->prop_boxes().size(), 6u);
    EXPECT_FALSE(builder->prop_drawable(1));  // missing model: an empty entry keeps the numbering
    EXPECT_EQ(builder->prop_boxes()[1].push_half_x, 0.0f);
    EXPECT_EQ(builder->prop_drawable(0)->position(), glm::vec3(1.0f, 0.0f, 2.0f));
    const auto& tree = builder->prop_boxes()[0];
    EXPECT_FLOAT_EQ(tree.push_half_x, 0.5f);
    EXPECT_FLOAT_EQ(tree.ray_half_x, 3.0f);
    EXPECT_FLOAT_EQ(tree.height, 10.0f);
    EXPECT_FLOAT_EQ(tree.ray_offset_x, 2.0f);
    EXPECT_FLOAT_EQ(builder->prop_boxes()[2].push_half_x, 0.5f);  // absolute scale
    EXPECT_EQ(builder->prop_boxes()[3].height, 0.0f);
    const auto& turned = builder->prop_boxes()[4];
    EXPECT_NEAR(turned.ray_offset_x, 0.0f, 1e-5f);  // the offset turns with the prop
    EXPECT_NEAR(turned.ray_offset_z, -2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(turned.push_half_x, 0.5f);
    const auto landmark_drawable = std::dynamic_pointer_cast<orv::render_object_3d>(builder->prop_drawable(4));
    EXPECT_EQ(landmark_drawable->render_layer(), 0);
    EXPECT_FLOAT_EQ(landmark_drawable->fog_limit(), 0.55f);
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<orv::render_object_3d>(builder->prop_drawable(0))->fog_limit(), 1.0f);
    EXPECT_EQ(builder->prop_drawable(5)->position(), glm::vec3(40.0f, 7.0f, 0.0f));

    // Walking into the tree's trunk is stopped; the camera ray meets the crown first.
    const glm::vec3 pushed = builder->push_out_of_blockers(glm::vec3(1.2f, 0.0f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(pushed.x, 2.0f);
    float distance = 0.0f;
    EXPECT_TRUE(builder->ray_hits_blocker({{-20.0f, 6.0f, 2.0f}, {1.0f, 0.0f, 0.0f}}, 100.0f, distance));
    EXPECT_FLOAT_EQ(distance, 20.0f);

    // A second scenery call appends to both lists alike.
    builder->add_scenery(props, nullptr);
    EXPECT_EQ(builder->prop_count(), 12u);
    EXPECT_EQ(builder->prop_boxes().size(), 12u);
    EXPECT_FLOAT_EQ(builder->prop_boxes()[6].push_half_x, 0.5f);
}

TEST_F(level_scene_gl, townsfolk_keep_their_index) {
    std::vector<quillmere::level_npc> npcs(5);
    npcs[0].id = "ghost\x1b[31m";
    npcs[0].kind = "villager_nobody";
    npcs[1].id = "ghost2";
    npcs[1].kind = "nobody\n";
    npcs[2].id = "cleric";
    npcs[2].kind = "villager_cleric";
    npcs[2].position = glm::vec3(3.0f, 9.0f, 0.0f);
    npcs[3].id = "custom";
    npcs[3].model = "models/figure.glb";
    npcs[3].kind = "misspelt";
    npcs[3].idle_clip = "Dance\a";
    npcs[3].facing = 90.0f;
    npcs[4].id = "broken";
    npcs[4].model = "models/broken.glb";

    qm_test::capture_cout out;
    progress_log log;
    builder->add_townsfolk(npcs, recorder(log));
    ASSERT_EQ(log.size(), 5u);
    const float fractions[] = {0.8f, 0.83f, 0.86f, 0.89f, 0.92f};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(log[i].first, fractions[i], 1e-6f);
        EXPECT_EQ(log[i].second, "Loading townsfolk  " + std::to_string(i + 1) + " / 5");
    }
    ASSERT_EQ(builder->townsfolk_count(), 5u);
    ASSERT_EQ(builder->townsfolk_lifts().size(), 5u);
    EXPECT_FALSE(builder->npc_drawable(0));
    EXPECT_FALSE(builder->npc_drawable(1));
    EXPECT_EQ(builder->townsfolk_lifts()[0], 0.0f);
    const auto cleric = builder->npc_drawable(2);
    ASSERT_TRUE(cleric);
    EXPECT_EQ(cleric->scale(), glm::vec3(0.62f));
    EXPECT_EQ(cleric->position(), glm::vec3(3.0f, 9.0f, 0.0f));  // no terrain: kept as given
    EXPECT_EQ(cleric->render_layer(), 3);
    const auto custom = builder->npc_drawable(3);
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->scale(), glm::vec3(1.0f));
    EXPECT_EQ(custom->rotation().y, 90.0f);
    EXPECT_FALSE(builder->npc_drawable(4));

    const std::string text = out.text();
    EXPECT_NE(text.find("level: npc ghost?[31m wants unknown kind villager_nobody"), std::string::npos) << text;
    EXPECT_NE(text.find("level: npc ghost2 wants unknown kind nobody?"), std::string::npos) << text;
    EXPECT_NE(text.find("level: npc custom wants a clip its model does not have: Dance?"), std::string::npos) << text;
    EXPECT_EQ(text.find("misspelt"), std::string::npos);
    EXPECT_EQ(text.find("ghost\x1b"), std::string::npos);
}

TEST_F(level_scene_gl, lights_flames_flicker_and_switch) {
    std::vector<quillmere::level_light> lights(4);
    const float flames[] = {0.0f, 0.5f, 2.0f, 3.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        lights[i].id = "light" + std::to_string(i);
        lights[i].flame = flames[i];
        lights[i].position = glm::vec3(static_cast<float>(i), 2.0f, 0.0f);
    }
    lights[3].flicker = false;
    builder->set_lights_on(false);
    builder->add_lights(lights);
    const auto& objects = builder->light_objects();
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_FALSE(objects[0].flame);
    EXPECT_EQ(objects[1].flame->count(), 42u);
    EXPECT_EQ(objects[2].flame->count(), 96u);
    EXPECT_EQ(objects[3].flame->count(), 96u);
    EXPECT_EQ(objects[1].phase, 1.7f);
    EXPECT_EQ(objects[2].phase, 1.7f + 1.7f);
    for (const auto& o : objects) EXPECT_FALSE(o.light->enabled());
    builder->set_lights_on(true);
    for (const auto& o : objects) EXPECT_TRUE(o.light->enabled());

    builder->animate(0.25f);
    EXPECT_NE(objects[0].light->range(), objects[1].light->range());  // out of step
    EXPECT_EQ(objects[3].light->range(), 26.0f);
    EXPECT_EQ(objects[3].light->position(), lights[3].position);
    EXPECT_EQ(objects[1].flame->position(), lights[1].position);

    auto moved = lights[2];
    moved.position = glm::vec3(9.0f);
    moved.flame = 0.0f;
    builder->update_light(moved);
    EXPECT_EQ(objects[2].light->position(), glm::vec3(9.0f));
    EXPECT_EQ(objects[2].flame->position(), glm::vec3(9.0f));
    moved.id = "nobody";
    moved.position = glm::vec3(1.0f);
    builder->update_light(moved);
    EXPECT_EQ(objects[2].position, glm::vec3(9.0f));
}

quillmere::level small_level() {
    quillmere::level l;
    l.terrain = flat_terrain(100.0f, 10);
    l.props = {prop_of("models/tree.glb", {5.0f, 0.0f, 5.0f}), prop_of("models/none.glb", {})};
    l.lights.resize(2);
    l.lights[1].flame = 1.0f;
    l.npcs.resize(1);
    l.npcs[0].model = "models/figure.glb";
    l.portals.resize(1);
    l.water.resize(2);
    l.water[1].shape = quillmere::area_shape::rectangle;
    l.water[1].kind = quillmere::water_kind_id::ice;
    l.water[1].facing = 30.0f;
    l.water[0].facing = 30.0f;
    l.blockers.resize(1);
    l.fog.enabled = true;
    l.fog.color = glm::vec3(1.0f, 0.0f, 0.0f);
    l.sky.horizon = glm::vec3(0.1f, 0.2f, 0.3f);
    return l;
}

TEST_F(level_scene_gl, building_twice_leaves_one_set_and_content_rebuild_keeps_the_ground) {
    const auto l = small_level();
    progress_log log;
    builder->build(l, recorder(log));
    const std::size_t children = scene_children();
    const auto sky = scene->sky();
    ASSERT_TRUE(sky);
    EXPECT_EQ(scene->fog().distance_fog_color, glm::vec3(0.1f, 0.2f, 0.3f));  // matches the sky
    EXPECT_EQ(builder->water_objects()[0]->rotation(), glm::vec3(0.0f));
    EXPECT_EQ(builder->water_objects()[1]->rotation().y, 30.0f);
    EXPECT_EQ(builder->water_objects()[0]->scale(), glm::vec3(12.0f, 1.0f, 12.0f));
    EXPECT_EQ(builder->blocker_boxes().size(), 1u);

    progress_log quiet;
    builder->build(l, nullptr);
    EXPECT_EQ(scene_children(), children);
    EXPECT_EQ(scene->sky(), sky);
    EXPECT_EQ(builder->light_objects().size(), 2u);
    EXPECT_EQ(builder->prop_count(), 2u);

    const auto terrain = builder->terrain();
    builder->rebuild_content(l);
    EXPECT_EQ(builder->terrain(), terrain);
    EXPECT_EQ(scene_children(), children);
    EXPECT_EQ(scene->sky(), sky);
    EXPECT_EQ(builder->townsfolk_count(), 1u);

    builder->animate(0.5f);
    const glm::vec3 turn = builder->spinning_objects()[0]->rotation();
    EXPECT_FLOAT_EQ(turn.y, 0.5f * 0.6f * 360.0f);
    auto portal = l.portals[0];
    portal.radius = 0.0f;
    builder->update_portal(0, portal);
    builder->update_portal(5, portal);
    EXPECT_EQ(builder->spinning_objects()[0]->rotation(), turn);
    EXPECT_EQ(builder->spinning_objects().size(), 1u);
    EXPECT_EQ(scene_children(), children);
}


TEST_F(level_scene_gl, monster_slot_previews_stand_idle_on_the_ground) {
    const auto saved = quillmere::model_catalogue();
    quillmere::model_entry bee;
    bee.name = "bee";
    bee.model = "models/figure.glb";
    bee.scale = 0.5f;
    bee.flying = true;
    quillmere::model_entry wolf = bee;
    wolf.name = "wolf";
    wolf.scale = 0.8f;
    wolf.flying = false;
    quillmere::model_entry ghost = bee;
    ghost.name = "ghost";
    ghost.model = "models/none.glb";
    quillmere::model_catalogue().insert(quillmere::model_catalogue().end(), {bee, wolf, ghost});

    level_terrain t = flat_terrain(100.0f, 10);
    t.heights.assign(121, 2.0f);
    builder->build_terrain(t, nullptr);
    std::vector<quillmere::level_monster_slot> slots(5);
    slots[0].kind = "bee";  // flying, no hover: on the ground
    slots[0].position = glm::vec3(1.0f, 9.0f, 1.0f);
    slots[1].kind = "nobody";  // not in the catalogue: skipped
    slots[2].kind = "wolf";  // walking but hovering 3, its own scale and clip
    slots[2].hover_height = 3.0f;
    slots[2].scale = 2.0f;
    slots[2].idle_clip = "Walk";
    slots[3].kind = "ghost";  // its model does not load: skipped
    slots[4].kind = "wolf";
    slots[4].position = glm::vec3(-4.0f, -7.0f, 5.0f);

    qm_test::capture_cout out;
    const std::size_t before = scene_children();
    builder->show_monster_slots(slots);
    const auto previews = builder->monster_previews();
    ASSERT_EQ(previews.size(), 3u);
    EXPECT_EQ(scene_children(), before + 3);
    const glm::vec3 positions[] = {{1.0f, 2.0f, 1.0f}, {0.0f, 5.0f, 0.0f}, {-4.0f, 2.0f, 5.0f}};
    const float scales[] = {0.5f, 2.0f, 0.8f};
    const char* clips[] = {"Idle", "Walk", "Idle"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto preview = std::dynamic_pointer_cast<orv::gltf_instance_3d>(previews[i]);
        ASSERT_TRUE(preview) << i;
        EXPECT_EQ(preview->position(), positions[i]) << i;
        EXPECT_EQ(preview->scale(), glm::vec3(scales[i])) << i;
        EXPECT_EQ(preview->rotation(), glm::vec3(0.0f)) << i;
        EXPECT_EQ(preview->render_layer(), 2) << i;
        ASSERT_TRUE(preview->animator() && preview->animator()->current_clip()) << i;
        EXPECT_EQ(preview->animator()->current_clip()->name, clips[i]) << i;
        EXPECT_TRUE(preview->animator()->playing()) << i;
    }

    // Unloading leaves them; the next call replaces them, and without a terrain y stays as given.
    builder->unload();
    EXPECT_EQ(scene->children().count(previews[0]), 1u);
    builder->show_monster_slots({slots[4]});
    ASSERT_EQ(builder->monster_previews().size(), 1u);
    for (const auto& old : previews) EXPECT_EQ(scene->children().count(old), 0u);
    EXPECT_EQ(builder->monster_previews()[0]->position(), slots[4].position);
    builder->show_monster_slots({});
    EXPECT_TRUE(builder->monster_previews().empty());
    quillmere::model_catalogue() = saved;
}

TEST_F(level_scene_gl, terrain_rebuild_replaces_the_ground_and_its_wall_only) {
    auto l = small_level();
    l.horizon_wall.enabled = true;
    qm_test::capture_cout out;
    builder->build(l, nullptr);
    const auto old_terrain = builder->terrain();
    const auto old_wall = builder->horizon_wall_pieces();
    ASSERT_FALSE(old_wall.empty());
    const std::size_t children = scene_children();
    const auto sky = scene->sky();
    const auto prop = builder->prop_drawable(0);
    const auto old_prop_position = prop->position();

    level_terrain raised = l.terrain;
    raised.heights.assign(121, 3.0f);
    builder->rebuild_terrain(raised);
    const auto terrain = builder->terrain();
    ASSERT_TRUE(terrain);
    EXPECT_NE(terrain, old_terrain);
    EXPECT_EQ(scene->children().count(old_terrain), 0u);
    EXPECT_EQ(scene->children().count(terrain), 1u);
    EXPECT_FLOAT_EQ(terrain->height_at(20.0f, -20.0f), 3.0f);
    for (const auto& piece : old_wall) EXPECT_EQ(scene->children().count(piece), 0u);
    EXPECT_EQ(builder->horizon_wall_pieces().size(), old_wall.size());
    EXPECT_EQ(scene_children(), children);
    // Content and sky stay as they were: the prop keeps its place even on the higher ground.
    EXPECT_EQ(builder->prop_drawable(0), prop);
    EXPECT_EQ(prop->position(), old_prop_position);
    EXPECT_EQ(scene->sky(), sky);
    EXPECT_EQ(builder->light_objects().size(), 2u);
}


std::uint8_t shaded(std::uint8_t c, float shade) {
    const float x = static_cast<float>(c) / 255.0f * shade;
    return x > 1.0f ? 255 : static_cast<std::uint8_t>(x * 255.0f + 0.5f);
}

TEST_F(level_scene_gl, map_image_of_flat_ground_water_and_sizes) {
    EXPECT_TRUE(builder->bake_map_image(64, {}).empty());  // no terrain
    builder->build_terrain(flat_terrain(100.0f, 32), nullptr);
    const auto colours = builder->terrain()->colour_map(64);
    const auto image = builder->bake_map_image(64, {});
    ASSERT_EQ(image.size(), colours.size());
    const float flat = 0.72f * 0.61396015f + 0.42f;
    for (std::size_t p = 0; p < image.size(); p += 4) {
        ASSERT_EQ(image[p], shaded(colours[p], flat)) << p;
        ASSERT_EQ(image[p + 3], colours[p + 3]);
    }

    // Sizes past the limits are held there, never written past.
    qm_test::capture_cout out;
    EXPECT_EQ(builder->bake_map_image(4, {}).size(), 16u * 16u * 4u);
    EXPECT_EQ(builder->bake_map_image(-7, {}).size(), 16u * 16u * 4u);
    EXPECT_EQ(builder->bake_map_image(1 << 30, {}).size(), 1024u * 1024u * 4u);

    // A lake 10 deep over the middle: 0.95 of its colour times its opacity; outside, untouched.
    quillmere::level_water lake;
    lake.position = glm::vec3(0.0f, 10.0f, 0.0f);
    lake.radius = 20.0f;
    const auto& kind = quillmere::find_water_kind(lake.kind);
    const auto wet = builder->bake_map_image(64, {lake});
    const std::size_t middle = (32u * 64u + 32u) * 4u;
    const float a = 0.95f * kind.opacity;
    const float expected = static_cast<float>(image[middle]) / 255.0f * (1.0f - a) + kind.color[0] * a;
    EXPECT_NEAR(wet[middle], expected * 255.0f, 1.0f);
    EXPECT_EQ(wet[0], image[0]);
}

TEST_F(level_scene_gl, map_image_shadow_below_a_cliff) {
    // Ground 0 towards -x and -z, a cliff of 20 beyond: the hollow's foot lies in its shadow.
    level_terrain t = flat_terrain(64.0f, 63);
    t.heights.assign(64u * 64u, 0.0f);
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            if (i < 20 && j < 20) t.heights[static_cast<std::size_t>(i * 64 + j)] = 20.0f;
        }
    }
    builder->build_terrain(t, nullptr);
    const auto colours = builder->terrain()->colour_map(64);
    const auto image = builder->bake_map_image(64, {});
    ASSERT_EQ(image.size(), colours.size());
    const std::size_t shadowed = (24u * 64u + 24u) * 4u;  // just past the cliff, on the side away from the sun
    const std::size_t open = (50u * 64u + 50u) * 4u;
    const float flat = 0.72f * 0.61396015f + 0.42f;
    EXPECT_EQ(image[open], shaded(colours[open], flat));
    EXPECT_LT(image[shadowed], shaded(colours[shadowed], flat - 0.1f));
}


TEST_F(level_scene_gl, map_image_of_a_broken_height_is_black_there) {
    // A NaN sample spreads through the blur into the shades around it; those pixels come out
    // black, the far corner keeps its flat shade.
    level_terrain t = flat_terrain(64.0f, 63);
    t.heights.assign(64u * 64u, 0.0f);
    t.heights[32u * 64u + 32u] = std::numeric_limits<float>::quiet_NaN();
    builder->build_terrain(t, nullptr);
    const auto colours = builder->terrain()->colour_map(64);
    const auto image = builder->bake_map_image(64, {});
    ASSERT_EQ(image.size(), colours.size());
    const std::size_t broken = (32u * 64u + 32u) * 4u;
    EXPECT_EQ(image[broken], 0);
    EXPECT_EQ(image[broken + 1], 0);
    EXPECT_EQ(image[broken + 3], colours[broken + 3]);
    const std::size_t corner = (2u * 64u + 2u) * 4u;
    EXPECT_EQ(image[corner], shaded(colours[corner], 0.72f * 0.61396015f + 0.42f));
}

TEST_F(level_scene_gl, sample_level_reports_its_exact_progress_and_builds_every_feature) {
    std::map<std::string, std::string> files;
    for (auto& [path, bytes] : quillmere::tools::sample_level_assets()) files["sample/" + path] = bytes;
    orv::files::set_source(std::make_shared<counting_source>(std::move(files)));
    level_scene sample(scene, "sample");
    const auto l = quillmere::tools::make_sample_level();
    qm_test::capture_cout out;
    progress_log log;
    sample.build(l, recorder(log));
    const progress_log expected = {
        {0.0f, "Unloading the last level"},
        {0.03f, "Loading terrain data"},
        {0.06f, "Loading terrain paint"},
        {0.09f, "Loading terrain textures"},
        {0.13f, "Loading terrain heights"},
        {0.18f, "Loading the horizon wall"},
        {0.2f, "Loading scenery  1 / 6"},
        {0.2f + 0.5f / 6.0f, "Loading scenery  2 / 6"},
        {0.2f + 0.5f * 2.0f / 6.0f, "Loading scenery  3 / 6"},
        {0.2f + 0.5f * 3.0f / 6.0f, "Loading scenery  4 / 6"},
        {0.2f + 0.5f * 4.0f / 6.0f, "Loading scenery  5 / 6"},
        {0.2f + 0.5f * 5.0f / 6.0f, "Loading scenery  6 / 6"},
        {0.72f, "Loading lights"},
        {0.8f, "Loading townsfolk  1 / 3"},
        {0.85f, "Loading townsfolk  2 / 3"},
        {0.9f, "Loading townsfolk  3 / 3"},
        {0.96f, "Loading portals and water"},
    };
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].second, expected[i].second);
        EXPECT_NEAR(log[i].first, expected[i].first, 1e-6f) << log[i].second;
    }
    EXPECT_EQ(sample.prop_count(), 6u);
    EXPECT_FALSE(sample.prop_drawable(3));
    EXPECT_EQ(sample.townsfolk_count(), 3u);
    EXPECT_TRUE(sample.npc_drawable(1));
    EXPECT_FALSE(sample.npc_drawable(2));
    EXPECT_EQ(sample.light_objects().size(), 2u);
    EXPECT_EQ(sample.spinning_objects().size(), 2u);
    EXPECT_EQ(sample.water_objects().size(), 3u);
    EXPECT_EQ(sample.blocker_boxes().size(), 2u);
    EXPECT_FALSE(sample.horizon_wall_pieces().empty());
    EXPECT_TRUE(scene->fog().fog_bank_enabled);

    // The same build without a callback makes the same objects and reports nothing.
    const std::size_t children = scene_children();
    sample.build(l, nullptr);
    EXPECT_EQ(scene_children(), children);
    sample.unload();
}

// The sample level built into the fixture's scene, drawn by the default program into a square
// target from a fixed eye south of the centre looking north and a little down.
class sample_frame : public level_scene_gl {
protected:
    static constexpr int side = 256;
    void SetUp() override {
        level_scene_gl::SetUp();
        std::map<std::string, std::string> files;
        for (auto& [path, bytes] : quillmere::tools::sample_level_assets()) files["sample/" + path] = bytes;
        orv::files::set_source(std::make_shared<counting_source>(std::move(files)));
        sample = std::make_unique<level_scene>(scene, "sample");
        scene->set_shader(qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                                     std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl"));
        renderer = std::make_shared<orv::renderer_3d>(nullptr);
        ASSERT_TRUE(target.resize(side, side));
        eye = scene->camera();
        eye->set_position(glm::vec3(0.0f, 12.0f, 30.0f));
        eye->set_rotation(glm::vec3(-12.0f, 0.0f, 0.0f));
        level = quillmere::tools::make_sample_level();
        qm_test::capture_cout quiet;
        sample->build(level, nullptr);
    }
    void TearDown() override {
        target.release();
        sample.reset();
        level_scene_gl::TearDown();
    }
    std::vector<qm_test::rgba> frame() {
        renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
        auto pixels = gl().pixels();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return pixels;
    }
    qm_test::rgba at(const std::vector<qm_test::rgba>& pixels, const glm::vec3& world) const {
        glm::vec2 p(0.0f);
        EXPECT_TRUE(eye->world_to_screen(world, glm::vec2(static_cast<float>(side)), p));
        return pixels[static_cast<std::size_t>(static_cast<int>(p.y) * side + static_cast<int>(p.x))];
    }
    glm::vec3 ground(float x, float z) const { return glm::vec3(x, sample->terrain()->height_at(x, z), z); }

    std::unique_ptr<level_scene> sample;
    std::shared_ptr<orv::renderer_3d> renderer;
    orv::render_texture target;
    std::shared_ptr<orv::camera> eye;
    quillmere::level level;
};

int brightness(const qm_test::rgba& c) { return c.r + c.g + c.b; }

TEST_F(sample_frame, sky_ground_and_props_show_their_own_colours) {
    const auto pixels = frame();
    // The top row is sky, bluer than it is red, and nothing is left at the clear colour.
    const qm_test::rgba sky = pixels[side / 2];
    EXPECT_GT(sky.b, sky.r) << int(sky.r) << " " << int(sky.g) << " " << int(sky.b);
    for (const auto& p : pixels) ASSERT_GT(brightness(p), 0);
    // Low ground near the eye: painted grass or dirt over the layers, never sky blue.
    const qm_test::rgba near = at(pixels, ground(0.0f, 16.0f));
    EXPECT_GT(near.g, near.b) << int(near.r) << " " << int(near.g) << " " << int(near.b);
    EXPECT_NE(near, sky);
    // The white cube at (8, 8) takes the sun's blue light; the ground beside it stays green.
    const qm_test::rgba cube = at(pixels, ground(8.0f, 8.0f) + glm::vec3(0.0f, 1.0f, 1.0f));
    const qm_test::rgba beside = at(pixels, ground(11.5f, 9.0f));
    EXPECT_GT(cube.b, cube.g + 10) << int(cube.r) << " " << int(cube.g) << " " << int(cube.b);
    EXPECT_GT(beside.g, beside.b + 10) << int(beside.r) << " " << int(beside.g) << " " << int(beside.b);
    // The same frame drawn again is the same, pixel for pixel.
    EXPECT_EQ(frame(), pixels);
}

TEST_F(sample_frame, lights_off_darken_the_ground_they_lit) {
    const auto lit = frame();
    sample->set_lights_on(false);
    const auto dark = frame();
    const glm::vec3 under_torch = ground(6.0f, 6.0f);
    EXPECT_LT(brightness(at(dark, under_torch)), brightness(at(lit, under_torch)));
    long long lit_sum = 0, dark_sum = 0;
    std::size_t darker = 0;
    for (std::size_t i = 0; i < lit.size(); ++i) {
        lit_sum += brightness(lit[i]);
        dark_sum += brightness(dark[i]);
        ASSERT_LE(brightness(dark[i]), brightness(lit[i]) + 3) << i;  // nothing gains light
        if (brightness(dark[i]) < brightness(lit[i])) ++darker;
    }
    EXPECT_LT(dark_sum, lit_sum);
    EXPECT_GT(darker, lit.size() / 50);
    sample->set_lights_on(true);
    EXPECT_EQ(frame(), lit);
}

TEST_F(sample_frame, building_again_draws_the_same_frame) {
    const auto first = frame();
    const std::size_t children = scene_children();
    qm_test::capture_cout quiet;
    sample->build(level, nullptr);
    EXPECT_EQ(scene_children(), children);
    EXPECT_EQ(frame(), first);
    sample->rebuild_content(level);
    EXPECT_EQ(frame(), first);
}

// The levels a new player first sees are lit by day: the sun reaches the ground from above.
// A sun turned to shine from below left only the ambient term, and the meadow near black.
TEST_F(level_scene_gl, the_sample_levels_are_lit_by_a_sun_above_the_ground) {
    const auto files = quillmere::tools::make_sample_content();
    scene->set_shader(qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                                 std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl"));
    auto renderer = std::make_shared<orv::renderer_3d>(nullptr);
    orv::render_texture target;
    ASSERT_TRUE(target.resize(64, 64));
    auto eye = scene->camera();
    for (const std::string& name : {std::string(quillmere::tools::sample_level_name), std::string("stages/humans")}) {
        auto l = quillmere::level_from_json(nlohmann::json::parse(files.at("levels/" + name + ".json")));
        l.npcs.clear();  // townsfolk need their kinds' models; only the ground matters here
        qm_test::capture_cout quiet;
        builder->build(l, nullptr);
        const glm::vec3 ground(quillmere::tools::sample_start.x, builder->terrain()->height_at(0.0f, 4.0f),
                               quillmere::tools::sample_start.z);
        eye->set_position(ground + glm::vec3(0.0f, 30.0f, 0.0f));
        eye->set_rotation(glm::vec3(-89.9f, 0.0f, 0.0f));
        const auto shade = [&] {
            renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
            const qm_test::rgba p = qm_test::world_pixel(*eye, target, 64, ground);
            return p.r + p.g + p.b;
        };
        const int lit = shade();
        const glm::vec3 sun = scene->light()->diffuse();
        scene->light()->set_diffuse(glm::vec3(0.0f));
        const int ambient_only = shade();
        scene->light()->set_diffuse(sun);
        EXPECT_GT(lit, ambient_only + 90) << name << ": the sun adds to the ground";
        EXPECT_GT(lit, 3 * 75) << name << ": daylight, not dusk";
    }
    target.release();
}

TEST(sample_level, malformed_forms_are_refused_or_read_without_harm) {
    for (const auto& [name, text] : quillmere::tools::malformed_sample_levels()) {
        const auto doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded()) continue;  // not JSON: the loader's parse error
        try {
            const auto l = quillmere::level_from_json(doc);
            EXPECT_LE(quillmere::bounded_terrain_resolution(l.terrain.resolution), quillmere::max_terrain_resolution) << name;
        } catch (const std::exception&) {
            // A refusal with a clear error is fine; a crash is not.
        }
    }
}

}  // namespace
