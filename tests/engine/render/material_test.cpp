/*
 * Checks orv::material on its own and then the exact commands push_material_uniforms records for a
 * texture, a material and a render context. The second group records into a fresh command_list,
 * flatten turns it into comparable triples, and the lists are compared in order, so a reordered
 * command fails just as a wrong value does. shadowed_context supplies a lit and shadowed starting
 * state, which the tests then switch off through the material or the context. No GL fixture is
 * needed, because the commands are recorded and not executed.
 */
#include "engine/render/material.hpp"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/command_list.hpp"
#include "engine/render/render_context.hpp"

namespace {

namespace kind = orv::command_kind;

// A texture reference that is never dereferenced.
std::shared_ptr<orv::texture> texture_token() {
    // The aliasing constructor shares the int's control block but makes get() return the int's
    // address under another pointer type. The result is non-null and distinct from other live
    // tokens, and the last owner frees an int, so no texture destructor runs.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<orv::texture>(owner, reinterpret_cast<orv::texture*>(owner.get()));
}

// One recorded command as (kind, uniform name or "" , value as text) for comparing whole recordings.
struct recorded {
    std::int32_t kind;
    std::string name;
    std::string value;
    bool operator==(const recorded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const recorded& r) {
    return out << "{" << r.kind << ", " << r.name << ", " << r.value << "}";
}

// std::to_string writes a float with six decimals, so 0.5 becomes 0.500000 and smaller differences
// vanish. A matrix is reduced to column 3, row 1, the element shadowed_context sets to 7, which
// gives m7.000000.
std::string value_text(const orv::uniform_value& v) {
    if (auto f = std::get_if<float>(&v)) return std::to_string(*f);
    if (auto i = std::get_if<std::int32_t>(&v)) return std::to_string(*i);
    if (auto v3 = std::get_if<glm::vec3>(&v)) return std::to_string(v3->x) + "," + std::to_string(v3->y) + "," + std::to_string(v3->z);
    if (auto m = std::get_if<glm::mat4>(&v)) return "m" + std::to_string((*m)[3][1]);
    return "?";
}

// The texture pointer is dropped here, so a test that cares about it must look at the original
// payload. Commands that are neither uniform nor texture keep just their kind.
std::vector<recorded> flatten(const orv::command_list& list) {
    std::vector<recorded> out;
    for (const auto& c : list.commands()) {
        if (auto u = std::get_if<orv::uniform_command>(&c.payload)) {
            out.push_back({c.kind, std::string(u->name.text()), value_text(u->value)});
        } else if (auto t = std::get_if<orv::texture_command>(&c.payload)) {
            out.push_back({c.kind, "", "unit " + std::to_string(t->unit)});
        } else {
            out.push_back({c.kind, "", ""});
        }
    }
    return out;
}

std::string f(float v) { return std::to_string(v); }

orv::render_context shadowed_context() {
    orv::render_context ctx;
    ctx.light.enabled = true;
    ctx.shadows_enabled = true;
    ctx.shadow_map_unit = 12;
    ctx.shadow_softness = 2.5f;
    ctx.light_space[3][1] = 7.0f;
    return ctx;
}

TEST(material, defaults) {
    orv::material m;
    EXPECT_EQ(glm::vec3(1), m.ambient());
    EXPECT_EQ(glm::vec3(1), m.diffuse());
    EXPECT_EQ(glm::vec3(1), m.specular());
    EXPECT_FLOAT_EQ(4, m.shininess());
    EXPECT_FLOAT_EQ(1, m.dissolve());
    EXPECT_FLOAT_EQ(1, m.fog_limit());
    EXPECT_FLOAT_EQ(0, m.waves());
    EXPECT_TRUE(m.accept_light());
    EXPECT_EQ(2, m.blend_mode());
    EXPECT_EQ("", m.name());
}

TEST(material, setters_clamp_only_fog_limit_and_waves) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        float value, fog_limit, waves;
    };
    // -0.5 becomes 0 in both, while 3 becomes 1 as a fog limit but stays 3 as waves: one is held
    // to 0..1, the other is just kept from going negative. NaN must end as 0, which std::clamp
    // would not do, because comparisons with NaN are false and it would come back unchanged.
    for (const row& r : std::vector<row>{{-0.5f, 0, 0}, {0.25f, 0.25f, 0.25f}, {3, 1, 3}, {-2, 0, 0}, {nan, 0, 0}}) {
        orv::material m;
        m.set_fog_limit(r.value);
        m.set_waves(r.value);
        EXPECT_FLOAT_EQ(r.fog_limit, m.fog_limit()) << r.value;
        EXPECT_FLOAT_EQ(r.waves, m.waves()) << r.value;
    }
    orv::material m;
    m.set_dissolve(1.7f);
    m.set_shininess(-3);
    m.set_blend_mode(42);
    m.set_name("stone");
    EXPECT_FLOAT_EQ(1.7f, m.dissolve());
    EXPECT_FLOAT_EQ(-3, m.shininess());
    EXPECT_EQ(42, m.blend_mode());
    EXPECT_EQ("stone", m.name());
}

