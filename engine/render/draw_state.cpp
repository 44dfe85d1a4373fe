/*
 * Turns recorded commands into GL calls while keeping a copy of what GL was last told, so a
 * command that changes nothing costs only a comparison. Control runs from `begin_frame` through
 * `run` and `execute` to a handler per command kind; single uniform values end in `send`, which
 * compares them with the bound program's slots. Draws whose `u_model` is deferred pile up in
 * `gathered_`, and a real state change must call `flush` first, because those draws were recorded
 * under the old state. `begin_frame` has to come before the frame's lists: it creates the instance
 * buffer, takes a new epoch and sets the GL state the cached values assume.
 */
#include "engine/render/draw_state.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include <GL/glew.h>

#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/uniform_names.hpp"

namespace orv {

namespace {

using namespace uniforms;

// Marks a unit whose binding is not known. Zero could not do this, since it is GL's name for the
// default texture.
constexpr std::uint32_t unknown_texture = 0xFFFFFFFFu;

// Epochs are unique across every draw state, so a program's cached values are trusted only by
// the draw state that sent them, and only until it forgets its state.
std::uint64_t next_epoch() {
    // Starting from 0 and returning the incremented value makes 1 the first epoch, which leaves 0
    // free for `set_uniform` to void a slot. Relaxed order is enough because only uniqueness
    // matters.
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Must equal the number of entries in `fields` below, and their order must match the `name[0]` to
// `name[8]` uses in `upload_frame_uniforms`.
constexpr std::size_t point_light_fields = 9;

// "u_point_lights[i].field" for every record and field, interned once.
const std::array<uniform_name, draw_state::max_point_lights * point_light_fields>& point_light_names() {
    // Built on the first call, so the string building and table lookups are paid once rather than
    // per frame.
    static const auto names = [] {
        constexpr const char* fields[point_light_fields] = {"position", "color",    "ambient",   "diffuse", "specular",
                                                            "constant", "linear", "quadratic", "range"};
        std::array<uniform_name, draw_state::max_point_lights * point_light_fields> out;
        for (std::size_t i = 0; i < draw_state::max_point_lights; ++i) {
            for (std::size_t f = 0; f < point_light_fields; ++f) {
                // Records lie one after the other: light 2, field 3 is entry 2 * 9 + 3 = 21,
                // "u_point_lights[2].diffuse".
                out[i * point_light_fields + f] = uniform_name("u_point_lights[" + std::to_string(i) + "]." + fields[f]);
            }
        }
        return out;
    }();
    return names;
}

// "u_texture_<unit>" for the units whose bindings are cached, interned once.
uniform_name sampler_name(std::size_t unit) {
    static const auto names = [] {
        std::array<uniform_name, draw_state::cached_units> out;
        for (std::size_t u = 0; u < out.size(); ++u) {
            out[u] = uniform_name("u_texture_" + std::to_string(u));
        }
        return out;
    }();
    // There is no range check here; the caller must pass a unit below `cached_units`, as
    // `bind_texture` does.
    return names[unit];
}

// These names are interned during static initialisation, so uploading the frame uniforms passes
// small ids around and looks up no text.
const uniform_name u_time("u_time");
const uniform_name u_wave_phases("u_wave_phases");
const uniform_name u_resolution("u_resolution");
const uniform_name u_light_enabled("u_directional_light.enabled");
const uniform_name u_light_direction("u_directional_light.direction");
const uniform_name u_light_color("u_directional_light.color");
const uniform_name u_light_ambient("u_directional_light.ambient");
const uniform_name u_light_diffuse("u_directional_light.diffuse");
const uniform_name u_light_specular("u_directional_light.specular");
const uniform_name u_point_light_count("u_point_light_count");
const uniform_name u_fog_enabled("u_sky.distance_fog_enabled");
const uniform_name u_fog_near("u_sky.distance_fog_near");
const uniform_name u_fog_far("u_sky.distance_fog_far");
const uniform_name u_fog_color("u_sky.distance_fog_color");
const uniform_name u_bank_enabled("u_fog_bank.enabled");
const uniform_name u_bank_centre("u_fog_bank.centre");
const uniform_name u_bank_radius("u_fog_bank.radius");
const uniform_name u_bank_bottom("u_fog_bank.bottom");
const uniform_name u_bank_top("u_fog_bank.top");
const uniform_name u_bank_density("u_fog_bank.density");
const uniform_name u_bank_color("u_fog_bank.color");

}  // namespace

draw_state::~draw_state() {
    // Zero means `begin_frame` never made the buffer, and then no GL call is made. Otherwise the
    // GL context must still be current when this object is destroyed.
    if (instance_buffer_ != 0) {
        glDeleteBuffers(1, &instance_buffer_);
    }
}

// Draws still gathered are dropped here, not made. `run` leaves none behind, but a caller using
// `execute` directly must call `flush` before a new frame or `invalidate` if it wants them drawn.
void draw_state::forget_state() {
    current_shader_ = nullptr;
    current_program_ = 0;
    current_vertex_array_ = 0;
    current_element_buffer_ = 0;
    // No recorded mode converts to -1 in normal use, so the next polygon-mode or depth-mask
    // command reaches GL instead of being taken for redundant.
    current_polygon_mode_ = -1;
    current_depth_mask_ = -1;
    current_blend_mode_ = 0;
    active_unit_ = -1;
    bound_textures_.fill(unknown_texture);
    // A new epoch voids the cached values of all programs at once, without visiting their slots:
    // `holds` fails on the epoch before it looks at the bytes.
    epoch_ = next_epoch();
    gathered_.models.clear();
    model_deferred_ = false;
    instance_arrays_.clear();
}

void draw_state::begin_frame(const render_context& context) {
    frame_ = context;
    // With the list empty, each program gets this frame's uniforms at its first `bind_shader`.
    prepared_programs_.clear();
    stats_ = draw_stats{};
    // Has to run before the GL state below is set and noted, or it would wipe the depth and
    // polygon modes just recorded.
    forget_state();
    // The cursor restarts and the store counts as stale, so the first instanced batch of the frame
    // allocates a new one in `flush`.
    instance_cursor_ = 0;
    instance_orphaned_ = false;
    // Made once and kept across frames. `gathering` requires it, so if instancing is first
    // switched on in mid-frame, gathering starts only after the next `begin_frame`.
    if (instancing_ && instance_buffer_ == 0) {
        glGenBuffers(1, &instance_buffer_);
        ++stats_.gl_calls;
    }
    // Matches blend mode 0, the number `forget_state` has just stored; without these two calls a
    // first alpha command would be skipped while GL still had the last frame's blending.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    current_depth_mask_ = 1;
    // The last frame's last drawable may have left lines or points behind.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    current_polygon_mode_ = GL_FILL;
    stats_.gl_calls += 4;
}

void draw_state::invalidate() { forget_state(); }

void draw_state::run(const command_list& list) {
    for (const render_command& command : list.commands()) {
        ++stats_.commands;
        execute(command, list);
    }
    // Draws gathered at the end of the list have no later state change to force them out.
    flush();
    // Code after the run may draw with the bound program directly.
    settle_program();
}

std::int32_t draw_state::uniform_location(std::string_view name) const {
    return current_shader_ ? current_shader_->uniform_location(name) : -1;
}

void draw_state::execute(const render_command& command, const command_list& list) {
    const render_payload& payload = command.payload;
    // `kind` picks the handler and `get_if` checks the payload, so a command whose payload does
    // not match its kind, or whose kind is unknown, does nothing.
    switch (command.kind) {
    case command_kind::polygon_mode:
        if (const auto* mode = std::get_if<polygon_mode_command>(&payload)) {
            if (static_cast<std::int32_t>(mode->mode) == current_polygon_mode_) {
                ++stats_.redundant_changes;
            } else {
                // The gathered draws belong to the old mode, so they must reach GL before it
                // changes. The same order holds for the depth mask, blend mode, textures and
                // programs.
                flush();
                glPolygonMode(mode->face, mode->mode);
                ++stats_.gl_calls;
                current_polygon_mode_ = static_cast<std::int32_t>(mode->mode);
            }
        }
        break;
    case command_kind::shader:
        // The override takes effect at a shader command, not when it is set. Uniforms recorded
        // after that command then go to the override's slots.
        if (shader_override_) {
            bind_shader(shader_override_.get());
        } else if (const auto* program = std::get_if<shader*>(&payload)) {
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
            set_uniform(*uniform, command.kind, list);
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
            // Held as a number so that -1 can stand for unknown beside 0 and 1.
            const std::int32_t wanted = *on ? 1 : 0;
            if (current_depth_mask_ == wanted) {
                ++stats_.redundant_changes;
            } else {
                flush();
                glDepthMask(*on ? GL_TRUE : GL_FALSE);
                ++stats_.gl_calls;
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

bool draw_state::holds(const uniform_slot& slot, std::int32_t kind, const void* value, std::size_t size) const {
    // The kind is compared too, because equal bytes can mean different values: an int 0 and a
    // float 0.0 are the same four bytes. The comparison is bitwise, so 0.0 and -0.0 count as
    // different, which costs only one more upload.
    return slot.epoch == epoch_ && slot.kind == kind && std::memcmp(slot.value.data(), value, size) == 0;
}

// Notes the value as held before it is sent, so a caller that gets true must upload it. The slot's
// storage needs room for the largest value, a mat4 of 64 bytes.
bool draw_state::changed(uniform_slot& slot, std::int32_t kind, const void* value, std::size_t size) {
    if (holds(slot, kind, value, size)) {
        ++stats_.skipped_uploads;
        return false;
    }
    slot.epoch = epoch_;
    slot.kind = kind;
    std::memcpy(slot.value.data(), value, size);
    return true;
}

// The one place a single uniform value reaches GL.
void draw_state::send(uniform_name name, std::int32_t kind, const void* value, std::size_t size) {
    // Needs a current shader that is also the program bound in GL, since the `glUniform` calls
    // below write to the bound one.
    uniform_slot& slot = current_shader_->slot(name);
    // The program has no such uniform. Leaving here also spares the gathered draws a needless
    // flush.
    if (slot.location == -1) {
        return;
    }
    // Only a value that really differs ends a batch, so props that repeat the same material
    // uniforms stay together. `flushing_` is tested because `flush` sends its own uniforms while
    // `models` is still filled.
    if (!gathered_.models.empty() && !flushing_ && !holds(slot, kind, value, size)) {
        // The gathered draws were recorded before this change.
        flush();
    }
    // Compared again after the flush, which may itself have rewritten this slot: a batch leaves
    // `u_instanced` at 1, so a 0 being sent now must go out.
    if (!changed(slot, kind, value, size)) {
        return;
    }
    const auto* data = static_cast<const float*>(value);
    switch (kind) {
    case command_kind::uniform_mat4:
        glUniformMatrix4fv(slot.location, 1, GL_FALSE, data);
        break;
    case command_kind::uniform_vec3:
        glUniform3fv(slot.location, 1, data);
        break;
    case command_kind::uniform_vec4:
        glUniform4fv(slot.location, 1, data);
        break;
    case command_kind::uniform_float:
        glUniform1fv(slot.location, 1, data);
        break;
    case command_kind::uniform_int:
        glUniform1iv(slot.location, 1, static_cast<const GLint*>(value));
        break;
    default:
        return;
    }
    ++stats_.uniform_uploads;
    ++stats_.gl_calls;
}

void draw_state::set_uniform(const uniform_command& command, std::int32_t kind, const command_list& list) {
    // With no program bound the value is dropped; it is not kept for the next program.
    if (current_shader_ == nullptr) {
        return;
    }
    const uniform_value& value = command.value;
    switch (kind) {
    case command_kind::uniform_mat4:
        if (const auto* m = std::get_if<glm::mat4>(&value)) {
            // Sent at once, a differing matrix would make `send` flush the batch, and props at
            // different places could not share a draw. If several matrices are recorded before a
            // draw, the last one counts.
            if (command.name == u_model && gathering()) {
                // Sent with the draw it belongs to, or as that draw's instance.
                deferred_model_ = *m;
                model_deferred_ = true;
                break;
            }
            send(command.name, kind, &(*m)[0][0], sizeof(glm::mat4));
        }
        break;
    case command_kind::uniform_mat4_array:
        // Not cached: arrays are sent by skinned drawables that change them every frame.
        if (const auto* range = std::get_if<matrix_range>(&value)) {
            uniform_slot& slot = current_shader_->slot(command.name);
            const auto matrices = list.matrices(*range);
            // The empty check also guards `matrices[0]` below.
            if (slot.location != -1 && !matrices.empty()) {
                flush();
                // No epoch handed out is 0, so a later single matrix sent under this name is not
                // mistaken for one already held.
                slot.epoch = 0;
                glUniformMatrix4fv(slot.location, static_cast<GLsizei>(matrices.size()), GL_FALSE, &matrices[0][0][0]);
                ++stats_.uniform_uploads;
                ++stats_.gl_calls;
            }
        }
        break;
    case command_kind::uniform_vec3:
        if (const auto* v = std::get_if<glm::vec3>(&value)) {
            send(command.name, kind, &(*v)[0], sizeof(glm::vec3));
        }
        break;
    case command_kind::uniform_vec4:
        if (const auto* v = std::get_if<glm::vec4>(&value)) {
            send(command.name, kind, &(*v)[0], sizeof(glm::vec4));
        }
        break;
    case command_kind::uniform_float:
        if (const auto* f = std::get_if<float>(&value)) {
            send(command.name, kind, f, sizeof(float));
        }
        break;
    case command_kind::uniform_int:
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            send(command.name, kind, i, sizeof(std::int32_t));
        }
        break;
    default:
        break;
    }
}

void draw_state::bind_texture(const texture_command& command) {
    // The unit keeps its earlier texture and the sampler uniform is left alone.
    if (command.texture == nullptr) {
        return;
    }
    const auto unit = static_cast<std::uint32_t>(command.unit);
    // A negative unit is caught as well: -1 became 4294967295 in the conversion above.
    if (unit > 255) {
        return;  // no such texture unit
    }
    const std::uint32_t id = command.texture->id();
    if (unit < cached_units && bound_textures_[unit] == id) {
        ++stats_.skipped_uploads;
    } else {
        flush();
        // `glBindTexture` acts on the active unit, so that has to be selected first; it is
        // remembered because neighbouring binds often share it.
        if (active_unit_ != static_cast<std::int32_t>(unit)) {
            glActiveTexture(GL_TEXTURE0 + unit);
            active_unit_ = static_cast<std::int32_t>(unit);
            ++stats_.gl_calls;
        }
        glBindTexture(GL_TEXTURE_2D, id);
        ++stats_.gl_calls;
        if (unit < cached_units) {
            bound_textures_[unit] = id;
        }
    }
    if (current_shader_ == nullptr) {
        return;
    }
    // The sampler is sent even when the binding was skipped, because the texture may have been
    // bound under another program whose sampler was set instead. Sampler values belong to a
    // program, bindings to the context.
    const std::int32_t value = static_cast<std::int32_t>(unit);
    if (unit < cached_units) {
        send(sampler_name(unit), command_kind::uniform_int, &value, sizeof(value));
    } else {
        // Units from 32 to 255 build and intern their name on each call.
        send(uniform_name("u_texture_" + std::to_string(unit)), command_kind::uniform_int, &value, sizeof(value));
    }
}

void draw_state::bind_arrays(std::uint32_t vertex_array, std::uint32_t element_buffer) {
    // The vertex array must come first, since binding an element buffer changes whichever array is
    // bound. Going from array 5 to 7 and back binds the element buffer again each time.
    if (vertex_array != current_vertex_array_) {
        glBindVertexArray(vertex_array);
        ++stats_.gl_calls;
        current_vertex_array_ = vertex_array;
        // The element-buffer binding is part of the vertex array just bound.
        current_element_buffer_ = 0;
    }
    if (element_buffer != current_element_buffer_) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, element_buffer);
        ++stats_.gl_calls;
        current_element_buffer_ = element_buffer;
    }
}

bool draw_state::gathering() const {
    return instancing_ && instance_buffer_ != 0 && current_shader_ != nullptr && current_shader_->instancing();
}

void draw_state::draw(const draw_command& command, bool instanced) {
    // Counts recorded draws, gathered or not, while `draw_calls` counts what GL was asked to do:
    // 100 gathered props add 100 here and 1 there.
    ++stats_.draws;
    if (!instanced && model_deferred_ && gathering()) {
        gathered_draws& g = gathered_;
        // One instanced call has a single mode, mesh and index count, so a difference in any of
        // them ends the batch. The program need not be compared, because `bind_shader` flushes
        // when it changes.
        if (!g.models.empty() && (g.mode != command.mode || g.vertex_array != command.vertex_array ||
                                  g.element_buffer != command.element_buffer || g.count != command.count)) {
            flush();
        }
        if (g.models.empty()) {
            g.mode = command.mode;
            g.vertex_array = command.vertex_array;
            g.element_buffer = command.element_buffer;
            g.count = command.count;
        }
        // `model_deferred_` stays set, so another draw without a new `u_model` joins the batch
        // with the same matrix.
        g.models.push_back(deferred_model_);
        return;
    }
    // Earlier draws go out first to keep the recorded order. Then `settle_program` undoes the
    // `u_instanced` a batch may have left on, before this draw uses the program.
    flush();
    settle_program();
    bind_arrays(command.vertex_array, command.element_buffer);
    const auto count = static_cast<GLsizei>(command.count);
    if (instanced) {
        glDrawElementsInstanced(command.mode, count, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(command.instances));
    } else {
        glDrawElements(command.mode, count, GL_UNSIGNED_INT, nullptr);
    }
    ++stats_.gl_calls;
    ++stats_.draw_calls;
    if (draw_probe_) {
        draw_probe_();
    }
}

void draw_state::settle_program() {
    // Programs without the instance attribute had `u_model` sent directly by `set_uniform`, so
    // nothing is pending for them.
    if (current_shader_ == nullptr || !current_shader_->instancing()) {
        return;
    }
    const std::int32_t off = 0;
    send(u_instanced, command_kind::uniform_int, &off, sizeof(off));
    if (model_deferred_) {
        // From here the matrix lives in the uniform. A following draw without a new `u_model` is
        // therefore made on its own instead of being gathered.
        model_deferred_ = false;
        send(u_model, command_kind::uniform_mat4, &deferred_model_[0][0], sizeof(glm::mat4));
    }
}

void draw_state::flush() {
    if (gathered_.models.empty() || flushing_) {
        return;
    }
    // Keeps the `send` calls below from flushing again while the batch is still in `models`.
    flushing_ = true;
    const gathered_draws& g = gathered_;
    const std::size_t n = g.models.size();
    bind_arrays(g.vertex_array, g.element_buffer);
    const auto count = static_cast<GLsizei>(g.count);
    if (n == 1) {
        // One alone draws as it was recorded.
        const std::int32_t off = 0;
        send(u_instanced, command_kind::uniform_int, &off, sizeof(off));
        send(u_model, command_kind::uniform_mat4, &g.models[0][0][0], sizeof(glm::mat4));
        glDrawElements(g.mode, count, GL_UNSIGNED_INT, nullptr);
    } else {
        constexpr auto stride = static_cast<GLsizeiptr>(sizeof(glm::mat4));
        glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
        // Capacity counts matrices. If a first batch of 300 allocates 300, a second of 10 no
        // longer fits and gets a new store of max(256, 2 * 300) = 600, written from 0. Draws
        // already issued keep reading the old store, as GL guarantees. The next frame starts with
        // 600, since the capacity never shrinks.
        if (!instance_orphaned_ || instance_cursor_ + n > instance_capacity_) {
            // A fresh store each frame, so writing never waits for last frame's draws.
            std::size_t wanted = std::max(n, std::size_t{256});
            if (instance_orphaned_) {
                wanted = std::max(wanted, 2 * instance_capacity_);  // the frame outgrew its store
            }
            instance_capacity_ = std::max(instance_capacity_, wanted);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instance_capacity_) * stride, nullptr, GL_STREAM_DRAW);
            instance_cursor_ = 0;
            instance_orphaned_ = true;
            ++stats_.gl_calls;
        }
        // The batch starts after the frame's earlier ones: with 10 matrices written, at byte 10 *
        // 64 = 640.
        const auto offset = static_cast<GLintptr>(instance_cursor_) * stride;
        glBufferSubData(GL_ARRAY_BUFFER, offset, static_cast<GLsizeiptr>(n) * stride, g.models.data());
        instance_cursor_ += n;
        const bool ready = std::find(instance_arrays_.begin(), instance_arrays_.end(), g.vertex_array) !=
                           instance_arrays_.end();
        // A mat4 attribute takes four consecutive locations, one vec4 column of 16 bytes each; at
        // offset 640, column 2 starts at 672. The pointers are set for each batch because the
        // offset moves. They record the bound array buffer in the bound vertex array, so both
        // bindings must already be in place.
        for (GLuint column = 0; column < 4; ++column) {
            const GLuint location = static_cast<GLuint>(shader::instance_model_location) + column;
            glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                                  reinterpret_cast<const void*>(offset + column * sizeof(glm::vec4)));
            if (!ready) {
                glEnableVertexAttribArray(location);
                // Advances the attribute once per instance instead of once per vertex. This and
                // the enable are stored in the vertex array, so once per array and frame is
                // enough.
                glVertexAttribDivisor(location, 1);
            }
        }
        if (!ready) {
            instance_arrays_.push_back(g.vertex_array);
            // Four enables and four divisors; the 6 below are the buffer bind, the data upload and
            // four pointers.
            stats_.gl_calls += 8;
        }
        stats_.gl_calls += 6;
        const std::int32_t on = 1;
        send(u_instanced, command_kind::uniform_int, &on, sizeof(on));
        glDrawElementsInstanced(g.mode, count, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(n));
        ++stats_.instanced_batches;
    }
    ++stats_.gl_calls;
    ++stats_.draw_calls;
    // Emptied before `flushing_` drops and the probe runs, so the same draws cannot be made twice.
    gathered_.models.clear();
    flushing_ = false;
    if (draw_probe_) {
        draw_probe_();
    }
}

