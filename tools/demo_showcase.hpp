#pragma once
// What the demo world can show off besides the sample account's own play, each turned on by an
// option: a second, scripted player near the first level's entry who casts a spell every few
// seconds (its start and then its release, as a real caster's would come), and a skin the account's
// heroes own and wear. Messages go through the game's own codec.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/net/wire.hpp"

namespace quillmere::tools {

class demo_showcase {
public:
    // `guest_level` empty: no guest; otherwise the guest stands a few steps from that level's
    // entry. `skin` empty: none worn.
    demo_showcase(std::string guest_level, std::string skin);

    // A hero entered `level`: the guest joins when it lives there, the skin is owned and worn.
    std::vector<net::byte_vector> on_enter(const std::string& level);
    // One turn of the world with the hero in `level`: the guest's next cast start or release.
    std::vector<net::byte_vector> turn(const std::string& level, float seconds);

    static constexpr std::uint32_t guest_id = 9001;
    static constexpr const char* guest_name = "Mirelle";
    static constexpr const char* guest_spell = "fireball";

private:
    std::string guest_level_;
    glm::vec3 guest_at_;
    std::string skin_;
    float until_next_ = 2.0f;  // seconds until the guest's next cast starts
    float casting_ = 0.0f;     // seconds left on the cast in hand; 0: none
};

}  // namespace quillmere::tools
