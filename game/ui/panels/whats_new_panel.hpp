#pragma once
// "What's new": the release notes that ship with the assets (release_notes.json, newest first),
// shown once after an update up to the three newest the player has not seen. Closing hands back
// the newest note's id for the settings' `notes_seen`.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

namespace quillmere {

struct release_note {
    std::string id;
    std::string title;
    std::vector<std::string> lines;
};

// The notes of a release-notes text, strict: any value of a type the file may not hold, text
// that is not JSON, or nesting deeper than any real file empties the whole list.
std::vector<release_note> read_release_notes(std::string_view text);

class whats_new_panel {
public:
    static constexpr std::size_t most_shown = 3;

    whats_new_panel() = default;
    whats_new_panel(const whats_new_panel&) = delete;
    whats_new_panel& operator=(const whats_new_panel&) = delete;

    // Reads <asset folder>/release_notes.json through the asset source; no notes on any failure.
    void load(const std::string& asset_folder);
    void set_notes(std::vector<release_note> notes) { notes_ = std::move(notes); }
    // Opens on the notes newer than `seen_id` (at most three); false with nothing newer.
    bool show_since(const std::string& seen_id);
    void draw(glm::vec2 display);
    // The newest note's id once after the window closed; empty otherwise.
    std::string take_seen_id();
    bool is_open() const { return open_; }
    std::size_t shown() const { return shown_; }
    const std::vector<release_note>& notes() const { return notes_; }

private:
    std::vector<release_note> notes_;
    std::size_t shown_ = 0;
    bool open_ = false;
    std::string seen_id_;
    glm::vec2 placed_for_{0.0f};  // the display it was last placed on
};

}  // namespace quillmere
