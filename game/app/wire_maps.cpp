/*
 * Feeds the minimap and the whole map. Level entry delivers the plan picture and the fixed markers
 * once per level; the panel step then rebuilds the minimap's markers from scratch each frame out
 * of units, party avatars and those fixed markers. The whole map keeps its fixed markers itself
 * and is given only the party list when drawn. The small text helpers format the minimap's clock
 * and position.
 */
#include "game/app/world_queries.hpp"
#include "game/app/wire_maps.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "game/app/frame_ui.hpp"
#include "game/app/game_context.hpp"
#include "game/net/client.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

constexpr float minimap_span = 110.0f;

const ImU32 friend_blue = IM_COL32(96, 176, 224, 255);
const ImU32 foe_red = IM_COL32(192, 48, 48, 255);
const ImU32 townsfolk_yellow = IM_COL32(224, 208, 96, 255);
const ImU32 portal_cyan = IM_COL32(96, 224, 224, 255);

std::string format_clock(const std::tm& parts) {
    char text[16];
    // "%H:%M" gives five characters, such as "07:05", well within the buffer; n leaves out the
    // closing zero.
    const std::size_t n = std::strftime(text, sizeof text, "%H:%M", &parts);
    return std::string(text, n);
}

// The other party members whose avatars stand in this level.
template <typename Visit>
void for_each_party_avatar(const game_context& game, Visit&& visit) {
    // The hero is a party member too and is skipped by unit id.
    const std::uint32_t me = game.client.my_unit_id();
    for (const auto& member : game.client.party()) {
        if (member.unit_id == me) continue;
        for (const auto& avatar : game.client.players()) {
            if (avatar.unit_id == member.unit_id) {
                visit(member, avatar);
                // One visit per member at most; a member with no avatar among the players is
                // passed over.
                break;
            }
        }
    }
}

void add_unit_markers(const game_context& game, minimap& small) {
    const player& hero = *game.player;
    for (const auto& u : game.world.units()) {
        // Empty slots, the hero and the dead get no marker.
        if (!u || u.get() == &hero || !u->is_alive()) continue;
        const auto* creature = dynamic_cast<const monster*>(u.get());
        // Only a monster that is both elite and flying gets the boss marker; an elite on the
        // ground is marked like any other unit.
        if (creature && creature->is_elite() && creature->is_flying()) {
            small.add_boss_marker(u->position());
        } else {
            small.add_marker(u->position(), game.world.is_friendly(hero, *u) ? friend_blue : foe_red, 3.0f, false);
        }
    }
}

}  // namespace

std::vector<whole_map::marker> whole_map_markers(const std::vector<map_marker>& markers) {
    std::vector<whole_map::marker> out;
    out.reserve(markers.size());
    for (const map_marker& m : markers) out.push_back({m.position, m.kind, m.label});
    return out;
}

std::string clock_text_utc(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // The conversion fails when the year does not fit the tm fields, and the text is then empty.
    if (!gmtime_r(&t, &parts)) return {};
    return format_clock(parts);
}

std::string minimap_clock_text(const net::client& client) {
    std::int64_t seconds = 0;
    // The number is used only when the client reports that it knows the time.
    return client.server_time(seconds) ? clock_text_utc(seconds) : std::string();
}

std::string map_position_text(const glm::vec3& hero) {
    char text[48];
    // The hero stands well inside int range; clamp anyway so a wild position cannot overflow.
    auto whole = [](float v) {
        // Rounds and clamps as a double, where both limits are exact and lie inside int's range,
        // so the cast is always defined. NaN and infinity become 0; -2.5 becomes -3.
        const double r = std::round(static_cast<double>(v));
        return static_cast<int>(std::isfinite(r) ? std::fmax(-2.0e9, std::fmin(2.0e9, r)) : 0.0);
    };
    // The longest text, "-2000000000,-2000000000", has 23 characters and fits.
    std::snprintf(text, sizeof text, "%d,%d", whole(hero.x), whole(hero.z));
    return text;
}

void wire_maps(game_context& game, minimap& small, whole_map& large) {
    // The built level's townsfolk and portals, for the minimap's every frame.
    auto fixed = std::make_shared<std::vector<map_marker>>();
    level_seam& level = game.seams.level;
    level.set_minimap_plan = [&small](std::shared_ptr<orv::texture> picture, const glm::vec3& position, float size) {
        small.set_plan(std::move(picture), position, size);
    };
    level.set_whole_map_plan = [&large](std::shared_ptr<orv::texture> picture, const glm::vec3& position, float size,
                                        float bounds_radius, const std::string& title) {
        large.set_plan(std::move(picture), position, size, bounds_radius, title);
    };
    level.set_map_markers = [&large, fixed](std::vector<map_marker> markers) {
        // Must run before the list is moved away on the next line. The shared list is what the
        // minimap reads each frame, and both lambdas keep it alive after this function returns.
        large.set_markers(whole_map_markers(markers));
        *fixed = std::move(markers);
    };
    step(game.seams.panels, panel_step::maps) = [&game, &small, &large, fixed] {
        if (!game.player) return;
        const player& hero = *game.player;
        const bool online = on_server(game);
        // Markers from the last frame would otherwise pile up, since everything below only adds.
        small.clear_markers();
        add_unit_markers(game, small);
        if (online) {
            for_each_party_avatar(game, [&small](const auto&, const net::player_record& avatar) {
                small.add_marker(avatar.shown_position, map_party_colour, 4.5f, true);
            });
        }
        // Only people and portals are copied to the minimap; a fixed marker of another kind shows
        // on the whole map alone.
        for (const map_marker& m : *fixed) {
            if (m.kind == whole_map::person) small.add_marker(m.position, townsfolk_yellow, 2.5f, false);
        }
        for (const map_marker& m : *fixed) {
            if (m.kind == whole_map::portal) small.add_marker(m.position, portal_cyan, 3.5f, true);
        }

        // Readouts and markers must all be in place before the draw that follows.
        small.set_readouts(minimap_clock_text(game.client), map_position_text(hero.position()));
        small.draw(hero.position(), hero.facing(), minimap_span);

        // The party list below is built only while the whole map is open.
        if (!large.is_open()) return;
        std::vector<whole_map::marker> party;
        if (online) {
            // Unlike the minimap's, these markers carry the member's name as a label.
            for_each_party_avatar(game, [&party](const net::party_member& member, const net::player_record& avatar) {
                party.push_back({avatar.shown_position, whole_map::party_member, member.name});
            });
        }
        large.draw(window_size(game.engine), hero.position(), hero.facing(), party);
    };
    game.seams.windows.whole_map = switch_for(large);
}

}  // namespace quillmere
