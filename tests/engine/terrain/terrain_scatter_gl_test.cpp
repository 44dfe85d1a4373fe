/*
 * These tests scatter props over a terrain_3d and check which candidates are accepted, where the
 * props end up and which scene holds them. The everywhere() helper builds rules that refuse next
 * to nothing, and a test then tightens the fields it is about. Expected values come from geometry
 * simple enough to work out by hand, or from replaying the random sequence with draws. The terrain
 * keeps a list of what it has scattered across calls, so several tests clear it between steps,
 * while a scatter call returns just its own props.
 */
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/model/model_gltf.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using scatter_gl = qm_test::gl_test;

// A plain node per prop, counting how often it was asked for one.
struct node_factory {
    int calls = 0;
    orv::terrain_3d::prop_factory make() {
        // The lambda holds a pointer to this node_factory, so the factory object has to outlive
        // the function it hands out. Functions made by the same object add to the same count.
        return [this](std::int32_t) {
            ++calls;
            return std::make_shared<orv::object_3d>("");
        };
    }
};

// Rules that let ground of up to 90 degrees pass and set no margin, disc or height band, so a test
// can tighten one rule and put refusals down to it.
orv::terrain_scatter everywhere(std::uint32_t seed, int count) {
    orv::terrain_scatter s;
    s.seed = seed;
    s.count = count;
    s.max_slope = 90.0f;
    s.min_scale = 0.5f;
    s.max_scale = 2.0f;
    s.random_yaw = true;
    s.attempts = 4;
    return s;
}

// The generator as the scatter draws from it.
struct draws {
    explicit draws(std::uint32_t seed) : engine(seed) {}
    // Maps one 32-bit draw linearly onto the span from a to b: an engine value of 2147483648 gives
    // u = 0.5, which for -30 to 30 is 0.
    float next(float a, float b) {
        float u = static_cast<float>(engine()) * (1.0f / 4294967296.0f);
        // A float has 24 significant bits, so the top engine values round up: 4294967295 becomes
        // 4294967296 and u would be exactly 1. Stepping to the next float below keeps u under 1.
        if (u >= 1.0f) {
            u = std::nextafter(1.0f, 0.0f);
        }
        return u * (b - a) + a;
    }
    // The standard fixes the output sequence of mt19937 for a seed, but not the results of its
    // distributions, which is why next() scales the raw value by hand.
    std::mt19937 engine;
};

// Two separate terrains with equal settings must agree exactly, so positions, scales and rotations
// are compared without a tolerance.
TEST_F(scatter_gl, the_same_seed_places_the_same_props) {
    auto a = std::make_shared<orv::terrain_3d>(100.0f, 8);
    auto b = std::make_shared<orv::terrain_3d>(100.0f, 8);
    orv::terrain_noise hills;
    // Uneven ground makes the height check below meaningful; on a flat terrain any height_at would
    // agree.
    hills.amplitude = 5.0f;
    a->set_noise(hills);
    b->set_noise(hills);
    node_factory fa, fb;
    const auto first = a->scatter_with(fa.make(), everywhere(99, 30));
    const auto second = b->scatter_with(fb.make(), everywhere(99, 30));
    ASSERT_EQ(30u, first.size());
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i]->position(), second[i]->position());
        EXPECT_EQ(first[i]->scale(), second[i]->scale());
        EXPECT_EQ(first[i]->rotation(), second[i]->rotation());
        // On the ground, within the square, scale in range.
        EXPECT_FLOAT_EQ(a->height_at(first[i]->position().x, first[i]->position().z), first[i]->position().y);
        EXPECT_TRUE(a->contains(first[i]->position().x, first[i]->position().z));
        EXPECT_GE(first[i]->scale().x, 0.5f);
        EXPECT_LT(first[i]->scale().x, 2.0f);
    }
    // The terrain lists the very same objects it returned, in the same order.
    EXPECT_EQ(first, std::vector<std::shared_ptr<orv::object_3d>>(a->scattered().begin(), a->scattered().end()));
    const auto other = b->scatter_with(fb.make(), everywhere(100, 30));
    EXPECT_NE(first[0]->position(), other[0]->position());
}

