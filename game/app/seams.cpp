/*
 * Walks the function objects of game_seams under dotted names, so that empty ones can be reported
 * before the game runs. for_each_seam is the single list; missing_seams and seams_checked hand it
 * different visitors, so the names and the count cannot drift apart. A new field of the record is
 * looked at only once it has a visit line here, while the world and panel steps are walked by
 * index and need a name in the arrays instead.
 */
#include "game/app/seams.hpp"

namespace quillmere {

namespace {

// In the order of the enums; the sizes are checked against their counts.
constexpr std::array<const char*, static_cast<std::size_t>(world_step::count)> world_step_names{
    "hero_control",   "ground_cover",    "hero_motion",   "portals",        "creatures",
    "target",         "aim_circle",      "effects",       "cursor_and_outlines", "bag_combine_off",
    "panels_by_distance", "honour_line", "combat_summary", "recall_timer",  "spell_visuals",
    "equipment_visuals",  "camera_follow", "position_report"};
// A name is found by its index alone, so a new step needs its name at the same place as in the
// enum, or the wrong step is reported. A surplus name does not compile; a missing one leaves a
// null pointer at the end, which must not reach the string built from it.
constexpr std::array<const char*, static_cast<std::size_t>(panel_step::count)> panel_step_names{
    "portrait", "hud_readouts", "bag",     "skills",        "store", "appearance",   "board",  "guild",
    "pity",     "bar_targets",  "death_window", "party",    "toolbar", "maps",       "log",    "chat",
    "game_menu", "release_notes", "quest_dialog", "saving", "market", "game_master", "counter_altar", "overlays"};

// Calls visit(name, function) for every function object of the record.
template <typename Visit>
void visit_switch(const char* name, const window_switch& w, Visit& visit) {
    // For "bag" the names become windows.bag.is_open, windows.bag.set_open and windows.bag.toggle.
    const std::string prefix = std::string("windows.") + name;
    visit(prefix + ".is_open", w.is_open);
    visit(prefix + ".set_open", w.set_open);
    visit(prefix + ".toggle", w.toggle);
}

// The seams are std::function objects of many signatures, so the visitor must accept any type as
// its second argument; both callers pass a generic lambda.
template <typename Visit>
void for_each_seam(const game_seams& s, Visit&& visit) {
    // screen_to_draw manages without this seam by asking the client's state, yet it is listed like
    // the others: that fallback serves a record filled only in part.
    visit("front.playing", s.front.playing);
    visit("front.signed_in", s.front.signed_in);
    visit("front.draw", s.front.draw);
    visit("front.take_exit_request", s.front.take_exit_request);
    visit("side_stages.load_next_slice", s.side_stages.load_next_slice);
    visit("side_stages.ready", s.side_stages.ready);
    visit("side_stages.scene", s.side_stages.scene);
    visit("side_stages.clear_color", s.side_stages.clear_color);
    visit("side_stages.release", s.side_stages.release);
    visit("side_stages.update", s.side_stages.update);
    visit("music.set_volume", s.music.set_volume);
    visit("music.play", s.music.play);
    visit("music.update", s.music.update);
    visit("music.forget_zone_track", s.music.forget_zone_track);
    visit("music.update_zones", s.music.update_zones);
    visit("hud.draw", s.hud.draw);
    visit("level.build", s.level.build);
    visit("level.bake_map_image", s.level.bake_map_image);
    visit("level.set_minimap_plan", s.level.set_minimap_plan);
    visit("level.set_whole_map_plan", s.level.set_whole_map_plan);
    visit("level.set_map_markers", s.level.set_map_markers);
    visit("level.set_music_regions", s.level.set_music_regions);
    visit("level.set_ground_cover_terrain", s.level.set_ground_cover_terrain);
    visit("level.animate", s.level.animate);
    visit("loading.set_clear_color", s.loading.set_clear_color);
    visit("loading.choose_background", s.loading.choose_background);
    visit("loading.draw", s.loading.draw);
    visit("chat.add_line", s.chat.add_line);
    visit("add_log_line", s.add_log_line);
    visit("apply_server_reports", s.apply_server_reports);
    visit("update_avatars", s.update_avatars);
    // The loop runs over the array, so a step added to the enum is visited and counted without a
    // new line here.
    for (std::size_t i = 0; i < s.world.size(); ++i) visit(std::string("world.") + world_step_names[i], s.world[i]);
    for (std::size_t i = 0; i < s.panels.size(); ++i) visit(std::string("panels.") + panel_step_names[i], s.panels[i]);
    visit("camera_obstacle", s.camera_obstacle);
    visit("menu.open_quest", s.menu.open_quest);
    visit("menu.mentor_near", s.menu.mentor_near);
    visit("npc_within_reach", s.npc_within_reach);
    visit("push_out_of_blockers", s.push_out_of_blockers);
    const window_controls& w = s.windows;
    visit_switch("game_menu", w.game_menu, visit);
    visit_switch("bag", w.bag, visit);
    visit_switch("skills", w.skills, visit);
    visit_switch("whole_map", w.whole_map, visit);
    visit_switch("guild", w.guild, visit);
    visit_switch("market", w.market, visit);
    visit_switch("board", w.board, visit);
    visit_switch("game_master", w.game_master, visit);
    visit_switch("store", w.store, visit);
    // These belong to window_controls itself and not to one window's switch, hence no window name
    // in the middle.
    visit("windows.capturing_key", w.capturing_key);
    visit("windows.rebind_key", w.rebind_key);
    visit("windows.focus_chat", w.focus_chat);
    visit("windows.drop_chat_line", w.drop_chat_line);
    visit("windows.player_menu_open", w.player_menu_open);
    visit("windows.close_player_menu", w.close_player_menu);
    visit("windows.open_player_menu", w.open_player_menu);
    visit("windows.toggle_counter", w.toggle_counter);
    visit("windows.counter_open", w.counter_open);
    visit("windows.toggle_altar", w.toggle_altar);
    visit("windows.set_lights_on", w.set_lights_on);
    visit("windows.open_quest_from", w.open_quest_from);
    visit("windows.open_appearance_from", w.open_appearance_from);
    const trade_windows_seam& t = s.trade;
    visit("trade.close_counter", t.close_counter);
    visit("trade.counter_shop", t.counter_shop);
    visit("trade.close_altar", t.close_altar);
    visit("trade.altar_open", t.altar_open);
    // wire_panel_requests fills this one, together with panels.death_window.
    visit("use_item", s.use_item);
    visit("open_appearance", s.open_appearance);
    visit("outline_instance_for", s.outline_instance_for);
    visit("quest_state", s.quest_state);
    visit("portal_refusal", s.portal_refusal);
}

}  // namespace

std::vector<std::string> missing_seams(const game_seams& seams) {
    std::vector<std::string> missing;
    for_each_seam(seams, [&missing](const std::string& name, const auto& seam) {
        // A std::function is false when it holds no target. The seam is only tested, not called,
        // so the check has no effect on the game, and a lambda that does nothing counts as filled.
        if (!seam) missing.push_back(name);
    });
    // The names stand in the order of the walk; an empty list means that nothing is missing.
    return missing;
}

// Counts filled and empty seams alike: 58 single ones, 27 from the nine window switches, 18 world
// steps and 24 panel steps make 127.
std::size_t seams_checked(const game_seams& seams) {
    std::size_t count = 0;
    for_each_seam(seams, [&count](const std::string&, const auto&) { ++count; });
    return count;
}

}  // namespace quillmere
