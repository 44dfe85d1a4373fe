#pragma once
// Where recorded command lists meet OpenGL: sends the per-frame uniforms once per program and
// frame, and leaves out state changes that would change nothing: uniform values a program
// already holds and textures already bound to their unit are skipped.
//
// Consecutive draws of one mesh whose commands differ only in `u_model` (static props sharing a
// mesh and material) become one instanced draw, each instance's matrix read from a vertex
// attribute. Only programs that declare that attribute are drawn this way (shader::instancing);
// the pixels are the same as drawing each one alone.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/render/command_list.hpp"
#include "engine/render/render_context.hpp"

namespace orv {

class shader;
struct uniform_slot;

// Counters since the last begin_frame.
struct draw_stats {
    std::uint64_t commands = 0;
    std::uint64_t draws = 0;       // draw commands executed
    std::uint64_t draw_calls = 0;  // GL draw calls made for them
    std::uint64_t instanced_batches = 0;  // draw calls that drew several recorded draws at once
    std::uint64_t program_binds = 0;
    std::uint64_t uniform_uploads = 0;
    std::uint64_t redundant_changes = 0;  // program, blend, depth-write and polygon-mode changes left out
    std::uint64_t skipped_uploads = 0;    // uniform values and texture bindings already in place
    std::uint64_t gl_calls = 0;           // every GL call the draw state made
};

// Blend mode numbers: 0 and 2 alpha blending, 1 additive; others change no GL state.
namespace blend_modes {
constexpr std::int32_t alpha = 0;
constexpr std::int32_t additive = 1;
constexpr std::int32_t alpha_material = 2;
}  // namespace blend_modes

class draw_state {
public:
    // Most point lights the shaders receive.
    static constexpr std::size_t max_point_lights = 8;
    // Texture units whose binding is remembered; higher units are bound every time.
    static constexpr std::size_t cached_units = 32;

    draw_state() = default;
    ~draw_state();
    draw_state(const draw_state&) = delete;
    draw_state& operator=(const draw_state&) = delete;

    // Starts a frame: copies the context, forgets which programs have their frame uniforms and
    // what GL holds, zeroes the counters and puts blending and depth writes into their
    // frame-start state.
    void begin_frame(const render_context& context);
    // Executes every command in order; the list is not changed.
    void run(const command_list& list);
    // One command of `list` (which holds the matrices of matrix arrays). Draws it gathers are
    // made by a later state change, by `flush` or at the end of `run`.
    void execute(const render_command& command, const command_list& list);
    // Makes the draws gathered so far (run does at its end).
    void flush();

    void bind_shader(shader* program);
    void bind_shader(const std::shared_ptr<shader>& program) { bind_shader(program.get()); }
    void upload_frame_uniforms(shader& program);
    std::int32_t uniform_location(std::string_view name) const;

    // When set, every shader command binds this program instead of its own.
    void set_shader_override(std::shared_ptr<shader> program) { shader_override_ = std::move(program); }
    // On by default; off, every draw command is its own draw call (tests compare the two).
    void set_instancing(bool enabled) { instancing_ = enabled; }
    bool instancing() const { return instancing_; }
    // Called after every draw call, for tests that look at GL state in the middle of a frame.
    void set_draw_probe(std::function<void()> probe) { draw_probe_ = std::move(probe); }
    // Forgets the cached GL state (bindings and uniform values), after other code changed it
    // directly. No GL call.
    void invalidate();

    const draw_stats& stats() const { return stats_; }
    const render_context& frame() const { return frame_; }
    shader* current_shader() const { return current_shader_; }
    std::uint32_t current_program() const { return current_program_; }

private:
    void forget_state();
    void draw(const draw_command& command, bool instanced);
    void bind_arrays(std::uint32_t vertex_array, std::uint32_t element_buffer);
    // Whether the bound program takes u_model per instance and may gather draws.
    bool gathering() const;
    // Brings the bound program's u_model and u_instanced to what the commands so far asked for,
    // before a draw of its own or before another program takes over.
    void settle_program();
    void set_uniform(const uniform_command& command, std::int32_t kind, const command_list& list);
    bool holds(const uniform_slot& slot, std::int32_t kind, const void* value, std::size_t size) const;
    // Sends `size` bytes of a value unless the slot holds them already in this epoch.
    bool changed(uniform_slot& slot, std::int32_t kind, const void* value, std::size_t size);
    void send(uniform_name name, std::int32_t kind, const void* value, std::size_t size);
    void bind_texture(const texture_command& command);
    void set_blend_mode(std::int32_t mode);

    std::shared_ptr<shader> shader_override_;
    render_context frame_;
    shader* current_shader_ = nullptr;
    std::uint32_t current_program_ = 0;
    std::uint32_t current_vertex_array_ = 0;
    std::uint32_t current_element_buffer_ = 0;
    std::int32_t current_polygon_mode_ = -1;
    std::int32_t current_depth_mask_ = -1;
    std::int32_t current_blend_mode_ = 0;
    std::int32_t active_unit_ = -1;
    std::array<std::uint32_t, cached_units> bound_textures_{};
    // Uniform values cached in programs count only while they carry this epoch; a new one is
    // taken at every begin_frame and invalidate.
    std::uint64_t epoch_ = 0;
    // A handful of programs per frame: a flat list keeps its storage from frame to frame.
    std::vector<std::uint32_t> prepared_programs_;

    // Draws gathered for one instanced call: same program, arrays, mode and count.
    struct gathered_draws {
        std::uint32_t mode = 0;
        std::uint32_t vertex_array = 0;
        std::uint32_t element_buffer = 0;
        std::uint64_t count = 0;
        std::vector<glm::mat4> models;  // keeps its storage from frame to frame
    };
    bool instancing_ = true;
    gathered_draws gathered_;
    bool flushing_ = false;
    // u_model of the bound program as last recorded, not yet sent to GL.
    bool model_deferred_ = false;
    glm::mat4 deferred_model_{1.0f};
    // Per-instance matrices of the frame, written one after the other: the instanced calls
    // of a frame each read their own range.
    std::uint32_t instance_buffer_ = 0;
    std::size_t instance_capacity_ = 0;  // matrices
    std::size_t instance_cursor_ = 0;
    bool instance_orphaned_ = false;  // the frame has a fresh buffer store
    // Vertex arrays whose instance attributes are switched on, this frame.
    std::vector<std::uint32_t> instance_arrays_;
    draw_stats stats_;
    std::function<void()> draw_probe_;
};

}  // namespace orv
