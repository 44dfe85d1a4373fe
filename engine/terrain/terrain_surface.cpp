// The look of the terrain: vertex colours from checker or height layers, cliff tint and paint;
// splat maps and shader uniforms for textured paint; the paint brush and the colour map.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/core/numbers.hpp"
#include "engine/render/command_list.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/uniform_names.hpp"
#include "engine/terrain/terrain_3d.hpp"

namespace orv {

namespace {

// Two splat maps of four channels each. The arrays of textures, uniform names and tilings, and the
// loops over two maps, are sized to match, so this number can't change alone. Paint layers from
// index 8 on can exist, but show as flat colour.
constexpr std::size_t max_textured_layers = 8;

// Built once: the uniforms are recorded at every draw.
const std::string u_terrain_base = "u_terrain_base";
const std::string u_terrain_base_enabled = "u_terrain_base_enabled";
const std::string u_terrain_base_tiling = "u_terrain_base_tiling";
const std::string u_terrain_layers_enabled = "u_terrain_layers_enabled";
const std::string u_terrain_layer_tiling = "u_terrain_layer_tiling";
const std::string u_terrain_layer_tiling_b = "u_terrain_layer_tiling_b";
const std::string u_terrain_layer[8] = {"u_terrain_layer_0", "u_terrain_layer_1", "u_terrain_layer_2",
                                        "u_terrain_layer_3", "u_terrain_layer_4", "u_terrain_layer_5",
                                        "u_terrain_layer_6", "u_terrain_layer_7"};
const std::string u_terrain_splat[2] = {"u_terrain_splat", "u_terrain_splat_b"};
const std::string u_terrain_splat_enabled[2] = {"u_terrain_splat_enabled", "u_terrain_splat_b_enabled"};

// Texture units: base on 1, splat maps on 2 and 3, layers on 4 to 11. The ranges must stay
// disjoint, as a draw can bind all of them together.
constexpr std::int32_t base_unit = 1;
constexpr std::int32_t splat_unit = 2;
constexpr std::int32_t first_layer_unit = 4;

}  // namespace

void terrain_3d::set_layers(std::vector<terrain_layer> values) {
    // height_colour depends on this order: it takes the front as the lowest layer, the back as the
    // highest and halves the range between. Layers of equal height may end up in either order.
    std::sort(values.begin(), values.end(),
              [](const terrain_layer& a, const terrain_layer& b) { return a.height < b.height; });
    layers_ = std::move(values);
    rebuild_mesh();
}

void terrain_3d::set_cliff(const glm::vec3& color, float angle, float blend) {
    cliff_enabled_ = true;
    cliff_colour_ = color;
    cliff_angle_ = angle;
    // height_colour divides by twice this value, so it must stay above 0. A NaN blend also ends up
    // as 0.001, because std::max keeps its first argument when the comparison fails.
    cliff_blend_ = std::max(0.001f, blend);
    rebuild_mesh();
}

void terrain_3d::clear_cliff() {
    cliff_enabled_ = false;
    rebuild_mesh();
}

void terrain_3d::set_base_texture(std::shared_ptr<texture> tex, float tiling) {
    base_texture_ = std::move(tex);
    // Written as a comparison so that zero, negative and NaN tilings all end at 0.01.
    base_tiling_ = tiling > 0.01f ? tiling : 0.01f;
    rebuild_mesh();
}

// Weights are stored sample by sample, one byte per layer, so a new layer count changes the stride
// and the grid must be laid out again. Weights follow the slot, not the layer's name: after a
// reorder with the same count, they apply to whatever layer now sits in that slot.
void terrain_3d::set_paint_layers(std::vector<terrain_paint_layer> values) {
    const std::size_t old_count = paint_layers_.size();
    const std::size_t new_count = values.size();
    if (!paint_weights_.empty() && new_count != old_count) {
        const auto n = static_cast<std::size_t>(samples()) * static_cast<std::size_t>(samples());
        std::vector<std::uint8_t> relaid(new_count * n, 0);
        const std::size_t kept = std::min(old_count, new_count);
        // From 2 to 3 layers, sample 5 moves from bytes 10 and 11 to bytes 15 and 16, and byte 17
        // stays 0 for the new layer. With fewer layers the last ones lose their weights; with none
        // the grid becomes empty, which counts as unpainted.
        for (std::size_t s = 0; s < n; ++s) {
            std::copy_n(paint_weights_.begin() + static_cast<std::ptrdiff_t>(s * old_count), kept,
                        relaid.begin() + static_cast<std::ptrdiff_t>(s * new_count));
        }
        paint_weights_ = std::move(relaid);
    }
    paint_layers_ = std::move(values);
    rebuild_mesh();
}

// The layers must be set first, since their count decides the accepted size: 3 layers at
// resolution 4 need 3 * 5 * 5 = 75 bytes. On a mismatch the old weights and the mesh are left
// alone.
bool terrain_3d::set_paint_weights(std::vector<std::uint8_t> values) {
    const auto n = static_cast<std::size_t>(samples()) * static_cast<std::size_t>(samples());
    if (paint_layers_.empty() || values.size() != paint_layers_.size() * n) {
        return false;
    }
    paint_weights_ = std::move(values);
    rebuild_mesh();
    return true;
}

void terrain_3d::set_paint_texture(std::uint32_t index, std::shared_ptr<texture> tex) {
    if (index >= max_textured_layers) {
        return;
    }
    paint_textures_[index] = std::move(tex);
    rebuild_mesh();
}

std::shared_ptr<texture> terrain_3d::paint_texture(std::uint32_t index) const {
    return index < max_textured_layers ? paint_textures_[index] : nullptr;
}

// Gives the sample's first weight; the caller adds the layer index. With 5 samples per side and 3
// layers, column 3 of row 2 starts at (2 * 5 + 3) * 3 = 39. The casts come before the
// multiplication because a large grid with many layers exceeds 32 bits. It checks no bounds and
// uses the current layer count, so the weights must have been laid out for that count.
std::size_t terrain_3d::paint_index(std::int32_t column, std::int32_t row) const {
    return (static_cast<std::size_t>(row) * static_cast<std::size_t>(samples()) + static_cast<std::size_t>(column)) *
           paint_layers_.size();
}

glm::vec3 terrain_3d::height_colour(std::int32_t column, std::int32_t row, float height,
                                    const glm::vec3& normal) const {
    glm::vec3 colour;
    if (layers_.empty()) {
        colour = ((column + row) % 2 == 0) ? checker_first_ : checker_second_;
    } else if (height <= layers_.front().height) {
        colour = layers_.front().color;
    } else if (height >= layers_.back().height) {
        colour = layers_.back().color;
    } else {
        // The first layer after the lowest that is not below the height, else the highest: the
        // layers are sorted, so halving finds it however many a level has.
        std::size_t i = layers_.size() - 1;
        if (!std::isnan(height)) {
            // The search leaves out the last layer, so finding nothing yields that layer as the
            // upper one. With layers at 0, 2 and 6, height 3 gets i = 2: it blends from 2 to 6
            // with t = (3 - 2) / 4 = 0.25.
            const auto found = std::lower_bound(layers_.begin() + 1, layers_.end() - 1, height,
                                                [](const terrain_layer& layer, float h) { return layer.height < h; });
            i = static_cast<std::size_t>(found - layers_.begin());
        }
        const terrain_layer& low = layers_[i - 1];
        const terrain_layer& high = layers_[i];
        // The floor keeps the divisor from getting tiny between layers at almost the same height.
        const float t = std::clamp((height - low.height) / std::max(0.001f, high.height - low.height), 0.0f, 1.0f);
        const float s = smoothstep_unit(t);
        colour = low.color * (1.0f - s) + high.color * s;
    }
    // The tint goes over the layer or checker colour and depends on the slope alone. The ramp
    // spans blend degrees on either side of the angle: with 38 and 12 it starts at 26, is halfway
    // at 38 and complete at 50.
    if (cliff_enabled_) {
        const float slope = std::acos(std::clamp(normal.y, -1.0f, 1.0f)) * radians_to_degrees;
        const float t =
            std::clamp((slope - (cliff_angle_ - cliff_blend_)) / (2.0f * cliff_blend_), 0.0f, 1.0f);
        const float s = smoothstep_unit(t);
        colour = colour * (1.0f - s) + cliff_colour_ * s;
    }
    return colour;
}

// Layers are laid over one another in index order, so a later one covers the earlier: weight 255
// hides everything below it, whatever the other weights are. The weights need not add up to 255.
// Samples outside the grid keep the colour passed in.
glm::vec3 terrain_3d::blend_paint(std::int32_t column, std::int32_t row, glm::vec3 colour, bool skip_textured) const {
    if (paint_weights_.empty() || paint_layers_.empty() || column < 0 || row < 0 || column > resolution_ ||
        row > resolution_) {
        return colour;
    }
    const std::size_t first = paint_index(column, row);
    for (std::size_t l = 0; l < paint_layers_.size(); ++l) {
        // The index test comes first, as paint_textures_ has just eight slots while the layer
        // count has no such limit.
        if (skip_textured && l < max_textured_layers && paint_textures_[l]) {
            continue;
        }
        const float w = static_cast<float>(paint_weights_[first + l]) / 255.0f;
        if (w > 0.0f) {
            colour = colour * (1.0f - w) + paint_layers_[l].color * w;
        }
    }
    return colour;
}

glm::vec3 terrain_3d::vertex_colour(std::int32_t column, std::int32_t row, float height,
                                    const glm::vec3& normal) const {
    // A base texture replaces checker, height layers and cliff tint with plain white. Textured
    // paint layers are skipped below because they reach the shader through the splat maps;
    // untextured ones still tint the vertex.
    const glm::vec3 base = base_texture_ ? glm::vec3(1.0f) : height_colour(column, row, height, normal);
    return blend_paint(column, row, base, true);
}

// Adds to or takes from one layer's weights within a circle, leaving the other layers' weights as
// they are. True means at least one stored byte changed; otherwise the mesh isn't touched. The
// negated comparisons also turn away a NaN radius or factor, and a negative layer is rejected
// before the cast to an unsigned type.
bool terrain_3d::paint(const glm::vec3& centre, float radius, std::int32_t layer, float strength, float factor,
                       bool erase) {
    if (!(radius > 0.0f) || !(factor > 0.0f) || layer < 0 || paint_layers_.empty() ||
        static_cast<std::size_t>(layer) >= paint_layers_.size()) {
        return false;
    }
    const std::size_t count = paint_layers_.size();
    const auto n = static_cast<std::size_t>(samples());
    if (paint_weights_.empty()) {
        // Zero weights leave the colours as they were, so the grid can be created at the first
        // stroke.
        paint_weights_.assign(count * n * n, 0);
    }
    const glm::vec3 origin = position();
    const float x = centre.x - origin.x;
    const float z = centre.z - origin.z;
    std::int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (!brush_range(x, radius, c0, c1) || !brush_range(z, radius, r0, r1)) {
        return false;
    }
    const float step = cell();
    const float h = half();
    bool changed = false;
    for (std::int32_t r = r0; r <= r1; ++r) {
        for (std::int32_t c = c0; c <= c1; ++c) {
            // Sample c lies at c * step - h in local coordinates: with size 100 and resolution 50,
            // column 0 is at -50 and column 25 at 0. The ranges from brush_range form a rectangle,
            // so its corners still have to be tested against the circle.
            const float dx = static_cast<float>(c) * step - h - x;
            const float dz = static_cast<float>(r) * step - h - z;
            const float d = std::sqrt(dx * dx + dz * dz);
            if (!(d < radius)) {
                continue;
            }
            // The change in weight units. Where smoothstep_unit gives 0.5, strength 1 and factor
            // 0.1 make 12.75: a weight of 100 becomes 112 when painting and 87 when erasing, as
            // the fraction is cut off on storing.
            const float delta = smoothstep_unit(1.0f - d / radius) * strength * factor * 255.0f;
            std::uint8_t& weight = paint_weights_[paint_index(c, r) + static_cast<std::size_t>(layer)];
            const float old = static_cast<float>(weight);
            float next = erase ? old - delta : old + delta;
            next = std::clamp(next, 0.0f, 255.0f);
            // std::clamp lets NaN through, and converting NaN to an integer is undefined, so the
            // old weight is kept.
            if (std::isnan(next)) {
                next = old;
            }
            const auto value = static_cast<std::uint8_t>(next);
            if (value != weight) {
                weight = value;
                changed = true;
            }
        }
    }
    if (!changed) {
        return false;
    }
    // Limited to the brush's rectangle, so the cost follows the brush and not the whole grid.
    update_mesh_region(c0, c1, r0, r1);
    return true;
}

// Reads the nearest sample without blending between neighbours. Points outside the square take the
// sample on its border; the result is -1 when nothing is painted there.
std::int32_t terrain_3d::paint_layer_at(float x, float z) const {
    if (paint_weights_.empty() || paint_layers_.empty() || !std::isfinite(x) || !std::isfinite(z)) {
        return -1;
    }
    const glm::vec3 origin = position();
    const float res = static_cast<float>(resolution_);
    const auto nearest = [&](float v) {
        // Clamped while still a float, because converting a value beyond the integer range is
        // undefined. With size 100 and resolution 50, local 3.2 gives 53.2 / 2 = 26.6, so sample
        // 27.
        return static_cast<std::int32_t>(std::clamp(std::round((v + half()) / cell()), 0.0f, res));
    };
    const std::int32_t c = nearest(x - origin.x);
    const std::int32_t r = nearest(z - origin.z);
    const std::size_t first = paint_index(c, r);
    std::int32_t best = -1;
    std::uint8_t best_weight = 0;
    for (std::size_t l = 0; l < paint_layers_.size(); ++l) {
        // The strict comparison starting from 0 ignores unpainted layers and gives a tie to the
        // lower index.
        if (paint_weights_[first + l] > best_weight) {
            best_weight = paint_weights_[first + l];
            best = static_cast<std::int32_t>(l);
        }
    }
    return best;
}

// Packs the weights into up to two RGBA images with one texel per grid sample. Layer l goes to map
// l / 4, channel l % 4: layer 6 is the blue channel of the second map. A map is made only if one
// of its four slots has a texture; otherwise the old one is released.
void terrain_3d::rebuild_splats() {
    splats_dirty_ = false;
    const auto n = static_cast<std::size_t>(samples());
    const std::size_t count = paint_layers_.size();
    for (std::size_t m = 0; m < 2; ++m) {
        bool textured = false;
        for (std::size_t i = 4 * m; i < 4 * m + 4; ++i) {
            textured = textured || static_cast<bool>(paint_textures_[i]);
        }
        if (!textured || paint_weights_.empty() || count == 0) {
            splat_textures_[m].reset();
            continue;
        }
        std::vector<std::uint8_t> pixels(n * n * 4, 0);
        for (std::size_t s = 0; s < n * n; ++s) {
            for (std::size_t channel = 0; channel < 4; ++channel) {
                const std::size_t l = 4 * m + channel;
                // A texture may sit in a slot that has no paint layer; its channel stays 0.
                if (l < count) {
                    pixels[s * 4 + channel] = paint_weights_[s * count + l];
                }
            }
        }
        splat_textures_[m] = std::make_shared<texture>(pixels.data(), samples(), samples(), 4, false,
                                                       texture::filter_nearest);
    }
}

// Rebuilds when the paint is out of date, so a first call after a change can create textures.
std::shared_ptr<texture> terrain_3d::splat_texture(std::uint32_t index) {
    if (splats_dirty_) {
        rebuild_splats();
    }
    return index < 2 ? splat_textures_[index] : nullptr;
}

void terrain_3d::prepare(render_resources& resources) {
    // Has to come before the draw is recorded: push_extra_uniforms reads splat_textures_ as they
    // are and doesn't look at the dirty flag.
    if (splats_dirty_) {
        rebuild_splats();
    }
    mesh_instance_3d::prepare(resources);
}

void terrain_3d::push_extra_uniforms(command_list& list, const render_context&) {
    list.push_float(uniforms::u_terrain_extent, static_cast<float>(resolution_));
    if (base_texture_) {
        list.push_texture(base_texture_, base_unit);
        list.push_int(u_terrain_base, base_unit);
        list.push_int(u_terrain_base_enabled, 1);
        list.push_float(u_terrain_base_tiling, base_tiling_);
    } else {
        // The off switches are sent explicitly, here and for the splat maps, because a GL program
        // keeps its uniform values from one draw to the next.
        list.push_int(u_terrain_base_enabled, 0);
    }
    float tilings[8] = {24.0f, 24.0f, 24.0f, 24.0f, 24.0f, 24.0f, 24.0f, 24.0f};
    std::int32_t mask = 0;
    for (std::size_t i = 0; i < max_textured_layers; ++i) {
        if (!paint_textures_[i]) {
            continue;
        }
        const auto unit = first_layer_unit + static_cast<std::int32_t>(i);
        list.push_texture(paint_textures_[i], unit);
        list.push_int(u_terrain_layer[i], unit);
        // One bit per textured slot: textures in slots 0 and 5 give 1 + 32 = 33.
        mask |= 1 << i;
        if (i < paint_layers_.size()) {
            const float tiling = paint_layers_[i].tiling;
            tilings[i] = tiling > 0.01f ? tiling : 0.01f;
        }
    }
    list.push_int(u_terrain_layers_enabled, mask);
    list.push_vec4(u_terrain_layer_tiling, glm::vec4(tilings[0], tilings[1], tilings[2], tilings[3]));
    list.push_vec4(u_terrain_layer_tiling_b, glm::vec4(tilings[4], tilings[5], tilings[6], tilings[7]));
    for (std::size_t m = 0; m < 2; ++m) {
        // Picks the map's four bits, the shift binding tighter than the mask. For 33 the first map
        // sees 1 and the second 2, so both are in use.
        const bool used = (mask >> (4 * m) & 0xF) != 0;
        if (splat_textures_[m] && used) {
            const auto unit = splat_unit + static_cast<std::int32_t>(m);
            list.push_texture(splat_textures_[m], unit);
            list.push_int(u_terrain_splat[m], unit);
            list.push_int(u_terrain_splat_enabled[m], 1);
        } else {
            list.push_int(u_terrain_splat_enabled[m], 0);
        }
    }
}

// Works on the CPU from heights, layers and weights. Textures are not read: textured paint appears
// in its layer's flat colour, and the ground below it in checker or height colours even when a
// base texture is set.
std::vector<std::uint8_t> terrain_3d::colour_map(std::int32_t size) const {
    const std::int32_t side = std::clamp(size, 16, 1024);
    const auto s = static_cast<std::size_t>(side);
    std::vector<std::uint8_t> out(s * s * 4);
    const std::int64_t n = samples();
    const auto sample_of = [&](std::int64_t p) {
        // Spreads the samples evenly over the pixels. At 64 pixels and 17 samples, pixels 0 to 3
        // show sample 0, pixel 4 shows sample 1 and pixel 63 sample 16. With more samples than
        // pixels some are passed over.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(p * n / side, 0, resolution_));
    };
    // Neighbouring pixels often fall on one sample: a row of pixels is copied when its sample row
    // is the one before, a pixel when its sample is the one to its left.
    std::int32_t last_row = -1;
    for (std::int32_t py = 0; py < side; ++py) {
        std::uint8_t* row = &out[static_cast<std::size_t>(py) * s * 4];
        const std::int32_t r = sample_of(py);
        if (r == last_row) {
            std::copy_n(row - s * 4, s * 4, row);
            continue;
        }
        last_row = r;
        std::int32_t last_column = -1;
        for (std::int32_t px = 0; px < side; ++px) {
            std::uint8_t* pixel = row + static_cast<std::size_t>(px) * 4;
            const std::int32_t c = sample_of(px);
            if (c == last_column) {
                std::copy_n(pixel - 4, 4, pixel);
                continue;
            }
            last_column = c;
            const shape_sample at = sample_shape(c, r);
            glm::vec3 colour = blend_paint(c, r, height_colour(c, r, at.height, at.normal), false);
            // Simple shading by steepness: level ground keeps its full colour, a normal with y =
            // 0.5 gets 0.81 of it and a vertical face 0.62.
            colour *= 0.38f * at.normal.y + 0.62f;
            for (int channel = 0; channel < 3; ++channel) {
                const float v = colour[channel];
                // NaN (from a height function gone wrong) becomes black.
                pixel[channel] = static_cast<std::uint8_t>((v > 0.0f ? std::min(v, 1.0f) : 0.0f) * 255.0f);
            }
            pixel[3] = 255;
        }
    }
    return out;
}

}  // namespace orv
