#pragma once
// Parties as the player sees them: the menu that opens on another player (invite to the party or
// the guild), the popup of a pending party invitation, and the party frame at the left edge that
// lists the members with their health and lets the player aim at one. The panel never talks to
// the server: it records the choice as an action with its target, and the frame code sends it.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "game/net/client_records.hpp"

namespace quillmere {

enum party_action : std::int32_t {
    party_none = 0,
    party_invite = 1,
    party_invite_to_guild = 2,
    party_join = 3,
    party_decline = 4,
    party_leave = 5,
    party_aim = 6,
};

// A party holds at most this many players, the hero included.
inline constexpr std::size_t party_most_members = 8;

class party_panel {
public:
    void open_player_menu(std::uint32_t person_id, const std::string& name, bool same_side, bool may_join);
    void close_player_menu();
    bool is_player_menu_open() const { return menu_open_; }
    void set_target_id(std::uint32_t id) { target_id_ = id; }
    void set_may_invite_to_guild(bool may) { may_invite_to_guild_ = may; }

    // The player menu, the invitation popup and the party frame; a later choice in the same
    // frame replaces an earlier one.
    void draw(const std::vector<net::party_member>& roster, const net::party_invitation& invitation,
              std::uint32_t my_unit_id);

    std::int32_t take_action();
    std::uint32_t action_target() const { return action_target_; }
    const std::string& guild_invitee_name() const { return guild_invitee_; }

    std::uint32_t menu_person_id() const { return menu_person_id_; }

private:
    void draw_player_menu(const std::vector<net::party_member>& roster);
    void draw_invitation(const net::party_invitation& invitation);
    void draw_frame(const std::vector<net::party_member>& roster, std::uint32_t my_unit_id);
    void choose(std::int32_t action, std::uint32_t target);

    bool menu_open_ = false;
    std::uint32_t menu_person_id_ = 0;
    std::string menu_name_;
    bool menu_same_side_ = false;
    bool menu_may_join_ = false;
    glm::vec2 menu_position_{0.0f};
    std::int32_t action_ = party_none;
    std::uint32_t action_target_ = 0;
    std::string guild_invitee_;
    bool may_invite_to_guild_ = false;
    std::uint32_t target_id_ = 0;
};

// The member button's label: "> " for the hero's target, the name, " (you)" for the hero; cut to
// 95 bytes (never inside a character).
std::string party_member_label(const std::string& name, bool targeted, bool is_me);

}  // namespace quillmere
