/*
 * Checks a single scene-graph node: its id, its transform with the axes and matrix derived from
 * it, its child set, its parent and root links, and its JSON form. Setting a transform value on a
 * node also writes it into the nodes below, so several tests build a small tree, set a value at
 * the top and read it back further down. The child set and the parent and root links are separate
 * things, and add_child fills only the first. Refusing a child throws nothing; it prints a line to
 * standard output, which capture_cout collects.
 */
#include "engine/scene/object_3d.hpp"

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/engine/scene/capture_cout.hpp"
#include "tests/support/expect_glm.hpp"

namespace {

using orv::object_3d;
using scene_test::capture_cout;

// An empty id makes the node pick a random one, so unnamed nodes can still be told apart.
std::shared_ptr<object_3d> node(const std::string& id = "") { return std::make_shared<object_3d>(id); }

using qm_test::expect_vec3;

// A generated id draws 16 characters from a set of 62, so two equal ones are too unlikely to
// disturb the last check.
TEST(object_3d, ids_are_given_or_random) {
    EXPECT_EQ("ab", node("ab")->id());
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const std::string a = node()->id();
    const std::string b = node()->id();
    EXPECT_EQ(16u, a.size());
    EXPECT_EQ(std::string::npos, a.find_first_not_of(alphabet));
    EXPECT_NE(a, b);
}

TEST(object_3d, new_node_defaults) {
    auto n = node("n");
    EXPECT_EQ(0, n->type());
    expect_vec3({0, 0, 0}, n->position());
    expect_vec3({0, 0, 0}, n->rotation());
    expect_vec3({1, 1, 1}, n->scale());
    expect_vec3({0, 0, 0}, n->extra());
    EXPECT_FLOAT_EQ(1.0f, n->move_speed());
    EXPECT_FALSE(n->has_matrix_override());
    EXPECT_EQ(nullptr, n->parent());
    EXPECT_EQ(nullptr, n->root());
    EXPECT_TRUE(n->children().empty());
    EXPECT_EQ(glm::mat4(1.0f), n->model_matrix());
}

// Angles are in degrees. A yaw of 90 turns forward from -z to -x and right from +x to -z, while a
// roll of 90 leaves the three directions alone, although roll does enter the model matrix.
TEST(object_3d, directions_follow_pitch_and_yaw_only) {
    struct row {
        glm::vec3 rotation, forward, right, up;
    };
    // Sine and cosine of 45 degrees: that pitch tilts forward from (0, 0, -1) to (0, h, -h) and up
    // from (0, 1, 0) to (0, h, h).
    const float h = 0.70710678f;
    const std::vector<row> rows = {
        {{0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 90, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{45, 0, 0}, {0, h, -h}, {1, 0, 0}, {0, h, h}},
        {{0, 0, 90}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 180, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "rotation " << r.rotation.x << " " << r.rotation.y << " " << r.rotation.z);
        auto n = node();
        n->set_rotation(r.rotation);
        expect_vec3(r.forward, n->forward());
        expect_vec3(r.right, n->right());
        expect_vec3(r.up, n->up());
    }
}

TEST(object_3d, model_matrix_is_translate_pitch_yaw_roll_scale) {
    auto n = node();
    n->set_position({1.5f, -2.0f, 3.25f});
    n->set_rotation({10.0f, 25.0f, -40.0f});
    n->set_scale({2.0f, 0.5f, 1.5f});
    // Written out as rows, with the translation in the last column. The third column shows the
    // order of the factors: yaw 25 sends z to (0.4226, 0, 0.9063), pitch 10 makes that (0.4226,
    // -0.1574, 0.8925), and the z scale of 1.5 gives (0.6339, -0.2361, 1.3388).
    const float expected[4][4] = {
        {1.3885f, 0.2913f, 0.6339f, 1.5f},
        {-1.1536f, 0.4008f, -0.2361f, -2.0f},
        {-0.8609f, -0.0673f, 1.3388f, 3.25f},
        {0.0f, 0.0f, 0.0f, 1.0f},
    };
    const glm::mat4 m = n->model_matrix();
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // glm takes the column index first, hence m[col][row]. The tolerance covers the table
            // being rounded to four decimals.
            EXPECT_NEAR(expected[row][col], m[col][row], 1e-4f) << "row " << row << " col " << col;
        }
    }
    // A yaw-only node maps its local -z onto forward.
    auto y = node();
    y->set_rotation({0.0f, 35.0f, 0.0f});
    expect_vec3(y->forward(), glm::vec3(y->model_matrix() * glm::vec4(0, 0, -1, 0)));
}

