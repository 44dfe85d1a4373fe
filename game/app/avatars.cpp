/*
 * Keeps the avatars in step with the client's player records. update_avatars first drops avatars
 * whose player is no longer listed, then makes or remakes what is needed and updates each one from
 * its record. A new avatar gets its model in the scene and its unit in the world, and its items
 * are hung by the update that follows in the same frame. Within an update the order matters: gear
 * may replace the model, the cast is handled before the motion clip, and visibility comes after
 * both. The cast fields of the avatar are shared with the casting code, which fills them when a
 * cast begins.
 */
#include "game/app/avatars.hpp"

#include <algorithm>

#include "engine/core/orv.hpp"
#include "engine/core/printable.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "game/app/avatar_cast.hpp"
#include "game/app/status_looks.hpp"
#include "game/content/looks.hpp"
#include "game/content/skins.hpp"
#include "game/content/wardrobe.hpp"
#include "game/net/client.hpp"
#include "game/world/effects/held_item.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

constexpr std::int32_t avatar_render_layer = 3;

// A change in one of these three makes the avatar anew; changes of armour, skin or held items go
// through redress instead.
std::string look_key(const net::player_record& r) { return r.name + "/" + r.calling + "/" + r.side; }

character_class_id calling_of(const net::player_record& r) {
    character_class_id id = character_class_id::magician;
    // Set again on failure so the result does not depend on what the parser left in id.
    if (!parse_character_class_id(r.calling, id)) id = character_class_id::magician;
    return id;
}

std::uint8_t armour_tier(const net::player_record& r) {
    return armour_look_tier(item_stack{r.look_armour, 1, r.look_armour_level, 0});
}

bool listed(const net::client& client, std::uint32_t id) {
    return std::any_of(client.players().begin(), client.players().end(),
                       [id](const net::player_record& r) { return r.unit_id == id; });
}

// The map entry is erased last because the removals still read it. The caller's iterator is
// invalid afterwards.
void take_down(game_context& game, avatar_map& avatars, avatar_map::iterator entry) {
    if (entry->second.model) game.scene->remove_child(entry->second.model);
    game.world.remove(entry->second.unit);
    avatars.erase(entry);
}

void place(avatar& shown, const net::player_record& r) {
    shown.model->set_position(r.shown_position);
    shown.model->set_rotation(glm::vec3(0.0f, r.shown_facing, 0.0f));
}

// Grips depend on the item as well as the outfit, and the holders must be tied to the present
// model, so this runs again after each gear change.
void attach_holders(avatar& shown, const net::player_record& r) {
    shown.main_hand->attach_with_grip(std::shared_ptr(shown.model),
                                      grip_for_item(shown.outfit, equipment_slot::weapon, r.look_item_1));
    shown.off_hand->attach_with_grip(std::shared_ptr(shown.model),
                                     grip_for_item(shown.outfit, equipment_slot::offhand, r.look_item_2));
}

void carry_items(avatar& shown, const net::player_record& r) {
    // An empty item id becomes a stack of zero, which leaves the hand empty.
    shown.main_hand->set_item(item_stack{r.look_item_1, r.look_item_1.empty() ? 0 : 1, r.look_item_1_level, 0});
    shown.off_hand->set_item(item_stack{r.look_item_2, r.look_item_2.empty() ? 0 : 1, r.look_item_2_level, 0});
}

bool make_avatar(game_context& game, avatar_map& avatars, const avatar_makers& makers, net::player_record& r) {
    faction side = faction::humans;
    if (!parse_faction(r.side, side)) {
        side = faction::humans;
        orv::log_error("quillmere-online:", orv::printable(r.name), "is on a side this build has never heard of:",
                       r.side.empty() ? std::string("(nothing)") : orv::printable(r.side));
    }
    const character_class_id calling = calling_of(r);
    const std::uint8_t tier = armour_tier(r);
    const std::string skin_model = skin_model_for_side(r.skin, r.calling, faction_name(side));
    outfit dressed = makers.wardrobe.dress(calling, side, tier, skin_model);
    // Nothing has been added to the scene or world yet, so there is nothing to undo.
    if (!dressed.model) return false;

    avatar shown;
    shown.model = dressed.model->make_gltf_instance();
    shown.look = dressed.character;
    shown.look_key = look_key(r);
    shown.dressed_tier = tier;
    shown.dressed_skin_model = skin_model;
    // Moved only now, because the lines above still read the model and character from it.
    shown.outfit = std::move(dressed);
    shown.model->set_scale(glm::vec3(shown.look.scale));
    shown.model->animator()->play(shown.look.clips.idle, true);
    game.scene->add_child(shown.model);
    shown.model->set_render_layer(avatar_render_layer);
    // A record without a maximum health yet gets 1, so the unit does not start with a maximum of
    // zero.
    shown.unit = std::make_shared<remote_avatar>(r.unit_id, r.name, side, r.max_health > 0.0f ? r.max_health : 1.0f);
    game.world.add(shown.unit);
    shown.main_hand = std::make_unique<held_item>(std::shared_ptr(game.scene), game.assets_root);
    shown.off_hand = std::make_unique<held_item>(std::shared_ptr(game.scene), game.assets_root);
    shown.main_hand->attach_with_grip(std::shared_ptr(shown.model), shown.outfit.weapon_grip);
    shown.off_hand->attach_with_grip(std::shared_ptr(shown.model), shown.outfit.offhand_grip);
    shown.skin = std::make_unique<skin_effects>(game.scene);
    const std::string class_name = character_class_of(calling).name;
    avatars.insert_or_assign(r.unit_id, std::move(shown));
    r.gear_changed = true;  // the update hangs the items at once
    orv::log_success("quillmere-online:", orv::printable(r.name), "(", orv::printable(r.side), class_name, ") is here");
    return true;
}

