#pragma once
// Fuzz entry points for the files the in-game windows read themselves: the release notes.
#include <string>
#include <vector>

#include "game/ui/panels/whats_new_panel.hpp"
#include "tests/fuzz/fuzz_target.hpp"

namespace qm_fuzz {

// The release-notes file: read strictly; whatever it holds, every note's text came from the
// input, so no note or line can be longer than it.
inline const char* release_notes_one(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto notes = quillmere::read_release_notes(text);
    if (notes.size() > size) return "more notes than bytes";
    for (const auto& note : notes) {
        if (note.id.size() > size || note.title.size() > size || note.lines.size() > size) {
            return "a note longer than its file";
        }
        for (const auto& line : note.lines) {
            if (line.size() > size) return "a line longer than its file";
        }
    }
    quillmere::whats_new_panel panel;
    panel.set_notes(notes);
    const bool opened = panel.show_since(notes.empty() ? std::string() : notes.back().id);
    if (panel.shown() > quillmere::whats_new_panel::most_shown) return "more than three notes shown";
    if (opened != (panel.shown() > 0)) return "opened without a note to show";
    return nullptr;
}

inline std::vector<std::string> release_notes_seeds() {
    return {
        R"({"notes": [{"id": "r3", "title": "Third", "lines": ["a", "b"]}, {"id": "r2", "title": "Second", "lines": "one"}]})",
        R"({"notes": {"b": {"id": "x", "lines": {"2": "two", "1": "one"}}, "a": {"title": "no id"}}, "other": [1, 2]})",
        R"({"notes": null})",
        R"({"notes": [{"id": "r1", "lines": [1]}]})",
        R"([{"id": "r1"}])",
        R"({"notes": [[[[[[[[]]]]]]]]})",
    };
}

inline const target release_notes_target{"release_notes", release_notes_one, release_notes_seeds};

}  // namespace qm_fuzz
