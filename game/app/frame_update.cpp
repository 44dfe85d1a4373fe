#include "game/app/frame_update.hpp"

#include <algorithm>

#include <glm/geometric.hpp>

#include "engine/core/orv.hpp"
#include "game/app/screen_change.hpp"
#include "game/assets/game_data.hpp"
#include "game/net/client.hpp"
#include "game/net/steam_session.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "game/world/world_event.hpp"

namespace quillmere {

namespace {

constexpr float stage_slice_pause = 0.6f;  // the title screen shows at once; side stages load after
constexpr float menu_fade_seconds = 2.0f;

template <typename F, typename... Args>
void call(const F& f, Args&&... args) {
    if (f) f(std::forward<Args>(args)...);
}

void run(game_context& game, world_step which, float dt) { call(step(game.seams.world, which), dt); }

bool front_screen_playing(game_context& game) {
    if (game.seams.front.playing) return game.seams.front.playing();
    return game.client.state() == net::connection_state::playing;
}

// Menu music and side stages while the front screen is up; returns the scene to show.
std::shared_ptr<orv::scene_3d> front_screen_frame(game_context& game, float dt) {
    frame_state& s = game.state;
    music_seam& music = game.seams.music;
    if (!s.menu_track_chosen) {
        s.menu_track_chosen = true;
        s.menu_track = choose_menu_track(game.assets_root);
    }
    if (!s.menu_track.empty()) {
        // Every frame: the player ignores a request for the track it already wants.
        call(music.set_volume, menu_volume(game.settings.music_volume));
        call(music.play, s.menu_track, menu_fade_seconds);
    }
    // The world's region music starts afresh when the world shows again.
    call(music.forget_zone_track);
    call(music.update, dt);

    side_stages_seam& stages = game.seams.side_stages;
    s.stage_slice_timer += dt;
    if (s.stage_slice_timer > stage_slice_pause) call(stages.load_next_slice);

    const bool signed_in = game.seams.front.signed_in && game.seams.front.signed_in();
    const bool ready = stages.ready && stages.ready();
    if (signed_in && ready && stages.scene) {
        if (auto stage = stages.scene()) return stage;
    }
    return game.scene;
}

void world_music(game_context& game, float dt) {
    const glm::vec3 hero = game.player->position();
    call(game.seams.music.update_zones, hero, threat_distance(game.world, *game.player), game.settings.music_volume, dt);
    call(game.seams.music.update, dt);
}

// The world's steps, in their order; they run behind the hero screen too once a hero has been in
// the world.
void update_world(game_context& game, bool on_front_screen, float dt) {
    run(game, world_step::hero_control, dt);
    run(game, world_step::ground_cover, dt);
    run(game, world_step::hero_motion, dt);
    run(game, world_step::portals, dt);
    run(game, world_step::creatures, dt);
    run(game, world_step::target, dt);
    // The one place queued world events reach main's listeners.
    game.world.remove_finished();
    game.events.dispatch();
    run(game, world_step::aim_circle, dt);
    run(game, world_step::effects, dt);
    run(game, world_step::cursor_and_outlines, dt);
    run(game, world_step::bag_combine_off, dt);
    run(game, world_step::panels_by_distance, dt);
    game.loot.update(dt);
    run(game, world_step::honour_line, dt);
    run(game, world_step::combat_summary, dt);
    run(game, world_step::recall_timer, dt);
    run(game, world_step::spell_visuals, dt);
    if (!on_front_screen) world_music(game, dt);
    run(game, world_step::equipment_visuals, dt);
    run(game, world_step::camera_follow, dt);
    run(game, world_step::position_report, dt);
}

}  // namespace

void count_down(float& seconds, float dt) {
    if (seconds > 0.0f) seconds = std::max(seconds - dt, 0.0f);
}

std::string choose_menu_track(const std::string& assets_root) {
    for (const char* candidate : {"/audio/MainMenu.mp3", "/audio/MainMenu.ogg", "/audio/Redodaz.mp3"}) {
        const std::string path = assets_root + candidate;
        if (asset_exists(path)) return path;
    }
    return {};
}

float menu_volume(float music_volume) { return std::clamp(0.6f * music_volume, 0.0f, 1.0f); }

float threat_distance(const world& units, const unit& hero) {
    float nearest = 1e9f;
    for (const auto& u : units.units()) {
        if (!u || !u->is_alive() || u->id() == hero.id() || units.is_friendly(*u, hero)) continue;
        nearest = std::min(nearest, glm::distance(hero.position(), u->position()));
    }
    return nearest;
}

void show_scene(game_context& game, const std::shared_ptr<orv::scene_3d>& wanted) {
    const auto renderer = game.engine.renderer();
    if (renderer->scene() == wanted) return;
    if (wanted == game.scene) {
        renderer->set_clear_colour(game.state.saved_clear_colour);
    } else {
        if (renderer->scene() == game.scene) game.state.saved_clear_colour = renderer->clear_colour();
        const auto& colour = game.seams.side_stages.clear_color;
        if (colour) renderer->set_clear_colour(colour());
    }
    renderer->set_scene(wanted);
}

float play_seconds(frame_state& s, float dt) {
    if (!s.level_loaded) return dt;
    s.level_loaded = false;
    return 0.0f;
}

void update_frame(game_context& game, float dt) {
    frame_state& s = game.state;
    dt = play_seconds(s, dt);
    game.steam.pump();
    count_down(s.drink_cooldown, dt);

    // What the server said: decoded here, applied, then the client's own clocks.
    game.client.update_from_server();
    call(game.seams.apply_server_reports, dt);
    game.client.tick(dt);
    call(game.seams.update_avatars, dt);

    // Screen choice: the world, or the front screen with its music and background.
    const bool on_front_screen = !front_screen_playing(game);
    std::shared_ptr<orv::scene_3d> wanted = game.scene;
    if (on_front_screen) {
        wanted = front_screen_frame(game, dt);
    } else {
        s.stage_slice_timer = 0.0f;
    }
    show_scene(game, wanted);
    if (wanted == game.scene) {
        if (!on_front_screen) call(game.seams.side_stages.release);
    } else {
        call(game.seams.side_stages.update, dt);
    }

    // Nothing of the world runs before the hero has entered a level; it keeps running behind the
    // hero screen after the hero left the world.
    if (game.player && game.terrain) update_world(game, on_front_screen, dt);
    // The screen the frame draws is known now, before the pass takes its keys.
    keep_keys_to_their_screen(game);
}

}  // namespace quillmere
