/*
 * Builds glTF 2.0 models in memory and writes them as JSON with a separate or embedded buffer, or
 * as one GLB, with generated pictures and deliberately odd or oversized inputs beside them. Vertex
 * lists, keys and matrices are flattened to numbers, add_view appends their bytes to bin_, and
 * append stores the describing object in doc_ and returns its index. Later objects refer to
 * earlier ones by that index, so an image comes before its texture, a texture before its material,
 * and a material before the mesh that uses it. gltf() and glb() describe the buffer in a copy of
 * the document, which leaves the builder open for more. The model makers at the end go through
 * these calls, and edit the JSON directly where several objects must share one piece of data.
 */
#include "tools/gltf_maker.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>

#include <stb_image_write.h>

#include "engine/model/gltf_reader.hpp"
#include "tools/base64.hpp"

namespace quillmere::tools {

namespace {

// Shifting the bytes out lowest first gives little-endian output on any host, which GLB requires
// of its header and chunk fields. For example, 258 becomes 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The flatten overloads copy components one by one, so the result is tightly packed whatever
// padding or alignment the glm types have.
std::vector<float> flatten(const std::vector<glm::vec2>& v) {
    std::vector<float> out;
    for (const auto& e : v) out.insert(out.end(), {e.x, e.y});
    return out;
}
std::vector<float> flatten(const std::vector<glm::vec3>& v) {
    std::vector<float> out;
    for (const auto& e : v) out.insert(out.end(), {e.x, e.y, e.z});
    return out;
}
std::vector<float> flatten(const std::vector<glm::vec4>& v) {
    std::vector<float> out;
    for (const auto& e : v) out.insert(out.end(), {e.x, e.y, e.z, e.w});
    return out;
}

// World matrices of every joint in the bind pose.
std::vector<glm::mat4> world_matrices(const orv::skeleton& rig) {
    // A joint that the walk does not reach keeps the identity.
    std::vector<glm::mat4> world(rig.joints.size(), glm::mat4(1.0f));
    // The product below reads the parent's finished entry, so the walk has to yield a parent
    // before its children. A child visited first would be multiplied by the identity placeholder
    // and lose its ancestors' transforms.
    for (const int32_t j : orv::walk_joints(rig, rig.roots, true, "gltf_maker:")) {
        const int32_t p = rig.joints[static_cast<size_t>(j)].parent;
        const glm::mat4 parent = p >= 0 ? world[static_cast<size_t>(p)] : glm::mat4(1.0f);
        world[static_cast<size_t>(j)] = parent * rig.joints[static_cast<size_t>(j)].local_matrix();
    }
    return world;
}

// Appends one flat face as four new vertices and two triangles that share the diagonal a to c. The
// corners must run counter-clockwise as seen from the side n points to. The joint is the vertex's
// index into the skin's joint list, with full weight.
void add_quad(gltf_mesh_data& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 n,
              std::uint16_t joint) {
    // Taken before the corners are added, so that repeated calls can build up one mesh. With 4
    // vertices already there, the indices become 4, 5, 6 and 4, 6, 7.
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    for (const auto& p : {a, b, c, d}) {
        m.positions.push_back(p);
        m.normals.push_back(n);
        m.joints.push_back(glm::u16vec4(joint, 0, 0, 0));
        m.weights.push_back(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
    }
    m.uvs.insert(m.uvs.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

}  // namespace

// The document starts as an object holding the asset entry, since glTF requires asset.version in a
// file.
gltf_builder::gltf_builder() : doc_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {
    json()["asset"] = {{"version", "2.0"}, {"generator", "quillmere gltf_maker"}};
}

// The JSON is copied, not the pointer, so the two builders can then grow apart.
gltf_builder::gltf_builder(const gltf_builder& other)
    : doc_(std::make_unique<nlohmann::json>(*other.doc_)), bin_(other.bin_) {}
// A moved-from builder keeps a document (null), as it did when the document was a plain member.
gltf_builder::gltf_builder(gltf_builder&& other)
    : doc_(std::make_unique<nlohmann::json>(std::move(*other.doc_))), bin_(std::move(other.bin_)) {}
// Assigns into the existing document instead of replacing the pointer, so doc_ stays non-null and
// its address does not change.
gltf_builder& gltf_builder::operator=(const gltf_builder& other) {
    *doc_ = *other.doc_;
    bin_ = other.bin_;
    return *this;
}
// Only the JSON value moves; both builders keep their own allocation. The source is left with a
// null value, which a later append would turn into an object again, but without the asset entry.
gltf_builder& gltf_builder::operator=(gltf_builder&& other) {
    *doc_ = std::move(*other.doc_);
    bin_ = std::move(other.bin_);
    return *this;
}
gltf_builder::~gltf_builder() = default;

// Adds the value to the named top-level list and returns its position there, which is the number
// other glTF objects use to refer to it. The first entry of a list gets 0.
int gltf_builder::append(const char* list, const nlohmann::json& value) {
    auto& array = json()[list];
    // Indexing a missing key creates a null, so the first append to a list lands here and makes it
    // an array. Lists that nothing was added to stay out of the document.
    if (!array.is_array()) array = nlohmann::json::array();
    array.push_back(value);
    return static_cast<int>(array.size() - 1);
}

// Copies the bytes to the end of bin_ and describes them as a bufferView of buffer 0. The padding
// in front keeps the offset a multiple of 4, as float and 32-bit accessors need: with 5 bytes
// stored, three zeros are added and the view starts at 8. The bytes must not lie inside bin_
// itself, because the resize may move its storage.
int gltf_builder::add_view(const void* bytes, std::size_t size, int stride) {
    while (bin_.size() % 4 != 0) bin_.push_back(0);
    const size_t offset = bin_.size();
    bin_.resize(offset + size);
    // An empty vector may hand over a null pointer, which memcpy must not be given even for a size
    // of 0.
    if (size > 0) std::memcpy(bin_.data() + offset, bytes, size);
    nlohmann::json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}};
    if (stride > 0) view["byteStride"] = stride;
    return append("bufferViews", view);
}

namespace {
// Numbers per element of an accessor type. Both callers ask before they add a view, so an unknown
// type throws while the builder is still unchanged.
int type_components(const std::string& type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4" || type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    if (type == "MAT4") return 16;
    throw std::invalid_argument("gltf_maker: unknown accessor type " + type);
}
}  // namespace

// Stores the floats in one view of their own with one accessor over it. The count is in elements,
// not floats: 12 values of type VEC3 give a count of 4.
int gltf_builder::add_floats(const std::vector<float>& values, const std::string& type) {
    const int components = type_components(type);
    const int view = add_view(values.data(), values.size() * sizeof(float));
    nlohmann::json accessor = {{"bufferView", view},
                               {"componentType", 5126},
                               {"count", values.size() / static_cast<size_t>(components)},
                               {"type", type}};
    // glTF demands min and max for vertex positions, and this function is not told what the values
    // are for, so every non-empty VEC3 list gets them, normals and scales included.
    if (type == "VEC3" && !values.empty()) {
        glm::vec3 lo(values[0], values[1], values[2]), hi = lo;
        for (size_t i = 0; i + 2 < values.size(); i += 3) {
            lo = glm::min(lo, glm::vec3(values[i], values[i + 1], values[i + 2]));
            hi = glm::max(hi, glm::vec3(values[i], values[i + 1], values[i + 2]));
        }
        accessor["min"] = {lo.x, lo.y, lo.z};
        accessor["max"] = {hi.x, hi.y, hi.z};
    }
    // Sampler input times need their bounds as well, and they arrive here as SCALAR.
    if (type == "SCALAR" && !values.empty()) {
        float lo = values[0], hi = values[0];
        for (float v : values) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        accessor["min"] = {lo};
        accessor["max"] = {hi};
    }
    return append("accessors", accessor);
}

// The component type sets how many bytes a value takes: one for 5121, two for 5123, and four for
// anything else, lowest byte first. Higher bits are dropped without an error, so with 5123 the
// value 0x12345 is stored as 45 23 and reads back as 0x2345. Callers must pick a type wide enough
// for their largest value.
int gltf_builder::add_unsigned(const std::vector<std::uint32_t>& values, const std::string& type, int component_type) {
    const int components = type_components(type);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t v : values) {
        if (component_type == 5121) {
            bytes.push_back(static_cast<std::uint8_t>(v));
        } else if (component_type == 5123) {
            bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        } else {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    const int view = add_view(bytes.data(), bytes.size());
    return append("accessors", {{"bufferView", view},
                                {"componentType", component_type},
                                {"count", values.size() / static_cast<size_t>(components)},
                                {"type", type}});
}

int gltf_builder::add_node(const nlohmann::json& node) { return append("nodes", node); }

// glTF stores a quaternion as x, y, z, w, whereas glm's own constructor takes w first, so the
// components are listed by name.
int gltf_builder::add_trs_node(const std::string& name, const glm::vec3& t, const glm::quat& r, const glm::vec3& s) {
    return add_node({{"name", name},
                     {"translation", {t.x, t.y, t.z}},
                     {"rotation", {r.x, r.y, r.z, r.w}},
                     {"scale", {s.x, s.y, s.z}}});
}

// Both arguments are indices from add_node or add_trs_node. The parent must exist already, since
// indexing past the end of a JSON array would grow it with nulls.
void gltf_builder::add_child(int parent, int child) {
    auto& node = json()["nodes"][static_cast<size_t>(parent)];
    // Made with the first child, so that a leaf node carries no empty list.
    if (!node.contains("children")) node["children"] = nlohmann::json::array();
    node["children"].push_back(child);
}

// Writes the mesh's lists as accessors and returns the primitive that points at them. An empty
// list leaves its attribute out altogether, which is how quad_mesh drops the skinning data. Equal
// lists in two primitives are stored twice, as nothing here looks for duplicates.
nlohmann::json gltf_builder::make_primitive(const gltf_mesh_data& m) {
    nlohmann::json attributes = nlohmann::json::object();
    if (!m.positions.empty()) attributes["POSITION"] = add_floats(flatten(m.positions), "VEC3");
    if (!m.normals.empty()) attributes["NORMAL"] = add_floats(flatten(m.normals), "VEC3");
    if (!m.uvs.empty()) attributes["TEXCOORD_0"] = add_floats(flatten(m.uvs), "VEC2");
    if (!m.colours.empty()) attributes["COLOR_0"] = add_floats(flatten(m.colours), "VEC4");
    if (!m.joints.empty()) {
        std::vector<std::uint32_t> j;
        for (const auto& e : m.joints) j.insert(j.end(), {e.x, e.y, e.z, e.w});
        // Joint numbers go out in 16 bits, matching the u16 components they come from, so none is
        // cut.
        attributes["JOINTS_0"] = add_unsigned(j, "VEC4", 5123);
    }
    if (!m.weights.empty()) attributes["WEIGHTS_0"] = add_floats(flatten(m.weights), "VEC4");
    nlohmann::json primitive = {{"attributes", attributes}, {"mode", m.mode}};
    // The caller chooses the index width through index_type, and an index too large for it would
    // wrap to another vertex. Without indices, the vertices are drawn in their stored order.
    if (!m.indices.empty()) primitive["indices"] = add_unsigned(m.indices, "SCALAR", m.index_type);
    if (m.material >= 0) primitive["material"] = m.material;
    return primitive;
}

// The material index is copied into the primitive here, so it has to be set in the mesh data
// before this call. Changing the mesh data afterwards has no effect on the document.
int gltf_builder::add_mesh(const std::string& name, const std::vector<gltf_mesh_data>& primitives) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : primitives) list.push_back(make_primitive(p));
    return append("meshes", {{"name", name}, {"primitives", list}});
}

// The texture argument is an index from add_texture, not from add_image; a negative one leaves the
// material with its plain base colour.
int gltf_builder::add_material(const std::string& name, const glm::vec4& base, float metallic, float roughness,
                               int texture) {
    nlohmann::json pbr = {{"baseColorFactor", {base.r, base.g, base.b, base.a}},
                          {"metallicFactor", metallic},
                          {"roughnessFactor", roughness}};
    if (texture >= 0) pbr["baseColorTexture"] = {{"index", texture}};
    return append("materials", {{"name", name}, {"pbrMetallicRoughness", pbr}});
}

int gltf_builder::add_image_uri(const std::string& uri) { return append("images", {{"uri", uri}}); }

int gltf_builder::add_image_bytes(const std::string& bytes, const std::string& mime_type) {
    const int view = add_view(bytes.data(), bytes.size());
    // An image in a buffer view has no file name to tell its format by, so glTF requires the MIME
    // type alongside.
    return append("images", {{"bufferView", view}, {"mimeType", mime_type}});
}

int gltf_builder::add_texture(int image) { return append("textures", {{"source", image}}); }

// Gives an existing material a picture, replacing any texture it had. A new texture entry is made
// on each call, even when another one already points at the same image.
void gltf_builder::show_image(int material, int image) {
    json()["materials"][static_cast<size_t>(material)]["pbrMetallicRoughness"]["baseColorTexture"] = {
        {"index", add_texture(image)}};
}

// The joints are node indices, and the matrices must follow the same order, one per joint. If none
// are given the key is left out, which glTF reads as identity matrices.
int gltf_builder::add_skin(const std::string& name, const std::vector<int>& joints,
                           const std::vector<glm::mat4>& inverse_bind_matrices) {
    nlohmann::json skin = {{"name", name}, {"joints", joints}};
    if (!inverse_bind_matrices.empty()) {
        std::vector<float> values;
        // glm keeps its matrices column by column, as glTF does, so the 16 floats can be copied
        // without transposing.
        for (const auto& m : inverse_bind_matrices) values.insert(values.end(), glm::value_ptr(m), glm::value_ptr(m) + 16);
        skin["inverseBindMatrices"] = add_floats(values, "MAT4");
    }
    return append("skins", skin);
}

// Turns each channel into a sampler at the same position, so that a target's channel number serves
// directly as its sampler index. Several targets may therefore share one sampler. The target's
// joint is written out as a node index, so the clip must use this builder's node numbers.
int gltf_builder::add_animation(const orv::animation_clip& clip) {
    nlohmann::json samplers = nlohmann::json::array();
    for (size_t c = 0; c < clip.channels.size(); ++c) {
        const auto& channel = clip.channels[c];
        // A channel does not say what it drives, so the first target that uses it decides. A
        // channel with no target is written as a rotation. Targets that share a channel should
        // agree on whether the values are rotations, because the value size is fixed by the first
        // of them.
        int path = orv::animation_path::rotation;
        for (const auto& t : clip.targets) {
            if (t.channel == static_cast<int32_t>(c)) {
                path = t.path;
                break;
            }
        }
        std::vector<float> values;
        for (const auto& v : channel.values) {
            if (path == orv::animation_path::rotation) {
                values.insert(values.end(), {v.x, v.y, v.z, v.w});
            } else {
                // Translations and scales are kept in four components too; the fourth carries
                // nothing and is dropped so that the accessor can be a VEC3.
                values.insert(values.end(), {v.x, v.y, v.z});
            }
        }
        const char* interpolation = channel.interpolation == orv::interpolation::step           ? "STEP"
                                    : channel.interpolation == orv::interpolation::cubic_spline ? "CUBICSPLINE"
                                                                                                : "LINEAR";
        samplers.push_back({{"input", add_floats(channel.times, "SCALAR")},
                            {"output", add_floats(values, path == orv::animation_path::rotation ? "VEC4" : "VEC3")},
                            {"interpolation", interpolation}});
    }
    nlohmann::json channels = nlohmann::json::array();
    for (const auto& t : clip.targets) {
        const char* path = t.path == orv::animation_path::translation ? "translation"
                           : t.path == orv::animation_path::scale     ? "scale"
                                                                      : "rotation";
        channels.push_back({{"sampler", t.channel}, {"target", {{"node", t.joint}, {"path", path}}}});
    }
    nlohmann::json animation = {{"samplers", samplers}, {"channels", channels}};
    if (!clip.name.empty()) animation["name"] = clip.name;
    return append("animations", animation);
}

// The roots are node indices. The first scene added also becomes the document's default, and later
// ones leave that choice alone.
int gltf_builder::add_scene(const std::string& name, const std::vector<int>& roots) {
    nlohmann::json scene = {{"nodes", roots}};
    if (!name.empty()) scene["name"] = name;
    const int index = append("scenes", scene);
    if (!json().contains("scene")) json()["scene"] = index;
    return index;
}

// Returns the JSON text. With an empty bin_uri the buffer is embedded as base64; otherwise the
// caller has to store bin() under that name relative to the .gltf, as as_gltf_files does.
std::string gltf_builder::gltf(const std::string& bin_uri) const {
    // The buffers entry goes into this copy alone, because its length would be out of date once
    // another view was added to the builder.
    nlohmann::json doc = json();
    // Views of zero bytes leave bin_ empty but still refer to buffer 0, so their presence is
    // enough to require the entry.
    if (!bin_.empty() || doc.contains("bufferViews")) {
        const std::string uri = bin_uri.empty() ? "data:application/octet-stream;base64," + base64(bin_) : bin_uri;
        doc["buffers"] = nlohmann::json::array({{{"byteLength", bin_.size()}, {"uri", uri}}});
    }
    return doc.dump(1);
}

// Lays out a 12-byte header, then the JSON chunk, then a BIN chunk if there are bytes for one.
// Chunks must be multiples of 4 long, so the JSON is padded with spaces, which do not change its
// meaning, and the binary data with zeros.
std::string gltf_builder::glb() const {
    nlohmann::json doc = json();
    std::vector<std::uint8_t> bin = bin_;
    while (bin.size() % 4 != 0) bin.push_back(0);
    if (!bin_.empty() || doc.contains("bufferViews")) {
        // The length without padding is declared here; GLB lets the BIN chunk be up to 3 bytes
        // longer than its buffer. There is no uri, which is what ties buffer 0 to the BIN chunk.
        doc["buffers"] = nlohmann::json::array({{{"byteLength", bin_.size()}}});
    }
    // From here on the name json means this text and hides the member function.
    std::string json = doc.dump();
    while (json.size() % 4 != 0) json += ' ';
    std::string out = "glTF";
    put_u32(out, 2);
    // The total covers the file header and both 8-byte chunk headers. For 100 bytes of JSON and 36
    // of binary data it is 12 + 8 + 100 + 8 + 36 = 164.
    const size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
    put_u32(out, static_cast<std::uint32_t>(total));
    put_u32(out, static_cast<std::uint32_t>(json.size()));
    put_u32(out, 0x4E4F534A);
    out += json;
    if (!bin.empty()) {
        put_u32(out, static_cast<std::uint32_t>(bin.size()));
        put_u32(out, 0x004E4942);
        out.append(reinterpret_cast<const char*>(bin.data()), bin.size());
    }
    return out;
}

// stb's writers hand their output over in pieces.
static void append_encoded(void* context, void* data, int size) {
    // The context is the address of the caller's output string, and it grows by one piece per
    // call.
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// One solid colour in RGBA. The sizes are widened before they are multiplied, so a large picture
// does not overflow int.
std::string make_png(int width, int height, const glm::u8vec4& colour) {
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = colour.r;
        pixels[i + 1] = colour.g;
        pixels[i + 2] = colour.b;
        pixels[i + 3] = colour.a;
    }
    std::string out;
    stbi_write_png_to_func(
        append_encoded,
        &out, width, height, 4, pixels.data(), width * 4);
    return out;
}

// Like make_png but with three channels, as JPEG holds no alpha. The last argument to the encoder
// is its quality setting.
std::string make_jpg(int width, int height, const glm::u8vec3& colour) {
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = colour.r;
        pixels[i + 1] = colour.g;
        pixels[i + 2] = colour.b;
    }
    std::string out;
    stbi_write_jpg_to_func(
        append_encoded,
        &out, width, height, 3, pixels.data(), 95);
    return out;
}

