/*
 * Turns the player's stored key choices into a full map from action to key, and answers lookups in
 * both directions. The fixed action table supplies ids, settings names and defaults, and the
 * reserved list bars keys from being bound. Stored bindings are keyed by settings name and may be
 * partial or stale, so they pass through resolve_key_bindings before a lookup. rebind_key writes
 * back to the stored form, so the caller has to resolve again to see the change.
 */
#include "game/app/key_bindings.hpp"

#include <algorithm>
#include <array>

namespace quillmere {

namespace {

// An entry's id must equal its place in the table, because find_action uses the id as an index.
// Settings names are the keys of saved bindings, so renaming one makes its saved key go unnoticed.
constexpr std::array<key_action, 16> actions{{
    {0, "slot_1", "Bar slot 1", '1'},
    {1, "slot_2", "Bar slot 2", '2'},
    {2, "slot_3", "Bar slot 3", '3'},
    {3, "slot_4", "Bar slot 4", '4'},
    {4, "slot_5", "Bar slot 5", '5'},
    {5, "slot_6", "Bar slot 6", '6'},
    {6, "slot_7", "Bar slot 7", '7'},
    {7, "slot_8", "Bar slot 8", '8'},
    {8, "page_1", "Bar page 1", 290},
    {9, "page_2", "Bar page 2", 291},
    {10, "page_3", "Bar page 3", 292},
    {11, "page_4", "Bar page 4", 293},
    {12, "target", "Target the enemy ahead", 258},
    {13, "interact", "Talk / open a chest", 'E'},
    {14, "rest", "Sit down / get up", 'C'},
    {15, "autorun", "Run on", 'X'},
}};

// Movement, the game's own panels, Escape, Enter, the game-master key and both Shifts.
constexpr std::array<std::int32_t, 16> reserved{-1, 'A', 'B', 'D', 'G', 'H', 'K', 'M', 'S', 'W', 256, 257, 298, 335, 340, 344};

const key_action* find_action(std::int32_t id) {
    // The negative test comes first, since the cast would turn -1 into a huge index.
    if (id < 0 || static_cast<std::size_t>(id) >= actions.size()) return nullptr;
    return &actions[static_cast<std::size_t>(id)];
}

}  // namespace

std::span<const key_action> key_actions() { return actions; }

bool is_reserved_key(std::int32_t key) { return std::find(reserved.begin(), reserved.end(), key) != reserved.end(); }

// Walks the action table and not the stored map, so the result has an entry for each action and
// unknown stored names drop out. A stored "autorun" of 87 (W) is reserved and gives 88 (X)
// instead.
key_bindings resolve_key_bindings(const stored_key_bindings& stored) {
    key_bindings resolved;
    for (const auto& a : actions) {
        const auto found = stored.find(a.settings_key);
        resolved[a.id] = found != stored.end() && !is_reserved_key(found->second) ? found->second : a.default_key;
    }
    return resolved;
}

std::int32_t key_for_action(const key_bindings& bindings, std::int32_t action) {
    if (const auto found = bindings.find(action); found != bindings.end()) return found->second;
    return default_key(action);
}

std::optional<std::int32_t> action_for_key(const key_bindings& bindings, std::int32_t key) {
    // The map is ordered by action id, so the first match is the lowest id when two actions share
    // a key.
    for (const auto& [action, bound] : bindings) {
        if (bound == key) return action;
    }
    return std::nullopt;
}

std::int32_t default_key(std::int32_t action) {
    const key_action* a = find_action(action);
    return a ? a->default_key : -1;
}

std::string key_name(std::int32_t key) {
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
    // Function keys count from 290: 290 - 289 gives F1 and 298 gives F9. The keypad digits count
    // from 320, so 321 is Num1.
    if (key >= 290 && key <= 314) return "F" + std::to_string(key - 289);
    if (key >= 320 && key <= 329) return "Num" + std::to_string(key - 320);
    switch (key) {
    case 32: return "Space";
    case 39: return "'";
    case 44: return ",";
    case 45: return "-";
    case 46: return ".";
    case 47: return "/";
    case 59: return ";";
    case 61: return "=";
    case 91: return "[";
    case 92: return "\\";
    case 93: return "]";
    case 96: return "`";
    case 258: return "Tab";
    case 259: return "Back";
    case 260: return "Ins";
    case 261: return "Del";
    case 262: return "Right";
    case 263: return "Left";
    case 264: return "Down";
    case 265: return "Up";
    case 266: return "PgUp";
    case 267: return "PgDn";
    case 268: return "Home";
    case 269: return "End";
    case 280: return "Caps";
    case 282: return "NumLk";
    case 330: return "Num.";
    case 331: return "Num/";
    case 332: return "Num*";
    case 333: return "Num-";
    case 334: return "Num+";
    case 341: return "Ctrl";
    case 342: return "Alt";
    case 345: return "RCtrl";
    case 346: return "AltGr";
    default: return "?";
    }
}

// Binding E (69) to slot_1 with nothing stored: the old key is 49, the holder is interact, so
// interact is stored as 49 and slot_1 as 69.
bool rebind_key(stored_key_bindings& stored, std::int32_t action, std::int32_t key) {
    const key_action* a = find_action(action);
    if (is_reserved_key(key) || !a) return false;
    const key_bindings resolved = resolve_key_bindings(stored);
    const std::int32_t old = key_for_action(resolved, action);
    if (const auto holder = action_for_key(resolved, key); holder && *holder != action) {
        // The holder's id comes from the resolved map, which is built from the table, so
        // find_action has an entry for it.
        stored[find_action(*holder)->settings_key] = old;
    }
    stored[a->settings_key] = key;
    return true;
}

}  // namespace quillmere
