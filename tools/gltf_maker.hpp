#pragma once
// Small glTF and binary glTF files made by code, for tests, benchmarks and later fixtures:
// a builder close to the file format (so a test can also write what a broken exporter
// would), and makers for the usual models: static and skinned meshes, humanoid rigs with
// clips, long skins, bending strips, images.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json_fwd.hpp>

#include "engine/model/animation_clip.hpp"
#include "engine/model/skeleton.hpp"
#include "tools/rig_maker.hpp"

namespace quillmere::tools {

// Vertex lists of one primitive; empty lists are left out of the file.
struct gltf_mesh_data {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec4> colours;
    std::vector<glm::u16vec4> joints;
    std::vector<glm::vec4> weights;
    std::vector<std::uint32_t> indices;
    int mode = 4;          // 4 triangles, 1 lines, ...
    int material = -1;     // -1 leaves the primitive without one
    int index_type = 5125; // 5121, 5123 or 5125
};

// One glTF document under construction: its JSON and one binary buffer (buffer 0).
class gltf_builder {
public:
    gltf_builder();
    // The document is held by pointer so that this header needs only the JSON library's
    // declarations; copies are deep.
    gltf_builder(const gltf_builder& other);
    gltf_builder(gltf_builder&& other);
    gltf_builder& operator=(const gltf_builder& other);
    gltf_builder& operator=(gltf_builder&& other);
    ~gltf_builder();

    nlohmann::json& json() { return *doc_; }
    const nlohmann::json& json() const { return *doc_; }
    std::vector<std::uint8_t>& bin() { return bin_; }
    const std::vector<std::uint8_t>& bin() const { return bin_; }

    // Appends bytes (4-byte aligned) as a new buffer view; returns the view's index.
    int add_view(const void* bytes, std::size_t size, int stride = 0);
    // Accessor of floats over a new view; `type` is "SCALAR", "VEC2", ..., "MAT4".
    int add_floats(const std::vector<float>& values, const std::string& type);
    // Accessor of unsigned integers (5121, 5123 or 5125) over a new view.
    int add_unsigned(const std::vector<std::uint32_t>& values, const std::string& type, int component_type);

    int add_node(const nlohmann::json& node);
    // Node with a translation, rotation and scale (the rotation written x, y, z, w).
    int add_trs_node(const std::string& name, const glm::vec3& translation,
                     const glm::quat& rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
                     const glm::vec3& scale = glm::vec3(1.0f));
    void add_child(int parent, int child);
    // The primitive's JSON (attributes, indices, mode, material).
    nlohmann::json make_primitive(const gltf_mesh_data& data);
    int add_mesh(const std::string& name, const std::vector<gltf_mesh_data>& primitives);
    int add_material(const std::string& name, const glm::vec4& base_colour = glm::vec4(1.0f), float metallic = 1.0f,
                     float roughness = 1.0f, int texture = -1);
    int add_image_uri(const std::string& uri);
    // An image stored in the binary buffer.
    int add_image_bytes(const std::string& bytes, const std::string& mime_type = "image/png");
    int add_texture(int image);
    // Makes `image` the base colour of material `material`, through a new texture.
    void show_image(int material, int image);
    // Skin over these nodes; inverse bind matrices left out when the list is empty.
    int add_skin(const std::string& name, const std::vector<int>& joints,
                 const std::vector<glm::mat4>& inverse_bind_matrices);
    // An animation written from a clip (one sampler per channel, one glTF channel per
    // target; a channel's value type follows the path of its first target).
    int add_animation(const orv::animation_clip& clip);
    int add_scene(const std::string& name, const std::vector<int>& roots);

    // JSON glTF; the buffer goes to `bin_uri` (the caller writes bin() there) or, when
    // `bin_uri` is empty, into a base64 data URI.
    std::string gltf(const std::string& bin_uri = "") const;
    // Binary glTF with the buffer in its BIN chunk.
    std::string glb() const;

private:
    int append(const char* list, const nlohmann::json& value);

