/*
 * Drives a monster's movement, clips and death. Until a server position arrives, update runs local
 * behaviour: chase a hero within aggro range, walk home once the hero is beyond the leash, strike
 * when in reach. The first accepted report sets has_server_target_, after which update only glides
 * towards server_target_ and no longer chases or strikes. walk_position_ is the logical place and
 * shown_position_ the drawn one, with bob or sinking added. action_time_ holds back the idle and
 * walk clips while a one-shot clip plays, and death overrides both modes.
 */
#include "game/world/monster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "engine/core/numbers.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

glm::vec3 finite_or_origin(const glm::vec3& v) { return orv::finite(v) ? v : glm::vec3(0.0f); }

// Four draws of rand(), each kept below 255, packed lowest byte first, as a share of 2 pi.
float draw_bob_phase() {
    std::uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        packed |= static_cast<std::uint32_t>(std::rand() % 255) << (8 * i);
    }
    return static_cast<float>(static_cast<double>(packed) * 0x1p-32 * 6.28);
}

// Called from the initialiser list, so a missing model ends construction before the constructor
// body uses instance_.
std::shared_ptr<orv::gltf_instance_3d> make_monster_body(const std::shared_ptr<orv::model_gltf>& model) {
    if (!model) throw std::invalid_argument("a monster needs a model");
    return model->make_gltf_instance();
}

}  // namespace

monster::monster(const std::string& name, const std::shared_ptr<orv::model_gltf>& model, const glm::vec3& where,
                 float max_health, float scale, const creature_clips& clips)
    : unit(name, faction::monsters, max_health),
      instance_(make_monster_body(model)),
      walk_position_(finite_or_origin(where)),
      home_(walk_position_),
      shown_position_(walk_position_),
      scale_(std::isfinite(scale) ? scale : 1.0f),
      idle_clip_(clips.idle_clip),
      hit_clip_(clips.hit_clip),
      death_clip_(clips.death_clip),
      attack_clip_(clips.attack_clip),
      walk_clip_(clips.walk_clip) {
    instance_->set_scale(glm::vec3(scale_));
    instance_->set_position(walk_position_);
    bob_phase_ = draw_bob_phase();
    find_hit_joint();
    play_clip(idle_clip_, true);
}

monster::~monster() = default;

// Looks for the one joint under which all of the hit clip's motion lies, so that the flinch can
// play as a layer while the rest of the body keeps its base clip.
void monster::find_hit_joint() {
    if (hit_clip_.empty()) return;
    const auto model = instance_->model();
    const auto rig = model ? model->skeleton() : nullptr;
    if (!rig) return;
    const auto count = static_cast<std::int32_t>(rig->joints.size());
    std::set<std::int32_t> animated;
    for (const auto& clip : model->clips()) {
        if (!clip || clip->name != hit_clip_) continue;
        for (const auto& target : clip->targets) {
            if (target.joint >= 0 && target.joint < count) animated.insert(target.joint);
        }
    }
    std::int32_t root = -1;
    int roots = 0;
    // A joint with no animated joint above it tops its own branch; two such tops mean the motion
    // has no single starting joint.
    for (const std::int32_t joint : animated) {
        bool has_animated_ancestor = false;
        // Bounded: a malformed parent chain cannot loop.
        std::int32_t up = rig->joints[static_cast<std::size_t>(joint)].parent;
        for (std::int32_t steps = 0; up >= 0 && up < count && steps < count; ++steps) {
            if (animated.count(up) != 0) {
                has_animated_ancestor = true;
                break;
            }
            up = rig->joints[static_cast<std::size_t>(up)].parent;
        }
        if (!has_animated_ancestor) {
            root = joint;
            ++roots;
        }
    }
    // The single top must also have a parent: if the clip moves a root of the skeleton, a layer
    // from there would cover everything below it, so hit_joint_ is left alone.
    if (roots == 1 && rig->joints[static_cast<std::size_t>(root)].parent >= 0) hit_joint_ = root;
}

// Two units at scale 1; the floor takes over below scale 0.25.
float monster::radius() const { return std::max(0.5f, 2.0f * scale_); }

float monster::height() const { return std::max(0.8f, 2.2f * scale_); }

void monster::set_hover_height(float amount) {
    if (!std::isfinite(amount)) return;
    hover_height_ = std::max(0.0f, amount);
}

void monster::set_kind(const model_entry& entry) {
    kind_ = entry.name;
    // A non-finite figure leaves the field at its earlier value, which keeps NaN out of the
    // distance tests and timers.
    const auto take = [](float& field, float value) {
        if (std::isfinite(value)) field = value;
    };
    take(aggro_radius_, entry.aggro_range);
    take(leash_radius_, entry.leash_range);
    take(attack_reach_, entry.attack_range);
    take(attack_damage_, entry.attack_damage);
    take(attack_interval_, entry.attack_interval);
    take(move_speed_, entry.move_speed);
    flying_ = entry.flying;
}

