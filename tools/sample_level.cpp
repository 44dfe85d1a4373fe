/*
 * Builds levels in memory, together with the model and picture bytes they name. Several level
 * builders have a partner that returns a map from relative path to file bytes; the two meet only
 * through path strings, so a path changed on one side must change on the other. The smallest level
 * is set by hand, while the larger ones fill their lists by index arithmetic, which gives the same
 * layout on each call. Other functions return level text: as the writer gives it, stripped of
 * defaults, made by hand with extreme numbers, or damaged. Nothing is written to disk or kept
 * between calls.
 */
#include "tools/sample_level.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "game/world/builder/level_bounds.hpp"
#include "game/world/level/level_writer.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/jpeg_maker.hpp"
#include "tools/unit_fixtures.hpp"

namespace quillmere::tools {

namespace {

constexpr std::int32_t sample_resolution = 32;
// A side of 32 cells has 33 samples, so the height list holds 33 x 33 = 1,089 values. Lists are
// indexed by row * samples + column; using the resolution as the stride would make the rows
// overlap.
constexpr std::size_t samples = sample_resolution + 1;

// The model path doubles as the id, so two props of one model share an id unless the caller sets
// another, as make_full_level does.
level_prop sample_prop(const std::string& model, glm::vec3 position) {
    level_prop p;
    p.id = model;
    p.model = model;
    p.position = position;
    return p;
}

// Puts the scale on the node and leaves the vertices unscaled, so a reader must apply the node's
// transform to get the true size. The mesh is linked to the node through the JSON by index, and
// the node must be listed in the scene to be part of it.
std::string static_model(const std::vector<gltf_mesh_data>& meshes, const glm::vec3& node_scale) {
    gltf_builder b;
    const int mesh = b.add_mesh("mesh", meshes);
    const int node = b.add_trs_node("node", glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), node_scale);
    b.json()["nodes"][static_cast<std::size_t>(node)]["mesh"] = mesh;
    b.add_scene("scene", {node});
    return b.glb();
}

}  // namespace

