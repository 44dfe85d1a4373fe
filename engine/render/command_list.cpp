#include "engine/render/command_list.hpp"

#include <utility>

namespace orv {

command_list::command_list() { commands_.reserve(100); }

void command_list::push_polygon_mode(std::uint32_t face, std::uint32_t mode) {
    commands_.push_back({command_kind::polygon_mode, polygon_mode_command{face, mode}});
}

void command_list::push_shader(const std::shared_ptr<orv::shader>& program) {
    commands_.push_back({command_kind::shader, program});
}

void command_list::push_mat4(const std::string& name, const glm::mat4& value) {
    commands_.push_back({command_kind::uniform_mat4, uniform_command{name, value}});
}

void command_list::push_mat4_array(const std::string& name, const std::vector<glm::mat4>& values) {
    commands_.push_back({command_kind::uniform_mat4_array, uniform_command{name, values}});
}

void command_list::push_vec3(const std::string& name, const glm::vec3& value) {
    commands_.push_back({command_kind::uniform_vec3, uniform_command{name, value}});
}

void command_list::push_vec4(const std::string& name, const glm::vec4& value) {
    commands_.push_back({command_kind::uniform_vec4, uniform_command{name, value}});
}

void command_list::push_float(const std::string& name, float value) {
    commands_.push_back({command_kind::uniform_float, uniform_command{name, value}});
}

void command_list::push_int(const std::string& name, std::int32_t value) {
    commands_.push_back({command_kind::uniform_int, uniform_command{name, value}});
}

void command_list::push_texture(const std::shared_ptr<orv::texture>& tex, std::int32_t unit) {
    commands_.push_back({command_kind::texture, texture_command{tex, unit}});
}

void command_list::push_draw_elements(std::uint32_t mode, std::uint32_t vertex_array, std::uint32_t element_buffer,
                                      std::uint64_t count) {
    commands_.push_back({command_kind::draw_elements, draw_command{mode, vertex_array, element_buffer, count, 1}});
}

void command_list::push_draw_instanced(std::uint32_t mode, std::uint32_t vertex_array,
                                       std::uint32_t element_buffer, std::uint64_t count,
                                       std::uint64_t instances) {
    if (instances == 0) return;
    commands_.push_back(
        {command_kind::draw_elements_instanced, draw_command{mode, vertex_array, element_buffer, count, instances}});
}

void command_list::push_depth_mask(bool enabled) {
    commands_.push_back({command_kind::depth_mask, render_payload{std::in_place_index<5>, enabled}});
}

void command_list::push_blend_mode(std::int32_t mode) {
    commands_.push_back({command_kind::blend_mode, render_payload{std::in_place_index<6>, mode}});
}

void command_list::clear() { commands_.clear(); }

}  // namespace orv
