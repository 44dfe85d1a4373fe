/*
 * Converts an action bar of skill and item ids to one comma-joined line and back, edits its slots,
 * and words spells and cast results for the player. The caller owns the bar and passes it in each
 * time; nothing is remembered here between calls. Refreshing the bar before adding new skills lets
 * a successor inherit the slot of the skill it replaces, whereas in the other order it can land in
 * a free slot while the old slot is emptied. A description is put together from clauses in a fixed
 * order, and the format functions give its amounts one common look.
 */
#include "game/content/action_bar.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "game/content/items.hpp"

namespace quillmere {

namespace {

// Pads a short bar with empty entries and cuts a long one, so that code after it may step a whole
// page into the bar without running past the end.
void fit_to_bar(bar_slots& bar) { bar.resize(bar_slot_count); }

bool is_known(const std::vector<std::string>& known, const std::string& id) {
    return std::find(known.begin(), known.end(), id) != known.end();
}

// Words a status that is the spell's main effect. Most kinds read power as a fraction, so might
// with 0.25 gives "+25% attack"; a status with no wording here is shown by its raw name.
std::string status_phrase(const skill_spell& s) {
    const std::string& status = s.status;
    if (status == "might") return "+" + format_percent(s.power) + " attack";
    if (status == "hastened") return "+" + format_percent(s.power) + " speed";
    if (status == "guarded") return "takes " + format_percent(s.power) + " less damage";
    if (status == "frailty") return "takes " + format_percent(s.power) + " more damage";
    if (status == "hobbled") return "slows by " + format_percent(s.power);
    if (status == "stunned") return "stuns";
    if (status == "hidden") return "hidden";
    if (status == "seeing") return "reveals the hidden";
    if (status == "encased") return "sealed in ice";
    if (status == "taunted") return "monsters fight only you";
    if (status == "unfaltering") return "cannot fall below 1 health";
    if (status == "evasive") return format_percent(s.power) + " of blows miss";
    if (status == "ward") {
        if (!s.share_of_their_health) return "absorbs " + format_number(s.power) + " damage";
        // The narrow band around 1 absorbs float rounding, so a full share is put in words instead
        // of as "100%"; a share of 0.5 falls through to "a barrier of 50% of your health".
        if (s.power >= 0.999f && s.power <= 1.001f) return "a barrier as strong as your whole health";
        return "a barrier of " + format_percent(s.power) + " of your health";
    }
    if (status == "affliction") return format_power(s.power, s.scales, s.share_of_their_health) + " every second";
    if (status == "renewal") {
        std::string amount;
        if (s.share_of_their_health) {
            amount = format_percent(s.power) + " of their health";
        } else if (s.scales) {
            amount = format_percent(s.power) + " of attack";
        } else {
            amount = format_number(s.power) + " health";
        }
        return amount + " back every second";
    }
    return status;
}

// Words the spell's main effect. An empty area stands for a spell without an area wording, so each
// branch adds its "everything" or "everybody" part only when describe_skill has built one.
std::string main_clause(const skill_spell& s, const std::string& area) {
    const std::string power = format_power(s.power, s.scales, s.share_of_their_health);
    const std::string& effect = s.effect;
    if (effect == "damage") {
        std::string clause = power;
        if (s.strikes > 1) clause += " in " + std::to_string(s.strikes) + " blows";
        if (!area.empty()) clause += " to everything " + area;
        return clause;
    }
    if (effect == "healing") {
        std::string clause;
        if (s.share_of_their_health) {
            clause = "restores " + format_percent(s.power) +
                     (s.targeting == "self" ? " of your health" : " of their health");
        } else if (s.scales) {
            clause = "restores health equal to " + format_percent(s.power) + " of attack";
        } else {
            clause = "restores " + format_number(s.power) + " health";
        }
        if (!area.empty()) clause += " to everybody of yours " + area;
        return clause;
    }
    if (effect == "status") {
        std::string clause;
        // The phrases of status_phrase fit a single target, so the kinds that read badly with "to
        // everything" behind them get their own sentence for an area.
        if (area.empty()) {
            clause = status_phrase(s);
        } else if (s.status == "stunned") {
            clause = "stuns everything " + area;
        } else if (s.status == "hobbled") {
            clause = "slows everything " + area + " by " + format_percent(s.power);
        } else if (s.status == "taunted") {
            clause = "monsters " + area + " fight only you";
        } else {
            clause = status_phrase(s) + " to everything " + area;
        }
        return clause + ", for " + format_seconds(s.status_seconds);
    }
    if (effect == "dispel") {
        // For a dispel, power is a count of effects, not an amount of health or a fraction.
        std::string clause = "removes up to " + format_number(s.power) + " harmful effects";
        if (!area.empty()) clause += " from everybody of yours " + area;
        return clause;
    }
    if (effect == "drain") return power + ", and you keep " + format_percent(s.keeps) + " of it as health";
    if (effect == "leap") return format_number(s.power) + " units forward";
    if (effect == "close") return "leaps to them from up to " + format_number(s.range) + " units, then " + power;
    if (effect == "fetch") return "brings a party member to you";
    if (effect == "exchange") return "spends " + format_percent(s.power) + " of your mana, restores all your health";
    if (effect == "revive") return "offers to raise the dead";
    return effect;
}

// Words a status that comes on top of another main effect, using status_power because power
// belongs to the main clause. Status spells return empty since main_clause has already named
// theirs. Each tail starts with its own space: a stun of 2 seconds at a chance of 0.3 gives " and,
// 30% of the time, stuns for 2s".
std::string secondary_status(const skill_spell& s) {
    if (s.effect == "status" || s.effect == "dispel" || s.status_seconds <= 0.0f) return {};
    std::string tail;
    if (s.status == "stunned") {
        tail = " stuns for " + format_seconds(s.status_seconds);
    } else if (s.status == "hobbled") {
        tail = " slows by " + format_percent(s.status_power) + " for " + format_seconds(s.status_seconds);
    } else if (s.status == "frailty") {
        tail = " they take " + format_percent(s.status_power) + " more for " + format_seconds(s.status_seconds);
    } else {
        return {};
    }
    // A chance of 0.999 or more counts as certain and is not mentioned.
    const std::string chance = s.status_chance < 0.999f ? ", " + format_percent(s.status_chance) + " of the time," : "";
    return " and" + chance + tail;
}

}  // namespace

// Empty slots still get their comma, which is what preserves positions: "a", empty, "b" becomes
// "a,,b". Ids must therefore not contain a comma themselves.
std::string join_bar_slots(const bar_slots& bar) {
    std::string text;
    for (std::size_t i = 0; i < bar.size(); ++i) {
        if (i > 0) text += ',';
        text += bar[i];
    }
    return text;
}

bar_slots split_bar_slots(const std::string& text) {
    // Starting from a full set of empty entries means that short text leaves the remaining slots
    // free.
    bar_slots bar(bar_slot_count);
    if (text.empty()) return bar;
    std::size_t start = 0;
    for (std::size_t entry = 0; entry < bar_slot_count; ++entry) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            // The last piece has no comma behind it. After a trailing comma start equals the
            // text's length, which substr accepts and answers with an empty string.
            bar[entry] = text.substr(start);
            break;
        }
        bar[entry] = text.substr(start, comma - start);
        start = comma + 1;
    }
    return bar;
}

