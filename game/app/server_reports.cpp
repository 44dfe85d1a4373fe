/*
 * Applies what the network client has decoded to the hero, the creatures, the other players and
 * the interface. apply_server_reports drains the client one kind of report at a time and passes
 * the entries to helpers, which change game objects directly or publish a world_event. Server ids
 * are not the ids of world units: session.monsters and session.avatars map one to the other. The
 * order matters: entering the world makes the hero that later steps place and heal, and world
 * events run before creature reports, because a death report drops the creature from the map those
 * events are resolved through.
 */
#include "game/app/server_reports.hpp"

#include <algorithm>
#include <cstdint>

#include "engine/core/orv.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/app/avatar_cast.hpp"
#include "game/app/bar_use.hpp"
#include "game/app/hero.hpp"
#include "game/app/log_colours.hpp"
#include "game/content/character_class.hpp"
#include "game/content/items.hpp"
#include "game/content/spell_visuals.hpp"
#include "game/net/client.hpp"
#include "game/ui/panels/chat_text.hpp"
#include "game/world/effects/effect_manager.hpp"
#include "game/world/effects/held_item.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "game/world/effects/spell_particles.hpp"
#include "game/world/level/level_paths.hpp"
#include "game/world/loot.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "game/world/world_event.hpp"

namespace quillmere {

namespace {

const glm::vec3 level_ring_colour{1.0f, 0.82f, 0.3f};
// Added to the window clock when a world announcement arrives; banner_until holds the resulting
// end time, not a duration.
constexpr double banner_seconds = 9.0;
constexpr std::uint8_t nearby_channel = 1;
constexpr std::uint8_t world_channel = 3;

// An id the item tables do not know is shown as it stands, so a log line is never left without a
// name.
std::string item_name(const std::string& id) {
    const item_definition* item = find_item(id);
    return item ? item->name : id;
}

// Unhooks everything that hangs on the hero before the pointer is let go. The model instance and
// the world entry are both reached through game.player, so reset comes after them, and the held
// items and the skin are detached first so that they do not stay bound to a model that is going
// away. Clearing level_name leaves no level on record for the hero that is gone.
void take_down_hero(game_context& game, world_session& session) {
    if (const auto instance = game.player->model_instance()) game.scene->remove_child(instance);
    game.world.remove(game.player);
    for (held_item* hand : {session.dressing.main_hand, session.dressing.off_hand}) {
        if (hand) hand->attach_with_grip(nullptr, hand_grip{});
    }
    if (session.dressing.skin) session.dressing.skin->detach();
    game.player.reset();
    session.level_name.clear();
}

// Runs once per entry reported by the client. The class is settled first, then a hero belonging to
// another character is taken down, then one is made if none is left, and only then is the level
// entered. Coming back with the same character name keeps the existing hero object and skips the
// whole making step.
void enter_world(game_context& game, world_session& session) {
    const net::character_summary& me = game.client.my_character();
    faction side = faction::humans;
    parse_faction(me.side, side);
    character_class_id calling = game.state.class_id;
    // The parse goes into a local copy, so a class name this build does not know leaves the class
    // already in game.state in force, and entry goes on after the error is logged.
    if (parse_character_class_id(me.calling, calling)) {
        game.state.class_id = calling;
    } else {
        orv::log_error("quillmere-online: the server says", printable(me.name), "is a", printable(me.calling),
                       "and this build has never heard of one");
    }
    // The name decides whether the hero can be reused. After take_down_hero the pointer is empty,
    // which is what lets the next condition build the new one.
    if (game.player && session.character_name != me.name) take_down_hero(game, session);
    if (!game.player && make_local_player(game, session, side)) {
        session.character_name = me.name;
        game.player->set_max_climb_slope(game.settings.max_climb_slope);
        install_hero_callbacks(game, session);
        game.world.add(game.player);
        orv::log_success("quillmere-online: playing", printable(me.name), "the",
                         character_class_id_name(game.state.class_id), "in", printable(game.client.level_name()));
    }
    session.level_name = game.client.level_name();
    // The world shows from here on, also when it could not be made whole: the menu is the way out.
    game.state.world_entered = true;
    if (!enter_level(game, session, session.level_name, "")) {
        orv::log_error("quillmere-online: the server put us in", printable(session.level_name),
                       "and there is no such level in", session.levels_folder);
        // world_entered is left set here. It falls back to false in apply_server_reports once the
        // client is no longer in the playing state.
        game.client.send_leave_world();
    }
}

// Handles both halves of a pile's life under the same loot_id: a drop creates it, and any other
// kind takes it away and then decides who is told. A pile may hold coins alone, since has_item
// needs both an item id and a count above zero.
void apply_loot(game_context& game, const net::loot_event& e) {
    const bool has_item = !e.item.empty() && e.count > 0;
    const std::uint32_t me = game.client.my_unit_id();
    if (e.kind == net::loot_dropped) {
        loot contents;
        if (has_item) contents.items.push_back(item_stack{e.item, e.count, e.item_level, 0});
        contents.coins = e.coins;
        game.loot.spawn_with_id(static_cast<std::int32_t>(e.loot_id), e.position, contents, e.unit_id == me);
        return;
    }
    // The pile goes whoever took it, so this comes before the checks on the taker, which only
    // choose the log lines.
    game.loot.take(static_cast<std::int32_t>(e.loot_id));
    if (e.unit_id != me) {
        if (!has_item) return;
        // Another player's pick-up is logged only when the taker is in the party, and only for
        // items: their coins are not mentioned.
        for (const net::party_member& member : game.client.party()) {
            if (member.unit_id != e.unit_id) continue;
            log_line(game, member.name + ": " + std::to_string(e.count) + " " + item_name(e.item), plain_colour);
            break;
        }
        return;
    }
    // Loot is handled after the step that sends the bags, so a flag left set here would send them
    // on the next frame. The server already knows of this pick-up, as it reported it.
    game.state.report_inventory = false;
    if (has_item) log_line(game, "+" + std::to_string(e.count) + " " + item_name(e.item), good_colour);
    if (e.coins > 0) log_line(game, "+" + std::to_string(e.coins) + " coins", good_colour);
}

// Another player is found in the avatars, not the world's list: a hidden one has left the list
// but keeps its unit, so what it does still has a source.
std::shared_ptr<unit> unit_for_server_id(const game_context& game, const world_session& session, std::uint32_t id) {
    // Id 0 stands for no unit. The hero's own id is tested before the maps and gives an empty
    // pointer while no hero exists, so callers must check the result.
    if (id == 0) return nullptr;
    if (id == game.client.my_unit_id()) return game.player;
    if (const auto found = session.monsters.find(id); found != session.monsters.end()) return found->second;
    if (const auto found = session.avatars.find(id); found != session.avatars.end()) return found->second.unit;
    return nullptr;
}

// Another player began a cast: its glow on the caster and its clip on the avatar.
void start_remote_cast(world_session& session, const net::server_event& e) {
    const auto found = session.avatars.find(e.source_id);
    if (found == session.avatars.end() || !found->second.model) return;
    avatar& caster = found->second;
    // The glow is optional, as a spell may have no cast visual, but the clip below starts either
    // way. The glow is filed under the server id, the same key cancel_cast gets when the cast
    // ends.
    if (const auto visual = cast_visual_for(e.text); visual && session.particles) {
        session.particles->begin_cast(static_cast<std::int32_t>(e.source_id), caster.model->position(), *visual,
                                      e.amount);
    }
    start_avatar_cast(caster, e.text, e.amount);
}

// Translates one server event into game terms. The world_event is filled in completely first; each
// case then corrects its kind, adds side effects, and either breaks to reach publish at the end or
// returns to keep the event from the listeners.
void apply_world_event(game_context& game, world_session& session, const net::server_event& e) {
    const auto source = unit_for_server_id(game, session, e.source_id);
    const auto target = unit_for_server_id(game, session, e.target_id);
    // The test for a hero comes first because an unknown unit is also an empty pointer: without
    // it, two empty pointers would compare equal and a stranger's hit would count as the hero's.
    const bool from_hero = game.player && source == game.player;
    const bool at_hero = game.player && target == game.player;
    world_event event;
    event.kind = world_event_kind::damaged;
    event.source_id = source ? source->id() : 0;
    event.target_id = target ? target->id() : 0;
    event.spell = e.text;
    event.amount = e.amount;
    event.position = e.position;
    event.radius = e.value;
    // A positive radius marks an area, and its reported position stands. Otherwise the event moves
    // to the target, or to the source if there is no target; with neither known, the reported
    // position is kept.
    if (event.radius <= 0.0f) {
        if (target) {
            event.position = target->position();
        } else if (source) {
            event.position = source->position();
        }
    }
    switch (e.kind) {
        case 0:
            // The hero's own finished cast is dropped here, so listeners hear of finished casts
            // from others only through this path.
            if (from_hero) return;
            event.kind = world_event_kind::cast_finished;
            break;
        case 1:
            // Being hit is tested first, so damage the hero does to itself counts as taken and not
            // as dealt. The kind is already damaged from the set-up above, which is why this case
            // does not assign one.
            if (at_hero) {
                game.player->take_damage(e.amount);
                game.state.damage_taken += e.amount;
            } else if (from_hero) {
                game.state.damage_dealt += e.amount;
            }
            if (const auto creature = std::dynamic_pointer_cast<monster>(source);
                creature && session.monsters.count(e.source_id) != 0) {
                creature->play_attack();
            }
            break;
        case 2: event.kind = world_event_kind::died; break;
        case 3:
            // The hero's own casts show through its cast callbacks.
            if (from_hero) return;
            // The amount tells the two halves of a cast apart: above zero it begins, zero or less
            // ends it. The end removes the glow at once but only flags the avatar, whose clip is
            // stopped elsewhere.
            if (e.amount > 0.0f) {
                start_remote_cast(session, e);
                return;
            }
            if (session.particles) session.particles->cancel_cast(static_cast<std::int32_t>(e.source_id));
            if (const auto found = session.avatars.find(e.source_id); found != session.avatars.end()) {
                found->second.cancel = true;
            }
            return;
        case 4:
            if (session.particles) session.particles->add_level_up(static_cast<std::int32_t>(e.source_id), event.position);
            if (session.effects) session.effects->add_expanding_ring(event.position, 5.0f, level_ring_colour, 1.4f);
            if (!from_hero) {
                for (const net::player_record& record : game.client.players()) {
                    if (record.unit_id != e.source_id) continue;
                    // The level arrives as a float; the cast to an integer makes 12.0 print as 12
                    // and not 12.000000.
                    log_line(game, record.name + " reached level " + std::to_string(static_cast<std::int64_t>(e.amount)),
                             plain_colour);
                }
            }
            return;
        case 5:
            // Only the running totals change for this kind: no health is touched and nothing is
            // published.
            if (at_hero) {
                game.state.damage_taken += e.amount;
            } else if (from_hero) {
                game.state.damage_dealt += e.amount;
            }
            return;
        default: return;
    }
    game.events.publish(event);
}

// Brings the hero in line with the health the server holds, after this frame's world events, so
// the server's number overrides whatever take_damage left behind.
void apply_hero_health(game_context& game) {
    if (!game.player) return;
    player& hero = *game.player;
    hero.statuses() = game.client.my_statuses();
    const float most = game.client.my_health_max();
    // Without a positive maximum there is nothing to apply, and the division in the revive step
    // would have no valid divisor. The statuses above are copied even so.
    if (most <= 0.0f) return;
    const float health = game.client.my_health();
    // Revival needs a fraction: 30 of 120 revives at 0.25. The new maximum is set before the
    // health, so a raised health is not measured against the old limit.
    if (!hero.is_alive() && health > 0.0f) hero.revive(health / most);
    hero.set_max_health(most);
    // A drop must exceed 0.01 to get the hero up, so going from 80 to 79.995 leaves a seated hero
    // seated.
    if (health < hero.health() - 0.01f) hero.stand_up();
    hero.set_health(health);
}

void apply_chat(game_context& game, world_session& session, const net::chat_line& line, double now) {
    game.seams.chat.add_line(line);
    const std::string plain = flatten_chat_text(line.text);
    // A banner needs a world line without a sender that flattening leaves unchanged, so a line
    // carrying markup goes to the chat window only.
    if (line.channel == world_channel && line.sender.empty() && plain == line.text) {
        session.banner_text = line.text;
        game.state.banner_until = now + banner_seconds;
    } else if (line.channel == nearby_channel && !line.sender.empty()) {
        // Bubbles are keyed by speaker, so a new line replaces the old one and starts its time
        // afresh.
        session.speech_bubbles[line.sender] = speech_bubble{plain, now + speech_bubble_seconds(plain)};
    }
}

// x and z on the map; the reported y is a height above the ground.
glm::vec3 creature_position(const game_context& game, const net::monster_event& e) {
    glm::vec3 p = e.position;
    // With the ground at 12, a reported 1.5 gives 13.5, while a reported -0.5 is held at 0 and
    // gives 12. Without a terrain the reported y is used as it came.
    if (game.terrain) p.y = game.terrain->height_at(p.x, p.z) + std::max(e.position.y, 0.0f);
    return p;
}

void take_down_creature(game_context& game, world_session& session, std::uint32_t id) {
    const auto found = session.monsters.find(id);
    if (found == session.monsters.end()) return;
    if (const auto instance = found->second->model_instance()) game.scene->remove_child(instance);
    game.world.remove(found->second);
    session.monsters.erase(found);
}

// Kind 0 creates a creature; the other kinds need one already in session.monsters and are ignored
// for an unknown id, which includes one whose death was reported earlier.
void apply_creature(game_context& game, world_session& session, const net::monster_event& e) {
    if (e.kind == 0) {
        // A repeated spawn replaces the old creature. emplace does not overwrite an existing key,
        // so without this the new creature would stand in the world with no server id leading to
        // it.
        take_down_creature(game, session, e.monster_id);
        const glm::vec3 where = creature_position(game, e);
        const level_monster_slot* slot = find_monster_slot(session.level, e.creature, e.slot);
        const auto creature = spawn_monster(session.spawner, e.creature, where, slot, e.slot, e.max_health);
        if (!creature) return;
        creature->set_server_position(where, e.facing);
        creature->set_health(e.health);
        creature->set_level_and_elite(e.level, e.elite);
        session.monsters.emplace(e.monster_id, creature);
        return;
    }
    const auto found = session.monsters.find(e.monster_id);
    if (found == session.monsters.end()) return;
    const std::shared_ptr<monster> creature = found->second;
    switch (e.kind) {
        case 1: creature->set_server_position(creature_position(game, e), e.facing); break;
        case 2: {
            creature->set_health(e.health);
            // Health is set in any case, but only a positive amount counts as a hit. A mere
            // correction of the health gives no damage event.
            if (e.amount <= 0.0f) break;
            if (e.source_id != 0 && e.source_id == game.client.my_unit_id()) game.state.damage_dealt += e.amount;
            world_event hurt;
            hurt.kind = world_event_kind::damaged;
            hurt.target_id = creature->id();
            hurt.amount = e.amount;
            hurt.position = creature->head_position();
            game.events.publish(hurt);
            break;
        }
        case 3: {
            creature->set_health(0.0f);
            world_event died;
            died.kind = world_event_kind::died;
            died.target_id = creature->id();
            died.position = creature->position();
            game.events.publish(died);
            // The creature stays in the world until its death has played.
            session.monsters.erase(found);
            break;
        }
        case 4: creature->statuses() = e.statuses; break;
        default: break;
    }
}

}  // namespace

// The length is counted in bytes: 50 bytes give 6 seconds, 10 give 3.6 and are raised to 4, and
// 200 give 15 and are cut to 10.
double speech_bubble_seconds(const std::string& plain_text) {
    return std::clamp(static_cast<double>(plain_text.size()) * 0.06 + 3.0, 4.0, 10.0);
}

void apply_server_reports(game_context& game, world_session& session, double now) {
    net::client& client = game.client;
    // Cleared before the entry is handled, because enter_world sets the flag again.
    if (client.state() != net::connection_state::playing) game.state.world_entered = false;
    if (client.take_entered_world()) enter_world(game, session);

    // The server's bags replace the game's whole copy, and the pending report is dropped so that
    // the next step does not send them straight back.
    if (client.take_inventory_changed()) {
        game.inventory = client.inventory();
        game.state.report_inventory = false;
        orv::log_success("carrying", game.inventory.used_bag_slots(), "things and", game.inventory.coins(), "coins");
    }
    if (game.state.report_inventory) {
        client.send_report_inventory(game.inventory);
        game.state.report_inventory = false;
    }
    auto& queues = session.queues;
    client.take_loot_events(queues.loot);
    for (const net::loot_event& e : queues.loot) apply_loot(game, e);

    std::uint64_t gained = 0;
    std::uint64_t total = 0;
    client.take_experience(gained, total);
    if (gained > 0) log_line(game, "+" + std::to_string(gained) + " experience", good_colour);

    const std::string travel = client.take_travel_target();
    // The name is recorded before the level is loaded, so a repeated report of the same target
    // does nothing, even after a failed load.
    if (!travel.empty() && travel != session.level_name) {
        session.level_name = travel;
        if (!enter_level(game, session, travel, "")) {
            orv::log_error("quillmere-online: the server moved us to", printable(travel), "and there is no such level");
        }
    }

    // A placement's second number is the hero's facing.
    client.take_area_effects(queues.placements);
    // Placements follow travel, so they apply in the new level. With several in one frame the last
    // one wins. The camera gets its new target before snap, or it would jump to the old place.
    for (const net::area_effect& placed : queues.placements) {
        if (!game.player) break;
        game.player->set_position(placed.position);
        game.player->set_facing(placed.radius);
        game.camera->set_target(game.player->position());
        game.camera->snap();
    }

    client.take_world_events(queues.world);
    for (const net::server_event& e : queues.world) apply_world_event(game, session, e);
    apply_hero_health(game);
    for (const net::player_record& record : client.players()) {
        const auto found = session.avatars.find(record.unit_id);
        if (found != session.avatars.end() && found->second.unit) found->second.unit->statuses() = record.statuses;
    }
    client.take_chat(queues.chat);
    for (const net::chat_line& line : queues.chat) apply_chat(game, session, line, now);
    client.take_monster_events(queues.monsters);
    for (const net::monster_event& e : queues.monsters) apply_creature(game, session, e);

    float effect_value = 0.0f;
    const std::string effect_item = client.take_announcement(effect_value);
    // An empty or unknown item id yields a null pointer and skips the effect.
    if (const item_definition* item = effect_item.empty() ? nullptr : find_item(effect_item)) {
        apply_drink(game, *item, effect_value);
    }
}

}  // namespace quillmere
