/*
 * Turns the use of a bar slot into a drink or a cast. use_bar_slot tries the slot's item as a
 * drink first, then its spell, checking arrows, weapons and target before the hero tries to cast;
 * a ground spell with reach only arms its slot. drink_item merely asks the server, and apply_drink
 * later restores the mana and writes the log line. The armed slot and the drink cooldown are kept
 * in the game state.
 */
#include "game/app/bar_use.hpp"

#include <cmath>

#include "engine/core/orv.hpp"
#include "game/app/hero.hpp"
#include "game/app/log_colours.hpp"
#include "game/content/items.hpp"
#include "game/net/client.hpp"
#include "game/world/inventory.hpp"
#include "game/world/player.hpp"
#include "game/world/status_kind.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

constexpr float drink_cooldown_seconds = 1.0f;
constexpr float self_cast_range = 1.0f;

// Whether the hero's target is one this spell is meant for.
bool target_suits(const world& units, const player& hero, const unit& target, const spell& s) {
    // Healing, fetching and dispelling pass for any target here. A status needs a hostile target
    // only if it is harmful, and effects not named need one too.
    switch (s.effect) {
        case spell_effect::revive: return units.may_assist(hero, target);
        case spell_effect::healing:
        case spell_effect::fetch:
        case spell_effect::dispel: return true;
        case spell_effect::status: return !is_harmful_status(s.status) || units.is_hostile(hero, target);
        default: return units.is_hostile(hero, target);
    }
}

}  // namespace

bool is_drink(const item_definition& item) {
    // A status makes a drink only if it lasts: with zero seconds and no health or mana the item is
    // not one.
    return item.drink.health > 0.0f || item.drink.mana > 0.0f || (item.drink.has_status && item.drink.seconds > 0.0f);
}

void log_cast_refusal(const player& hero, std::size_t slot, cast_result result) {
    // The conversion picks the integer overload; without it this function would call itself
    // without end.
    log_cast_refusal(hero, slot, static_cast<std::int32_t>(result));
}

void use_bar_slot(game_context& game, std::size_t slot) {
    if (!game.player) return;
    player& hero = *game.player;
    const bar_slots& shown = game.state.shown_bar;
    if (slot < shown.size() && !shown[slot].empty()) {
        // An item that is not a drink falls through to the spell in the same slot.
        if (const item_definition* item = find_item(shown[slot]); item && is_drink(*item)) {
            drink_item(game, shown[slot]);
            return;
        }
    }
    const spell* s = hero.cast_bar().spell_in_slot(slot);
    if (!s) return;
    if (s->needs_arrow && game.inventory.count("arrow", 0) < 1) {
        log_line(game, "no arrows left", plain_colour);
        return;
    }
    if (s->two_blades && !game.inventory.is_dual_wielding()) {
        log_line(game, "that needs a dagger in each hand", plain_colour);
        return;
    }
    if (!game.inventory.weapon_kind_is(s->weapon)) {
        log_line(game, "that needs a " + s->weapon + " in hand", plain_colour);
        return;
    }
    // A ground spell of range 8 waits in armed_slot for a place; one of range 1 goes on and is
    // cast at the hero's own position.
    if (s->targeting == spell_targeting::ground_area && s->range > self_cast_range) {
        game.state.armed_slot = static_cast<std::int32_t>(slot);
        return;
    }
    if (s->targeting == spell_targeting::single_target) {
        // Having no target is not refused here; that case is left to try_cast.
        if (const auto target = hero.target(); target && !target_suits(game.world, hero, *target, *s)) {
            log_cast_refusal(hero, slot, cast_result::wrong_target);
            return;
        }
    }
    log_cast_refusal(hero, slot, hero.try_cast(slot, hero.position()));
}

void drink_item(game_context& game, const std::string& item_id) {
    const item_definition* item = find_item(item_id);
    if (!item || !is_drink(*item)) return;
    if (game.inventory.count(item_id, 0) <= 0) {
        log_line(game, "none left", plain_colour);
        return;
    }
    // Checked after the count, so an empty supply is reported even during the cooldown, while a
    // press that is merely too early is ignored silently.
    if (game.state.drink_cooldown > 0.0f) return;
    if (item->drink.has_status && game.player && game.player->statuses().has_beneficial_named(item_id)) {
        log_line(game, "you already have that -- take it off first", plain_colour);
        return;
    }
    // The bag changes when the server's inventory and effect reports come back.
    game.client.send_use_item(item_id);
    // Starts on sending, not on the server's answer, so quick presses do not send the request
    // again.
    game.state.drink_cooldown = drink_cooldown_seconds;
}

// value is the health figure for the log text only; this function does not change the hero's
// health.
void apply_drink(game_context& game, const item_definition& item, float value) {
    if (!game.player) return;
    player& hero = *game.player;
    float gained_mana = 0.0f;
    if (item.drink.mana > 0.0f) {
        const float before = hero.mana();
        // The drink's mana is a share of the maximum: 0.25 with a maximum of 200 asks for 50. The
        // log shows the measured difference, so if only 20 were gained it says +20.
        hero.restore_mana(item.drink.mana * hero.max_mana());
        gained_mana = hero.mana() - before;
    }
    std::string text;
    if (item.drink.health > 0.0f) text = "+" + std::to_string(std::lround(value)) + " hp";
    if (item.drink.mana > 0.0f) {
        if (!text.empty()) text += ", ";
        text += "+" + std::to_string(std::lround(gained_mana)) + " mana";
    }
    log_line(game, text.empty() ? item.name : text + " (" + item.name + ")", good_colour);
}

}  // namespace quillmere