namespace {

// PNG fields and zlib's checksum are stored highest byte first, the reverse of put_u32.
void put_u32_be(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Writes length, type, data and checksum. The length counts the data alone, while the CRC also
// covers the four type letters, which is why the two are joined first. An empty chunk such as IEND
// is thus 12 bytes long.
void put_png_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : body) {
        crc ^= static_cast<std::uint8_t>(c);
        // One step of the CRC per bit, without a branch: if the low bit is 1, 0 - 1 gives a mask
        // of all ones and the polynomial is applied; if it is 0, the mask is 0 and the step is
        // just a shift.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put_u32_be(out, ~crc);
}

// Deflate's bit order: values from the lowest bit up, Huffman codes from their highest bit down.
struct bit_writer {
    std::string bytes;
    // Bits waiting for their byte, filled from the lowest position. Between calls count is 0 to 7
    // and tells how many of them are set.
    std::uint32_t pending = 0;
    int count = 0;

    void bit(std::uint32_t b) {
        // The mask lets code() pass a shifted value without clearing its higher bits.
        pending |= (b & 1u) << count;
        if (++count == 8) {
            bytes += static_cast<char>(pending);
            pending = 0;
            count = 0;
        }
    }
    // Sends the top bit of the code first. At a byte boundary, code(0x30, 8) sends 0, 0, 1, 1, 0,
    // 0, 0, 0, which bit() packs into the byte 0x0C.
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) bit(value >> i);
    }
    // Pads the last partial byte with zeros and adds nothing at a byte boundary. It belongs after
    // the last code, since more bits written later would no longer follow on directly.
    void flush() {
        if (count > 0) bytes += static_cast<char>(pending);
        pending = 0;
        count = 0;
    }
};

}  // namespace

