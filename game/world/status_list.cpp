/*
 * Keeps the timed effects of one unit in a flat list and turns them into periodic deliveries and
 * into factors for attack, damage, speed and evasion. Effects enter through add, which merges
 * repeats; the burning, shocked and frostbite helpers only build a record and pass it on. update
 * runs the time down and delivers renewal and affliction on one clock shared by the whole list.
 * The factors are summed afresh from the list at each call. A ward's power is a store instead:
 * absorb drains it, and the next update drops the empty ward.
 */
#include "game/world/status_list.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Slightly under one, so that float steps adding up to a hair below 1 still complete a period.
constexpr float tick_period = 0.9999f;
const std::string burning_prefix = "burning_";

bool is_burning_id(const std::string& id) { return id.starts_with(burning_prefix); }

// A time that is not a finite number still ends, rather than lasting forever.
bool has_ended(const status_effect& effect) {
    return !std::isfinite(effect.time_left) || effect.time_left <= 0.0f;
}

}  // namespace

// The first effect of the same kind with the same id, or the same display name, decides the
// outcome. A harmful match takes the larger power and the longer time, never the sum: 0.35 with 2
// left, met by 0.2 for 8, becomes 0.35 for 8.
bool status_list::add(const status_effect& effect) {
    for (status_effect& existing : effects_) {
        if (existing.kind != effect.kind) continue;
        // The name counts only when it is not empty and the new effect does not stack; stacking
        // effects stay apart unless their ids are equal.
        const bool same_name =
            !effect.stacking && !effect.display_name.empty() && existing.display_name == effect.display_name;
        if (existing.id != effect.id && !same_name) continue;
        // A beneficial repeat changes nothing, not even the time left.
        if (!is_harmful_status(existing.kind)) return false;
        existing.power = std::max(existing.power, effect.power);
        existing.time_left = std::max(existing.time_left, effect.time_left);
        // The newest source takes over the effect. The pending amount stays, so what built up
        // before is delivered under the new source too.
        existing.source_id = effect.source_id;
        existing.display_name = effect.display_name;
        existing.visual = effect.visual;
        return false;
    }
    effects_.push_back(effect);
    return true;
}

// Power 10 with 2.5 left and steps of 0.5 delivers 10 after 1.0, 10 after 2.0 and the last 5 when
// it ends, 25 in all.
void status_list::update(float dt, std::vector<status_tick>& ticks) {
    ticks.clear();
    if (effects_.empty()) {
        // An idle list holds its clock at zero, so no leftover time shortens the next effect's
        // first period.
        clock_ = 0.0f;
        return;
    }
    clock_ += dt;
    const bool flush = clock_ >= tick_period;
    bool any_periodic = false;
    for (status_effect& effect : effects_) {
        const float left = effect.time_left - dt;
        if (is_periodic_status(effect.kind)) {
            any_periodic = true;
            // Counts only the time the effect still had: with 0.05 left and a step of 0.1, half
            // the step is paid.
            const float share = std::min(effect.time_left, dt);
            if (share > 0.0f) effect.pending += share * effect.power;
            // An ending effect delivers its remainder now, since it is erased below and will not
            // see the next flush.
            const bool ends = !std::isfinite(left) || left <= 0.0f;
            if ((ends || flush) && effect.pending > 0.0f) {
                ticks.push_back({effect.kind, effect.pending, effect.id, effect.source_id});
                effect.pending = 0.0f;
            }
        }
        effect.time_left = left;
    }
    // Overshoot is dropped without losing any amount, because pending grows with elapsed time and
    // not with the number of ticks. One long step gives one larger tick.
    if (!any_periodic || flush) clock_ = 0.0f;
    // Erasing waits until the loop is done, as it would invalidate the iteration. The ticks hold
    // their own copies of id and source, so they outlive the effect.
    std::erase_if(effects_, [](const status_effect& effect) {
        return has_ended(effect) || (effect.kind == status_kind::ward && !(effect.power > 0.0f));
    });
}

// Pending amounts go with the effects undelivered, as they do in the other removals and in dispel.
void status_list::clear() {
    effects_.clear();
    clock_ = 0.0f;
}

bool status_list::remove_kind(status_kind kind) {
    return std::erase_if(effects_, [kind](const status_effect& effect) { return effect.kind == kind; }) > 0;
}

bool status_list::remove_marked() {
    return std::erase_if(effects_, [](const status_effect& effect) { return effect.marked; }) > 0;
}

bool status_list::has_beneficial_named(const std::string& text) const {
    return std::any_of(effects_.begin(), effects_.end(), [&text](const status_effect& effect) {
        return !is_harmful_status(effect.kind) && (effect.display_name == text || effect.id == text);
    });
}

// Removes only the first match, even if several effects carry the text as id or name.
bool status_list::remove_beneficial_named(const std::string& text) {
    const auto found = std::find_if(effects_.begin(), effects_.end(), [&text](const status_effect& effect) {
        return !is_harmful_status(effect.kind) && (effect.display_name == text || effect.id == text);
    });
    if (found == effects_.end()) return false;
    effects_.erase(found);
    return true;
}

// Searches again each round because erasing invalidates the iterators. On equal power the earlier
// effect goes first: of 5, 9 and 9 with a count of 2, both nines go. Stops early once no effect of
// the wanted side is left.
int status_list::dispel(bool harmful, int count) {
    int removed = 0;
    while (removed < count) {
        auto strongest = effects_.end();
        for (auto it = effects_.begin(); it != effects_.end(); ++it) {
            if (is_harmful_status(it->kind) != harmful) continue;
            if (strongest == effects_.end() || it->power > strongest->power) strongest = it;
        }
        if (strongest == effects_.end()) break;
        effects_.erase(strongest);
        ++removed;
    }
    return removed;
}

