/*
 * Makes the meshes for portal bands and water surfaces and puts them into the scene. Geometry is
 * first computed as plain vertex and index data by free functions, then wrapped in engine meshes
 * and instances by the level_scene methods. The two kinds differ in scale: a portal band has its
 * real radius and height in its vertices, while water is modelled from -1 to 1 and stretched by
 * the instance. A change to a portal's size therefore needs a new mesh, which update_portal makes.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/builder/level_water.hpp"
#include "game/world/effects/ground_meshes.hpp"
#include "game/world/level/water_kinds.hpp"

namespace quillmere {

namespace {

constexpr double two_pi_double = 6.283185307179586;
constexpr std::uint32_t portal_segments = 40;
constexpr std::int32_t still_water_segments = 64;

std::shared_ptr<orv::material> unlit_material(const glm::vec3& colour, float dissolve) {
    auto m = std::make_shared<orv::material>();
    m->set_ambient(colour);
    m->set_diffuse(colour);
    m->set_specular(glm::vec3(0.0f));
    m->set_dissolve(dissolve);
    m->set_accept_light(false);
    return m;
}

// The material is white for each portal; the colour, with its fade towards the top, is carried by
// the vertices.
std::shared_ptr<orv::mesh_3d> portal_mesh(water_mesh_data band) {
    auto mesh = std::make_shared<orv::mesh_3d>(std::move(band.vertices), std::move(band.indices), nullptr);
    mesh->set_material(unlit_material(glm::vec3(1.0f), 0.42f));
    return mesh;
}

// Stands the band on the ground when there is a terrain, so the terrain has to be built before the
// portals.
std::shared_ptr<orv::mesh_instance_3d> make_band(water_mesh_data band, const level_portal& portal,
                                                 const std::shared_ptr<orv::terrain_3d>& terrain) {
    auto instance = std::make_shared<orv::mesh_instance_3d>(portal_mesh(std::move(band)));
    instance->set_position(terrain ? terrain->on_ground(portal.position) : portal.position);
    return instance;
}

}  // namespace

// With most 200 and least 4, a value of 1e9 gives 200, while 2 and NaN both give 4. The negated
// comparison is what lets NaN into the first branch, since NaN fails every ordering test.
std::int32_t bounded_count(float value, float most, float least) {
    // Bounded while still a float: a huge or NaN radius from the file never reaches the cast.
    if (!(value <= most)) value = std::isnan(value) ? least : most;
    if (!(value >= least)) value = least;
    return static_cast<std::int32_t>(value);
}

// A centre vertex and concentric rings on a disc of radius 1; the radius passed in only decides
// how fine the mesh is. Radius 50 gives 10 rings of 39 vertices (50 * 2 pi / 8 = 39.27,
// truncated), so 391 vertices and 2223 indices.
water_mesh_data wavy_circle_mesh(float radius, const glm::vec3& colour) {
    const auto rings = static_cast<std::uint32_t>(bounded_count(std::trunc(radius / 5.0f), 200.0f, 4.0f));
    const auto n = static_cast<std::uint32_t>(
        bounded_count(std::trunc(radius * static_cast<float>(two_pi_double) * 0.125f), 192.0f, 32.0f));
    water_mesh_data m;
    m.vertices.reserve(1 + rings * n);
    m.vertices.push_back(flat_vertex(glm::vec3(0.0f), colour, glm::vec2(0.5f)));
    for (std::uint32_t k = 1; k <= rings; ++k) {
        const float s = static_cast<float>(k) / static_cast<float>(rings);
        for (std::uint32_t j = 0; j < n; ++j) {
            const float t = static_cast<float>(j) * static_cast<float>(two_pi_double) / static_cast<float>(n);
            const float c = std::cos(t), sn = std::sin(t);
            m.vertices.push_back(flat_vertex({s * c, 0.0f, s * sn}, colour, {0.5f + 0.5f * s * c, 0.5f + 0.5f * s * sn}));
        }
    }
    m.indices.reserve(3 * n + 6 * n * (rings - 1));
    // The innermost ring is a fan around vertex 0. The + 1 steps over that centre, and the modulo
    // joins the last vertex back to the first. Triangles are wound so that they face +y, as in the
    // other water meshes.
    for (std::uint32_t j = 0; j < n; ++j) m.indices.insert(m.indices.end(), {0, (j + 1) % n + 1, j % n + 1});
    for (std::uint32_t k = 1; k < rings; ++k) {
        // u is the first vertex of ring k and v the first of ring k + 1. With n = 32, ring 1
        // starts at 1 and ring 2 at 33.
        const std::uint32_t u = 1 + (k - 1) * n;
        const std::uint32_t v = u + n;
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint32_t j1 = (j + 1) % n;
            m.indices.insert(m.indices.end(), {u + j, u + j1, v + j1, u + j, v + j1, v + j});
        }
    }
    return m;
}

// The longer side sets the cell count for both directions, so cells stretch with the area: 40 by
// 12 gives 8 by 8 cells, each 5 by 1.5 once scaled, from 81 vertices. Anything shorter than 5
// still gets one cell.
water_mesh_data wavy_rectangle_mesh(const glm::vec2& size, const glm::vec3& colour) {
    const float larger = std::fmax(size.x, size.y);
    const auto cells = static_cast<std::uint32_t>(bounded_count(std::trunc(larger / 5.0f), 200.0f, 1.0f));
    const float c = static_cast<float>(cells);
    water_mesh_data m;
    m.vertices.reserve((cells + 1) * (cells + 1));
    for (std::uint32_t i = 0; i <= cells; ++i) {
        for (std::uint32_t j = 0; j <= cells; ++j) {
            const float x = static_cast<float>(j), z = static_cast<float>(i);
            m.vertices.push_back(flat_vertex({2.0f * x / c - 1.0f, 0.0f, 2.0f * z / c - 1.0f}, colour, {x / c, z / c}));
        }
    }
    m.indices.reserve(6 * cells * cells);
    for (std::uint32_t i = 0; i < cells; ++i) {
        for (std::uint32_t j = 0; j < cells; ++j) {
            // Vertices are stored row by row with cells + 1 in each, so b is the vertex one row
            // further along z from a.
            const std::uint32_t a = i * (cells + 1) + j;
            const std::uint32_t b = a + cells + 1;
            m.indices.insert(m.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
        }
    }
    return m;
}

// An open upright band without top or bottom faces, made of separate quads. Neighbours do not
// share vertices because u restarts in each quad: the common edge is 1 for one and 0 for the next.
// With 40 segments that makes 160 vertices and 240 indices.
water_mesh_data portal_band(float radius, float height, const glm::vec3& colour) {
    water_mesh_data m;
    m.vertices.reserve(4 * portal_segments);
    m.indices.reserve(6 * portal_segments);
    for (std::uint32_t g = 1; g <= portal_segments; ++g) {
        const double a0 = static_cast<double>(g - 1) * two_pi_double / portal_segments;
        const double a1 = static_cast<double>(g) * two_pi_double / portal_segments;
        const glm::vec3 d0(static_cast<float>(std::cos(a0)), 0.0f, static_cast<float>(std::sin(a0)));
        const glm::vec3 d1(static_cast<float>(std::cos(a1)), 0.0f, static_cast<float>(std::sin(a1)));
        const glm::vec3 p0 = radius * d0;
        const glm::vec3 p1 = radius * d1;
        // A band of radius 0 has no length to divide by: its normals point outwards all the same.
        const float l0 = glm::length(p0), l1 = glm::length(p1);
        const glm::vec3 n0 = l0 > 0.0f && std::isfinite(l0) ? p0 / l0 : d0;
        const glm::vec3 n1 = l1 > 0.0f && std::isfinite(l1) ? p1 / l1 : d1;
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        const auto vertex = [&](const glm::vec3& p, const glm::vec3& n, const glm::vec3& c, const glm::vec2& uv) {
            orv::vertex v = flat_vertex(p, c, uv);
            v.normal = n;
            m.vertices.push_back(v);
        };
        vertex(p0, n0, colour, {0.0f, 0.0f});
        vertex(p1, n1, colour, {1.0f, 0.0f});
        // The top edge gets a quarter of the colour, so the band darkens with height.
        vertex(p1 + glm::vec3(0.0f, height, 0.0f), n1, 0.25f * colour, {1.0f, 1.0f});
        vertex(p0 + glm::vec3(0.0f, height, 0.0f), n0, 0.25f * colour, {0.0f, 1.0f});
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return m;
}

std::shared_ptr<orv::mesh_3d> make_portal_mesh(float radius, float height, const glm::vec3& colour) {
    return portal_mesh(portal_band(radius, height, colour));
}

// Only a kind with waves gets a mesh divided inside. Still water makes do with a disc of 64
// segments or a quad of four corners, and all of them span -1 to 1 so that add_water can scale
// them alike.
water_mesh_data water_surface(const level_water& area) {
    const water_kind& kind = find_water_kind(area.kind);
    if (kind.waves > 0.0f) {
        return area.shape == area_shape::circle ? wavy_circle_mesh(area.radius, kind.color)
                                                : wavy_rectangle_mesh(area.size, kind.color);
    }
    water_mesh_data m;
    if (area.shape == area_shape::circle) {
        unit_disc(still_water_segments, kind.color, m.vertices, m.indices);
        return m;
    }
    m.vertices = {
        flat_vertex({-1.0f, 0.0f, -1.0f}, kind.color, {0.0f, 0.0f}),
        flat_vertex({1.0f, 0.0f, -1.0f}, kind.color, {1.0f, 0.0f}),
        flat_vertex({-1.0f, 0.0f, 1.0f}, kind.color, {0.0f, 1.0f}),
        flat_vertex({1.0f, 0.0f, 1.0f}, kind.color, {1.0f, 1.0f}),
    };
    m.indices = {0, 2, 3, 0, 3, 1};
    return m;
}

// The length comes from built_count, not from the list, so portals beyond that count get no band,
// and add_portals loops over the bands for the same reason.
std::vector<water_mesh_data> portal_bands(const std::vector<level_portal>& portals) {
    std::vector<water_mesh_data> bands(built_count(portals.size(), max_level_portals, "portals"));
    for (std::size_t i = 0; i < bands.size(); ++i) bands[i] = portal_band(portals[i].radius, portals[i].height, portals[i].color);
    return bands;
}

std::vector<water_mesh_data> water_surfaces(const std::vector<level_water>& areas) {
    std::vector<water_mesh_data> surfaces(built_count(areas.size(), max_level_water, "water areas"));
    for (std::size_t i = 0; i < surfaces.size(); ++i) surfaces[i] = water_surface(areas[i]);
    return surfaces;
}

// Appends, so a band's index equals its portal's index only if spinning_ was empty before.
// update_portal relies on that match.
void level_scene::add_portals(const std::vector<level_portal>& portals) {
    std::vector<water_mesh_data> bands = portal_bands(portals);
    spinning_.reserve(spinning_.size() + bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        auto band = make_band(std::move(bands[i]), portals[i], terrain_);
        scene_->add_child(band);
        spinning_.push_back(std::move(band));
    }
}

void level_scene::update_portal(std::size_t i, const level_portal& portal) {
    if (i >= spinning_.size() || !spinning_[i]) return;
    auto band = make_band(portal_band(portal.radius, portal.height, portal.color), portal, terrain_);
    // Copies the turn while the old band is still held, so the replacement carries on from the
    // same angle instead of jumping back to zero.
    band->set_rotation(spinning_[i]->rotation());
    scene_->remove_child(spinning_[i]);
    scene_->add_child(band);
    spinning_[i] = std::move(band);
}

void level_scene::add_water(const std::vector<level_water>& areas) {
    std::vector<water_mesh_data> surfaces = water_surfaces(areas);
    water_objects_.reserve(water_objects_.size() + surfaces.size());
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        const level_water& area = areas[i];
        const water_kind& kind = find_water_kind(area.kind);
        auto mesh = std::make_shared<orv::mesh_3d>(std::move(surfaces[i].vertices), std::move(surfaces[i].indices), nullptr);
        // Up to 40,401 vertices a surface, drawn and never read back: the GPU's copy is enough.
        mesh->drop_cpu_copy();
        auto surface = std::make_shared<orv::mesh_instance_3d>(std::move(mesh));
        // Unlike a portal, water keeps the height the level gives it and is not dropped onto the
        // terrain.
        surface->set_position(area.position);
        if (area.shape == area_shape::circle) {
            surface->set_scale(glm::vec3(area.radius, 1.0f, area.radius));
        } else {
            // Halved because the mesh is already 2 wide: a size of 40 needs a scale of 20. The
            // circle above takes its radius directly, as its mesh has radius 1. Only the rectangle
            // uses facing.
            surface->set_scale(glm::vec3(area.size.x / 2.0f, 1.0f, area.size.y / 2.0f));
            surface->set_rotation(glm::vec3(0.0f, area.facing, 0.0f));
        }
        auto material = unlit_material(kind.color, kind.opacity);
        material->set_waves(kind.waves);
        surface->set_material(std::move(material));
        scene_->add_child(surface);
        water_objects_.push_back(std::move(surface));
    }
}

// Replaces the water alone; props, lights and portals keep their objects.
void level_scene::rebuild_water(const std::vector<level_water>& areas) {
    for (const auto& object : water_objects_) {
        if (object) scene_->remove_child(object);
    }
    water_objects_.clear();
    add_water(areas);
}

}  // namespace quillmere
