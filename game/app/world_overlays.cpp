/*
 * Labels, markers, plates and bubbles are painted over the 3D world on ImGui's background list.
 * One frame's shared values are gathered first, then each drawer walks its candidates, drops those
 * that are too far away or cannot be projected, and paints the rest. Most also give way to the
 * HUD. Later drawers paint over earlier ones, so their order decides what stays on top. Fading,
 * scaling and stacking are separate functions that work from their arguments alone.
 */
#include "game/app/world_overlays.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ctime>
#include <utility>

#include <glm/geometric.hpp>

#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/app/game_context.hpp"
#include "game/app/key_bindings.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/speech_bubbles.hpp"
#include "game/content/quests.hpp"
#include "game/net/client.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/name_plate.hpp"
#include "game/ui/text.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

// Height above the feet at which quest markers, townsfolk labels and name plates are anchored.
constexpr float head_lift = 1.9f;
constexpr float marker_distance = 70.0f;
constexpr float plate_distance = 60.0f;
constexpr float portal_distance = 70.0f;
constexpr float label_size = 17.0f;
// Bounds the stacking loop, so a crowd of portals cannot push a label up without end.
constexpr int max_label_shifts = 8;

// Built anew for each frame and passed to the drawers; it holds references, so it must not be kept
// beyond the call.
struct overlay_frame {
    game_context& game;
    ImDrawList* list;
    glm::vec2 size;
    const orv::camera& camera;
    bool hud_shown;

    // On false the screen point is not to be used, and the drawers skip the item.
    bool project(const glm::vec3& point, glm::vec2& screen) const {
        return camera.world_to_screen(point, size, screen);
    }
    // Labels over the world stay off the HUD's frames and bar, which they would be drawn over.
    bool over_hud(ImVec2 min, ImVec2 max) const {
        // With the HUD hidden nothing counts as covered, and labels may use the whole screen.
        return hud_shown && hud::covers(size, {min.x, min.y}, {max.x, max.y});
    }
    // A level without terrain falls back on the height the caller supplies.
    float ground(float x, float z, float fallback) const {
        return game.terrain ? game.terrain->height_at(x, z) : fallback;
    }
};

// As the outlined text will be drawn: cut for display.
ImVec2 measure(ImFont* font, float size, const std::string& text) { return ui::text_size(font, size, text); }

// Resolves the bindings from the settings on each call, so a rebound key shows at once; callers in
// a loop should keep the result.
std::string interact_key_name(const game_context& game) {
    return key_name(key_for_action(resolve_key_bindings(game.settings.keys), action_interact));
}

// A player whose avatar the hero cannot see gets neither plate nor bubble: drawn where they
// stand, either would give them away. A hidden party member the hero sees keeps both.
bool hidden_from_hero(const avatar_map& avatars, std::uint32_t server_id) {
    // A player with no avatar in the map counts as visible.
    const auto found = avatars.find(server_id);
    return found != avatars.end() && found->second.hidden;
}

void draw_banner(const overlay_frame& f, const world_session& session, double now) {
    // The end time is on the same clock as now, and a banner that has run out is skipped here
    // without being erased.
    const double remaining = f.game.state.banner_until - now;
    if (remaining <= 0.0 || session.banner_text.empty()) return;
    ImFont* font = ui::font_or_current(ui::fonts().heading);
    // Text grows with the window within limits: a height of 720 gives about 23 pixels, 1440 would
    // give 46 and is held at 40, and 480 is raised to 20.
    const float px = std::clamp(0.032f * f.size.y, 20.0f, 40.0f);
    // Centred, so cut to the screen's width: a longer line would start past its left edge.
    const std::string shown = ui::fit_text(font, px, session.banner_text, 0.9f * f.size.x);
    const ImVec2 text = measure(font, px, shown);
    const float fade = banner_fade(remaining);
    ui::draw_text_outlined(f.list, font, px, ImVec2(0.5f * f.size.x - 0.5f * text.x, 0.17f * f.size.y),
                           IM_COL32(250, 222, 150, static_cast<int>(fade * 255.0f)), shown.c_str(), 0.85f * fade);
}

