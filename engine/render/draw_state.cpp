#include "engine/render/draw_state.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <GL/glew.h>

#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"

namespace orv {

namespace {

constexpr std::size_t point_light_fields = 9;

// "u_point_lights[i].field" for every record and field, made once.
const std::array<std::string, draw_state::max_point_lights * point_light_fields>& point_light_names() {
    static const auto names = [] {
        constexpr const char* fields[point_light_fields] = {"position", "color",    "ambient",   "diffuse", "specular",
                                                            "constant", "linear", "quadratic", "range"};
        std::array<std::string, draw_state::max_point_lights * point_light_fields> out;
        for (std::size_t i = 0; i < draw_state::max_point_lights; ++i) {
            for (std::size_t f = 0; f < point_light_fields; ++f) {
                out[i * point_light_fields + f] = "u_point_lights[" + std::to_string(i) + "]." + fields[f];
            }
        }
        return out;
    }();
    return names;
}

// "u_texture_<unit>" for the units a program can have, made once.
constexpr std::size_t named_units = 32;
const std::array<std::string, named_units>& sampler_names() {
    static const auto names = [] {
        std::array<std::string, named_units> out;
        for (std::size_t u = 0; u < named_units; ++u) {
            out[u] = "u_texture_" + std::to_string(u);
        }
        return out;
    }();
    return names;
}

}  // namespace

void draw_state::forget_state() {
    current_shader_.reset();
    current_program_ = 0;
    current_vertex_array_ = 0;
    current_element_buffer_ = 0;
    current_polygon_mode_ = -1;
    current_depth_mask_ = -1;
    current_blend_mode_ = 0;
}

void draw_state::begin_frame(const render_context& context) {
    frame_ = context;
    prepared_programs_.clear();
    stats_ = draw_stats{};
    forget_state();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    current_depth_mask_ = 1;
    // The last frame's last drawable may have left lines or points behind.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    current_polygon_mode_ = GL_FILL;
}

void draw_state::invalidate() { forget_state(); }

void draw_state::run(const command_list& list) {
    for (const render_command& command : list.commands()) {
        ++stats_.commands;
        execute(command);
    }
}

std::int32_t draw_state::uniform_location(std::string_view name) const {
    if (current_shader_) {
        return current_shader_->uniform_location(name);
    }
    if (current_program_ != 0) {
        const std::string key(name);
        return glGetUniformLocation(current_program_, key.c_str());
    }
    return -1;
}

void draw_state::execute(const render_command& command) {
    const render_payload& payload = command.payload;
    switch (command.kind) {
    case command_kind::polygon_mode:
        if (const auto* mode = std::get_if<polygon_mode_command>(&payload)) {
            if (static_cast<std::int32_t>(mode->mode) == current_polygon_mode_) {
                ++stats_.redundant_changes;
            } else {
                glPolygonMode(mode->face, mode->mode);
                current_polygon_mode_ = static_cast<std::int32_t>(mode->mode);
            }
        }
        break;
    case command_kind::shader:
        if (shader_override_) {
            bind_shader(shader_override_);
        } else if (const auto* program = std::get_if<std::shared_ptr<shader>>(&payload)) {
            bind_shader(*program);
        }
        break;
    case command_kind::uniform_mat4:
    case command_kind::uniform_mat4_array:
    case command_kind::uniform_vec3:
    case command_kind::uniform_vec4:
    case command_kind::uniform_float:
    case command_kind::uniform_int:
        if (const auto* uniform = std::get_if<uniform_command>(&payload)) {
            set_uniform(*uniform, command.kind);
        }
        break;
    case command_kind::texture:
        if (const auto* binding = std::get_if<texture_command>(&payload)) {
            bind_texture(*binding);
        }
        break;
    case command_kind::draw_elements:
    case command_kind::draw_elements_instanced:
        if (const auto* call = std::get_if<draw_command>(&payload)) {
            draw(*call, command.kind == command_kind::draw_elements_instanced);
        }
        break;
    case command_kind::depth_mask:
        if (const auto* on = std::get_if<bool>(&payload)) {
            const std::int32_t wanted = *on ? 1 : 0;
            if (current_depth_mask_ == wanted) {
                ++stats_.redundant_changes;
            } else {
                glDepthMask(*on ? GL_TRUE : GL_FALSE);
                current_depth_mask_ = wanted;
            }
        }
        break;
    case command_kind::blend_mode:
        if (const auto* mode = std::get_if<std::int32_t>(&payload)) {
            set_blend_mode(*mode);
        }
        break;
    default:
        break;
    }
}

void draw_state::set_uniform(const uniform_command& command, std::int32_t kind) {
    const std::int32_t loc = uniform_location(command.name);
    if (loc == -1) {
        return;
    }
    const uniform_value& value = command.value;
    switch (kind) {
    case command_kind::uniform_mat4:
        if (const auto* m = std::get_if<glm::mat4>(&value)) {
            glUniformMatrix4fv(loc, 1, GL_FALSE, &(*m)[0][0]);
            ++stats_.uniform_uploads;
        }
        break;
    case command_kind::uniform_mat4_array:
        if (const auto* array = std::get_if<std::vector<glm::mat4>>(&value); array && !array->empty()) {
            glUniformMatrix4fv(loc, static_cast<GLsizei>(array->size()), GL_FALSE, &(*array)[0][0][0]);
            ++stats_.uniform_uploads;
        }
        break;
    case command_kind::uniform_vec3:
        if (const auto* v = std::get_if<glm::vec3>(&value)) {
            glUniform3f(loc, v->x, v->y, v->z);
            ++stats_.uniform_uploads;
        }
        break;
    case command_kind::uniform_vec4:
        if (const auto* v = std::get_if<glm::vec4>(&value)) {
            glUniform4f(loc, v->x, v->y, v->z, v->w);
            ++stats_.uniform_uploads;
        }
        break;
    case command_kind::uniform_float:
        if (const auto* f = std::get_if<float>(&value)) {
            glUniform1f(loc, *f);
            ++stats_.uniform_uploads;
        }
        break;
    case command_kind::uniform_int:
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            glUniform1i(loc, *i);
            ++stats_.uniform_uploads;
        }
        break;
    default:
        break;
    }
}

