/*
 * Turns elapsed seconds into wrapped shader phases, and a combined projection and view matrix into
 * normalised planes for testing bounding spheres.
 */
#include "engine/render/render_context.hpp"

#include <cmath>

namespace orv {

glm::vec3 wave_phases(double seconds) {
    constexpr double turn = 6.283185307179586;
    const auto angle = [&](double rate) { return static_cast<float>(std::fmod(rate * seconds, turn)); };
    return glm::vec3(angle(1.3), angle(1.1), angle(3.0));
}

frustum::frustum(const glm::mat4& m) {
    // Row i of a column-major matrix.
    auto row = [&m](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    // Clip space keeps -w <= x, y, z <= w, so each plane is the w row plus or minus another row.
    planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (auto& p : planes) {
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Makes plane values true distances, comparable with a radius.
        if (length > 0.0f) p /= length;
    }
}

bool frustum::sphere_visible(const glm::vec3& centre, float radius) const {
    for (const auto& p : planes) {
        const float s = p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w;
        if (s < -radius) return false;  // NaN never rejects
    }
    return true;
}

}  // namespace orv
