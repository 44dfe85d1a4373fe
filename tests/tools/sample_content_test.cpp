// The sample content as the game reads it: every item the kits and the merchant name is in the
// catalogue, the skills fall into schools of each calling, and the level places known creatures.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <nlohmann/json.hpp>

#include <glm/geometric.hpp>

#include "engine/core/json_depth.hpp"
#include "engine/model/gltf_reader.hpp"
#include "game/assets/bundles.hpp"
#include "game/assets/game_data.hpp"
#include "game/content/character_class.hpp"
#include "game/content/creatures.hpp"
#include "game/content/game_content.hpp"
#include "game/content/items.hpp"
#include "game/content/looks.hpp"
#include "game/content/shops.hpp"
#include "game/content/skills.hpp"
#include "game/content/spell_from_skill.hpp"
#include "game/ui/panels/whats_new_panel.hpp"
#include "game/world/level/level_reader.hpp"
#include "game/world/level/level_validator.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/player.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/bundle_writer.hpp"
#include "tools/sample_content.hpp"
#include "tools/sample_world.hpp"

namespace {

using namespace quillmere;

TEST(sample_content, the_game_loads_every_item_the_kits_and_merchant_name) {
    qm_test::temp_folder folder;
    for (const auto& [path, bytes] : tools::make_sample_content())
        folder.write(path, bytes);
    load_game_content((folder.path() / "assets").string());

    for (const character_class_id calling : all_character_class_ids())
        for (const kit_item& k : starting_kit(character_class_id_name(calling)))
            EXPECT_NE(find_item(k.item), nullptr) << k.item;
    const shop* merchant = find_shop("merchant");
    ASSERT_NE(merchant, nullptr);
    for (const std::string& id : merchant->stock)
        EXPECT_NE(find_item(id), nullptr) << id;
    // Each shows an icon in the bag: its own kind's, else the placeholder.
    const std::string assets = (folder.path() / "assets").string();
    for (const item_definition& item : item_catalogue())
        EXPECT_TRUE(std::filesystem::is_regular_file(item_icon_path(assets, item))) << item.id << ": " << item.icon;
}

// Names read as a player says them, and a draught's icon shows what it restores: mana blue,
// health red.
TEST(sample_content, items_have_names_and_draughts_the_colour_of_what_they_restore) {
    qm_test::temp_folder folder;
    for (const auto& [path, bytes] : tools::make_sample_content())
        folder.write(path, bytes);
    const std::string assets = (folder.path() / "assets").string();
    load_game_content(assets);
    const std::vector<std::pair<std::string, std::string>> names{
        {"potion_health_small", "Small Health Potion"}, {"potion_mana", "Mana Potion"},
        {"staff_oak", "Oak Staff"},                     {"silks_1", "Apprentice's Silks"},
    };
    for (const auto& [id, name] : names) {
        const item_definition* item = find_item(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->name, name);
    }
    for (const item_definition& item : item_catalogue())
        EXPECT_EQ(item.name.find_first_of("_0123456789"), std::string::npos) << item.id << ": " << item.name;

    // The middle of each draught's icon.
    const auto icon_centre = [&](const std::string& id) {
        const std::string path = item_icon_path(assets, *find_item(id));
        std::ifstream in(path, std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                                &w, &h, &n, 4);
        std::array<int, 3> rgb{};
        if (!pixels) {
            ADD_FAILURE() << id << ": no icon at " << path;
            return rgb;
        }
        const stbi_uc* px = pixels + (static_cast<std::size_t>(h / 2) * static_cast<std::size_t>(w) + w / 2) * 4;
        rgb = {px[0], px[1], px[2]};
        stbi_image_free(pixels);
        return rgb;
    };
    for (const char* id : {"potion_mana", "potion_mana_small"}) {
        const auto c = icon_centre(id);
        EXPECT_GT(c[2], c[0] + 60) << id << " is not blue";
    }
    for (const char* id : {"potion_health", "potion_health_small"}) {
        const auto c = icon_centre(id);
        EXPECT_GT(c[0], c[2] + 60) << id << " is not red";
    }
}

// Each calling's skills make the calling's own spells: a warrior's Cleave reaches 4 units, not
// the 28 of a skill that names no range; status spells carry their status.
TEST(sample_content, skills_make_the_callings_own_spells) {
    qm_test::temp_folder folder;
    for (const auto& [path, bytes] : tools::make_sample_content())
        folder.write(path, bytes);
    load_game_content((folder.path() / "assets").string());
    std::size_t compared = 0;
    for (const character_class_id calling : all_character_class_ids()) {
        for (const auto& slot : character_class_of(calling).spells) {
            if (!slot)
                continue;
            const spell& own = *slot;
            SCOPED_TRACE(own.id);
            const skill* sk = find_skill(own.id);
            ASSERT_NE(sk, nullptr);
            const std::optional<spell> made = make_spell(*sk);
            ASSERT_TRUE(made.has_value());
            EXPECT_EQ(made->name, own.name);
            EXPECT_EQ(made->school, own.school);
            EXPECT_EQ(made->targeting, own.targeting);
            EXPECT_EQ(made->effect, own.effect);
            EXPECT_FLOAT_EQ(made->power, own.power);
            EXPECT_FLOAT_EQ(made->cooldown, own.cooldown);
            EXPECT_FLOAT_EQ(made->cast_time, own.cast_time);
            EXPECT_FLOAT_EQ(made->range, own.range);
            EXPECT_FLOAT_EQ(made->radius, own.radius);
            if (own.effect == spell_effect::status) {
                EXPECT_EQ(made->status, own.status);
                EXPECT_FLOAT_EQ(made->status_seconds, own.status_seconds);
            }
            EXPECT_EQ(made->animation, own.animation);
            EXPECT_EQ(made->colour, own.colour);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 32u);
    const std::optional<spell> cleave = make_spell(*find_skill("cleave"));
    EXPECT_FLOAT_EQ(cleave->range, 4.0f);
}

// A creature felled at the farthest reach of any of the calling's skills leaves loot the hero can
// run to, with a moment to see it, before the game clears the chest away.
TEST(sample_content, loot_outlasts_a_run_from_the_farthest_reach_of_a_skill) {
    qm_test::temp_folder folder;
    for (const auto& [path, bytes] : tools::make_sample_content())
        folder.write(path, bytes);
    load_game_content((folder.path() / "assets").string());
    constexpr float seeing_it = 1.0f;  // seconds
    for (const character_class_id calling : all_character_class_ids()) {
        const character_class& c = character_class_of(calling);
        const float running = c.run_speed;  // a hero runs unless told to walk
        for (const auto& slot : c.spells) {
            if (!slot)
                continue;
            const spell made = *make_spell(*find_skill(slot->id));
            const float reach = made.range + made.radius;
            const float run = std::max(0.0f, reach - loot_drops::reach) / running + seeing_it;
            EXPECT_LT(run, loot_drop::lifetime_seconds) << c.name << ", " << made.name << ": " << reach << " units";
        }
    }
}

// Every level the content ships (the demo's, the hero screen's and the launcher's stages) reads
// without a problem the game would log in red: its npc kinds, creature kinds, prop models and
// portal targets all exist, as do the bodies of the villagers and the chest that loot lies in;
// and each has a sky of its own.
TEST(sample_content, levels_name_only_kinds_and_files_the_content_has) {
    qm_test::temp_folder folder;
    const auto files = tools::make_sample_content();
    for (const auto& [path, bytes] : files)
        folder.write(path, bytes);
    const std::string assets = (folder.path() / "assets").string();
    load_game_content(assets);
    const auto has_asset = [&](const std::string& path) { return files.count("assets/" + path) == 1; };

    std::size_t levels = 0, npcs = 0;
    for (const auto& [path, bytes] : files) {
        if (path.rfind("levels/", 0) != 0)
            continue;
        ++levels;
        const auto doc = nlohmann::json::parse(bytes);
        EXPECT_TRUE(doc.contains("sky")) << path << ": without one it gets the dark background of old files";
        const level lv = level_from_json(doc);
        EXPECT_EQ(validate_level(lv, assets), std::vector<std::string>{}) << path;
        for (const level_npc& npc : lv.npcs) {
            ++npcs;
            if (!npc.model.empty()) {
                EXPECT_TRUE(has_asset(npc.model)) << path << ": " << npc.model;
                continue;
            }
            const villager_kind* kind = find_villager_kind(npc.kind);
            ASSERT_NE(kind, nullptr) << path << ": " << npc.kind;
            EXPECT_TRUE(has_asset(kind->model)) << path << ": " << kind->model;
        }
        for (const level_prop& prop : lv.props)
            EXPECT_TRUE(has_asset(prop.model)) << path << ": " << prop.model;
        for (const level_portal& portal : lv.portals)
            EXPECT_TRUE(files.count("levels/" + portal.target_level + ".json")) << path << ": " << portal.target_level;
    }
    EXPECT_GE(levels, 6u) << "two demo levels, two hero screen stages, two launcher stages";
    EXPECT_GE(npcs, 1u) << "the meadow's merchant";

    const auto chest = files.find(std::string("assets/") + loot_drops::chest_model_file);
    ASSERT_NE(chest, files.end());
    const orv::gltf_data model = orv::read_gltf((folder.path() / "assets" / loot_drops::chest_model_file).string());
    EXPECT_FALSE(model.primitives.empty()) << "a chest a player can see";
    bool opens = false;
    for (const auto& clip : model.clips)
        opens = opens || clip->name == loot_drops::open_clip;
    EXPECT_TRUE(opens);
}

TEST(sample_content, level_and_models_match_the_demo_world) {
    const auto files = tools::make_sample_content();
    for (const tools::sample_level_plan& plan : tools::sample_levels) {
        const auto level = nlohmann::json::parse(files.at(std::string("levels/") + plan.name + ".json"));
        std::size_t living_here = 0;
        for (const auto& c : tools::sample_creatures)
            living_here += std::string(c.level) == plan.name ? 1 : 0;
        EXPECT_EQ(level["monster_slots"].size(), living_here) << plan.name;
        for (const auto& slot : level["monster_slots"])
            EXPECT_EQ(creature_kinds().count(slot["kind"].get<std::string>()), 1u) << slot["kind"];
        // The portal leads to a level that has the named arrival, and that arrival stands in no
        // portal there, so a hero is not sent straight back.
        const auto& portal = level["portals"].at(0);
        const tools::sample_level_plan* there = tools::find_sample_level(portal["target_level"].get<std::string>());
        ASSERT_NE(there, nullptr) << plan.name;
        const auto target = nlohmann::json::parse(files.at(std::string("levels/") + there->name + ".json"));
        bool arrival_found = false;
        for (const auto& spawn : target["spawns"]) {
            if (spawn["id"] != portal["target_spawn"]) continue;
            arrival_found = true;
            const auto& back = target["portals"].at(0);
            const float dx = spawn["position"][0].get<float>() - back["position"][0].get<float>();
            const float dz = spawn["position"][2].get<float>() - back["position"][2].get<float>();
            EXPECT_GT(std::sqrt(dx * dx + dz * dz), back["radius"].get<float>()) << there->name;
        }
        EXPECT_TRUE(arrival_found) << plan.name << " -> " << there->name;
    }
    for (const character_class_id id : all_character_class_ids()) {
        const auto model = files.find("assets/" + character_class_of(id).model);
        ASSERT_NE(model, files.end()) << character_class_of(id).model;
        const auto gltf = nlohmann::json::parse(model->second);
        EXPECT_FALSE(gltf["skins"].empty());
        EXPECT_EQ(gltf["animations"].size(), 7u);
    }
    for (const auto& c : tools::sample_creatures)
        EXPECT_TRUE(files.count(std::string("assets/monsters/") + c.model + ".gltf")) << c.model;
}

// The looks file dresses every calling in bodies the content has, with hands the held items find.
TEST(sample_content, looks_name_bodies_and_hands_that_exist) {
    qm_test::temp_folder folder;
    const auto files = tools::make_sample_content();
    for (const auto& [path, bytes] : files)
        folder.write(path, bytes);
    load_looks((folder.path() / "assets").string());
    ASSERT_EQ(class_looks().size(), all_character_class_ids().size());
    for (const character_class_id id : all_character_class_ids()) {
        const class_look* look = find_class_look(character_class_id_name(id));
        ASSERT_NE(look, nullptr) << character_class_id_name(id);
        std::set<std::string> bodies;
        for (const faction side : {faction::humans, faction::smorcs})
            for (std::uint8_t tier = 0; tier < look_tiers; ++tier)
                bodies.insert(look_model_path(*look, side, tier));
        EXPECT_GE(bodies.size(), 3u) << "a smorc's, a human's and an armoured body";
        for (const std::string& body : bodies) {
            const auto model = files.find("assets/" + body);
            ASSERT_NE(model, files.end()) << body;
            std::set<std::string> joints;
            const auto gltf = nlohmann::json::parse(model->second);
            for (const auto& node : gltf["nodes"])
                joints.insert(node.value("name", std::string()));
            EXPECT_TRUE(joints.count(look->weapon_bone)) << body << " has no " << look->weapon_bone;
            EXPECT_TRUE(joints.count(look->offhand_bone)) << body << " has no " << look->offhand_bone;
        }
        const character_class dressed = class_with_look(id, faction::smorcs, 0);
        EXPECT_NE(dressed.model, character_class_of(id).model) << "a smorc wears its own body";
    }
    class_looks().clear();
}

// A body is a figure a player can see: boxes along its bones reaching from the feet to the head,
// not a scatter of specks at the joints.
TEST(sample_content, bodies_are_whole_figures) {
    qm_test::temp_folder folder;
    for (const auto& [path, bytes] : tools::make_sample_content()) {
        if (path.size() < 5 || path.compare(path.size() - 5, 5, ".gltf") != 0) continue;
        const orv::gltf_data body = orv::read_gltf(folder.write(path, bytes).string());
        ASSERT_EQ(body.primitives.size(), 1u) << path;
        const auto& vertices = body.primitives[0].vertices;
        const auto& indices = body.primitives[0].indices;
        float lowest = 1e9f, highest = -1e9f, longest_edge = 0.0f;
        for (const orv::vertex& v : vertices) {
            lowest = std::min(lowest, v.position.y);
            highest = std::max(highest, v.position.y);
        }
        for (std::size_t k = 0; k + 2 < indices.size(); k += 3)
            for (int e = 0; e < 3; ++e)
                longest_edge = std::max(longest_edge, glm::distance(vertices[indices[k + e]].position,
                                                                    vertices[indices[k + (e + 1) % 3]].position));
        // Front faces wind counter-clockwise round their outward normal: a body wound the other
        // way shows its inside, lit from the wrong side.
        std::size_t inside_out = 0;
        for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
            const orv::vertex& a = vertices[indices[k]];
            const glm::vec3 n = glm::cross(vertices[indices[k + 1]].position - a.position,
                                           vertices[indices[k + 2]].position - a.position);
            inside_out += glm::dot(n, a.normal) <= 0.0f;
        }
        EXPECT_EQ(inside_out, 0u) << path << ": triangles wound against their normals";
        EXPECT_NEAR(lowest, 0.0f, 0.15f) << path << ": feet on the ground";
        EXPECT_GT(highest - lowest, 0.8f) << path;
        EXPECT_GT(longest_edge, 0.2f) << path << ": bones, not joint markers";
    }
}

TEST(sample_content, release_notes_read_with_the_games_reader) {
    const auto files = tools::make_sample_content();
    const auto notes = quillmere::read_release_notes(files.at("assets/release_notes.json"));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].id, "demo-2");
    EXPECT_FALSE(notes[0].lines.empty());
}