void draw_state::set_blend_mode(std::int32_t mode) {
    // Compared by number, so going from 0 to 2 flushes and repeats the calls although both mean
    // alpha blending.
    if (mode == current_blend_mode_) {
        ++stats_.redundant_changes;
        return;
    }
    flush();
    if (mode == blend_modes::alpha || mode == blend_modes::alpha_material) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        stats_.gl_calls += 2;
    } else if (mode == blend_modes::additive) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        stats_.gl_calls += 2;
    }
    // A number with no case above is remembered too, while GL keeps its previous blending.
    current_blend_mode_ = mode;
}

void draw_state::bind_shader(shader* program) {
    if (program == nullptr) {
        // The previous program stays bound and later uniforms still go to it.
        return;
    }
    const std::uint32_t id = program->id();
    if (id == current_program_) {
        // The GL name is the same but the object may not be, and slots are reached through the
        // object.
        current_shader_ = program;
        ++stats_.redundant_changes;
    } else {
        // Both write to the outgoing program, so they must run before `use`. Otherwise its
        // deferred `u_model` would end up in the new program.
        flush();
        settle_program();
        program->use();
        ++stats_.gl_calls;
        current_program_ = id;
        current_shader_ = program;
        ++stats_.program_binds;
    }
    // Goes by GL name, so returning to a program later in the frame sends nothing again.
    if (std::find(prepared_programs_.begin(), prepared_programs_.end(), id) != prepared_programs_.end()) {
        return;
    }
    prepared_programs_.push_back(id);
    upload_frame_uniforms(*program);
}

