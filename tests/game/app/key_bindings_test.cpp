/*
 * Pins down how stored key choices, kept by settings name, become the keys the actions answer to.
 * Resolving turns the stored names into one key for each action id, and lookups then go from id to
 * key or from key to id. Rebinding edits the stored names instead, so its result has to be
 * resolved again before a lookup sees it. The reserved keys bind the three together: no default
 * may be one, resolving passes over a stored one, and rebinding refuses one.
 */
#include "game/app/key_bindings.hpp"

#include <initializer_list>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using quillmere::stored_key_bindings;

TEST(key_bindings, the_action_list_has_unique_ids_names_and_bindable_defaults) {
    const auto actions = quillmere::key_actions();
    ASSERT_EQ(actions.size(), 16u);
    std::set<std::string> names;
    std::set<std::int32_t> defaults;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // An id is also the action's place in the list, which is why the lookups below can use
        // bare numbers such as 0, 9 and 15.
        EXPECT_EQ(actions[i].id, static_cast<std::int32_t>(i));
        EXPECT_TRUE(names.insert(actions[i].settings_key).second) << actions[i].settings_key;
        EXPECT_TRUE(defaults.insert(actions[i].default_key).second) << actions[i].label;
        EXPECT_FALSE(quillmere::is_reserved_key(actions[i].default_key)) << actions[i].label;
    }
}

TEST(key_bindings, resolving_takes_bindable_stored_keys_and_defaults_for_the_rest) {
    const auto defaults = quillmere::resolve_key_bindings({});
    ASSERT_EQ(defaults.size(), 16u);
    EXPECT_EQ(quillmere::key_for_action(defaults, quillmere::action_interact), 69);
    EXPECT_EQ(quillmere::key_for_action(defaults, quillmere::action_target), 258);

    // Each entry takes a different path: 65, 298 and -1 are reserved, so their actions keep their
    // defaults; 999 is not reserved and is taken, though it has no name to show; "nobody" matches
    // no action, so 70 answers for none.
    const auto resolved = quillmere::resolve_key_bindings(
        {{"slot_1", 65}, {"target", 999}, {"rest", 298}, {"nobody", 70}, {"page_2", -1}, {"autorun", 81}});
    EXPECT_EQ(quillmere::key_for_action(resolved, 0), 49);  // 'A' is reserved
    EXPECT_EQ(quillmere::key_for_action(resolved, quillmere::action_target), 999);
    EXPECT_EQ(quillmere::key_for_action(resolved, quillmere::action_rest), 67);  // F9 is reserved
    EXPECT_EQ(quillmere::key_for_action(resolved, 9), 291);
    EXPECT_EQ(quillmere::key_for_action(resolved, quillmere::action_autorun), 81);
    EXPECT_FALSE(quillmere::action_for_key(resolved, 70).has_value());
    EXPECT_EQ(quillmere::key_for_action(resolved, 16), -1);
    EXPECT_EQ(quillmere::key_for_action(resolved, -1), -1);
    EXPECT_EQ(quillmere::key_for_action({}, 3), 52);  // missing entry: the default
    EXPECT_EQ(quillmere::default_key(15), 'X');
    EXPECT_EQ(quillmere::default_key(16), -1);
}

TEST(key_bindings, a_key_shared_by_two_actions_answers_with_the_lower_id) {
    // The higher id is listed first, so the winner comes from the id and not from the order of the
    // entries.
    const auto resolved = quillmere::resolve_key_bindings({{"slot_2", 76}, {"slot_1", 76}});
    EXPECT_EQ(quillmere::action_for_key(resolved, 76), 0);
    EXPECT_EQ(quillmere::action_for_key(resolved, 51), 2);
}

TEST(key_bindings, reserved_keys) {
    for (int key : std::initializer_list<int>{-1, 'A', 'B', 'D', 'G', 'H', 'K', 'M', 'S', 'W', 256, 257, 298, 335, 340, 344}) {
        EXPECT_TRUE(quillmere::is_reserved_key(key)) << key;
    }
    // 255, 299, 341 and -2 each sit beside a reserved key, so a range check in place of the exact
    // keys would fail here.
    for (int key : std::initializer_list<int>{'C', 'E', 'Q', 'Z', 0, 255, 299, 341, 999, -2}) {
        EXPECT_FALSE(quillmere::is_reserved_key(key)) << key;
    }
}

TEST(key_bindings, rebinding_swaps_with_the_holder_and_refuses_reserved_keys) {
    struct row {
        const char* what;
        stored_key_bindings before;
        std::int32_t action;
        std::int32_t key;
        bool done;
        stored_key_bindings after;
    };
    // In a swap the holder gets the key the action had, default or stored: slot_2 takes 76 from
    // slot_1, which gets slot_2's default 50, and both are written down.
    const row rows[] = {
        {"rest to X held by autorun swaps", {}, quillmere::action_rest, 'X', true, {{"rest", 88}, {"autorun", 67}}},
        {"rest to a free Q", {}, quillmere::action_rest, 'Q', true, {{"rest", 81}}},
        {"F9 is refused", {{"slot_1", 76}}, 4, 298, false, {{"slot_1", 76}}},
        {"unknown key is refused", {}, 0, -1, false, {}},
        {"own default is stored explicitly", {}, 2, '3', true, {{"slot_3", 51}}},
        {"swap with a rebound holder", {{"slot_1", 76}}, 1, 76, true, {{"slot_1", 50}, {"slot_2", 76}}},
        {"names of no action stay", {{"nobody", 5}}, 0, 'Q', true, {{"nobody", 5}, {"slot_1", 81}}},
        {"an action outside the list", {}, 16, 'Q', false, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Rebinding changes the bindings in place, so a refused row also proves that nothing was
        // written.
        stored_key_bindings stored = r.before;
        EXPECT_EQ(quillmere::rebind_key(stored, r.action, r.key), r.done);
        EXPECT_EQ(stored, r.after);
    }
}

TEST(key_bindings, key_names) {
    // Being reserved and having a name are separate: 65 and 298 are reserved yet named, while 97,
    // a lower-case letter's code, names no key.
    const std::pair<int, const char*> names[] = {
        {32, "Space"}, {39, "'"},    {48, "0"},     {57, "9"},     {65, "A"},     {90, "Z"},    {92, "\\"},
        {96, "`"},     {258, "Tab"}, {259, "Back"}, {267, "PgDn"}, {282, "NumLk"}, {290, "F1"}, {298, "F9"},
        {314, "F25"},  {320, "Num0"}, {321, "Num1"}, {330, "Num."}, {334, "Num+"}, {341, "Ctrl"}, {346, "AltGr"},
        {256, "?"},    {257, "?"},   {335, "?"},    {340, "?"},    {999, "?"},    {-1, "?"},    {97, "?"},
    };
    for (const auto& [key, name] : names) {
        EXPECT_EQ(quillmere::key_name(key), name) << key;
    }
}

}  // namespace
