#pragma once
// Procedural background of a 3D scene: zenith-horizon-ground gradient, sun disc with glow and
// halo, twinkling stars and the scene's fog bank seen against the sky. A box mesh around the eye,
// drawn first and without depth writes by a program built into the engine.
#include <memory>

#include <glm/glm.hpp>

#include "engine/render/mesh_instance_3d.hpp"

namespace orv {

class shader;

struct sky_settings {
    glm::vec3 zenith{0.16f, 0.32f, 0.62f};
    glm::vec3 horizon{0.62f, 0.72f, 0.82f};
    glm::vec3 ground{0.3f, 0.3f, 0.32f};
    float horizon_falloff = 0.45f;  // exponent of the horizon-to-zenith blend
    glm::vec3 sun_color{1.0f, 0.93f, 0.78f};
    float sun_size = 1.6f;  // angular radius in degrees
    float sun_glow = 0.35f;
    float stars = 0.0f;  // brightness; 0 = none
};

class sky : public mesh_instance_3d {
public:
    explicit sky(const std::shared_ptr<mesh_3d>& mesh);
    ~sky() override;

    void set_settings(const sky_settings& value) { settings_ = value; }
    sky_settings& settings() { return settings_; }
    const sky_settings& settings() const { return settings_; }

    // Ignores the node's shader, material, model matrix and modes.
    void draw(command_list& list, const render_context& context) override;

    // Takes the program shared by all skies from the renderer's resources.
    void prepare(render_resources& resources) override;
    // Empty until prepared.
    const std::shared_ptr<::orv::shader>& program() const { return program_; }

    // Lattice cells after which the fog bank's noise repeats; its drift wraps there.
    static constexpr double fog_noise_period = 256.0;
    // What the shader receives of a clock in seconds: the stars' twinkle angle and the two
    // drift offsets of the fog-bank noise, each kept small and wrapped where the shader's
    // pattern repeats, so no session is long enough to make them jump.
    static float twinkle_phase(double seconds);
    static glm::vec4 fog_drift(double seconds);

    static const char* vertex_source();
    static const char* fragment_source();

private:
    sky_settings settings_;
    std::shared_ptr<::orv::shader> program_;
};

}  // namespace orv
