/*
 * Moves the game into a level and works out what its maps and camera need. enter_level checks the
 * name, loads the file and asks whether the hero's side is admitted while the old world still
 * stands; a failure there returns false. After that it empties the old level, builds the new
 * ground, places the hero and points the camera. The order matters, since the ground must exist
 * before the hero and the camera are given it. Interface work goes through optional seams, which
 * are tested before they are called.
 */
#include "game/app/level_entry.hpp"

#include <algorithm>
#include <exception>

#include "engine/core/orv.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/net/client.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/faction.hpp"
#include "game/world/level/level_loading.hpp"
#include "game/world/level/level_paths.hpp"
#include "game/world/level/level_validator.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

constexpr std::int32_t map_image_size = 1024;

void draw_loading(game_context& game, const std::string& title, const std::string& status, float fraction, bool force) {
    if (game.seams.loading.draw) game.seams.loading.draw(title, status, fraction, force);
}

// Runs without ground too: the plans then get no picture, a size of 0 and an empty title, which
// replaces what the last level left there.
void set_maps(game_context& game, const level& lv, const std::string& title) {
    level_seam& seam = game.seams.level;
    std::shared_ptr<orv::texture> picture;
    glm::vec3 position{0.0f};
    float size = 0.0f;
    float bounds = 0.0f;
    std::string shown_title;
    if (game.terrain) {
        if (seam.bake_map_image) {
            const std::vector<std::uint8_t> pixels = seam.bake_map_image(lv, map_image_size);
            // The texture is made from a bare pointer, so the buffer must hold exactly 1024 x 1024
            // x 4 = 4194304 bytes. Otherwise the map goes without a picture.
            if (pixels.size() == static_cast<std::size_t>(map_image_size) * map_image_size * 4) {
                picture = std::make_shared<orv::texture>(pixels.data(), map_image_size, map_image_size, 4, false, 0);
            }
        }
        position = game.terrain->position();
        size = game.terrain->size();
        bounds = lv.terrain.bounds_radius;
        shown_title = title;
    }
    if (seam.set_minimap_plan) seam.set_minimap_plan(picture, position, size);
    if (seam.set_whole_map_plan) seam.set_whole_map_plan(picture, position, size, bounds, shown_title);
    if (seam.set_map_markers) seam.set_map_markers(level_map_markers(lv));
}

}  // namespace

glm::vec3 level_clear_colour(const level& lv) { return lv.sky.horizon; }

std::string level_title(const level& lv) { return lv.display_name.empty() ? lv.name : lv.display_name; }

// Starts at 500 and only grows to clear the fog's end or the horizon wall: fog ending at 600 gives
// 650, a wall around terrain of size 2000 gives 2300. The cap of 4000 comes last, so it holds for
// both.
float level_far_plane(const level& lv) {
    float far = 500.0f;
    if (lv.fog.enabled) far = std::max(far, lv.fog.far + 50.0f);
    if (lv.horizon_wall.enabled) far = std::max(far, 1.15f * lv.terrain.size);
    return std::min(far, 4000.0f);
}

std::vector<map_marker> level_map_markers(const level& lv) {
    const auto slots = built_monster_slots(lv);
    const auto townsfolk = built_townsfolk(lv);
    const auto portals = built_portals(lv);
    std::vector<map_marker> markers;
    markers.reserve(slots.size() + townsfolk.size() + portals.size());
    for (const level_monster_slot& slot : slots) {
        const model_entry* entry = find_model(slot.kind);
        std::string label = slot.name;
        // An unnamed slot shows the catalogue's name for its kind, or the kind itself when the
        // catalogue has no entry.
        if (label.empty()) label = entry ? entry->display_name : slot.kind;
        std::int32_t shown_level = slot.level;
        // The slot's own level wins, and the catalogue's fills in when it is 0 or less. If neither
        // is positive the label carries no level.
        if (shown_level <= 0 && entry && entry->level > 0) shown_level = entry->level;
        if (shown_level > 0) label += "  (level " + std::to_string(shown_level) + ")";
        // Marker kinds: 0 is an ordinary monster, 1 a boss, 2 a boss that hovers; townsfolk get 3
        // and portals 4 below.
        const std::int32_t kind = !slot.boss ? 0 : (slot.hover_height > 0.0f ? 2 : 1);
        markers.push_back({slot.position, kind, std::move(label)});
    }
    for (const level_npc& npc : townsfolk) markers.push_back({npc.position, 3, npc.name});
    for (const level_portal& portal : portals) {
        markers.push_back({portal.position, 4, portal.label.empty() ? portal.target_level : portal.label});
    }
    return markers;
}

const level_spawn* arrival_spawn(const level& lv, const std::string& arrival, const std::string& side) {
    // A named arrival the level does not have falls back to the side's spawn, just as an empty
    // name does. The result may still be null, which enter_level handles.
    const level_spawn* spawn = arrival.empty() ? nullptr : lv.find_spawn(arrival);
    return spawn ? spawn : lv.spawn_for_faction(side);
}

