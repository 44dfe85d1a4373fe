#pragma once

#include <glm/vec4.hpp>

namespace quillmere {

// The log panel's colours for the game's own lines: news, good news and refusals.
inline const glm::vec4 plain_colour{0.85f, 0.82f, 0.72f, 1.0f};
inline const glm::vec4 good_colour{0.55f, 0.90f, 0.50f, 1.0f};
inline const glm::vec4 bad_colour{0.90f, 0.45f, 0.38f, 1.0f};

}  // namespace quillmere
