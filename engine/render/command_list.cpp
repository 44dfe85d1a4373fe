/*
 * Records render commands for later replay and interns uniform names as small ids. Each push
 * appends one tagged entry to commands_, except that a draw of zero instances adds nothing. Matrix
 * arrays are copied into the shared matrices_ pool and their commands carry only a range, which
 * matrices() turns back into a view. The name table is separate, program-wide and guarded by a
 * lock.
 */
#include "engine/render/command_list.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace orv {

namespace {

// Every name interned by the program. Names are made while modules load and drawables are built,
// possibly off the render thread, hence the lock; recording with a made name never comes here.
struct name_table {
    struct text_hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    // Guards both containers below; they must change together, since an id is an index into texts.
    std::mutex mutex;
    std::deque<std::string> texts;  // a deque keeps each text where it is as the table grows
    // The keys are views into texts, so an entry there must never be moved, changed or removed.
    std::unordered_map<std::string_view, std::uint32_t, text_hash, std::equal_to<>> ids;

    name_table() {
        texts.emplace_back();  // id 0: the empty name
        ids.emplace(texts.front(), 0);
    }
};

// A function-local table, so names made during static initialisation of other files find it built.
name_table& names() {
    static name_table table;
    return table;
}

}  // namespace

// A known text gets its old id, a new one the next index: after the empty name, "a" and "b" become
// 1 and 2, and "a" again gives 1.
uniform_name::uniform_name(std::string_view text) {
    name_table& table = names();
    const std::lock_guard lock(table.mutex);
    if (const auto found = table.ids.find(text); found != table.ids.end()) {
        id_ = found->second;
        return;
    }
    id_ = static_cast<std::uint32_t>(table.texts.size());
    // The map key must view this stored copy, as the caller's text may be gone after the call.
    const std::string& kept = table.texts.emplace_back(text);
    table.ids.emplace(kept, id_);
}

std::string_view uniform_name::text() const {
    name_table& table = names();
    const std::lock_guard lock(table.mutex);
    // The view stays usable after the lock is released because stored texts are not removed or
    // moved.
    return table.texts[id_];
}

// Includes the empty name, so valid ids run from 0 to count() - 1.
std::uint32_t uniform_name::count() {
    name_table& table = names();
    const std::lock_guard lock(table.mutex);
    return static_cast<std::uint32_t>(table.texts.size());
}

command_list::command_list() { commands_.reserve(100); }

void command_list::push_polygon_mode(std::uint32_t face, std::uint32_t mode) {
    commands_.push_back({command_kind::polygon_mode, polygon_mode_command{face, mode}});
}

void command_list::push_shader(::orv::shader* program) { commands_.push_back({command_kind::shader, program}); }

void command_list::push_mat4(uniform_name name, const glm::mat4& value) {
    commands_.push_back({command_kind::uniform_mat4, uniform_command{name, value}});
}

void command_list::push_mat4_array(uniform_name name, const std::vector<glm::mat4>& values) {
    // Counts past 32 bits cannot be sent in one call anyway.
    const auto count = static_cast<std::uint32_t>(
        std::min<std::size_t>(values.size(), std::numeric_limits<std::int32_t>::max()));
    // Taken before the insert, while the pool size is still the index of the first new matrix:
    // with 40 stored, pushing 3 records first 40, count 3.
    const matrix_range range{static_cast<std::uint32_t>(matrices_.size()), count};
    matrices_.insert(matrices_.end(), values.begin(), values.begin() + count);
    commands_.push_back({command_kind::uniform_mat4_array, uniform_command{name, range}});
}

void command_list::push_vec3(uniform_name name, const glm::vec3& value) {
    commands_.push_back({command_kind::uniform_vec3, uniform_command{name, value}});
}

void command_list::push_vec4(uniform_name name, const glm::vec4& value) {
    commands_.push_back({command_kind::uniform_vec4, uniform_command{name, value}});
}

void command_list::push_float(uniform_name name, float value) {
    commands_.push_back({command_kind::uniform_float, uniform_command{name, value}});
}

void command_list::push_int(uniform_name name, std::int32_t value) {
    commands_.push_back({command_kind::uniform_int, uniform_command{name, value}});
}

void command_list::push_texture(const ::orv::texture* tex, std::int32_t unit) {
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
    // The payload slot is chosen by number, not by argument type, so this index and the one in
    // push_blend_mode must follow the order of alternatives in render_payload.
    commands_.push_back({command_kind::depth_mask, render_payload{std::in_place_index<5>, enabled}});
}

void command_list::push_blend_mode(std::int32_t mode) {
    commands_.push_back({command_kind::blend_mode, render_payload{std::in_place_index<6>, mode}});
}

// Both are emptied together because recorded ranges index into matrices_. Views from matrices()
// are invalid afterwards.
void command_list::clear() {
    commands_.clear();
    matrices_.clear();
}

std::span<const glm::mat4> command_list::matrices(matrix_range range) const {
    // Subtracting avoids a sum of first and count that could wrap. With 43 matrices, first 40
    // accepts a count of 3 but gives an empty span for 4.
    if (range.first > matrices_.size() || range.count > matrices_.size() - range.first) {
        return {};
    }
    // Points straight into the pool, so a later push_mat4_array may reallocate it and leave the
    // span dangling.
    return {matrices_.data() + range.first, range.count};
}

}  // namespace orv
