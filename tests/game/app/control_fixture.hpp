#pragma once
// A hero standing in a level on a real window, its client playing against the scripted game
// server on loopback, and fake keys, buttons and cursor behind the window's input handler.
#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "game/app/level_entry.hpp"
#include "tests/game/app/fake_input.hpp"
#include "tests/game/app/game_objects.hpp"
#include "tests/game/net/client_fixture.hpp"

namespace app_test {

class control_test : public frame_test {
protected:
    void SetUp() override {
        frame_test::SetUp();
        if (IsSkipped()) return;
        fake_input::now() = {};
        use_front_screen();
        playing = true;
        enter_level();
        objects->player->set_ground(objects->terrain);
        objects->player->place_at(glm::vec3(0.0f));
        objects->world.add(objects->player);
        objects->seams.add_log_line = [this](const std::string& text, const glm::vec4&) { log.push_back(text); };
        input().set_device(fake_input::device());
        poll();
    }

    orv::input_handler_glfw& input() { return *objects->engine->window()->input(); }
    void poll() {
        input().poll_keyboard();
        input().poll_mouse();
    }

    // The client in the playing state on the scripted server, its hello taken.
    void connect() {
        auto& client = objects->client;
        client.connect(server.host(), server.port());
        ASSERT_TRUE(qm_test::wait_until([&] { return client.state() == quillmere::net::connection_state::connected; }));
        ASSERT_TRUE(server.next_frame().has_value());
        client.push_inbound(qm_test::payload(66).u64(1).str("acct").u8(0));
        client.push_inbound(qm_test::payload(68)
                                .u32(7)
                                .u64(99)
                                .str("Hero")
                                .str("humans")
                                .str("warrior")
                                .str("town")
                                .vec3(0, 0, 0)
                                .u8(0)
                                .u8(1));
        client.update_from_server();
        ASSERT_EQ(client.state(), quillmere::net::connection_state::playing);
        client.take_entered_world();
    }

    // The types of the frames the server got within the wait, in order.
    std::vector<int> sent_types(std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
        std::vector<int> types;
        while (auto frame = server.next_frame(wait)) types.push_back(frame->empty() ? -1 : frame->at(0));
        return types;
    }
    // The next frame of that type, skipping others; empty when none came.
    qm_test::bytes next_of_type(int type) {
        while (auto frame = server.next_frame(std::chrono::seconds(3))) {
            if (!frame->empty() && frame->at(0) == type) return *frame;
        }
        return {};
    }

    qm_test::scripted_game_server server;
    quillmere::world_session session;
    std::vector<std::string> log;
};

}  // namespace app_test
