#include "game/app/hero.hpp"

#include <cstdint>
#include <random>

#include "engine/core/orv.hpp"
#include "engine/core/printable.hpp"
#include "game/content/game_rules.hpp"
#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"
#include "game/content/looks.hpp"
#include "game/content/skills.hpp"
#include "game/content/skins.hpp"
#include "game/content/spell.hpp"
#include "game/content/spell_visuals.hpp"
#include "game/net/client.hpp"
#include "game/world/cast_bar.hpp"
#include "game/world/effects/held_item.hpp"
#include "game/world/effects/spell_particles.hpp"
#include "game/world/inventory.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "game/world/world_event.hpp"

namespace quillmere {

namespace {

constexpr int weapon_slot = 1;
constexpr int offhand_slot = 2;
constexpr int armour_slot = 3;

std::string worn_kind(const inventory& items, int slot) {
    const item_definition* item = find_item(items.worn_slot(slot).id);
    return item ? item_kind_name(item->kind) : "";
}

// One draw in [0, 1) from a generator seeded once from the system's random device.
float status_draw() {
    static std::mt19937 generator = [] {
        std::random_device device("default");
        return std::mt19937(device());
    }();
    const float u = static_cast<float>(generator()) * 0x1p-32f;
    return u >= 1.0f ? 0.99999994f : u;
}

std::string spell_school_text(const spell& s) {
    if (const skill* known = find_skill(s.id)) return known->spell.school;
    if (s.school == spell_school::fire) return "fire";
    if (s.school == spell_school::frost) return "frost";
    return "";
}

net::cast_effect cast_extras(const spell& s) {
    net::cast_effect extras;
    switch (s.effect) {
        case spell_effect::healing: extras.effect = 1; break;
        case spell_effect::status:
            extras = {2, static_cast<std::uint8_t>(s.status), s.status_seconds};
            break;
        case spell_effect::dispel: extras.effect = 3; break;
        case spell_effect::revive: extras.effect = 5; break;
        case spell_effect::leap:
        case spell_effect::fetch:
        case spell_effect::exchange: break;
        default:
            // Damage, close, drain and unknown effects roll once per cast for their status.
            if (s.status_seconds > 0.0f && s.status_chance > status_draw()) {
                extras.status_kind = static_cast<std::uint8_t>(s.status);
                extras.status_value = s.status_seconds;
            }
            break;
    }
    return extras;
}

std::uint32_t creature_server_id(const world_session& session, const std::shared_ptr<unit>& target) {
    if (!target) return 0;
    for (const auto& [id, creature] : session.monsters) {
        if (creature == target) return id;
    }
    return 0;
}

std::int32_t hero_server_id(const game_context& game) {
    const std::uint32_t id = game.client.my_unit_id();
    return id != 0 ? static_cast<std::int32_t>(id) : 1;
}

}  // namespace

void rehang_held_items(game_context& game, hero_dressing& dressing) {
    if (!game.player) return;
    dressing.weapon_kind = worn_kind(game.inventory, weapon_slot);
    dressing.offhand_kind = worn_kind(game.inventory, offhand_slot);
    const item_stack& weapon = game.inventory.worn_slot(weapon_slot);
    const item_stack& offhand = game.inventory.worn_slot(offhand_slot);
    if (dressing.main_hand) {
        dressing.main_hand->attach_with_grip(game.player->model_instance(),
                                             grip_for_item(dressing.outfit, equipment_slot::weapon, weapon.id));
    }
    if (dressing.off_hand) {
        dressing.off_hand->attach_with_grip(game.player->model_instance(),
                                            grip_for_item(dressing.outfit, equipment_slot::offhand, offhand.id));
    }
}

void update_player_outfit(game_context& game, hero_dressing& dressing) {
    if (!game.player) return;
    player& hero = *game.player;
    const character_class_id calling = game.state.class_id;
    const std::uint8_t tier = armour_look_tier(game.inventory.worn_slot(armour_slot));
    const std::string skin_model =
        skin_model_for_side(dressing.worn_skin, character_class_id_name(calling), faction_name(hero.faction()));
    if (tier == dressing.dressed_tier && skin_model == dressing.dressed_skin_model) return;
    dressing.dressed_tier = tier;
    dressing.dressed_skin_model = skin_model;
    if (!dressing.wardrobe) return;
    outfit dressed = dressing.wardrobe->dress(calling, hero.faction(), tier, skin_model);
    if (!dressed.model) return;
    dressing.player_model = dressed.model;
    const auto old_instance = hero.apply_look(dressed.model, dressed.character);
    if (old_instance) game.scene->remove_child(old_instance);
    game.scene->add_child(hero.model_instance());
    dressing.outfit = std::move(dressed);
    rehang_held_items(game, dressing);
}

void update_held_items(game_context& game, hero_dressing& dressing, float dt) {
    if (!game.player) return;
    if (worn_kind(game.inventory, weapon_slot) != dressing.weapon_kind ||
        worn_kind(game.inventory, offhand_slot) != dressing.offhand_kind) {
        rehang_held_items(game, dressing);
    }
    if (dressing.main_hand) {
        dressing.main_hand->set_item(game.inventory.worn_slot(weapon_slot));
        dressing.main_hand->update(dt);
    }
    if (dressing.off_hand) {
        dressing.off_hand->set_item(game.inventory.worn_slot(offhand_slot));
        dressing.off_hand->update(dt);
    }
}

bool make_local_player(game_context& game, world_session& session, faction side) {
    hero_dressing& dressing = session.dressing;
    const character_class_id calling = game.state.class_id;
    dressing.dressed_tier = armour_look_tier(game.inventory.worn_slot(armour_slot));
    const std::string side_name = faction_name(side);
    const std::string calling_name = character_class_id_name(calling);
    dressing.dressed_skin_model = skin_model_for_side(dressing.worn_skin, calling_name, side_name);
    outfit dressed;
    if (dressing.wardrobe) dressed = dressing.wardrobe->dress(calling, side, dressing.dressed_tier, dressing.dressed_skin_model);
    if (!dressed.model) {
        std::string wanted = dressing.dressed_skin_model;
        const class_look* look = find_class_look(calling_name);
        if (wanted.empty() && look) wanted = look_model_path(*look, side, dressing.dressed_tier);
        orv::log_error("quillmere-online: could not load the player model", wanted);
        return false;
    }
    dressing.player_model = dressed.model;
    game.player = std::make_shared<player>(calling, dressing.player_model, side, &dressed.character);
    game.scene->add_child(game.player->model_instance());
    player* hero = game.player.get();
    world* units = &game.world;
    hero->set_friend_test([units, hero](const unit& other) { return units->is_friendly(*hero, other); });
    game.inventory.set_owner(calling_name, base_attributes(calling_name, 1));
    dressing.outfit = dressed;
    rehang_held_items(game, dressing);
    return true;
}

void send_hero_cast(game_context& game, world_session& session, const spell& cast, const spell_target& target) {
    if (!game.player) return;
    player& hero = *game.player;
    spell s = cast;
    if (s.effect == spell_effect::damage || s.effect == spell_effect::close || s.effect == spell_effect::drain) {
        s.power *= game.inventory.weapon_element_factor(spell_school_text(s));
    }
    const auto avatar = std::dynamic_pointer_cast<remote_avatar>(target.unit);
    bool send = true;
    switch (s.effect) {
        case spell_effect::leap:
        case spell_effect::exchange:
            game.world.apply_spell(s, target, hero);
            send = false;
            break;
        case spell_effect::fetch:
            if (avatar) {
                game.client.send_cast_at_player(s.id, avatar->server_id(), s.power, net::cast_effect{4, 0, 0.0f});
            } else {
                game.world.apply_spell(s, target, hero);
            }
            send = false;
            break;
        case spell_effect::close: game.world.apply_spell(s, target, hero); break;
        default: break;
    }
    if (send) {
        const std::int32_t strikes = s.strikes < 1 ? 1 : s.strikes;
        float amount = s.power;
        if (s.scales) amount *= hero.attack();
        amount /= static_cast<float>(strikes);
        const net::cast_effect extras = cast_extras(s);
        const std::uint32_t creature = creature_server_id(session, target.unit);
        for (std::int32_t i = 0; i < strikes; ++i) {
            if (s.targeting == spell_targeting::ground_area) {
                game.client.send_cast_at_point(s.id, target.point, s.radius, amount, extras);
            } else if (creature != 0) {
                game.client.send_cast_at_monster(s.id, creature, amount, extras);
            } else if (avatar) {
                game.client.send_cast_at_player(s.id, avatar->server_id(), amount, extras);
            } else {
                game.client.send_cast_at_self(s.id, amount, extras);
            }
        }
    }
    world_event finished;
    finished.kind = world_event_kind::cast_finished;
    finished.source_id = hero.id();
    finished.target_id = target.unit ? target.unit->id() : 0;
    finished.spell = cast.id;
    finished.position = target.point;
    finished.radius = s.radius;
    game.events.publish(finished);
}

void install_hero_callbacks(game_context& game, world_session& session) {
    if (!game.player) return;
    player& hero = *game.player;
    if (game.seams.push_out_of_blockers) hero.set_collision_resolver(game.seams.push_out_of_blockers);
    hero.set_cast_progress_callback([&game, &session](const spell& s, float seconds) {
        const std::int32_t id = hero_server_id(game);
        if (session.particles) {
            if (seconds <= 0.0f) {
                session.particles->cancel_cast(id);
            } else if (const auto visual = cast_visual_for(s.id); visual && game.player) {
                session.particles->begin_cast(id, game.player->position(), *visual, seconds);
            }
        }
        game.client.send_casting(s.id, seconds);
    });
    hero.set_cast_callback(
        [&game, &session](const spell& s, const spell_target& target) { send_hero_cast(game, session, s, target); });
    hero.set_rest_callback([&game](bool seated) {
        game.client.send_rest(seated ? 1 : 0);
        if (game.seams.add_log_line) {
            game.seams.add_log_line(seated ? "you sit down to rest" : "you get up", glm::vec4(0.85f, 0.82f, 0.72f, 1.0f));
        }
    });
}

void log_cast_refusal(const player& hero, std::size_t slot, std::int32_t result) {
    if (result == static_cast<std::int32_t>(cast_result::started)) return;
    const spell* in_slot = hero.cast_bar().spell_in_slot(slot);
    orv::log_warning(in_slot ? orv::printable(in_slot->name) : std::string("slot"), ":", cast_result_name(result));
}

}  // namespace quillmere
