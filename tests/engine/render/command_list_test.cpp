/*
 * Records render commands without a GL context and reads them back from the list. A push appends a
 * command with a kind and a variant payload; uniform names are interned to ids, and matrix arrays
 * go to storage shared by the list, with the command keeping only a range that matrices()
 * resolves. Null references and unknown blend modes are recorded as they are, but an instanced
 * draw of zero instances is dropped. clear empties commands and matrices and keeps the capacity of
 * the command vector.
 */
#include "engine/render/command_list.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orv::command_list;
namespace kind = orv::command_kind;

// A texture or program reference that is never dereferenced.
template <typename T>
std::shared_ptr<T> token() {
    // The aliasing constructor shares ownership of the int while pointing at its address as a T,
    // so the reference is non-null, and on release an int is deleted, never a T.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// Throws std::bad_variant_access if the command is not a uniform, which fails the test.
const orv::uniform_command& uniform(const orv::render_command& c) { return std::get<orv::uniform_command>(c.payload); }

TEST(command_list, every_push_records_its_kind_and_payload) {
    command_list list;
    const glm::mat4 m(2.0f);
    auto program = token<orv::shader>();
    auto tex = token<orv::texture>();
    list.push_polygon_mode(1032, 6913);
    list.push_shader(program);
    list.push_mat4("u_model", m);
    list.push_mat4_array("u_bones", {m, glm::mat4(1.0f)});
    list.push_vec3("u_v3", {1, 2, 3});
    list.push_vec4("u_v4", {1, 2, 3, 4});
    list.push_float("u_f", 0.5f);
    list.push_int("u_i", -3);
    list.push_texture(tex, 12);
    list.push_draw_elements(4, 7, 8, 36);
    list.push_draw_instanced(4, 7, 8, 6, 40);
    list.push_depth_mask(false);
    list.push_blend_mode(1);

    struct row {
        std::int32_t kind;
        std::size_t payload;
    };
    // The second number is the position of the alternative in the payload variant. Thirteen kinds
    // share seven alternatives: the six uniform kinds use 2 and both draws use 4.
    const std::vector<row> rows = {{kind::polygon_mode, 0}, {kind::shader, 1},        {kind::uniform_mat4, 2},
                                   {kind::uniform_mat4_array, 2}, {kind::uniform_vec3, 2}, {kind::uniform_vec4, 2},
                                   {kind::uniform_float, 2},      {kind::uniform_int, 2},  {kind::texture, 3},
                                   {kind::draw_elements, 4},      {kind::draw_elements_instanced, 4},
                                   {kind::depth_mask, 5},         {kind::blend_mode, 6}};
    const auto& c = list.commands();
    ASSERT_EQ(rows.size(), c.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(i), c[i].kind);  // the kinds are numbered in this order
        EXPECT_EQ(rows[i].kind, c[i].kind);
        EXPECT_EQ(rows[i].payload, c[i].payload.index()) << "command " << i;
    }

    const auto& mode = std::get<orv::polygon_mode_command>(c[0].payload);
    EXPECT_EQ(1032u, mode.face);
    EXPECT_EQ(6913u, mode.mode);
    EXPECT_EQ(program.get(), std::get<orv::shader*>(c[1].payload));
    EXPECT_EQ("u_model", uniform(c[2]).name.text());
    EXPECT_EQ(m, std::get<glm::mat4>(uniform(c[2]).value));
    // The command holds a range, not the matrices, so the list itself is needed to read them.
    const auto bones = list.matrices(std::get<orv::matrix_range>(uniform(c[3]).value));
    ASSERT_EQ(2u, bones.size());
    EXPECT_EQ(m, bones[0]);
    EXPECT_EQ(glm::mat4(1.0f), bones[1]);
    EXPECT_EQ(glm::vec3(1, 2, 3), std::get<glm::vec3>(uniform(c[4]).value));
    EXPECT_EQ(glm::vec4(1, 2, 3, 4), std::get<glm::vec4>(uniform(c[5]).value));
    const auto& binding = std::get<orv::texture_command>(c[8].payload);
    EXPECT_EQ(tex.get(), binding.texture);
    EXPECT_EQ(12, binding.unit);
    const auto& draw = std::get<orv::draw_command>(c[9].payload);
    EXPECT_EQ(4u, draw.mode);
    EXPECT_EQ(7u, draw.vertex_array);
    EXPECT_EQ(8u, draw.element_buffer);
    EXPECT_EQ(36u, draw.count);
    // A plain draw is stored as one instance, so both draw kinds can share draw_command.
    EXPECT_EQ(1u, draw.instances);
    EXPECT_EQ(40u, std::get<orv::draw_command>(c[10].payload).instances);
    EXPECT_FALSE(std::get<bool>(c[11].payload));
    EXPECT_EQ(1, std::get<std::int32_t>(c[12].payload));
}

