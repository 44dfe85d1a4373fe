#pragma once
// Three small glowing shields circling a warded or guarded unit just above half its height.
// The shields share one two-sided additive card, rebuilt only when the element kind or the
// colour changes. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

namespace orv {
class mesh_3d;
class mesh_instance_3d;
class scene_3d;
}  // namespace orv

namespace quillmere {

// Element kinds of a ward: 0 fire, 1 ice, 2 lightning, 3 other; all share one shape.
class aura_visual {
public:
    explicit aura_visual(std::shared_ptr<orv::scene_3d> scene);
    ~aura_visual();
    aura_visual(const aura_visual&) = delete;
    aura_visual& operator=(const aura_visual&) = delete;

    // Takes the centre and height (at least 0.5) every call; builds the shields when first
    // shown or when the kind or colour changed. Positions come with the next update.
    void show(const glm::vec3& centre, float height, const glm::vec3& colour, std::int32_t kind);
    void update(float dt);
    // Takes the shields out of the scene.
    void clear();
    // Clears and forgets the colour, so the next show builds whatever it is given.
    void reset();

    bool shown() const { return shown_; }
    const std::vector<std::shared_ptr<orv::mesh_instance_3d>>& shields() const { return shields_; }

private:
    std::shared_ptr<orv::scene_3d> scene_;
    std::vector<std::shared_ptr<orv::mesh_instance_3d>> shields_;
    glm::vec3 centre_{0.0f};
    float height_ = 1.2f;
    glm::vec3 colour_{-1.0f};
    std::int32_t kind_ = 0;
    float clock_ = 0.0f;
    bool shown_ = false;
};

// The shield card: 482 vertices, front and back, its own additive material. Needs GL.
std::shared_ptr<orv::mesh_3d> make_shield_mesh(const glm::vec3& colour);

}  // namespace quillmere
