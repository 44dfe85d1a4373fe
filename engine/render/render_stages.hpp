#pragma once
// The two optional stages of a 3D frame, as the renderer drives them: the directional shadow
// map and the post-process (bloom). Without them a frame has no shadows and is drawn straight
// into the window.
#include <cstdint>

#include <glm/glm.hpp>

namespace orv {

class shadow_stage {
public:
    virtual ~shadow_stage() = default;
    virtual bool enabled() const = 0;
    // Casters farther than this from the eye are left out of the depth pass.
    virtual float distance() const = 0;
    virtual glm::mat4 light_space_matrix(const glm::vec3& centre, const glm::vec3& light_direction) const = 0;
    // Binds the depth target; false means no shadow pass this frame.
    virtual bool begin() = 0;
    // Rebinds the previous target with a viewport of the given size.
    virtual void end(std::int32_t width, std::int32_t height) = 0;
    // Binds the depth texture for the main pass.
    virtual void bind(std::int32_t unit) = 0;
};

class post_stage {
public:
    virtual ~post_stage() = default;
    // True: its own target is bound and cleared for the frame. False: the renderer draws
    // straight into the window.
    virtual bool begin(std::int32_t width, std::int32_t height) = 0;
    // Composites into the window; nothing when no frame was begun.
    virtual void end() = 0;
};

}  // namespace orv