// Replays the generator beside the terrain. A candidate takes x and z first, and scale and yaw are
// drawn only once it is accepted, so one extra or missing draw would shift every later prop.
TEST_F(scatter_gl, draws_follow_the_documented_order_and_attempts_below_one_mean_one) {
    auto terrain = std::make_shared<orv::terrain_3d>(60.0f, 4);
    // The offset shows that candidates and the clear disc are worked out around the terrain's own
    // centre and moved into the world afterwards.
    terrain->set_position(glm::vec3(1000.0f, 7.0f, -500.0f));
    orv::terrain_scatter s = everywhere(5, 40);
    // With a single candidate per index, a refusal means that index yields no prop, and the replay
    // needs no inner loop.
    s.attempts = 0;
    s.clear_radius = 20.0f;  // refuses about a third of the candidates
    node_factory f;
    const auto placed = terrain->scatter_with(f.make(), s);

    draws random(5);
    // Packed into a vec4, so expected[i].y is the z coordinate, .z the scale and .w the yaw in the
    // checks below.
    std::vector<glm::vec4> expected;  // x, z, scale, yaw
    for (int i = 0; i < 40; ++i) {
        const float x = random.next(-30.0f, 30.0f);
        const float z = random.next(-30.0f, 30.0f);
        if (std::sqrt(x * x + z * z) < 20.0f) {
            continue;
        }
        const float scale = random.next(0.5f, 2.0f);
        const float yaw = random.next(0.0f, 360.0f);
        expected.emplace_back(x, z, scale, yaw);
    }
    ASSERT_EQ(expected.size(), placed.size());
    EXPECT_LT(placed.size(), 40u);
    // The factory is called for accepted candidates only.
    EXPECT_EQ(static_cast<int>(placed.size()), f.calls);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_FLOAT_EQ(expected[i].x + 1000.0f, placed[i]->position().x);
        EXPECT_FLOAT_EQ(7.0f, placed[i]->position().y);
        EXPECT_FLOAT_EQ(expected[i].y - 500.0f, placed[i]->position().z);
        EXPECT_FLOAT_EQ(expected[i].z, placed[i]->scale().y);
        EXPECT_EQ(glm::vec3(0.0f, expected[i].w, 0.0f), placed[i]->rotation());
    }
}

TEST_F(scatter_gl, slope_and_height_rules_refuse_candidates) {
    auto terrain = std::make_shared<orv::terrain_3d>(100.0f, 20);  // cell 5
    // Level on the west half, 45 degrees up on the east half.
    terrain->set_height_function([](float x, float) { return x > 0.0f ? x : 0.0f; });
    // World height on the ramp is therefore x + 1, which tells world heights from local ones in
    // the band check below.
    terrain->set_position(glm::vec3(0.0f, 1.0f, 0.0f));
    orv::terrain_scatter s = everywhere(11, 50);
    s.max_slope = 30.0f;
    node_factory f;
    const auto level = terrain->scatter_with(f.make(), s);
    // About half the candidates fall on the ramp. Four tries all miss with a chance near 1 in 16,
    // so about 47 of 50 props are expected.
    EXPECT_GT(level.size(), 40u);
    for (const auto& prop : level) {
        EXPECT_LT(prop->position().x, 1.25f);  // the normal looks a quarter cell either side
        EXPECT_LE(terrain->slope_at(prop->position().x, prop->position().z), 30.0f);
    }
    terrain->clear_scatter();
    s.max_slope = 90.0f;
    // The band is in world height: 21 to 31 corresponds to x from 20 to 30 on the ramp.
    s.min_height = 21.0f;
    s.max_height = 31.0f;
    const auto band = terrain->scatter_with(f.make(), s);
    EXPECT_FALSE(band.empty());
    for (const auto& prop : band) {
        EXPECT_GE(prop->position().y, 21.0f);
        EXPECT_LE(prop->position().y, 31.0f);
        EXPECT_NEAR(prop->position().x + 1.0f, prop->position().y, 1e-4f);
    }
    terrain->clear_scatter();
    s.min_height = 10.0f;
    s.max_height = 5.0f;  // nothing fits
    EXPECT_TRUE(terrain->scatter_with(f.make(), s).empty());
    EXPECT_TRUE(terrain->scattered().empty());
}

