#pragma once
// Height-field ground: a square of side `size` centred on the node's position, `resolution`
// cells per side, drawn as one mesh. Heights come from a grid of samples or from a function
// of the local position (usually noise); colours from a checker or height layers, a cliff
// tint and paint layers, some of them textured through splat maps. The game asks it for
// heights, normals, slopes and picking hits, and it can scatter props over itself.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"

namespace orv {

class model;
class texture;
struct ray;

// Noise settings of a generated ground; the level file's "noise" object uses the same keys.
struct terrain_noise {
    std::int32_t seed = 1337;
    float frequency = 0.02f;  // per world unit
    std::int32_t octaves = 4; // below 1 counts as 1, above simplex_fbm::max_octaves as that
    float lacunarity = 2.0f;
    float gain = 0.5f;
    float amplitude = 6.0f;
    float flat_radius = 0.0f;   // flat disc around the centre; 0 or less = none
    float flat_falloff = 12.0f; // ramp from the disc to full height
    float edge_falloff = 0.0f;  // ramp down to 0 at the square's border; 0 or less = none
};

// Height-colour layer: `color` is reached at local height `height`.
struct terrain_layer {
    float height = 0.0f;
    glm::vec3 color{0.0f};
};

struct terrain_paint_layer {
    std::string name = "layer";
    glm::vec3 color{0.5f};  // blended into the vertex colour when the layer has no texture
    std::string texture;    // loaded by the level builder and handed over separately
    float tiling = 24.0f;
};

struct terrain_scatter {
    std::uint32_t seed = 0;
    std::int32_t count = 0;
    float max_slope = 35.0f;  // degrees
    float min_height = -1.0e30f;
    float max_height = 1.0e30f;
    float clear_radius = 0.0f;
    float edge_margin = 0.0f;  // negative: ignored
    float min_scale = 1.0f;
    float max_scale = 1.0f;
    bool random_yaw = true;
    bool align_to_ground = false;
    std::int32_t attempts = 8;  // 0 or less counts as 1
};

using terrain_height_function = std::function<float(float x, float z)>;

// Height at a local position from the noise settings: amplitude times the fractal noise, held
// at 0 inside the flat disc and eased down to 0 at the square's border.
terrain_height_function make_noise_height(const terrain_noise& settings, float half_size);

class terrain_3d : public mesh_instance_3d {
public:
    // Brush modes of `sculpt`.
    static constexpr std::int32_t sculpt_raise = 0;
    static constexpr std::int32_t sculpt_lower = 1;
    static constexpr std::int32_t sculpt_smooth = 2;
    static constexpr std::int32_t sculpt_flatten = 3;

    // Grid cells per side at most: (4096 + 1)^2 samples already make a mesh of over a gigabyte.
    static constexpr std::int32_t max_resolution = 4096;
    // The resolution a terrain keeps: at least 1, at most max_resolution (with a yellow line).
    static std::int32_t clamp_resolution(std::int32_t resolution);

    // Needs the GL context: the constructor already builds the (flat checker) mesh. The
    // resolution is clamped as clamp_resolution says.
    terrain_3d(float size, std::int32_t resolution);
    // The same terrain with its mesh kept on the CPU alone (see mesh_3d): heights, queries, mesh
    // lists and colour map without a GL context. It is never drawn.
    terrain_3d(float size, std::int32_t resolution, cpu_only_t);
    ~terrain_3d() override;

    // Uploads the splat maps when the paint changed; drawing then only records.
    void prepare(render_resources& resources) override;
    void set_scene(std::shared_ptr<scene_3d> value) override;
    void push_extra_uniforms(command_list& list, const render_context& context) override;

    float size() const { return size_; }
    std::int32_t resolution() const { return resolution_; }
    std::int32_t samples() const { return resolution_ + 1; }
    const std::vector<float>& heights() const { return heights_; }
    bool has_heights() const { return !heights_.empty(); }
    const terrain_noise& noise() const { return noise_; }
    bool has_noise() const { return has_noise_; }
    bool has_height_source() const { return static_cast<bool>(height_function_) || !heights_.empty(); }
    float bounds_radius() const { return bounds_radius_; }
    bool smooth_mesh() const { return smooth_mesh_; }
    bool splats_dirty() const { return splats_dirty_; }
    glm::vec3 checker_first() const { return checker_first_; }
    glm::vec3 checker_second() const { return checker_second_; }

    // Height sources.
    void set_noise(const terrain_noise& settings);
    void set_height_function(terrain_height_function function);
    // Accepted only with exactly samples() squared values.
    bool set_heights(std::vector<float> values);
    // Samples the height function into the grid (zeros without one); the mesh is left as it is.
    void bake_heights();
    void clear_heights();
    void set_checker(const glm::vec3& first, const glm::vec3& second);
    void set_bounds_radius(float radius);

    // Queries; x and z are world coordinates unless the name says local. Only the node's
    // position is taken into account, not its rotation or scale.
    float grid_height(float x, float z) const;
    float local_height(float x, float z) const;
    glm::vec3 local_normal(float x, float z) const;
    float height_at(float x, float z) const;
    glm::vec3 on_ground(const glm::vec3& p) const;
    glm::vec3 normal_at(float x, float z) const;
    float slope_at(float x, float z) const;  // degrees
    bool contains(float x, float z) const;
    glm::vec3 clamp_to_bounds(const glm::vec3& p) const;
    // First point where the ray passes from above the ground to below it, inside the square.
    // `out` is written only on success.
    bool ray_hit(const ray& r, glm::vec3& out) const;

    // Mesh and sculpting.
    void rebuild_mesh();
    void update_mesh_region(std::int32_t first_column, std::int32_t last_column, std::int32_t first_row,
                            std::int32_t last_row);
    bool sculpt(const glm::vec3& centre, float radius, float strength, std::int32_t mode, float factor,
                float target);