TEST(push_material_uniforms, texture_and_unlit_material) {
    auto mat = std::make_shared<orv::material>();
    mat->set_ambient({0.1f, 0.2f, 0.3f});
    mat->set_diffuse({0.4f, 0.5f, 0.6f});
    mat->set_specular({0.7f, 0.8f, 0.9f});
    mat->set_shininess(16);
    mat->set_dissolve(0.5f);
    mat->set_accept_light(false);
    mat->set_fog_limit(0.3f);
    mat->set_waves(2);
    auto tex = texture_token();

    orv::command_list list;
    orv::push_material_uniforms(list, shadowed_context(), tex, mat);
    // The context has light and shadows on, yet accept_light false turns the lighting, point
    // lighting and shadow flags to 0. The light matrix, shadow unit and softness are still
    // recorded.
    const std::vector<recorded> expected = {
        {kind::uniform_int, "u_texture_enabled", "1"},
        {kind::texture, "", "unit 0"},
        {kind::uniform_vec3, "u_material.ambient", f(0.1f) + "," + f(0.2f) + "," + f(0.3f)},
        {kind::uniform_vec3, "u_material.diffuse", f(0.4f) + "," + f(0.5f) + "," + f(0.6f)},
        {kind::uniform_vec3, "u_material.specular", f(0.7f) + "," + f(0.8f) + "," + f(0.9f)},
        {kind::uniform_float, "u_material.shininess", f(16)},
        {kind::uniform_float, "u_material.dissolve", f(0.5f)},
        {kind::uniform_int, "u_material.accept_light", "0"},
        {kind::uniform_float, "u_material.fog_limit", f(0.3f)},
        {kind::uniform_float, "u_waves", f(2)},
        {kind::uniform_int, "u_lighting_enabled", "0"},
        {kind::uniform_int, "u_point_lighting_enabled", "0"},
        {kind::uniform_float, "u_terrain_extent", f(0)},
        {kind::uniform_mat4, "u_light_space", "m" + f(7)},
        {kind::uniform_int, "u_shadows_enabled", "0"},
        {kind::uniform_int, "u_shadow_map", "12"},
        {kind::uniform_float, "u_shadow_softness", f(2.5f)},
    };
    EXPECT_EQ(expected, flatten(list));
    EXPECT_EQ(tex.get(), std::get<orv::texture_command>(list.commands()[1].payload).texture);
}

TEST(push_material_uniforms, neither_texture_nor_material) {
    struct row {
        bool lighting, shadows;
    };
    // Without a material the colours, shininess, dissolve and accept_light are left out, but fog
    // limit 1 and waves 0 are still sent: a GL program keeps uniform values between draws, so an
    // earlier material's would otherwise stay in force. Point lighting stays 1 even in the row
    // with lighting off.
    for (const row& r : std::vector<row>{{true, true}, {false, false}, {true, false}}) {
        orv::render_context ctx = shadowed_context();
        ctx.light.enabled = r.lighting;
        ctx.shadows_enabled = r.shadows;
        ctx.shadow_map_unit = 5;
        orv::command_list list;
        orv::push_material_uniforms(list, ctx, nullptr, nullptr);
        const std::vector<recorded> expected = {
            {kind::uniform_int, "u_texture_enabled", "0"},
            {kind::uniform_float, "u_material.fog_limit", f(1)},
            {kind::uniform_float, "u_waves", f(0)},
            {kind::uniform_int, "u_lighting_enabled", r.lighting ? "1" : "0"},
            {kind::uniform_int, "u_point_lighting_enabled", "1"},
            {kind::uniform_float, "u_terrain_extent", f(0)},
            {kind::uniform_mat4, "u_light_space", "m" + f(7)},
            {kind::uniform_int, "u_shadows_enabled", r.shadows ? "1" : "0"},
            {kind::uniform_int, "u_shadow_map", "5"},
            {kind::uniform_float, "u_shadow_softness", f(2.5f)},
        };
        EXPECT_EQ(expected, flatten(list));
    }
}

TEST(push_material_uniforms, lit_material_follows_the_context) {
    auto mat = std::make_shared<orv::material>();
    orv::command_list list;
    orv::push_material_uniforms(list, shadowed_context(), nullptr, mat);
    const auto all = flatten(list);
    // Sixteen is the textured list of seventeen less the texture bind, so positions after the
    // first are one lower than there. The assertion stops the test before an index could run past
    // the end.
    ASSERT_EQ(16u, all.size());
    EXPECT_EQ((recorded{kind::uniform_int, "u_texture_enabled", "0"}), all[0]);
    EXPECT_EQ((recorded{kind::uniform_int, "u_material.accept_light", "1"}), all[6]);
    EXPECT_EQ((recorded{kind::uniform_int, "u_lighting_enabled", "1"}), all[9]);
    EXPECT_EQ((recorded{kind::uniform_int, "u_point_lighting_enabled", "1"}), all[10]);
    EXPECT_EQ((recorded{kind::uniform_int, "u_shadows_enabled", "1"}), all[13]);
}

}  // namespace
