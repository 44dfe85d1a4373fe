#pragma once
// The one random step behind every effect shape that must repeat from run to run.
#include <cstdint>

namespace quillmere {

// state x 1664525 + 1013904223, modulo 2^32; returns the new state.
inline std::uint32_t effect_random_step(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

}  // namespace quillmere
