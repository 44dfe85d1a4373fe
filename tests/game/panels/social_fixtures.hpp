#pragma once
// Shared by the panel tests: a headless ImGui with a small item catalogue, and a window to draw
// a panel's pieces into.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/drawn_text.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/item_fixtures.hpp"

namespace panel_test {

inline const char* chat_items_json() {
    return R"([
  {"id": "fire_sword", "name": "Fire Sword", "type": "sword", "rarity": "epic"},
  {"id": "old:map", "name": "Old Map", "type": "misc"}
])";
}

class panel_harness : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qm_test::use_items(chat_items_json())); }
    void TearDown() override { qm_test::use_items("[]"); }

    // A plain window of the given width at the top left, around `body`.
    static std::function<void()> in_window(float width, std::function<void()> body) {
        return [width, body = std::move(body)] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 400));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            body();
            ImGui::End();
        };
    }

    qm_test::imgui_harness ui{ImVec2(800, 600)};
};

}  // namespace panel_test
