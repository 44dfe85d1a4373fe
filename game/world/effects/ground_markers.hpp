#pragma once
// Two markers on the ground of the world scene: the aiming circle that follows the mouse while a
// ground spell is armed, and the breathing ring under the current target. Main thread only.
#include <memory>

#include <glm/vec3.hpp>

#include "game/world/effects/ground_meshes.hpp"

namespace orv {
class mesh_3d;
class mesh_instance_3d;
class scene_3d;
}  // namespace orv

namespace quillmere {

inline constexpr glm::vec3 out_of_range_red{0.85f, 0.2f, 0.15f};
inline constexpr glm::vec3 friendly_green{0.3f, 0.95f, 0.4f};
inline constexpr glm::vec3 hostile_red{0.95f, 0.22f, 0.18f};

// Shows a spell's area at the aimed point, red when out of range. The disc is rebuilt only when
// the point moves more than 0.25 (in x and z), the radius or the colour changes; smaller moves
// slide the last disc at the height it was built for.
class aim_circle {
public:
    explicit aim_circle(std::shared_ptr<orv::scene_3d> scene);

    // Also forces the next show to rebuild.
    void set_ground_height(ground_height_fn ground);
    void show(const glm::vec3& centre, float radius, const glm::vec3& colour, bool in_range);
    void hide();
    bool visible() const { return visible_; }

    // Empty until the first show.
    const std::shared_ptr<orv::mesh_instance_3d>& circle() const { return circle_; }

private:
    std::shared_ptr<orv::scene_3d> scene_;
    ground_height_fn ground_height_;
    std::shared_ptr<orv::mesh_instance_3d> circle_;
    glm::vec3 cached_centre_{1e9f};
    float cached_radius_ = 0.0f;
    glm::vec3 cached_colour_{-1.0f};
    bool visible_ = false;
};

// A thin ring with a faint fill under the target, green for friends and red otherwise. Its
// meshes are built on the first show and only swapped afterwards.
class target_ring {
public:
    explicit target_ring(std::shared_ptr<orv::scene_3d> scene);

    void show(const glm::vec3& position, float radius, bool friendly, float dt);
    void hide();

    // Empty until the first show.
    const std::shared_ptr<orv::mesh_instance_3d>& ring() const { return ring_; }
    const std::shared_ptr<orv::mesh_instance_3d>& fill() const { return fill_; }

private:
    std::shared_ptr<orv::scene_3d> scene_;
    std::shared_ptr<orv::mesh_instance_3d> ring_;
    std::shared_ptr<orv::mesh_instance_3d> fill_;
    std::shared_ptr<orv::mesh_3d> green_ring_;
    std::shared_ptr<orv::mesh_3d> red_ring_;
    std::shared_ptr<orv::mesh_3d> green_fill_;
    std::shared_ptr<orv::mesh_3d> red_fill_;
    float clock_ = 0.0f;
    bool built_ = false;
};

}  // namespace quillmere