// Covers many kinds of level content with a few entries each, many of them set apart by one
// changed field, such as a lamp without flicker or a prop that does not block. make_full_level and
// malformed_sample_levels start from this level, so a change here reaches them too.
level make_sample_level(const std::string& wall_style) {
    level l;
    l.name = "sample";
    l.display_name = "Sample Vale";
    auto& t = l.terrain;
    t.size = 160.0f;
    t.resolution = sample_resolution;
    t.generated = true;
    t.layers = {{-2.0f, {0.3f, 0.4f, 0.2f}}, {4.0f, {0.5f, 0.45f, 0.3f}}, {12.0f, {0.8f, 0.8f, 0.85f}}};
    t.cliff.enabled = true;
    t.paint_layers = {{"grass", {0.2f, 0.5f, 0.2f}, "", 24.0f}, {"dirt", {0.45f, 0.35f, 0.2f}, "", 16.0f}};
    // Each sample has one weight per paint layer, stored side by side: grass at at * 2, dirt at at
    // * 2 + 1. A third layer would need a new stride here and in the loop below.
    t.paint_weights.resize(2 * samples * samples);
    t.heights.resize(samples * samples);
    for (std::size_t i = 0; i < samples; ++i) {
        for (std::size_t j = 0; j < samples; ++j) {
            const std::size_t at = i * samples + j;
            // The first six columns stand at 14 and the rest between 0 and 1 in steps of 0.25, so
            // the drop lies between columns 5 and 6. For i = 2, j = 6 the sum is 14 + 18 = 32, the
            // remainder 2 and the height 0.5.
            t.heights[at] = j < 6 ? 14.0f : 0.25f * static_cast<float>((i * 7 + j * 3) % 5);  // a cliff to the west
            // Whole-number division groups the samples in 4 x 4 blocks, and each third diagonal of
            // blocks is dirt. For i = 5, j = 9 the blocks are 1 and 2, their sum is 3 and the
            // sample is dirt. Each sample gives its full 255 to one layer.
            const bool dirt = (i / 4 + j / 4) % 3 == 0;
            t.paint_weights[at * 2] = dirt ? 0 : 255;
            t.paint_weights[at * 2 + 1] = dirt ? 255 : 0;
        }
    }
    l.horizon_wall.enabled = true;
    l.horizon_wall.style = wall_style;
    l.fog.enabled = true;
    l.fog_bank.enabled = true;
    l.fog_bank.position = glm::vec3(20.0f, 0.0f, 20.0f);
    l.fog_bank.radius = 30.0f;
    l.spawns = {level_spawn{"start", {0.0f, 0.0f, 10.0f}, 180.0f, ""}, level_spawn{"gate", {0.0f, 0.0f, -40.0f}, 0.0f, "humans"}};

    // sample_level_assets makes no models/missing.glb, so this list includes a prop whose model is
    // absent from that set. The tree and the cube each appear twice, which gives repeated models
    // as well.
    l.props = {sample_prop("models/cube.glb", {8.0f, 0.0f, 8.0f}), sample_prop("models/tree.glb", {-10.0f, 0.0f, 12.0f}),
               sample_prop("models/scaled.glb", {14.0f, 0.0f, -6.0f}), sample_prop("models/missing.glb", {0.0f, 0.0f, 0.0f}),
               sample_prop("models/tree.glb", {-20.0f, 0.0f, -20.0f}), sample_prop("models/cube.glb", {25.0f, 0.0f, 0.0f})};
    // These lines pick props by their place in the list above: 1 and 4 are the trees, 2 the scaled
    // box and 5 the second cube. Reordering the list would move the settings to other props.
    l.props[1].rotation = glm::vec3(0.0f, 35.0f, 0.0f);
    l.props[4].landmark = true;
    l.props[5].blocks = false;
    l.props[2].bottom_on_ground = true;

    l.npcs.resize(3);
    l.npcs[0].id = "keeper";
    l.npcs[0].model = "models/figure.glb";
    l.npcs[0].on_ground = true;
    l.npcs[0].position = glm::vec3(4.0f, 0.0f, 4.0f);
    l.npcs[1].id = "walker";
    l.npcs[1].model = "models/figure.glb";
    l.npcs[1].idle_clip = "Walk";
    l.npcs[1].facing = 90.0f;
    l.npcs[2].id = "stranger";
    // Has a kind but no model, while the two townsfolk before it name a model and no kind.
    l.npcs[2].kind = "villager_nobody";

    l.lights.resize(2);
    l.lights[0].id = "torch";
    l.lights[0].position = glm::vec3(6.0f, 3.0f, 6.0f);
    l.lights[0].flame = 1.0f;
    l.lights[1].id = "lamp";
    l.lights[1].position = glm::vec3(-6.0f, 4.0f, -6.0f);
    l.lights[1].flicker = false;

    l.portals.resize(2);
    l.portals[0].id = "east";
    l.portals[0].position = glm::vec3(40.0f, 0.0f, 0.0f);
    l.portals[0].target_level = "other";
    l.portals[1].id = "west";
    l.portals[1].position = glm::vec3(-30.0f, 0.0f, 30.0f);
    l.portals[1].radius = 2.0f;

    l.water.resize(3);
    l.water[0].id = "lake";
    l.water[0].position = glm::vec3(20.0f, 1.0f, 30.0f);
    l.water[1].id = "ice";
    l.water[1].kind = water_kind_id::ice;
    l.water[1].shape = area_shape::rectangle;
    l.water[1].position = glm::vec3(-20.0f, 0.5f, 40.0f);
    l.water[1].facing = 20.0f;
    l.water[2].id = "lava";
    l.water[2].kind = water_kind_id::lava;
    l.water[2].position = glm::vec3(30.0f, 0.5f, -30.0f);
    l.water[2].radius = 6.0f;

    l.blockers.resize(2);
    l.blockers[0].id = "rock";
    l.blockers[0].position = glm::vec3(10.0f, 0.0f, -10.0f);
    l.blockers[0].yaw = 45.0f;
    l.blockers[1].id = "fence";
    l.blockers[1].position = glm::vec3(-12.0f, 0.0f, 0.0f);
    l.blockers[1].size = glm::vec3(8.0f, 2.0f, 0.5f);
    l.blockers[1].yaw = -30.0f;

    l.music.resize(1);
    l.music[0].id = "square";
    l.music[0].track = "music/square.ogg";

    l.monster_slots.resize(1);
    l.monster_slots[0].id = "bees";
    l.monster_slots[0].position = glm::vec3(-25.0f, 0.0f, -5.0f);
    l.monster_slots[0].drops = {{"@rare", 0.2f, 1, 1, 0}, {"sword", 0.05f, 1, 1, 2}};
    return l;
}

