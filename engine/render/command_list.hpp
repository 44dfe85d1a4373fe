#pragma once
// Drawables never call GL while drawing: they record commands here, and the draw state
// turns a finished list into GL calls. Recording needs no GL context and, once the list has
// reached its size, allocates nothing: every command is a fixed-size record, uniforms are named
// by interned ids and matrix arrays go to storage the list keeps between frames.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

namespace orv {

class shader;
class texture;

// A uniform's GLSL name, interned: equal texts share one small id, which each program turns
// into its location once. Make them once (a namespace-scope constant) and record with them;
// making one from text looks the text up in a process-wide table.
class uniform_name {
public:
    // The empty name, which no program has.
    uniform_name() = default;
    explicit uniform_name(std::string_view text);

    std::uint32_t id() const { return id_; }
    // Stays valid for the life of the program.
    std::string_view text() const;
    // Ids given so far; every id is below this.
    static std::uint32_t count();

    friend bool operator==(uniform_name a, uniform_name b) { return a.id_ == b.id_; }
    friend bool operator==(uniform_name a, std::string_view b) { return a.text() == b; }

private:
    std::uint32_t id_ = 0;
};

// Command kinds; the numbers are fixed because the executor dispatches on them.
namespace command_kind {
enum : std::int32_t {
    polygon_mode = 0,
    shader = 1,
    uniform_mat4 = 2,
    uniform_mat4_array = 3,
    uniform_vec3 = 4,
    uniform_vec4 = 5,
    uniform_float = 6,
    uniform_int = 7,
    texture = 8,
    draw_elements = 9,
    draw_elements_instanced = 10,
    depth_mask = 11,
    blend_mode = 12,
};
}  // namespace command_kind

struct polygon_mode_command {
    std::uint32_t face = 0;  // GL face enum
    std::uint32_t mode = 0;  // GL polygon mode enum
};

// Matrices kept in the list's own storage (see command_list::matrices).
struct matrix_range {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Alternatives in this order: mat4, vec3, vec4, float, int, matrix array.
using uniform_value = std::variant<glm::mat4, glm::vec3, glm::vec4, float, std::int32_t, matrix_range>;

struct uniform_command {
    uniform_name name;
    uniform_value value;
};

struct texture_command {
    const ::orv::texture* texture = nullptr;  // may be empty
    std::int32_t unit = 0;
};

struct draw_command {
    std::uint32_t mode = 0;            // GL primitive enum
    std::uint32_t vertex_array = 0;    // GL vertex array name
    std::uint32_t element_buffer = 0;  // GL buffer of 32-bit indices
    std::uint64_t count = 0;           // number of indices
    std::uint64_t instances = 1;
};

// Alternatives in this order: polygon mode, program, uniform, texture binding, indexed draw,
// depth writes (bool), blend mode number (int). The alternative always matches `kind`.
using render_payload = std::variant<polygon_mode_command, ::orv::shader*, uniform_command, texture_command,
                                    draw_command, bool, std::int32_t>;

struct render_command {
    std::int32_t kind = command_kind::polygon_mode;
    render_payload payload;
};
// Clearing a list runs no destructors and copying one is a block copy.
static_assert(std::is_trivially_copyable_v<render_command> && std::is_trivially_destructible_v<render_command>);

// Programs and textures are referred to, not owned: whoever records keeps them alive until the
// list is executed or cleared (drawables do, through their own members).
class command_list {
public:
    command_list();

    void push_polygon_mode(std::uint32_t face, std::uint32_t mode);
    void push_shader(::orv::shader* program);
    void push_shader(const std::shared_ptr<::orv::shader>& program) { push_shader(program.get()); }
    void push_mat4(uniform_name name, const glm::mat4& value);
    void push_mat4_array(uniform_name name, const std::vector<glm::mat4>& values);
    void push_vec3(uniform_name name, const glm::vec3& value);
    void push_vec4(uniform_name name, const glm::vec4& value);
    void push_float(uniform_name name, float value);
    void push_int(uniform_name name, std::int32_t value);
    // By text: interns the name on every call; prefer a uniform_name made once.
    void push_mat4(std::string_view name, const glm::mat4& value) { push_mat4(uniform_name(name), value); }
    void push_mat4_array(std::string_view name, const std::vector<glm::mat4>& values) {
        push_mat4_array(uniform_name(name), values);
    }
    void push_vec3(std::string_view name, const glm::vec3& value) { push_vec3(uniform_name(name), value); }
    void push_vec4(std::string_view name, const glm::vec4& value) { push_vec4(uniform_name(name), value); }
    void push_float(std::string_view name, float value) { push_float(uniform_name(name), value); }
    void push_int(std::string_view name, std::int32_t value) { push_int(uniform_name(name), value); }
    void push_texture(const ::orv::texture* tex, std::int32_t unit);
    void push_texture(const std::shared_ptr<::orv::texture>& tex, std::int32_t unit) { push_texture(tex.get(), unit); }
    void push_draw_elements(std::uint32_t mode, std::uint32_t vertex_array, std::uint32_t element_buffer,
                            std::uint64_t count);
    // Nothing is recorded for zero instances.
    void push_draw_instanced(std::uint32_t mode, std::uint32_t vertex_array, std::uint32_t element_buffer,
                             std::uint64_t count, std::uint64_t instances);
    void push_depth_mask(bool enabled);
    void push_blend_mode(std::int32_t mode);

    // Keeps the capacity so that a frame's recording stops allocating once warmed up.
    void clear();

    const std::vector<render_command>& commands() const { return commands_; }
    // The matrices of a recorded matrix array.
    std::span<const glm::mat4> matrices(matrix_range range) const;

private:
    std::vector<render_command> commands_;
    std::vector<glm::mat4> matrices_;
};

}  // namespace orv