// Writes the compressed stream directly, without ever holding the pixels, so memory grows with the
// tiny output and not with the picture. The stream is a single zero followed by copies of it. At
// width 257 and height 2 there are 516 raw bytes: one literal, one copy of 258 and 257 more
// literals.
std::string make_black_png(std::uint32_t width, std::uint32_t height) {
    // Every row is filter byte 0 then `width` zero samples.
    const std::uint64_t raw = std::uint64_t{height} * (std::uint64_t{width} + 1);
    bit_writer w;
    w.bit(1);  // final block
    w.bit(1);  // block type 1 (fixed Huffman codes), low bit first
    w.bit(0);
    std::uint64_t left = raw;
    if (left > 0) {
        // A copy can only refer back to output that exists, so one literal has to come first.
        w.code(0x30, 8);  // literal 0
        --left;
    }
    // 258 is the longest copy deflate allows, and its symbol takes no extra bits, so 13 bits stand
    // for 258 bytes. Distance 1 repeats the byte just written. The remainder, at most 257 bytes,
    // goes out as plain literals.
    for (; left >= 258; left -= 258) {
        w.code(0xC5, 8);  // length 258 (symbol 285)
        w.code(0, 5);     // distance 1
    }
    for (; left > 0; --left) w.code(0x30, 8);
    w.code(0, 7);  // end of block
    w.flush();

    // A zlib stream is a two-byte header, the deflate data and the checksum of the uncompressed
    // bytes. For 516 zeros that checksum is 516 in the high half and 1 in the low half, or
    // 0x02040001.
    std::string zlib = "\x78\x01" + w.bytes;
    // Adler-32 of zeros: a stays 1, b adds 1 per byte.
    put_u32_be(zlib, static_cast<std::uint32_t>((raw % 65521) << 16 | 1));

    std::string header;
    put_u32_be(header, width);
    put_u32_be(header, height);
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first of them and the header would be too short.
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    std::string out("\x89PNG\r\n\x1a\n", 8);
    put_png_chunk(out, "IHDR", header);
    put_png_chunk(out, "IDAT", zlib);
    put_png_chunk(out, "IEND", "");
    return out;
}

