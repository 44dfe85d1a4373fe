/*
 * Checks the scene as the root of the tree: its camera, light and fog settings, the choice of
 * point lights for a frame, and the lists it keeps beside the child set. Adding a child sorts it
 * by type, so a point light also joins the light list and a drawable also joins the drawable list
 * and receives the scene and its shader. Removing it has to undo both entries. The scene hands out
 * links to itself, so it must be owned by a shared pointer before drawables are added. The probe
 * class stands in for real drawables and records one command per draw.
 */
#include "engine/scene/scene_3d.hpp"

#include <memory>
#include <stdexcept>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/render/command_list.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light.hpp"

namespace {

// A drawable that records one marker draw (its element-buffer field carries the tag).
class probe : public orv::render_object_3d {
public:
    explicit probe(std::uint32_t tag = 0) : orv::render_object_3d(""), tag_(tag) {}
    void draw(orv::command_list& list, const orv::render_context&) override {
        list.push_draw_elements(4, 0, tag_, 3);
    }

private:
    std::uint32_t tag_;
};

// A frustum looking down -z from the origin, as the renderer would build it.
orv::frustum looking_down_minus_z() {
    // There is no view matrix, so the eye sits at the origin and looks along -z. The near plane
    // lies at z = -0.1 and the far plane at z = -1000.
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 1000.0f);
    return orv::frustum(projection);
}

// The range is the radius of the sphere tested against the frustum, so it decides visibility as
// well as reach.
std::shared_ptr<orv::point_light> light_at(const glm::vec3& where, float range = 5.0f) {
    auto p = std::make_shared<orv::point_light>(glm::vec3(1.0f), range);
    p->set_position(where);
    return p;
}

TEST(scene_3d, new_scene_has_its_defaults) {
    auto scene = std::make_shared<orv::scene_3d>();
    ASSERT_TRUE(scene->camera());
    EXPECT_EQ(scene->camera(), scene->default_camera());
    ASSERT_TRUE(scene->light());
    EXPECT_FALSE(scene->light()->is_point_light());
    EXPECT_TRUE(scene->point_lights().empty());
    EXPECT_FALSE(scene->sky());
    EXPECT_FALSE(scene->sky_node());
    EXPECT_FALSE(scene->fog().distance_fog_enabled);
    EXPECT_FLOAT_EQ(1000.0f, scene->fog().distance_fog_far);
    EXPECT_FLOAT_EQ(0.02f, scene->fog().fog_bank_density);
    EXPECT_EQ(16u, scene->id().size());
    // The default camera and light exist outside the child set, so a new scene counts as empty.
    EXPECT_TRUE(scene->children().empty());
}

// Passing null doesn't leave the scene without a camera or light; it brings back the default one,
// the same object as before.
TEST(scene_3d, camera_and_light_overrides_fall_back_to_the_defaults) {
    auto scene = std::make_shared<orv::scene_3d>();
    auto cam = std::make_shared<orv::camera>();
    scene->set_camera(cam);
    EXPECT_EQ(cam, scene->camera());
    scene->set_camera(nullptr);
    EXPECT_EQ(scene->default_camera(), scene->camera());

    auto sun = std::make_shared<orv::light>();
    // Noted before the override, to prove later that the very same light returns.
    const auto before = scene->light();
    scene->set_light(sun);
    EXPECT_EQ(sun, scene->light());
    scene->set_light(nullptr);
    EXPECT_EQ(before, scene->light());
}

