/*
 * Checks what a drawable adds to a plain node: its drawing state, the list of drawable children,
 * the link to its scene and the recording of draw commands. Most of that state is handed to a
 * drawable child when it is added, and again to the subtree when a setter runs on the parent; the
 * tests pin down which values take part and at which of the two moments. Scenes and shaders are
 * replaced by tokens that have only an address and an owner count. Drawing writes into a command
 * list, so no graphics context is needed.
 */
#include "engine/scene/render_object_3d.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/render/command_list.hpp"
#include "engine/render/material.hpp"
#include "engine/render/render_context.hpp"
#include "engine/scene/light.hpp"
#include "tests/engine/scene/capture_cout.hpp"

namespace {

using orv::render_object_3d;

// The least drawable: one element draw with its own primitive type.
class test_drawable : public render_object_3d {
public:
    // The empty id asks for a random one, which the defaults test checks by its length of 16.
    test_drawable() : render_object_3d("") {}
    void draw(orv::command_list& list, const orv::render_context&) override {
        // The mode is taken from the node, so the draw test can set it and find it again in the
        // recorded command.
        list.push_draw_elements(static_cast<std::uint32_t>(primitive_mode()), 1, 2, 3);
    }
};

std::shared_ptr<test_drawable> drawable() { return std::make_shared<test_drawable>(); }

// Stand-ins for a scene and a program that are never dereferenced: only ownership matters here.
// The deleter reports when the last owner let go.
template <typename T>
std::shared_ptr<T> token(bool* released = nullptr) {
    // The storage is an int and is deleted as an int, so no destructor of T ever runs. The flag
    // behind released must outlive the last owner, because the deleter writes to it.
    std::shared_ptr<int> owner(new int(0), [released](int* p) {
        delete p;
        if (released) *released = true;
    });
    // The aliasing constructor shares the int's owner count while pointing at its address as a T.
    // Once the local owner is gone the caller holds the only count, which the use_count check
    // below relies on.
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

TEST(render_object_3d, new_drawable_defaults) {
    auto d = drawable();
    EXPECT_TRUE(d->visible());
    EXPECT_EQ(0, d->render_layer());
    EXPECT_EQ(6914, d->render_mode());
    EXPECT_EQ(4, d->primitive_mode());
    EXPECT_TRUE(d->shader() == nullptr);
    EXPECT_TRUE(d->scene() == nullptr);
    EXPECT_EQ(nullptr, d->material());
    EXPECT_FLOAT_EQ(1.0f, d->fog_limit());
    EXPECT_FLOAT_EQ(0.0f, d->sheen_amount());
    EXPECT_FLOAT_EQ(0.0f, d->sheen_tint());
    EXPECT_FLOAT_EQ(0.0f, d->outline_width());
    EXPECT_FLOAT_EQ(0.0f, d->glow_outline_width());
    EXPECT_EQ(glm::vec3(1.0f), d->outline_colour());
    EXPECT_EQ(glm::vec3(1.0f), d->glow_outline_colour());
    EXPECT_EQ(glm::vec3(1.0f), d->sheen_colour());
    EXPECT_FALSE(d->is_transparent());
    EXPECT_TRUE(d->casts_shadow());
    EXPECT_FLOAT_EQ(0.0f, d->bounding_radius());
    EXPECT_EQ(16u, d->id().size());
}

// Sheen amount and both outline widths have a floor of 0 and no ceiling within these rows, so 7
// stays 7. Fog limit and sheen tint are held between 0 and 1, so 1.5 becomes 1. A NaN compares
// false with everything, so the clamps must be written in a way that turns it into 0.
TEST(render_object_3d, look_setters_clamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const glm::vec3 c{0.2f, 0.4f, 0.6f};
    struct row {
        float value, stored;
    };
    auto d = drawable();
    for (const row& r : std::vector<row>{{-1, 0}, {0.5f, 0.5f}, {7, 7}, {nan, 0}}) {
        d->set_sheen(r.value, c, 0.5f);
        EXPECT_FLOAT_EQ(r.stored, d->sheen_amount());
        EXPECT_EQ(c, d->sheen_colour());
        d->set_outline(r.value, c);
        EXPECT_FLOAT_EQ(r.stored, d->outline_width());
        EXPECT_EQ(c, d->outline_colour());
        d->set_glow_outline(r.value, c);
        EXPECT_FLOAT_EQ(r.stored, d->glow_outline_width());
        EXPECT_EQ(c, d->glow_outline_colour());
    }
    for (const row& r : std::vector<row>{{-0.2f, 0}, {0.3f, 0.3f}, {1.5f, 1}, {2, 1}, {nan, 0}}) {
        d->set_fog_limit(r.value);
        EXPECT_FLOAT_EQ(r.stored, d->fog_limit());
        d->set_sheen(1, c, r.value);
        EXPECT_FLOAT_EQ(r.stored, d->sheen_tint());
    }
}

// The parent is set up before the child is added, so the first round of checks sees only what
// add_child hands over. Layer, visibility, shader, scene and primitive mode go down; the polygon
// mode and the material don't.
TEST(render_object_3d, drawing_state_is_given_to_new_drawable_children) {
    auto parent = drawable();
    auto program = token<orv::shader>();
    auto scene = token<orv::scene_3d>();
    parent->set_render_layer(5);
    parent->set_visible(false);
    parent->set_shader(program);
    parent->set_scene(scene);
    parent->set_primitive_mode(1);
    parent->set_render_mode(6913);
    parent->set_material(std::make_shared<orv::material>());

    auto child = drawable();
    auto own_material = std::make_shared<orv::material>();
    child->set_material(own_material);
    auto grandchild = drawable();
    // Linked before child joins the parent, so the state has to travel two levels in one add_child
    // call.
    child->add_child(grandchild);
    parent->add_child(child);

    for (const auto& d : {child, grandchild}) {
        EXPECT_EQ(5, d->render_layer());
        EXPECT_FALSE(d->visible());
        EXPECT_EQ(1, d->primitive_mode());
        EXPECT_TRUE(program == d->shader());
        EXPECT_TRUE(scene == d->scene());
        EXPECT_EQ(6914, d->render_mode());  // the polygon mode is not given
    }
    EXPECT_EQ(own_material, child->material());
    EXPECT_EQ(1u, parent->render_children().size());

    // Later changes reach the whole drawable subtree, except the material.
    parent->set_visible(true);
    // The parent already holds 6913. The setter must still walk down, because the children were
    // never given that value; returning early on an unchanged value would leave them at 6914.
    parent->set_render_mode(6913);
    parent->set_material(nullptr);
    EXPECT_TRUE(grandchild->visible());
    EXPECT_EQ(6913, grandchild->render_mode());
    EXPECT_EQ(own_material, child->material());
}

// A light is a node but not a drawable, so it sits in the child set and stays out of
// render_children. Drawing state is passed along the second list only.
TEST(render_object_3d, plain_children_join_only_the_child_set) {
    auto d = drawable();
    auto light = std::make_shared<orv::light>();
    d->add_child(light);
    EXPECT_TRUE(d->has_child(light));
    EXPECT_TRUE(d->render_children().empty());
    d->set_visible(false);  // nothing to hand to the light
    d->remove_child(light);
    EXPECT_FALSE(d->has_child(light));
}

// Removal here only unlinks. A scene's own remove_child goes further and empties the scene link of
// the child it removes.
TEST(render_object_3d, removed_child_keeps_its_drawing_state) {
    auto parent = drawable();
    auto scene = token<orv::scene_3d>();
    parent->set_scene(scene);
    parent->set_render_layer(3);
    auto child = drawable();
    parent->add_child(child);
    parent->remove_child(child);
    EXPECT_TRUE(parent->render_children().empty());
    EXPECT_TRUE(parent->children().empty());
    EXPECT_TRUE(scene == child->scene());
    EXPECT_EQ(3, child->render_layer());
}

// A child that the node refuses must not slip into the drawable list either, or the two would
// disagree and set_visible could run in a circle. The captured text joins the three warnings in
// call order: the duplicate, a under itself, then a under b.
TEST(render_object_3d, duplicate_and_cyclic_children_are_refused) {
    auto a = drawable();
    auto b = drawable();
    a->add_child(b);
    scene_test::capture_cout out;
    a->add_child(b);
    a->add_child(a);
    b->add_child(a);
    EXPECT_EQ(scene_test::yellow + "could not add child (already exists)" + scene_test::reset + scene_test::yellow +
                  "could not add child (it would contain itself)" + scene_test::reset + scene_test::yellow +
                  "could not add child (it would contain itself)" + scene_test::reset,
              out.text());
    EXPECT_EQ(1u, a->render_children().size());
    EXPECT_TRUE(b->render_children().empty());
    a->set_visible(false);  // ends: no cycle to follow
    EXPECT_FALSE(b->visible());
}

TEST(render_object_3d, scene_link_does_not_keep_the_scene_alive) {
    bool released = false;
    auto scene = token<orv::scene_3d>(&released);
    auto parent = drawable();
    auto child = drawable();
    parent->add_child(child);
    parent->set_scene(scene);
    EXPECT_TRUE(scene == child->scene());
    // Two drawables link to the scene at this point and the count is still 1, so the links hold no
    // ownership. The pointer returned by child->scene() above was a temporary and is already gone.
    EXPECT_EQ(1, scene.use_count());  // only the test owns it

    scene.reset();
    EXPECT_TRUE(released);
    EXPECT_TRUE(parent->scene() == nullptr);
    EXPECT_TRUE(child->scene() == nullptr);
    // Besides comparing equal to null, the returned pointer must share no owner; with aliased
    // pointers these are two separate facts.
    EXPECT_EQ(0, child->scene().use_count());
}

TEST(render_object_3d, json_form_adds_layer_and_mode) {
    auto d = drawable();
    auto j = d->to_json();
    EXPECT_EQ(0, j["render_layer"]);
    EXPECT_EQ(6914, j["render_mode"]);

    d->set_render_layer(2);
    d->set_render_mode(6913);
    d->set_position({1, 2, 3});
    j = d->to_json();
    auto copy = drawable();
    auto child = drawable();
    copy->add_child(child);
    copy->from_json(j);
    EXPECT_EQ(2, copy->render_layer());
    EXPECT_EQ(6913, copy->render_mode());
    EXPECT_EQ(d->id(), copy->id());
    // The transform goes through the handing-down path even when it is read from JSON, unlike the
    // layer below.
    EXPECT_EQ(glm::vec3(1, 2, 3), child->position());
    EXPECT_EQ(0, child->render_layer());  // stored straight, not handed down

    j["render_mode"] = "line";
    EXPECT_THROW(copy->from_json(j), nlohmann::json::type_error);
}

TEST(render_object_3d, draw_records_without_a_gl_context) {
    auto d = drawable();
    // Differs from the default of 4, so the recorded mode can only have come from this node.
    d->set_primitive_mode(1);
    orv::command_list list;
    d->draw(list, orv::render_context{});
    ASSERT_EQ(1u, list.commands().size());
    EXPECT_EQ(orv::command_kind::draw_elements, list.commands()[0].kind);
    // std::get throws if the payload holds another type, so this line also checks that the payload
    // fits the command kind.
    EXPECT_EQ(1u, std::get<orv::draw_command>(list.commands()[0].payload).mode);
}

}  // namespace
