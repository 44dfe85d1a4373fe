/*
 * Gives the key handler names for the codes it compares with once command_key has turned a press
 * into a default key.
 */
#pragma once

// The window's key and mouse button codes (GLFW's values), named once for the key chain and its tests.
namespace quillmere {

// Digits and letters have their ASCII codes, so 1 to 8 are consecutive and subtracting key_1 gives
// a slot index from 0 to 7.
inline constexpr int key_1 = 49;
inline constexpr int key_8 = 56;
inline constexpr int key_a = 65;
inline constexpr int key_b = 66;
inline constexpr int key_c = 67;
inline constexpr int key_d = 68;
inline constexpr int key_e = 69;
inline constexpr int key_g = 71;
inline constexpr int key_h = 72;
inline constexpr int key_k = 75;
inline constexpr int key_l = 76;
inline constexpr int key_m = 77;
inline constexpr int key_p = 80;
inline constexpr int key_s = 83;
inline constexpr int key_w = 87;
inline constexpr int key_x = 88;
inline constexpr int key_escape = 256;
inline constexpr int key_enter = 257;
inline constexpr int key_tab = 258;
inline constexpr int key_num_lock = 282;
// F1 to F4 run from 290 to 293, which lets the handler get the page by subtraction.
inline constexpr int key_f1 = 290;
inline constexpr int key_f2 = 291;
inline constexpr int key_f4 = 293;
inline constexpr int key_f9 = 298;
inline constexpr int key_keypad_enter = 335;
inline constexpr int key_shift_left = 340;

inline constexpr int button_left = 0;
inline constexpr int button_right = 1;

}  // namespace quillmere
