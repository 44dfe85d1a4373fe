#pragma once
// Pieces of the game program's start-up that stand on their own: the discovery address, the
// draw-distance line, shaders by name, the status materials and the camera's set-up.
#include <memory>
#include <string>

namespace orv {
class material;
class shader;
class terrain_3d;
class third_person_camera;
}  // namespace orv

namespace quillmere {

struct settings;
struct frame_state;

// The website address without any trailing '/', then "/game/server.json".
std::string server_lookup_url(const std::string& site_url);

// "quillmere-online: drawing props to 220 npcs to 160 monsters to 140" in green.
void log_draw_distances(const settings& record);

// folder + "/<name>_vert.glsl" and "/<name>_frag.glsl", compiled. Throws when it cannot be built.
std::shared_ptr<orv::shader> load_shader(const std::string& folder, const std::string& name);

// The looks a unit's body takes under some statuses.
struct status_materials {
    std::shared_ptr<orv::material> hidden;
    std::shared_ptr<orv::material> shadowform;
    std::shared_ptr<orv::material> bloodlust;
    std::shared_ptr<orv::material> enrage;
};
status_materials make_status_materials();

// Field of view 45, near 0.1, far 500, distance 15.8, pitch 35 and the rest of the game's
// camera; the zoom range (3.0 to 15.8) and the wanted distance go into `state`.
void set_up_camera(orv::third_person_camera& camera, frame_state& state);

// The terrain's height at (x, z); 0 without a terrain.
float ground_height(const std::shared_ptr<orv::terrain_3d>& terrain, float x, float z);

}  // namespace quillmere
