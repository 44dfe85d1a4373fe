#pragma once
// Text colours the in-game windows share.
#include <imgui.h>

namespace quillmere::panel_colours {

inline const ImVec4 own_gold{1.0f, 0.78f, 0.35f, 1.0f};  // the hero's own row, names that stand out
inline const ImVec4 light_grey{0.85f, 0.85f, 0.85f, 1.0f};
inline const ImVec4 grey{0.55f, 0.55f, 0.55f, 1.0f};

}  // namespace quillmere::panel_colours
