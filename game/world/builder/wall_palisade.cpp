/*
 * Builds one side of a wooden palisade: a row of stakes, iron rails on their inner face,
 * watchtowers at even spacing and, where the side has one, a gate between two larger towers. Each
 * piece asks wall_frame_at for its own ground height, so the wall follows the terrain, and stakes,
 * towers and gate start 8 units below ground so slopes leave no gap. Flames go to the glow builder
 * and the rest to the lit one.
 */
#include <cmath>

#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/horizon_wall.hpp"

namespace quillmere {

namespace {

const glm::vec3 palisade_iron(0.16f, 0.15f, 0.14f);

class palisade_side {
public:
    // Keeps references to the terrain, the side and both builders, so it must not outlive them; it
    // is meant to be built and used within one call.
    palisade_side(const level_horizon_wall& settings, const orv::terrain_3d& terrain, const wall_side& side,
                  flat_mesh_builder& lit, flat_mesh_builder& glow)
        : h_(settings.height), tower_every_(settings.tower_every), terrain_(terrain), side_(side), lit_(lit), glow_(glow),
          length_(side.length()) {}

    void build() {
        stakes();
        rails();
        towers();
        gate();
    }

private:
    void stakes() {
        // Written as a negation so that a NaN length also leaves the side empty.
        if (!(length_ > 0.0f)) return;
        float t = 0.0f;
        for (;;) {
            // Passes over the gate in the same 1.35 steps as the stakes, so the spacing carries on
            // beyond it. The length has to be checked in here too, or a gate near the end would
            // let a stake stand past it.
            while (side_.gate_near(t, 12.0f)) {
                t += 1.35f;
                if (t >= length_) return;
            }
            stake(t);
            t += 1.35f;
            if (!(t < length_)) return;
        }
    }

    void stake(float t) {
        const wall_frame f = wall_frame_at(side_, terrain_, t);
        // Two numbers from the same spot, with the arguments swapped. They depend on position
        // alone, so a rebuild gives the same stakes.
        const float r1 = wall_hash(f.p.x, f.p.z);
        const float r2 = wall_hash(f.p.z, f.p.x);
        const float shade = 0.9f + 0.2f * r2;
        const glm::vec3 colour = (r1 > 0.5f ? glm::vec3(0.3f, 0.21f, 0.14f) : glm::vec3(0.2f, 0.14f, 0.1f)) * shade;
        const float bottom = f.g - 8.0f;
        // The 8 units sunk below ground are added back, so a stake shows 0.78 to 1 times the wall
        // height: 17.8 for height 20 and r1 = 0.5.
        const float top = bottom + (0.78f + 0.22f * r1) * h_ + 8.0f;
        lit_.add_prism(f.p, 0.7f, bottom, top, 4, 0.0f, colour, 0.94f);
        lit_.add_cone(f.p, 0.72f, top, 1.4f * r1 + 2.4f, 4, 45.0f, colour, 0.9f);
    }

    void rails() {
        for (int k = 0; 8.0f * static_cast<float>(k) < length_; ++k) {
            // Sections are 8 apart and 8.4 long, so neighbours overlap. The last centre is held at
            // the end: a side of 20 has centres at 4, 12 and 20.
            const float s = std::min(8.0f * static_cast<float>(k) + 4.0f, length_);
            if (side_.gate_near(s, 14.0f)) continue;
            const wall_frame f = wall_frame_at(side_, terrain_, s);
            const glm::vec3 c = glm::vec3(f.p.x, f.g, f.p.z) + 0.9f * f.n;
            lit_.add_box(c + glm::vec3(0.0f, 0.28f * h_, 0.0f), f.d, 8.4f, 0.8f, 1.2f, palisade_iron);
            lit_.add_box(c + glm::vec3(0.0f, 0.62f * h_, 0.0f), f.d, 8.4f, 0.8f, 1.2f, palisade_iron);
        }
    }

    void towers() {
        // Rounds to whole gaps and then spreads them evenly: length 200 with a tower every 60
        // gives 3 gaps of 66.7 and towers at both ends. At least one gap is kept, as the count is
        // a divisor below.
        const int count = std::max(1, static_cast<int>(std::round(length_ / tower_every_)));
        for (int i = 0; i <= count; ++i) {
            const float s = static_cast<float>(i) * length_ / static_cast<float>(count);
            // Leaves room for the gate's own towers, which stand 18 to either side.
            if (side_.gate_near(s, 24.0f)) continue;
            watchtower(s, 1.0f, i % 2 == 1);
        }
    }

