#pragma once
// The sixteen actions the player may move to other keys, the keys the game keeps for itself,
// and the turn from the stored bindings (settings `keys`, by settings key) into a working map
// from action id to GLFW key code. Key -1 is GLFW's unknown key.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace quillmere {

struct key_action {
    std::int32_t id;
    const char* settings_key;
    const char* label;
    std::int32_t default_key;
};

using stored_key_bindings = std::map<std::string, std::int32_t>;
// Action id to key code, one entry per action.
using key_bindings = std::map<std::int32_t, std::int32_t>;

// Ids 0..7 are the bar slots, 8..11 the bar pages, then target, interact, rest and run on.
enum key_action_id : std::int32_t {
    action_slot_1 = 0,
    action_page_1 = 8,
    action_target = 12,
    action_interact = 13,
    action_rest = 14,
    action_autorun = 15,
};

// In id order, which is also the order of the options window's Keys page.
std::span<const key_action> key_actions();

bool is_reserved_key(std::int32_t key);
// A stored key that is reserved falls back to the action's default; names of no action are
// ignored. Two actions may share a key when the stored bindings say so.
key_bindings resolve_key_bindings(const stored_key_bindings& stored);
// The bound key, else the default, else -1 for an id not in the list.
std::int32_t key_for_action(const key_bindings& bindings, std::int32_t action);
// The lowest action id bound to the key.
std::optional<std::int32_t> action_for_key(const key_bindings& bindings, std::int32_t key);
std::int32_t default_key(std::int32_t action);
// "Space", "Q", "F9", "Num1", ...; "?" for keys without a short name.
std::string key_name(std::int32_t key);
// Binds the key to the action; an action that held the key takes the action's old key. False,
// with nothing changed, for a reserved key or an action not in the list.
bool rebind_key(stored_key_bindings& stored, std::int32_t action, std::int32_t key);

}  // namespace quillmere