// Grows each of the sample level's object lists to its limit constant, so the counts follow the
// limits when those change. Terrain, wall, fog and spawns stay as the sample level has them.
level make_full_level() {
    level l = make_sample_level();
    l.name = "full";
    // Lays index i out in rows from the corner at -70, -70. With 91 across and a step of 1.5 the
    // last column is at -70 + 135 = 65, inside the terrain's half size of 80. A larger step or
    // more columns must be checked against that edge.
    const auto spread = [](std::size_t i, std::size_t across, float step) {
        return glm::vec3(-70.0f + step * static_cast<float>(i % across), 0.0f, -70.0f + step * static_cast<float>(i / across));
    };
    const auto numbered = [](const char* what, std::size_t i) { return what + std::to_string(i); };
    // Resizing keeps the sample level's own entries at the front, so a field the callback does not
    // set keeps its earlier value: blocker 1 still has the fence's size. Props avoid this because
    // their callback assigns a whole new prop.
    const auto fill = [](auto& list, std::size_t count, const auto& made) {
        list.resize(count);
        for (std::size_t i = 0; i < count; ++i) made(list[i], i);
    };
    fill(l.props, max_level_props, [&](level_prop& p, std::size_t i) {
        p = sample_prop("models/tree.glb", spread(i, 91, 1.5f));
        p.id = numbered("prop_", i);
        p.rotation.y = static_cast<float>((i * 37) % 360);
    });
    fill(l.blockers, max_level_blockers, [&](level_blocker& b, std::size_t i) {
        b.id = numbered("blocker_", i);
        b.position = spread(i, 64, 2.0f);
        b.yaw = static_cast<float>(i % 90);
    });
    fill(l.monster_slots, max_level_monster_slots, [&](level_monster_slot& m, std::size_t i) {
        m.id = numbered("slot_", i);
        m.kind = "wolf";
        m.position = spread(i, 32, 4.0f);
        m.spawns_daily_at = "18:30";
        m.idle_clip = "Idle";
        m.walk_clip = "Walk";
        m.attack_clip = "Bite";
        m.hit_clip = "Hit";
        m.death_clip = "Die";
        m.scale = 1.2f;
        m.name = numbered("Grey wolf ", i);
        m.max_health = 250.0f;
        m.level = static_cast<std::int32_t>(i % 40);
        m.least_coins = 3;
        m.most_coins = 90;
        m.attack_damage = 14.5f;
        m.aggro_range = 12.0f;
        m.leash_range = 50.0f;
        m.boss = i % 100 == 0;
        for (std::size_t d = 0; d < max_level_drops; ++d) {
            m.drops.push_back({d == 0 ? "@rare" : numbered("item_", d), 0.25f, 1, 2, static_cast<std::int32_t>(d % 3)});
        }
    });
    fill(l.npcs, max_level_townsfolk, [&](level_npc& n, std::size_t i) {
        n.id = numbered("npc_", i);
        n.model = "models/figure.glb";
        n.on_ground = true;
        n.name = numbered("Townsman ", i);
        n.position = spread(i, 16, 6.0f);
        n.idle_clip = "Idle";
        n.role = "smith";
        n.quest = numbered("quest_", i);
    });
    fill(l.lights, max_level_lights, [&](level_light& light, std::size_t i) {
        light.id = numbered("light_", i);
        light.position = spread(i, 16, 8.0f) + glm::vec3(0.0f, 3.0f, 0.0f);
        light.flame = i % 2 == 0 ? 1.0f : 0.0f;
    });
    fill(l.portals, max_level_portals, [&](level_portal& p, std::size_t i) {
        p.id = numbered("portal_", i);
        p.label = numbered("To the keep ", i);
        p.position = spread(i, 8, 16.0f);
        p.target_level = "keep";
        p.target_spawn = "gate";
    });
    fill(l.water, max_level_water, [&](level_water& w, std::size_t i) {
        w.id = numbered("lake_", i);
        w.position = spread(i, 4, 35.0f) + glm::vec3(0.0f, 0.5f, 0.0f);
        w.radius = 6.0f;
    });
    fill(l.music, max_level_music_regions, [&](level_music_region& m, std::size_t i) {
        m.id = numbered("music_", i);
        m.track = "music/square.ogg";
        m.position = spread(i, 16, 8.0f);
    });
    return l;
}

// Supplies the models the sample level names, apart from the one left missing. Most paths are
// spelt out again here, so they must match the level's props and townsfolk exactly.
std::map<std::string, std::string> sample_level_assets() {
    std::map<std::string, std::string> files;
    files["models/cube.glb"] = static_model({box_mesh(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(1.0f))}, glm::vec3(1.0f));
    files["models/tree.glb"] = static_model({box_mesh(glm::vec3(0.0f, 1.5f, 0.0f), glm::vec3(0.4f, 1.5f, 0.4f)),
                                             box_mesh(glm::vec3(0.0f, 5.0f, 0.0f), glm::vec3(2.5f, 2.0f, 2.5f))},
                                            glm::vec3(1.0f));
    // The box is centred on its origin and the node scales its height by 0.5, so its underside
    // lies half a unit below the origin. The other boxes here start at height 0. This is the prop
    // that has bottom_on_ground set.
    files["models/scaled.glb"] = static_model({box_mesh(glm::vec3(0.0f), glm::vec3(1.0f))}, glm::vec3(2.0f, 0.5f, 2.0f));
    files["models/item.glb"] = static_model({box_mesh(glm::vec3(0.0f, 0.5f, 0.0f), glm::vec3(0.05f, 0.5f, 0.05f))}, glm::vec3(1.0f));
    const auto rig = make_unit_rig();
    files["models/figure.glb"] = make_unit_model(rig, {{"Idle", 1.0f, {}}, {"Walk", 0.8f, {}}}, true).glb();
    return files;
}