void clear_bar_slot(bar_slots& bar, std::size_t index) {
    if (index < bar.size()) bar[index].clear();
}

// An index past the end is ignored. The id is not looked for in other slots, so the same one can
// be placed twice; an empty id frees the slot.
void set_bar_slot(bar_slots& bar, std::size_t index, const std::string& id) {
    if (index < bar.size()) bar[index] = id;
}

void swap_bar_slots(bar_slots& bar, std::size_t a, std::size_t b) {
    if (a == b || a >= bar.size() || b >= bar.size()) return;
    std::swap(bar[a], bar[b]);
}

bool any_bar_slot_set(const bar_slots& bar) {
    return std::any_of(bar.begin(), bar.end(), [](const std::string& entry) { return !entry.empty(); });
}

bool bar_holds(const bar_slots& bar, const std::string& id) {
    // Without the test for an empty id, every bar with a free slot would seem to hold it.
    return !id.empty() && std::find(bar.begin(), bar.end(), id) != bar.end();
}

// Entries that are empty, known or the id of an item stay as they are. For the rest a known skill
// whose replaces names the entry is sought, one step only: if "c" replaces "b" and "b" replaces
// "a", knowing just "c" clears an "a" on the bar.
void refresh_bar_slots(bar_slots& bar, const std::vector<std::string>& known) {
    fit_to_bar(bar);
    for (auto& entry : bar) {
        if (entry.empty() || is_known(known, entry) || find_item(entry) != nullptr) continue;
        const std::string* successor = nullptr;
        for (const auto& id : known) {
            const skill* candidate = find_skill(id);
            // The search does not stop at a match, so the last fitting skill in known wins. The
            // pointer stays valid because known is not changed here.
            if (candidate != nullptr && candidate->replaces == entry) successor = &id;
        }
        // The bar is tested as changed so far: when two old entries share a successor, the first
        // slot takes it and the second is cleared, which avoids a duplicate.
        if (successor == nullptr || bar_holds(bar, *successor)) {
            entry.clear();
        } else {
            entry = *successor;
        }
    }
}

