#pragma once
// Entering a level: the level file read by name, the hero's side checked, the previous level's
// creatures and loot taken away, the world built and the hero and camera placed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/app/avatar.hpp"
#include "game/app/creatures.hpp"
#include "game/app/game_context.hpp"
#include "game/app/seams.hpp"
#include "game/content/wardrobe.hpp"
#include "game/net/client_records.hpp"
#include "game/world/level/level.hpp"

namespace orv {
class model_gltf;
}

namespace quillmere {

class effect_manager;
class held_item;
class monster;
class skin_effects;
class spell_particles;
class wardrobe;

// What the hero wears and how it was last dressed; the wardrobe and the held items are main's.
struct hero_dressing {
    quillmere::wardrobe* wardrobe = nullptr;
    held_item* main_hand = nullptr;
    held_item* off_hand = nullptr;
    std::string worn_skin;
    std::uint8_t dressed_tier = 0;
    std::string dressed_skin_model;
    std::shared_ptr<orv::model_gltf> player_model;
    quillmere::outfit outfit;
    // Kinds of the items last hung; "?" differs from every real kind, so the first check re-hangs.
    std::string weapon_kind = "?";
    std::string offhand_kind = "?";
    skin_effects* skin = nullptr;  // the worn skin's lights and particles on the hero; main's
};

struct speech_bubble {
    std::string text;
    double until = 0.0;  // window clock, seconds
};

// What main keeps of the world the hero is in, beside the objects of game_context.
struct world_session {
    std::string levels_folder = "levels";
    quillmere::level level;          // the level last entered
    std::string level_name;          // the level the game is showing, as the server named it
    std::string character_name;      // the hero the game holds
    std::map<std::uint32_t, std::shared_ptr<monster>> monsters;  // by the server's unit id
    // The other players, by the server's unit id; a hidden one keeps its entry and its unit.
    avatar_map avatars;
    hero_dressing dressing;
    spell_particles* particles = nullptr;  // the program's; may be absent in a test
    effect_manager* effects = nullptr;     // likewise
    monster_spawner spawner;
    // Speech bubbles by speaker, and the news banner (its end is frame_state::banner_until).
    std::map<std::string, speech_bubble> speech_bubbles;
    std::string banner_text;
    // The client's event queues, handed over each frame into these and back, so steady frames
    // keep both sides' room instead of allocating.
    struct report_queues {
        std::vector<net::loot_event> loot;
        std::vector<net::area_effect> placements;
        std::vector<net::server_event> world;
        std::vector<net::chat_line> chat;
        std::vector<net::monster_event> monsters;
    } queues;
};

// The level's display name, or its name when that is empty.
std::string level_title(const level& lv);
// The colour behind the level: its sky's horizon (a level file's clear colour reads into it).
glm::vec3 level_clear_colour(const level& lv);
// The camera's far plane for a level: room for its fog and its horizon wall, at most 4000.
float level_far_plane(const level& lv);
// The whole map's markers (the minimap shows the townsfolk and portals among them each frame): the
// monster slots, townsfolk and portals the game keeps of the level.
std::vector<map_marker> level_map_markers(const level& lv);
// The named arrival point, else the side's spawn point; null only for a level without spawns.
const level_spawn* arrival_spawn(const level& lv, const std::string& arrival, const std::string& side);

// Takes every creature out of the scene and the world; the hero's target goes with them.
void clear_monsters(game_context& game);
// True when the level was entered; false when its name is refused, its file could not be read,
// or it does not admit the hero's side (then nothing of the world has changed).
bool enter_level(game_context& game, world_session& session, const std::string& name, const std::string& arrival);

}  // namespace quillmere