void monster::play_clip(const std::string& name, bool loop) {
    // Asking for the current clip does nothing, which lets update request the base clip every
    // frame without restarting it. current_clip_ changes only when the animator accepts the name.
    if (name.empty() || name == current_clip_) return;
    const auto animator = instance_->animator();
    if (animator && animator->play(name, loop)) current_clip_ = name;
}

void monster::on_damaged(float amount) {
    (void)amount;
    if (dead_) return;
    // Without a hit joint the flinch takes over the whole body, held for 0.45 seconds by
    // action_time_. With one it runs as a layer, leaves the base clip alone and is timed by
    // hit_time_.
    if (hit_joint_ == -1) {
        action_time_ = 0.45f;
        play_clip(hit_clip_, false);
        return;
    }
    const auto animator = instance_->animator();
    if (animator && animator->play_layer(hit_clip_, hit_joint_, false)) hit_time_ = animator->layer_duration();
}

void monster::on_died() {
    dead_ = true;
    action_time_ = 0.0f;
    hit_time_ = 0.0f;
    death_time_ = 0.0f;
    const auto animator = instance_->animator();
    if (!animator) return;
    // The flinch layer is removed first so that it does not play over the death clip.
    animator->stop_layer();
    if (!death_clip_.empty() && death_clip_ != current_clip_ && animator->play(death_clip_, false)) {
        current_clip_ = death_clip_;
    }
}

void monster::play_attack() {
    if (dead_ || attack_clip_.empty()) return;
    play_clip(attack_clip_, false);
    // The name still differs when the animator did not take the clip; duration() would then
    // describe another clip, so a fixed 0.6 seconds is used.
    if (current_clip_ != attack_clip_) {
        action_time_ = 0.6f;
        return;
    }
    const auto animator = instance_->animator();
    const float length = animator ? animator->duration() : 0.0f;
    // Holds the attack for at least 0.6 seconds and otherwise at most nine tenths of the interval.
    // With an interval of 1, a 1.5-second clip is held for 0.9 and a 0.4-second clip for 0.6.
    const float cap = std::max(0.6f, 0.9f * attack_interval_);
    action_time_ = length < 0.6f ? 0.6f : std::min(cap, length);
}

void monster::snap_to(const glm::vec3& where, float facing_degrees) {
    // Target, logical place and drawn place are set together, so the next update finds no gap to
    // glide across.
    server_target_ = where;
    server_facing_ = facing_degrees;
    walk_position_ = where;
    shown_position_ = where;
    facing_ = facing_degrees;
    has_server_target_ = true;
}

void monster::set_server_position(const glm::vec3& where, float facing_degrees) {
    // The server's word is taken only when it is a place and a direction.
    if (!orv::finite(where) || !std::isfinite(facing_degrees)) return;
    if (!has_server_target_) {
        snap_to(where, facing_degrees);
        return;
    }
    // Compares with the previous target, so it must run before server_target_ is replaced. The 0.3
    // seconds carry the walk clip across short gaps between reports.
    if (ground_distance(server_target_, where) > 0.01f) moving_time_ = 0.3f;
    if (ground_distance(walk_position_, where) > snap_distance) {
        snap_to(where, facing_degrees);
    } else {
        server_target_ = where;
        server_facing_ = facing_degrees;
    }
}

void monster::choose_base_clip() {
    // A flinch or attack in progress keeps its clip until its time is up.
    if (action_time_ > 0.0f) return;
    play_clip(moving_time_ > 0.0f && !walk_clip_.empty() ? walk_clip_ : idle_clip_, true);
}

