#pragma once
// The CPU half of loading a glTF model: the file (and the files it names) read through the
// engine file layer and parsed, then turned into a skeleton, clips, per-primitive vertex and
// index lists with their materials, and decoded images. No GL call happens here; the model
// uploads the result (model_gltf.hpp).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files.hpp"
#include "engine/model/animation_clip.hpp"
#include "engine/model/skeleton.hpp"
#include "engine/render/mesh_3d.hpp"

namespace tinygltf {
class Model;
}

namespace orv {

class material;

// The most a model's files may hold together, its own and those it names, each counted once:
// as much as one binary file may (the binary parser cannot even address 4 GiB). A file that would
// pass it is refused unread by the loader.
inline constexpr std::size_t max_model_file_bytes = std::size_t{1} << 30;

// The most joints one skin keeps: the size of the shaders' joint-matrix array.
inline constexpr std::size_t max_skin_joints = 64;

// A picture some loaded primitive shows, decoded: four 8-bit channels a pixel, rows top to
// bottom. Empty for every other image.
struct gltf_image {
    std::vector<unsigned char> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
};

struct gltf_primitive_data {
    std::vector<vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::shared_ptr<::orv::material> material;
    int32_t image = -1;  // index into gltf_data::images of a decoded image, else -1
    int32_t node = -1;
    int32_t skin = -1;
};

struct gltf_data {
    std::string name;
    std::shared_ptr<::orv::skeleton> skeleton;
    std::vector<gltf_primitive_data> primitives;
    std::vector<gltf_image> images;  // by glTF image index
    std::vector<std::shared_ptr<animation_clip>> clips;
};

// What one model may make. Accessors may share one buffer, images one picture, buffers and
// images one file, any number of times, so a small file could ask for endless copies; each load
// counts what it makes against these, and a model that asks for more is refused. With its GPU
// copies (and the CPU copy of its meshes) a model at both limits stays well within 512 MB.
//
// Values of four bytes each: vertices (19 a vertex), indices, key times, key values (4 a key,
// which is kept as four floats whatever its path), inverse bind matrices, the bytes of a file the
// model names read again (a copy; the first read is its input, as a binary file's bytes are) or
// kept of its undecoded pictures (4 bytes a value), and every visit of a node to a primitive of
// its mesh (the record and material a drawn one makes). All of it is summed from the accessors
// before any is made, and charged again as it is made.
inline constexpr std::size_t max_model_values = std::size_t{1} << 24;
// Decoded pixels (four bytes each) over all the pictures the model shows, charged from each
// picture's header before it is decoded: one 4096 x 4096 picture, or four of 2048 x 2048.
inline constexpr std::size_t max_model_pixels = std::size_t{1} << 24;

// What the JSON of one model may make once parsed: the parser's document and its record of
// every element of the model's lists (a material is about 4.8 KB even when written "{}"), counted
// from the text before it is parsed (gltf_json_bytes). The largest honest model (a rig with 40
// clips and 300 animated props, 7.5 MB of JSON) counts 150 MB of it and takes 83 MB loaded.
inline constexpr std::size_t max_model_json_bytes = std::size_t{256} << 20;

// The bytes the parser's document and records take for this JSON text at most, as measured on
// the parser's costliest forms of each list: twice the text, 100 a value and a key (250 under
// "extras" and "extensions", which the parser copies), and for each element of a list its record
// twice (the list's array is held twice while it grows) and what it allocates: 4,800 a material,
// 1,900 a camera, 1,400 a light, 1,200 a node with the joint made of it, 1,000 an accessor with
// where the reader finds it lies, 600 to 1,000 the rest.
std::size_t gltf_json_bytes(std::string_view json);

// What a file is, by its first bytes and whatever its name: binary glTF ("glTF"), a JSON text
// whose root is an object (after any spaces or UTF-8 mark), or neither, which no glTF is. The
// reader and the level check both judge a model by this.
enum class gltf_form { binary, json, neither };
gltf_form gltf_form_of(std::string_view first_bytes);
// Why a file that is neither is refused, in the words of both: "the file is empty (0 bytes)", or
// what its first byte is.
std::string gltf_form_refusal(std::string_view first_bytes);

// The file is binary or JSON as its first bytes say (gltf_form_of), whatever its name; a file
// that is neither is refused as such.
// Throws std::runtime_error "model_gltf: failed to load '<path>': <why>" when the file cannot
// be read, parsed or trusted (a binary file whose header or chunks run past its end), or cannot
// be shown (not glTF 2.x, or requiring an extension the reader lacks). Notices go to the console log as they arise. The clip names of
// unnamed animations count from `clips_before`. Only pictures that a loaded primitive shows
// are decoded.
gltf_data read_gltf(const std::string& path, std::size_t clips_before = 0,
                    std::size_t max_values = max_model_values, std::size_t max_pixels = max_model_pixels);

// Index values of a parsed file's accessor, read as integers (exact up to 2^32 - 1); a value
// that cannot be an index reads as 0xffffffff. Empty when the accessor is unusable.
std::vector<std::uint32_t> read_gltf_indices(const tinygltf::Model& file, int accessor);

// The tinygltf file callbacks over the engine file layer. A URI is resolved only inside the
// model's folder `base_dir`: absolute URIs, ".." segments and the parser's fallback to the
// working folder are refused, and so is a file over max_model_file_bytes.
namespace gltf_paths {
bool exists(const std::string& path, const std::string& base_dir);
// A file over `max_bytes` is refused unread. On failure appends a line to `error` (when given).
files::read_result read(std::vector<unsigned char>& out, std::string* error, const std::string& path,
                        const std::string& base_dir, std::size_t max_bytes = max_model_file_bytes);
}  // namespace gltf_paths

}  // namespace orv
