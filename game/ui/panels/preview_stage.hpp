#pragma once
// What a window needs of a character stage to show a hero in a preview column: dress the figure
// and draw it as an ImGui image that turns when dragged. main fills it from the stage it owns; an
// empty function leaves that part of the picture out.
#include <functional>
#include <string>

#include <imgui.h>

#include "game/ui/character_stage.hpp"

namespace quillmere {

struct preview_stage {
    // Rebuilds the figure only when calling, side or look differ from what it shows.
    std::function<void(const std::string& calling, const std::string& side, const preview_look& look)> show_character;
    std::function<void(ImVec2 size)> draw_preview;
};

}  // namespace quillmere
