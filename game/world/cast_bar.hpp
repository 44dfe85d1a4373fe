#pragma once
// The casting half of the hero's action bar: eight slots of the page on show, the cooldowns
// (per slot, shared by spell name, global), the cast in progress and its target. The bar spends
// nothing and applies nothing: what a finished cast does is up to `on_release`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "game/content/action_bar.hpp"
#include "game/content/spell.hpp"
#include "game/world/unit.hpp"

namespace quillmere {

enum class cast_result : std::int32_t {
    started = 0,
    empty_slot = 1,
    on_cooldown = 2,
    already_casting = 3,
    needs_target = 4,
    target_dead = 5,
    out_of_range = 6,
    caster_dead = 7,
    wrong_target = 8,  // a revive on the living
    not_enough_mana = 9,
    cannot_move = 10,
    players_only = 11,
    already_have = 12,
};

inline const char* cast_result_name(cast_result result) {
    return cast_result_name(static_cast<std::int32_t>(result));
}

// Where a cast goes: a point, a unit (may be empty), and whether the point is valid.
struct spell_target {
    glm::vec3 point{0.0f};
    std::shared_ptr<quillmere::unit> unit;
    bool has_point = false;
};

struct cast_slot {
    std::optional<quillmere::spell> spell;
    float cooldown = 0.0f;
};

class cast_bar {
public:
    static constexpr std::size_t slot_count = 8;
    static constexpr float global_cooldown_seconds = 0.1f;

    // Optional; the owner installs them once.
    std::function<void(const spell&, const spell_target&)> on_release;
    std::function<void(const spell&)> on_start;
    std::function<void(const spell&)> on_cancel;

    cast_result try_cast(std::size_t slot, const spell_target& target, const glm::vec3& caster_position,
                         bool caster_alive);
    void update(float dt, const glm::vec3& caster_position, bool moving);
    void cancel_cast();
    void interrupt_cast();
    void release_cast();

    void set_slot(std::size_t slot, const spell& which);
    void clear_slot(std::size_t slot);
    // Null for an empty slot or an index past the bar.
    const spell* spell_in_slot(std::size_t slot) const;
    bool is_ready(std::size_t slot) const;
    float cooldown_seconds(std::size_t slot) const;
    float cooldown_fraction(std::size_t slot) const;

    bool is_casting() const { return casting_; }
    std::size_t casting_slot() const { return cast_index_; }
    const spell* casting_spell() const;
    float cast_progress() const;
    const spell_target& target() const { return target_; }
    float global_cooldown() const { return global_cooldown_; }
    // Remaining cooldown shared by every spell of that name; 0 when none runs.
    float shared_cooldown(const std::string& spell_id) const;

private:
    std::array<cast_slot, slot_count> slots_{};
    std::map<std::string, float> shared_cooldowns_;
    float global_cooldown_ = 0.0f;
    bool casting_ = false;
    std::size_t cast_index_ = 0;
    float elapsed_ = 0.0f;
    spell_target target_;
};

}  // namespace quillmere
