/*
 * Feeds made-up catalogue files and short texts to the content code and checks that what was
 * loaded or parsed holds together. In both entry points the first input byte picks the loader or
 * parser and the rest is its text, so the seeds depend on the order of the cases. content_one puts
 * the text in an in-memory file, loads it and looks every entry up again. content_text_one calls
 * the parsers directly, and for attributes and school points also checks that formatting loses
 * nothing. An empty input has no byte to choose with and is passed over.
 */
#pragma once
// Fuzz entry points for the content loaders (fed through the asset layer) and the content text
// parsers.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game/content/attributes.hpp"
#include "game/content/character_class.hpp"
#include "game/content/game_content.hpp"
#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"
#include "game/content/looks.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/content/quests.hpp"
#include "game/content/skills.hpp"
#include "game/content/skins.hpp"
#include "game/content/spell_from_skill.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/memory_files.hpp"
#include "tests/support/item_fixtures.hpp"

namespace qm_fuzz {

// Both the in-memory paths and the loaders take this root. It has no slash at its end because the
// names joined to it begin with one or get one added, as in "data/items/items.json".
inline const char* content_root = "data";

// What each loader reads below the root, in the order of the input's first byte.
inline const std::vector<std::string>& content_files() {
    // The order is tied to the switch in content_one and to the first bytes in content_seeds. A
    // new file needs its own case, and it moves the model listing's number up from 5, so that seed
    // has to change too.
    static const std::vector<std::string> files = {"/items/items.json", "/skills/skills.json", "/quests/quests.json",
                                                   "/characters/looks.json", "/skins/catalog.json"};
    return files;
}

// One catalogue file, picked by the first byte, loaded through the asset layer; then every
// entry looked up again by its id.
inline const char* content_one(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return nullptr;
    // There is one choice more than there are files, for the model listing. With five files, 5
    // picks the listing, 6 wraps round to the items and 255 gives 3, the looks.
    const std::size_t which = data[0] % (content_files().size() + 1);
    const std::string text(bytes_of(data + 1, size - 1));
    const std::string root = content_root;
    if (which == content_files().size()) {
        // The model catalogue from a folder listing: one file name a line.
        std::map<std::string, std::string> files;
        std::size_t at = 0;
        // The <= lets the text after the last newline count as a line, even when it is empty. For
        // "a\nb" the names are cut at 0 to 1 and 2 to 3, then at becomes 4 and the loop ends. The
        // min turns npos into the text's size, so at + 1 cannot wrap to 0 and start over.
        while (at <= text.size()) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            // The files are empty, as only their names vary here; a name listed twice falls on one
            // map key.
            files[root + "/" + text.substr(at, end - at)] = "";
            at = end + 1;
        }
        installed_files installed(std::move(files));
        quillmere::rebuild_model_catalogue(root);
        for (const auto& entry : quillmere::model_catalogue()) {
            if (!quillmere::find_model(entry.name)) return "a catalogue model is not found by its name";
        }
        return nullptr;
    }
    // A named object, so that it lives through the load and the lookups below; a temporary would
    // be gone before the loader ran.
    installed_files installed(std::map<std::string, std::string>{{root + content_files()[which], text}});
    switch (which) {
        case 0:
            // Whether the load succeeded is not asked, so a refused file is no finding. The loop
            // checks whatever the catalogue holds afterwards, here and in the cases below.
            quillmere::load_items(root);
            for (const auto& item : quillmere::item_catalogue()) {
                // The lookup only has to find some item, not this very one, so two items sharing
                // an id would pass.
                if (item.id.empty() || !quillmere::find_item(item.id)) return "an item is not found by its id";
            }
            break;
        case 1:
            quillmere::load_skills(root);
            for (const auto& skill : quillmere::all_skills()) {
                if (!quillmere::find_skill(skill.id)) return "a skill is not found by its id";
                (void)quillmere::school_of_skill(skill);
            }
            // The results are dropped: these calls only have to return, whatever skills were
            // loaded, for fixed points in two schools.
            for (const char* calling : {"warrior", "rogue", "priest", "magician"}) {
                (void)quillmere::known_skills(calling, quillmere::school_points_map{{"fire", 40}, {"holy", 3}});
            }
            break;
        case 2:
            quillmere::load_quests(root);
            for (const auto& quest : quillmere::quests()) {
                if (!quillmere::find_quest(quest.id)) return "a quest is not found by its id";
            }
            break;
        case 3:
            quillmere::load_looks(root);
            for (const auto& look : quillmere::class_looks()) {
                if (!quillmere::find_class_look(look.name)) return "a look is not found by its name";
            }
            break;
        default: {
            // Unlike the other catalogues, this one is a local object, made anew for each input.
            quillmere::skin_catalogue skins;
            skins.load(root);
            for (const auto& skin : skins.skins()) {
                if (!skins.find_by_id(skin.id)) return "a skin is not found by its id";
            }
            break;
        }
    }
    return nullptr;
}