namespace {

constexpr int stress_models = 20;

// Used by the level and by both asset builders, so that the names agree. Valid numbers run from 0
// to stress_models - 1.
std::string stress_model_path(int i) { return "models/block" + std::to_string(i) + ".glb"; }

}  // namespace

// Uses fixed counts, unlike make_full_level, so the load stays the same when the level limits
// change.
level make_stress_level() {
    level l;
    l.name = "stress";
    l.terrain.size = 256.0f;
    l.terrain.resolution = 128;
    l.terrain.noise.amplitude = 8.0f;
    l.terrain.layers = {{-2.0f, {0.3f, 0.4f, 0.2f}}, {6.0f, {0.5f, 0.45f, 0.3f}}};
    l.horizon_wall.enabled = true;
    l.horizon_wall.style = "stone";
    // Rows of 32 props, 6 units apart: 1,000 props fill 32 rows, the last one partly, and reach
    // from -95 to 91 both ways, within the half size of 128. The models repeat every 20 props, so
    // each is used 50 times.
    for (int i = 0; i < 1000; ++i) {
        const float x = -95.0f + 6.0f * static_cast<float>(i % 32);
        const float z = -95.0f + 6.0f * static_cast<float>(i / 32);
        l.props.push_back(sample_prop(stress_model_path(i % stress_models), {x, 0.0f, z}));
        // 37 and 360 share no factor, so all 360 whole degrees occur before an angle repeats. Prop
        // 10 gets 370 % 360 = 10 degrees.
        l.props.back().rotation.y = static_cast<float>((i * 37) % 360);
    }
    l.npcs.resize(50);
    for (std::size_t i = 0; i < l.npcs.size(); ++i) {
        l.npcs[i].id = "npc" + std::to_string(i);
        l.npcs[i].model = "models/figure.glb";
        l.npcs[i].position = glm::vec3(-60.0f + 2.4f * static_cast<float>(i), 0.0f, 3.0f);
    }
    l.lights.resize(64);
    for (std::size_t i = 0; i < l.lights.size(); ++i) {
        l.lights[i].id = "light" + std::to_string(i);
        l.lights[i].position = glm::vec3(-80.0f + 20.0f * static_cast<float>(i % 8), 3.0f, -80.0f + 20.0f * static_cast<float>(i / 8));
        l.lights[i].flame = i % 2 == 0 ? 1.0f : 0.0f;
    }
    l.water.resize(10);
    for (std::size_t i = 0; i < l.water.size(); ++i) {
        l.water[i].id = "lake" + std::to_string(i);
        // Centres run from -90 to 90 in steps of 20. With a radius of 8 each lake is 16 across,
        // which leaves a gap of 4 between neighbours.
        l.water[i].position = glm::vec3(-90.0f + 20.0f * static_cast<float>(i), 0.5f, -20.0f);
        l.water[i].radius = 8.0f;
    }
    return l;
}

std::map<std::string, std::string> stress_level_assets() {
    std::map<std::string, std::string> files;
    for (int i = 0; i < stress_models; ++i) {
        // Half sizes go from 0.4 to 2.3, so the twenty files differ in content and not just in
        // name. The upper box starts at 2 * half, where the lower one ends, and the model is 4 *
        // half tall.
        const float half = 0.4f + 0.1f * static_cast<float>(i);
        files[stress_model_path(i)] =
            static_model({box_mesh(glm::vec3(0.0f, half, 0.0f), glm::vec3(half)),
                          box_mesh(glm::vec3(0.0f, 3.0f * half, 0.0f), glm::vec3(1.5f * half, half, 1.5f * half))},
                         glm::vec3(1.0f));
    }
    // Builds the whole sample set to take one file from it. at() throws if that path is ever
    // renamed there, where operator[] would quietly store an empty file.
    files["models/figure.glb"] = sample_level_assets().at("models/figure.glb");
    return files;
}

