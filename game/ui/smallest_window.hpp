#pragma once
// The smallest window the game's screens are laid out for, the launcher's own size: the sign-in
// and hero screens, the HUD with its chat and log, and the Options page fit from here up, and
// the game's window cannot be made smaller.
namespace quillmere::ui {

inline constexpr int smallest_window_width = 1120;
inline constexpr int smallest_window_height = 630;

}  // namespace quillmere::ui
