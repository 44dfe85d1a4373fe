#pragma once
// The hero at the keyboard: the one unit simulated on the client. It is moved by input, placed
// on the terrain, turned toward where it walks or casts, animated from its state and casts from
// its action bar. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <glm/vec3.hpp>

#include "game/content/character_class.hpp"
#include "game/content/spell.hpp"
#include "game/world/cast_bar.hpp"
#include "game/world/faction.hpp"
#include "game/world/unit.hpp"

namespace orv {
class gltf_instance_3d;
class model_gltf;
class terrain_3d;
struct skeleton;
}  // namespace orv

namespace quillmere {

// The joint where the upper-body layer starts: "mixamorig:Spine", else the first joint whose
// name (5 characters or more) ends in "Spine"; -1 when none.
std::int32_t find_spine_bone(const orv::skeleton& rig);

class player : public unit {
public:
    using rest_function = std::function<void(bool resting)>;
    using cast_function = std::function<void(const spell&, const spell_target&)>;
    using cast_progress_function = std::function<void(const spell&, float seconds)>;
    using collision_function = std::function<glm::vec3(const glm::vec3& proposed, float radius)>;
    using friend_function = std::function<bool(const unit&)>;

    // Walking (not running) goes at this share of the calling's run speed.
    static constexpr float walking_share = 0.45f;
    // Steps of a walk to a point are at most this long.
    static constexpr float walk_step = 0.4f;
    // A walk gives up when a step ends farther than this from where it aimed.
    static constexpr float walk_blocked = 0.15f;

    // The name and maximum health always come from the class registry; `record` (or, when null,
    // the registry's record) gives clips, scale, speed and spells. Throws std::invalid_argument
    // without a model.
    player(character_class_id id, const std::shared_ptr<orv::model_gltf>& model, quillmere::faction side,
           const quillmere::character_class* record = nullptr);
    ~player() override;

    // Unit overrides.
    void revive(float fraction) override;
    glm::vec3 position() const override { return position_; }
    float facing() const override { return facing_; }
    void set_position(const glm::vec3& point) override { place_at(point); }
    void move_to(const glm::vec3& point) override;
    void set_facing(float degrees) override;
    float radius() const override { return 0.45f; }
    float height() const override { return 1.9f; }
    void on_damaged(float amount) override;
    void on_died() override;

    // Movement.
    void set_move_input(bool forward, bool back, bool left, bool right);
    glm::vec3 move_input() const { return move_input_; }
    glm::vec3 velocity() const { return velocity_; }
    void set_heading(float degrees);
    float heading() const { return heading_; }
    bool is_moving() const;
    void set_move_speed(float factor);
    float move_speed() const { return move_speed_; }
    void set_walking(bool value) { walking_ = value; }
    bool is_walking() const { return walking_; }
    void set_max_climb_slope(float degrees);
    float max_climb_slope() const { return max_climb_slope_; }
    void set_turn_rate(float degrees_per_second);
    float turn_rate() const { return turn_rate_; }
    void place_at(const glm::vec3& point);
    void set_ground(std::shared_ptr<orv::terrain_3d> terrain);
    std::shared_ptr<orv::terrain_3d> ground() const { return ground_; }
    void set_collision_resolver(collision_function resolver) { collision_resolver_ = std::move(resolver); }
    void set_friend_test(friend_function test) { friend_test_ = std::move(test); }
    void set_target(std::shared_ptr<unit> which) { target_ = std::move(which); }
    std::shared_ptr<unit> target() const { return target_; }

    // Resting: returns the resting state after the request.
    bool set_resting(bool want);
    void stand_up();
    bool is_resting() const { return resting_; }

    // Callbacks the game installs.
    void set_rest_callback(rest_function callback) { rest_callback_ = std::move(callback); }
    void set_cast_callback(cast_function callback) { cast_callback_ = std::move(callback); }
    void set_cast_progress_callback(cast_progress_function callback) {
        cast_progress_callback_ = std::move(callback);
    }

    // One frame: movement, turning, cast bar, mana and clips.
    void update(float dt);

    // Look and animation.
    std::shared_ptr<orv::gltf_instance_3d> model_instance() const { return model_instance_; }
    const quillmere::character_class& character_class() const { return character_class_; }
    // Takes on another body and class record, keeping the hero's spells; returns the old instance
    // for the caller to take out of the scene. Throws std::invalid_argument without a model.
    std::shared_ptr<orv::gltf_instance_3d> apply_look(const std::shared_ptr<orv::model_gltf>& model,
                                                      const quillmere::character_class& record);
    void play_clip(const std::string& name, bool loop);
    void refresh_base_clip();
    bool play_upper_body(float start_time);
    void stop_upper_body();
    const std::string& base_clip() const { return base_clip_; }
    bool is_upper_body_playing() const { return upper_body_playing_; }
    float upper_body_speed() const { return upper_body_speed_; }
    bool casts_while_moving() const { return cast_while_moving_; }
    float action_time() const { return action_time_; }
    bool is_dead() const { return dead_; }
    bool is_stunned() const { return stunned_; }
    bool is_placed() const { return placed_; }
    std::int32_t spine_joint() const { return spine_joint_; }
    const std::set<std::string>& warned_clips() const { return warned_clips_; }

    // Casting.
    cast_result try_cast(std::size_t slot, const glm::vec3& ground_point);
    quillmere::cast_bar& cast_bar() { return cast_bar_; }
    const quillmere::cast_bar& cast_bar() const { return cast_bar_; }
    std::shared_ptr<unit> face_unit() const { return face_unit_; }
    glm::vec3 face_point() const { return face_point_; }
    float face_time() const { return face_time_; }

private:
    void change_resting(bool want);
    bool is_friend(const unit& other) const;
    glm::vec3 keep_inside(glm::vec3 point) const;
    void show_position();
    void show_facing();
    void cast_started(const spell& which);
    void cast_cancelled(const spell& which);
    void cast_released(const spell& which, const spell_target& aim);

    rest_function rest_callback_;
    cast_function cast_callback_;
    cast_progress_function cast_progress_callback_;
    quillmere::character_class character_class_;
    std::shared_ptr<orv::gltf_instance_3d> model_instance_;
    std::shared_ptr<orv::terrain_3d> ground_;
    collision_function collision_resolver_;
    friend_function friend_test_;
    std::shared_ptr<unit> target_;
    quillmere::cast_bar cast_bar_;
    glm::vec3 position_{0.0f};
    glm::vec3 move_input_{0.0f};
    glm::vec3 velocity_{0.0f};
    float move_speed_ = 1.0f;
    float heading_ = 0.0f;
    float facing_ = 180.0f;
    float turn_rate_ = 540.0f;
    std::shared_ptr<unit> face_unit_;
    glm::vec3 face_point_{0.0f};
    float face_time_ = 0.0f;
    float max_climb_slope_ = 50.0f;
    bool walking_ = false;
    float action_time_ = 0.0f;
    std::string upper_body_clip_;
    float upper_body_speed_ = 1.0f;
    bool cast_while_moving_ = false;
    bool upper_body_playing_ = false;
    std::int32_t spine_joint_ = -2;
    std::string base_clip_;
    bool dead_ = false;
    bool resting_ = false;
    bool stunned_ = false;
    bool placed_ = false;
    std::set<std::string> warned_clips_;
};

}  // namespace quillmere
