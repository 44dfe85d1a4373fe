#pragma once
// main's objects as the frame's callbacks see them: references to locals that live for the
// whole run, gathered so that the per-frame update and UI can run (and be tested) without main.
#include <memory>
#include <string>

#include "engine/core/orv.hpp"
#include "game/app/frame_state.hpp"
#include "game/app/seams.hpp"
#include "game/app/settings.hpp"

// orv::orv shares its name with its namespace: its header is taken whole, never declared ahead.
namespace orv {
class terrain_3d;
class third_person_camera;
}  // namespace orv

namespace quillmere {

class steam_session;
class world_events;
class world;
class loot_drops;
class inventory;
class player;
namespace net {
class client;
}

struct game_context {
    const std::string& assets_root;
    quillmere::settings& settings;
    const std::string& settings_path;
    steam_session& steam;
    orv::orv& engine;
    std::shared_ptr<orv::scene_3d>& scene;  // the world scene
    std::shared_ptr<orv::terrain_3d>& terrain;  // empty until a level is built
    world_events& events;
    quillmere::world& world;
    loot_drops& loot;
    quillmere::inventory& inventory;
    std::shared_ptr<quillmere::player>& player;  // empty until the hero enters the world
    net::client& client;
    std::shared_ptr<orv::third_person_camera>& camera;
    std::shared_ptr<orv::imgui_layer>& imgui;
    frame_state& state;
    game_seams& seams;
};

// Whether the client is playing on the server (so requests to it can be sent).
bool on_server(const game_context& game);
// A line of the game's own in the log panel.
void log_line(game_context& game, const std::string& text, const glm::vec4& colour);

}  // namespace quillmere