// The body is replaced only when the armour tier or skin model differs; swapping a weapon under
// the same armour only rehangs the items. If the wardrobe has no model for the new look, the old
// body and its dressed_ values stay, so the next gear change tries again.
void redress(game_context& game, avatar& shown, const avatar_makers& makers, const net::player_record& r) {
    // Taken from the unit, where an unknown side has already been settled as humans; a changed
    // side would have remade the avatar.
    const faction side = shown.unit->faction();
    const std::uint8_t tier = armour_tier(r);
    const std::string skin_model = skin_model_for_side(r.skin, r.calling, faction_name(side));
    if (tier != shown.dressed_tier || skin_model != shown.dressed_skin_model) {
        outfit dressed = makers.wardrobe.dress(calling_of(r), side, tier, skin_model);
        if (dressed.model) {
            game.scene->remove_child(shown.model);
            shown.model = dressed.model->make_gltf_instance();
            shown.look = dressed.character;
            shown.model->set_scale(glm::vec3(shown.look.scale));
            place(shown, r);
            // A hidden avatar's new model stays out of the scene until update_avatar shows it
            // again.
            if (!shown.hidden) game.scene->add_child(shown.model);
            shown.model->set_render_layer(avatar_render_layer);
            shown.dressed_tier = tier;
            shown.dressed_skin_model = skin_model;
            shown.outfit = std::move(dressed);
            // The new model has its own animator with no motion clip started, so the clip must be
            // chosen again, and the cast that ran on the old one is dropped.
            shown.cancel = true;
            shown.cast_hold = 0.0f;
            shown.layer_playing = false;
        }
    }
    attach_holders(shown, r);
    if (!shown.hidden) carry_items(shown, r);
}

void play_motion(avatar& shown, const net::player_record& r) {
    // Without this return the clip would start again every frame and never get past its beginning.
    // It also lets a whole-body cast run on while the movement stays the same.
    if (r.movement == shown.motion_state && !shown.cancel) return;
    shown.cancel = false;
    const auto animator = shown.model->animator();
    // A whole-body cast may have left its own speed on the animator.
    animator->set_speed(1.0f);
    const auto motion = static_cast<avatar_motion>(r.movement);
    bool played = false;
    // Death wins over the stun, and a look without a stunned clip falls through to the ordinary
    // motion clip.
    if (shown.stunned && motion != avatar_motion::dead && !shown.look.clips.stunned.empty()) {
        played = animator->play(shown.look.clips.stunned, true);
    }
    if (!played) {
        // Hit and death play once; looped, a dead body would keep falling.
        const bool once = motion == avatar_motion::hit || motion == avatar_motion::dead;
        animator->play(motion_clip(shown.look, r.movement), !once);
    }
    shown.motion_state = r.movement;
}

