#pragma once
// A stream of glowing billboard particles with no per-particle state on the CPU: every
// particle is a pure function of its instance index, the emitter's clock and a few settings,
// drawn as one instanced quad by a program built into the engine.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "engine/scene/render_object_3d.hpp"

namespace orv {

class gl_quad;
class shader;

class particle_emitter : public render_object_3d {
public:
    // Motions; any other value moves as a spark.
    enum style_kind : std::int32_t {
        flame = 0,
        cloud = 1,
        spark = 2,
        falling = 3,
        swirl = 4,
        bolt = 5,
        arc = 6,
        orbit = 7,
        vortex = 8,
        mist = 9,
    };

    // Distance fading: every particle up to the first, none beyond the second.
    static constexpr float fade_start = 15.0f;
    static constexpr float fade_end = 60.0f;
    // What the shader receives of the clock: phases small enough for float arithmetic.
    struct clock_phases {
        float cycle = 0.0f;        // fraction of the current lifetime, 0..1
        float strike = 0.0f;       // whole lifetimes run, modulo 4096 (picks each arc strike)
        glm::vec4 waves{0.0f};     // 3.1 t, 3 t, 7 t, 6 t, each modulo 2 pi
        float spin = 0.0f;         // speed x t, modulo 2 pi
    };

    // Most particles one emitter is asked to draw; callers bound counts from data files by it.
    static constexpr std::size_t max_count = 4096;

    particle_emitter();
    ~particle_emitter() override;

    void set_count(std::size_t value) { count_ = value; }
    std::size_t count() const { return count_; }
    void set_style(std::int32_t value) { style_ = value; }
    std::int32_t style() const { return style_; }
    void set_colours(const glm::vec3& born, const glm::vec3& dying);
    const glm::vec3& born() const { return born_; }
    const glm::vec3& dying() const { return dying_; }
    // A value that is not above 0 is stored as 0.001.
    void set_lifetime(float value);
    float lifetime() const { return lifetime_; }
    // The particles' speed factor. The node's move-speed slot stores it too; the node's own
    // move speed is left alone.
    virtual void set_speed(float value) { speed_ = value; }
    void set_move_speed(float value) override { set_speed(value); }
    float speed() const { return speed_; }
    void set_size(float value) { size_ = value; }
    float size() const { return size_; }
    void set_radius(float value) { radius_ = value; }
    float radius() const { return radius_; }
    void set_span(const glm::vec3& value) { span_ = value; }
    glm::vec3& span() { return span_; }
    const glm::vec3& span() const { return span_; }
    void set_intensity(float value) { intensity_ = value; }
    float intensity() const { return intensity_; }
    void set_fade_with_distance(bool value) { fade_with_distance_ = value; }
    bool fade_with_distance() const { return fade_with_distance_; }
    void set_dark(bool value) { dark_ = value; }
    bool dark() const { return dark_; }
    // The emitter's own clock, in seconds.
    double time() const { return time_; }
    void set_time(double value) { time_ = value; }
    clock_phases phases() const;

    // Takes the shared quad and program from the renderer's resources.
    void prepare(render_resources& resources) override;
    // Empty until prepared.
    const std::shared_ptr<::orv::shader>& program() const { return program_; }

    void draw(command_list& list, const render_context& context) override;
    bool is_transparent() const override { return true; }
    bool casts_shadow() const override { return false; }

    // Particles drawn at a distance from the eye (fading on): 0 beyond the fade end.
    static std::size_t faded_count(std::size_t count, float distance);

    static const char* vertex_source();
    static const char* fragment_source();

private:
    std::size_t count_ = 48;
    std::int32_t style_ = flame;
    glm::vec3 born_{1.0f, 0.75f, 0.25f};
    glm::vec3 dying_{0.9f, 0.15f, 0.05f};
    float lifetime_ = 1.1f;
    float speed_ = 1.0f;
    float size_ = 0.18f;
    float radius_ = 0.1f;
    glm::vec3 span_{0.0f};
    float intensity_ = 1.0f;
    bool fade_with_distance_ = false;
    bool dark_ = false;
    // Double: a float clock loses whole frames after some hours.
    double time_ = 0.0;
    // The frame (time and delta) that last advanced the clock: an emitter drawn more than once
    // in a frame (outline passes, previews) moves once.
    bool advanced_ = false;
    double advanced_time_ = 0.0;
    float advanced_delta_ = 0.0f;
    std::shared_ptr<::orv::shader> program_;
    std::shared_ptr<gl_quad> quad_;
};

}  // namespace orv