TEST(scene_3d, nearest_point_lights_keeps_the_eight_nearest_visible_enabled_ones) {
    auto scene = std::make_shared<orv::scene_3d>();
    // Added far to near, so the order of the result cannot come from the list.
    for (int d = 10; d >= 1; --d) {
        scene->add_point_light(light_at(glm::vec3(0.0f, 0.0f, -static_cast<float>(d)), 0.5f));
    }
    // At a distance of 0.5 this would be the first result if disabled lights were let through.
    auto off = light_at(glm::vec3(0.0f, 0.0f, -0.5f), 0.1f);
    off->set_enabled(false);
    scene->add_point_light(off);
    // Wholly behind the eye: its sphere lies outside the near plane.
    scene->add_point_light(light_at(glm::vec3(0.0f, 0.0f, 3.0f), 1.0f));

    // Twelve lights are in the list. The disabled one and the one behind the eye drop out, leaving
    // ten, and of those the ones at z = -9 and z = -10 are cut off by the limit of eight. At
    // distance 3 the light behind the eye would otherwise have taken a place.
    const auto lights = scene->nearest_point_lights(glm::vec3(0.0f), looking_down_minus_z());
    ASSERT_EQ(8u, lights.size());
    for (std::size_t i = 0; i < lights.size(); ++i) {
        // Nearest first: index 0 is the light at z = -1 and index 7 the one at z = -8.
        EXPECT_FLOAT_EQ(-static_cast<float>(i + 1), lights[i].position.z) << i;
    }

    // The in-place form gives the same and reuses the caller's storage.
    std::vector<orv::point_light_data> out(20);
    scene->nearest_point_lights(glm::vec3(0.0f), looking_down_minus_z(), out);
    EXPECT_EQ(8u, out.size());

    auto empty = std::make_shared<orv::scene_3d>();
    EXPECT_TRUE(empty->nearest_point_lights(glm::vec3(0.0f), looking_down_minus_z()).empty());
}

// Adding a light twice or adding null changes nothing, and so does removing a light that was never
// added. The same must hold when the light arrives through add_child, where the child set and the
// list have to stay in step.
TEST(scene_3d, point_light_list_holds_each_light_once) {
    auto scene = std::make_shared<orv::scene_3d>();
    auto a = light_at(glm::vec3(1.0f));
    scene->add_point_light(a);
    scene->add_point_light(a);
    scene->add_point_light(nullptr);
    EXPECT_EQ(1u, scene->point_lights().size());
    scene->remove_point_light(light_at(glm::vec3(2.0f)));
    EXPECT_EQ(1u, scene->point_lights().size());
    scene->remove_point_light(a);
    EXPECT_TRUE(scene->point_lights().empty());

    // As a child it joins both the child set and the list, and leaves both.
    scene->add_child(a);
    EXPECT_EQ(1u, scene->children().size());
    EXPECT_EQ(1u, scene->point_lights().size());
    scene->add_child(a);  // duplicate: refused by the node, not added twice to the list
    EXPECT_EQ(1u, scene->point_lights().size());
    scene->remove_child(a);
    EXPECT_TRUE(scene->children().empty());
    EXPECT_TRUE(scene->point_lights().empty());
}

TEST(scene_3d, drawables_join_the_scene_with_its_shader_and_leave_it) {
    auto scene = std::make_shared<orv::scene_3d>();
    // A stand-in that is never dereferenced: only its identity matters.
    auto owner = std::make_shared<int>(0);
    // Shares the count of owner but points at its int as if it were a shader, which gives the
    // scene a non-null pointer to pass on.
    auto program = std::shared_ptr<orv::shader>(owner, reinterpret_cast<orv::shader*>(owner.get()));
    scene->set_shader(program);

    auto parent = std::make_shared<probe>();
    auto nested = std::make_shared<probe>();
    // Nested before the parent joins, so scene and shader have to reach the whole subtree in one
    // call.
    parent->add_child(nested);
    scene->add_child(parent);
    EXPECT_EQ(scene, parent->scene());
    EXPECT_EQ(scene, nested->scene());
    EXPECT_EQ(program, parent->shader());
    EXPECT_EQ(program, nested->shader());
    // Only direct children enter the list; nested belongs to its parent and is left out.
    ASSERT_EQ(1u, scene->drawables().size());
    EXPECT_EQ(parent, scene->drawables().front());

    scene->remove_child(parent);
    EXPECT_FALSE(parent->scene());
    EXPECT_EQ(scene, nested->scene());  // only the child's own link is emptied
    EXPECT_TRUE(scene->drawables().empty());
    EXPECT_TRUE(scene->render_children().empty());
}