void clear_monsters(game_context& game) {
    // Gathered into a list of their own first, so the world's units are not removed while they are
    // being walked through. The shared pointers also keep each creature alive until its model has
    // left the scene.
    std::vector<std::shared_ptr<unit>> creatures;
    for (const auto& u : game.world.units()) {
        if (std::dynamic_pointer_cast<monster>(u)) creatures.push_back(u);
    }
    for (const auto& u : creatures) {
        if (auto instance = std::static_pointer_cast<monster>(u)->model_instance()) game.scene->remove_child(instance);
        game.world.remove(u);
    }
    // The target may be one of the creatures just removed, so it is dropped with them.
    if (game.player) game.player->set_target(nullptr);
}

bool enter_level(game_context& game, world_session& session, const std::string& name, const std::string& arrival) {
    // The name comes from the server or a level file: it becomes a path only when it stays a
    // plain name inside the levels folder.
    if (!is_safe_level_name(name)) {
        orv::log_error("quillmere-online: could not load the level:", "refused level name", printable(name));
        return false;
    }
    level loaded;
    try {
        loaded = load_level(session.levels_folder + "/" + name + ".json");
    } catch (const std::exception& e) {
        orv::log_error("quillmere-online: could not load the level:", printable(e.what()));
        return false;
    }
    // Problems found here are only logged; the level is entered all the same.
    for (const std::string& problem : validate_level(loaded, game.assets_root)) {
        orv::log_error("quillmere-online:", name, "--", printable(problem));
    }
    const std::string title = level_title(loaded);
    if (game.seams.loading.set_clear_color) game.seams.loading.set_clear_color(level_clear_colour(loaded));
    if (game.seams.loading.choose_background) game.seams.loading.choose_background(name);
    draw_loading(game, title, "Loading level data", 0.0f, true);

    const std::string side = game.player ? faction_name(game.player->faction()) : "";
    // Asked before anything is cleared, so a refused hero keeps the level it stands in. Without a
    // hero there is no side to check.
    if (game.player && !loaded.admits_faction(side)) {
        orv::log_error("quillmere-online:", name, "does not admit", side);
        return false;
    }

    // From here on nothing returns false: the old level is taken apart and the new one has to be
    // completed, even without terrain.
    clear_monsters(game);
    game.loot.clear();
    session.monsters.clear();
    session.level = loaded;
    // Refers to the session's copy, which stays after this call, unlike the local one.
    const level& lv = session.level;
    game.world.set_pvp(lv.pvp);
    game.world.set_parties_across_sides(lv.parties_across_sides);
    if (game.seams.level.set_music_regions) game.seams.level.set_music_regions(lv);

    // The last level's ground goes before the next is built: anything still holding it would keep
    // its meshes and pictures through the build, beside the new level's, after the builder let
    // them go.
    game.terrain.reset();
    game.loot.set_ground(nullptr);
    game.camera->set_terrain(nullptr);
    if (game.player) game.player->set_ground(nullptr);
    if (game.seams.level.set_ground_cover_terrain) game.seams.level.set_ground_cover_terrain(nullptr);
    if (game.seams.level.build) {
        // The progress callback holds the local title by reference, so the builder may use it only
        // during this call.
        game.terrain = game.seams.level.build(lv, [&game, &title](float fraction, const std::string& text) {
            draw_loading(game, title, text, fraction, false);
        });
    }
    // A world without ground still gets its UI and the way out; say why it looks empty.
    if (!game.terrain) orv::log_warning("quillmere-online:", name, "has no terrain");
    game.loot.set_ground(game.terrain);
    game.camera->set_far(level_far_plane(lv));
    set_maps(game, lv, title);

    const level_spawn* spawn = arrival_spawn(lv, arrival, side);
    if (game.player) {
        player& hero = *game.player;
        // The ground is set before the hero is placed, so place_at already works with the new
        // terrain.
        hero.set_ground(game.terrain);
        if (spawn) {
            hero.place_at(spawn->position);
            hero.set_facing(spawn->facing);
        } else {
            hero.place_at(glm::vec3(0.0f));
            hero.set_facing(180.0f);
        }
        glm::vec3 start{0.0f};
        // A start position from the client overrides the spawn just used, set onto the ground. It
        // is asked for even when there is no terrain, but then the spawn stands.
        if (game.client.take_start_position(start) && game.terrain) hero.place_at(game.terrain->on_ground(start));
    }
    game.camera->set_terrain(game.terrain);
    if (game.seams.level.set_ground_cover_terrain) game.seams.level.set_ground_cover_terrain(game.terrain);
    game.camera->set_target(game.player ? game.player->position() : glm::vec3(0.0f));
    // Comes after the new terrain and target are set, so the camera does not settle on the old
    // level's values.
    game.camera->snap();
    game.engine.renderer()->set_clear_colour(level_clear_colour(lv));

    draw_loading(game, title, "Loading monsters", 0.97f, true);
    // The server spawns creatures by slot: the game keeps the first slots, for the slots' looks
    // (find_monster_slot) and the map's markers, and says so once when there are more.
    built_count(lv.monster_slots.size(), max_level_monster_slots, "monster slots");
    draw_loading(game, title, "Entering the world", 1.0f, true);
    orv::log_success("quillmere-online: entered", printable(title), lv.pvp ? "(pvp)" : "(peaceful)");
    // Reached only on success, so the count of levels entered leaves out refused and failed
    // attempts.
    game.state.level_loaded = true;
    ++game.state.levels_entered;
    return true;
}

}  // namespace quillmere
