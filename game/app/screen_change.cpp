#include "game/app/screen_change.hpp"

#include <utility>

#include "engine/core/input.hpp"
#include "engine/core/window.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/app/key_codes.hpp"
#include "game/net/client.hpp"

namespace quillmere {

screen_kind screen_to_draw(const game_context& game) {
    const net::connection_state state = game.client.state();
    const bool playing = game.seams.front.playing ? game.seams.front.playing() : state == net::connection_state::playing;
    if (playing) return game.state.world_entered ? screen_kind::world : screen_kind::none;
    const bool signed_in = game.seams.front.signed_in ? game.seams.front.signed_in() : state == net::connection_state::logged_in;
    return signed_in ? screen_kind::heroes : screen_kind::sign_in;
}

void keep_keys_to_their_screen(game_context& game) {
    frame_state& s = game.state;
    const screen_kind now = screen_to_draw(game);
    // Nothing drawn yet: the world is being entered, and the level entry draws its own frames.
    if (now == screen_kind::none) return;
    const std::uint32_t level = now == screen_kind::world ? s.levels_entered : 0;
    if (now == s.screen && level == s.screen_level) return;
    const screen_kind was = std::exchange(s.screen, now);
    s.screen_level = level;
    // The run's first screen: nothing was typed for another.
    if (was == screen_kind::none) return;
    // Another level of the world: the chat and the line being typed in it stay.
    const bool same_world = was == screen_kind::world && now == screen_kind::world;
    if (was == screen_kind::world && !same_world) {
        s.autorun = false;
        s.armed_slot = -1;
        if (game.seams.windows.drop_chat_line) game.seams.windows.drop_chat_line();
    }
    // What the hand holds down was pressed for the screen that went: it walks the hero on the new
    // one (in another level too) only once pressed anew. Running on goes on where the world stays.
    if (const auto window = game.engine.window()) {
        const orv::input_handler_glfw& input = *window->input();
        for (int key = 0; key < orv::input_handler_glfw::key_count; ++key) {
            if (input.key_down(key)) s.keys_used_up.insert(key);
        }
        s.left_button_used_up = input.button_down(button_left);
    }
    if (game.imgui) game.imgui->new_screen(same_world);
}

}  // namespace quillmere