TEST(command_list, uniforms_keep_recording_order) {
    command_list list;
    list.push_float("u_a", 1.5f);
    list.push_int("u_b", 2);
    list.push_vec3("u_c", {3, 4, 5});
    const auto& c = list.commands();
    ASSERT_EQ(3u, c.size());
    EXPECT_EQ(kind::uniform_float, c[0].kind);
    EXPECT_EQ("u_a", uniform(c[0]).name.text());
    EXPECT_FLOAT_EQ(1.5f, std::get<float>(uniform(c[0]).value));
    EXPECT_EQ(kind::uniform_int, c[1].kind);
    EXPECT_EQ("u_b", uniform(c[1]).name.text());
    EXPECT_EQ(2, std::get<std::int32_t>(uniform(c[1]).value));
    EXPECT_EQ(kind::uniform_vec3, c[2].kind);
    EXPECT_EQ("u_c", uniform(c[2]).name.text());
    EXPECT_EQ(glm::vec3(3, 4, 5), std::get<glm::vec3>(uniform(c[2]).value));
}

TEST(command_list, records_without_checking) {
    command_list list;
    // Zero instances would draw nothing, so no command is recorded; a single instance is kept as
    // an instanced draw and not turned into a plain one.
    list.push_draw_instanced(4, 1, 2, 6, 0);
    EXPECT_TRUE(list.commands().empty());
    list.push_draw_instanced(4, 1, 2, 6, 1);
    ASSERT_EQ(1u, list.commands().size());
    EXPECT_EQ(kind::draw_elements_instanced, list.commands()[0].kind);

    list.push_texture(nullptr, 0);
    list.push_shader(nullptr);
    list.push_mat4_array("u_bones", {});
    list.push_blend_mode(99);
    const auto& c = list.commands();
    // The instanced draw from above is still at index 0, which makes five with these four.
    ASSERT_EQ(5u, c.size());
    EXPECT_EQ(kind::texture, c[1].kind);
    EXPECT_EQ(nullptr, std::get<orv::texture_command>(c[1].payload).texture);
    EXPECT_EQ(kind::shader, c[2].kind);
    EXPECT_EQ(nullptr, std::get<orv::shader*>(c[2].payload));
    EXPECT_EQ(kind::uniform_mat4_array, c[3].kind);
    EXPECT_TRUE(list.matrices(std::get<orv::matrix_range>(uniform(c[3]).value)).empty());
    EXPECT_EQ(99, std::get<std::int32_t>(c[4].payload));
}

TEST(command_list, clear_keeps_capacity) {
    command_list list;
    EXPECT_TRUE(list.commands().empty());
    EXPECT_GE(list.commands().capacity(), 100u);
    // 150 goes past the 100 checked above, so the capacity compared after clear may be one the
    // vector had to grow to.
    for (int i = 0; i < 150; ++i) list.push_int("u_i", i);
    const auto capacity = list.commands().capacity();
    EXPECT_GE(capacity, 150u);
    list.clear();
    EXPECT_TRUE(list.commands().empty());
    EXPECT_EQ(capacity, list.commands().capacity());
}

TEST(command_list, names_are_interned_once) {
    const orv::uniform_name model("u_model");
    EXPECT_EQ(model, orv::uniform_name("u_model"));
    // The name is put together at run time, so equal ids show that interning goes by content and
    // not by the address of a literal.
    EXPECT_EQ(model.id(), orv::uniform_name(std::string("u_") + "model").id());
    EXPECT_NE(model, orv::uniform_name("u_view"));
    EXPECT_EQ("u_model", model.text());
    // Other tests in the same process can add names too, so only the bound is checked, not an
    // exact count.
    EXPECT_LT(model.id(), orv::uniform_name::count());
    EXPECT_EQ("", orv::uniform_name().text());

    // A name recorded by text and one made beforehand are the same command.
    command_list list;
    list.push_float("u_model", 1.0f);
    list.push_float(model, 1.0f);
    EXPECT_EQ(uniform(list.commands()[0]).name, uniform(list.commands()[1]).name);
}

TEST(command_list, recorded_values_are_copies) {
    command_list list;
    std::string name = "u_bones";
    std::vector<glm::mat4> bones(3, glm::mat4(1.0f));
    list.push_mat4_array(name, bones);
    // Changes the caller's data after recording; a command that merely pointed at it would now
    // show the new name or no matrices.
    name = "changed";
    bones.clear();
    EXPECT_EQ("u_bones", uniform(list.commands()[0]).name.text());
    EXPECT_EQ(3u, list.matrices(std::get<orv::matrix_range>(uniform(list.commands()[0]).value)).size());

    // Matrix arrays of several commands share the list's storage and keep apart; clear empties it.
    list.push_mat4_array("u_bones", std::vector<glm::mat4>(2, glm::mat4(2.0f)));
    const auto second = list.matrices(std::get<orv::matrix_range>(uniform(list.commands()[1]).value));
    ASSERT_EQ(2u, second.size());
    EXPECT_EQ(glm::mat4(2.0f), second[1]);
    // Index 2 is the last matrix of the first array, where an overlap with the second array would
    // show.
    EXPECT_EQ(glm::mat4(1.0f), list.matrices(std::get<orv::matrix_range>(uniform(list.commands()[0]).value))[2]);
    list.clear();
    // This range was valid before clear; it must now give an empty result instead of old matrices.
    EXPECT_TRUE(list.matrices({0, 1}).empty());
}

}  // namespace