// Wards are drained in list order. Wards of 30 and 50 against 60 end at 0 and 20 and let nothing
// through; against 100 both end at 0 and 20 gets through.
float status_list::absorb(float amount) {
    for (status_effect& effect : effects_) {
        if (!(amount > 0.0f)) break;
        if (effect.kind != status_kind::ward) continue;
        const float soaked = std::min(effect.power, amount);
        // A spent or negative ward soaks nothing; it must never add to the blow.
        if (!(soaked > 0.0f)) continue;
        effect.power -= soaked;
        amount -= soaked;
    }
    return amount;
}

float status_list::total_power(status_kind kind) const {
    float sum = 0.0f;
    for (const status_effect& effect : effects_) {
        if (effect.kind == kind) sum += effect.power;
    }
    return sum;
}

bool status_list::has(status_kind kind) const {
    return std::any_of(effects_.begin(), effects_.end(),
                       [kind](const status_effect& effect) { return effect.kind == kind; });
}

float status_list::attack_factor() const { return 1.0f + total_power(status_kind::might); }

// Guard is held between 0 and 0.75, so at least a quarter of the damage remains, while frailty has
// no cap. Frailty 0.2 with guard 0.9 gives 1.2 * 0.25 = 0.3.
float status_list::damage_taken_factor() const {
    if (effects_.empty()) return 1.0f;
    const float guard = total_power(status_kind::guarded);
    const float frailty = total_power(status_kind::frailty);
    float kept = 1.0f - guard;
    if (guard < 0.0f) {
        kept = 1.0f;
    } else if (guard > 0.75f) {
        kept = 0.25f;
    }
    return (1.0f + frailty) * kept;
}

float status_list::speed_factor() const {
    if (effects_.empty()) return 1.0f;
    const float speed = 1.0f - total_power(status_kind::hobbled) + total_power(status_kind::hastened);
    // Slows cannot push the factor below 0.35, and a sum that is not a number lands there too.
    // Haste has no upper limit here.
    return speed > 0.35f ? speed : 0.35f;
}

float status_list::evasion_chance() const {
    const float evasion = total_power(status_kind::evasive);
    return evasion > 0.0f ? std::min(evasion, 0.75f) : 0.0f;
}

// The taunt with the most time left wins, the earlier one on a tie; 0 means nobody taunts.
std::uint32_t status_list::taunted_by() const {
    const status_effect* longest = nullptr;
    for (const status_effect& effect : effects_) {
        if (effect.kind != status_kind::taunted) continue;
        if (longest == nullptr || effect.time_left > longest->time_left) longest = &effect;
    }
    return longest != nullptr ? longest->source_id : 0;
}

int status_list::burning_stacks() const {
    return static_cast<int>(std::count_if(effects_.begin(), effects_.end(), [](const status_effect& effect) {
        return effect.kind == status_kind::affliction && is_burning_id(effect.id);
    }));
}

bool status_list::is_incapacitated() const { return has(status_kind::stunned) || has(status_kind::encased); }

void status_list::add_burning(std::uint32_t source_id, const std::string& visual, float x) {
    if (!(x > 0.0f)) return;
    status_effect stack;
    stack.kind = status_kind::affliction;
    // An x of 200 gives a power of 2 per second, so 20 over the full 10 seconds.
    stack.power = x * 0.01f;
    stack.time_left = 10.0f;
    stack.display_name = "Burning";
    stack.visual = visual;
    // All stacks share one display name; without this flag add would merge them into a single
    // effect.
    stack.stacking = true;
    stack.source_id = source_id;
    // Takes the lowest free number, so a stack that has run out frees its id for the next one.
    for (char digit = '0'; digit <= '2' && stack.id.empty(); ++digit) {
        const std::string candidate = burning_prefix + digit;
        const bool taken = std::any_of(effects_.begin(), effects_.end(),
                                       [&candidate](const status_effect& effect) { return effect.id == candidate; });
        if (!taken) stack.id = candidate;
    }
    if (stack.id.empty()) {
        // All three stacks burn: the new one takes over the stack closest to running out.
        const status_effect* shortest = nullptr;
        for (const status_effect& effect : effects_) {
            if (!is_burning_id(effect.id)) continue;
            if (shortest == nullptr || effect.time_left < shortest->time_left) shortest = &effect;
        }
        // Reusing the id makes add refresh that stack: its time goes back up to 10 and the larger
        // power stays.
        stack.id = shortest != nullptr ? shortest->id : burning_prefix + '0';
    }
    add(stack);
}

void status_list::add_shocked(std::uint32_t source_id) {
    // Any running stun blocks the shock, whatever its source. With 0.2 left the stun still ends
    // after 0.2, where add would have stretched it to 1.
    if (has(status_kind::stunned)) return;
    status_effect shock;
    shock.kind = status_kind::stunned;
    shock.power = 1.0f;
    shock.time_left = 1.0f;
    shock.id = "Shocked";
    shock.display_name = "Shocked";
    shock.visual = "spark";
    shock.source_id = source_id;
    add(shock);
}

// The fixed id keeps frostbites from different sources in one effect, so their powers do not add
// up. Alone it brings speed_factor to 0.65.
void status_list::add_frostbite(std::uint32_t source_id) {
    status_effect frost;
    frost.kind = status_kind::hobbled;
    frost.power = 0.35f;
    frost.time_left = 8.0f;
    frost.id = "Frostbite";
    frost.display_name = "Frostbite";
    frost.visual = "freeze";
    frost.source_id = source_id;
    add(frost);
}

}  // namespace quillmere
