#pragma once
// Quests read from quests/quests.json, and the player's quest log.
#include <map>
#include <string>
#include <vector>

namespace quillmere {

struct quest {
    std::string id;
    std::string title;
    std::string text;
    std::string finished_text;
    bool words_only = false;
};

// Empties the list, then reads <data root>/quests/quests.json. A file holding a value of the
// wrong type is reported in one red line and leaves the list empty.
void load_quests(const std::string& data_root);
// Handing the list out for writing makes the next lookup index it anew.
std::vector<quest>& quests();
// The first quest in list order with exactly this id, or null, through an index of the ids.
const quest* find_quest(const std::string& id);

// States: 0 not known, 1 taken, 2 ready to be handed in, 3 finished. Steps only go forward,
// one at a time; words-only quests are never tracked.
class quest_log {
public:
    int state(const quest& which) const;
    void take(const quest& which);
    void mark_ready(const quest& which);
    void finish(const quest& which);
    const std::map<std::string, int>& states() const { return states_; }

private:
    void step(const quest& which, int from, int to);
    std::map<std::string, int> states_;
};

// "?" for 0 and 1, "!" for 2, "" otherwise.
const char* quest_marker(int state);

}  // namespace quillmere