void monster::update(float dt, const std::shared_ptr<unit>& hero, world& place) {
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    const auto animator = instance_->animator();

    if (dead_) {
        death_time_ += dt;
        // Worked out from the total time since death and the resting walk_position_, so the depth
        // does not depend on how the frames were divided.
        const float sink = death_time_ > sink_delay ? (death_time_ - sink_delay) * sink_speed : 0.0f;
        shown_position_ = walk_position_ - glm::vec3(0.0f, sink, 0.0f);
        instance_->set_position(shown_position_);
        return;
    }

    if (hit_time_ > 0.0f) {
        hit_time_ -= dt;
        if (hit_time_ <= 0.0f && animator) animator->stop_layer();
    }
    if (action_time_ > 0.0f) {
        action_time_ -= dt;
        // choose_base_clip runs later in the same update and may replace idle with walking.
        if (action_time_ <= 0.0f) play_clip(idle_clip_, true);
    }
    attack_cooldown_ = std::max(0.0f, attack_cooldown_ - dt);

    if (has_server_target_) {
        if (ground_distance(walk_position_, server_target_) > 0.05f) {
            moving_time_ = 0.3f;
        } else {
            moving_time_ = std::max(0.0f, moving_time_ - dt);
        }
        choose_base_clip();
        // Share of the remaining gap covered in this step: 0.05 seconds gives 0.6, and from about
        // 0.083 seconds the cap of 1 reaches the target without overshooting.
        const float k = std::min(1.0f, 12.0f * dt);
        walk_position_ += (server_target_ - walk_position_) * k;
        // Takes the short way round: from 350 to 10 degrees, 10 - 350 + 540 = 200, less 180 is a
        // turn of +20 and not -340.
        const float turn = std::fmod(server_facing_ - facing_ + 540.0f, 360.0f) - 180.0f;
        facing_ = std::fmod(facing_ + turn * k + 360.0f, 360.0f);
        bob_phase_ += 1.8f * dt;
        shown_position_ = walk_position_;
        // The bob goes into the drawn height only, so it does not build up in walk_position_ from
        // frame to frame.
        if (flying_) shown_position_.y = walk_position_.y + std::sin(bob_phase_) * hover_height_;
        instance_->set_position(shown_position_);
        instance_->set_rotation(glm::vec3(0.0f, facing_, 0.0f));
        return;
    }

    // Local behaviour until the server places the monster.
    const bool hero_here = hero && hero->is_alive();
    const glm::vec3 hero_at = hero_here ? hero->position() : glm::vec3(0.0f);
    const bool hero_placed = hero_here && orv::finite(hero_at);
    glm::vec3 goal = home_;
    float stop = 0.05f;
    const float chase_stop = 0.85f * attack_reach_;
    // With the hero dead, absent or at no finite place the chase ends, and goal stays at home_.
    if (!hero_placed) {
        chasing_ = false;
    } else if (chasing_) {
        // The leash is measured from home to the hero, so the monster's own distance from home
        // does not end a chase.
        if (ground_distance(hero_at, home_) > leash_radius_) {
            chasing_ = false;
        } else {
            goal = hero_at;
            stop = chase_stop;
        }
    } else if (ground_distance(hero_at, shown_position_) <= aggro_radius_) {
        chasing_ = true;
        goal = hero_at;
        stop = chase_stop;
    }

    const float distance = ground_distance(shown_position_, goal);
    bool moved = false;
    if (distance > stop) {
        // Ends at the stop distance instead of passing it: with distance 5, stop 1.7, speed 4 and
        // 0.1 seconds, it walks 0.4 of the 3.3 available.
        const float step = std::min(distance - stop, move_speed_ * dt);
        if (step > 0.0f) {
            walk_position_.x += (goal.x - shown_position_.x) / distance * step;
            walk_position_.z += (goal.z - shown_position_.z) / distance * step;
            // Read after x and z have moved, so a walker follows the terrain under its new place;
            // a flyer keeps its y.
            if (!flying_ && ground_) walk_position_.y = ground_->height_at(walk_position_.x, walk_position_.z);
            moved = true;
        }
    }
    moving_time_ = moved ? 0.3f : std::max(0.0f, moving_time_ - dt);
    choose_base_clip();

    bob_phase_ += 1.6f * dt;
    shown_position_ = walk_position_;
    shown_position_.y += std::sin(bob_phase_) * hover_height_;

    if (chasing_ && hero_placed && attack_cooldown_ <= 0.0f &&
        ground_distance(hero_at, shown_position_) <= attack_reach_ + hero->radius()) {
        // The cooldown and the attack clip start only when strike returns more than 0; otherwise
        // the next update may try again.
        if (place.strike(*this, *hero, attack_damage_, "claw") > 0.0f) {
            attack_cooldown_ = attack_interval_;
            play_attack();
        }
    }

    const float dx = goal.x - shown_position_.x;
    const float dz = goal.z - shown_position_.z;
    // With dx first the angle is measured from the z axis: a goal along +z gives 0 degrees, along
    // +x 90. Within 0.01 of the goal there is no clear direction, so the old facing stays.
    if (std::sqrt(dx * dx + dz * dz) > 0.01f) facing_ = std::atan2(dx, dz) * orv::radians_to_degrees;

    instance_->set_position(shown_position_);
    instance_->set_rotation(glm::vec3(0.0f, facing_, 0.0f));
    instance_->set_scale(glm::vec3(scale_));
}

}  // namespace quillmere