// The header promises width by height RGBA pixels but the data holds none. The chunks and their
// checksums are still well formed, and the file is 68 bytes long whatever size it claims.
std::string make_hollow_png(std::uint32_t width, std::uint32_t height) {
    std::string header;
    put_u32_be(header, width);
    put_u32_be(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    std::string out("\x89PNG\r\n\x1a\n", 8);
    put_png_chunk(out, "IHDR", header);
    // A zlib stream of one empty stored block: it inflates to no bytes at all.
    put_png_chunk(out, "IDAT", std::string("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11));
    put_png_chunk(out, "IEND", "");
    return out;
}

// Encodes a real 8 by 8 picture and then overwrites the size in its frame header, so the file
// claims dimensions that its image data does not cover.
std::string make_hollow_jpg(std::uint16_t width, std::uint16_t height) {
    std::string out = make_jpg(8, 8, {90, 120, 150});
    // The frame header (SOF0): marker, length (2), precision (1), height (2), width (2).
    const size_t frame = out.find("\xFF\xC0");
    // The four writes below reach up to frame + 8, so nine bytes must be there from the marker on.
    if (frame == std::string::npos || frame + 9 > out.size()) throw std::runtime_error("gltf_maker: no JPEG frame");
    // JPEG stores the height before the width, each highest byte first: a width of 1024 is written
    // as 04 00.
    out[frame + 5] = static_cast<char>(height >> 8);
    out[frame + 6] = static_cast<char>(height & 0xFF);
    out[frame + 7] = static_cast<char>(width >> 8);
    out[frame + 8] = static_cast<char>(width & 0xFF);
    return out;
}

// Writes the files below the folder, making subfolders as needed and replacing what is there. If
// one fails, those written before it stay on disk.
void write_files(const std::string& folder, const gltf_files& files) {
    for (const auto& [rel, bytes] : files) {
        const auto full = std::filesystem::path(folder) / rel;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A file that could not be opened also leaves the stream in a failed state, so this one
        // test covers opening and writing.
        if (!out) throw std::runtime_error("gltf_maker: could not write " + full.string());
    }
}

// The uri in a .gltf is relative to the .gltf itself, so it must hold the file name alone. For
// "a/b" the results are a/b.gltf and a/b.bin, and the uri is "b.bin"; using the full name would
// point to a/a/b.bin.
gltf_files as_gltf_files(const gltf_builder& builder, const std::string& name) {
    const std::string bin_name = std::filesystem::path(name).filename().string() + ".bin";
    gltf_files files;
    files[name + ".gltf"] = builder.gltf(bin_name);
    files[name + ".bin"] = std::string(builder.bin().begin(), builder.bin().end());
    return files;
}

// A square in the XY plane facing +Z, centred on the origin. The size is the full edge length, so
// 2 puts the corners at plus and minus 1.
gltf_mesh_data quad_mesh(float size) {
    gltf_mesh_data m;
    const float h = 0.5f * size;
    add_quad(m, {-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}, {0, 0, 1}, 0);
    // add_quad fills in skinning data for every vertex, but this mesh is meant for nodes without a
    // skin, so it is taken out again.
    m.joints.clear();
    m.weights.clear();
    return m;
}

// Here c is the centre and s holds half the extents: an s of 0.1 makes a box 0.2 wide. Faces do
// not share corners, because each needs its own normal, which makes 24 vertices. The corner order
// of each face runs counter-clockwise from outside, as long as the extents are positive.
gltf_mesh_data box_mesh(const glm::vec3& c, const glm::vec3& s, std::uint16_t joint) {
    gltf_mesh_data m;
    const auto p = [&](float x, float y, float z) { return c + glm::vec3(x * s.x, y * s.y, z * s.z); };
    add_quad(m, p(-1, -1, 1), p(1, -1, 1), p(1, 1, 1), p(-1, 1, 1), {0, 0, 1}, joint);
    add_quad(m, p(1, -1, -1), p(-1, -1, -1), p(-1, 1, -1), p(1, 1, -1), {0, 0, -1}, joint);
    add_quad(m, p(1, -1, 1), p(1, -1, -1), p(1, 1, -1), p(1, 1, 1), {1, 0, 0}, joint);
    add_quad(m, p(-1, -1, -1), p(-1, -1, 1), p(-1, 1, 1), p(-1, 1, -1), {-1, 0, 0}, joint);
    add_quad(m, p(-1, 1, 1), p(1, 1, 1), p(1, 1, -1), p(-1, 1, -1), {0, 1, 0}, joint);
    add_quad(m, p(-1, -1, -1), p(1, -1, -1), p(1, -1, 1), p(-1, -1, 1), {0, -1, 0}, joint);
    return m;
}

gltf_mesh_data limb_mesh(const glm::vec3& from, const glm::vec3& to, float half_width, std::uint16_t joint) {
    return bone_box(from, to, half_width, half_width, joint);
}

// Makes a box whose long axis runs from one point to the other. half_width is measured along the
// front axis and half_depth along the side axis. For a bone pointing straight up, front is -X and
// side is +Z, so width lies along X and depth along Z.
gltf_mesh_data bone_box(const glm::vec3& from, const glm::vec3& to, float half_width, float half_depth,
                        std::uint16_t joint) {
    const glm::vec3 axis = to - from;
    const float length = glm::length(axis);
    // Ends that coincide give no direction, and dividing by the length would produce NaN, so a
    // plain box around the point stands in.
    if (length < 1e-6f) return box_mesh(from, glm::vec3(half_width, half_depth, half_depth), joint);
    const glm::vec3 along = axis / length;
    // The helper must not be parallel to the bone, or the cross product is zero and cannot be
    // normalised. Y serves until the bone comes close to vertical, and X takes over from there.
    const glm::vec3 helper = std::abs(along.y) < 0.9f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
    // (side, along, front) is right-handed whatever the bone's direction, so one winding serves:
    // counter-clockwise seen from outside, as glTF's front faces are.
    const glm::vec3 ns = glm::normalize(glm::cross(helper, along));
    const glm::vec3 nf = glm::normalize(glm::cross(ns, along));
    const glm::vec3 side = ns * half_depth;
    const glm::vec3 front = nf * half_width;
    const glm::vec3 mid = 0.5f * (from + to);
    const glm::vec3 half = 0.5f * axis;
    // Maps the cube from -1 to 1 onto the box. With x and z at 0, a y of -1 gives from and a y of
    // 1 gives to.
    const auto p = [&](float x, float y, float z) { return mid + x * side + y * half + z * front; };
    gltf_mesh_data m;
    add_quad(m, p(-1, -1, 1), p(1, -1, 1), p(1, 1, 1), p(-1, 1, 1), nf, joint);
    add_quad(m, p(1, -1, -1), p(-1, -1, -1), p(-1, 1, -1), p(1, 1, -1), -nf, joint);
    add_quad(m, p(1, -1, 1), p(1, -1, -1), p(1, 1, -1), p(1, 1, 1), ns, joint);
    add_quad(m, p(-1, -1, -1), p(-1, -1, 1), p(-1, 1, 1), p(-1, 1, -1), -ns, joint);
    add_quad(m, p(-1, 1, 1), p(1, 1, 1), p(1, 1, -1), p(-1, 1, -1), along, joint);
    add_quad(m, p(-1, -1, -1), p(1, -1, -1), p(1, -1, 1), p(-1, -1, 1), -along, joint);
    return m;
}

// The smallest complete model here: one material, one quad, one node and one scene, with no skin
// or animation.
gltf_builder make_static_model(const std::string& scene_name) {
    gltf_builder b;
    gltf_mesh_data quad = quad_mesh();
    quad.material = b.add_material("plain", glm::vec4(0.8f, 0.6f, 0.4f, 1.0f), 0.0f, 0.5f);
    const int mesh = b.add_mesh("quad", {quad});
    const int node = b.add_node({{"name", "quad"}, {"mesh", mesh}});
    b.add_scene(scene_name, {node});
    return b;
}

// Adds a node per joint and a glTF skin per skin of the rig, and returns the node of each joint in
// joint order. On a builder that has no nodes yet, node k is joint k, and make_humanoid_model and
// make_figure_model depend on that.
std::vector<int> add_skeleton(gltf_builder& b, const orv::skeleton& rig) {
    std::vector<int> nodes;
    for (const auto& j : rig.joints) nodes.push_back(b.add_trs_node(j.name, j.translation, j.rotation, j.scale));
    // Links are made in a second pass, because a child may come later in the list than its parent
    // and would not have a node yet.
    for (size_t k = 0; k < rig.joints.size(); ++k) {
        for (const int32_t c : rig.joints[k].children) b.add_child(nodes[k], nodes[static_cast<size_t>(c)]);
    }
    const auto world = world_matrices(rig);
    for (const auto& s : rig.skins) {
        std::vector<int> joints;
        std::vector<glm::mat4> inverse;
        for (size_t p = 0; p < s.joints.size(); ++p) {
            joints.push_back(nodes[static_cast<size_t>(s.joints[p])]);
            // Where the skin brings no matrix for a joint, the inverse of its bind-pose world
            // matrix is used. World matrix times inverse is then the identity, so the mesh keeps
            // its shape in the bind pose.
            inverse.push_back(p < s.inverse_bind_matrices.size() ? s.inverse_bind_matrices[p]
                                                                 : glm::inverse(world[static_cast<size_t>(s.joints[p])]));
        }
        b.add_skin(s.name, joints, inverse);
    }
    return nodes;
}

// The skeleton must go into the fresh builder first. The roots and the clips' targets are joint
// numbers that are used as node numbers without translation, and the two agree only while the
// joints hold the first nodes. The body is made only when asked for and when the rig has a skin.
gltf_builder make_humanoid_model(const made_rig& rig, const std::vector<std::shared_ptr<orv::animation_clip>>& clips,
                                 bool with_mesh) {
    gltf_builder b;
    const orv::skeleton& skeleton = *rig.skeleton;
    add_skeleton(b, skeleton);
    std::vector<int> roots(skeleton.roots.begin(), skeleton.roots.end());
    if (with_mesh && !skeleton.skins.empty()) {
        const auto world = world_matrices(skeleton);
        gltf_mesh_data body;
        body.material = b.add_material("skin", glm::vec4(0.9f, 0.7f, 0.6f, 1.0f), 0.0f, 0.8f);
        const auto& skin = skeleton.skins.front();
        // A block at every joint and a limb from each skinned parent to its child, moved by the
        // parent: one connected figure, as a real body is.
        std::vector<gltf_mesh_data> parts;
        for (size_t p = 0; p < skin.joints.size(); ++p) {
            const auto joint = static_cast<size_t>(skin.joints[p]);
            // The fourth column of a world matrix is the joint's position.
            const glm::vec3 at(world[joint][3]);
            // Vertices refer to a joint by its place in the skin's list, not by its number in the
            // skeleton. If the skin lists joints 4 and 7, vertices moved by joint 7 carry 1.
            parts.push_back(box_mesh(at, glm::vec3(0.05f), static_cast<std::uint16_t>(p)));
            const int32_t parent = skeleton.joints[joint].parent;
            const auto in_skin = std::find(skin.joints.begin(), skin.joints.end(), parent);
            // A root, or a joint whose parent is outside the skin, keeps its block but gets no
            // limb, as there is no skin entry that could move one.
            if (parent < 0 || in_skin == skin.joints.end()) continue;
            const glm::vec3 from(world[static_cast<size_t>(parent)][3]);
            parts.push_back(limb_mesh(from, at, 0.045f, static_cast<std::uint16_t>(in_skin - skin.joints.begin())));
        }
        for (const gltf_mesh_data& box : parts) {
            // Each part numbers its vertices from 0, so its indices are shifted by the number
            // already merged. This has to be read before the part's positions are added.
            const auto base = static_cast<std::uint32_t>(body.positions.size());
            body.positions.insert(body.positions.end(), box.positions.begin(), box.positions.end());
            body.normals.insert(body.normals.end(), box.normals.begin(), box.normals.end());
            body.uvs.insert(body.uvs.end(), box.uvs.begin(), box.uvs.end());
            body.joints.insert(body.joints.end(), box.joints.begin(), box.joints.end());
            body.weights.insert(body.weights.end(), box.weights.begin(), box.weights.end());
            for (std::uint32_t i : box.indices) body.indices.push_back(base + i);
        }
        const int mesh = b.add_mesh("body", {body});
        // The body becomes a root of its own, beside the skeleton, since its vertices are placed
        // by the joints. Skin 0 is the one made from the rig's first skin, which is also where the
        // vertices' joint numbers come from.
        roots.push_back(b.add_node({{"name", "body"}, {"mesh", mesh}, {"skin", 0}}));
    }
    for (const auto& clip : clips) {
        if (clip) b.add_animation(*clip);
    }
    b.add_scene("humanoid", roots);
    return b;
}

// Like make_humanoid_model, including its reliance on joint numbers being node numbers, but the
// body consists of boxes sized by the part of the rig they belong to, without blocks at the
// joints.
gltf_builder make_figure_model(const made_rig& rig, const std::vector<std::shared_ptr<orv::animation_clip>>& clips,
                               const glm::vec4& colour) {
    gltf_builder b;
    const orv::skeleton& skeleton = *rig.skeleton;
    add_skeleton(b, skeleton);
    std::vector<int> roots(skeleton.roots.begin(), skeleton.roots.end());
    if (!skeleton.skins.empty()) {
        const auto world = world_matrices(skeleton);
        const auto& skin = skeleton.skins.front();
        // Turns a skeleton joint into its place in the skin, with -1 for joints the skin does not
        // list. Vertices need the place in the skin.
        std::vector<int> skin_index(skeleton.joints.size(), -1);
        for (size_t p = 0; p < skin.joints.size(); ++p) skin_index[static_cast<size_t>(skin.joints[p])] = static_cast<int>(p);
        const auto in = [](const std::vector<int32_t>& list, int32_t j) {
            return std::find(list.begin(), list.end(), j) != list.end();
        };
        // Takes the last but one entry of the list, so 3, 4, 5 gives 4; a single entry is taken
        // itself. An empty list gives -1, which matches nothing below, because joints without a
        // parent are skipped first.
        const int32_t head = rig.head.size() >= 2 ? rig.head[rig.head.size() - 2] : (rig.head.empty() ? -1 : rig.head.back());
        gltf_mesh_data body;
        body.material = b.add_material("body", colour, 0.0f, 0.8f);
        const auto append = [&body](const gltf_mesh_data& part) {
            const auto base = static_cast<std::uint32_t>(body.positions.size());
            body.positions.insert(body.positions.end(), part.positions.begin(), part.positions.end());
            body.normals.insert(body.normals.end(), part.normals.begin(), part.normals.end());
            body.uvs.insert(body.uvs.end(), part.uvs.begin(), part.uvs.end());
            body.joints.insert(body.joints.end(), part.joints.begin(), part.joints.end());
            body.weights.insert(body.weights.end(), part.weights.begin(), part.weights.end());
            for (std::uint32_t i : part.indices) body.indices.push_back(base + i);
        };
        // Each bone is a box from its parent joint to itself, moving with the parent.
        for (size_t j = 0; j < skeleton.joints.size(); ++j) {
            const int32_t parent = skeleton.joints[j].parent;
            // The parent moves the box, so a joint without a parent in the skin gets none.
            if (parent < 0 || skin_index[static_cast<size_t>(parent)] < 0) continue;
            const auto joint = static_cast<std::uint16_t>(skin_index[static_cast<size_t>(parent)]);
            const glm::vec3 from(world[static_cast<size_t>(parent)][3]);
            const glm::vec3 to(world[j][3]);
            const auto id = static_cast<int32_t>(j);
            if (in(rig.fingers, id)) continue;
            // This test comes before the torso test, so a bone starting at the head joint gets the
            // large box even if a later condition would hold too. The box starts 0.02 below the
            // joint so that it overlaps what lies beneath.
            if (parent == head) {
                append(bone_box(from - glm::vec3(0.0f, 0.02f, 0.0f), to, 0.1f, 0.11f, joint));
            } else if (in(rig.spine, id) || id == rig.chest || in(rig.spine, parent)) {
                append(bone_box(from, to, 0.16f, 0.1f, joint));
            } else {
                append(bone_box(from, to, 0.05f, 0.05f, joint));
            }
        }
        const int mesh = b.add_mesh("body", {body});
        roots.push_back(b.add_node({{"name", "body"}, {"mesh", mesh}, {"skin", 0}}));
    }
    for (const auto& clip : clips) {
        if (clip) b.add_animation(*clip);
    }
    b.add_scene("figure", roots);
    return b;
}

// Returns the tall rig first. Options not set here keep their defaults, so a change to
// rig_options' defaults changes these rigs too.
humanoid_pair make_humanoid_pair() {
    rig_options tall;
    tall.height = 1.9f;
    tall.leg_share = 0.55f;
    tall.spine_joints = 3;
    tall.arm_down_degrees = 40.0f;
    tall.prefix = "tall_";
    rig_options small;
    small.height = 1.1f;
    small.leg_share = 0.38f;
    small.arm_share = 0.34f;
    small.spine_joints = 1;
    small.clavicles = false;
    small.armature_root = true;
    small.prefix = "short_";
    return {make_humanoid_rig(tall), make_humanoid_rig(small)};
}

// Needs a count of at least 1, because the scene takes the first joint as a root.
gltf_builder make_chain_model(int count) {
    gltf_builder b;
    std::vector<int> joints;
    std::vector<glm::mat4> inverse;
    gltf_mesh_data strip;
    for (int k = 0; k < count; ++k) {
        // A translation is relative to the parent, so the same 0.1 each time puts joint k at a
        // height of 0.1 times k. Joint 3 thus sits at 0.3 and moves the quad from 0.3 to 0.4.
        const glm::vec3 t = k == 0 ? glm::vec3(0.0f) : glm::vec3(0.0f, 0.1f, 0.0f);
        joints.push_back(b.add_trs_node("chain_" + std::to_string(k), t));
        if (k > 0) b.add_child(joints[static_cast<size_t>(k - 1)], joints[static_cast<size_t>(k)]);
        const float y = 0.1f * static_cast<float>(k);
        // Undoes the joint's accumulated height, not just its own step, which leaves the strip
        // unmoved in the bind pose.
        inverse.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -y, 0.0f)));
        add_quad(strip, {-0.05f, y, 0}, {0.05f, y, 0}, {0.05f, y + 0.1f, 0}, {-0.05f, y + 0.1f, 0}, {0, 0, 1},
                 static_cast<std::uint16_t>(k));
    }
    b.add_skin("chain", joints, inverse);
    const int mesh = b.add_mesh("strip", {strip});
    const int body = b.add_node({{"name", "strip"}, {"mesh", mesh}, {"skin", 0}});
    b.add_scene("chain", {joints.front(), body});
    return b;
}

