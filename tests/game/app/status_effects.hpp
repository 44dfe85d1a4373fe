#pragma once
// A running status effect of a kind and id, for the status looks' tests.
#include <string>

#include "game/world/status_list.hpp"

namespace app_test {

inline quillmere::status_effect running_effect(quillmere::status_kind kind, const std::string& id) {
    quillmere::status_effect e;
    e.kind = kind;
    e.id = id;
    e.time_left = 10.0f;
    return e;
}

}  // namespace app_test
