/*
 * Builds one side of a stone wall into a single mesh builder: curtain sections with merlons, round
 * towers at even spacing, and a gate with two taller towers where the side has one. Curtain,
 * towers and gate each take their ground height at their own spot and start 8 units below it, so
 * the wall steps with the terrain without gaps. Colours vary a little by position, the same on
 * each build.
 */
#include <cmath>

#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/horizon_wall.hpp"

namespace quillmere {

namespace {

const glm::vec3 stone(0.46f, 0.45f, 0.47f);
// The stone colour times 1.05, as top faces are a little lighter; the cap colour of the gate
// towers' parapets is dark_stone times 1.05 in the same way.
const glm::vec3 stone_cap(0.483f, 0.4725f, 0.4935f);
const glm::vec3 dark_stone(0.36f, 0.35f, 0.38f);
const glm::vec3 roof_blue(0.12f, 0.2f, 0.48f);
const glm::vec3 gold(0.86f, 0.68f, 0.3f);
const glm::vec3 stone_iron(0.16f, 0.15f, 0.14f);

// A pole across the side standing at `foot` and a double-sided pennant from its top `a`.
void pennant(flat_mesh_builder& b, const wall_frame& f, const glm::vec3& foot, float pole, const glm::vec3& a, float along,
             float tip, float drop_tip, float drop_base, const glm::vec3& colour) {
    b.add_box(foot, glm::vec3(f.d.z, 0.0f, -f.d.x), 0.5f, 0.5f, pole, stone_iron);
    // Runs from the pole's top `a` along the side, then down to the tip and back to the pole, at
    // drop_tip and drop_base below the top.
    b.add_double_sided({a, a + along * f.d, a + tip * f.d - glm::vec3(0.0f, drop_tip, 0.0f), a - glm::vec3(0.0f, drop_base, 0.0f)},
                       colour);
}

// A round body with a cap, a wider parapet with a cap and a conical roof.
void round_tower(flat_mesh_builder& b, const glm::vec3& p, float bottom, float top, int segments, const glm::vec3& body,
                 const glm::vec3& body_cap, const glm::vec3& parapet, const glm::vec3& parapet_cap, float parapet_height,
                 float roof_radius, float roof_start, float roof_height) {
    b.add_prism(p, 9.0f, bottom, top, segments, 0.0f, body, 0.94f);
    // The inner point lies below the cap, which is what turns the cap's faces upward.
    b.add_cap(p, 9.0f, top, glm::vec3(p.x, (bottom + top) * 0.5f, p.z), segments, 0.0f, body_cap);
    const float crown = top + parapet_height;
    b.add_prism(p, 10.0f, top, crown, segments, 0.0f, parapet, 0.94f);
    b.add_cap(p, 10.0f, crown, glm::vec3(p.x, (top + crown) * 0.5f, p.z), segments, 0.0f, parapet_cap);
    b.add_cone(p, roof_radius, crown, roof_height, segments, roof_start, roof_blue, 0.9f);
}

}  // namespace

void build_stone_wall_side(const level_horizon_wall& settings, orv::terrain_3d& terrain, const wall_side& side,
                           const glm::vec3& /*origin*/, flat_mesh_builder& b) {
    const float h = settings.height;
    const float length = side.length();

    // Curtain wall: overlapping sections with two merlons each on the inner half of the top.
    if (length > 0.0f) {
        for (int k = 0; 8.0f * static_cast<float>(k) < length; ++k) {
            // Sections of 8.6 at steps of 8 overlap by 0.6, which hides the joints. The last
            // centre is held at the side's end.
            const float s = std::min(8.0f * static_cast<float>(k) + 4.0f, length);
            if (side.gate_near(s, 14.0f)) continue;
            const wall_frame f = wall_frame_at(side, terrain, s);
            const float shade = 0.95f + 0.1f * wall_hash(f.p.x, f.p.z);
            b.add_box(glm::vec3(f.p.x, f.g - 8.0f, f.p.z), f.d, 8.6f, 5.0f, 8.0f + h, stone * shade);
            for (const float a : {-2.9f, 1.5f}) {
                // The wall is 5 thick and a merlon 1.2, so a shift of 1.9 puts its face flush with
                // the inner face at 2.5.
                b.add_box(glm::vec3(f.p.x, f.g + h, f.p.z) + a * f.d + 1.9f * f.n, f.d, 2.2f, 1.2f, 2.42f, stone);
            }
        }
    }

    // Rounded to whole gaps, at least one as it divides below, so the towers share the length
    // evenly from end to end.
    const int count = std::max(1, static_cast<int>(std::round(length / settings.tower_every)));
    for (int i = 0; i <= count; ++i) {
        const float s = static_cast<float>(i) * length / static_cast<float>(count);
        if (side.gate_near(s, 24.0f)) continue;
        const wall_frame f = wall_frame_at(side, terrain, s);
        const float shade = 0.95f + 0.1f * wall_hash(f.p.z, f.p.x);
        const float bottom = f.g - 8.0f;
        const float top = bottom + 8.0f + 1.6f * h;
        // The roof starts at 15 degrees, half of a 30 degree segment, so its corners fall over the
        // middle of the tower's faces. The gate towers do the same with 180 / 14.
        round_tower(b, f.p, bottom, top, 12, dark_stone * shade, dark_stone * shade * 1.05f, stone, stone_cap, 2.5f, 10.6f,
                    15.0f, 13.0f);
        if (i % 2 == 0) {
            // The roof ends at 2.5 + 13 = 15.5 above top, so a pole from 15 has its foot inside
            // the tip. Every second tower has a pennant, gold on 0, 4, 8 and blue on 2, 6.
            pennant(b, f, glm::vec3(f.p.x, top + 15.0f, f.p.z), 6.0f, glm::vec3(f.p.x, top + 21.0f, f.p.z), 5.0f, 4.0f, 1.5f,
                    2.75f, i % 4 == 0 ? gold : roof_blue);
        }
    }

    // A side without a gate has a negative gate_at and is finished here.
    if (side.gate_at < 0.0f) return;
    const float g_at = side.gate_at;
    for (const float s : {g_at - 17.0f, g_at + 17.0f}) {
        const wall_frame f = wall_frame_at(side, terrain, s);
        const float bottom = f.g - 8.0f;
        const float top = bottom + 8.0f + 1.9f * h;
        round_tower(b, f.p, bottom, top, 14, stone, stone_cap, dark_stone, glm::vec3(0.378f, 0.3675f, 0.399f), 3.0f, 11.0f,
                    180.0f / 14.0f, 17.0f);
        pennant(b, f, glm::vec3(f.p.x, top + 20.0f, f.p.z), 8.0f, glm::vec3(f.p.x, top + 28.0f, f.p.z), 7.0f, 5.6f, 2.1f, 3.85f,
                gold);
    }
    const wall_frame f = wall_frame_at(side, terrain, g_at);
    // The dark gate fills up to 0.62 of the wall height and the stone block above goes on to 1.25:
    // 12.4 and 25 for height 20. At 28 and 30 long, both run into the towers centred 17 away, so
    // no gap shows.
    b.add_box(glm::vec3(f.p.x, f.g - 8.0f, f.p.z) + 0.5f * f.n, f.d, 28.0f, 4.0f, 8.0f + 0.62f * h, glm::vec3(0.09f, 0.07f, 0.06f));
    b.add_box(glm::vec3(f.p.x, f.g + 0.62f * h, f.p.z), f.d, 30.0f, 7.0f, 1.25f * h - 0.62f * h, stone);
}

}  // namespace quillmere