// Two joints each move one half of a strip that is 2 high. The halves do not share vertices at
// height 1, so both stay flat and the upper one swings like a hinge about the upper joint.
gltf_builder make_bending_strip() {
    gltf_builder b;
    const int lower = b.add_trs_node("lower", glm::vec3(0.0f));
    const int upper = b.add_trs_node("upper", glm::vec3(0.0f, 1.0f, 0.0f));
    b.add_child(lower, upper);
    b.add_skin("strip", {lower, upper},
               {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -1.0f, 0.0f))});
    gltf_mesh_data strip;
    add_quad(strip, {-0.1f, 0, 0}, {0.1f, 0, 0}, {0.1f, 1, 0}, {-0.1f, 1, 0}, {0, 0, 1}, 0);
    add_quad(strip, {-0.1f, 1, 0}, {0.1f, 1, 0}, {0.1f, 2, 0}, {-0.1f, 2, 0}, {0, 0, 1}, 1);
    strip.material = b.add_material("strip", glm::vec4(1.0f), 0.0f, 1.0f);
    const int mesh = b.add_mesh("strip", {strip});
    const int body = b.add_node({{"name", "strip"}, {"mesh", mesh}, {"skin", 0}});

    orv::animation_clip bend("bend");
    orv::animation_channel turn;
    turn.times = {0.0f, 1.0f};
    // A quarter turn from +Y towards +X. At time 1 the middle of the top edge, which starts at (0,
    // 2, 0), has swung about (0, 1, 0) to (1, 1, 0).
    const glm::quat end = glm::angleAxis(-glm::half_pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f));
    turn.values = {glm::vec4(0, 0, 0, 1), glm::vec4(end.x, end.y, end.z, end.w)};
    bend.channels.push_back(turn);
    // The target takes the node index returned by the builder, because add_animation writes it out
    // unchanged.
    bend.targets.push_back({upper, orv::animation_path::rotation, 0});
    b.add_animation(bend);
    b.add_scene("strip", {lower, body});
    return b;
}