TEST_F(scatter_gl, edge_margins_and_keep_out_discs) {
    auto terrain = std::make_shared<orv::terrain_3d>(40.0f, 4);
    orv::terrain_scatter s = everywhere(3, 10);
    // The half side is 20, so a margin of 25 would leave a negative range; it shrinks to zero
    // instead.
    s.edge_margin = 25.0f;  // more than half the side: everything at the centre
    node_factory f;
    for (const auto& prop : terrain->scatter_with(f.make(), s)) {
        EXPECT_EQ(0.0f, prop->position().x);
        EXPECT_EQ(0.0f, prop->position().z);
    }
    // The margin of 25 still applies, so each candidate sits at distance 0, inside even this small
    // disc.
    s.clear_radius = 0.1f;
    EXPECT_TRUE(terrain->scatter_with(f.make(), s).empty());

    s.clear_radius = 0.0f;
    s.count = 200;
    // Leaves 20 - 15 = 5 either side of the centre. With 200 props the outermost should come close
    // to that limit, hence the lower bound of 4.
    s.edge_margin = 15.0f;
    float widest = 0.0f;
    for (const auto& prop : terrain->scatter_with(f.make(), s)) {
        widest = std::max({widest, std::fabs(prop->position().x), std::fabs(prop->position().z)});
    }
    EXPECT_LE(widest, 5.0f);
    EXPECT_GT(widest, 4.0f);
    s.edge_margin = -30.0f;  // ignored: the whole square
    widest = 0.0f;
    for (const auto& prop : terrain->scatter_with(f.make(), s)) {
        widest = std::max({widest, std::fabs(prop->position().x), std::fabs(prop->position().z)});
    }
    EXPECT_LE(widest, 20.0f);
    EXPECT_GT(widest, 19.0f);
}

// Ground rising at 45 degrees along +x has its normal tipped towards -x, which is a turn of +45
// degrees about z. With random yaw off, the other two angles stay at zero.
TEST_F(scatter_gl, props_lean_with_the_ground_and_keep_their_own_scale) {
    auto terrain = std::make_shared<orv::terrain_3d>(40.0f, 4);
    terrain->set_height_function([](float x, float) { return x; });
    orv::terrain_scatter s = everywhere(8, 5);
    s.random_yaw = false;
    s.align_to_ground = true;
    s.min_scale = 0.5f;
    s.max_scale = 0.5f;
    const auto placed = terrain->scatter_with(
        [](std::int32_t) {
            auto node = std::make_shared<orv::object_3d>("");
            // The drawn scale multiplies the node's own: 2.0 * 0.5 = 1.0.
            node->set_scale(glm::vec3(2.0f));
            return node;
        },
        s);
    ASSERT_EQ(5u, placed.size());
    for (const auto& prop : placed) {
        EXPECT_NEAR(0.0f, prop->rotation().x, 1e-4f);
        EXPECT_NEAR(0.0f, prop->rotation().y, 1e-4f);
        EXPECT_NEAR(45.0f, prop->rotation().z, 1e-3f);
        EXPECT_EQ(glm::vec3(1.0f), prop->scale());
    }
}

