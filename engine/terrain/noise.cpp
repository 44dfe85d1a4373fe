#include "engine/terrain/noise.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace orv {

namespace {

constexpr std::uint32_t prime_x = 501125321u;
constexpr std::uint32_t prime_y = 1136930381u;

constexpr float sqrt3 = 1.7320508075688772935f;
constexpr float skew = 0.5f * (sqrt3 - 1.0f);
constexpr float unskew = (3.0f - sqrt3) / 6.0f;

// 128 unit gradients: the 24 directions at odd multiples of 7.5 degrees five times over, then
// the eight at 22.5 + 45k degrees. Stored as (sin, cos) of the angle.
std::array<float, 256> make_gradients() {
    std::array<float, 256> out{};
    constexpr double degree = 3.14159265358979323846 / 180.0;
    int n = 0;
    for (int round = 0; round < 5; ++round) {
        for (int k = 0; k < 24; ++k) {
            const double angle = (7.5 + 15.0 * k) * degree;
            out[n++] = static_cast<float>(std::sin(angle));
            out[n++] = static_cast<float>(std::cos(angle));
        }
    }
    for (int k = 0; k < 8; ++k) {
        const double angle = (22.5 + 45.0 * k) * degree;
        out[n++] = static_cast<float>(std::sin(angle));
        out[n++] = static_cast<float>(std::cos(angle));
    }
    return out;
}

// Read three times an octave at every height: a plain pointer, so that builds which check every
// std::array subscript (the sanitized ones) do not pay for it on each read.
const std::array<float, 256> gradient_table = make_gradients();
const float* const gradients = gradient_table.data();

inline float gradient_dot(std::int32_t seed, std::uint32_t x_primed, std::uint32_t y_primed, float dx, float dy) {
    std::uint32_t hash = (static_cast<std::uint32_t>(seed) ^ x_primed ^ y_primed) * 0x27d4eb2du;
    // Arithmetic shift as on a signed int; only bits 1 to 7 survive the mask anyway.
    hash ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(hash) >> 15);
    const std::uint32_t index = hash & (127u << 1);
    return dx * gradients[index] + dy * gradients[index | 1u];
}

}  // namespace

std::int32_t lattice_floor(float f) {
    // Strictly between these, a truncation and a negative one's step down both stay in range.
    constexpr float below = -2147483648.0f;
    constexpr float above = 2147483648.0f;
    if (!(f > below && f < above)) {
        if (f > 0.0f) return INT32_MAX;
        return f < 0.0f ? INT32_MIN : 0;
    }
    // The lattice cell of -2.0 is -3 (with an offset of 1).
    const auto t = static_cast<std::int32_t>(f);
    return f >= 0.0f ? t : t - 1;
}

void simplex_fbm::set_octaves(std::int32_t value) {
    octaves_ = std::clamp(value, 1, max_octaves);
    update_bounding();
}

void simplex_fbm::set_gain(float value) {
    gain_ = value;
    update_bounding();
}

void simplex_fbm::update_bounding() {
    const float g = std::fabs(gain_);
    float amp = g;
    float total = 1.0f;
    for (std::int32_t i = 1; i < octaves_; ++i) {
        total += amp;
        amp *= g;
    }
    bounding_ = 1.0f / total;
}

float simplex_fbm::single(std::int32_t seed, float x, float y) {
    const std::int32_t i = lattice_floor(x);
    const std::int32_t j = lattice_floor(y);
    const float xi = x - static_cast<float>(i);
    const float yi = y - static_cast<float>(j);

    const float t = (xi + yi) * unskew;
    const float x0 = xi - t;
    const float y0 = yi - t;

    const std::uint32_t ip = static_cast<std::uint32_t>(i) * prime_x;
    const std::uint32_t jp = static_cast<std::uint32_t>(j) * prime_y;

    float n0 = 0.0f, n1 = 0.0f, n2 = 0.0f;

    const float a = 0.5f - x0 * x0 - y0 * y0;
    if (a > 0.0f) {
        n0 = (a * a) * (a * a) * gradient_dot(seed, ip, jp, x0, y0);
    }

    // The far corner's falloff expressed through a and t.
    constexpr float c_t = 2.0f * (1.0f - 2.0f * unskew) * (1.0f / unskew - 2.0f);
    constexpr float c_0 = -2.0f * (1.0f - 2.0f * unskew) * (1.0f - 2.0f * unskew);
    const float c = c_t * t + (c_0 + a);
    if (c > 0.0f) {
        const float x2 = x0 + (2.0f * unskew - 1.0f);
        const float y2 = y0 + (2.0f * unskew - 1.0f);
        n2 = (c * c) * (c * c) * gradient_dot(seed, ip + prime_x, jp + prime_y, x2, y2);
    }

    if (y0 > x0) {
        const float x1 = x0 + unskew;
        const float y1 = y0 + (unskew - 1.0f);
        const float b = 0.5f - x1 * x1 - y1 * y1;
        if (b > 0.0f) {
            n1 = (b * b) * (b * b) * gradient_dot(seed, ip, jp + prime_y, x1, y1);
        }
    } else {
        const float x1 = x0 + (unskew - 1.0f);
        const float y1 = y0 + unskew;
        const float b = 0.5f - x1 * x1 - y1 * y1;
        if (b > 0.0f) {
            n1 = (b * b) * (b * b) * gradient_dot(seed, ip + prime_x, jp, x1, y1);
        }
    }
    return (n0 + n1 + n2) * 99.83685446303647f;
}

float simplex_fbm::get(float x, float y) const {
    x *= frequency_;
    y *= frequency_;
    const float t = (x + y) * skew;
    x += t;
    y += t;

    // Weighted strength is 0, so the amplitude only follows the gain.
    std::int32_t seed = seed_;
    float sum = 0.0f;
    float amp = bounding_;
    for (std::int32_t i = 0; i < octaves_; ++i) {
        sum += single(seed, x, y) * amp;
        // Seeds wrap like a 32-bit int.
        seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) + 1u);
        x *= lacunarity_;
        y *= lacunarity_;
        amp *= gain_;
    }
    return sum;
}

}  // namespace orv
