// The hero's movement, ground, resting, hooks and per-frame update.
#include "game/world/player.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/core/numbers.hpp"
#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"

namespace quillmere {

namespace {

// Height differences below this are not a climb.
constexpr float climb_tolerance = 0.0001f;
// A walk to a point far beyond any level is cut into no more steps than this.
constexpr double most_walk_steps = 65536.0;

float horizontal_length(const glm::vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// The signed turn from `from` to `to` the short way, -180..180.
float turn_between(float from, float to) { return std::fmod(to - from + 540.0f, 360.0f) - 180.0f; }

// Adding one turn first lifts small negative angles into range: -90 becomes 270.
float wrap_degrees(float degrees) { return std::fmod(degrees + 360.0f, 360.0f); }

}  // namespace

// Opposite keys cancel, and a diagonal is scaled to length 1 (about 0.71 on each axis) so it is no
// faster than a straight run.
void player::set_move_input(bool forward, bool back, bool left, bool right) {
    float x = (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f);
    float z = (back ? 1.0f : 0.0f) - (forward ? 1.0f : 0.0f);
    const float length = std::sqrt(x * x + z * z);
    if (length > 0.0f) {
        x /= length;
        z /= length;
    }
    move_input_ = glm::vec3(x, 0.0f, z);
    // The velocity depends on both input and heading, so new input must be turned by the current
    // heading again.
    set_heading(heading_);
}

// Turns the input about the vertical axis into a world direction: forward, (0, 0, -1), at heading
// 90 gives (-1, 0, 0). The result is only a direction; update() multiplies in the speed.
void player::set_heading(float degrees) {
    if (!std::isfinite(degrees)) return;
    heading_ = degrees;
    const float h = heading_ * orv::degrees_to_radians;
    const float c = std::cos(h);
    const float s = std::sin(h);
    velocity_ = glm::vec3(c * move_input_.x + s * move_input_.z, 0.0f, c * move_input_.z - s * move_input_.x);
}

bool player::is_moving() const { return glm::length(velocity_) > 0.0f; }

void player::set_move_speed(float factor) {
    if (std::isinf(factor)) return;
    // NaN fails the comparison and so ends up at the 0.1 floor, while infinity has already left
    // the old factor in place.
    move_speed_ = factor > 0.1f ? factor : 0.1f;
}

void player::set_max_climb_slope(float degrees) {
    if (!std::isfinite(degrees)) return;
    max_climb_slope_ = std::clamp(degrees, 0.0f, 90.0f);
}

void player::set_turn_rate(float degrees_per_second) {
    if (!std::isfinite(degrees_per_second)) return;
    turn_rate_ = std::max(0.0f, degrees_per_second);
}

glm::vec3 player::keep_inside(glm::vec3 point) const {
    if (ground_) {
        // Keeps one unit of margin at the edges: a terrain of size 100 allows 49 either way from
        // its centre. The floor of 0 keeps the clamp limits in order on tiny terrains.
        const float half = std::max(0.0f, 0.5f * ground_->size() - 1.0f);
        const glm::vec3 centre = ground_->position();
        point.x = std::clamp(point.x, centre.x - half, centre.x + half);
        point.z = std::clamp(point.z, centre.z - half, centre.z + half);
        point = ground_->clamp_to_bounds(point);
    }
    if (collision_resolver_) {
        const glm::vec3 pushed = collision_resolver_(point, radius());
        // A resolver that answers nonsense is ignored rather than let it reach the ground.
        if (orv::finite(pushed)) point = pushed;
    }
    return point;
}

// With ground set, the height comes from the terrain, not from the point. A non-finite point
// changes nothing.
void player::place_at(const glm::vec3& point) {
    if (!orv::finite(point)) return;
    const glm::vec3 old = position_;
    position_ = keep_inside(point);
    if (ground_) {
        const float h = ground_->height_at(position_.x, position_.z);
        const bool climbing = h > old.y + climb_tolerance;
        const float slope = ground_->slope_at(position_.x, position_.z);
        // A step is refused only when it is both too steep and uphill, so the hero can always walk
        // down a steep slope. The very first placement is exempt because there is no earlier spot
        // to fall back to.
        if (slope > max_climb_slope_ && climbing && placed_) {
            position_ = old;
            // Slide along one axis; each slide keeps to the bounds and blockers too.
            const glm::vec3 slides[2] = {glm::vec3(point.x, old.y, old.z), glm::vec3(old.x, old.y, point.z)};
            // The x slide is tried before the z slide and the first acceptable one wins; if
            // neither passes, the hero stays at the old position.
            for (const glm::vec3& slide : slides) {
                const glm::vec3 at = keep_inside(slide);
                const float hs = ground_->height_at(at.x, at.z);
                if (hs <= old.y + climb_tolerance || ground_->slope_at(at.x, at.z) <= max_climb_slope_) {
                    position_ = glm::vec3(at.x, hs, at.z);
                    break;
                }
            }
        } else {
            position_.y = h;
        }
    }
    placed_ = true;
    show_position();
}

void player::set_ground(std::shared_ptr<orv::terrain_3d> terrain) {
    ground_ = std::move(terrain);
    // Placing the hero again at the same spot fits the height to the new terrain.
    place_at(position_);
}

void player::move_to(const glm::vec3& point) {
    if (!orv::finite(point)) return;
    const glm::vec3 start = position_;
    const double distance = ground_distance(start, point);
    // A distance of 1.0 gives ceil(2.5) = 3 steps. At least one step keeps the division below
    // valid, and the upper limit keeps the cast to int in range.
    const double steps = std::clamp(std::ceil(distance / walk_step), 1.0, most_walk_steps);
    const int n = static_cast<int>(steps);
    for (int i = 1; i <= n; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(n);
        // Each aim is measured from the start, not from the last position, so small pushes aside
        // do not add up along the way.
        glm::vec3 aim = (1.0f - f) * start + f * point;
        aim.y = position_.y;
        place_at(aim);
        if (ground_distance(position_, aim) > walk_blocked) break;
    }
}

void player::set_facing(float degrees) {
    if (!std::isfinite(degrees)) return;
    facing_ = wrap_degrees(degrees);
    show_facing();
}

void player::show_position() {
    if (model_instance_) model_instance_->set_position(position_);
}

void player::show_facing() {
    if (model_instance_) model_instance_->set_rotation(glm::vec3(0.0f, facing_, 0.0f));
}

bool player::set_resting(bool want) {
    // A request to rest is granted only to a living hero who neither moves nor casts; asking while
    // any of these fails also ends a rest in progress.
    const bool effective = want && !dead_ && is_alive() && !is_moving() && !cast_bar_.is_casting();
    // Acting only on a real change keeps the rest callback from firing on repeated requests.
    if (effective != resting_) change_resting(effective);
    return resting_;
}

void player::stand_up() {
    if (resting_) change_resting(false);
}

void player::change_resting(bool want) {
    resting_ = want;
    action_time_ = 0.0f;
    stop_upper_body();
    refresh_base_clip();
    if (rest_callback_) rest_callback_(resting_);
}

// Any hit ends resting, but the flinch is skipped when it would cut into a cast, an upper-body
// clip or death.
void player::on_damaged(float amount) {
    (void)amount;
    stand_up();
    if (dead_ || cast_bar_.is_casting() || upper_body_playing_) return;
    action_time_ = 0.4f;
    // Cleared so that update() does not move the flinch to the upper body as it would a cast made
    // on the run.
    cast_while_moving_ = false;
    play_clip(character_class_.clips.hit, false);
}

void player::on_died() {
    // Standing up first lets the rest callback hear that the rest is over; from then on update()
    // returns early and leaves the death clip alone.
    stand_up();
    dead_ = true;
    cast_bar_.interrupt_cast();
    action_time_ = 0.0f;
    stop_upper_body();
    play_clip(character_class_.clips.death, false);
}

void player::revive(float fraction) {
    unit::revive(fraction);
    dead_ = false;
    action_time_ = 0.0f;
    stop_upper_body();
    play_clip(character_class_.clips.idle, true);
}

void player::update(float dt) {
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    if (dead_) {
        show_position();
        return;
    }

    const bool incapacitated = statuses().is_incapacitated();
    const bool stunned_now = statuses().has(status_kind::stunned);
    if (stunned_now != stunned_) {
        stunned_ = stunned_now;
        refresh_base_clip();
    }

    bool moved = false;
    // Starting out as turned while incapacitated blocks the turn toward a cast target below.
    bool turned = incapacitated;
    if (!incapacitated && is_moving()) {
        stand_up();
        const float speed = character_class_.run_speed * (walking_ ? walking_share : 1.0f) * move_speed_ *
                            statuses().speed_factor();
        // The move comes before the cast bar update, which needs this frame's position and whether
        // the hero moved.
        place_at(position_ + velocity_ * speed * dt);
        const float desired = std::atan2(velocity_.x, velocity_.z) * orv::radians_to_degrees;
        // At the default 540 degrees per second, a frame of 0.02 s turns at most 10.8 degrees.
        const float limit = turn_rate_ * dt;
        const float step = std::clamp(turn_between(facing_, desired), -limit, limit);
        facing_ = wrap_degrees(facing_ + step);
        moved = true;
        turned = true;
    }

    if (face_time_ > 0.0f) {
        face_time_ -= dt;
        if (face_unit_ && face_unit_->is_alive()) {
            const glm::vec3 there = face_unit_->position();
            // The point follows a living unit; once it dies, the hero keeps facing the last point
            // seen.
            if (orv::finite(there)) face_point_ = there;
        }
        const glm::vec3 offset = face_point_ - position_;
        // Walking has already chosen the facing this frame, and a point almost underfoot gives no
        // usable direction.
        if (!turned && horizontal_length(offset) > 0.05f) {
            const float desired = std::atan2(offset.x, offset.z) * orv::radians_to_degrees;
            const float diff = turn_between(facing_, desired);
            float step = (1.0f - std::exp(-14.0f * dt)) * diff;
            const float cap = std::min(90.0f * dt, std::fabs(diff));
            // The cap acts as a minimum step, so the eased turn does not crawl at its end, and it
            // never exceeds the remaining angle. With dt 0.02, a difference of 100 eases by about
            // 24 degrees, one of 5 moves 1.8 instead of 1.2, and one of 1 is finished at once.
            if (std::fabs(step) <= cap) step = std::copysign(cap, diff);
            facing_ = wrap_degrees(facing_ + step);
        }
        if (face_time_ <= 0.0f) face_unit_.reset();
    }

    cast_bar_.update(dt, position_, moved);

    restore_mana(0.02f * max_mana() * dt);
    // Resting adds to the base rate, 7% of maximum mana per second in all: 14 per second for a
    // maximum of 200.
    if (resting_) restore_mana(0.05f * max_mana() * dt);

    if (action_time_ > 0.0f) {
        action_time_ -= dt;
        if (cast_while_moving_ && !upper_body_playing_ && moved) {
            const auto animator = model_instance_ ? model_instance_->animator() : nullptr;
            // Starting at the animator's current time lets the cast carry on from where the
            // full-body clip had got to.
            play_upper_body(animator ? animator->time() : 0.0f);
        }
        if (action_time_ <= 0.0f) {
            stop_upper_body();
            refresh_base_clip();
        } else if (upper_body_playing_) {
            // With the action on the upper body, the base clip must keep following the movement.
            // An action without that layer leaves the base clip alone until its time runs out.
            refresh_base_clip();
        }
    } else {
        refresh_base_clip();
    }

    show_facing();
}

}  // namespace quillmere
