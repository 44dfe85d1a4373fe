#pragma once
// Fuzz entry points for the files the in-game windows read themselves: the release notes, the
// store's product rows (the skins catalogue) and the website's on-sale list.
#include <string>
#include <vector>

#include "game/ui/panels/store_catalogue.hpp"
#include "game/ui/panels/whats_new_panel.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tools/sample_content.hpp"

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

// The store: the first byte picks the catalogue reading or the on-sale list; every text kept
// came from the input.
inline const char* store_one(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return nullptr;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const auto list = quillmere::parse_on_sale(text);
        if (!list) return nullptr;
        if (list->on_sale.size() > size || list->waiting.size() > size) return "more products than bytes";
        for (const auto& id : list->on_sale) {
            if (id.size() > size) return "an id longer than the answer";
        }
        return nullptr;
    }
    const auto products = quillmere::parse_store_catalogue(text);
    if (products.size() > size) return "more products than bytes";
    bool skins = false;
    for (const auto& p : products) {
        if (p.id.size() > size || p.name.size() > size || p.description.size() > size) {
            return "a product longer than its file";
        }
        if (skins && !p.is_skin()) return "a boost after the skins";
        skins = skins || p.is_skin();
    }
    return nullptr;
}

inline std::vector<std::string> store_seeds() {
    const auto content = quillmere::tools::make_sample_content();
    return {
        std::string(1, '\0') + content.at("assets/skins/catalog.json"),
        std::string(1, '\0') + R"({"boosts": {"b": {"id": "b60", "level": 60.5}}, "skins": [{"id": "s", "class": "rogue"}]})",
        std::string(1, '\1') + R"({"products": ["a", 1], "listed": ["a", "b"], "waiting": {"b": "soon", "c": 3}})",
        std::string(1, '\1') + R"({"products": [[[[[[[[]]]]]]]]})",
    };
}

inline const target store_target{"store", store_one, store_seeds};

}  // namespace qm_fuzz
