#pragma once
// A creature in the world: a model with five named clips that glides to where the server says
// it is, or, until the server has placed it, guards its home, chases and claws the hero within a
// leash, bobs when it flies and sinks into the ground after death. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec3.hpp>

#include "game/content/model_catalogue.hpp"
#include "game/world/unit.hpp"

namespace orv {
class gltf_instance_3d;
class model_gltf;
class terrain_3d;
}  // namespace orv

namespace quillmere {

class world;

class monster : public unit {
public:
    // A dead monster stays in place this long, then sinks this fast.
    static constexpr float sink_delay = 1.2f;
    static constexpr float sink_speed = 1.5f;
    // Seconds after death until the world may drop it.
    static constexpr float removable_after = 2.4f;
    // A server position farther than this from where the monster walks is jumped to.
    static constexpr float snap_distance = 8.0f;

    // Throws std::invalid_argument without a model.
    monster(const std::string& name, const std::shared_ptr<orv::model_gltf>& model, const glm::vec3& where,
            float max_health, float scale, const creature_clips& clips);
    ~monster() override;

    glm::vec3 position() const override { return shown_position_; }
    float radius() const override;
    float height() const override;
    bool is_removable() const override { return dead_ && death_time_ >= removable_after; }
    void on_damaged(float amount) override;
    void on_died() override;

    void update(float dt, const std::shared_ptr<unit>& hero, world& place);
    void set_server_position(const glm::vec3& where, float facing_degrees);
    void play_attack();
    void play_clip(const std::string& name, bool loop);

    void set_kind(const model_entry& entry);
    const std::string& kind() const { return kind_; }
    void set_ground(std::shared_ptr<orv::terrain_3d> terrain) { ground_ = std::move(terrain); }
    void set_flying(bool value) { flying_ = value; }
    bool is_flying() const { return flying_; }
    void set_hover_height(float amount);
    float hover_height() const { return hover_height_; }
    void set_level_and_elite(std::int32_t value, bool is_elite_monster) {
        level_ = value;
        elite_ = is_elite_monster;
    }
    std::int32_t level() const { return level_; }
    bool is_elite() const { return elite_; }
    std::shared_ptr<orv::gltf_instance_3d> model_instance() const { return instance_; }
    bool has_server_position() const { return has_server_target_; }
    glm::vec3 home_position() const { return home_; }

    // Read by tests and the target readout.
    glm::vec3 walk_position() const { return walk_position_; }
    // The facing the model shows; the unit's own facing() stays 0.
    float model_facing() const { return facing_; }
    float scale() const { return scale_; }
    bool is_chasing() const { return chasing_; }
    float aggro_radius() const { return aggro_radius_; }
    float leash_radius() const { return leash_radius_; }
    float attack_reach() const { return attack_reach_; }
    float attack_damage() const { return attack_damage_; }
    float attack_interval() const { return attack_interval_; }
    float move_speed() const { return move_speed_; }
    float attack_cooldown() const { return attack_cooldown_; }
    float moving_time() const { return moving_time_; }
    float action_time() const { return action_time_; }
    float hit_time() const { return hit_time_; }
    float death_time() const { return death_time_; }
    std::int32_t hit_joint() const { return hit_joint_; }
    const std::string& current_clip() const { return current_clip_; }
    float bob_phase() const { return bob_phase_; }

private:
    void snap_to(const glm::vec3& where, float facing_degrees);
    void choose_base_clip();
    void find_hit_joint();

    std::shared_ptr<orv::gltf_instance_3d> instance_;
    glm::vec3 walk_position_;
    glm::vec3 home_;
    glm::vec3 shown_position_;
    float scale_;
    std::string idle_clip_;
    std::string hit_clip_;
    std::string death_clip_;
    std::string attack_clip_;
    std::string walk_clip_;
    std::shared_ptr<orv::terrain_3d> ground_;
    std::string kind_;
    std::int32_t level_ = 0;
    bool elite_ = false;
    float aggro_radius_ = 18.0f;
    float leash_radius_ = 38.0f;
    float attack_reach_ = 2.6f;
    float attack_damage_ = 9.0f;
    float attack_interval_ = 1.8f;
    float move_speed_ = 3.2f;
    bool flying_ = true;
    float attack_cooldown_ = 0.0f;
    glm::vec3 server_target_{0.0f};
    float server_facing_ = 0.0f;
    bool has_server_target_ = false;
    float moving_time_ = 0.0f;
    bool chasing_ = false;
    float facing_ = 0.0f;
    float bob_phase_ = 0.0f;
    float hover_height_ = 0.35f;
    float action_time_ = 0.0f;
    std::int32_t hit_joint_ = -1;
    float hit_time_ = 0.0f;
    float death_time_ = 0.0f;
    bool dead_ = false;
    std::string current_clip_;
};

}  // namespace quillmere
