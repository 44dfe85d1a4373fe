// Status looks without GL: the status material's precedence, the aura's element kind and colour,
// and the stun map.
#include <gtest/gtest.h>

#include "engine/render/material.hpp"
#include "game/app/status_looks.hpp"
#include "game/content/skills.hpp"
#include "game/world/status_list.hpp"
#include "game/world/unit.hpp"
#include "tests/game/app/status_effects.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;

using app_test::running_effect;

// Effects go in one by one in the order written, so a row can hold the same pair in either order.
status_list list_of(std::initializer_list<status_effect> effects) {
    status_list list;
    for (const auto& e : effects) list.add(e);
    return list;
}

TEST(status_material, hidden_beats_everything_shadowform_beats_rage_and_enrage_beats_bloodlust) {
    // Four separate objects, since shared_ptr equality compares addresses: a match proves which
    // slot was picked, though all the materials are alike.
    status_materials m;
    m.hidden = std::make_shared<orv::material>();
    m.shadowform = std::make_shared<orv::material>();
    m.bloodlust = std::make_shared<orv::material>();
    m.enrage = std::make_shared<orv::material>();
    // Bloodlust and enrage share the kind might, so only their ids can tell them apart.
    const auto blood = running_effect(status_kind::might, "bloodlust");
    const auto rage = running_effect(status_kind::might, "enrage");
    const auto shadow = running_effect(status_kind::evasive, "shadowform");
    struct row {
        status_list statuses;
        bool hidden;
        std::shared_ptr<orv::material> wanted;
    };
    // Blood and rage appear in both orders with the same answer, so precedence can't hang on which
    // effect came first. An effect with no look of its own, such as the ice ward, yields null, as
    // the empty list does.
    const row rows[] = {
        {list_of({}), false, nullptr},
        {list_of({blood}), false, m.bloodlust},
        {list_of({blood, rage}), false, m.enrage},
        {list_of({rage, blood}), false, m.enrage},
        {list_of({blood, shadow}), false, m.shadowform},
        {list_of({rage, shadow}), true, m.hidden},
        {list_of({running_effect(status_kind::ward, "ice_ward")}), false, nullptr},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(status_material_for(m, rows[i].statuses, rows[i].hidden), rows[i].wanted);
    }
}

TEST(status_aura, element_kind_needs_the_underscore) {
    struct row {
        const char* id;
        std::int32_t kind;
    };
    // The element counts only as a prefix with its underscore: "ice_" alone is enough for 1, while
    // "ice" and "x_fire_" both fall to 3, the answer for no element.
    for (const row r : {row{"fire_ward", 0}, row{"ice_", 1}, row{"ice_shell", 1}, row{"lightning_skin", 2},
                        row{"ice", 3}, row{"fire", 3}, row{"lightning", 3}, row{"", 3}, row{"x_fire_", 3}}) {
        EXPECT_EQ(aura_element_kind(r.id), r.kind) << r.id;
    }
}

TEST(status_aura, a_ward_named_after_a_skill_takes_its_colour_a_guard_never_does) {
    qm_test::temp_folder root;
    root.write("skills/skills.json", R"({"skills": [{"id": "stone_skin", "spell": {"colour": [0.5, 0.25, 0]}}]})");
    load_skills(root.str());
    EXPECT_EQ(aura_colour(running_effect(status_kind::ward, "stone_skin")), glm::vec3(0.5f, 0.25f, 0.0f));
    EXPECT_EQ(aura_colour(running_effect(status_kind::ward, "mystery")), glm::vec3(0.7f, 0.8f, 1.0f));
    // The id matches the loaded skill, yet the kind decides first: the guard's own colour comes
    // back, not 0.5, 0.25, 0.
    EXPECT_EQ(aura_colour(running_effect(status_kind::guarded, "stone_skin")), glm::vec3(0.78f, 0.82f, 0.88f));
    // aura_colour is handed no skill table, so what load_skills read is shared state that outlives
    // this test; this load names a folder never written.
    load_skills(root.str() + "/none");
}

TEST(status_stun, only_stunned_units_are_marked_at_their_head) {
    remote_avatar stunned(7, "Ann", faction::humans, 100.0f);
    stunned.set_position({1.0f, 2.0f, 3.0f});
    stunned.statuses().add(running_effect(status_kind::stunned, "bash"));
    remote_avatar free(8, "Bob", faction::humans, 100.0f);
    // Head 8 is there beforehand, so the final size of 2 is that entry plus the stunned 7.
    stun_map heads{{8, glm::vec3(9.0f)}};
    mark_stunned_head(heads, 7, stunned);
    mark_stunned_head(heads, 9, free);
    EXPECT_EQ(heads.size(), 2u);
    // The head is the position raised by the unit's height along y; three different coordinates
    // would expose a swapped axis.
    EXPECT_EQ(heads.at(7), glm::vec3(1.0f, 2.0f + stunned.height(), 3.0f));
    EXPECT_FALSE(heads.contains(9));
}

}  // namespace