    // Surface: height layers, cliff tint, textures and paint.
    void set_layers(std::vector<terrain_layer> values);
    const std::vector<terrain_layer>& layers() const { return layers_; }
    void set_cliff(const glm::vec3& color, float angle, float blend);
    void clear_cliff();
    bool cliff_enabled() const { return cliff_enabled_; }
    glm::vec3 cliff_colour() const { return cliff_colour_; }
    float cliff_angle() const { return cliff_angle_; }
    float cliff_blend() const { return cliff_blend_; }
    void set_base_texture(std::shared_ptr<texture> tex, float tiling);
    std::shared_ptr<texture> base_texture() const { return base_texture_; }
    float base_tiling() const { return base_tiling_; }
    void set_paint_layers(std::vector<terrain_paint_layer> values);
    const std::vector<terrain_paint_layer>& paint_layers() const { return paint_layers_; }
    bool set_paint_weights(std::vector<std::uint8_t> values);
    const std::vector<std::uint8_t>& paint_weights() const { return paint_weights_; }
    bool has_paint_weights() const { return !paint_weights_.empty(); }
    // Slots 0 to 7; others are ignored.
    void set_paint_texture(std::uint32_t index, std::shared_ptr<texture> tex);
    std::shared_ptr<texture> paint_texture(std::uint32_t index) const;
    std::size_t paint_index(std::int32_t column, std::int32_t row) const;

    glm::vec3 height_colour(std::int32_t column, std::int32_t row, float height, const glm::vec3& normal) const;
    glm::vec3 blend_paint(std::int32_t column, std::int32_t row, glm::vec3 colour, bool skip_textured) const;
    glm::vec3 vertex_colour(std::int32_t column, std::int32_t row, float height, const glm::vec3& normal) const;
    bool paint(const glm::vec3& centre, float radius, std::int32_t layer, float strength, float factor, bool erase);
    std::int32_t paint_layer_at(float x, float z) const;
    void rebuild_splats();
    std::shared_ptr<texture> splat_texture(std::uint32_t index);
    // RGBA image seen from above, size by size pixels (size clamped to [16, 1024]).
    std::vector<std::uint8_t> colour_map(std::int32_t size) const;

    // Scatter of props.
    using prop_factory = std::function<std::shared_ptr<object_3d>(std::int32_t index)>;
    std::vector<std::shared_ptr<object_3d>> scatter(const std::shared_ptr<model>& prop_model,
                                                    const terrain_scatter& settings);
    std::vector<std::shared_ptr<object_3d>> scatter_with(const prop_factory& factory,
                                                         const terrain_scatter& settings);
    void place_on_ground(const std::shared_ptr<object_3d>& prop, const glm::vec3& position);
    void add_scattered(const std::shared_ptr<object_3d>& prop);
    void clear_scatter();
    const std::vector<std::shared_ptr<object_3d>>& scattered() const { return scattered_; }

private:
    float cell() const { return size_ / static_cast<float>(resolution_); }
    float half() const { return size_ * 0.5f; }
    // Inclusive sample range touched by a brush of `radius` around local coordinate `centre`;
    // false when it is empty.
    bool brush_range(float centre, float radius, std::int32_t& first, std::int32_t& last) const;
    vertex smooth_vertex(std::int32_t column, std::int32_t row) const;
    // Height and normal of a sample: from the mesh while it was built from the current height
    // source, else worked out.
    struct shape_sample {
        float height = 0.0f;
        glm::vec3 normal{0.0f, 1.0f, 0.0f};
    };
    shape_sample sample_shape(std::int32_t column, std::int32_t row) const;
    // Every sample's, row by row; empty when the mesh no longer shows the height source.
    std::vector<shape_sample> built_shape() const;
    // Vertices per grid sample: two on a two-colour checker, else one.
    std::size_t vertex_slots() const;
    // `shape`, when not empty, gives every sample's height and normal instead of the height source.
    void build_checker(std::vector<vertex>& vertices, std::size_t slots, const std::vector<shape_sample>& shape) const;
    void build_smooth(std::vector<vertex>& vertices, const std::vector<shape_sample>& shape) const;
    void build_indices(std::vector<std::uint32_t>& indices, std::size_t slots) const;

    float size_;
    std::int32_t resolution_;
    glm::vec3 checker_first_{0.42f, 0.44f, 0.38f};
    glm::vec3 checker_second_{0.33f, 0.35f, 0.30f};
    std::vector<terrain_layer> layers_;
    bool cliff_enabled_ = false;
    glm::vec3 cliff_colour_{0.40f, 0.38f, 0.35f};
    float cliff_angle_ = 38.0f;
    float cliff_blend_ = 12.0f;
    terrain_height_function height_function_;
    std::vector<float> heights_;
    std::vector<terrain_paint_layer> paint_layers_;
    std::vector<std::uint8_t> paint_weights_;
    std::shared_ptr<texture> base_texture_;
    std::array<std::shared_ptr<texture>, 8> paint_textures_;
    std::array<std::shared_ptr<texture>, 2> splat_textures_;
    float base_tiling_ = 24.0f;
    float bounds_radius_ = 0.0f;
    bool splats_dirty_ = true;
    bool smooth_mesh_ = false;
    std::size_t mesh_slots_ = 0;  // of the mesh's triangles; 0 before the first
    // The mesh's positions and normals are those of the current height source: a rebuild for the
    // look alone (colours, layers, paint, textures) takes them over instead of sampling again.
    bool shape_built_ = false;
    bool cpu_only_ = false;
    terrain_noise noise_;
    bool has_noise_ = false;
    std::vector<std::shared_ptr<object_3d>> scattered_;
};

}  // namespace orv
