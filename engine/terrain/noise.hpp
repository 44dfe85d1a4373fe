#pragma once
// 2D OpenSimplex2 gradient noise with an FBm fractal, computed in float. Terrain heights of a
// generated level are stored only as these settings, so the numbers must not drift: the lattice
// skew, hashing, gradient table and fractal bounding follow the FastNoiseLite conventions.
#include <cstdint>

namespace orv {

// The lattice cell of a noise coordinate: truncation, minus one for every negative value (whole
// numbers included), which is what stored levels were generated with. A coordinate past the
// 32-bit range (a huge frequency, a lacunarity that overflows) holds at its ends and NaN gives 0,
// so the conversion is always defined.
std::int32_t lattice_floor(float f);

class simplex_fbm {
public:
    // Octaves past this change nothing a terrain shows. At the default gain (0.5) the 33rd weighs
    // 2^-32 of the first, far below float's 24-bit precision of the sum; at the default lacunarity
    // (2) its coordinates are 2^32 times the first's, past the 32-bit lattice range. Every octave
    // costs a noise sample at every height, so none past it are run.
    static constexpr std::int32_t max_octaves = 32;

    simplex_fbm() { update_bounding(); }

    void set_seed(std::int32_t value) { seed_ = value; }
    void set_frequency(float value) { frequency_ = value; }
    // Values below 1 count as 1, values above max_octaves as max_octaves.
    void set_octaves(std::int32_t value);
    void set_lacunarity(float value) { lacunarity_ = value; }
    void set_gain(float value);

    std::int32_t seed() const { return seed_; }
    float frequency() const { return frequency_; }
    std::int32_t octaves() const { return octaves_; }
    float lacunarity() const { return lacunarity_; }
    float gain() const { return gain_; }

    // Fractal sum at (x, y) in input units; the frequency is applied here. Roughly in [-1, 1].
    float get(float x, float y) const;

    // One octave of plain OpenSimplex2 at already skewed coordinates.
    static float single(std::int32_t seed, float x, float y);

private:
    void update_bounding();

    std::int32_t seed_ = 1337;
    float frequency_ = 0.01f;
    std::int32_t octaves_ = 3;
    float lacunarity_ = 2.0f;
    float gain_ = 0.5f;
    float bounding_ = 1.0f;
};

}  // namespace orv
