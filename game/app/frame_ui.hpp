#pragma once
// The per-frame UI: which screen the player sees, the HUD's numbers, and the in-game windows in
// their fixed order inside one ImGui frame. Runs after the update and the 3D render.
#include <string>

#include <glm/vec2.hpp>

#include "game/app/game_context.hpp"

namespace quillmere {

void draw_frame_ui(game_context& game);

// Steps of the world UI that are main's own, exposed for tests.
hud_feed make_hud_feed(const game_context& game, glm::vec2 size);
// A "level N" log line when the client's level rose since the last frame (never on the first).
void note_level(game_context& game);
// "page|entry,entry,..."
std::string bar_signature(std::uint32_t bar_page, const bar_slots& bar);
// Rebuilds the hero's eight cast slots from the bar page when the signature changed.
void rebuild_cast_bar(game_context& game);
// Attack and armour from the worn items; a new maximum mana keeps the mana fraction.
void update_hero_figures(game_context& game);
// 32 texts, entries 0..7 from the bar's current page (pages above 3 count as 3).
bar_slots shown_bar_page(const bar_slots& bar, std::uint32_t bar_page);

// Pushes the settings into renderer and window, matches full screen, and writes the file; a
// failed write is said in one red line and one line of the log panel (the file and why), and the
// game carries on.
void apply_and_save_settings(game_context& game);
// Keeps the newest release-note title the player saw and saves as above; returns whether it was
// new.
bool remember_notes_seen(game_context& game, const std::string& title);

}  // namespace quillmere
