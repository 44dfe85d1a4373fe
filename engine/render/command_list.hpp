#pragma once
// Drawables never call GL while drawing: they record commands here, and the draw state
// turns a finished list into GL calls. Recording needs no GL context.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

namespace orv {

class shader;
class texture;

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

// Alternatives in this order: mat4, vec3, vec4, float, int, matrix array.
using uniform_value = std::variant<glm::mat4, glm::vec3, glm::vec4, float, std::int32_t, std::vector<glm::mat4>>;

struct uniform_command {
    std::string name;  // full GLSL name, e.g. "u_material.diffuse"
    uniform_value value;
};

struct texture_command {
    std::shared_ptr<orv::texture> texture;  // may be empty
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
using render_payload = std::variant<polygon_mode_command, std::shared_ptr<orv::shader>, uniform_command,
                                    texture_command, draw_command, bool, std::int32_t>;

struct render_command {
    std::int32_t kind = command_kind::polygon_mode;
    render_payload payload;
};

class command_list {
public:
    command_list();

    void push_polygon_mode(std::uint32_t face, std::uint32_t mode);
    void push_shader(const std::shared_ptr<orv::shader>& program);
    void push_mat4(const std::string& name, const glm::mat4& value);
    void push_mat4_array(const std::string& name, const std::vector<glm::mat4>& values);
    void push_vec3(const std::string& name, const glm::vec3& value);
    void push_vec4(const std::string& name, const glm::vec4& value);
    void push_float(const std::string& name, float value);
    void push_int(const std::string& name, std::int32_t value);
    void push_texture(const std::shared_ptr<orv::texture>& tex, std::int32_t unit);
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

private:
    std::vector<render_command> commands_;
};

}  // namespace orv