// Handing down overwrites: a descendant ends up with the very values set on the parent, not with a
// transform relative to it. The nodes are linked first, because a setter can reach only those that
// are children when it runs.
TEST(object_3d, transform_values_are_handed_down_not_up) {
    auto parent = node("p");
    auto a = node("a");
    auto b = node("b");
    auto grandchild = node("g");
    parent->add_child(a);
    parent->add_child(b);
    a->add_child(grandchild);

    parent->set_position({1, 2, 3});
    parent->set_rotation({0, 90, 0});
    parent->set_scale({2, 2, 2});
    parent->set_extra({7, 8, 9});
    for (const auto& n : {parent, a, b, grandchild}) {
        SCOPED_TRACE(n->id());
        expect_vec3({1, 2, 3}, n->position());
        expect_vec3({0, 90, 0}, n->rotation());
        expect_vec3({2, 2, 2}, n->scale());
        expect_vec3({7, 8, 9}, n->extra());
        // No test line sets forward; it has to follow the rotation in each node that receives one.
        expect_vec3({-1, 0, 0}, n->forward());
    }

    // A later set on one branch changes that node and what lies under it, while the parent and the
    // sibling b keep (1, 2, 3).
    a->set_position({5, 5, 5});
    expect_vec3({1, 2, 3}, parent->position());
    expect_vec3({1, 2, 3}, b->position());
    expect_vec3({5, 5, 5}, grandchild->position());

    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(4, 0, 0));
    parent->set_matrix_override(m);
    EXPECT_TRUE(grandchild->has_matrix_override());
    EXPECT_EQ(m, grandchild->model_matrix());
    parent->clear_matrix_override();
    EXPECT_FALSE(grandchild->has_matrix_override());
}

TEST(object_3d, children_are_a_set_in_ownership_order) {
    auto parent = node();
    auto a = node();
    auto b = node();
    capture_cout out;
    parent->add_child(a);
    parent->add_child(b);
    // Read before the duplicate is added, so the warning below can only come from the third call.
    EXPECT_EQ("", out.text());
    parent->add_child(a);
    EXPECT_EQ(scene_test::yellow + "could not add child (already exists)" + scene_test::reset, out.text());

    const auto children = parent->children();
    ASSERT_EQ(2u, children.size());
    // The set sorts by owner, not by the order of the add_child calls, so the expected order is
    // asked of the pointers at run time. a and b have different owners, so exactly one of them
    // precedes the other.
    const bool a_first = !b.owner_before(a);
    EXPECT_EQ(a_first ? a : b, *children.begin());
    EXPECT_EQ(a_first ? b : a, *children.rbegin());

    parent->remove_child(a);
    parent->remove_child(node());  // not a child: nothing happens
    ASSERT_EQ(1u, parent->children().size());
    EXPECT_EQ(b, *parent->children().begin());
    // add_child never touches the links.
    EXPECT_EQ(nullptr, b->parent());
}

// Setters walk down the children, so a cycle would keep them from ending. With a above b above c,
// the refusal has to look at the whole subtree of the new child: a may not go under c, which lies
// two levels below it.
TEST(object_3d, refuses_children_that_would_close_a_cycle) {
    auto a = node("a");
    auto b = node("b");
    auto c = node("c");
    a->add_child(b);
    b->add_child(c);

    struct row {
        std::shared_ptr<object_3d> parent, child;
        std::string line;
    };
    const std::vector<row> rows = {
        {a, a, "could not add child (it would contain itself)"},
        {c, a, "could not add child (it would contain itself)"},
        {b, a, "could not add child (it would contain itself)"},
        {a, nullptr, "could not add child (empty)"},
    };
    for (const auto& r : rows) {
        // A new capture for each row, so the text holds that row's warning alone.
        capture_cout out;
        r.parent->add_child(r.child);
        EXPECT_EQ(scene_test::yellow + r.line + scene_test::reset, out.text());
    }
    EXPECT_EQ(1u, a->children().size());
    EXPECT_EQ(1u, b->children().size());
    EXPECT_TRUE(c->children().empty());

    // Hand-down still ends, and a node may still sit under two unrelated parents.
    a->set_position({1, 1, 1});
    expect_vec3({1, 1, 1}, c->position());
    auto other = node();
    other->add_child(c);
    EXPECT_TRUE(other->has_child(c));
}

// A move adds the direction times the speed: from the origin with speed 2, forward (0, 0, -1) ends
// at (0, 0, -2). Each row takes a new node so that the steps don't add up.
TEST(object_3d, moves_step_by_move_speed_along_directions) {
    struct row {
        void (object_3d::*move)();
        glm::vec3 expected;
    };
    const std::vector<row> rows = {
        {&object_3d::move_forward, {0, 0, -2}}, {&object_3d::move_backward, {0, 0, 2}},
        {&object_3d::move_right, {2, 0, 0}},    {&object_3d::move_left, {-2, 0, 0}},
        {&object_3d::move_up, {0, 2, 0}},       {&object_3d::move_down, {0, -2, 0}},
    };
    for (const auto& r : rows) {
        auto n = node();
        n->set_move_speed(2.0f);
        ((*n).*r.move)();
        expect_vec3(r.expected, n->position());
    }
}

