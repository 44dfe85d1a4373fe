/*
 * Builds ready-made messages for a scripted second player and for a skin, and leaves sending them
 * to the caller. on_enter announces both and restarts the guest's timers; turn then runs those
 * timers down by the seconds it is given, swinging between waiting and casting. Both compare the
 * level passed in with the guest's, so the guest's clock stands still while the hero is elsewhere.
 */
#include "tools/demo_showcase.hpp"

#include <optional>
#include <utility>

#include "game/content/skills.hpp"
#include "game/content/spell_from_skill.hpp"
#include "game/net/message_ids.hpp"
#include "tools/sample_world.hpp"

namespace quillmere::tools {

namespace {

using net::message_id;

// The wait runs only while no cast is in hand, so two starts lie this long plus the cast time
// apart: about 6.2 seconds with the fallback below.
constexpr float cast_every_seconds = 5.0f;
constexpr float fallback_cast_seconds = 1.2f;
// Where the guest stands from the entry, and where it aims from there: a few steps ahead.
const glm::vec3 guest_offset{3.0f, 0.0f, -3.0f};
const glm::vec3 aim_offset{0.0f, 0.0f, -6.0f};

// The spell's cast time from the catalogue, so the guest's glow lasts as long as it would.
float cast_seconds(const std::string& spell) {
    const skill* known = find_skill(spell);
    const auto made = known ? make_spell(*known) : std::nullopt;
    // The result must be above 0, because turn reads a casting_ of 0 as no cast and would not send
    // the release.
    return made && made->cast_time > 0.0f ? made->cast_time : fallback_cast_seconds;
}

net::byte_vector world_event(std::uint8_t kind, std::uint32_t source, float amount, const std::string& text,
                             const glm::vec3& point) {
    auto m = net::start_message(message_id::world_event);
    net::put_u8(m, kind);
    net::put_u32(m, source);
    net::put_u32(m, 0);
    net::put_f32(m, amount);
    net::put_string(m, text);
    net::put_vec3(m, point);
    net::put_f32(m, 0.0f);
    return m;
}

}  // namespace

demo_showcase::demo_showcase(std::string guest_level, std::string skin)
    : guest_level_(std::move(guest_level)), skin_(std::move(skin)) {
    // front() relies on a plan having at least one spawn.
    const sample_level_plan* plan = find_sample_level(guest_level_);
    guest_at_ = (plan ? plan->spawns.front().position : sample_start) + guest_offset;
}

std::vector<net::byte_vector> demo_showcase::on_enter(const std::string& level) {
    std::vector<net::byte_vector> out;
    if (!skin_.empty()) {
        auto owned = net::start_message(message_id::skins_owned);
        net::put_u8(owned, 1);
        net::put_string(owned, skin_);
        out.push_back(std::move(owned));
        auto worn = net::start_message(message_id::skin_worn);
        net::put_string(worn, skin_);
        out.push_back(std::move(worn));
    }
    if (!guest_level_.empty() && level == guest_level_) {
        auto m = net::start_message(message_id::player_joined);
        net::put_u32(m, guest_id);
        net::put_string(m, guest_name);
        net::put_string(m, "humans");
        net::put_vec3(m, guest_at_);
        net::put_f32(m, 180.0f);
        net::put_f32(m, 100.0f);
        net::put_f32(m, 100.0f);
        net::put_string(m, "magician");
        net::put_string(m, "staff_oak");
        net::put_u8(m, 0);
        for (int i = 0; i < 2; ++i) {
            net::put_string(m, "");
            net::put_u8(m, 0);
        }
        net::put_string(m, "");
        net::put_u8(m, 0);
        net::put_string(m, "");
        out.push_back(std::move(m));
        // The first cast starts two seconds after entry; one cut off by leaving is dropped, not
        // released into the new visit.
        until_next_ = 2.0f;
        casting_ = 0.0f;
    }
    return out;
}

std::vector<net::byte_vector> demo_showcase::turn(const std::string& level, float seconds) {
    std::vector<net::byte_vector> out;
    if (guest_level_.empty() || level != guest_level_) return out;
    // With 1.2 seconds to go and turns of 0.5, the release comes on the third turn.
    if (casting_ > 0.0f) {
        casting_ -= seconds;
        if (casting_ <= 0.0f) {
            casting_ = 0.0f;
            out.push_back(world_event(0, guest_id, 0.0f, guest_spell, guest_at_ + aim_offset));
        }
        return out;
    }
    until_next_ -= seconds;
    if (until_next_ > 0.0f) return out;
    until_next_ = cast_every_seconds;
    casting_ = cast_seconds(guest_spell);
    // A start carries the cast time and the guest's own place; the release above carries 0 and the
    // aim point.
    out.push_back(world_event(3, guest_id, casting_, guest_spell, guest_at_));
    return out;
}

}  // namespace quillmere::tools
