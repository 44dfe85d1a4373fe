#pragma once
// The small window of a townsperson who gives a quest: the speaker, the quest's text (or its
// finished text when it is ready to hand in) and the buttons that fit the hero's state of it.
#include <cstdint>
#include <string>

#include <glm/vec2.hpp>

#include "game/content/quests.hpp"

namespace quillmere {

class quest_dialog {
public:
    enum choice_code : std::int32_t { none = 0, accept = 1, complete = 2 };

    quest_dialog() = default;
    quest_dialog(const quest_dialog&) = delete;
    quest_dialog& operator=(const quest_dialog&) = delete;

    // Keeps its own copies; a new opening replaces what is shown. Returns the quest's words_only.
    bool open(const std::string& speaker, const quest& shown, std::int32_t state);
    void close() { open_ = false; }
    bool is_open() const { return open_; }
    const std::string& quest_id() const { return quest_.id; }
    std::int32_t state() const { return state_; }
    // The finished text once the quest is ready to hand in (when it has one), else its text.
    const std::string& body_text() const;
    // The player's choice this frame; 0 also while closed.
    std::int32_t draw(glm::vec2 display);

private:
    bool open_ = false;
    std::string speaker_;
    quest quest_;
    std::int32_t state_ = 0;
};

}  // namespace quillmere