    std::unique_ptr<nlohmann::json> doc_;
    std::vector<std::uint8_t> bin_;
};

// PNG bytes of a width x height RGBA image filled with one colour.
std::string make_png(int width, int height, const glm::u8vec4& colour);
// JPEG bytes of a width x height image filled with one opaque colour.
std::string make_jpg(int width, int height, const glm::u8vec3& colour);
// PNG bytes of a width x height black greyscale image, cheap at any size: its deflate stream is
// written by hand as runs of 258 zeros, 13 bits each (so about 1/160 of the image's bytes).
std::string make_black_png(std::uint32_t width, std::uint32_t height);
// PNG bytes (about 60) whose header declares a width x height RGBA image while its data holds
// nothing: only a reader that judges the header before decoding refuses it without allocating.
std::string make_hollow_png(std::uint32_t width, std::uint32_t height);
// JPEG bytes (a few hundred) whose header declares a width x height image while its scan holds
// one 8 x 8 block: a decoder that fills in what is missing makes the whole picture.
std::string make_hollow_jpg(std::uint16_t width, std::uint16_t height);

// Relative path -> file bytes.
using gltf_files = std::map<std::string, std::string>;
// Writes every file below `folder`, making folders as needed.
void write_files(const std::string& folder, const gltf_files& files);
// "<name>.gltf" with its buffer in "<name>.bin" beside it.
gltf_files as_gltf_files(const gltf_builder& builder, const std::string& name);

// A unit quad in the xy plane, facing +z, two triangles, no skin.
gltf_mesh_data quad_mesh(float size = 1.0f);
// A box around `centre` with per-face normals, every vertex weighted fully to `joint`.
gltf_mesh_data box_mesh(const glm::vec3& centre, const glm::vec3& half_size, std::uint16_t joint = 0);
// A square bar of the given half width from one point to another, all on one joint.
gltf_mesh_data limb_mesh(const glm::vec3& from, const glm::vec3& to, float half_width, std::uint16_t joint = 0);

// One static mesh (a quad) on one node, one scene named `scene_name`.
gltf_builder make_static_model(const std::string& scene_name = "static");

// Nodes (TRS) and skin of a skeleton, the skin's inverse bind matrices computed from the
// bind pose; returns the node index of every joint (equal to the joint index).
std::vector<int> add_skeleton(gltf_builder& builder, const orv::skeleton& rig);

// A humanoid rig from rig_maker with a box skinned to each skinned joint and a bar from each
// skinned parent to its child, on the parent (unless `with_mesh` is false) and the given clips as animations.
gltf_builder make_humanoid_model(const made_rig& rig, const std::vector<std::shared_ptr<orv::animation_clip>>& clips,
                                 bool with_mesh = true);
// A box from `from` to `to` with a rectangular section, every vertex weighted fully to `joint`.
// For an upright bone `half_width` runs along x (across the body) and `half_depth` along z.
gltf_mesh_data bone_box(const glm::vec3& from, const glm::vec3& to, float half_width, float half_depth,
                        std::uint16_t joint = 0);
// The rig as a figure of boxes: one per bone (limbs thin, trunk wide, a head), each moving
// with the bone's parent joint, in one material of `colour`; the clips as animations.
gltf_builder make_figure_model(const made_rig& rig, const std::vector<std::shared_ptr<orv::animation_clip>>& clips,
                               const glm::vec4& colour);
// Two rigs of clearly different proportions for clip borrowing, each with a swing clip
// ("wave" on the first, "walk" on both).
struct humanoid_pair {
    made_rig tall;   // 1.9 m, long legs, 3 spine joints, A-pose arms
    made_rig short_; // 1.1 m, short legs, 1 spine joint, T-pose, armature root
};
humanoid_pair make_humanoid_pair();

// `joints` nodes in a chain up +Y, one skin over all of them (inverse bind matrix k moves
// joint k's rest position to the origin), a strip mesh skinned along it.
gltf_builder make_chain_model(int joints);

// A strip 0.2 wide from y = 0 to y = 2, bones "lower" (root, at y = 0) and "upper" (at
// y = 1), vertices above y = 1 on the upper bone. Clip "bend" turns the upper bone from
// rest at t = 0 to -90 degrees about Z at t = 1, so the tip moves from (0, 2) to (1, 1).
gltf_builder make_bending_strip();

// "<name>.gltf", its ".bin" and its images: one file with what loaders trip over. Nodes
// (in order): 0 "matrix" with a node matrix (translate (1, 2, 3), 90 degrees about Y, scale
// 2) carrying mesh "pictures": two quads on the shared image "shared.png" (8 x 8 red), one on
// "missing.png" (not written), one on "wide.png" (1024 x 256 green), then a lines primitive
// (skipped by loaders); 1 "both", a matrix plus translation/rotation/scale (the matrix wins:
// translate (0, 5, 0)). Animation "sway" has a rotation channel on node 0 and a "weights"
// channel; animation 1 is unnamed.
gltf_files make_showcase_files(const std::string& name);

// `copies` quads, each showing its own image through its own material, and every image naming
// one picture stored once in the binary buffer, as any number of images may.
gltf_builder make_shared_picture_model(const std::string& picture, int copies,
                                       const std::string& mime_type = "image/png");

// One animation of `samplers` samplers that all read one input accessor and one output accessor
// of `keys` unsigned bytes each (a key a byte), every sampler turning node 0: a small file whose
// clip holds samplers x keys keys.
gltf_builder make_shared_keys_model(int samplers, int keys);

// The costliest model a small file (about 300 KB) can describe within the game's model budgets:
// four images naming one picture of a quarter of the pixel budget, and primitives that all read
// one accessor of 20,000 positions until the value budget is nearly spent.
gltf_builder make_costliest_model();

// A skinned model of about `triangles` triangles over a chain of `joints` joints with
// `clips` swing clips of `keys` keys each; for benchmarks.
gltf_builder make_busy_model(int triangles, int joints, int clips, int keys = 60);

// A large animated model as exporters write one: make_busy_model's rig of `joints` joints and its
// swing clips, `clips` of `keys` keys a channel, and a tube of about `vertices` vertices cut into
// parts of at most 65,536 vertices indexed in 16 bits. With the defaults, 507,000 vertices, 60
// clips and a 37 MB file, whose values come to four fifths of the game's model budget.
gltf_builder make_large_animated_model(int vertices = 507000, int clips = 60, int joints = 64, int keys = 30);

// The largest honest model the game must load: make_busy_model's rig of `joints` joints with
// `clips` clips, then `props` boxes each in its own mesh on its own node, and `prop_clips` clips
// turning every one of them and lifting every other one (`keys` keys a channel). With the
// defaults, 7.5 MB of JSON holding about 414,000 values.
gltf_builder make_library_model(int joints = 64, int clips = 40, int props = 300, int prop_clips = 20, int keys = 8);

// JSON glTF of `nodes` nodes that all name one mesh of `primitives` primitives without
// attributes, in `mode` (4: triangles): every node visits every primitive.
std::string make_visiting_nodes_json(int nodes, int primitives, int mode = 4);

// The builder's binary glTF cut short by `overreach` bytes (1 to 8) at the end of its BIN chunk,
// with the header's total length made the file's size again: the chunk then claims bytes past the
// end that a parser checking its length against the total, without the chunk's own 8-byte
// header, copies.
std::string glb_with_bin_chunk_past_end(const gltf_builder& builder, std::uint32_t overreach = 8);

// A glTF 1.0 binary file as exporters of that version wrote it (a 20-byte header, then the JSON
// content and the body): one triangle on one node, its buffer the body.
std::string make_version_1_glb();

}  // namespace quillmere::tools