// Gathers unusual but small cases in one model: a texture used twice, a picture that is not
// supplied, lines, matrix nodes, an unnamed clip and a morph weight channel. The name may include
// a folder.
gltf_files make_showcase_files(const std::string& name) {
    gltf_builder b;
    const int shared = b.add_texture(b.add_image_uri("shared.png"));
    // No picture of this name is added to the result below, so a reader will find nothing at this
    // uri.
    const int missing = b.add_texture(b.add_image_uri("missing.png"));
    const int wide = b.add_texture(b.add_image_uri("wide.png"));
    std::vector<gltf_mesh_data> parts;
    for (int t : {shared, shared, missing, wide}) {
        gltf_mesh_data quad = quad_mesh();
        quad.material = b.add_material("picture", glm::vec4(1.0f), 0.0f, 1.0f, t);
        parts.push_back(quad);
    }
    gltf_mesh_data lines = quad_mesh();
    lines.mode = 1;
    parts.push_back(lines);
    const int mesh = b.add_mesh("pictures", parts);
    // Read from right to left: scale by 2, a quarter turn about Y, then the move. The point (1, 0,
    // 0) becomes (2, 0, 0), then (0, 0, -2), and ends at (1, 2, 1).
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                        glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0, 1, 0)) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    const glm::mat4 up = glm::translate(glm::mat4(1.0f), glm::vec3(0, 5, 0));
    const int matrix = b.add_node({{"name", "matrix"},
                                   {"mesh", mesh},
                                   {"matrix", std::vector<float>(glm::value_ptr(m), glm::value_ptr(m) + 16)}});
    // The matrix and the separate values disagree on purpose of telling them apart: a reader that
    // uses the matrix puts the node at a height of 5, one that uses the others puts it at (9, 9,
    // 9) with a scale of 3.
    const int both = b.add_node({{"name", "both"},
                                 {"matrix", std::vector<float>(glm::value_ptr(up), glm::value_ptr(up) + 16)},
                                 {"translation", {9, 9, 9}},
                                 {"scale", {3, 3, 3}}});
    orv::animation_clip sway("sway");
    orv::animation_channel turn;
    turn.times = {0.0f, 2.0f};
    const glm::quat q = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
    turn.values = {{0, 0, 0, 1}, {q.x, q.y, q.z, q.w}};
    sway.channels.push_back(turn);
    sway.targets.push_back({matrix, orv::animation_path::rotation, 0});
    b.add_animation(sway);
    // add_animation can write only translation, rotation and scale, so the weights channel is
    // added by hand. It must follow the call above, which creates animation 0 and the sampler it
    // borrows.
    b.json()["animations"][0]["channels"].push_back(
        {{"sampler", 0}, {"target", {{"node", matrix}, {"path", "weights"}}}});
    // Without a name the clip is written with no name key at all.
    orv::animation_clip unnamed;
    unnamed.channels.push_back(turn);
    unnamed.targets.push_back({both, orv::animation_path::rotation, 0});
    b.add_animation(unnamed);
    b.add_scene("showcase", {matrix, both});

    gltf_files files = as_gltf_files(b, name);
    const std::string folder = std::filesystem::path(name).parent_path().string();
    // The pictures must lie beside the .gltf, because their uris are plain file names. For "a/b"
    // they are stored as a/shared.png and a/wide.png.
    const std::string prefix = folder.empty() ? "" : folder + "/";
    files[prefix + "shared.png"] = make_png(8, 8, {255, 0, 0, 255});
    files[prefix + "wide.png"] = make_png(1024, 256, {0, 255, 0, 255});
    return files;
}

// Gives every copy its own image, texture and material over the same stored bytes. With 3 copies
// there are three images in the document but the picture is in the buffer once.
gltf_builder make_shared_picture_model(const std::string& picture, int copies, const std::string& mime_type) {
    gltf_builder b;
    const int first = b.add_image_bytes(picture, mime_type);
    const auto view = b.json()["images"][static_cast<size_t>(first)]["bufferView"];
    std::vector<gltf_mesh_data> quads;
    for (int i = 0; i < copies; ++i) {
        int image = first;
        if (i > 0) {
            // Written directly, because add_image_bytes would store the picture's bytes again.
            b.json()["images"].push_back({{"bufferView", view}, {"mimeType", mime_type}});
            image = static_cast<int>(b.json()["images"].size()) - 1;
        }
        gltf_mesh_data quad = quad_mesh();
        quad.material = b.add_material("picture " + std::to_string(i), glm::vec4(1.0f), 0.0f, 1.0f);
        b.show_image(quad.material, image);
        quads.push_back(quad);
    }
    const int mesh = b.add_mesh("pictures", quads);
    b.add_scene("pictures", {b.add_node({{"name", "pictures"}, {"mesh", mesh}})});
    return b;
}

