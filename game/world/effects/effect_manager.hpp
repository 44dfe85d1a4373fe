#pragma once
// Short-lived spell effects in the world scene: rings on the ground, bolts with a flash of
// light, arrows and projectiles in flight, crystal spikes and ice blocks. The manager places
// each object, animates it through `update` (it has no clock of its own) and takes it out of
// the scene when its time is up. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "game/world/effects/effect_styles.hpp"
#include "game/world/effects/ground_meshes.hpp"

namespace orv {
class material;
class mesh_3d;
class mesh_instance_3d;
class point_light;
class scene_3d;
}  // namespace orv

namespace quillmere {

enum class effect_kind : std::uint32_t {
    expanding_ring = 0,  // grows outward and fades
    pulse_ring = 1,      // fades in, holds, fades out
    spike = 2,           // fades in, holds, fades out slowly
    ice_block = 3,       // fades in quickly, holds long, fades out
    flash = 4,           // follows the flash curve (bolt layers)
    travel = 5,          // moves from start to end; opacity untouched
};

struct effect_entry {
    std::shared_ptr<orv::mesh_instance_3d> object;
    float elapsed = 0.0f;  // counts once the delay is over
    float duration = 0.0f;
    effect_kind kind = effect_kind::expanding_ring;
    float intensity = 0.0f;  // peak dissolve of the material override
    float delay = 0.0f;      // still to wait before the effect shows
    bool flicker = false;
    glm::vec3 start{0.0f};
    glm::vec3 end{0.0f};
};

struct light_effect_entry {
    std::shared_ptr<orv::point_light> light;
    float peak_intensity = 0.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;
    float delay = 0.0f;
    bool flicker = false;
};

// Strength of a flash at u = elapsed / duration: a rise, a hold and a fall, or with `flicker`
// two strokes and a squared fall.
float flash_curve(float u, bool flicker);

// Bolt and spike shapes come from two process-wide random states that the game never reseeds,
// so shapes repeat from run to run. Tests call this to start from the first shape again.
void reset_effect_random_states();

class effect_manager {
public:
    explicit effect_manager(const std::shared_ptr<orv::scene_3d>& scene);
    // Takes the remaining objects and lights out of the scene.
    ~effect_manager();
    effect_manager(const effect_manager&) = delete;
    effect_manager& operator=(const effect_manager&) = delete;

    // Read by the rings only; empty means flat ground at each ring's centre.
    void set_ground_height(ground_height_fn ground);
    void update(float dt);

    // Style 2 expands; any other pulses.
    void add_ring(const glm::vec3& centre, float radius, const glm::vec3& colour, std::int32_t style, float duration,
                  float intensity);
    void add_expanding_ring(const glm::vec3& centre, float radius, const glm::vec3& colour, float duration);
    void add_pulse_ring(const glm::vec3& centre, float radius, const glm::vec3& colour, float duration,
                        float strength);
    void add_bolt(const glm::vec3& from, const glm::vec3& to, const bolt_style& style, float delay);
    void add_arrow(const glm::vec3& from, const glm::vec3& to, const glm::vec3& colour, float flight_time);
    void add_projectile(const glm::vec3& from, const glm::vec3& to, const projectile_style& style, float flight_time);
    void add_spike(const glm::vec3& point, float height, const glm::vec3& colour, float duration, float delay);
    void add_ice_block(const glm::vec3& centre, float size, const glm::vec3& colour, float duration);

    // Built once per colour key and kept for the manager's life.
    std::shared_ptr<orv::mesh_3d> spike_mesh(const glm::vec3& colour);
    std::shared_ptr<orv::mesh_3d> ice_block_mesh(const glm::vec3& colour);

    const std::vector<effect_entry>& mesh_effects() const { return mesh_effects_; }
    const std::vector<light_effect_entry>& light_effects() const { return light_effects_; }

private:
    std::shared_ptr<orv::mesh_instance_3d> place(const std::shared_ptr<orv::mesh_3d>& mesh, const glm::vec3& at,
                                                 std::shared_ptr<orv::material> override_material);
    void add_travel(const std::shared_ptr<orv::mesh_3d>& mesh, std::shared_ptr<orv::material> override_material,
                    const glm::vec3& from, const glm::vec3& to, float flight_time);

    ground_height_fn ground_height_;
    std::map<std::int32_t, std::shared_ptr<orv::mesh_3d>> spike_meshes_;
    std::map<std::int32_t, std::shared_ptr<orv::mesh_3d>> ice_block_meshes_;
    std::vector<light_effect_entry> light_effects_;
    const std::shared_ptr<orv::scene_3d> scene_;
    std::vector<effect_entry> mesh_effects_;
};

}  // namespace quillmere
