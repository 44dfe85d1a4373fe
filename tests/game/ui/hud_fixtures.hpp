/*
 * Builds a status effect in one call from its kind, power, remaining seconds and id; the display
 * name stays empty unless a test passes one.
 */
#pragma once
// Small makers for the HUD tests.
#include <string>

#include "game/world/status_list.hpp"

namespace qm_test {

inline quillmere::status_effect effect(quillmere::status_kind kind, float power, float seconds, const std::string& id,
                                       const std::string& display_name = {}) {
    quillmere::status_effect made;
    made.kind = kind;
    made.power = power;
    made.time_left = seconds;
    made.id = id;
    made.display_name = display_name;
    return made;
}

}  // namespace qm_test