inline std::vector<std::string> content_seeds() {
    // The leading byte is built as a string of its own, since a literal that starts with a zero
    // byte would convert to an empty string.
    return {
        std::string(1, '\0') + qm_test::gear_items_json(),
        std::string(1, '\1') +
            R"({"skills": [{"id": "fireball", "school": "fire", "spell": {"strikes": 2, "effect": "damage"}}],
                "schools": [{"id": "fire", "skills": ["fireball"]}], "basics": [{"class": "magician", "skills": ["fireball"]}]})",
        std::string(1, '\2') + R"({"quests": [{"id": "wolves", "title": "Wolves", "text": "Hunt", "words_only": false}]})",
        std::string(1, '\3') +
            R"({"classes": {"warrior": {"animations": "w.glb", "scale": 1.25, "models": {"humans": {"common": "h.glb"}},
                "clips": {"hit": "Ouch"}, "weapon_grip": {"offset": [1, 2, 3]}}}})",
        std::string(1, '\4') + R"({"skins": [{"id": "a", "models": {"humans": "h.glb"}, "ambience": {"effects":
                {"glow": {"bone": "b", "offset": [1, 2, 3], "light": {"colour": [1, 0, 0]}}}}}]})",
        std::string(1, '\5') + "creatures/Wolf.glb\nbuildings/house.gltf\nnature/deep/Rock.GLTF\ncreatures/notes.txt",
    };
}

inline const target content_target{"content", content_one, content_seeds};

// The content text parsers, picked by the first byte; a text form read back gives the same value.
inline const char* content_text_one(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return nullptr;
    const std::string text(bytes_of(data + 1, size - 1));
    bool ok = false;
    // Values from 8 up wrap round, so 8 picks the attributes again; 7 is the default case.
    switch (data[0] % 8) {
        case 0: {
            // The values are compared, not the texts: the input may be malformed or oddly ordered,
            // but what was parsed from it must come back equal after formatting and a second
            // parse.
            const auto set = quillmere::parse_attributes(text);
            if (quillmere::parse_attributes(quillmere::format_attributes(set)) != set)
                return "attributes do not survive their text form";
            (void)quillmere::parse_attribute_name(text, ok);
            break;
        }
        case 1: {
            // The same round trip as for attributes: the points read from "fire:3,holy:12" must be
            // the points read from their formatted text.
            const auto points = quillmere::parse_school_points(text);
            if (quillmere::parse_school_points(quillmere::format_school_points(points)) != points)
                return "school points do not survive their text form";
            break;
        }
        case 2: {
            // Only there to receive the result; neither it nor what the parser returns is checked.
            quillmere::character_class_id id{};
            (void)quillmere::parse_character_class_id(text, id);
            break;
        }
        case 3: {
            quillmere::rarity tier{};
            (void)quillmere::parse_rarity(text, tier);
            (void)quillmere::parse_item_rarity(text);
            break;
        }
        case 4:
            (void)quillmere::parse_item_kind(text);
            (void)quillmere::parse_equipment_slot(text);
            break;
        case 5:
            (void)quillmere::parse_element(text);
            break;
        case 6:
            (void)quillmere::parse_spell_school(text);
            (void)quillmere::parse_spell_targeting(text);
            (void)quillmere::parse_spell_effect(text);
            break;
        default:
            (void)quillmere::is_model_path(text);
            (void)quillmere::creature_display_name(text);
            break;
    }
    return nullptr;
}

inline std::vector<std::string> content_text_seeds() {
    // One seed for each case, 0 to 7. The first needs its length, 47 with the zero byte, because
    // without it the string would end at that byte; the others hold no zero byte. Change the
    // number along with the text.
    return {std::string("\0health:3,strength:4,dexterity:5,intelligence:6", 47), std::string("\1fire:3,holy:12"),
            std::string("\2warrior"), std::string("\3epic"), std::string("\4sword"), std::string("\5fire"),
            std::string("\6heal"), std::string("\7GoblinScavenger")};
}

inline const target content_text_target{"content_text", content_text_one, content_text_seeds};

}  // namespace qm_fuzz