// Depends on the quest_state seam and draws nothing while it is unset. Townsfolk whose quest is
// unknown, or whose state has no marker text, are skipped.
void draw_quest_markers(const overlay_frame& f, const level& lv, const glm::vec3& hero) {
    const auto& quest_state = f.game.seams.quest_state;
    if (!quest_state) return;
    ImFont* font = ui::font_or_current(ui::fonts().heading);
    for (const level_npc& npc : built_townsfolk(lv)) {
        if (npc.role != "quest") continue;
        const quest* q = find_quest(npc.quest);
        if (!q) continue;
        const std::int32_t state = quest_state(*q);
        const std::string marker = quest_marker(state);
        const float distance = glm::distance(hero, npc.position);
        if (marker.empty() || distance > marker_distance) continue;
        glm::vec2 p;
        // Anchored to the terrain's height where there is one, so the marker stands above the
        // ground at that spot.
        const glm::vec3 anchor(npc.position.x, f.ground(npc.position.x, npc.position.z, npc.position.y) + head_lift,
                               npc.position.z);
        if (!f.project(anchor, p)) continue;
        const float s = quest_marker_scale(distance);
        const float r = 15.0f * s;
        // The pointer's tip is 1.45 radii below the centre, so it always ends 8 pixels plus one
        // line of text above the anchor, whatever the scale. That leaves room for the name label.
        // At distance 14 the scale is 1, the radius 15 and the tip 21.75 below the centre.
        const ImVec2 c(p.x, p.y - (8.0f + ImGui::GetFontSize() + 1.45f * r));
        // The tested box runs from the top of the circle to the tip of the pointer, not just
        // around the circle.
        if (f.over_hud(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + 1.45f * r))) continue;
        const ImU32 dark = IM_COL32(20, 14, 8, 215);
        f.list->AddTriangleFilled(ImVec2(c.x, c.y + 1.45f * r), ImVec2(c.x + 0.35f * r, c.y + 0.75f * r),
                                  ImVec2(c.x - 0.35f * r, c.y + 0.75f * r), dark);
        f.list->AddCircleFilled(c, r, dark, 28);
        // State 1 is greyed, ring and sign alike; other states that have a marker are drawn in
        // gold.
        const bool taken = state == 1;
        f.list->AddCircle(c, r, taken ? IM_COL32(150, 150, 150, 230) : ui::gold_bright(0.95f), 28, 2.0f * s);
        const float px = 26.0f * s;
        const ImVec2 t = measure(font, px, marker);
        const ImVec2 at(c.x - 0.5f * t.x, c.y - 0.5f * t.y);
        // The sign is drawn twice, first in black and one pixel off, so it stays readable on its
        // plate.
        f.list->AddText(font, px, ImVec2(at.x + 1.0f, at.y + 1.0f), IM_COL32(0, 0, 0, 200), marker.c_str());
        f.list->AddText(font, px, at, taken ? IM_COL32(170, 170, 170, 255) : IM_COL32(255, 214, 72, 255),
                        marker.c_str());
    }
}

// A name appears within four times the townsperson's reach and gains the interact key within the
// reach itself. With a reach of 3, the name shows from 12 units and the key from 3.
void draw_townsfolk_labels(const overlay_frame& f, const level& lv, const glm::vec3& hero) {
    ImFont* font = ui::font_or_current(ui::fonts().button);
    std::string key;
    for (const level_npc& npc : built_townsfolk(lv)) {
        if (npc.role.empty()) continue;
        const float d = ground_distance(hero, npc.position);
        if (d > 4.0f * npc.reach) continue;
        glm::vec2 p;
        const glm::vec3 anchor(npc.position.x, f.ground(npc.position.x, npc.position.z, npc.position.y) + head_lift,
                               npc.position.z);
        if (!f.project(anchor, p)) continue;
        p.y -= 4.0f;
        const bool in_reach = d <= npc.reach;
        // The name is cut before the key is added, so a long name cannot push the key out of the
        // label.
        std::string text = ui::fit_text(font, label_size, npc.name, name_plate_most_width);
        if (in_reach) {
            // Looked up at most once per frame, and only when somebody is in reach.
            if (key.empty()) key = interact_key_name(f.game);
            text += "   " + key;
        }
        const ImVec2 t = measure(font, label_size, text);
        const ImVec2 at(p.x - 0.5f * t.x, p.y - 0.5f * t.y);
        if (f.over_hud(at, ImVec2(at.x + t.x, at.y + t.y))) continue;
        ui::draw_text_outlined(f.list, font, label_size, at, in_reach ? ui::gold_bright(1.0f) : ui::text_color(0.9f),
                               text.c_str(), 0.85f);
    }
}

void draw_loot_prompt(const overlay_frame& f, const glm::vec3& hero) {
    // One prompt at most: just the nearest drop is labelled, even when several lie together.
    const loot_drop* drop = f.game.loot.nearest_lootable(hero);
    if (!drop) return;
    glm::vec2 p;
    if (!f.project(drop->position() + glm::vec3(0.0f, 1.2f, 0.0f), p)) return;
    const std::string text = interact_key_name(f.game) + "  open";
    const ImVec2 t = ImGui::CalcTextSize(text.c_str());
    const ImVec2 at(p.x - 0.5f * t.x, p.y - 0.5f * t.y);
    if (f.over_hud(at, ImVec2(at.x + t.x, at.y + t.y))) return;
    f.list->AddText(at, IM_COL32(255, 226, 150, 240), text.c_str());
}

