// Counts every allocation made through the global operator new while a window runs steady-state
// passes of its frame loop. Its own program, so the replaced operators affect no other test.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/core/window.hpp"
#include "engine/render/imgui_layer.hpp"
#include "engine/render/renderer_2d.hpp"

namespace {
// Gates the count, so allocations made while setting up the window or warming up do not show in
// the result.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer a zero size with null, which would look like a failure here, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The operator is noexcept, so the bad_alloc thrown by allocate has to become null here;
    // letting it out would end the program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The pointers handed out above come from malloc, so the delete forms have to give them back with
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(frame_loop, a_steady_state_pass_allocates_nothing) {
    auto window = std::make_shared<orv::window_glfw>(320, 240, "allocation test");
    window->set_fps_limits(0, 0);
    auto ui = std::make_shared<orv::imgui_layer>(window, 330);
    ui->set_ini_file("");
    auto renderer = std::make_shared<orv::renderer_2d>(QM_SOURCE_DIR "/shader/ui_vert.glsl",
                                                       QM_SOURCE_DIR "/shader/ui_frag.glsl");
    int keys = 0;
    window->input()->key_pressed.push_back([&](const int&) { ++keys; });
    window->input()->cursor_moved.push_back([&](double, double) {});

    constexpr int warm_up = 30;
    constexpr int measured = 60;
    int passes = 0;
    float total_time = 0;
    window->on_update = [&](float dt) {
        total_time += dt;
        // The count is cleared before the flag goes up. Counting then runs from inside the 30th
        // update until on_frame sees pass 90, so part of the 30th pass is measured too.
        if (++passes == warm_up) {
            allocations = 0;
            counting = true;
        }
    };
    window->on_render = [&] {
        glClearColor(0.1f, 0.1f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    };
    window->on_frame = [&] {
        renderer->begin({float(window->width()), float(window->height())});
        renderer->fill_rect({10, 10}, {50, 20}, {1, 0, 0, 1});
        renderer->end();
        ui->begin_frame();
        ImGui::Begin("status");
        ImGui::Text("pass");
        ImGui::End();
        ui->end_frame();
        if (passes == warm_up + measured) {
            counting = false;
            window->close();
        }
    };
    window->run();
    // A window closed before pass 90 leaves the flag up, so it is lowered again before the checks
    // below, which may allocate themselves.
    counting = false;
    EXPECT_EQ(warm_up + measured, passes);
    EXPECT_EQ(0, allocations.load()) << "heap allocations in " << measured << " steady-state passes";
}

}  // namespace
