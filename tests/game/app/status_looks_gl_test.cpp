// Status auras on the world scene: made, recoloured and removed as the unit's statuses change.
#include <memory>

#include <gtest/gtest.h>

#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/app/status_looks.hpp"
#include "game/world/effects/aura_visual.hpp"
#include "game/world/unit.hpp"
#include "tests/game/app/status_effects.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using namespace quillmere;

using app_test::running_effect;

// Each test drives update_status_aura by hand, one call standing for one frame, and checks its two
// results together: the map of auras by unit id and the drawables in the scene. The fixture owns
// both, so an aura made in one call is still there for the next to keep or remove.
class status_aura_test : public qm_test::gl_test {
protected:
    // The auras go first, then the scene, and the base class last, so that whatever they hold on
    // the graphics side is released before the base fixture's own teardown. Left to the member
    // destructors, they would outlive it.
    void TearDown() override {
        auras.clear();
        scene.reset();
        gl_test::TearDown();
    }
    std::shared_ptr<orv::scene_3d> scene = std::make_shared<orv::scene_3d>();
    aura_map auras;
};

TEST_F(status_aura_test, the_first_ward_or_guard_decides_and_losing_it_removes_the_aura_that_frame) {
    auto ann = std::make_shared<remote_avatar>(5, "Ann", faction::humans, 100.0f);
    update_status_aura(auras, scene, 0.1f, 5, ann);
    EXPECT_TRUE(auras.empty());
    EXPECT_TRUE(scene->drawables().empty());

    ann->statuses().add(running_effect(status_kind::guarded, "shield_wall"));
    ann->statuses().add(running_effect(status_kind::ward, "fire_ward"));
    update_status_aura(auras, scene, 0.1f, 5, ann);
    ASSERT_EQ(auras.size(), 1u);
    // A plain pointer is enough to recognise the aura again, but it is valid only while the map
    // keeps the entry.
    const aura_visual* aura = auras.at(5).get();
    EXPECT_TRUE(aura->shown());
    EXPECT_FALSE(scene->drawables().empty());
    update_status_aura(auras, scene, 0.1f, 5, ann);
    EXPECT_EQ(auras.at(5).get(), aura);  // kept, not remade

    // Both kinds have to go, since a ward alone is enough for an aura, as the next test shows.
    ann->statuses().remove_kind(status_kind::guarded);
    ann->statuses().remove_kind(status_kind::ward);
    update_status_aura(auras, scene, 0.1f, 5, ann);
    EXPECT_TRUE(auras.empty());
    EXPECT_TRUE(scene->drawables().empty());
}

TEST_F(status_aura_test, a_unit_that_is_gone_keeps_no_aura) {
    auto ann = std::make_shared<remote_avatar>(5, "Ann", faction::humans, 100.0f);
    ann->statuses().add(running_effect(status_kind::ward, "ice_ward"));
    update_status_aura(auras, scene, 0.1f, 5, ann);
    ASSERT_EQ(auras.size(), 1u);
    // The unit still carries its ward here, so the null pointer alone causes the removal, and the
    // id passed beside it tells which entry to drop.
    update_status_aura(auras, scene, 0.1f, 5, nullptr);
    EXPECT_TRUE(auras.empty());
    EXPECT_TRUE(scene->drawables().empty());
}

}  // namespace