// Needs a hero: the player pointer is used without a check, which the caller has already made.
void draw_name_plates(const overlay_frame& f, const avatar_map& avatars, const glm::vec3& hero) {
    const net::client& client = f.game.client;
    const auto target = f.game.player->target();
    for (const net::player_record& p : client.players()) {
        const auto avatar = avatars.find(p.unit_id);
        // Comes before the target test, so even a targeted player gets no plate while hidden.
        if (avatar != avatars.end() && avatar->second.hidden) continue;
        // The target is checked for null first, otherwise having no target would match an avatar
        // without a unit.
        const bool targeted = avatar != avatars.end() && target && target == avatar->second.unit;
        // The targeted player keeps a plate beyond the usual 60 units.
        if (!targeted && glm::distance(hero, p.shown_position) > plate_distance) continue;
        glm::vec2 s;
        if (!f.project(p.shown_position + glm::vec3(0.0f, head_lift, 0.0f), s)) continue;
        const bool party = std::any_of(client.party().begin(), client.party().end(),
                                       [&p](const net::party_member& m) { return m.unit_id == p.unit_id; });
        // The layout is worked out before drawing because its box is needed for the HUD test.
        const name_plate_layout plate = lay_out_name_plate(name_plate_font(), s, p.name.c_str(), p.is_game_master, p.guild);
        if (f.over_hud(plate.min, plate.max)) continue;
        draw_name_plate(f.list, plate, player_plate_colour(party, p.side));
    }
    const std::string& name = client.my_character().name;
    // The hero's own plate is drawn apart from the others, while alive and named, and is not
    // tested against the HUD.
    if (f.game.player->is_alive() && !name.empty()) {
        glm::vec2 s;
        if (f.project(hero + glm::vec3(0.0f, head_lift, 0.0f), s)) {
            draw_name_plate(f.list, s, name.c_str(), IM_COL32(235, 235, 235, 200), client.is_game_master(),
                            client.guild().name);
        }
    }
}

void draw_speech_bubbles(const overlay_frame& f, world_session& session, const glm::vec3& hero, double now) {
    // Expired bubbles are removed from the session here, which is why it is passed as changeable.
    // A bubble ending exactly now is already gone.
    std::erase_if(session.speech_bubbles, [now](const auto& entry) { return entry.second.until <= now; });
    if (session.speech_bubbles.empty()) return;
    const net::client& client = f.game.client;
    // Built after the removal, so the painter sees just the bubbles still running.
    const speech_bubble_painter paint(session.speech_bubbles, f.camera, f.size, now, client, f.list);
    for (const net::player_record& p : client.players()) {
        if (hidden_from_hero(session.avatars, p.unit_id)) continue;
        paint.draw(p.shown_position.x, p.shown_position.y, p.shown_position.z, p.name);
    }
    // The hero's own bubble uses the character's name and the hero's position, and is not drawn
    // while dead.
    if (f.game.player->is_alive()) paint.draw(hero.x, hero.y, hero.z, client.my_character().name);
}

void draw_portal_labels(const overlay_frame& f, const level& lv, const glm::vec3& hero) {
    const auto& refusal_for = f.game.seams.portal_refusal;
    ImFont* font = ui::font_or_current(ui::fonts().button);
    // Places of the labels drawn so far in this frame, against which later ones are stacked.
    // Labels skipped because of the HUD are not added and so leave no gap.
    std::vector<ImVec2> placed;
    for (const level_portal& portal : built_portals(lv)) {
        const float d = ground_distance(hero, portal.position);
        // This limit also keeps the alpha formula within its range.
        if (d > portal_distance) continue;
        const glm::vec3 anchor(portal.position.x,
                               f.ground(portal.position.x, portal.position.z, portal.position.y) + 0.25f + portal.radius,
                               portal.position.z);
        glm::vec2 p;
        if (!f.project(anchor, p)) continue;
        std::string text = portal.label;
        if (text.empty()) text = "to " + (portal.target_level.empty() ? std::string("nowhere") : portal.target_level);
        // With the seam unset no portal counts as refused.
        const std::string refusal = refusal_for ? refusal_for(portal.target_level) : std::string();
        if (!refusal.empty()) text += "  -- " + refusal;
        // Cut after the refusal is added, so the whole line keeps to the width limit and a long
        // refusal loses its end.
        text = ui::fit_text(font, label_size, text, name_plate_most_width);
        const ImVec2 t = measure(font, label_size, text);
        ImVec2 at(p.x - 0.5f * t.x, p.y - t.y);
        at.y = stack_portal_label(placed, at, t.y);
        // The box reaches 7 pixels below the text, not 3 as the backing does, because the progress
        // bar fills the strip from 4 to 7.
        if (f.over_hud(ImVec2(at.x - 6.0f, at.y - 3.0f), ImVec2(at.x + t.x + 6.0f, at.y + t.y + 7.0f))) continue;
        placed.push_back(at);
        const std::int32_t a = portal_label_alpha(d);
        f.list->AddRectFilled(ImVec2(at.x - 6.0f, at.y - 3.0f), ImVec2(at.x + t.x + 6.0f, at.y + t.y + 3.0f),
                              IM_COL32(0, 0, 0, a / 2), 3.0f);
        ImU32 colour = IM_COL32(255, 90, 75, a);
        if (refusal.empty()) {
            // Lifts each colour channel so that dark portals stay readable: 0 becomes 158, while 1
            // stays near 255.
            const auto light = [](float c) { return static_cast<int>((0.62f + 0.38f * c) * 255.0f); };
            colour = IM_COL32(light(portal.color.r), light(portal.color.g), light(portal.color.b), a);
        }
        ui::draw_text_outlined(f.list, font, label_size, at, colour, text.c_str(), static_cast<float>(a) / 255.0f);
        const frame_state& s = f.game.state;
        // Shown on the portal the hero is entering. The fill is the timer's share of the text
        // width, so 0.5 covers half, and a timer above 1 is capped at the full width.
        if (s.portal_target == portal.id && s.portal_timer > 0.0f) {
            const float y = at.y + t.y + 4.0f;
            f.list->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + t.x, y + 3.0f), IM_COL32(255, 255, 255, 60));
            f.list->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + std::min(s.portal_timer, 1.0f) * t.x, y + 3.0f),
                                  IM_COL32(255, 255, 255, 220));
        }
    }
}

}  // namespace