void draw_state::upload_frame_uniforms(shader& program) {
    // Sent through the bound program's slots, so a drawable repeating a frame value is skipped.
    shader* const bound = current_shader_;
    // `send` writes through `current_shader_`, so it is swapped for the upload and restored at the
    // end. The program passed in must already be the one bound in GL.
    current_shader_ = &program;
    const auto mat4 = [&](uniform_name name, const glm::mat4& value) {
        send(name, command_kind::uniform_mat4, &value[0][0], sizeof(value));
    };
    const auto vec3 = [&](uniform_name name, const glm::vec3& value) {
        send(name, command_kind::uniform_vec3, &value[0], sizeof(value));
    };
    // Taking the address of a by-value parameter works because `send` copies the bytes before it
    // returns.
    const auto real = [&](uniform_name name, float value) {
        send(name, command_kind::uniform_float, &value, sizeof(value));
    };
    const auto integer = [&](uniform_name name, std::int32_t value) {
        send(name, command_kind::uniform_int, &value, sizeof(value));
    };

    mat4(u_view, frame_.view);
    mat4(u_projection, frame_.projection);
    vec3(u_eye_position, frame_.eye_position);
    real(u_time, frame_.time);
    vec3(u_wave_phases, wave_phases(frame_.clock));
    // The uniform is sent as a vec3, so the two-component size gets a third component of 0.
    vec3(u_resolution, glm::vec3(frame_.viewport_size, 0.0f));

    const directional_light_data& light = frame_.light;
    integer(u_light_enabled, light.enabled ? 1 : 0);
    vec3(u_light_direction, light.direction);
    vec3(u_light_color, light.color);
    vec3(u_light_ambient, light.ambient);
    vec3(u_light_diffuse, light.diffuse);
    vec3(u_light_specular, light.specular);

    // Extra lights are cut off in list order: with 11, the first 8 are sent and the count says 8.
    // Records past the count are not sent.
    const std::size_t count = std::min(frame_.point_lights.size(), max_point_lights);
    integer(u_point_light_count, static_cast<std::int32_t>(count));
    const auto& names = point_light_names();
    for (std::size_t i = 0; i < count; ++i) {
        const point_light_data& p = frame_.point_lights[i];
        // Points at this light's nine names; for light 2 that is entry 18, so `name[8]` is entry
        // 26, its range.
        const uniform_name* name = &names[i * point_light_fields];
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
    // Flags go out as 1 or 0, since `send` has an int kind but none for bool.
    integer(u_fog_enabled, fog.distance_fog_enabled ? 1 : 0);
    real(u_fog_near, fog.distance_fog_near);
    real(u_fog_far, fog.distance_fog_far);
    vec3(u_fog_color, fog.distance_fog_color);
    integer(u_bank_enabled, fog.fog_bank_enabled ? 1 : 0);
    vec3(u_bank_centre, fog.fog_bank_centre);
    real(u_bank_radius, fog.fog_bank_radius);
    real(u_bank_bottom, fog.fog_bank_bottom);
    real(u_bank_top, fog.fog_bank_top);
    real(u_bank_density, fog.fog_bank_density);
    vec3(u_bank_color, fog.fog_bank_color);
    current_shader_ = bound;
}

}  // namespace orv