TEST(sample_content, each_side_has_a_stage_level_the_game_reads) {
    const auto files = tools::make_sample_content();
    for (const char* side : {"humans", "smorcs"}) {
        const auto found = files.find(std::string("levels/stages/") + side + ".json");
        ASSERT_NE(found, files.end()) << side;
        const level stage = level_from_json(nlohmann::json::parse(found->second));
        EXPECT_EQ(stage.spawns.size(), 1u) << side;
        EXPECT_TRUE(stage.monster_slots.empty() && stage.npcs.empty() && stage.portals.empty()) << side;
    }
    EXPECT_NE(files.at("levels/stages/humans.json"), files.at("levels/stages/smorcs.json"));
}

// What the game ships goes into one bundle as qm-bundle writes it and reads back whole through
// the game's read path, each file far inside what a stored file may unseal to and each JSON file
// far inside the values a data file may hold.
TEST(sample_content, every_file_bundles_and_reads_back_whole_within_the_readers_caps) {
    qm_test::temp_folder folder;
    const tools::content_files content = tools::make_sample_content();
    std::vector<tools::bundle_file> files;
    for (const auto& [path, bytes] : content) files.push_back({path, bytes});
    folder.write("assets/content.qma", tools::build_bundle(files, default_seal_key()));
    ASSERT_TRUE(mount_bundles((folder.path() / "assets").string(), default_seal_key()));
    for (const auto& [path, bytes] : content) {
        EXPECT_LT(bytes.size(), bundle_max_file_length / 64) << path;
        EXPECT_EQ(read_asset((folder.path() / path).string()), bytes) << path;
        const std::string extension = std::filesystem::path(path).extension().string();
        if (extension != ".json" && extension != ".gltf") continue;
        if (extension == ".gltf") {
            EXPECT_LT(orv::gltf_json_bytes(bytes), orv::max_model_json_bytes / 16) << path;
        } else {
            EXPECT_LT(orv::json_extent_of(bytes).values, max_data_file_values / 16) << path;
        }
        EXPECT_FALSE(parse_game_data(bytes, false).is_discarded()) << path;
    }
    unmount_bundles();
}

}  // namespace
