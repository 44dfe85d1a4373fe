/*
 * Turns the state of the world into what is drawn, shown by the cursor and logged. The wiring
 * function at the end stores one closure per step in the game's seams, and each closure hands its
 * frame's values to one of the functions above it. The steps share the looks object, which carries
 * outlines, auras and particles from frame to frame, and the frame state, where the aiming step
 * leaves the ground hit that the cursor step reads. The closures hold references, so what was
 * wired must outlive the seams.
 */
#include "game/app/world_presentation.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <glm/geometric.hpp>

#include "engine/core/orv.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/render_object_3d.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/app/frame_state.hpp"
#include "game/app/game_context.hpp"
#include "game/app/hero.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/log_colours.hpp"
#include "game/app/world_overlays.hpp"
#include "game/app/world_queries.hpp"
#include "game/app/world_reactions.hpp"
#include "game/content/items.hpp"
#include "game/content/skins.hpp"
#include "game/net/client.hpp"
#include "game/ui/mouse_cursors.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/effects/aura_visual.hpp"
#include "game/world/effects/held_item.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "game/world/faction.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "game/world/world_event.hpp"

namespace quillmere {

namespace {

const glm::vec3 target_outline_colour{1.0f, 0.85f, 0.45f};
constexpr float target_outline_width = 0.0035f;
const glm::vec3 hover_outline_colour{1.0f, 1.0f, 1.0f};
// Wider than the target's outline, so that the thing under the mouse stands out beside a selected
// target.
constexpr float hover_outline_width = 0.006f;

// Drops the line while no log is attached; calling an empty std::function would throw.
void log_to(const log_line_fn& log, const std::string& text, const glm::vec4& colour) {
    if (log) log(text, colour);
}

// Callers pass null when there is no target or nothing is hovered, so the seam has to accept a
// null unit; a null result means there is nothing to outline.
std::shared_ptr<orv::render_object_3d> outline_object_for(const game_context& game,
                                                          const std::shared_ptr<unit>& which) {
    return game.seams.outline_instance_for(which);
}

// Compares by pointer identity. The list searched holds at most two entries, so a linear search is
// enough.
bool listed(const std::vector<std::shared_ptr<orv::render_object_3d>>& list,
            const std::shared_ptr<orv::render_object_3d>& object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

}  // namespace

world_looks::world_looks(const std::shared_ptr<orv::scene_3d>& scene)
    : effects(scene), particles(scene), aim(scene), ring(scene), skin(scene) {}

world_looks::~world_looks() = default;

// The order of the tests is the priority: a window hides everything behind it, and townsfolk or a
// trader win over units. With a ground spell armed, no ground hit and nothing hovered the result
// is 3, but a hostile unit under the mouse still gives 1.
std::int32_t choose_cursor(const pointer_view& view) {
    if (view.over_window) return 0;
    if (view.townsfolk_under || view.trader_in_reach) return 2;
    if (!view.hovered) return view.armed && !view.ground_hit ? 3 : 0;
    if (view.hovered_hostile) return 1;
    return view.hovered_is_hero ? 0 : 3;
}

// Builds this frame's list first, then compares it with last frame's to find what must be switched
// off. The stored pointers keep an old object alive until that has happened.
void update_outlines(std::vector<std::shared_ptr<orv::render_object_3d>>& outlined,
                     const std::shared_ptr<orv::render_object_3d>& target,
                     const std::shared_ptr<orv::render_object_3d>& hovered) {
    std::vector<std::shared_ptr<orv::render_object_3d>> now;
    if (target) {
        target->set_outline(target_outline_width, target_outline_colour);
        now.push_back(target);
    }
    if (hovered) {
        // Must come after the target's call: when both are the same object the later width and
        // colour stay. The object is then listed twice, which does not disturb the lookup below.
        hovered->set_outline(hover_outline_width, hover_outline_colour);
        now.push_back(hovered);
    }
    for (const auto& old : outlined) {
        if (old && !listed(now, old)) old->set_outline(0.0f, glm::vec3(0.0f));
    }
    outlined = std::move(now);
}

// A negative last_honour means nothing has been seen yet. Starting at -1, honour 120 is only
// stored, 125 then logs "+5 honour", and 115 after that logs "-10 honour", the minus sign coming
// from std::to_string.
void note_honour(std::int64_t& last_honour, std::int64_t honour, const log_line_fn& log) {
    if (last_honour >= 0 && honour != last_honour) {
        const std::int64_t d = honour - last_honour;
        if (d >= 1) {
            log_to(log, "+" + std::to_string(d) + " honour", good_colour);
        } else {
            log_to(log, std::to_string(d) + " honour", bad_colour);
        }
    }
    last_honour = honour;
}

void note_combat_summary(frame_state& state, float dt, const log_line_fn& log) {
    state.summary_timer -= dt;
    if (state.summary_timer > 0.0f) return;
    // Set afresh instead of adding a second, so a long frame's overshoot is lost and two summaries
    // are never closer than one second of dt.
    state.summary_timer = 1.0f;
    if (state.damage_dealt >= 1.0f) {
        // The cast cuts the fraction off: 12.9 is logged as "dealt 12".
        log_to(log, "dealt " + std::to_string(static_cast<std::int64_t>(state.damage_dealt)), plain_colour);
    }
    if (state.damage_taken >= 1.0f) {
        log_to(log, "took " + std::to_string(static_cast<std::int64_t>(state.damage_taken)), bad_colour);
    }
    // Cleared even when nothing was logged, so 0.6 in one second and 0.6 in the next never add up
    // to a line.
    state.damage_dealt = 0.0f;
    state.damage_taken = 0.0f;
}

void update_creatures(game_context& game, float dt) {
    const auto& units = game.world.units();
    // By index: an attack may publish events but never changes the list.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto creature = std::dynamic_pointer_cast<monster>(units[i]);
        if (!creature) continue;
        creature->update(dt, game.player, game.world);
        // Tested after the update, which may be what makes the creature removable. Only the model
        // leaves the scene here; the unit list is untouched.
        if (creature->is_removable() && creature->model_instance()) game.scene->remove_child(creature->model_instance());
    }
}

void update_target_ring(game_context& game, target_ring& ring, float dt) {
    player& hero = *game.player;
    auto target = hero.target();
    // A dead target outside the player factions is deselected. A dead one from a player faction
    // stays the hero's target, and only its ring is hidden below.
    if (target && !target->is_alive() && !is_player_faction(target->faction())) {
        hero.set_target(nullptr);
        target.reset();
    }
    if (!target || !target->is_alive()) {
        ring.hide();
        return;
    }
    glm::vec3 point = target->position();
    // The ring lies on the terrain even if the unit is above it; without terrain the unit's own
    // height is used.
    if (game.terrain) point.y = game.terrain->height_at(point.x, point.z);
    ring.show(point, 1.2f * target->radius(), game.world.is_friendly(hero, *target), dt);
}

void update_aim_circle(game_context& game, aim_circle& aim, const orv::ray& pointer) {
    frame_state& s = game.state;
    // During mouse look the last hit and point are kept, so the circle stays where it was instead
    // of following the pointer.
    if (!s.mouse_look) {
        // Works on a copy, so a miss leaves the last good ground point in place.
        glm::vec3 point = s.ground_point;
        s.ground_hit = game.terrain && game.terrain->ray_hit(pointer, point);
        if (s.ground_hit) s.ground_point = point;
    }
    // The check for a negative slot also protects the cast to size_t below.
    if (s.armed_slot < 0 || !s.ground_hit) {
        aim.hide();
        return;
    }
    const spell* armed = game.player->cast_bar().spell_in_slot(static_cast<std::size_t>(s.armed_slot));
    if (!armed) return;  // an empty slot leaves the circle as it was
    // The limit is inclusive: a range of 20 still counts at distance 20. Beyond it the circle is
    // still shown, with the flag telling it so.
    const bool in_range = ground_distance(game.player->position(), s.ground_point) <= armed->range;
    aim.show(s.ground_point, armed->radius, armed->colour, in_range);
}

// Gathers the facts for the cursor in the same priority as choose_cursor, then reuses what it
// found for the outlines. Over a window nothing is picked, so any hover outline goes out.
void update_cursor_and_outlines(game_context& game, world_looks& looks, const level& lv, mouse_cursors* cursors,
                                const level_scene* townsfolk_models, const orv::ray& pointer) {
    player& hero = *game.player;
    pointer_view view;
    view.over_window = orv::imgui_layer::wants_mouse();
    view.armed = game.state.armed_slot >= 0;
    view.ground_hit = game.state.ground_hit;
    std::shared_ptr<unit> hovered;
    const level_npc* townsperson = nullptr;
    if (!view.over_window) {
        townsperson = npc_under_ray(lv, game.terrain, pointer);
        view.townsfolk_under = townsperson != nullptr;
        view.trader_in_reach = nearest_npc_with_role(lv, "market", hero.position()) ||
                               nearest_npc_with_role(lv, "upgrade", hero.position());
        // Units are picked only when no townsperson or trader claims the pointer, so near a trader
        // no unit gets a hover outline.
        if (!view.townsfolk_under && !view.trader_in_reach) {
            hovered = game.world.pick(pointer, pick_distance);
            view.hovered = hovered != nullptr;
            if (hovered) {
                view.hovered_hostile = game.world.is_hostile(hero, *hovered);
                view.hovered_is_hero = hovered.get() == &hero;
            }
        }
    }
    if (cursors) cursors->set(choose_cursor(view));

    auto hover_object = outline_object_for(game, hovered);
    if (!hover_object && townsperson && townsfolk_models) {
        // The pointer's distance from the start of lv.npcs is its index: the fourth entry gives 3.
        // The models must therefore be kept in the same order as that array.
        hover_object = townsfolk_models->npc_drawable(static_cast<std::size_t>(townsperson - lv.npcs.data()));
    }
    update_outlines(looks.outlined, outline_object_for(game, hero.target()), hover_object);
}

// Everything here is keyed by id, with the hero's effect id sharing one key space with the server
// ids of the other avatars. Positions, auras and stunned heads are collected first, then the
// particles advance.
void update_spell_visuals(game_context& game, world_looks& looks, float dt) {
    player& hero = *game.player;
    const std::int32_t hero_id = hero_effect_id(game.client);
    looks.particles.follow_unit(hero_id, hero.position());
    update_status_aura(looks.auras, game.scene, dt, static_cast<std::uint32_t>(hero_id), game.player);
    // Rebuilt from nothing each frame, so a unit that is no longer stunned simply does not appear
    // in it.
    stun_map heads;
    mark_stunned_head(heads, static_cast<std::uint32_t>(hero_id), hero);
    for (const auto& u : game.world.units()) {
        const auto other = std::dynamic_pointer_cast<remote_avatar>(u);
        if (!other) continue;
        looks.particles.follow_unit(static_cast<std::int32_t>(other->server_id()), other->position());
        update_status_aura(looks.auras, game.scene, dt, other->server_id(), other);
        mark_stunned_head(heads, other->server_id(), *other);
    }
    // Auras of players who left go with them.
    for (auto it = looks.auras.begin(); it != looks.auras.end();) {
        const std::uint32_t id = it->first;
        // The hero is kept by id, without being looked up among the units.
        bool kept = id == static_cast<std::uint32_t>(hero_id);
        for (const auto& u : game.world.units()) {
            if (kept) break;
            const auto* other = dynamic_cast<const remote_avatar*>(u.get());
            kept = other && other->server_id() == id;
        }
        // erase returns the following iterator, which is why the loop header has no increment.
        it = kept ? std::next(it) : looks.auras.erase(it);
    }
    // Waits until the loop over the units is done, since the map must hold every stunned head of
    // this frame.
    looks.particles.sync_stun_stars(heads);
    looks.particles.update(dt);
}

void update_hero_looks(game_context& game, world_looks& looks, const status_materials& materials,
                       hero_dressing& dressing, float dt) {
    // The skin the server says the hero wears may give it another body.
    dressing.worn_skin = game.client.worn_skin();
    // Comes before the body is read below, because dressing the hero may replace the model.
    update_player_outfit(game, dressing);
    player& hero = *game.player;
    const status_list& statuses = hero.statuses();
    const bool hidden = statuses.is_hidden();
    auto material = status_material_for(materials, statuses, hidden);
    const auto body = hero.model_instance();
    // The body's material is set only when it differs; the held items get theirs every frame.
    if (body && body->material() != material) body->set_material(material);
    if (dressing.main_hand) dressing.main_hand->set_material(std::shared_ptr<orv::material>(material));
    if (dressing.off_hand) dressing.off_hand->set_material(std::shared_ptr<orv::material>(material));
    update_held_items(game, dressing, dt);

    // May be null, when no skin fits the worn id, class and side; the code below passes that on or
    // tests for it.
    const skin* worn = find_skin_for_side(dressing.worn_skin, character_class_id_name(game.state.class_id),
                                          faction_name(hero.faction()));
    looks.skin.attach(body, worn);
    // A hidden hero shows no skin effects, though they stay attached and keep being updated.
    looks.skin.set_enabled(!hidden);
    looks.skin.update(dt);
    if (body) {
        const item_stack& armour = game.inventory.worn_slot(static_cast<int>(equipment_slot::armor));
        // An empty armour slot counts as level 0, which leaves any sheen to the skin.
        apply_armor_sheen(*body, armour.empty() ? 0 : armour.level, armour.id, worn);
    }
    const bool light = worn && worn->weapon_light;
    if (dressing.main_hand) dressing.main_hand->set_weapon_light(light);
    if (dressing.off_hand) dressing.off_hand->set_weapon_light(light);
}

// Reads window, cursor and camera at the moment of the call, so each step that needs the ray asks
// for a new one.
orv::ray pointer_ray(const game_context& game) {
    const auto window = game.engine.window();
    const auto input = window->input();
    const glm::vec2 size(static_cast<float>(window->width()), static_cast<float>(window->height()));
    const glm::vec2 pixel(static_cast<float>(input->cursor_x()), static_cast<float>(input->cursor_y()));
    return game.camera->screen_ray(pixel, size);
}

// Call once per game: a second call would add another event listener, and events would then be
// handled twice.
void wire_world_looks(game_context& game, world_looks& looks, world_session& session,
                      const status_materials& materials, mouse_cursors* cursors, const level_scene* townsfolk_models) {
    world_steps& steps = game.seams.world;
    // The closure reads game.terrain when asked for a height, so a terrain set later is used too.
    looks.effects.set_ground_height([&game](float x, float z) { return ground_height(game.terrain, x, z); });
    looks.aim.set_ground_height([&game](float x, float z) { return ground_height(game.terrain, x, z); });
    // The session only borrows these addresses, so looks must outlive the session's use of them.
    session.particles = &looks.particles;
    session.effects = &looks.effects;
    session.dressing.skin = &looks.skin;
    // Made before the listener is added, because the listener dereferences it on every event.
    looks.reactions = std::make_unique<world_reactions>(game.world, game.player, game.client, looks.particles,
                                                        game.terrain, looks.effects);
    // The one world-event listener: finished casts become their visuals, hits and deaths lines.
    game.events.add_listener([&looks](const world_event& event) { (*looks.reactions)(event); });
    step(steps, world_step::creatures) = [&game](float dt) { update_creatures(game, dt); };
    step(steps, world_step::target) = [&game, &looks](float dt) { update_target_ring(game, looks.ring, dt); };
    step(steps, world_step::aim_circle) = [&game, &looks](float) {
        update_aim_circle(game, looks.aim, pointer_ray(game));
    };
    step(steps, world_step::effects) = [&looks](float dt) { looks.effects.update(dt); };
    step(steps, world_step::cursor_and_outlines) = [&game, &looks, &session, cursors, townsfolk_models](float) {
        update_cursor_and_outlines(game, looks, session.level, cursors, townsfolk_models, pointer_ray(game));
    };
    step(steps, world_step::honour_line) = [&game](float) {
        // The log function is read from the seam at each call, so one attached after the wiring
        // still gets the lines.
        note_honour(game.state.last_honour, static_cast<std::int64_t>(game.client.honour()), game.seams.add_log_line);
    };
    step(steps, world_step::combat_summary) = [&game](float dt) {
        note_combat_summary(game.state, dt, game.seams.add_log_line);
    };
    // Goes to the panel steps rather than the world steps, and takes no dt.
    step(game.seams.panels, panel_step::overlays) = [&game, &session] { draw_world_overlays(game, session); };
    step(steps, world_step::spell_visuals) = [&game, &looks](float dt) { update_spell_visuals(game, looks, dt); };
    step(steps, world_step::equipment_visuals) = [&game, &looks, &session, &materials](float dt) {
        update_hero_looks(game, looks, materials, session.dressing, dt);
    };
}

}  // namespace quillmere
