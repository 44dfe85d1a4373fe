// A double click on a hero card enters the world at a few frames a second, in the game program as
// main wires it: the clicks are real X events, and ImGui's clock moves 0.4 s a frame, as a loaded
// machine draws the hero screen in software GL. Each press then comes in a frame of its own, well
// over ImGui's 0.3 s apart by the frames' clock; what counts is when the clicks happened.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/game/app/program_fixture.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/x_keys.hpp"

namespace {

using app_test::program_test;
using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;

class hero_card_clicks : public program_test {
protected:
    void SetUp() override {
        program_test::SetUp();
        if (HasFatalFailure()) return;
        slow_frames_of_this_test_alone(0.4f);
        sign_in_with_hero("Ashwick");
        ASSERT_TRUE(passes_until([] { return hero_list_shown(); })) << "no hero card";
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    }

    // The heroes the client asked to enter the world with since the last call, up to a marker.
    std::vector<std::uint64_t> entered() {
        program->client.send_create_character("marker", "humans", "warrior");
        std::vector<std::uint64_t> ids;
        for (auto f = server.next_frame(std::chrono::seconds(60)); f; f = server.next_frame(std::chrono::seconds(60))) {
            if (f->at(0) == id_of(message_id::create_character)) break;
            if (f->at(0) == id_of(message_id::enter_world) && f->size() >= 9) {
                std::uint64_t id = 0;
                for (int i = 8; i >= 1; --i) id = id << 8 | f->at(static_cast<std::size_t>(i));
                ids.push_back(id);
            }
        }
        return ids;
    }

    // When the hand clicks next: half a second after its last click, so that the two never pair.
    static unsigned long after_a_pause() { return qm_test::x_hand_time() + 500; }

    // Two clicks on the card 100 ms apart by the X server's clock; the second reaches the window
    // after the passes `between` makes. Then passes until all is taken.
    void double_click(const std::function<void()>& between) {
        const unsigned long at = after_a_pause();
        const ImVec2 on = hero_card().value_or(ImVec2(-1, -1));
        const int x = static_cast<int>(on.x), y = static_cast<int>(on.y);
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{x, y, true, at}, {x, y, false, at + 40}}))
            << "no X display to click through";
        between();
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{x, y, true, at + 100}, {x, y, false, at + 140}}));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
    // The game refuses to enter, so the card can be double-clicked again.
    void refuse(const std::string& why) {
        server.send_frame(payload(id_of(message_id::refused)).u8(0).str(why));
        ASSERT_TRUE(passes_until([&] { return qm_test::was_drawn(why); })) << why << " never showed";
    }
};

TEST_F(hero_card_clicks, a_double_click_at_a_few_frames_a_second_enters_the_world) {
    // Both clicks wait for one poll of the window's events: the passes take them a change each.
    ASSERT_NO_FATAL_FAILURE(double_click([] {}));
    EXPECT_EQ(entered(), std::vector<std::uint64_t>{5});
    ASSERT_NO_FATAL_FAILURE(refuse("the world is full"));

    // The second click comes in after two slow frames and more than half a second of the game's
    // own clock: it is the X server's time of each click that decides.
    ASSERT_NO_FATAL_FAILURE(double_click([this] {
        const double sent = glfwGetTime();
        pass();
        pass();
        ASSERT_TRUE(passes_until([&] { return glfwGetTime() - sent > 0.5; }, 100000));
    }));
    EXPECT_EQ(entered(), std::vector<std::uint64_t>{5});
    ASSERT_NO_FATAL_FAILURE(refuse("the world is still full"));

    // Two clicks a second apart by their own times are two clicks, however quickly they come in:
    // the program reads them at once.
    const ImVec2 on = hero_card().value_or(ImVec2(-1, -1));
    const int x = static_cast<int>(on.x), y = static_cast<int>(on.y);
    const unsigned long apart = after_a_pause();
    ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{x, y, true, apart},
                                                                     {x, y, false, apart + 40},
                                                                     {x, y, true, apart + 1000},
                                                                     {x, y, false, apart + 1040}}));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    EXPECT_TRUE(entered().empty());

    // A click held a while: its press and the next are 320 ms apart, over ImGui's 300, though
    // only 120 ms pass from its release to the next press. Two clicks.
    const unsigned long held_at = after_a_pause();
    ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{x, y, true, held_at},
                                                                     {x, y, false, held_at + 200},
                                                                     {x, y, true, held_at + 320},
                                                                     {x, y, false, held_at + 360}}));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    EXPECT_TRUE(entered().empty()) << "the gap was counted from the first click's release";
}

}  // namespace