    void gate() {
        // A negative gate_at means the side has no gate.
        if (side_.gate_at < 0.0f) return;
        const float g_at = side_.gate_at;
        watchtower(g_at - 18.0f, 1.3f, true);
        watchtower(g_at + 18.0f, 1.3f, true);
        const wall_frame f = wall_frame_at(side_, terrain_, g_at);
        // The box starts 8 below ground, so its top is 0.7 of the wall height above it.
        lit_.add_box(glm::vec3(f.p.x, f.g - 8.0f, f.p.z) + 0.5f * f.n, f.d, 24.0f, 3.0f, 0.7f * h_ + 8.0f,
                     glm::vec3(0.09f, 0.07f, 0.06f));
        const float lintel = f.g + 0.95f * h_;
        lit_.add_box(glm::vec3(f.p.x, lintel, f.p.z), f.d, 28.0f, 2.5f, 2.5f, palisade_iron);
        // Nine spikes 3 apart, from -12 to 12 along the lintel of 28.
        for (int k = -4; k <= 4; ++k) {
            const glm::vec3 base = glm::vec3(f.p.x, lintel + 2.5f, f.p.z) + (3.0f * static_cast<float>(k)) * f.d;
            lit_.add_cone(base, 0.7f, base.y, 4.5f, 4, 45.0f, palisade_iron, 0.9f);
        }
    }

    // Stacks a tower from the ground up, each part starting where the last one ends; b scales its
    // widths and most heights. For height 20 and b = 1 the post ends at 32 above ground, the
    // platform at 33.8 and the pole at 40.8, with a drum and cap above.
    void watchtower(float s, float b, bool banner) {
        const wall_frame f = wall_frame_at(side_, terrain_, s);
        const float bottom = f.g - 8.0f;
        const float post = 8.0f + 1.6f * h_ * b;
        const float y1 = bottom + post;
        const float y2 = y1 + 1.8f;
        lit_.add_box(glm::vec3(f.p.x, bottom, f.p.z), f.d, 9.0f * b, 9.0f * b, post, glm::vec3(0.2f, 0.14f, 0.1f));
        lit_.add_box(glm::vec3(f.p.x, y1, f.p.z), f.d, 9.0f * b + 3.0f, 9.0f * b + 3.0f, 1.8f, palisade_iron);
        // Half a unit inside the platform's edge, so the corner spikes stand on it.
        const float e = (9.0f * b + 2.0f) / 2.0f;
        for (const auto& [a, c] : {std::pair{-e, -e}, std::pair{e, -e}, std::pair{-e, e}, std::pair{e, e}}) {
            const glm::vec3 base = glm::vec3(f.p.x, y2, f.p.z) + a * f.d + c * f.n;
            lit_.add_cone(base, 0.8f * b, y2, 6.0f * b, 4, 45.0f, palisade_iron, 0.9f);
        }
        lit_.add_box(glm::vec3(f.p.x, y2, f.p.z), f.d, 0.6f, 0.6f, 7.0f * b, glm::vec3(0.3f, 0.21f, 0.14f));
        const float y3 = y2 + 7.0f * b;
        lit_.add_prism(f.p, 1.2f * b, y3, y3 + 1.6f * b, 6, 0.0f, glm::vec3(0.84f, 0.8f, 0.68f), 0.94f);
        lit_.add_cap(f.p, 1.2f * b, y3 + 1.6f * b, glm::vec3(f.p.x, y3 + 0.8f * b, f.p.z), 6, 0.0f,
                     glm::vec3(0.882f, 0.84f, 0.714f));
        for (int j = 0; j < 3; ++j) {
            // Three flames side by side, moved towards the inside of the ring; the middle one is
            // taller and paler.
            const glm::vec3 base = glm::vec3(f.p.x, y2, f.p.z) + (static_cast<float>(j - 1) * 2.2f * b) * f.d + 1.5f * b * f.n;
            const bool middle = j == 1;
            glow_.add_cone(base, 1.6f * b, y2, (middle ? 7.0f : 5.0f) * b, 5, 36.0f,
                           middle ? glm::vec3(1.0f, 0.85f, 0.45f) : glm::vec3(1.0f, 0.55f, 0.18f), 0.9f);
        }
        if (banner) {
            // The post is 9 * b wide, so 4.5 * b reaches its inner face and the extra 0.2 keeps
            // the cloth from lying in the same plane.
            const glm::vec3 c = glm::vec3(f.p.x, y1 - 2.0f, f.p.z) + (4.5f * b + 0.2f) * f.n;
            const glm::vec3 down(0.0f, 0.45f * 1.6f * h_ * b, 0.0f);
            const glm::vec3 half = 2.7f * b * f.d;
            lit_.add_double_sided({c - half, c + half, c + half - down, c - half - down}, glm::vec3(0.62f, 0.1f, 0.07f));
        }
    }

    float h_;
    float tower_every_;
    const orv::terrain_3d& terrain_;
    const wall_side& side_;
    flat_mesh_builder& lit_;
    flat_mesh_builder& glow_;
    float length_;
};

}  // namespace

void build_palisade_side(const level_horizon_wall& settings, orv::terrain_3d& terrain, const wall_side& side,
                         const glm::vec3& /*origin*/, flat_mesh_builder& lit, flat_mesh_builder& glow) {
    palisade_side(settings, terrain, side, lit, glow).build();
}

}  // namespace quillmere
