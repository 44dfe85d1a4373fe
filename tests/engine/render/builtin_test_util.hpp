#pragma once
// Looking into recorded command lists and drawing scenes offscreen, for the tests of the
// drawables with built-in programs (sky, particles).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <GL/glew.h>

#include "engine/render/command_list.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/scene_3d.hpp"
#include "tests/support/gl_context.hpp"
#include "tools/render_fixtures.hpp"

namespace builtin_test {

// The last value recorded for a uniform, if any.
template <typename T>
std::optional<T> uniform(const orv::command_list& list, const std::string& name) {
    std::optional<T> out;
    for (const auto& command : list.commands()) {
        if (const auto* u = std::get_if<orv::uniform_command>(&command.payload)) {
            if (u->name.text() == name) {
                if (const auto* value = std::get_if<T>(&u->value)) {
                    out = *value;
                }
            }
        }
    }
    return out;
}

inline int count_kind(const orv::command_list& list, std::int32_t kind) {
    int n = 0;
    for (const auto& command : list.commands()) {
        n += command.kind == kind ? 1 : 0;
    }
    return n;
}

// Renders a scene into an offscreen target through a renderer without a window.
class offscreen : public qm_test::gl_test {
protected:
    static constexpr int size = 96;

    void SetUp() override {
        gl_test::SetUp();
        renderer = std::make_shared<orv::renderer_3d>(nullptr);
        default_program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                                     std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl");
        scene = std::make_shared<orv::scene_3d>();
        scene->set_shader(default_program);
        ASSERT_TRUE(target.resize(size, size));
    }

    void TearDown() override {
        scene.reset();
        renderer.reset();
        default_program.reset();
        target.release();
        gl_test::TearDown();
    }

    void draw(const glm::vec4& clear = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)) {
        renderer->render_to_texture(scene, target, clear);
        ASSERT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }

    // Pixel of the target, origin top left.
    qm_test::rgba pixel(int x, int y) {
        qm_test::rgba out;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, size - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    }

    // The whole target, RGBA rows bottom to top.
    std::vector<std::uint8_t> pixels() {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size * 4));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return rgba;
    }

    // Sum of the absolute differences of every channel of two pictures.
    static long difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        long sum = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            sum += std::abs(int(a[i]) - int(b[i]));
        }
        return sum;
    }

    // Sum of one channel over the whole target.
    long channel_sum(int channel) {
        long sum = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const qm_test::rgba p = pixel(x, y);
                sum += channel == 0 ? p.r : channel == 1 ? p.g : p.b;
            }
        }
        return sum;
    }

    std::shared_ptr<orv::renderer_3d> renderer;
    std::shared_ptr<orv::shader> default_program;
    std::shared_ptr<orv::scene_3d> scene;
    orv::render_texture target;
};

}  // namespace builtin_test