void draw_state::bind_texture(const texture_command& command) {
    if (!command.texture) {
        return;
    }
    const auto unit = static_cast<std::uint32_t>(command.unit);
    if (unit > 255) {
        return;  // no such texture unit
    }
    command.texture->bind(static_cast<std::uint8_t>(unit));
    const std::int32_t loc = unit < named_units ? uniform_location(sampler_names()[unit])
                                                : uniform_location("u_texture_" + std::to_string(unit));
    if (loc != -1) {
        glUniform1i(loc, static_cast<GLint>(unit));
        ++stats_.uniform_uploads;
    }
}

void draw_state::draw(const draw_command& command, bool instanced) {
    if (command.vertex_array != current_vertex_array_) {
        glBindVertexArray(command.vertex_array);
        current_vertex_array_ = command.vertex_array;
        // The element-buffer binding is part of the vertex array just bound.
        current_element_buffer_ = 0;
    }
    if (command.element_buffer != current_element_buffer_) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, command.element_buffer);
        current_element_buffer_ = command.element_buffer;
    }
    const auto count = static_cast<GLsizei>(command.count);
    if (instanced) {
        glDrawElementsInstanced(command.mode, count, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(command.instances));
    } else {
        glDrawElements(command.mode, count, GL_UNSIGNED_INT, nullptr);
    }
    ++stats_.draw_calls;
    if (draw_probe_) {
        draw_probe_();
    }
}

void draw_state::set_blend_mode(std::int32_t mode) {
    if (mode == current_blend_mode_) {
        ++stats_.redundant_changes;
        return;
    }
    if (mode == blend_modes::alpha || mode == blend_modes::alpha_material) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else if (mode == blend_modes::additive) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    }
    current_blend_mode_ = mode;
}

