/*
 * Loads skills, schools and each calling's basic skills from one JSON file, and works out which
 * skills a character knows from the points spent in schools. The loader fills a fresh set of
 * tables and puts it in place only when the whole file was read. The lookups hand out pointers and
 * references into these tables, so none may be kept across a load. Known skills are the calling's
 * basics plus the opened part of each school's ladder, after which superseding skills push out the
 * ones they replace.
 */
#include "game/content/skills.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/log.hpp"
#include "game/assets/game_data.hpp"
#include "game/content/attributes.hpp"
#include "game/content/id_index.hpp"
#include "game/content/item_rules.hpp"

namespace quillmere {

namespace {

using json = nlohmann::json;

// The id indexes live beside the lists they index, so replacing the whole struct in load_skills
// never leaves an index paired with another list.
struct skill_tables {
    std::vector<skill> skills;
    std::vector<school> schools;
    std::map<std::string, std::vector<std::string>> basics;
    // The skills panel looks up every basic and ladder skill of a calling each frame.
    id_index<skill> skill_ids;
    id_index<school> school_ids;
};

skill_tables& tables() {
    static skill_tables state;
    return state;
}

// A boolean key must hold a boolean; anything else raises the library's type error.
bool json_bool_or(const json& value, const char* key, bool fallback) {
    // A missing key gives the fallback, but a key present with null counts as a wrong type and
    // raises the error.
    const auto found = value.find(key);
    return found == value.end() ? fallback : found->get<bool>();
}

// The result lies between 1 and 5: a missing key or a boolean gives 1, 0 gives 1 and 9 gives 5. A
// text, null, list or object raises a type error, which makes load_skills discard the file.
std::int32_t read_strikes(const json& value) {
    const auto found = value.find("strikes");
    if (found == value.end()) return 1;
    std::int64_t strikes = 1;
    if (found->is_boolean()) {
        strikes = 1;
    } else if (found->is_number_unsigned()) {
        // Unsigned values are tested first because the library's is_number_integer is true for
        // them too. Capping before the cast keeps a value beyond the signed range from turning
        // negative and ending up as 1 instead of 5.
        strikes = found->get<std::uint64_t>() > 5 ? 5 : static_cast<std::int64_t>(found->get<std::uint64_t>());
    } else if (found->is_number_integer()) {
        strikes = found->get<std::int64_t>();
    } else if (found->is_number_float()) {
        strikes = saturate_to_int64(found->get<double>());
    } else {
        throw json::type_error::create(302, std::string("type must be number, but is ") + found->type_name(),
                                       &*found);
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(strikes, 1, 5));
}

// Each fallback is the field's own initial value unless noted. A text or number of the wrong type
// quietly falls back, while a wrong boolean or strike count raises an error. Anything but an
// object returns a spell not marked present.
skill_spell read_spell(const json& value) {
    skill_spell spell;
    if (!value.is_object()) return spell;
    spell.present = true;
    spell.school = json_text_or(value, "school", spell.school);
    spell.targeting = json_text_or(value, "targeting", spell.targeting);
    spell.effect = json_text_or(value, "effect", spell.effect);
    spell.power = json_number_or(value, "power", spell.power);
    spell.scales = json_bool_or(value, "scales", spell.scales);
    spell.only_below = json_number_or(value, "only_below", spell.only_below);
    spell.keeps = json_number_or(value, "keeps", spell.keeps);
    spell.players_only = json_bool_or(value, "players_only", spell.players_only);
    spell.needs_arrow = json_bool_or(value, "needs_arrow", spell.needs_arrow);
    spell.two_blades = json_bool_or(value, "two_blades", spell.two_blades);
    // Depends on needs_arrow having been read above: a spell that needs an arrow and names no
    // weapon gets "bow", any other gets an empty text.
    spell.weapon = json_text_or(value, "weapon", spell.needs_arrow ? "bow" : "");
    spell.strikes = read_strikes(value);
    spell.status_chance = json_number_or(value, "status_chance", spell.status_chance);
    spell.share_of_their_health = json_bool_or(value, "share_of_their_health", spell.share_of_their_health);
    spell.cast_time = json_number_or(value, "cast_time", spell.cast_time);
    spell.cooldown = json_number_or(value, "cooldown", spell.cooldown);
    spell.mana_cost = json_number_or(value, "mana_cost", spell.mana_cost);
    spell.range = json_number_or(value, "range", spell.range);
    spell.radius = json_number_or(value, "radius", spell.radius);
    spell.status = json_text_or(value, "status", spell.status);
    spell.status_seconds = json_number_or(value, "status_seconds", spell.status_seconds);
    spell.status_power = json_number_or(value, "status_power", spell.status_power);
    spell.animation = json_text_or(value, "animation", spell.animation);
    // Held between 0.1 and 5, so a speed of 0 in the file becomes 0.1 and the animation still
    // advances.
    spell.animation_speed = std::clamp(json_number_or(value, "animation_speed", spell.animation_speed), 0.1f, 5.0f);
    spell.fit_animation = json_bool_or(value, "fit_animation", spell.fit_animation);
    // Needs cast_time read first: without the key, a spell with no cast time may be used while
    // moving and one with a cast time may not.
    spell.while_moving = json_bool_or(value, "while_moving", spell.cast_time <= 0.0f);
    // A colour without exactly three parts is ignored as a whole. Within a valid one, a part that
    // is not a number keeps its initial value.
    if (const auto colour = value.find("colour"); colour != value.end() && colour->is_array() && colour->size() == 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            const json& part = (*colour)[i];
            if (part.is_number()) spell.colour[static_cast<glm::length_t>(i)] = saturate_to_float(part.get<double>());
        }
    }
    return spell;
}

void read_skills(const json& list, std::vector<skill>& out) {
    if (!list.is_array()) return;
    for (const json& entry : list) {
        skill read;
        read.id = json_text_or(entry, "id", "");
        // An entry that is not an object also ends here, as json_text_or returns the empty
        // fallback for it.
        if (read.id.empty()) continue;
        read.name = json_text_or(entry, "name", read.id);
        read.description = json_text_or(entry, "description", "");
        read.note = json_text_or(entry, "note", "");
        if (entry.is_object()) {
            if (const auto spell = entry.find("spell"); spell != entry.end()) read.spell = read_spell(*spell);
        }
        read.icon = json_text_or(entry, "icon", "");
        read.replaces = json_text_or(entry, "replaces", "");
        out.push_back(std::move(read));
    }
}

void read_basics(const json& list, std::map<std::string, std::vector<std::string>>& out) {
    if (!list.is_array()) return;
    for (const json& entry : list) {
        const std::string calling = json_text_or(entry, "class", "");
        if (calling.empty()) continue;
        // The calling is not empty, so the entry is known to be an object by now.
        const auto skills = entry.find("skills");
        if (skills == entry.end() || !skills->is_array()) continue;
        // Several entries for one class add to the same list in file order. Repeated ids stay in
        // it and are dropped later by known_skills.
        auto& ids = out[calling];
        for (const json& id : *skills) {
            if (id.is_string()) ids.push_back(id.get<std::string>());
        }
    }
}

void read_schools(const json& list, std::vector<school>& out) {
    if (!list.is_array()) return;
    for (const json& entry : list) {
        school read;
        read.id = json_text_or(entry, "id", "");
        if (read.id.empty()) continue;
        read.name = json_text_or(entry, "name", read.id);
        read.class_ = json_text_or(entry, "class", "");
        // The ladder's order matters: known_skills opens it from the front as points are spent. A
        // school without a ladder is kept with an empty one.
        if (const auto ladder = entry.find("ladder"); ladder != entry.end() && ladder->is_array()) {
            for (const json& id : *ladder) {
                if (id.is_string()) read.ladder.push_back(id.get<std::string>());
            }
        }
        out.push_back(std::move(read));
    }
}

bool contains(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

std::int32_t to_int32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Unlike json_bool_or, this never raises a type error: a value of another type counts as missing.
// The readers rely on that to pass in entries that may not be objects.
std::string json_text_or(const json& value, const char* key, const std::string& fallback) {
    if (!value.is_object()) return fallback;
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return fallback;
    return found->get<std::string>();
}

float json_number_or(const json& value, const char* key, float fallback) {
    if (!value.is_object()) return fallback;
    const auto found = value.find(key);
    if (found == value.end() || !found->is_number()) return fallback;
    return saturate_to_float(found->get<double>());
}

void load_skills(const std::string& data_root) {
    skill_tables& state = tables();
    // Emptied before anything is read, so a missing or unreadable file leaves no skills rather
    // than those of the previous load.
    state = skill_tables{};
    const std::string path = data_root + "/skills/skills.json";
    const auto text = read_game_data(path);
    if (!text) return;
    const json document = parse_game_data(*text, false);
    if (document.is_discarded() || !document.is_object()) return;
    // Filled apart from the live tables: an error in the schools, which are read last, also
    // discards the skills and basics already read.
    skill_tables read;
    try {
        if (const auto found = document.find("skills"); found != document.end()) read_skills(*found, read.skills);
        if (const auto found = document.find("basics"); found != document.end()) read_basics(*found, read.basics);
        if (const auto found = document.find("schools"); found != document.end()) read_schools(*found, read.schools);
    } catch (const json::exception& error) {
        orv::log_error("skills:", path, "holds a value of the wrong type and is not used -", error.what());
        return;
    }
    state = std::move(read);
}

const std::vector<skill>& all_skills() { return tables().skills; }

const std::vector<school>& all_schools() { return tables().schools; }

const skill* find_skill(const std::string& id) {
    skill_tables& state = tables();
    return state.skill_ids.find(state.skills, id);
}

const school* find_school(const std::string& id) {
    skill_tables& state = tables();
    return state.school_ids.find(state.schools, id);
}

const std::vector<std::string>& basics_of_class(const std::string& calling) {
    // Gives the returned reference something lasting to point to when a calling has no basics.
    static const std::vector<std::string> none;
    const auto& basics = tables().basics;
    const auto found = basics.find(calling);
    return found == basics.end() ? none : found->second;
}

std::vector<const school*> schools_of_class(const std::string& calling) {
    std::vector<const school*> result;
    for (const auto& candidate : tables().schools) {
        // A school without a class is open to every calling. The result follows the order of the
        // file.
        if (candidate.class_.empty() || candidate.class_ == calling) result.push_back(&candidate);
    }
    return result;
}

std::string school_of_skill(const skill& which) {
    for (const auto& candidate : tables().schools) {
        // The first school in file order whose ladder holds the skill wins. A skill found in no
        // ladder, such as a basic one, gives an empty text.
        if (contains(candidate.ladder, which.id)) return candidate.id;
    }
    return {};
}

school_points_map parse_school_points(const std::string& text) {
    school_points_map points;
    for_each_named_int32(text, [&](const std::string& id, std::int32_t count) {
        // Counts of zero or less are left out, matching add_school_points, which keeps no such
        // entry either. If an id comes up twice, the later positive count replaces the earlier.
        if (count > 0) points[id] = count;
    });
    return points;
}

// Writes id:count pairs joined by commas, in the map's key order and without a trailing comma: 5
// points in "a" and 10 in "b" give "a:5,b:10".
std::string format_school_points(const school_points_map& points) {
    std::string text;
    for (const auto& [id, count] : points) {
        if (!text.empty()) text += ',';
        text += id;
        text += ':';
        text += std::to_string(count);
    }
    return text;
}

std::int32_t add_school_points(school_points_map& points, const std::string& school_id, std::int32_t delta) {
    const auto found = points.find(school_id);
    const std::int64_t now = found == points.end() ? 0 : found->second;
    // Added in 64 bits and then clamped, so a large delta cannot overflow. With 3 points and a
    // delta of -5 the sum is -2, so the entry is erased and 0 returned.
    const std::int32_t sum = to_int32(now + delta);
    if (sum <= 0) {
        if (found != points.end()) points.erase(found);
        return 0;
    }
    points[school_id] = sum;
    return sum;
}

std::int32_t school_points(const school_points_map& points, const school& which) {
    const auto found = points.find(which.id);
    return found == points.end() ? 0 : found->second;
}

// Summed in 64 bits, as several large counts together can exceed the 32-bit range.
std::int64_t total_school_points(const school_points_map& points) {
    std::int64_t total = 0;
    for (const auto& entry : points) total += entry.second;
    return total;
}

// Each full five points open one more skill: 4 give 0, 5 give 1 and 14 give 2. Negative points
// count as 0.
std::int32_t skills_unlocked_by_points(std::int32_t points) { return std::max(points, 0) / 5; }

// The inverse of skills_unlocked_by_points: a ladder of 8 skills takes 40 points. Multiplying in
// 64 bits lets a huge count end at the 32-bit maximum.
std::int32_t points_for_whole_school(std::int32_t count) {
    return to_int32(static_cast<std::int64_t>(std::max(count, 0)) * 5);
}

// Positions count from 0: position 0 gives level 5, position 1 gives 10, and from position 7 on it
// stays at 40.
std::int32_t level_for_school_skill(std::int32_t position) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(40, 5 * static_cast<std::int64_t>(std::max(position, 0)) + 5));
}

