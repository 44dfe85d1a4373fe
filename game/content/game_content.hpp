#pragma once
// The start-up step that loads the game's catalogues: items, skills and quests, then the model
// catalogue built from the mage towers and the creature models below <root>/monsters.
#include <functional>
#include <string>
#include <vector>

namespace quillmere {

// Loads items, skills and quests (in that order) and rebuilds the model catalogue. A catalogue
// that fails to load is reported in one red line; the others still load. Never throws.
void load_game_content(const std::string& root) noexcept;

// One loading step: what it loads (for the log line), from which file, and how.
struct content_step {
    std::string what;
    std::string file;
    std::function<void()> load;
};
// Runs the steps in order. A step that throws costs only its own catalogue: one red line
// "quillmere-online: could not load the <what> from <file> - <reason>", then the next step.
void run_content_steps(const std::vector<content_step>& steps);

// The model catalogue alone: the two towers and one entry per model file below root/monsters,
// sorted. Only file names are used; no model is opened. On failure the catalogue stays as it was.
void rebuild_model_catalogue(const std::string& root);

// A model file's stem as shown to players: '_' becomes a space and words split at inner capitals
// ("GoblinScavenger" -> "Goblin Scavenger", "ORCBoss" -> "ORC Boss").
std::string creature_display_name(const std::string& stem);

}  // namespace quillmere