namespace {

std::string picture_path(int i) { return "textures/ground" + std::to_string(i) + ".png"; }

// A terrain whose base and eight painted layers each show their own picture.
void give_pictures(level_terrain& t) {
    t.base_texture = picture_path(0);
    t.paint_layers.clear();
    // Layers take pictures 1 to 8 and the base takes picture 0. The loop in pictures() must cover
    // the same nine numbers, or a layer would name a file that is not made.
    for (int i = 1; i <= 8; ++i) {
        t.paint_layers.push_back({"layer" + std::to_string(i), glm::vec3(0.4f), picture_path(i), 16.0f});
    }
}

std::map<std::string, std::string> pictures(std::uint32_t width, std::uint32_t height) {
    std::map<std::string, std::string> files;
    for (int i = 0; i <= 8; ++i) files[picture_path(i)] = make_black_png(width, height);
    return files;
}

}  // namespace

level make_textured_stress_level() {
    level l = make_stress_level();
    give_pictures(l.terrain);
    return l;
}

// Starts from the plain stress assets and replaces the twenty block models under their old paths,
// so the level's props need no change. The figure model is kept, and the nine ground pictures are
// added.
std::map<std::string, std::string> textured_stress_level_assets() {
    auto files = stress_level_assets();
    for (int i = 0; i < stress_models; ++i) {
        const float half = 0.4f + 0.1f * static_cast<float>(i);
        gltf_builder b = make_shared_picture_model(make_black_png(512, 512), 1, "image/png");
        // The picture's quad, and the stress model's boxes beside it.
        b.json()["meshes"][0]["primitives"].push_back(
            b.make_primitive(box_mesh(glm::vec3(0.0f, half, 0.0f), glm::vec3(half))));
        files[stress_model_path(i)] = b.glb();
    }
    // The map returned by pictures() lives until the loop ends, and nothing else uses it, so its
    // large byte strings can be moved out instead of copied.
    for (auto& [path, bytes] : pictures(2048, 2048)) files[path] = std::move(bytes);
    return files;
}

level make_ceiling_textures_level() {
    level l;
    l.name = "ceiling_textures";
    l.terrain.size = 64.0f;
    l.terrain.resolution = 16;
    give_pictures(l.terrain);
    return l;
}

// Each picture has 8192 x 4096 = 33,554,432 pixels. At four bytes a pixel that is 128 MiB once
// decoded, and there are nine of them, though black pictures compress to far smaller files.
std::map<std::string, std::string> ceiling_textures_level_assets() { return pictures(8192, 4096); }

// All sixteen spellings reduce to models/tree.glb when empty and "." steps are dropped and ".."
// removes the step before it. For example models/a/b/../../tree.glb loses b, then a. The reduction
// has to be done on the text: folders such as models/x are not in the sample assets, and a POSIX
// file system refuses a path through a folder that does not exist.
level make_respelt_level() {
    const std::vector<std::string> spellings = {
        "models/tree.glb",          "models//tree.glb",        "models/./tree.glb",     "./models/tree.glb",
        "models/x/../tree.glb",     ".//models/tree.glb",      "models/.//tree.glb",    "models///tree.glb",
        "models/./././tree.glb",    "models/a/b/../../tree.glb", "./././models/tree.glb", "models/x/./../tree.glb",
        "models//.//tree.glb",      "models/y/../tree.glb",   "./models//./tree.glb",  "models/../models/tree.glb",
    };
    level l;
    l.name = "respelt";
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        l.props.push_back(sample_prop(spellings[i], {4.0f * static_cast<float>(i), 0.0f, 0.0f}));
    }
    return l;
}

std::string sample_level_text(const level& level) { return level_to_json(level).dump(1); }

// Writes the JSON directly instead of filling a level, so the terrain numbers and list lengths are
// plain figures here and do not follow the limit constants. Elements carry only the keys that
// matter and leave the rest to the reader.
std::string costliest_level_text() {
    using json = nlohmann::json;
    // Going through a vector makes the result an array whatever the element is. In the calls
    // below, nlohmann's JSON reads {{"radius", 1e9}} as an object with one key, because the inner
    // list is a pair that starts with a string.
    const auto repeat = [](std::size_t n, const json& element) { return json(std::vector<json>(n, element)); };
    json doc = {
        {"terrain", {{"size", 100000.0}, {"resolution", 1000000}, {"noise", {{"octaves", 100000000}}}}},
        {"horizon_wall", {{"style", "palisade"}, {"inset", 0.0}, {"tower_every", 20.0}}},
        {"water", repeat(20, {{"radius", 1e9}})},
        {"portals", repeat(70, json::object())},
        {"lights", repeat(300, {{"flame", 3.0}})},
        {"npcs", repeat(300, {{"model", "models/figure.glb"}})},
        {"props", repeat(9000, {{"model", "models/tree.glb"}})},
        {"blockers", repeat(5000, json::object())},
        {"monster_slots", repeat(2000, json::object())},
        {"music", repeat(300, {{"track", "music/square.ogg"}})},
    };
    // Turns the last four of the 20 water entries into lava. Keep the bounds in step with the
    // count above: indexing past the end of a JSON array adds null elements, and setting a key
    // turns a null into an object, so a shorter list would grow without an error.
    for (std::size_t i = 16; i < 20; ++i) doc["water"][i]["kind"] = "lava";
    return doc.dump();
}