void add_new_skills_to_bar(bar_slots& bar, const std::vector<std::string>& known) {
    fit_to_bar(bar);
    for (const auto& id : known) {
        // The whole bar is searched, so a skill the player has moved to a later page is not added
        // again to the first.
        if (bar_holds(bar, id)) continue;
        const auto first_page_end = bar.begin() + static_cast<std::ptrdiff_t>(bar_page_slots);
        const auto free = std::find_if(bar.begin(), first_page_end, [](const std::string& e) { return e.empty(); });
        // Once the first page is full, the remaining skills are passed over and later pages stay
        // untouched.
        if (free != first_page_end) *free = id;
    }
}

std::string format_number(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    std::string text = buffer;
    // Zeros are stripped only behind a decimal point: "1.50" becomes "1.5" and "100.00" becomes
    // "100", since the loop stops at the point. Text without one, such as "inf", is left alone.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

std::string format_percent(float fraction) { return format_number(fraction * 100.0f) + "%"; }

std::string format_seconds(float value) { return format_number(value) + "s"; }

// The share of health takes precedence when both flags are set. A power of 0.3 reads "30% of
// attack" when it scales, and a flat 18 reads "18 damage".
std::string format_power(float power, bool scales, bool share_of_their_health) {
    if (share_of_their_health) return format_percent(power) + " of their health";
    if (scales) return format_percent(power) + " of attack";
    return format_number(power) + " damage";
}

// Joins main effect, added status, limits, costs and notes in that order. A ground area spell with
// scaled damage 1.2, radius 5, range 0, cooldown 7 and mana 20 gives "120% of attack to everything
// within 5m of you, instant, 7s cooldown, 20 mana".
std::string describe_skill(const skill& which) {
    const skill_spell& s = which.spell;
    if (!s.present) return which.note.empty() ? std::string("not yet written") : which.note;

    std::string area;
    if (s.targeting == "ground_area" && s.radius > 0.0f) {
        // A range of up to 0.5 is worded as centred on the caster; a longer one as centred on the
        // point of landing.
        area = "within " + format_number(s.radius) + "m of " + (s.range <= 0.5f ? "you" : "where it lands");
    }
    std::string text = main_clause(s, area);
    text += secondary_status(s);
    if (s.only_below > 0.0f) text += ", only below " + format_percent(s.only_below) + " health";
    if (s.players_only) text += ", players only";
    text += s.cast_time > 0.0f ? ", " + format_seconds(s.cast_time) + " cast" : std::string(", instant");
    text += s.cooldown > 0.0f ? ", " + format_seconds(s.cooldown) + " cooldown" : std::string(", no cooldown");
    text += s.mana_cost > 0.0f ? ", " + format_number(s.mana_cost) + " mana" : std::string(", free");
    if (!which.replaces.empty()) {
        const skill* replaced = find_skill(which.replaces);
        // Falls back to the raw id when the replaced skill cannot be found.
        text += " -- in place of " + (replaced != nullptr ? replaced->name : which.replaces);
    }
    if (!which.note.empty()) text += " -- " + which.note;
    return text;
}

const char* cast_result_name(std::int32_t code) {
    // The position in this table is the code, so "started" is 0 and a new text belongs at the end;
    // inserting one earlier would shift the meaning of all codes after it.
    static constexpr const char* names[] = {
        "started",
        "nothing in that slot",
        "still on cooldown",
        "already casting",
        "needs a target",
        "target is dead",
        "out of range",
        "caster is dead",
        "that is not what they are for",
        "not enough mana",
        "you cannot move",
        "only against another player",
        "already have that -- take it off first",
    };
    if (code < 0 || code >= static_cast<std::int32_t>(std::size(names))) return "unknown";
    return names[code];
}

}  // namespace quillmere
