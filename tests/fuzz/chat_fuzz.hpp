/*
 * Splits a chat text into coloured runs, checks each run by itself, then checks them all together
 * against the input. A run is either a link that shows an item and level or plain text that
 * carries neither, and the joined runs must equal what flatten_chat_text gives. The catalogue from
 * chat_text_prepare lets a link show an item's name instead of its id.
 */
#pragma once
// Fuzz entry point for chat text, which other players write: parsing into runs and flattening.
#include <string>
#include <string_view>
#include <vector>

#include "game/content/items.hpp"
#include "game/ui/panels/chat_text.hpp"
#include "tests/fuzz/fuzz_target.hpp"

namespace qm_fuzz {

// A catalogue the links can name, with an id that holds a colon.
inline bool chat_text_prepare() {
    return quillmere::load_items_from_text(
        R"([{"id": "fire_sword", "name": "Fire Sword", "rarity": "epic"}, {"id": "old:map", "name": "[[Old]] Map"}])");
}

inline const char* chat_text_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<quillmere::chat_run> runs;
    const glm::vec4 plain(0.25f, 0.5f, 0.75f, 1.0f);
    parse_chat_text(text, plain, runs);
    std::string joined;
    std::size_t plain_bytes = 0;
    for (const auto& run : runs) {
        if (run.text.empty()) return "a run without text";
        // Colour alone tells a link from plain text here, so plain has to be a colour that no link
        // is drawn in.
        const bool link = run.color != plain;
        if (link) {
            const quillmere::item_definition* item = run.item_id.empty() ? nullptr : quillmere::find_item(run.item_id);
            // Level 3 of fire_sword must read "[Fire Sword +3]"; an id outside the catalogue shows
            // as itself, and level 0 adds nothing.
            std::string shown = "[" + (item ? item->name : run.item_id);
            if (run.level > 0) shown += " +" + std::to_string(run.level);
            if (run.text != shown + "]") return "a link run does not show its item and level";
        } else {
            if (!run.item_id.empty() || run.level != 0) return "a plain run carries a link";
            // "hello " passes (5 + 1 is its size, 6), but with two spaces at its end it fails (6
            // is not 7).
            if (run.text.find(' ') != std::string::npos && run.text.find(' ') + 1 != run.text.size())
                return "a plain run goes on past a space";
            plain_bytes += run.text.size();
        }
        joined += run.text;
    }
    // Link runs are left out of the count, since an item's name may be longer than the markup it
    // replaces.
    if (plain_bytes > size) return "more plain text than was given";
    if (quillmere::flatten_chat_text(text) != joined) return "flattening differs from the runs";
    if (text.find("[[") == std::string_view::npos && joined != text) return "a text without links changed";
    return nullptr;
}

inline std::vector<std::string> chat_text_seeds() {
    return {"",
            " ",
            "hello  world",
            "look at [[fire_sword:3]] here",
            "[[old:map:255]][[fire_sword]]",
            "[[unknown: -12]] and [[]] then [[open",
            "[[fire_sword:99999999999999999999]]",
            std::string("tab\there\nnul\0byte [[\xc3\xa9:1]]", 26)};
}

inline const target chat_text_target{"chat_text", chat_text_one, chat_text_seeds, chat_text_prepare};

}  // namespace qm_fuzz