namespace {

// Inset of the costliest honest level's wall: the terrain is just wide enough for the widest wall.
constexpr float honest_wall_inset = 18.0f;
constexpr const char* honest_ground = "textures/valley.jpg";
// The painted layers' photographs, as tall as the budget leaves room for.
constexpr int honest_layer_heights[] = {2048, 2048, 700};
constexpr const char* honest_keep = "models/keep.glb";
constexpr const char* honest_townsman = "characters/townsman.glb";
constexpr const char* honest_prop = "models/library.glb";

// A photograph's worth of JPEG: a smooth gradient with a fine pattern over it, as a camera would
// give, in full colour (4:4:4).
std::string photograph(int width, int height) {
    // Three bytes a pixel, row by row. The casts come before the products, so the size is worked
    // out in std::size_t and not in int. A picture of 5120 x 2880 needs 44,236,800 bytes before
    // encoding.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgb[at++] = static_cast<std::uint8_t>(x * 255 / width);
            rgb[at++] = static_cast<std::uint8_t>(y * 255 / height);
            // Squares of 8 x 8 pixels alternate between 100 and 140 in blue, over red rising to
            // the right and green rising downwards. The pattern keeps the JPEG from shrinking as
            // far as a plain gradient would.
            rgb[at++] = static_cast<std::uint8_t>(((x / 8 + y / 8) % 2) * 40 + 100);
        }
    }
    return encode_jpeg(rgb.data(), width, height, jpeg_sampling::full, false);
}

// A skinned model of about `triangles` triangles on 64 joints with `clips` clips, showing one
// photograph of `picture` x `picture`.
std::string pictured_busy_model(int triangles, int clips, int picture) {
    gltf_builder b = make_busy_model(triangles, 64, clips);
    b.show_image(0, b.add_image_bytes(photograph(picture, picture), "image/jpeg"));
    return b.glb();
}

// The element of a list as the level writer writes it with every value at its default.
nlohmann::json default_elements() {
    // Only lists given an element here can be trimmed by costliest_honest_level_text; it passes
    // over a list that is missing or empty in this result. A new kind of list in the level needs a
    // line here as well.
    level d;
    d.props.resize(1);
    d.npcs.resize(1);
    d.lights.resize(1);
    d.portals.resize(1);
    d.water.resize(1);
    d.blockers.resize(1);
    d.monster_slots.resize(1);
    d.music.resize(1);
    d.spawns.resize(1);
    return level_to_json(d);
}

}  // namespace