// Indices 1, 3 and 5 get a null prop, leaving three of six. The attempts rule covers refused
// places, not empty props.
TEST_F(scatter_gl, an_empty_prop_gives_up_its_index) {
    auto terrain = std::make_shared<orv::terrain_3d>(40.0f, 4);
    int calls = 0;
    const auto placed = terrain->scatter_with(
        [&calls](std::int32_t index) -> std::shared_ptr<orv::object_3d> {
            ++calls;
            return index % 2 == 0 ? std::make_shared<orv::object_3d>("") : nullptr;
        },
        everywhere(1, 6));
    EXPECT_EQ(6, calls);  // no second candidate for the empty ones
    EXPECT_EQ(3u, placed.size());
    EXPECT_TRUE(terrain->scatter_with(nullptr, everywhere(1, 6)).empty());
    EXPECT_TRUE(terrain->scatter_with([](std::int32_t) { return std::make_shared<orv::object_3d>(""); },
                                      everywhere(1, 0))
                    .empty());
    EXPECT_TRUE(terrain->scatter(nullptr, everywhere(1, 6)).empty());
    // The calls that placed nothing left the three earlier props listed.
    EXPECT_EQ(3u, terrain->scattered().size());
}

TEST_F(scatter_gl, props_live_in_the_terrain_scene) {
    auto terrain = std::make_shared<orv::terrain_3d>(40.0f, 4);
    terrain->set_position(glm::vec3(0.0f, 3.0f, 0.0f));
    node_factory f;
    // Without a scene they are only listed; they join the scene the terrain is put into.
    const auto early = terrain->scatter_with(f.make(), everywhere(2, 3));
    auto scene = std::make_shared<orv::scene_3d>();
    scene->add_child(terrain);
    for (const auto& prop : early) {
        EXPECT_TRUE(scene->has_child(prop));
    }
    auto lamp = std::make_shared<orv::object_3d>("");
    // Only x and z of the given point count: the height 100 is replaced by the ground's 3. The
    // node also joins the terrain's list and its scene.
    terrain->place_on_ground(lamp, glm::vec3(4.0f, 100.0f, -2.0f));
    EXPECT_EQ(glm::vec3(4.0f, 3.0f, -2.0f), lamp->position());
    EXPECT_TRUE(scene->has_child(lamp));
    terrain->place_on_ground(nullptr, glm::vec3(0.0f));
    // Three scattered props and the lamp; the null node added nothing.
    ASSERT_EQ(4u, terrain->scattered().size());
    EXPECT_EQ(lamp, terrain->scattered().back());

    // Moving into another scene adds them there and leaves them in the old one.
    auto other = std::make_shared<orv::scene_3d>();
    other->add_child(terrain);
    EXPECT_TRUE(other->has_child(lamp));
    EXPECT_TRUE(scene->has_child(lamp));

    terrain->clear_scatter();
    EXPECT_TRUE(terrain->scattered().empty());
    EXPECT_FALSE(other->has_child(lamp));
    for (const auto& prop : early) {
        EXPECT_FALSE(other->has_child(prop));
    }
    EXPECT_TRUE(other->has_child(terrain));
    // Clearing an already empty list is allowed and leaves the terrain in its scene.
    terrain->clear_scatter();
    EXPECT_TRUE(other->has_child(terrain));
}

TEST_F(scatter_gl, a_model_is_instanced_once_per_prop) {
    qm_test::temp_folder folder;
    const std::string path = folder.str() + "/prop.glb";
    {
        std::ofstream out(path, std::ios::binary);
        out << quillmere::tools::make_static_model().glb();
    }
    auto prop_model = std::make_shared<orv::model_gltf>(path);
    auto terrain = std::make_shared<orv::terrain_3d>(40.0f, 4);
    auto scene = std::make_shared<orv::scene_3d>();
    scene->add_child(terrain);
    const auto placed = terrain->scatter(prop_model, everywhere(4, 5));
    ASSERT_EQ(5u, placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        ASSERT_TRUE(placed[i]);
        EXPECT_TRUE(scene->has_child(placed[i]));
        // Props share one model but must be separate nodes, otherwise moving one would move its
        // neighbour.
        if (i > 0) {
            EXPECT_NE(placed[i - 1], placed[i]);
        }
    }
}

}  // namespace