// One accessor of one-byte values serves as input and output of every sampler. The file holds the
// keys once, so 1000 samplers of 1000 keys stand for a million key times in 1000 bytes of data.
gltf_builder make_shared_keys_model(int samplers, int keys) {
    gltf_builder b;
    const int node = b.add_node({{"name", "turned"}});
    std::vector<std::uint32_t> ramp(static_cast<size_t>(keys));
    // The values are stored in one byte, so the ramp starts again at 0 after 255.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint32_t>(i & 0xFF);
    const int accessor = b.add_unsigned(ramp, "SCALAR", 5121);
    nlohmann::json list = nlohmann::json::array();
    nlohmann::json channels = nlohmann::json::array();
    for (int s = 0; s < samplers; ++s) {
        list.push_back({{"input", accessor}, {"output", accessor}});
        channels.push_back({{"sampler", s}, {"target", {{"node", node}, {"path", "rotation"}}}});
    }
    // add_animation would store separate times and values for each sampler, which is the sharing
    // this model exists to have.
    b.json()["animations"] = nlohmann::json::array({{{"name", "shared"}, {"samplers", list}, {"channels", channels}}});
    b.add_scene("keys", {node});
    return b;
}

// Comes as close to the reader's pixel and value limits as whole rows and whole primitives allow,
// without passing either. Both divisions round down, and the sizes follow the orv constants if
// those change.
gltf_builder make_costliest_model() {
    constexpr int pictures = 4;
    constexpr std::uint32_t width = 2048;
    const auto height = static_cast<std::uint32_t>(orv::max_model_pixels / pictures / width);
    gltf_builder b = make_shared_picture_model(make_black_png(width, height), pictures);
    // Each primitive makes its vertices and, having no indices, a list of them.
    constexpr std::size_t positions = 20000;
    // The floats of one vertex plus one index, times the number of positions. If a vertex were 12
    // floats, a primitive would count for 13 times 20,000, or 260,000 values.
    const std::size_t per_primitive = positions * (sizeof(orv::vertex) / sizeof(float) + 1);
    const std::size_t count = orv::max_model_values / per_primitive;
    std::vector<float> grid;
    for (std::size_t i = 0; i < positions; ++i) {
        // A grid 100 points wide: point 250 lies at (50, 2, 0).
        grid.insert(grid.end(), {static_cast<float>(i % 100), static_cast<float>(i / 100), 0.0f});
    }
    const int shared = b.add_floats(grid, "VEC3");
    // The mesh already holds one quad per picture. Those are overwritten first and the rest
    // appended, all pointing at the one shared position accessor, so the buffer does not grow with
    // the count.
    auto& primitives = b.json()["meshes"][0]["primitives"];
    for (std::size_t i = 0; i < count; ++i) {
        const nlohmann::json drawn = {{"attributes", {{"POSITION", shared}}},
                                      {"material", static_cast<int>(i % static_cast<std::size_t>(pictures))}};
        if (i < pictures) {
            primitives[i] = drawn;
        } else {
            primitives.push_back(drawn);
        }
    }
    return b;
}

namespace {

// A chain of `joint_count` joints up +Y over `height`, one skin over all of them; returns their nodes.
std::vector<int> add_chain_rig(gltf_builder& b, int joint_count, float height, const std::string& skin) {
    // Joints start at 0 and stop one step short of the top. With 4 joints over a height of 2 they
    // sit at 0, 0.5, 1 and 1.5.
    const float step = height / static_cast<float>(joint_count);
    std::vector<int> joints;
    std::vector<glm::mat4> inverse;
    for (int k = 0; k < joint_count; ++k) {
        joints.push_back(b.add_trs_node("bone_" + std::to_string(k), glm::vec3(0.0f, k == 0 ? 0.0f : step, 0.0f)));
        if (k > 0) b.add_child(joints[static_cast<size_t>(k - 1)], joints[static_cast<size_t>(k)]);
        // Reverses the sum of all steps up to joint k, since node translations are relative to the
        // parent.
        inverse.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -step * static_cast<float>(k), 0.0f)));
    }
    b.add_skin(skin, joints, inverse);
    return joints;
}

// Vertices per ring. The ring counts and the size of a part are worked out from this number, so
// they follow when it changes.
constexpr int tube_segments = 32;

// Rings [first, last) of a tube of `rings` rings up a chain of `joint_count` joints over `height`,
// each ring weighted between its two nearest joints, with the triangles between them.
gltf_mesh_data tube_rings(int first, int last, int rings, int joint_count, float height) {
    const float step = height / static_cast<float>(joint_count);
    gltf_mesh_data tube;
    for (int r = first; r < last; ++r) {
        // The ring number counts within the whole tube, not within the part, so a ring shared by
        // two parts gets identical vertices in both. At least two rings are needed for the
        // division.
        const float y = height * static_cast<float>(r) / static_cast<float>(rings - 1);
        // The height in units of joints, held just under the last joint so that there is one above
        // to blend with. With 4 joints over a height of 2, y = 0.75 gives 1.5, an equal mix of
        // joints 1 and 2, while the top gives 2.9999.
        const float along = std::min(y / step, static_cast<float>(joint_count) - 1.0001f);
        const auto j0 = static_cast<std::uint16_t>(std::floor(along));
        // For large joint counts the 0.0001 is lost to float rounding and j0 can be the last joint
        // itself, so j1 is held inside the skin.
        const auto j1 = static_cast<std::uint16_t>(std::min<int>(j0 + 1, joint_count - 1));
        const float f = along - static_cast<float>(j0);
        for (int s = 0; s < tube_segments; ++s) {
            const float a = glm::two_pi<float>() * static_cast<float>(s) / static_cast<float>(tube_segments);
            const glm::vec3 n(std::cos(a), 0.0f, std::sin(a));
            tube.positions.push_back(glm::vec3(0.0f, y, 0.0f) + 0.2f * n);
            tube.normals.push_back(n);
            tube.uvs.push_back({static_cast<float>(s) / tube_segments, y / height});
            tube.joints.push_back({j0, j1, 0, 0});
            tube.weights.push_back({1.0f - f, f, 0.0f, 0.0f});
        }
    }
    // Indices start at 0 for the part's own first ring. A part of n rings has n - 1 bands of 64
    // triangles.
    for (int r = 0; r + 1 < last - first; ++r) {
        for (int s = 0; s < tube_segments; ++s) {
            const auto a = static_cast<std::uint32_t>(r * tube_segments + s);
            // The remainder joins the last segment back to the first, which closes the tube.
            const auto c = static_cast<std::uint32_t>(r * tube_segments + (s + 1) % tube_segments);
            tube.indices.insert(tube.indices.end(), {a, c, a + tube_segments, c, c + tube_segments, a + tube_segments});
        }
    }
    return tube;
}

// Each call stores another copy of the picture, so a caller with several parts should reuse the
// returned index.
int add_tube_material(gltf_builder& b) {
    return b.add_material("tube", glm::vec4(0.7f, 0.7f, 0.9f, 1.0f), 0.0f, 0.6f,
                          b.add_texture(b.add_image_bytes(make_png(64, 64, {200, 180, 160, 255}))));
}

// `clip_count` clips swinging every joint about Z, `keys` keys a channel.
void add_swing_clips(gltf_builder& b, const std::vector<int>& joints, int clip_count, int keys) {
    for (int c = 0; c < clip_count; ++c) {
        orv::animation_clip clip("clip_" + std::to_string(c));
        for (std::size_t k = 0; k < joints.size(); ++k) {
            orv::animation_channel channel;
            for (int i = 0; i < keys; ++i) {
                // Keys are a thirtieth of a second apart, so 61 of them last two seconds.
                const float t = static_cast<float>(i) / 30.0f;
                // Adding the joint and clip numbers shifts the wave, so neighbouring joints swing
                // out of step and the clips differ from each other.
                const float angle = 0.3f * std::sin(t * 3.0f + static_cast<float>(static_cast<int>(k) + c));
                const glm::quat q = glm::angleAxis(angle, glm::vec3(0.0f, 0.0f, 1.0f));
                channel.times.push_back(t);
                channel.values.push_back({q.x, q.y, q.z, q.w});
            }
            clip.channels.push_back(std::move(channel));
            // Channels are pushed in joint order, so k is both the joint's place in the chain and
            // its channel number.
            clip.targets.push_back({joints[k], orv::animation_path::rotation, static_cast<std::int32_t>(k)});
        }
        b.add_animation(clip);
    }
}

}  // namespace