// Fills the object lists to their limit constants, as make_full_level does, but with heavier
// models, photographs on the ground and the largest terrain grid. costliest_honest_level_assets
// supplies the pictures and models under the same honest_ names.
level make_costliest_honest_level() {
    level l;
    l.name = "costliest_honest";
    l.display_name = "The Heavy Vale";
    auto& t = l.terrain;
    // Half of this size is max_wall_half_extent + 18. Taking off the inset of 18 leaves exactly
    // max_wall_half_extent, so size and inset must change together.
    t.size = 2.0f * max_wall_half_extent + 2.0f * honest_wall_inset;
    t.resolution = max_terrain_resolution;
    t.generated = true;
    t.noise.octaves = 32;
    t.noise.amplitude = 30.0f;
    t.layers = {{-2.0f, {0.3f, 0.4f, 0.2f}}, {8.0f, {0.5f, 0.45f, 0.3f}}, {20.0f, {0.8f, 0.8f, 0.85f}}};
    t.cliff.enabled = true;
    t.base_texture = honest_ground;
    t.base_tiling = 40.0f;
    for (std::size_t i = 0; i < std::size(honest_layer_heights); ++i) {
        const std::string name = "layer" + std::to_string(i);
        t.paint_layers.push_back({name, glm::vec3(0.4f), "textures/" + name + ".jpg", 16.0f});
    }
    l.horizon_wall.enabled = true;
    l.horizon_wall.style = "palisade";
    l.horizon_wall.inset = honest_wall_inset;
    l.horizon_wall.tower_every = 20.0f;
    l.fog.enabled = true;
    l.fog_bank.enabled = true;
    l.spawns = {level_spawn{"start", {0.0f, 0.0f, 0.0f}, 180.0f, ""}};
    const float half = max_wall_half_extent - 20.0f;
    // Spread over the ground inside the wall, in rows.
    const auto spread = [half](std::size_t i, std::size_t count) {
        // The smallest square grid that holds the count: 10 items give 4 across, so item 5 is in
        // column 1, row 1. Rounding up also keeps the number of rows within the number of columns.
        // The last column stops one step short of the far side.
        const auto across = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
        const float step = 2.0f * half / static_cast<float>(across);
        // Whole units, as an editor's grid would place them.
        return glm::vec3(std::round(-half + step * static_cast<float>(i % across)), 0.0f,
                         std::round(-half + step * static_cast<float>(i / across)));
    };
    l.props.resize(max_level_props);
    for (std::size_t i = 0; i < l.props.size(); ++i) {
        auto& p = l.props[i];
        // Only the first prop is the keep; the rest share one library model, so the prop list
        // names two model files in all.
        p.model = i == 0 ? honest_keep : honest_prop;
        p.position = spread(i, l.props.size());
        p.rotation.y = static_cast<float>((i * 37) % 360);
    }
    l.npcs.resize(max_level_townsfolk);
    for (std::size_t i = 0; i < l.npcs.size(); ++i) {
        auto& n = l.npcs[i];
        n.id = "npc" + std::to_string(i);
        n.model = honest_townsman;
        n.on_ground = true;
        // Each list's grid starts at the same corner, so townsfolk, lights and portals get
        // different offsets to keep their first entries off the props. Whole-number offsets keep
        // the positions on whole units.
        n.position = spread(i, l.npcs.size()) + glm::vec3(3.0f, 0.0f, 3.0f);
        n.idle_clip = "clip_0";
    }
    l.lights.resize(max_level_lights);
    for (std::size_t i = 0; i < l.lights.size(); ++i) {
        l.lights[i].position = spread(i, l.lights.size()) + glm::vec3(5.0f, 3.0f, 5.0f);
        l.lights[i].flame = 3.0f;
    }
    l.portals.resize(max_level_portals);
    for (std::size_t i = 0; i < l.portals.size(); ++i) {
        l.portals[i].position = spread(i, l.portals.size()) + glm::vec3(9.0f, 0.0f, 9.0f);
        l.portals[i].target_level = "meadow";
    }
    // Seas: a rectangle of 1,000 or more is the finest water mesh, 201 x 201 vertices.
    l.water.resize(max_level_water);
    for (std::size_t i = 0; i < l.water.size(); ++i) {
        l.water[i].shape = area_shape::rectangle;
        l.water[i].size = glm::vec2(1000.0f);
        l.water[i].position = spread(i, l.water.size()) + glm::vec3(0.0f, -1.0f, 0.0f);
    }
    l.blockers.resize(max_level_blockers);
    for (std::size_t i = 0; i < l.blockers.size(); ++i) l.blockers[i].position = spread(i, l.blockers.size());
    l.monster_slots.resize(max_level_monster_slots);
    for (std::size_t i = 0; i < l.monster_slots.size(); ++i) l.monster_slots[i].position = spread(i, l.monster_slots.size());
    l.music.resize(max_level_music_regions);
    for (std::size_t i = 0; i < l.music.size(); ++i) {
        l.music[i].track = "music/square.ogg";
        l.music[i].position = spread(i, l.music.size());
    }
    return l;
}

// Shortens the text by dropping each key whose value equals the writer's default for that list. A
// light keeps its flame of 3.0 if the default differs, but loses fields never set. The text
// therefore describes the same level only to a reader that fills absent keys with those same
// defaults.
std::string costliest_honest_level_text() {
    nlohmann::json doc = level_to_json(make_costliest_honest_level());
    const nlohmann::json defaults = default_elements();
    for (auto& [list, elements] : doc.items()) {
        // The order of these tests matters: defaults is const, and nlohmann's const operator[]
        // must not be asked for a key that is absent. Top-level values that are not lists, such as
        // single settings, are left whole.
        if (!elements.is_array() || !defaults.contains(list) || !defaults[list].is_array() || defaults[list].empty()) continue;
        const nlohmann::json& plain = defaults[list][0];
        for (auto& element : elements) {
            // Walks the default element's keys and not the element's own, since erasing from an
            // object while iterating over it would invalidate the iterator. The contains test
            // comes first because operator[] on a non-const object would insert a missing key as
            // null.
            for (const auto& [key, value] : plain.items()) {
                if (element.contains(key) && element[key] == value) element.erase(key);
            }
        }
    }
    return doc.dump();
}