// The order is basics first, then the opened skills school by school, each id once. It is a list
// to show in order; known_skill_set serves membership tests.
std::vector<std::string> known_skills(const std::string& calling, const school_points_map& points) {
    std::vector<std::string> known;
    for (const auto& id : basics_of_class(calling)) {
        if (!contains(known, id)) known.push_back(id);
    }
    for (const school* each : schools_of_class(calling)) {
        // Capped at the ladder's length, so points beyond the last skill do not read past its end.
        const auto open = std::min<std::size_t>(each->ladder.size(),
                                                static_cast<std::size_t>(skills_unlocked_by_points(school_points(points, *each))));
        for (std::size_t i = 0; i < open; ++i) {
            if (!contains(known, each->ladder[i])) known.push_back(each->ladder[i]);
        }
    }
    // A superseding skill takes the place of the one it supersedes.
    std::size_t i = 0;
    while (i < known.size()) {
        const skill* found = find_skill(known[i]);
        // A skill naming itself as replaced has to be skipped, or the steps below would find its
        // own entry and erase it.
        if (found == nullptr || found->replaces.empty() || found->replaces == found->id) {
            ++i;
            continue;
        }
        const auto replaced = std::find(known.begin(), known.end(), found->replaces);
        if (replaced == known.end()) {
            ++i;
            continue;
        }
        *replaced = known[i];
        // The index stays put because the next entry has moved into this place. If c replaces a in
        // the list a, b, c, the first entry becomes c and the last is erased, leaving c, b.
        known.erase(known.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return known;
}

std::set<std::string> known_skill_set(const std::string& calling, const school_points_map& points) {
    const auto list = known_skills(calling, points);
    std::set<std::string> known(list.begin(), list.end());
    // Collected first and erased afterwards, since erasing the element the loop stands on would
    // invalidate its iterator.
    std::vector<std::string> superseded;
    for (const auto& id : known) {
        const skill* found = find_skill(id);
        if (found != nullptr && !found->replaces.empty() && found->replaces != found->id) {
            superseded.push_back(found->replaces);
        }
    }
    for (const auto& id : superseded) known.erase(id);
    return known;
}

}  // namespace quillmere
