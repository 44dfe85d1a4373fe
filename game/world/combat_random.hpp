#pragma once
// The process-wide random source of combat (evasion rolls). Main thread only.
#include <cstdint>

namespace quillmere {

// Uniform in [0, 1); one generator output per call. Seeded from the platform's random device
// at the first call unless seeded before.
float random_unit_float();

// Restarts the generator from a known seed, so that tests can predict the draws.
void seed_random_unit_float(std::uint32_t seed);

}  // namespace quillmere
