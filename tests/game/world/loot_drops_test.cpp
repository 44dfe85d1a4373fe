// Chests: placing, ids (local and the server's), reach, opening, expiry and a missing model.
#include "game/world/loot_drops.hpp"

#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/scene/object_3d.hpp"
#include "tests/game/world/unit_models.hpp"

namespace {

using quillmere::loot;
using quillmere::loot_drop;
using quillmere::loot_drops;
using unit_models::log_catcher;

loot coins(std::int64_t amount) {
    loot l;
    l.coins = amount;
    return l;
}

loot one_item(const std::string& id) {
    loot l;
    quillmere::item_stack stack;
    stack.id = id;
    stack.count = 1;
    l.items.push_back(stack);
    return l;
}

// The chest file is written in SetUp, before a test body builds its loot_drops, so loading
// succeeds here. The case for a missing file uses a plain TEST with its own folder. The members
// outlive the set, which is a local of each test body.
class loot_drops_test : public ::testing::Test {
protected:
    void SetUp() override { models.write_chest(); }

    bool attached(const loot_drop& drop) const {
        const auto instance = std::static_pointer_cast<orv::object_3d>(drop.model_instance());
        return scene->children().count(instance) != 0;
    }

    unit_models::model_folder models;
    std::shared_ptr<orv::object_3d> scene = std::make_shared<orv::object_3d>("loot");
    log_catcher log;
};

TEST_F(loot_drops_test, empty_loot_is_not_placed_and_uses_no_id) {
    loot_drops set(scene, models.root());
    EXPECT_EQ(0, set.spawn({1, 0, 1}, coins(0)));
    EXPECT_EQ(0, set.spawn({1, 0, 1}, loot{}));
    // The server path refuses too: the answer is 0, not the offered id 40. The later spawns
    // getting 1 and 2 show that none of the three refusals moved the counter.
    EXPECT_EQ(0, set.spawn_with_id(40, {1, 0, 1}, loot{}, true));
    EXPECT_EQ(0u, set.size());
    EXPECT_EQ(1, set.spawn({1, 0, 1}, coins(1)));
    EXPECT_EQ(2, set.spawn({1, 0, 1}, one_item("potion")));
    EXPECT_EQ(2u, set.size());
    EXPECT_EQ(2u, scene->children().size());
}

TEST_F(loot_drops_test, a_chest_stands_small_on_layer_one_under_the_scene) {
    loot_drops set(scene, models.root());
    const auto id = set.spawn({2, 50, 3}, coins(5));
    const loot_drop* drop = set.find(id);
    ASSERT_NE(nullptr, drop);
    EXPECT_EQ(glm::vec3(2, 50, 3), drop->position());  // no ground: the height as given
    ASSERT_NE(nullptr, drop->model_instance());
    EXPECT_EQ(glm::vec3(2, 50, 3), drop->model_instance()->position());
    EXPECT_EQ(glm::vec3(0.5f), drop->model_instance()->scale());
    EXPECT_EQ(1, drop->model_instance()->render_layer());
    EXPECT_TRUE(attached(*drop));
    EXPECT_TRUE(drop->is_lootable());
    EXPECT_FALSE(drop->is_taken());
    EXPECT_EQ(5, drop->contents().coins);
}

TEST_F(loot_drops_test, local_and_server_ids_share_the_counter) {
    loot_drops set(scene, models.root());
    EXPECT_EQ(1, set.spawn({0, 0, 0}, coins(1)));
    // The server's chest uses up counter value 2 although it carries id 700, so the next local
    // chest gets 3 and nothing is found under 2.
    EXPECT_EQ(700, set.spawn_with_id(700, {0, 0, 0}, coins(1), false));
    EXPECT_EQ(3, set.spawn({0, 0, 0}, coins(1)));
    std::vector<int> ids;
    for (const auto& drop : set.drops()) ids.push_back(drop->id());
    EXPECT_EQ((std::vector<int>{1, 700, 3}), ids);
    EXPECT_FALSE(set.find(700)->is_lootable());
    EXPECT_EQ(nullptr, set.find(2));
}

TEST_F(loot_drops_test, a_server_drop_relabels_the_chest_just_placed_not_an_older_one) {
    loot_drops set(scene, models.root());
    // The server's id 2 equals the local id the next chest takes.
    ASSERT_EQ(2, set.spawn_with_id(2, {0, 0, 0}, coins(1), true));
    // The first chest took local id 1 and was relabelled 2. This one takes local id 2 before
    // becoming 9, so relabelling by a search for id 2 could hit the older chest, and the checks
    // below would then find 9 on the chest with 1 coin.
    ASSERT_EQ(9, set.spawn_with_id(9, {5, 0, 0}, coins(2), false));
    ASSERT_EQ(2u, set.size());
    EXPECT_EQ(2, set.drops()[0]->id());
    EXPECT_EQ(1, set.drops()[0]->contents().coins);
    EXPECT_TRUE(set.drops()[0]->is_lootable());
    EXPECT_EQ(9, set.drops()[1]->id());
    EXPECT_EQ(2, set.drops()[1]->contents().coins);
    EXPECT_FALSE(set.drops()[1]->is_lootable());
}

TEST_F(loot_drops_test, reach_is_three_units_on_the_ground_plane) {
    loot_drops set(scene, models.root());
    set.spawn({0, 0, 0}, coins(1));
    const loot_drop& drop = *set.drops()[0];
    struct row {
        glm::vec3 hero;
        bool within;
    };
    // Height is left out, so 40 up or 9 down makes no difference, and exactly 3 still counts. On
    // the diagonal, 2.2 and 2.2 give a distance of about 3.11, outside, while 2.1 and 2.1 give
    // about 2.97, inside; a check per axis would accept both.
    const row rows[] = {{{3, 40, 0}, true}, {{0, -9, 3}, true}, {{3.01f, 0, 0}, false}, {{2.2f, 0, 2.2f}, false},
                        {{2.1f, 0, 2.1f}, true}};
    for (const row& r : rows) {
        EXPECT_EQ(r.within, drop.is_within(r.hero, 3.0f)) << r.hero.x << " " << r.hero.z;
        EXPECT_EQ(r.within, set.nearest_drop(r.hero) != nullptr) << r.hero.x << " " << r.hero.z;
    }
    const float nan_value = std::numeric_limits<float>::quiet_NaN();
    // An ordered comparison with NaN is false, so a rejection written as distance > reach would
    // let this chest through; the hero must count as out of reach.
    EXPECT_EQ(nullptr, set.nearest_drop({nan_value, 0, 0}));
}

TEST_F(loot_drops_test, nearest_queries_skip_taken_and_unlootable_chests_and_prefer_the_first_of_equals) {
    loot_drops set(scene, models.root());
    // a and b are both 1 unit from the hero, so a wins by being placed first. The server's chest
    // is nearer at 0.5 but not lootable: nearest_lootable passes it over, nearest_drop returns it.
    const int a = set.spawn({1, 0, 0}, coins(1));
    const int b = set.spawn({-1, 0, 0}, coins(1));
    const int server = set.spawn_with_id(50, {0, 0, 0.5f}, coins(1), false);
    ASSERT_EQ(50, server);
    EXPECT_EQ(a, set.nearest_lootable({0, 0, 0})->id());
    EXPECT_EQ(server, set.nearest_drop({0, 0, 0})->id());
    set.take(a);
    EXPECT_EQ(b, set.nearest_lootable({0, 0, 0})->id());
    set.find(b)->open();
    EXPECT_EQ(nullptr, set.nearest_lootable({0, 0, 0}));
    set.take(server);
    EXPECT_EQ(nullptr, set.nearest_drop({0, 0, 0}));
    set.take(12345);  // unknown: nothing
    // Taking a chest only marks it; all three stay in the set until update removes them.
    EXPECT_EQ(3u, set.size());
}

TEST_F(loot_drops_test, a_chest_opens_once) {
    loot_drops set(scene, models.root());
    loot contents = one_item("sword");
    contents.coins = 7;
    loot_drop& drop = *set.find(set.spawn({0, 0, 0}, contents));
    const auto animator = drop.model_instance()->animator();
    const loot first = drop.open();
    ASSERT_EQ(1u, first.items.size());
    EXPECT_EQ("sword", first.items[0].id);
    EXPECT_EQ(7, first.coins);
    EXPECT_TRUE(drop.is_taken());
    EXPECT_TRUE(drop.contents().items.empty());
    EXPECT_EQ(0, drop.contents().coins);
    ASSERT_NE(nullptr, animator->current_clip());
    EXPECT_EQ("Open", animator->current_clip()->name);
    EXPECT_FALSE(animator->loop());

    // A replay would put the clip back to its start, so the time is moved off 0 to make one show.
    animator->set_time(0.3f);
    const loot second = drop.open();
    EXPECT_TRUE(second.items.empty());
    EXPECT_EQ(0, second.coins);
    EXPECT_FLOAT_EQ(0.3f, animator->time());  // not replayed
}

TEST_F(loot_drops_test, chests_go_ten_seconds_after_placing_or_a_little_after_opening) {
    loot_drops set(scene, models.root());
    // early is placed at 0 s and the other three at 4 s, so they are due at 10 s and 14 s. opened
    // is taken at 9 s, which moves its end to 1.6 s later, at 10.6 s.
    const int early = set.spawn({0, 0, 0}, coins(1));
    set.update(4.0f);
    const int late = set.spawn({0, 0, 0}, coins(1));
    const int opened = set.spawn({0, 0, 0}, coins(1));
    const int last = set.spawn({0, 0, 0}, coins(1));
    set.update(5.0f);
    set.take(opened);
    set.update(0.9f);  // early: 9.9 s
    EXPECT_EQ(4u, set.size());
    // Holding the pointer keeps the instance alive after its chest is removed, so the scene can
    // still be asked about it.
    const auto early_instance = set.find(early)->model_instance();
    set.update(0.1f);  // early: 10 s
    EXPECT_EQ(nullptr, set.find(early));
    EXPECT_EQ(3u, set.size());
    EXPECT_EQ(0u, scene->children().count(early_instance));
    set.update(0.5f);  // opened: 1.5 s since opening
    EXPECT_NE(nullptr, set.find(opened));
    set.update(0.1f);  // 1.6 s
    EXPECT_EQ(nullptr, set.find(opened));
    std::vector<int> ids;
    for (const auto& drop : set.drops()) ids.push_back(drop->id());
    EXPECT_EQ((std::vector<int>{late, last}), ids);

    // A chest opened late in its life still gets its 1.6 seconds.
    set.update(3.0f);  // late, last: 9.6 s
    set.take(late);
    // Both are now 10.1 s old. last goes, while late was opened 0.5 s ago and stays: once a chest
    // is taken, the time since opening counts, not its age.
    set.update(0.5f);
    EXPECT_NE(nullptr, set.find(late));
    EXPECT_EQ(nullptr, set.find(last));
    set.update(1.1f);
    EXPECT_EQ(0u, set.size());
    EXPECT_TRUE(scene->children().empty());
}

TEST_F(loot_drops_test, clear_detaches_every_chest_and_keeps_the_counter) {
    loot_drops set(scene, models.root());
    set.spawn({0, 0, 0}, coins(1));
    set.spawn({0, 0, 0}, coins(1));
    ASSERT_EQ(2u, scene->children().size());
    set.clear();
    EXPECT_EQ(0u, set.size());
    EXPECT_TRUE(scene->children().empty());
    // The counter goes on from 2, so a local id held from before the clear does not name a new
    // chest.
    EXPECT_EQ(3, set.spawn({0, 0, 0}, coins(1)));
}

TEST_F(loot_drops_test, places_that_are_not_numbers_are_refused) {
    loot_drops set(scene, models.root());
    const float nan_value = std::numeric_limits<float>::quiet_NaN();
    const float inf_value = std::numeric_limits<float>::infinity();
    EXPECT_EQ(0, set.spawn({nan_value, 0, 0}, coins(1)));
    EXPECT_EQ(0, set.spawn({0, inf_value, 0}, coins(1)));
    EXPECT_EQ(0, set.spawn_with_id(5, {0, 0, nan_value}, coins(1), true));
    EXPECT_EQ(0u, set.size());
    // Id 1 is still free, so a refused position leaves the counter alone, on the server path too.
    EXPECT_EQ(1, set.spawn({0, 0, 0}, coins(1)));
}

TEST(loot_drops_without_model, a_missing_model_is_reported_per_attempt_and_server_drops_are_kept) {
    unit_models::model_folder models;
    const auto scene = std::make_shared<orv::object_3d>("loot");
    loot_drops set(scene, models.root());
    log_catcher log;
    EXPECT_EQ(0, set.spawn({0, 0, 0}, coins(1)));
    EXPECT_EQ(0, set.spawn({0, 0, 0}, coins(1)));
    // A failed load is not remembered as final: each spawn tries again and logs its own line.
    EXPECT_EQ(2, log.red("loot: could not load scenery/Chest.glb :"));
    EXPECT_EQ(0u, set.size());

    // The server's drop stays lootable without a body to draw.
    EXPECT_EQ(31, set.spawn_with_id(31, {2, 0, 0}, coins(4), true));
    EXPECT_EQ(3, log.red("loot: could not load"));
    ASSERT_EQ(1u, set.size());
    EXPECT_EQ(nullptr, set.find(31)->model_instance());
    EXPECT_TRUE(scene->children().empty());
    loot_drop* found = set.nearest_lootable({0, 0, 0});
    ASSERT_NE(nullptr, found);
    // Opening must work with no instance to animate, and the 1.6 s wait before removal applies as
    // well.
    EXPECT_EQ(4, found->open().coins);
    set.update(1.6f);
    EXPECT_EQ(0u, set.size());

    // Once the file is there the next spawn loads it and stops complaining.
    models.write_chest();
    log.clear();
    // The server's drop used up counter value 1 and the two failed local spawns used none, so this
    // chest gets 2.
    EXPECT_EQ(2, set.spawn({0, 0, 0}, coins(1)));
    EXPECT_TRUE(set.has_chest_model());
    EXPECT_EQ(0, log.red());
    EXPECT_EQ(1u, scene->children().size());
}

}  // namespace