// drawables() is a vector kept next to the set from render_children(), and both must list the same
// nodes in the same order after a mix of insertions and removals.
TEST(scene_3d, drawable_mirror_follows_the_ownership_order_of_the_child_set) {
    auto scene = std::make_shared<orv::scene_3d>();
    std::vector<std::shared_ptr<probe>> all;
    for (int i = 0; i < 40; ++i) {
        all.push_back(std::make_shared<probe>(static_cast<std::uint32_t>(i)));
        scene->add_child(all.back());
    }
    // Removes the indices 0, 3, 6 up to 39, which is 14 of the 40 and leaves 26. Index 1 stays in
    // the scene and is the one hidden below.
    for (int i = 0; i < 40; i += 3) {
        scene->remove_child(all[static_cast<std::size_t>(i)]);
    }
    const auto set = scene->render_children();
    // Must hold before the loop, which indexes the vector while walking the set.
    ASSERT_EQ(set.size(), scene->drawables().size());
    std::size_t i = 0;
    for (const auto& child : set) {
        EXPECT_EQ(child, scene->drawables()[i++]);
    }

    // The scene's own draw draws every drawable child, untested.
    all[1]->set_visible(false);
    orv::command_list list;
    scene->draw(list, orv::render_context{});
    // Each probe records one command, so all 26 were drawn, the hidden one included. Visibility is
    // not looked at in the scene's own draw.
    EXPECT_EQ(set.size(), list.commands().size());
}

// The scene owns its drawables, so their link back must not own the scene. If it did, the two
// would keep each other alive and the weak pointer would not expire at the end of the block.
TEST(scene_3d, a_dropped_scene_is_freed_while_drawables_are_still_in_it) {
    auto drawable = std::make_shared<probe>();
    std::weak_ptr<orv::scene_3d> watch;
    {
        auto scene = std::make_shared<orv::scene_3d>();
        scene->add_child(drawable);
        watch = scene;
        EXPECT_EQ(scene, drawable->scene());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(drawable->scene());
}

// The link to the scene is made from the shared pointer that owns it, and an object on the stack
// has none, hence std::bad_weak_ptr. The throw comes after the child set was filled, and
// remove_child still works on such a scene.
TEST(scene_3d, a_scene_not_owned_by_a_shared_pointer_refuses_drawables) {
    orv::scene_3d scene;
    auto drawable = std::make_shared<probe>();
    EXPECT_THROW(scene.add_child(drawable), std::bad_weak_ptr);
    EXPECT_EQ(1u, scene.children().size());  // the node had already taken it
    scene.remove_child(drawable);
}

TEST(scene_3d, json_forms_are_not_available) {
    auto scene = std::make_shared<orv::scene_3d>();
    try {
        (void)scene->to_json();
        FAIL() << "to_json returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("nlohmann::json scene_3d::to_json() not fully implemented", e.what());
    }
    // Has to hold the fields that the node part reads. A missing one would raise a JSON exception,
    // which is not a std::runtime_error and would pass by the handler below.
    const nlohmann::json value = {{"type", 0},
                                  {"id", "world"},
                                  {"position", {{"x", 1}, {"y", 2}, {"z", 3}}},
                                  {"rotation", {{"x", 0}, {"y", 0}, {"z", 0}}},
                                  {"scale", {{"x", 1}, {"y", 1}, {"z", 1}}}};
    try {
        scene->from_json(value);
        FAIL() << "from_json returned";
    } catch (const std::runtime_error& e) {
        // The text is compared in full, so rewording the message in the scene breaks this check.
        EXPECT_STREQ("nlohmann::json scene_3d::from_json() not fully implemented", e.what());
    }
    EXPECT_EQ("world", scene->id());  // the node's part was applied first
}

TEST(scene_3d, viewport_size_and_fog_are_stored_whole) {
    auto scene = std::make_shared<orv::scene_3d>();
    scene->set_viewport_size(glm::vec2(640.0f, 480.0f));
    EXPECT_EQ(glm::vec2(640.0f, 480.0f), scene->viewport_size());
    orv::scene_fog fog;
    fog.fog_bank_enabled = true;
    fog.fog_bank_radius = 7.0f;
    // Replaces the whole fog struct, so fields that the caller leaves alone go in with the
    // defaults of scene_fog.
    scene->set_fog(fog);
    EXPECT_TRUE(scene->fog().fog_bank_enabled);
    EXPECT_FLOAT_EQ(7.0f, scene->fog().fog_bank_radius);
}

}  // namespace