void update_avatar(game_context& game, avatar& shown, const avatar_makers& makers, net::player_record& r, float dt) {
    remote_avatar& body = *shown.unit;
    place(shown, r);
    body.set_position(r.shown_position);
    if (r.max_health > 0.0f) {
        body.set_max_health(r.max_health);
        // The unit is revived before its health is set, with the share it has left: 30 of 120
        // gives 0.25.
        if (!body.is_alive() && r.health > 0.0f) body.revive(r.health / r.max_health);
        body.set_health(r.health);
    }
    if (r.gear_changed) {
        redress(game, shown, makers, r);
        r.gear_changed = false;
    }
    const bool stunned = body.statuses().has(status_kind::stunned);
    if (stunned != shown.stunned) {
        shown.stunned = stunned;
        // The movement state may not have changed, so play_motion has to be told to swap the clip.
        shown.cancel = true;
    }
    if (shown.cast_hold > 0.0f) {
        shown.cast_hold -= dt;
        // A caster that starts to walk keeps casting with its arms.
        const bool moving = r.movement == static_cast<std::uint8_t>(avatar_motion::walking) ||
                            r.movement == static_cast<std::uint8_t>(avatar_motion::running);
        // This has to come before play_motion, which copies the movement into motion_state and so
        // would hide that the walk has just begun.
        if (shown.layered && !shown.layer_playing && moving && r.movement != shown.motion_state) {
            // The layer starts at the time the body clip has reached, so the arms carry on with
            // the cast instead of beginning it again.
            play_avatar_cast_clip(shown, shown.model->animator()->time());
        }
        // Death ends the cast at once, even with hold time left, so the arms do not go on casting
        // over the death clip.
        if (shown.cast_hold <= 0.0f || r.movement == static_cast<std::uint8_t>(avatar_motion::dead)) {
            shown.cast_hold = 0.0f;
            if (shown.layer_playing) {
                shown.layer_playing = false;
                shown.model->animator()->stop_layer();
            }
        }
    }
    play_motion(shown, r);

    const bool in_party = std::any_of(game.client.party().begin(), game.client.party().end(),
                                      [&r](const net::party_member& m) { return m.unit_id == r.unit_id; });
    const bool hidden = body.statuses().has(status_kind::hidden);
    const bool hero_sees = game.player && game.player->statuses().has(status_kind::seeing);
    // A hidden player is still drawn, with the see-through look, for party members and for a hero
    // with the seeing status; for others it leaves the scene.
    const bool see_through = hidden && (in_party || hero_sees);
    const bool hidden_from_hero = hidden && !see_through;
    const auto look = status_material_for(makers.materials, body.statuses(), see_through);
    shown.model->set_material(look);
    shown.main_hand->set_material(std::shared_ptr(look));
    shown.off_hand->set_material(std::shared_ptr(look));

    // Acts only on a change, so the model and unit are not added or removed again each frame.
    if (hidden_from_hero != shown.hidden) {
        shown.hidden = hidden_from_hero;
        if (shown.hidden) {
            game.scene->remove_child(shown.model);
            shown.main_hand->set_item(item_stack{});
            shown.off_hand->set_item(item_stack{});
            // The hero must not keep aiming at a unit that is leaving the world.
            if (game.player && game.player->target() == shown.unit) game.player->set_target(nullptr);
            game.world.remove(shown.unit);
        } else {
            game.scene->add_child(shown.model);
            carry_items(shown, r);
            game.world.add(shown.unit);
        }
    }
    shown.main_hand->update(dt);
    shown.off_hand->update(dt);

    const skin* worn = find_skin_for_side(r.skin, r.calling, faction_name(body.faction()));
    // Attached each frame, so the effects follow a model that redress has replaced. worn may be
    // null when no skin is found.
    shown.skin->attach(shown.model, worn);
    // The effects go off for a hidden player even when the hero can see through it.
    shown.skin->set_enabled(!hidden && !shown.hidden);
    shown.skin->update(dt);
    apply_armor_sheen(*shown.model, r.look_armour_level, r.look_armour, worn);
    const bool light = worn && worn->weapon_light;
    shown.main_hand->set_weapon_light(light);
    shown.off_hand->set_weapon_light(light);
}

}  // namespace

const std::string& motion_clip(const character_class& look, std::uint8_t motion) {
    const animation_set& clips = look.clips;
    // A motion number outside the enum, such as 9, keeps the idle clip. The result refers into
    // look, so it is valid only as long as look is.
    const std::string* name = &clips.idle;
    switch (static_cast<avatar_motion>(motion)) {
        case avatar_motion::walking: name = &clips.walk; break;
        case avatar_motion::running: name = &clips.run; break;
        case avatar_motion::hit: name = &clips.hit; break;
        case avatar_motion::dead: name = &clips.death; break;
        case avatar_motion::resting: name = &clips.rest; break;
        default: break;
    }
    return name->empty() ? clips.idle : *name;
}

void update_avatars(game_context& game, avatar_map& avatars, const avatar_makers& makers, float dt) {
    for (auto entry = avatars.begin(); entry != avatars.end();) {
        // Taken before take_down erases the entry; erasing from a std::map leaves the other
        // iterators valid.
        const auto next = std::next(entry);
        if (!listed(game.client, entry->first)) {
            take_down(game, avatars, entry);
            orv::log_success("quillmere-online: somebody left");
        }
        entry = next;
    }
    for (net::player_record& r : game.client.players()) {
        auto found = avatars.find(r.unit_id);
        if (found != avatars.end() && found->second.look_key != look_key(r)) {
            take_down(game, avatars, found);
            found = avatars.end();
        }
        if (found == avatars.end()) {
            // The player stays out of the map, so making the avatar is tried again next frame.
            if (!make_avatar(game, avatars, makers, r)) continue;
            found = avatars.find(r.unit_id);
        }
        update_avatar(game, found->second, makers, r, dt);
    }
}

}  // namespace quillmere
