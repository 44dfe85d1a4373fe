/*
 * Checks which townsperson a pointer ray picks, and how service roles, reach and distance are
 * judged. Each test builds its own level records through the npc helper, and the ray tests share
 * one ray a unit above the ground, which is the height townsfolk are aimed at. No terrain is
 * passed, so a record's own y stands for the ground.
 */
#include <gtest/gtest.h>

#include "game/app/world_queries.hpp"

namespace {

using quillmere::level;
using quillmere::level_npc;

level_npc npc(const std::string& name, const std::string& role, glm::vec3 at, float reach = 4.0f) {
    level_npc made;
    made.name = name;
    made.role = role;
    made.position = at;
    made.reach = reach;
    return made;
}

// A ray from (0, 1, 0) looking down +x.
orv::ray along_x() { return {glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f)}; }

TEST(npc_under_ray, picks_the_nearest_serving_townsperson_along_the_ray) {
    level lv;
    // All but one fail or lose for a different reason. "far" passes only 0.5 from the ray and
    // "near" a full 1.0, yet "near" wins: the order is by distance along the ray, not by closeness
    // to it.
    lv.npcs = {npc("idler", "", {3.0f, 0.0f, 0.0f}), npc("far", "market", {20.0f, 0.0f, 0.5f}),
               npc("near", "merchant", {10.0f, 0.0f, -1.0f}), npc("behind", "guild", {-2.0f, 0.0f, 0.0f}),
               npc("aside", "quest", {5.0f, 0.0f, 1.2f})};
    const level_npc* found = quillmere::npc_under_ray(lv, nullptr, along_x());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "near");  // the idler has no service; the one aside misses by 1.2

    lv.npcs = {npc("idler", "", {3.0f, 0.0f, 0.0f}), npc("behind", "guild", {-0.5f, 0.0f, 0.0f})};
    EXPECT_EQ(quillmere::npc_under_ray(lv, nullptr, along_x()), nullptr);
}

TEST(npc_under_ray, aims_a_unit_above_the_ground_and_takes_the_first_of_equals) {
    level lv;
    // Its own y is 5, but without a terrain the record's y is the ground: aim point at y 6.
    lv.npcs = {npc("high", "bulletin", {4.0f, 5.0f, 0.0f})};
    EXPECT_EQ(quillmere::npc_under_ray(lv, nullptr, along_x()), nullptr);
    // Both stand 4 along the ray and 0.5 to either side, a true tie, so list order decides.
    lv.npcs = {npc("first", "respec", {4.0f, 0.0f, 0.5f}), npc("second", "upgrade", {4.0f, 0.0f, -0.5f})};
    const level_npc* found = quillmere::npc_under_ray(lv, nullptr, along_x());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "first");
}

TEST(world_queries, services_and_reach) {
    for (const char* role : {"market", "respec", "upgrade", "guild", "bulletin", "quest", "appearance", "merchant",
                             "outfitter"}) {
        EXPECT_TRUE(quillmere::offers_service(role)) << role;
    }
    for (const char* role : {"", "villager", "Market"}) EXPECT_FALSE(quillmere::offers_service(role)) << role;

    const level_npc trader = npc("t", "market", {3.0f, 9.0f, 4.0f}, 5.0f);
    EXPECT_TRUE(quillmere::within_reach({0.0f, 0.0f, 0.0f}, trader));  // exactly 5 on the ground plane
    EXPECT_FALSE(quillmere::within_reach({0.0f, 0.0f, -0.01f}, trader));
    // Height counts here, unlike in within_reach: the differences are 3, 4 and 0.
    EXPECT_FLOAT_EQ(quillmere::distance({1.0f, 2.0f, 3.0f}, {4.0f, 6.0f, 3.0f}), 5.0f);
}

}  // namespace
