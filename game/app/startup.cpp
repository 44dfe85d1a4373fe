/*
 * Helpers for putting the game together before and around the frame loop, with no state of their
 * own. Some build a value and hand it over, as with the compiled shaders and the status materials,
 * which callers share through shared pointers. The camera's set-up instead writes to two objects
 * at once, so that the camera and the frame state begin with the same zoom distance.
 */
#include "game/app/startup.hpp"

#include "engine/core/log.hpp"
#include "engine/render/material.hpp"
#include "engine/render/shader.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/app/frame_state.hpp"
#include "game/app/settings.hpp"

namespace quillmere {

std::string server_lookup_url(const std::string& site_url) {
    // Works on a copy, since the argument is const. An address ending in "//" loses both slashes,
    // and an empty one gives just "/game/server.json".
    std::string base = site_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/game/server.json";
}

void log_draw_distances(const settings& s) {
    orv::log_success("quillmere-online: drawing props to", static_cast<double>(s.prop_distance), "npcs to",
                     static_cast<double>(s.npc_distance), "monsters to", static_cast<double>(s.monster_distance));
}

std::shared_ptr<orv::shader> load_shader(const std::string& folder, const std::string& name) {
    auto program = std::make_shared<orv::shader>(folder + "/" + name + "_vert.glsl", folder + "/" + name + "_frag.glsl",
                                                 orv::shader::source_files);
    program->compile();
    return program;
}

namespace {

std::shared_ptr<orv::material> material(const glm::vec3& ambient, const glm::vec3& diffuse, const glm::vec3& specular,
                                        float shininess) {
    auto m = std::make_shared<orv::material>();
    m->set_ambient(ambient);
    m->set_diffuse(diffuse);
    m->set_specular(specular);
    m->set_shininess(shininess);
    return m;
}

}  // namespace

status_materials make_status_materials() {
    status_materials made;
    made.hidden = material({0.35f, 0.35f, 0.35f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 2.0f);
    // Dissolve and blend mode are set only on hidden and shadowform; the other two keep the
    // material's defaults.
    made.hidden->set_dissolve(0.35f);
    made.hidden->set_blend_mode(2);
    made.shadowform = material({0.42f, 0.22f, 0.62f}, {0.72f, 0.46f, 1.0f}, {0.0f, 0.0f, 0.0f}, 2.0f);
    made.shadowform->set_dissolve(0.6f);
    made.shadowform->set_blend_mode(2);
    made.bloodlust = material({0.46f, 0.06f, 0.05f}, {0.95f, 0.24f, 0.2f}, {0.15f, 0.02f, 0.02f}, 8.0f);
    made.enrage = material({0.95f, 0.3f, 0.08f}, {1.0f, 0.46f, 0.18f}, {0.4f, 0.14f, 0.04f}, 12.0f);
    return made;
}

void set_up_camera(orv::third_person_camera& camera, frame_state& state) {
    camera.set_fov(45.0f);
    camera.set_near(0.1f);
    camera.set_far(500.0f);
    camera.set_distance(15.8f);
    state.max_distance = 15.8f;
    state.min_distance = 3.0f;
    // Read back from the camera, so this must stay after set_distance.
    state.wanted_distance = camera.distance();
    camera.set_pitch(35.0f);
    camera.set_target_height(1.0f);
    camera.set_pitch_limits(-80.0f, 80.0f);
    // Lower than the 3.0 zoom floor kept in state; the two limits are separate.
    camera.set_min_distance(2.0f);
    camera.set_ground_clearance(0.8f);
}

float ground_height(const std::shared_ptr<orv::terrain_3d>& terrain, float x, float z) {
    return terrain ? terrain->height_at(x, z) : 0.0f;
}

}  // namespace quillmere