std::map<std::string, std::string> costliest_honest_level_assets() {
    std::map<std::string, std::string> files;
    files[honest_ground] = photograph(5120, 2880);
    for (std::size_t i = 0; i < std::size(honest_layer_heights); ++i) {
        // The name must match the one make_costliest_honest_level builds from the same index. Both
        // loops run over honest_layer_heights, so adding a height there adds both the layer and
        // its picture.
        files["textures/layer" + std::to_string(i) + ".jpg"] = photograph(2048, honest_layer_heights[i]);
    }
    files[honest_keep] = pictured_busy_model(100'000, 60, 4096);
    files[honest_townsman] = pictured_busy_model(60'000, 40, 2048);
    files[honest_prop] = make_library_model().glb();
    return files;
}

namespace {

std::string numbered_asset(const char* folder, const char* what, int n, const char* extension) {
    return std::string(folder) + "/" + what + std::to_string(n) + extension;
}

// A small level of one prop per model, on a small ground showing the picture.
level session_level(const std::string& name, const std::string& ground, const std::vector<std::string>& models) {
    level l;
    l.name = name;
    l.terrain.size = 64.0f;
    l.terrain.resolution = 16;
    l.terrain.base_texture = ground;
    l.spawns = {level_spawn{"start", {0.0f, 0.0f, 0.0f}, 180.0f, ""}};
    // Props stand in a row 4 units apart from x = 0. On this ground of half size 32 the ninth
    // would already be on the edge, so the list is meant to stay short.
    for (std::size_t i = 0; i < models.size(); ++i) {
        l.props.push_back(sample_prop(models[i], {4.0f * static_cast<float>(i), 0.0f, 4.0f}));
    }
    return l;
}

}  // namespace

// The number goes into the level's name and both paths, so levels with different numbers share no
// files. The PNG and photograph forms of one number share the model path but not its bytes, so
// they cannot lie in one folder together.
level make_pictured_level(int n, bool photographs) {
    return session_level("pictured" + std::to_string(n), numbered_asset("textures", "ground", n, photographs ? ".jpg" : ".png"),
                         {numbered_asset("models", "pictured", n, ".glb")});
}

std::map<std::string, std::string> pictured_level_assets(int n, bool photographs) {
    const auto picture = [photographs](std::uint32_t width, std::uint32_t height) {
        return photographs ? photograph(static_cast<int>(width), static_cast<int>(height)) : make_black_png(width, height);
    };
    std::map<std::string, std::string> files;
    // Takes the key from the level itself, so the ground's path and extension cannot drift from
    // what the level names. The model's path is built again below and must match by hand.
    files[make_pictured_level(n, photographs).terrain.base_texture] = picture(8192, 4096);
    files[numbered_asset("models", "pictured", n, ".glb")] =
        make_shared_picture_model(picture(4096, 4080), 1, photographs ? "image/jpeg" : "image/png").glb();
    return files;
}

level make_heavy_model_level(int n) {
    return session_level("heavy" + std::to_string(n), "",
                         {numbered_asset("models", "heavy", n, "a.glb"), numbered_asset("models", "heavy", n, "b.glb")});
}

// Each number gets its own pair of files, a with a million triangles and b with 150,000, so
// loading several of these levels in turn finds no model already loaded under the same path.
std::map<std::string, std::string> heavy_model_level_assets(int n) {
    std::map<std::string, std::string> files;
    files[numbered_asset("models", "heavy", n, "a.glb")] = pictured_busy_model(1'000'000, 60, 4096);
    files[numbered_asset("models", "heavy", n, "b.glb")] = pictured_busy_model(150'000, 60, 4096);
    return files;
}

// Returns pairs of a label and a level text. The damaged documents start from the valid sample
// level, so what a reader objects to should be the damage named in the label.
std::vector<std::pair<std::string, std::string>> malformed_sample_levels() {
    const level l = make_sample_level();
    const std::string text = sample_level_text(l);
    std::vector<std::pair<std::string, std::string>> broken;
    // The closing brace of the whole object is the last character, so half the text can never be
    // complete JSON.
    broken.emplace_back("truncated", text.substr(0, text.size() / 2));
    broken.emplace_back("empty", "");
    broken.emplace_back("not an object", "[1, 2, 3]");
    auto doc = level_to_json(l);
    doc["props"] = "not a list";
    broken.emplace_back("props of a wrong type", doc.dump());
    // The document is built afresh before each change; otherwise the wrong props list from the
    // case before would still be there and could be what a reader trips over first.
    doc = level_to_json(l);
    if (doc.contains("terrain") && doc["terrain"].is_object()) doc["terrain"]["resolution"] = 1000000000;
    broken.emplace_back("oversized grid", doc.dump());
    doc = level_to_json(l);
    // The hex escape ends before the i, which is not a hex digit, so the id holds one control
    // character. dump() escapes it, and the text remains valid JSON: this case gets past the
    // parser and has to be caught when the fields are read.
    doc["npcs"] = nlohmann::json::array({nlohmann::json{{"id", std::string("bad\x01id")}, {"position", "nowhere"}}});
    broken.emplace_back("npc with a wrong position", doc.dump());
    return broken;
}

}  // namespace quillmere::tools