// Full strength until the last 1.5 seconds, then a straight fade: 0.75 seconds left gives 0.5, and
// zero or less gives 0.
float banner_fade(double remaining_seconds) {
    return static_cast<float>(std::clamp(remaining_seconds / 1.5, 0.0, 1.0));
}

// The early return keeps a distance of zero out of the division. Size follows 14 / distance within
// limits: 1 at 14 units, 1.25 at 11.2 or nearer, and 0.6 where 28 units would give 0.5.
float quest_marker_scale(float distance) {
    if (distance < 1.0f) return 1.25f;
    return std::clamp(14.0f / distance, 0.6f, 1.25f);
}

// Runs from 255 at the portal through 220 at 35 units to 185 at the limit of 70. There is no
// clamp, so the caller must keep the distance within that limit.
std::int32_t portal_label_alpha(float distance) {
    return static_cast<std::int32_t>((1.0f - distance / portal_distance) * 70.0f + 185.0f);
}

// Moves the label up until it is clear of those placed, and returns the new top. Labels clash when
// they are under 150 apart sideways and under the text height plus 2 apart vertically; a step is
// the height plus 3, so one step clears a label at the same height. With a height of 17, a clash
// at 100 moves to 80. After the last shift the position is used even if it still overlaps.
float stack_portal_label(const std::vector<ImVec2>& placed, ImVec2 at, float text_height) {
    for (int shift = 0; shift < max_label_shifts; ++shift) {
        const bool overlaps = std::any_of(placed.begin(), placed.end(), [&](const ImVec2& other) {
            return std::fabs(other.x - at.x) < 150.0f && std::fabs(other.y - at.y) < text_height + 2.0f;
        });
        if (!overlaps) break;
        at.y -= text_height + 3.0f;
    }
    return at.y;
}

// Party membership wins over side. A side other than the one named here, an empty one included,
// gets the blue.
ImU32 player_plate_colour(bool party_member, const std::string& side) {
    if (party_member) return IM_COL32(255, 160, 50, 255);
    return side == "smorcs" ? IM_COL32(255, 176, 140, 245) : IM_COL32(170, 214, 255, 245);
}

// Needs a camera, which is dereferenced without a check, and an ImGui frame in progress.
void draw_world_overlays(game_context& game, world_session& session) {
    const double now = glfwGetTime();
    // The frame's display size is the window's, as the ImGui layer read it this frame.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Reading the flag also resets it, so the HUD has to set it again each frame before this call,
    // or the labels stop making room for it.
    const overlay_frame f{game, ImGui::GetBackgroundDrawList(), glm::vec2(display.x, display.y), *game.camera,
                          std::exchange(game.state.hud_shown, false)};
    // Needs no hero, so it is drawn before the check that ends the function without one.
    draw_banner(f, session, now);
    if (!game.player) return;
    const glm::vec3 hero = game.player->position();
    draw_quest_markers(f, session.level, hero);
    draw_townsfolk_labels(f, session.level, hero);
    draw_loot_prompt(f, hero);
    draw_name_plates(f, session.avatars, hero);
    draw_speech_bubbles(f, session, hero, now);
    draw_portal_labels(f, session.level, hero);
}

}  // namespace quillmere