TEST(object_3d, matrix_override_wins_until_cleared) {
    auto n = node();
    const glm::mat4 m = glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
    n->set_matrix_override(m);
    // The position is stored while the override hides it, and shows in the matrix once the
    // override is cleared.
    n->set_position({1, 2, 3});
    EXPECT_EQ(m, n->model_matrix());
    n->clear_matrix_override();
    EXPECT_EQ(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), n->model_matrix());
}

// grandchild has no parent link, since add_child sets none. The root reaches it through the child
// set of child, both when child is linked and when it is detached.
TEST(object_3d, parent_and_root_links) {
    auto root = node("root");
    auto parent = node("parent");
    auto child = node("child");
    auto grandchild = node("grandchild");
    child->add_child(grandchild);
    parent->set_root(root);
    child->set_parent(parent);
    EXPECT_EQ(parent, child->parent());
    EXPECT_EQ(root, child->root());
    EXPECT_EQ(root, grandchild->root());
    child->set_parent(nullptr);  // detaches instead of failing
    EXPECT_EQ(nullptr, child->parent());
    EXPECT_EQ(nullptr, grandchild->root());
}

TEST(object_3d, json_form_round_trips) {
    auto n = node("n1");
    n->set_type(7);
    n->set_position({1.5f, -2.0f, 3.25f});
    n->set_rotation({10, 20, 30});
    n->set_scale({2, 3, 4});
    n->set_extra({9, 9, 9});

    nlohmann::json j = n->to_json();
    EXPECT_FALSE(j.contains("children"));
    EXPECT_EQ(7, j["type"]);
    EXPECT_EQ("n1", j["id"]);
    EXPECT_DOUBLE_EQ(-2.0, j["position"]["y"].get<double>());

    auto copy = node();
    // The trip goes through text, so printing and parsing the numbers is covered too.
    copy->from_json(nlohmann::json::parse(j.dump()));
    EXPECT_EQ(7, copy->type());
    EXPECT_EQ("n1", copy->id());
    expect_vec3(n->position(), copy->position());
    expect_vec3(n->rotation(), copy->rotation());
    expect_vec3(n->scale(), copy->scale());
    expect_vec3(n->forward(), copy->forward());
    expect_vec3({0, 0, 0}, copy->extra());  // not part of the JSON form
    EXPECT_EQ(j, copy->to_json());

    n->add_child(node("c1"));
    n->add_child(node("c2"));
    j = n->to_json();
    ASSERT_TRUE(j["children"].is_array());
    ASSERT_EQ(2u, j["children"].size());
    // The children come in ownership order, which may differ from run to run, so either id is
    // accepted in either place.
    for (const auto& child : j["children"]) {
        EXPECT_TRUE(child["id"] == "c1" || child["id"] == "c2");
        EXPECT_TRUE(child.contains("position"));
    }
    // Reading never creates children.
    auto reader = node();
    reader->from_json(j);
    EXPECT_TRUE(reader->children().empty());
}

TEST(object_3d, from_json_accepts_any_number_kind_and_hands_down) {
    auto n = node();
    auto child = node();
    n->add_child(child);
    // A boolean counts as a number, true giving 1, and whole numbers mix with fractions. Position
    // and rotation then go on to the child just as they do from the setters.
    n->from_json(nlohmann::json::parse(R"({"type": 3, "id": "x",
        "position": {"x": true, "y": 2, "z": 3.5},
        "rotation": {"x": 0, "y": 90, "z": 0},
        "scale": {"x": 1, "y": 1, "z": 1}})"));
    expect_vec3({1, 2, 3.5f}, n->position());
    expect_vec3({1, 2, 3.5f}, child->position());
    expect_vec3({-1, 0, 0}, child->forward());
}

// Fields are applied one after another, id before position before rotation, and a failure undoes
// nothing. A text as the rotation's x therefore leaves the new id and position (1, 2, 3) in place,
// whereas a numeric id stops the reading before either has changed.
TEST(object_3d, from_json_errors_keep_what_was_applied) {
    struct row {
        const char* text;
        std::string id_after;
        glm::vec3 position_after;
    };
    const std::vector<row> rows = {
        {R"([1, 2])", "old", {0, 0, 0}},
        {R"({"type": 1, "id": 5})", "old", {0, 0, 0}},
        {R"({"type": 1, "id": "new", "position": [1, 2, 3]})", "new", {0, 0, 0}},
        {R"({"type": 1, "id": "new", "position": {"x": 1, "y": 2, "z": 3},
             "rotation": {"x": "a", "y": 0, "z": 0}})",
         "new", {1, 2, 3}},
        {R"({"type": 1, "id": "new"})", "new", {0, 0, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        auto n = node("old");
        // Keep the row texts valid JSON: a parse error shares this base class and would satisfy
        // the check without from_json ever running.
        EXPECT_THROW(n->from_json(nlohmann::json::parse(r.text)), nlohmann::json::exception);
        EXPECT_EQ(r.id_after, n->id());
        expect_vec3(r.position_after, n->position());
    }
}

}  // namespace