void draw_state::bind_shader(const std::shared_ptr<shader>& program) {
    if (!program) {
        return;
    }
    const std::uint32_t id = program->id();
    if (id == current_program_) {
        current_shader_ = program;
        ++stats_.redundant_changes;
    } else {
        program->use();
        current_program_ = id;
        current_shader_ = program;
        ++stats_.program_binds;
    }
    if (std::find(prepared_programs_.begin(), prepared_programs_.end(), id) != prepared_programs_.end()) {
        return;
    }
    prepared_programs_.push_back(id);
    upload_frame_uniforms(program);
}

void draw_state::upload_frame_uniforms(const std::shared_ptr<shader>& program) {
    if (!program) {
        return;
    }
    shader& s = *program;
    const auto mat4 = [&](std::string_view name, const glm::mat4& value) {
        if (const std::int32_t loc = s.uniform_location(name); loc != -1) {
            glUniformMatrix4fv(loc, 1, GL_FALSE, &value[0][0]);
            ++stats_.uniform_uploads;
        }
    };
    const auto vec3 = [&](std::string_view name, const glm::vec3& value) {
        if (const std::int32_t loc = s.uniform_location(name); loc != -1) {
            glUniform3f(loc, value.x, value.y, value.z);
            ++stats_.uniform_uploads;
        }
    };
    const auto real = [&](std::string_view name, float value) {
        if (const std::int32_t loc = s.uniform_location(name); loc != -1) {
            glUniform1f(loc, value);
            ++stats_.uniform_uploads;
        }
    };
    const auto integer = [&](std::string_view name, std::int32_t value) {
        if (const std::int32_t loc = s.uniform_location(name); loc != -1) {
            glUniform1i(loc, value);
            ++stats_.uniform_uploads;
        }
    };

    mat4("u_view", frame_.view);
    mat4("u_projection", frame_.projection);
    vec3("u_eye_position", frame_.eye_position);
    real("u_time", frame_.time);
    vec3("u_resolution", glm::vec3(frame_.viewport_size, 0.0f));

    const directional_light_data& light = frame_.light;
    integer("u_directional_light.enabled", light.enabled ? 1 : 0);
    vec3("u_directional_light.direction", light.direction);
    vec3("u_directional_light.color", light.color);
    vec3("u_directional_light.ambient", light.ambient);
    vec3("u_directional_light.diffuse", light.diffuse);
    vec3("u_directional_light.specular", light.specular);

    const std::size_t count = std::min(frame_.point_lights.size(), max_point_lights);
    integer("u_point_light_count", static_cast<std::int32_t>(count));
    const auto& names = point_light_names();
    for (std::size_t i = 0; i < count; ++i) {
        const point_light_data& p = frame_.point_lights[i];
        const std::string* name = &names[i * point_light_fields];
        vec3(name[0], p.position);
        vec3(name[1], p.color);
        vec3(name[2], p.ambient);
        vec3(name[3], p.diffuse);
        vec3(name[4], p.specular);
        real(name[5], p.constant);
        real(name[6], p.linear);
        real(name[7], p.quadratic);
        real(name[8], p.range);
    }

    const scene_fog& fog = frame_.fog;
    integer("u_sky.distance_fog_enabled", fog.distance_fog_enabled ? 1 : 0);
    real("u_sky.distance_fog_near", fog.distance_fog_near);
    real("u_sky.distance_fog_far", fog.distance_fog_far);
    vec3("u_sky.distance_fog_color", fog.distance_fog_color);
    integer("u_fog_bank.enabled", fog.fog_bank_enabled ? 1 : 0);
    vec3("u_fog_bank.centre", fog.fog_bank_centre);
    real("u_fog_bank.radius", fog.fog_bank_radius);
    real("u_fog_bank.bottom", fog.fog_bank_bottom);
    real("u_fog_bank.top", fog.fog_bank_top);
    real("u_fog_bank.density", fog.fog_bank_density);
    vec3("u_fog_bank.color", fog.fog_bank_color);
}

}  // namespace orv