// Builds one skinned tube in a single mesh part, with swinging clips. The triangle count is
// approximate, because the tube is made of whole bands.
gltf_builder make_busy_model(int triangles, int joint_count, int clip_count, int keys) {
    gltf_builder b;
    joint_count = std::max(joint_count, 1);
    const float height = 2.0f;
    const std::vector<int> joints = add_chain_rig(b, joint_count, height, "busy");
    // A tube: rings up the chain, each weighted between its two nearest joints.
    const int rings = std::max(2, triangles / (2 * tube_segments) + 1);
    gltf_mesh_data tube = tube_rings(0, rings, rings, joint_count, height);
    tube.material = add_tube_material(b);
    const int mesh = b.add_mesh("tube", {tube});
    const int body = b.add_node({{"name", "tube"}, {"mesh", mesh}, {"skin", 0}});
    add_swing_clips(b, joints, clip_count, keys);
    b.add_scene("busy", {joints.front(), body});
    return b;
}

// Like make_busy_model, but sized by vertices and split into several primitives that share one
// material.
gltf_builder make_large_animated_model(int vertices, int clips, int joint_count, int keys) {
    gltf_builder b;
    joint_count = std::max(joint_count, 1);
    const float height = 2.0f;
    const std::vector<int> joints = add_chain_rig(b, joint_count, height, "large");
    const int rings = std::max(2, vertices / tube_segments);
    // Parts of at most 2,048 rings (65,536 vertices), each indexed in 16 bits; neighbouring
    // parts share a ring so the tube stays closed.
    constexpr int part_rings = 65536 / tube_segments;
    const int material = add_tube_material(b);
    std::vector<gltf_mesh_data> parts;
    // Stepping one ring less than a part holds makes the last ring of one part the first of the
    // next. For 6250 rings the parts start at 0, 2047, 4094 and 6141. The condition stops the loop
    // when just a shared ring is left, which would give a part without triangles.
    for (int first = 0; first + 1 < rings; first += part_rings - 1) {
        gltf_mesh_data part = tube_rings(first, std::min(rings, first + part_rings), rings, joint_count, height);
        part.material = material;
        part.index_type = 5123;
        parts.push_back(std::move(part));
    }
    const int body = b.add_node({{"name", "body"}, {"mesh", b.add_mesh("body", parts)}, {"skin", 0}});
    add_swing_clips(b, joints, clips, keys);
    b.add_scene("large", {joints.front(), body});
    return b;
}

// Extends a busy model with loose boxes and with clips that move those boxes alone. The boxes
// stand in rows of 20, so number 45 is at (5, 0, 2).
gltf_builder make_library_model(int joint_count, int clip_count, int props, int prop_clips, int keys) {
    gltf_builder b = make_busy_model(2000, joint_count, clip_count, keys);
    std::vector<int> nodes;
    for (int p = 0; p < props; ++p) {
        const int mesh = b.add_mesh("prop_" + std::to_string(p), {box_mesh(glm::vec3(0.0f), glm::vec3(0.1f))});
        const int node = b.add_trs_node("prop_" + std::to_string(p),
                                        glm::vec3(static_cast<float>(p % 20), 0.0f, static_cast<float>(p / 20)));
        b.json()["nodes"][static_cast<std::size_t>(node)]["mesh"] = mesh;
        nodes.push_back(node);
    }
    // Each clip turns every prop, and lifts every other one.
    for (int c = 0; c < prop_clips; ++c) {
        orv::animation_clip clip("props_" + std::to_string(c));
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            // Rotation comes first, so box 0 uses channels 0 and 1, box 1 uses channel 2, and box
            // 2 uses channels 3 and 4.
            for (const std::int32_t path : {orv::animation_path::rotation, orv::animation_path::translation}) {
                if (path == orv::animation_path::translation && n % 2 == 1) continue;
                orv::animation_channel channel;
                for (int i = 0; i < keys; ++i) {
                    const float t = static_cast<float>(i) / 30.0f;
                    const float wave = std::sin(t * 2.0f + static_cast<float>(c) + static_cast<float>(n));
                    const glm::quat q = glm::angleAxis(0.5f * wave, glm::vec3(0.0f, 1.0f, 0.0f));
                    channel.times.push_back(t);
                    channel.values.push_back(path == orv::animation_path::rotation ? glm::vec4(q.x, q.y, q.z, q.w)
                                                                                  : glm::vec4(0.0f, wave, 0.0f, 0.0f));
                }
                // The size is read as the index of the channel about to be added, so this line
                // must stay ahead of the push.
                clip.targets.push_back({nodes[n], path, static_cast<std::int32_t>(clip.channels.size())});
                clip.channels.push_back(std::move(channel));
            }
        }
        b.add_animation(clip);
    }
    // The busy model has made its scene already, so the boxes are added to that scene's roots by
    // hand.
    for (const int node : nodes) b.json()["scenes"][0]["nodes"].push_back(node);
    return b;
}

// All nodes point at mesh 0, so a reader that visits the primitives of each node does nodes times
// primitives steps: 1000 of each give a million from a text of about 2000 entries. Mode 4 is
// glTF's default and is left out of the text.
std::string make_visiting_nodes_json(int nodes, int primitives, int mode) {
    // Written by hand: a builder's document of this many values would cost more than the file.
    std::string primitive = mode == 4 ? R"({"attributes":{}})" : R"({"attributes":{},"mode":)" + std::to_string(mode) + "}";
    std::string text = R"({"asset":{"version":"2.0"},"meshes":[{"name":"crowd","primitives":[)";
    for (int p = 0; p < primitives; ++p) text += (p > 0 ? "," : "") + primitive;
    text += R"(]}],"nodes":[)";
    for (int n = 0; n < nodes; ++n) text += n > 0 ? R"(,{"mesh":0})" : R"({"mesh":0})";
    return text + "]}";
}

// Cuts bytes off the end and corrects the total length in the header, but leaves the BIN chunk's
// own length as it was. A 164-byte file with 36 bytes of binary data, cut by 4, says 160 in its
// header while the chunk still claims 36 of the 32 bytes left.
std::string glb_with_bin_chunk_past_end(const gltf_builder& builder, std::uint32_t overreach) {
    std::string out = builder.glb();
    if (builder.bin().empty() || overreach == 0 || overreach > 8) {
        throw std::runtime_error("gltf_maker: a BIN chunk is cut by 1 to 8 bytes");
    }
    out.resize(out.size() - overreach);
    std::string length;
    put_u32(length, static_cast<std::uint32_t>(out.size()));
    // The total length is the third field, after the four letters and the version.
    out.replace(8, 4, length);
    return out;
}

// A triangle in the older binary layout: a 20-byte header, the JSON text and then the vertex data
// directly, with no chunk headers. Its JSON names objects by keys, where version 2.0 uses lists
// and indices.
std::string make_version_1_glb() {
    std::string body;
    // Three corners of three floats make the 36 bytes that the JSON declares for both its buffer
    // and its view, so these numbers have to change together.
    for (const float f : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) {
        body.append(reinterpret_cast<const char*>(&f), sizeof f);
    }
    std::string json = R"({"asset":{"version":"1.0"},"extensionsUsed":["KHR_binary_glTF"],)"
                       R"("buffers":{"binary_glTF":{"byteLength":36,"uri":"data:,"}},)"
                       R"("bufferViews":{"positions":{"buffer":"binary_glTF","byteLength":36,"target":34962}},)"
                       R"("accessors":{"position":{"bufferView":"positions","componentType":5126,"count":3,"type":"VEC3"}},)"
                       R"("meshes":{"triangle":{"primitives":[{"attributes":{"POSITION":"position"},"mode":4}]}},)"
                       R"("nodes":{"node":{"meshes":["triangle"]}},"scene":"scene","scenes":{"scene":{"nodes":["node"]}}})";
    while (json.size() % 4 != 0) json += ' ';
    std::string out = "glTF";
    put_u32(out, 1);
    // The header itself counts towards the total, so its 20 bytes are included.
    put_u32(out, static_cast<std::uint32_t>(20 + json.size() + body.size()));
    put_u32(out, static_cast<std::uint32_t>(json.size()));
    put_u32(out, 0);  // the content is JSON
    return out + json + body;
}

}  // namespace quillmere::tools
