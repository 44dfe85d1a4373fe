/*
 * Reads the quest list from JSON, finds quests by id and tracks the player's progress through
 * them. Loading fills a separate list and moves it into the shared storage only when the whole
 * file was readable. The log stores a number per quest id, not a pointer, so its entries do not
 * depend on the list staying in place.
 */
#include "game/content/quests.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/log.hpp"
#include "game/assets/game_data.hpp"
#include "game/content/id_index.hpp"

namespace quillmere {

namespace {

using json = nlohmann::json;

std::vector<quest>& quest_storage() {
    static std::vector<quest> list;
    return list;
}

id_index<quest>& quest_ids() {
    static id_index<quest> index;
    return index;
}

}  // namespace

std::vector<quest>& quests() {
    quest_ids().touch();
    return quest_storage();
}

void load_quests(const std::string& data_root) {
    // Going through quests() marks the id index stale before the list changes. Clearing at once
    // means each early return below leaves an empty list.
    auto& list = quests();
    list.clear();
    const std::string path = data_root + "/quests/quests.json";
    const auto text = read_game_data(path);
    if (!text) return;
    const json document = parse_game_data(*text, false);
    if (!document.is_object()) return;
    const auto found = document.find("quests");
    if (found == document.end() || !found->is_array()) return;
    std::vector<quest> read;
    try {
        for (const json& entry : *found) {
            quest q;
            // value() raises a type error when the entry is not an object or the key holds another
            // type, which drops the entries read so far as well.
            q.id = entry.value("id", std::string());
            if (q.id.empty()) continue;
            q.title = entry.value("title", q.id);
            q.text = entry.value("text", std::string());
            q.finished_text = entry.value("finished_text", std::string());
            q.words_only = entry.value("words_only", false);
            read.push_back(std::move(q));
        }
    } catch (const json::exception& error) {
        orv::log_error("quests:", path, "holds a value of the wrong type and is not used -", error.what());
        return;
    }
    list = std::move(read);
}

// Uses the storage directly, since quests() would mark the index stale on each lookup.
const quest* find_quest(const std::string& id) { return quest_ids().find(quest_storage(), id); }

int quest_log::state(const quest& which) const {
    if (which.words_only) return 0;
    const auto found = states_.find(which.id);
    return found == states_.end() ? 0 : found->second;
}

// A step from the wrong state is ignored: mark_ready on a quest never taken finds 0 instead of 1
// and changes nothing.
void quest_log::step(const quest& which, int from, int to) {
    if (which.words_only) return;
    const auto found = states_.find(which.id);
    const int now = found == states_.end() ? 0 : found->second;
    if (now != from) return;
    // Only a step from 0 can get here without an entry, because a missing entry counts as state 0.
    if (found == states_.end()) {
        states_.emplace(which.id, to);
    } else {
        found->second = to;
    }
}

void quest_log::take(const quest& which) { step(which, 0, 1); }

void quest_log::mark_ready(const quest& which) { step(which, 1, 2); }

void quest_log::finish(const quest& which) { step(which, 2, 3); }

const char* quest_marker(int state) {
    switch (state) {
        case 0:
        case 1: return "?";
        case 2: return "!";
        default: return "";
    }
}

}  // namespace quillmere
