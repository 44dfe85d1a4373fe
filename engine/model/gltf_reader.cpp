#include "engine/model/gltf_reader.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "engine/core/files.hpp"
#include "engine/core/json_depth.hpp"
#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "engine/render/image.hpp"
#include "engine/render/material.hpp"

namespace orv {

gltf_form gltf_form_of(std::string_view bytes) {
    if (bytes.substr(0, 4) == "glTF") return gltf_form::binary;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && bytes[first] == '{' ? gltf_form::json : gltf_form::neither;
}

std::string gltf_form_refusal(std::string_view bytes) {
    if (bytes.empty()) return "the file is empty (0 bytes)";
    return "it is neither binary glTF nor a glTF JSON text (its first byte is " +
           std::to_string(static_cast<unsigned char>(bytes.front())) + ")";
}

namespace gltf_paths {

namespace {

// The part of a path that the parser joined onto the base folder, i.e. the URI; false when
// the path does not lie below the base folder (the parser's second try, in the working folder).
bool uri_part(const std::string& path, const std::string& base_dir, std::string_view& uri) {
    std::string_view p(path);
    if (base_dir.empty()) {
        uri = p;
        return true;
    }
    std::string prefix = base_dir;
    if (prefix.back() != '/') prefix += '/';
    if (p.substr(0, prefix.size()) != prefix) return false;
    uri = p.substr(prefix.size());
    return true;
}

// A URI names a file inside the model's folder: relative, without ".." and without a drive.
bool stays_inside(std::string_view uri) {
    if (uri.empty() || uri.front() == '/' || uri.front() == '\\') return false;
    size_t start = 0;
    bool first = true;
    while (start <= uri.size()) {
        size_t end = uri.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = uri.size();
        const std::string_view segment = uri.substr(start, end - start);
        if (segment == "..") return false;
        if (first && segment.find(':') != std::string_view::npos) return false;
        first = false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool exists(const std::string& path, const std::string& base_dir) {
    std::string_view uri;
    if (!uri_part(path, base_dir, uri)) return false;
    // An escaping URI "exists" so that the read below refuses it with a clear reason instead
    // of the parser's "not found"; the disk is never asked about it.
    if (!stays_inside(uri)) return true;
    return files::exists(path);
}

files::read_result read(std::vector<unsigned char>& out, std::string* error, const std::string& path,
                        const std::string& base_dir, std::size_t max_bytes) {
    std::string_view uri;
    if (!uri_part(path, base_dir, uri)) {
        if (error) *error += "could not read " + path + "\n";
        return files::read_result::unreadable;
    }
    if (!stays_inside(uri)) {
        if (error) *error += "refused " + path + ": a model names only files inside its folder\n";
        return files::read_result::unreadable;
    }
    // Straight into the parser's buffer: a big .bin is read once, not copied again.
    const files::read_result result = files::read_bytes(path, out, max_bytes);
    if (error && result == files::read_result::too_large) {
        *error += "refused " + path + ": larger than " + std::to_string(max_bytes) + " bytes\n";
    } else if (error && result == files::read_result::unreadable) {
        *error += "could not read " + path + "\n";
    }
    return result;
}

}  // namespace gltf_paths

namespace {

std::runtime_error load_failure(const std::string& path, const std::string& why) {
    return std::runtime_error("model_gltf: failed to load '" + path + "': " + why);
}

// Where an accessor's elements lie, after every bounds check.
struct accessor_view {
    const unsigned char* data = nullptr;
    size_t count = 0;
    size_t stride = 0;
    int components = 0;
    int component_type = 0;
    int component_size = 0;
    bool normalized = false;
};

// What locate found for an accessor.
struct located_accessor {
    enum class state : unsigned char { unknown, usable, unusable };
    accessor_view view;
    state found = state::unknown;
};

// What one load has left to make (max_model_values, max_model_pixels). The parser's callbacks
// and the readers below reach it without its being passed through every call.
struct model_budget {
    const std::string* path = nullptr;
    size_t value_limit = 0;
    size_t values_left = 0;
    size_t pixel_limit = 0;
    size_t pixels_left = 0;
    // Spent inside a parser callback, which cannot throw through the parser: the load is
    // refused once the parser returns.
    bool overrun = false;
    // What this load has already logged a line about, so that a mesh or primitive many nodes
    // visit, or an accessor read on each visit, logs its line once a model.
    std::set<std::tuple<int, size_t, size_t>> noticed;
    // The files read so far (lexically normal), the model's own file first, and what the model's
    // files may still add up to: a model in several files may hold what one binary file may.
    std::set<std::string> files_read;
    size_t file_bytes_left = max_model_file_bytes;
    // Where each accessor of the parsed file lies, found once a load: the accessors of the
    // primitives and samplers are looked at when what the model makes is summed, and again when
    // it is made. Empty until the file is parsed.
    const tinygltf::Model* located_in = nullptr;
    std::vector<located_accessor> located;

    bool take_values(size_t values) {
        if (values > values_left) {
            overrun = true;
            return false;
        }
        values_left -= values;
        return true;
    }
    size_t bytes_left() const {
        return values_left > std::numeric_limits<size_t>::max() / 4 ? std::numeric_limits<size_t>::max()
                                                                     : values_left * 4;
    }
    std::runtime_error values_spent() const {
        return load_failure(*path, "it asks for more than " + std::to_string(value_limit) + " values");
    }
};
thread_local model_budget* current_budget = nullptr;

class budget_scope {
public:
    budget_scope(const std::string& path, size_t max_values, size_t max_pixels) : previous_(current_budget) {
        budget_.path = &path;
        budget_.value_limit = budget_.values_left = max_values;
        budget_.pixel_limit = budget_.pixels_left = max_pixels;
        current_budget = &budget_;
    }
    ~budget_scope() { current_budget = previous_; }
    budget_scope(const budget_scope&) = delete;
    budget_scope& operator=(const budget_scope&) = delete;

    model_budget& budget() { return budget_; }

private:
    model_budget budget_;
    model_budget* previous_;
};

enum class notice { non_triangles, dropped_weights, dropped_triangles, accessor_outside, accessor_overlap };

// True the first time this load meets `what` about `a` (and `b`); always outside a load.
bool first_notice(notice what, size_t a, size_t b = 0) {
    return !current_budget || current_budget->noticed.emplace(static_cast<int>(what), a, b).second;
}

void charge(size_t values) {
    if (current_budget && !current_budget->take_values(values)) throw current_budget->values_spent();
}

// Bytes read or kept, four to a value; false (and the budget overrun) when they do not fit.
bool charge_bytes(size_t bytes) {
    return !current_budget || current_budget->take_values(bytes / 4 + (bytes % 4 != 0 ? 1 : 0));
}

// A picture's pixels, from its header, before it is decoded.
void charge_pixels(int image, image_size size) {
    if (!current_budget) return;
    const size_t pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    if (pixels > current_budget->pixels_left) {
        throw load_failure(*current_budget->path,
                           "its pictures come to more than " + std::to_string(current_budget->pixel_limit) +
                               " pixels (image " + std::to_string(image) + " is " + std::to_string(size.width) +
                               " x " + std::to_string(size.height) + ")");
    }
    current_budget->pixels_left -= pixels;
}

struct callback_context {
    std::string base_dir;
    // The file being parsed: its asset and required extensions are read before any buffer.
    const tinygltf::Model* file = nullptr;
    bool asset_read = false;  // the parser has asked for a file, so it has read the asset
};

bool exists_callback(const std::string& path, void* user) {
    return gltf_paths::exists(path, static_cast<callback_context*>(user)->base_dir);
}

// Outside text in a refusal or a warning: printable, and cut.
std::string shown_cut(std::string_view text, size_t longest) {
    return text.size() > longest ? printable(text.substr(0, longest)) + "..." : printable(text);
}
std::string shown_name(std::string_view text) { return shown_cut(text, 64); }
// The parser's warnings quote the file's own names and may run to many lines: one console line.
std::string shown_warning(std::string_view text) { return shown_cut(text, 1024); }

// Extensions a file may require that this reader honours: quantized attributes are read as
// their component types say, whatever the attribute.
constexpr std::string_view honoured_extensions[] = {"KHR_mesh_quantization"};

// Why a file of this asset version cannot be shown, or empty: only glTF 2.x is read (1.0 keeps its
// lists as objects, which read as no list at all). A version without a minor number ("1") is
// read as its ".0".
std::string other_version(std::string version) {
    if (version.empty()) return "it names no glTF version, and only glTF 2.0 is read";
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::size_t dot = version.find('.');
    const std::string_view major = std::string_view(version).substr(0, dot);
    const bool numbered = digits(major) && (dot == std::string::npos || digits(std::string_view(version).substr(dot + 1)));
    if (!numbered) return "its asset version '" + shown_name(version) + "' is no glTF version, and only glTF 2.0 is read";
    if (dot == std::string::npos) version += ".0";
    if (major == "2") return {};
    return "it is glTF " + shown_name(version) + ", and only glTF 2.0 is read";
}

// Why a JSON text's asset version, written as something other than text, cannot be read (the
// parser takes any such for no asset at all); empty when it is text or absent. glTF 1.0 files
// were written with the number 1, which is named as that version.
std::string version_not_text(std::string_view json) {
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (!doc.is_object()) return {};
    const auto asset = doc.find("asset");
    if (asset == doc.end() || !asset->is_object()) return {};
    const auto version = asset->find("version");
    if (version == asset->end() || version->is_string()) return {};
    if (version->is_number()) {
        const double number = version->get<double>();
        if (number == 1.0) return other_version("1.0");
        const std::string shown = number == std::floor(number) && std::fabs(number) < 1e15
                                      ? std::to_string(static_cast<long long>(number))
                                      : version->dump();
        return "its asset version is the number " + shown + ", where a glTF version is text such as \"2.0\"";
    }
    const char* what = version->is_null()      ? "null"
                       : version->is_boolean() ? (version->get<bool>() ? "true" : "false")
                       : version->is_object()  ? "an object"
                                               : "a list";
    return std::string("its asset version is ") + what + ", where a glTF version is text such as \"2.0\"";
}

// The parser's own error, one line: its lines end in newlines, which a log line cannot show.
std::string parser_error(std::string_view error) {
    std::string out;
    std::size_t at = 0;
    while (at < error.size()) {
        std::size_t end = error.find('\n', at);
        if (end == std::string_view::npos) end = error.size();
        std::string_view line = error.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty()) out += (out.empty() ? "" : "; ") + std::string(line);
        at = end + 1;
    }
    return out.empty() ? std::string("unknown error") : out;
}

// Why the file cannot be shown as this reader reads it, or empty: a glTF other than 2.x, or a
// required extension this reader lacks (a compressed mesh would read as no mesh, or as a wrong one).
std::string unshowable(const tinygltf::Model& file) {
    if (std::string why = other_version(file.asset.version); !why.empty()) return why;
    std::vector<std::string_view> lacking;
    for (const std::string& name : file.extensionsRequired) {
        if (std::find(std::begin(honoured_extensions), std::end(honoured_extensions), name) ==
                std::end(honoured_extensions) &&
            std::find(lacking.begin(), lacking.end(), name) == lacking.end()) {
            lacking.push_back(name);
        }
    }
    if (lacking.empty()) return {};
    constexpr size_t named = 4;
    std::string list;
    for (size_t i = 0; i < lacking.size() && i < named; ++i) list += (i > 0 ? ", " : "") + shown_name(lacking[i]);
    if (lacking.size() > named) list += " and " + std::to_string(lacking.size() - named) + " more";
    return "it requires " + list + (lacking.size() == 1 ? ", an extension" : ", extensions") +
           " this reader lacks";
}

// A model's files are its input, as one binary file's bytes are, each read once: together they
// may come to max_model_file_bytes. Any number of buffers and images may name one file, which the
// parser then reads again each time: a read of a file already read is a copy, charged to the
// model's values, and one the budget cannot cover is refused unread.
bool read_callback(std::vector<unsigned char>* out, std::string* error, const std::string& path,
                   void* user) {
    if (!out) return false;
    auto* context = static_cast<callback_context*>(user);
    context->asset_read = true;
    std::string why;
    // A file that cannot be shown is refused once the parser returns; its buffers are not read.
    if (context->file && !unshowable(*context->file).empty()) {
        if (error) *error += "not read " + path + ": the model cannot be shown\n";
        return false;
    }
    model_budget* budget = current_budget;
    const bool again = budget && !budget->files_read.insert(std::filesystem::path(path).lexically_normal().string()).second;
    size_t allowance = max_model_file_bytes;
    if (budget) allowance = again ? std::min(budget->bytes_left(), max_model_file_bytes) : budget->file_bytes_left;
    const files::read_result result = gltf_paths::read(*out, &why, path, context->base_dir, allowance);
    if (result == files::read_result::too_large && allowance < max_model_file_bytes) {
        if (again) {
            budget->overrun = true;
            why = "refused " + path + ": the model may not make that much more\n";
        } else {
            why = "refused " + path + ": the model's files come to more than " + std::to_string(max_model_file_bytes) +
                  " bytes\n";
        }
    }
    if (error) *error += why;
    if (result != files::read_result::ok) return false;
    if (!budget) return true;
    if (again) return charge_bytes(out->size());
    budget->file_bytes_left -= out->size();
    return true;
}

// The parser meets every image while it reads the file, before it knows which ones a material
// shows, so nothing is decoded here. A picture from a data: URI or a file beside the model is
// kept as those bytes (the parser would drop them), charged as a copy; one in a buffer view is
// read from there. Pictures are decoded once a loaded primitive shows them (decode_picture).
bool keep_image(tinygltf::Image* image, int, std::string*, std::string*, int, int, const unsigned char* bytes,
                int size, void*) {
    if (image->bufferView >= 0 || size <= 0) return true;
    if (!charge_bytes(static_cast<size_t>(size))) return false;
    image->image.assign(bytes, bytes + size);
    image->as_is = true;
    return true;
}

// Accessor contents as floats, element after element.
struct float_array {
    std::vector<float> values;
    int components = 0;
    size_t count = 0;
};

int components_of(int type) {
    switch (type) {
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
        case TINYGLTF_TYPE_MAT2: return 4;
        case TINYGLTF_TYPE_MAT3: return 9;
        case TINYGLTF_TYPE_MAT4: return 16;
        case TINYGLTF_TYPE_SCALAR: return 1;
        default: return 0;
    }
}

int component_bytes(int type) {
    switch (type) {
        case 5120: case 5121: return 1;
        case 5122: case 5123: return 2;
        case 5124: case 5125: case 5126: return 4;
        case 5130: return 8;
        default: return 0;
    }
}

template <typename T>
T load_as(const unsigned char* at) {
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
}

float component_value(const unsigned char* at, int type, bool normalized) {
    switch (type) {
        case 5120: {
            const float c = static_cast<float>(load_as<std::int8_t>(at));
            return normalized ? std::max(c / 127.0f, -1.0f) : c;
        }
        case 5121: {
            const float c = static_cast<float>(load_as<std::uint8_t>(at));
            return normalized ? c / 255.0f : c;
        }
        case 5122: {
            const float c = static_cast<float>(load_as<std::int16_t>(at));
            return normalized ? std::max(c / 32767.0f, -1.0f) : c;
        }
        case 5123: {
            const float c = static_cast<float>(load_as<std::uint16_t>(at));
            return normalized ? c / 65535.0f : c;
        }
        case 5125: return static_cast<float>(load_as<std::uint32_t>(at));
        case 5126: return load_as<float>(at);
        default: return 0.0f;  // signed int and double
    }
}

bool find_accessor(const tinygltf::Model& file, int index, accessor_view& view);

bool locate(const tinygltf::Model& file, int index, accessor_view& view) {
    if (index < 0 || static_cast<size_t>(index) >= file.accessors.size()) return false;
    if (!current_budget || current_budget->located_in != &file) return find_accessor(file, index, view);
    located_accessor& known = current_budget->located[static_cast<size_t>(index)];
    if (known.found == located_accessor::state::unknown) {
        known.found = find_accessor(file, index, known.view) ? located_accessor::state::usable
                                                               : located_accessor::state::unusable;
    }
    view = known.view;
    return known.found == located_accessor::state::usable;
}

// locate, without looking at what was found before. `index` is in range.
bool find_accessor(const tinygltf::Model& file, int index, accessor_view& view) {
    const auto& accessor = file.accessors[static_cast<size_t>(index)];
    if (accessor.bufferView < 0 || static_cast<size_t>(accessor.bufferView) >= file.bufferViews.size()) {
        return false;
    }
    const auto& buffer_view = file.bufferViews[static_cast<size_t>(accessor.bufferView)];
    if (buffer_view.buffer < 0 || static_cast<size_t>(buffer_view.buffer) >= file.buffers.size()) return false;
    const auto& buffer = file.buffers[static_cast<size_t>(buffer_view.buffer)];
    view.components = components_of(accessor.type);
    view.component_size = component_bytes(accessor.componentType);
    if (view.components == 0 || view.component_size == 0) return false;
    const size_t element = static_cast<size_t>(view.components) * static_cast<size_t>(view.component_size);
    view.stride = element;
    if (buffer_view.byteStride != 0) {
        if (buffer_view.byteStride % static_cast<size_t>(view.component_size) != 0) return false;
        // Overlapping elements are no valid layout and would multiply the buffer's size.
        if (buffer_view.byteStride < element) {
            if (first_notice(notice::accessor_overlap, static_cast<size_t>(index))) {
                log_error("model_gltf: accessor elements overlap in their buffer view");
            }
            return false;
        }
        view.stride = buffer_view.byteStride;
    }
    // Checked in 128 bits: offsets and counts come from the file and may be anything.
    __extension__ using wide = unsigned __int128;
    const wide start = wide(buffer_view.byteOffset) + wide(accessor.byteOffset);
    const bool fits = accessor.count >= 1 &&
                      wide(view.stride) * wide(accessor.count - 1) + start + wide(element) <= wide(buffer.data.size());
    if (!fits) {
        if (first_notice(notice::accessor_outside, static_cast<size_t>(index))) {
            log_error("model_gltf: accessor runs past the end of its buffer");
        }
        return false;
    }
    view.data = buffer.data.data() + static_cast<size_t>(start);
    view.count = accessor.count;
    view.component_type = accessor.componentType;
    view.normalized = accessor.normalized;
    return true;
}

float_array read_floats(const tinygltf::Model& file, int index) {
    float_array out;
    accessor_view view;
    if (!locate(file, index, view)) return out;
    charge(view.count * static_cast<size_t>(view.components));
    out.components = view.components;
    out.count = view.count;
    out.values.resize(view.count * static_cast<size_t>(view.components));
    float* dst = out.values.data();
    if (view.component_type == 5126 && view.stride == sizeof(float) * static_cast<size_t>(view.components)) {
        std::memcpy(dst, view.data, out.values.size() * sizeof(float));  // packed floats, as key times are
        return out;
    }
    for (size_t e = 0; e < view.count; ++e) {
        const unsigned char* at = view.data + e * view.stride;
        for (int c = 0; c < view.components; ++c) {
            *dst++ = component_value(at + static_cast<size_t>(c * view.component_size), view.component_type,
                                     view.normalized);
        }
    }
    return out;
}

// Four lanes handled by one instruction where the machine has them (the compiler's vector types).
using four_floats = float __attribute__((vector_size(16)));
using four_shorts = std::uint16_t __attribute__((vector_size(8)));

// An accessor read element by element straight into its final place, with no list of floats in
// between. `count` is 0 when the accessor is absent or unusable. It stores nothing itself:
// whoever stores what it reads charges for that.
struct element_reader {
    accessor_view view;
    size_t count = 0;

    element_reader(const tinygltf::Model& file, int index) {
        if (!locate(file, index, view)) return;
        count = view.count;
        pick_fast_path();
    }

    // The element's first components go into `out`; components it lacks leave `out` as it was.
    // Floats and unnormalised small integers (joint numbers) that fill `out` are read inline, in
    // steps whose sizes are known here (a copy of a size known only at run time is a call).
    template <glm::length_t W, glm::qualifier Q>
    [[gnu::always_inline]] void get(size_t element, glm::vec<W, float, Q>& out) const {
        const unsigned char* at = view.data + element * view.stride;
        if (view.components >= static_cast<int>(W)) {
            switch (fast_) {
            case fast::floats:
                std::memcpy(&out[0], at, sizeof(float) * W);
                return;
            case fast::bytes:
                for (glm::length_t c = 0; c < W; ++c) out[c] = static_cast<float>(at[c]);
                return;
            case fast::shorts:
                if constexpr (W == 4) {
                    // Four joint numbers at once.
                    const four_floats wide = __builtin_convertvector(load_as<four_shorts>(at), four_floats);
                    std::memcpy(&out[0], &wide, sizeof(wide));
                } else {
                    for (glm::length_t c = 0; c < W; ++c) out[c] = static_cast<float>(load_as<std::uint16_t>(at + 2 * c));
                }
                return;
            case fast::none:
                break;
            }
        }
        const int k = std::min(view.components, static_cast<int>(W));
        for (int c = 0; c < k; ++c) {
            out[c] = component_value(at + static_cast<size_t>(c * view.component_size), view.component_type,
                                     view.normalized);
        }
    }

private:
    enum class fast { none, floats, bytes, shorts };
    fast fast_ = fast::none;

    void pick_fast_path() {
        if (view.component_type == 5126) {
            fast_ = fast::floats;
        } else if (view.component_type == 5121 && !view.normalized) {
            fast_ = fast::bytes;
        } else if (view.component_type == 5123 && !view.normalized) {
            fast_ = fast::shorts;
        }
    }
};

constexpr std::uint32_t bad_index = std::numeric_limits<std::uint32_t>::max();

// Asks for the memory of [from, to) to be brought into the cache ahead of its being written, so
// that the wait for it overlaps the work on what comes before it.
void prefetch_for_writing(const void* from, const void* to) {
    constexpr std::ptrdiff_t line = 64;
    const auto* at = static_cast<const char*>(from);
    for (; at < static_cast<const char*>(to); at += line) __builtin_prefetch(at, 1, 3);
}

// A packed list of index values of type T, `count` of them at `from`, appended to `out` a block
// at a time (a block is zeroed as it is added, while it is in the first-level cache, its memory
// asked for while the block before is made, and filled at once), eight values a step so that the
// copy and the largest are found with vector instructions. Returns the largest.
template <typename T>
std::uint32_t copy_packed_indices(const unsigned char* from, size_t count, std::vector<std::uint32_t>& out) {
    constexpr size_t block = 1024;  // 4 KB of indices
    constexpr size_t lanes = 8;
    std::array<std::uint32_t, lanes> largest{};
    out.clear();
    out.reserve(count);
    for (size_t first = 0; first < count;) {
        const size_t last = std::min(count, first + block);
        prefetch_for_writing(out.data() + last, out.data() + std::min(count, last + block));
        out.resize(last);
        std::uint32_t* to = out.data();
        size_t i = first;
        for (; i + lanes <= last; i += lanes) {
            std::array<T, lanes> values;
            std::memcpy(values.data(), from + i * sizeof(T), sizeof(values));
            for (size_t k = 0; k < lanes; ++k) {
                to[i + k] = values[k];
                largest[k] = std::max<std::uint32_t>(largest[k], values[k]);
            }
        }
        for (; i < last; ++i) {
            to[i] = load_as<T>(from + i * sizeof(T));
            largest[0] = std::max(largest[0], to[i]);
        }
        first = last;
    }
    return *std::max_element(largest.begin(), largest.end());
}

// Index values read as integers, so that no index is rounded; a value that cannot be an
// index (negative, fractional beyond 2^32, NaN) becomes bad_index. Returns the largest.
template <typename T>
std::uint32_t copy_indices(const accessor_view& view, std::vector<std::uint32_t>& out) {
    if (view.components == 1 && view.stride == sizeof(T)) return copy_packed_indices<T>(view.data, view.count, out);
    out.resize(view.count * static_cast<size_t>(view.components));
    std::uint32_t* dst = out.data();
    std::uint32_t largest = 0;
    for (size_t e = 0; e < view.count; ++e) {
        const unsigned char* at = view.data + e * view.stride;
        for (int c = 0; c < view.components; ++c) {
            const std::uint32_t i = load_as<T>(at + sizeof(T) * static_cast<size_t>(c));
            *dst++ = i;
            largest = std::max(largest, i);
        }
    }
    return largest;
}

// The accessor's index values into `out`; false when it is unusable. `largest` is the largest.
bool read_indices(const tinygltf::Model& file, int index, std::vector<std::uint32_t>& out, std::uint32_t& largest) {
    accessor_view view;
    if (!locate(file, index, view)) return false;
    charge(view.count * static_cast<size_t>(view.components));
    if (!view.normalized && view.component_type == 5121) {
        largest = copy_indices<std::uint8_t>(view, out);
    } else if (!view.normalized && view.component_type == 5123) {
        largest = copy_indices<std::uint16_t>(view, out);
    } else if (view.component_type == 5125) {
        largest = copy_indices<std::uint32_t>(view, out);
    } else {
        largest = 0;
        out.resize(view.count * static_cast<size_t>(view.components));
        std::uint32_t* dst = out.data();
        for (size_t e = 0; e < view.count; ++e) {
            const unsigned char* at = view.data + e * view.stride;
            for (int c = 0; c < view.components; ++c) {
                const float f = component_value(at + static_cast<size_t>(c * view.component_size), view.component_type,
                                                view.normalized);
                const std::uint32_t i = (f >= 0.0f && f < 4294967296.0f) ? static_cast<std::uint32_t>(f) : bad_index;
                *dst++ = i;
                largest = std::max(largest, i);
            }
        }
    }
    return true;
}

int attribute(const tinygltf::Primitive& primitive, const char* name) {
    const auto it = primitive.attributes.find(name);
    return it == primitive.attributes.end() ? -1 : it->second;
}

glm::mat4 to_mat4(const std::vector<double>& m) {
    glm::mat4 out(1.0f);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) out[c][r] = static_cast<float>(m[static_cast<size_t>(c * 4 + r)]);
    }
    return out;
}

void read_joints(const tinygltf::Model& file, const std::string& path, ::orv::skeleton& rig) {
    const size_t n = file.nodes.size();
    rig.joints.assign(n, joint{});
    for (size_t k = 0; k < n; ++k) {
        const auto& node = file.nodes[k];
        joint& j = rig.joints[k];
        j.name = node.name;
        if (node.matrix.size() == 16) {
            glm::vec3 scale, translation, skew;
            glm::quat rotation;
            glm::vec4 perspective;
            if (glm::decompose(to_mat4(node.matrix), scale, rotation, translation, skew, perspective)) {
                j.scale = scale;
                j.rotation = glm::normalize(rotation);
                j.translation = translation;
            } else {
                log_warning("model_gltf: node", k, "has a matrix that cannot be decomposed");
            }
        } else {
            if (node.translation.size() == 3) {
                j.translation = glm::vec3(static_cast<float>(node.translation[0]),
                                          static_cast<float>(node.translation[1]),
                                          static_cast<float>(node.translation[2]));
            }
            if (node.rotation.size() == 4) {
                j.rotation = glm::quat(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                                       static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2]));
            }
            if (node.scale.size() == 3) {
                j.scale = glm::vec3(static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]),
                                    static_cast<float>(node.scale[2]));
            }
        }
    }
    // A node listed by two parents belongs to the higher-numbered one (the later in the
    // list) and stays in both children lists; walks follow parent links only, so it is posed
    // once, under that parent. Loops can never be posed and are refused below.
    for (size_t k = 0; k < n; ++k) {
        for (const int c : file.nodes[k].children) {
            if (c < 0 || static_cast<size_t>(c) >= n) continue;
            joint& child = rig.joints[static_cast<size_t>(c)];
            if (static_cast<size_t>(c) == k) {
                throw load_failure(path, "node " + std::to_string(k) + " lists itself as its child");
            }
            if (child.parent == static_cast<int32_t>(k)) continue;  // listed twice by one parent
            if (child.parent >= 0) {
                log_warning("model_gltf: node", c, "is a child of both node", child.parent, "and node", k,
                            "- it follows node", k);
            }
            child.parent = static_cast<int32_t>(k);
            rig.joints[k].children.push_back(c);
        }
    }
    for (size_t k = 0; k < n; ++k) {
        if (rig.joints[k].parent < 0) rig.roots.push_back(static_cast<int32_t>(k));
    }
    // Every chain of parents must end at a root: a loop could never be posed. Each node is
    // followed up only until it meets a node already known to be fine.
    std::vector<char> rooted(n, 0);
    std::vector<int32_t> chain;
    for (size_t k = 0; k < n; ++k) {
        chain.clear();
        for (int32_t a = static_cast<int32_t>(k); a >= 0 && !rooted[static_cast<size_t>(a)];
             a = rig.joints[static_cast<size_t>(a)].parent) {
            if (chain.size() >= n) {
                throw load_failure(path, "the nodes form a cycle through node " + std::to_string(k));
            }
            chain.push_back(a);
        }
        for (const int32_t a : chain) rooted[static_cast<size_t>(a)] = 1;
    }
}

void read_skins(const tinygltf::Model& file, ::orv::skeleton& rig) {
    rig.skins.resize(file.skins.size());
    for (size_t i = 0; i < file.skins.size(); ++i) {
        const auto& source = file.skins[i];
        skin& s = rig.skins[i];
        s.name = source.name;
        s.joints.assign(source.joints.begin(), source.joints.end());
        if (s.joints.size() > max_skin_joints) {
            log_error("model_gltf: skin", s.name, "has", s.joints.size(), "joints; the shader supports",
                      max_skin_joints, "- extra joints are dropped");
            s.joints.resize(max_skin_joints);
        }
        s.inverse_bind_matrices.assign(s.joints.size(), glm::mat4(1.0f));
        if (source.inverseBindMatrices < 0) continue;
        const float_array m = read_floats(file, source.inverseBindMatrices);
        if (m.components != 16) continue;
        const size_t count = std::min(m.count, s.joints.size());
        for (size_t e = 0; e < count; ++e) s.inverse_bind_matrices[e] = glm::make_mat4(&m.values[e * 16]);
    }
}

std::shared_ptr<material> default_material() {
    auto mat = std::make_shared<material>();
    mat->set_ambient(glm::vec3(0.2f));
    mat->set_diffuse(glm::vec3(0.8f));
    mat->set_specular(glm::vec3(0.2f));
    mat->set_shininess(16.0f);
    mat->set_dissolve(1.0f);
    return mat;
}

std::shared_ptr<material> make_material(const tinygltf::Model& file, int index) {
    if (index < 0 || static_cast<size_t>(index) >= file.materials.size()) return default_material();
    const auto& source = file.materials[static_cast<size_t>(index)];
    const auto& pbr = source.pbrMetallicRoughness;
    glm::vec4 base(1.0f);
    if (pbr.baseColorFactor.size() == 4) {
        base = glm::vec4(static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                         static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3]));
    }
    const float metallic = static_cast<float>(pbr.metallicFactor);
    const float roughness = static_cast<float>(pbr.roughnessFactor);
    const glm::vec3 colour(base);
    auto mat = std::make_shared<material>();
    mat->set_name(source.name);
    mat->set_diffuse(colour);
    mat->set_ambient(0.2f * colour);
    mat->set_specular(0.5f * (1.0f - roughness) * (glm::vec3(1.0f - metallic) + metallic * colour));
    const float shine = 256.0f * (1.0f - roughness) * (1.0f - roughness);
    mat->set_shininess(shine > 2.0f ? shine : 2.0f);
    mat->set_dissolve(base.a);
    return mat;
}

// glTF image index of a material's base-colour texture, -1 when there is none.
int base_colour_image(const tinygltf::Model& file, int material_index) {
    if (material_index < 0 || static_cast<size_t>(material_index) >= file.materials.size()) return -1;
    const int t = file.materials[static_cast<size_t>(material_index)].pbrMetallicRoughness.baseColorTexture.index;
    if (t < 0 || static_cast<size_t>(t) >= file.textures.size()) return -1;
    const int source = file.textures[static_cast<size_t>(t)].source;
    if (source < 0 || static_cast<size_t>(source) >= file.images.size()) return -1;
    return source;
}

// The picture of image `index`, decoded once the model has been charged for its pixels. Empty
// when the image has no bytes (its file could not be read); throws when it has bytes that the
// model cannot show.
gltf_image decode_picture(const tinygltf::Model& file, int index, const std::string& path) {
    const tinygltf::Image& image = file.images[static_cast<size_t>(index)];
    const auto refuse = [&](const std::string& why) {
        return load_failure(path, "image " + std::to_string(index) + " " + why);
    };
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    if (image.bufferView >= 0) {
        // The parser has checked both indices, not that the view lies inside its buffer.
        const auto& view = file.bufferViews[static_cast<size_t>(image.bufferView)];
        const auto& data = file.buffers[static_cast<size_t>(view.buffer)].data;
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
            throw refuse("lies outside its buffer");
        }
        if (view.byteLength == 0) throw refuse("is empty");
        bytes = data.data() + view.byteOffset;
        size = view.byteLength;
    } else if (image.as_is) {
        bytes = image.image.data();
        size = image.image.size();
    }
    if (size == 0) return {};
    // The decoders' ceiling; the model's own pixel budget is charged next.
    constexpr image_limits limits;
    const image_check check = check_image(bytes, size, limits);
    if (check.problem == image_problem::too_large) {
        throw refuse("is " + std::to_string(check.header->size.width) + " x " +
                     std::to_string(check.header->size.height) + " pixels, more than a texture may hold (" +
                     std::to_string(limits.max_side) + " on a side, " + std::to_string(limits.max_pixels) +
                     " pixels)");
    }
    if (!check.ok()) throw refuse(describe(check.problem));
    charge_pixels(index, check.header->size);
    image_problem problem = image_problem::none;
    auto decoded = decode_image(bytes, size, limits, false, &problem);
    if (!decoded) throw refuse(describe(problem));
    const image_size decoded_size = decoded->header.size;
    if ((image.width > 0 && image.width != decoded_size.width) ||
        (image.height > 0 && image.height != decoded_size.height)) {
        throw refuse("is not the size the file gives it");
    }
    gltf_image out;
    out.pixels = std::move(decoded->pixels);
    out.width = decoded_size.width;
    out.height = decoded_size.height;
    out.components = 4;
    return out;
}

constexpr size_t vertex_values = sizeof(vertex) / sizeof(float);

// The values an accessor's elements come to as the readers here keep them; 0 when it is unusable.
size_t accessor_values(const tinygltf::Model& file, int index) {
    accessor_view view;
    return locate(file, index, view) ? view.count * static_cast<size_t>(view.components) : 0;
}

// What one visit to a primitive makes beyond its record, as primitive_reader::read charges it:
// its vertices, and its indices or the list made in their place.
size_t primitive_values(const tinygltf::Model& file, const tinygltf::Primitive& primitive) {
    if (primitive.mode != TINYGLTF_MODE_TRIANGLES) return 0;
    accessor_view position;
    if (!locate(file, attribute(primitive, "POSITION"), position)) return 0;
    const size_t indices = accessor_values(file, primitive.indices);
    return position.count * vertex_values + (indices > 0 ? indices : position.count);
}

// A primitive's vertices, made where the list holds them: a few at a time are added to the list
// (their defaults written while they are in the first-level cache, their memory asked for while
// the ones before are made) and then read into their places, each vertex's attributes side by
// side so that each attribute is read in one sequential stream. No vertex is assembled elsewhere
// and copied.
struct vertex_maker {
    const element_reader& position;
    const element_reader& normal;
    const element_reader& uv;
    const element_reader& colour;
    const element_reader& joints;
    const element_reader& weights;
    float joint_ceiling;  // joint numbers from here on are past the skin's kept joints
    size_t dropped = 0;   // influences dropped for such joint numbers

    // The vertices into `out` (emptied first).
    void make(std::vector<vertex>& out) {
        constexpr size_t block = 16;  // 1.2 KB of vertices
        vertex blank;
        blank.colour = glm::vec3(1.0f);
        const size_t count = position.count;
        out.clear();
        out.reserve(count);
        for (size_t first = 0; first < count;) {
            const size_t last = std::min(count, first + block);
            prefetch_for_writing(out.data() + last, out.data() + std::min(count, last + block));
            out.insert(out.end(), last - first, blank);
            vertex* const v = out.data();
            for (size_t j = first; j < last; ++j) {
                vertex& to = v[j];
                position.get(j, to.position);
                if (j < normal.count) normal.get(j, to.normal);
                if (j < colour.count) colour.get(j, to.colour);
                if (j < uv.count) uv.get(j, to.uv);
                if (j < joints.count) joints.get(j, to.joints);
                if (j < weights.count) {
                    weights.get(j, to.weights);
                    keep_weights(to);
                }
            }
            first = last;
        }
    }

    // Influences on joints past the ceiling dropped, the rest made to add up to 1.
    [[gnu::always_inline]] void keep_weights(vertex& v) {
        four_floats w, j;
        std::memcpy(&w, &v.weights, sizeof(w));
        std::memcpy(&j, &v.joints, sizeof(j));
        const auto kept = (j >= 0.0f) & (j < joint_ceiling);
        // Honest vertices name only kept joints, so this branch is always taken alike.
        if (!(kept[0] & kept[1] & kept[2] & kept[3])) {
            // Without branches: they would be mispredicted on every vertex with mixed influences.
            for (int c = 0; c < 4; ++c) {
                dropped += static_cast<size_t>((w[c] != 0.0f) & !kept[c]);
                w[c] = kept[c] ? w[c] : 0.0f;
            }
        }
        const float sum = w[0] + w[1] + w[2] + w[3];
        // Each lane divided as on its own, in one instruction.
        if (sum > 0.0f) w /= sum;
        std::memcpy(&v.weights, &w, sizeof(w));
    }
};

struct primitive_reader {
    const tinygltf::Model& file;
    const std::string& path;
    gltf_data& data;
    std::vector<char> image_checked;

    void read(size_t mesh_index, size_t primitive_index, int32_t node, int32_t skin);
};

void primitive_reader::read(size_t mesh_index, size_t primitive_index, int32_t node, int32_t skin) {
    const tinygltf::Mesh& mesh = file.meshes[mesh_index];
    const tinygltf::Primitive& primitive = mesh.primitives[primitive_index];
    if (primitive.mode != TINYGLTF_MODE_TRIANGLES) {
        if (first_notice(notice::non_triangles, mesh_index)) {
            log_warning("model_gltf: skipping non-triangle primitive in mesh", shown_name(mesh.name));
        }
        return;
    }
    const element_reader position(file, attribute(primitive, "POSITION"));
    if (position.count == 0) return;
    const element_reader normal(file, attribute(primitive, "NORMAL"));
    const element_reader uv(file, attribute(primitive, "TEXCOORD_0"));
    const element_reader colour(file, attribute(primitive, "COLOR_0"));
    const element_reader joints(file, attribute(primitive, "JOINTS_0"));
    const element_reader weights(file, attribute(primitive, "WEIGHTS_0"));

    // Joint numbers past the skin's kept joints would read matrices the shader was never
    // given for this skin; such influences are dropped here.
    size_t joint_limit = max_skin_joints;
    if (skin >= 0) joint_limit = std::min(joint_limit, data.skeleton->skins[static_cast<size_t>(skin)].joints.size());
    const float joint_ceiling = static_cast<float>(joint_limit);

    charge(position.count * vertex_values);
    gltf_primitive_data out;
    out.node = node;
    out.skin = skin;
    vertex_maker make{position, normal, uv, colour, joints, weights, joint_ceiling};
    make.make(out.vertices);
    if (make.dropped > 0 && first_notice(notice::dropped_weights, mesh_index, primitive_index)) {
        log_warning("model_gltf: mesh", shown_name(mesh.name), "has", make.dropped,
                    "vertex weights on joint numbers beyond its skin's", joint_limit, "joints; they are dropped");
    }

    const size_t vertex_count = out.vertices.size();
    std::uint32_t largest_index = 0;
    if (!read_indices(file, primitive.indices, out.indices, largest_index) || out.indices.empty()) {
        charge(vertex_count);
        out.indices.resize(vertex_count);
        for (size_t i = 0; i < vertex_count; ++i) out.indices[i] = static_cast<std::uint32_t>(i);
    } else if (largest_index >= vertex_count) {
        // The GPU would fetch vertices past the end of the buffer for these.
        std::vector<std::uint32_t> kept;
        kept.reserve(out.indices.size());
        size_t dropped = 0;
        for (size_t t = 0; t + 2 < out.indices.size(); t += 3) {
            const std::uint32_t a = out.indices[t], b = out.indices[t + 1], c = out.indices[t + 2];
            if (a < vertex_count && b < vertex_count && c < vertex_count) {
                kept.insert(kept.end(), {a, b, c});
            } else {
                ++dropped;
            }
        }
        if (first_notice(notice::dropped_triangles, mesh_index, primitive_index)) {
            log_warning("model_gltf: mesh", shown_name(mesh.name), "has", dropped,
                        "triangles with vertex indices out of range; they are dropped");
        }
        out.indices = std::move(kept);
    }

    if (normal.count == 0) {
        for (auto& v : out.vertices) v.normal = glm::vec3(0.0f);
        for (size_t t = 0; t + 2 < out.indices.size(); t += 3) {
            const std::uint32_t a = out.indices[t], b = out.indices[t + 1], c = out.indices[t + 2];
            if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
            const glm::vec3 n = glm::cross(out.vertices[b].position - out.vertices[a].position,
                                           out.vertices[c].position - out.vertices[a].position);
            out.vertices[a].normal += n;
            out.vertices[b].normal += n;
            out.vertices[c].normal += n;
        }
        for (auto& v : out.vertices) {
            const float length = glm::length(v.normal);
            v.normal = length > 0.0f ? v.normal / length : glm::vec3(0.0f, 1.0f, 0.0f);
        }
    }

    out.material = make_material(file, primitive.material);
    const int image = base_colour_image(file, primitive.material);
    if (image >= 0) {
        gltf_image& decoded = data.images[static_cast<size_t>(image)];
        if (!image_checked[static_cast<size_t>(image)]) {
            image_checked[static_cast<size_t>(image)] = 1;
            decoded = decode_picture(file, image, path);
            if (decoded.pixels.empty()) log_error("model_gltf: image", image, "could not be decoded");
        }
        if (!decoded.pixels.empty()) out.image = image;
    }
    data.primitives.push_back(std::move(out));
}

void read_clips(const tinygltf::Model& file, gltf_data& data, size_t clips_before) {
    for (const auto& animation : file.animations) {
        std::string name = animation.name;
        if (name.empty()) name = "animation_" + std::to_string(clips_before + data.clips.size());
        auto clip = std::make_shared<animation_clip>(name);
        clip->channels.resize(animation.samplers.size());
        for (size_t s = 0; s < animation.samplers.size(); ++s) {
            const auto& sampler = animation.samplers[s];
            animation_channel& channel = clip->channels[s];
            if (sampler.interpolation == "STEP") {
                channel.interpolation = interpolation::step;
            } else if (sampler.interpolation == "CUBICSPLINE") {
                channel.interpolation = interpolation::cubic_spline;
            } else {
                channel.interpolation = interpolation::linear;
            }
            float_array times = read_floats(file, sampler.input);
            channel.times = std::move(times.values);
            // Samplers may share one output accessor: each keeps its own copy, four floats a
            // key whatever the accessor's type.
            const element_reader values(file, sampler.output);
            charge(values.count * 4);
            channel.values.assign(values.count, glm::vec4(0.0f));
            for (size_t e = 0; e < values.count; ++e) values.get(e, channel.values[e]);
        }
        clip->targets.reserve(animation.channels.size());
        for (const auto& source : animation.channels) {
            animation_target target;
            if (source.target_path == "translation") {
                target.path = animation_path::translation;
            } else if (source.target_path == "rotation") {
                target.path = animation_path::rotation;
            } else if (source.target_path == "scale") {
                target.path = animation_path::scale;
            } else {
                log_warning("model_gltf: unsupported animation path", shown_name(source.target_path));
                continue;
            }
            target.joint = source.target_node;
            target.channel = source.sampler;
            clip->targets.push_back(target);
        }
        clip->update_duration();
        data.clips.push_back(std::move(clip));
    }
}

// The lists whose elements the parser makes a record of.
enum class json_list : unsigned char {
    none, materials, nodes, meshes, primitives, accessors, buffer_views, buffers, textures, images, samplers,
    skins, scenes, cameras, animations, channels, animation_samplers, lights, count
};
// What a record of the parser takes beyond the document's 100 bytes for each of its values and
// keys: the list's array may be held twice while it grows (the old one and the new), and a
// record allocates beyond its size (its defaults, maps, the heap's own overhead) at most `extra`,
// as measured on the costliest form of each list.
template <typename T>
constexpr std::size_t record_of(std::size_t extra = 128) {
    return 2 * sizeof(T) + extra;
}
constexpr std::array<std::size_t, static_cast<std::size_t>(json_list::count)> record_bytes = {
    0,
    record_of<tinygltf::Material>(512),
    record_of<tinygltf::Node>(128 + sizeof(joint)),  // and the joint read_joints makes of it
    record_of<tinygltf::Mesh>(),
    record_of<tinygltf::Primitive>(),
    record_of<tinygltf::Accessor>(128 + sizeof(located_accessor)),  // and where the reader finds it lies
    record_of<tinygltf::BufferView>(),
    record_of<tinygltf::Buffer>(),
    record_of<tinygltf::Texture>(),
    record_of<tinygltf::Image>(),
    record_of<tinygltf::Sampler>(),
    record_of<tinygltf::Skin>(),
    record_of<tinygltf::Scene>(),
    record_of<tinygltf::Camera>(),
    record_of<tinygltf::Animation>(),
    record_of<tinygltf::AnimationChannel>(),
    record_of<tinygltf::AnimationSampler>(),
    record_of<tinygltf::Light>(),
};
constexpr std::size_t bytes_per_value = 100;  // a document's value, or key
// A value or key under "extras" or "extensions", which the parser copies into a tree of its own.
constexpr std::size_t bytes_per_copy = 150;
constexpr std::size_t bytes_per_text_byte = 2;  // strings, held by the document and by the record

struct json_list_name {
    std::string_view key;
    json_list list;
};
constexpr json_list_name top_lists[] = {
    {"materials", json_list::materials}, {"nodes", json_list::nodes},       {"meshes", json_list::meshes},
    {"accessors", json_list::accessors}, {"bufferViews", json_list::buffer_views},
    {"buffers", json_list::buffers},     {"textures", json_list::textures}, {"images", json_list::images},
    {"samplers", json_list::samplers},   {"skins", json_list::skins},       {"scenes", json_list::scenes},
    {"cameras", json_list::cameras},     {"animations", json_list::animations}};

// What a container is to the count: the lists above, the objects that hold lists, or anything else.
enum class holder : unsigned char { other, root, root_extensions, lights_extension, list, mesh, animation };
struct json_frame {
    holder what = holder::other;
    json_list list = json_list::none;  // for a list: what its elements are
    bool object = false;
    bool expect_key = false;
    std::string_view key;  // for an object: the key of the value being read
};

// Whether a key as written, escapes and all, reads as `name` (plain ASCII), as the parser reads it.
bool key_is(std::string_view raw, std::string_view name) {
    if (raw.find('\\') == std::string_view::npos) return raw == name;
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < raw.size()) {
        char c = raw[i++];
        if (c == '\\' && i < raw.size()) {
            c = raw[i++];
            if (c == 'u') {
                if (raw.size() - i < 4) return false;
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) {
                    const char h = raw[i++];
                    const char lower = static_cast<char>(h | 0x20);
                    const int digit = h >= '0' && h <= '9'         ? h - '0'
                                      : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                                     : -1;
                    if (digit < 0) return false;
                    code = code * 16 + static_cast<unsigned>(digit);
                }
                if (code > 0x7f) return false;
                c = static_cast<char>(code);
            } else if (c != '"' && c != '\\' && c != '/') {
                return false;  // a control character, which no name holds
            }
        }
        if (n >= name.size() || name[n++] != c) return false;
    }
    return n == name.size();
}

// The frame a container opened inside `parent` is.
json_frame opened(const json_frame& parent, bool object, std::size_t depth) {
    json_frame f;
    f.object = object;
    f.expect_key = object;
    if (depth == 0) {
        if (object) f.what = holder::root;
        return f;
    }
    const auto list_of = [&](json_list list) {
        if (!object) {
            f.what = holder::list;
            f.list = list;
        }
        return f;
    };
    if (!parent.object) {
        if (parent.what == holder::list && object) {
            if (parent.list == json_list::meshes) f.what = holder::mesh;
            if (parent.list == json_list::animations) f.what = holder::animation;
        }
        return f;
    }
    switch (parent.what) {
    case holder::root:
        for (const auto& l : top_lists) {
            if (key_is(parent.key, l.key)) return list_of(l.list);
        }
        if (key_is(parent.key, "extensions") && object) f.what = holder::root_extensions;
        return f;
    case holder::root_extensions:
        if (key_is(parent.key, "KHR_lights_punctual") && object) f.what = holder::lights_extension;
        return f;
    case holder::lights_extension:
        return key_is(parent.key, "lights") ? list_of(json_list::lights) : f;
    case holder::mesh:
        return key_is(parent.key, "primitives") ? list_of(json_list::primitives) : f;
    case holder::animation:
        if (key_is(parent.key, "channels")) return list_of(json_list::channels);
        return key_is(parent.key, "samplers") ? list_of(json_list::animation_samplers) : f;
    default:
        return f;
    }
}


std::uint32_t little_endian_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A binary glTF as its header and chunks lay it out: its bytes (the header's total length, any
// bytes after it left unread) and its JSON chunk.
struct glb_layout {
    std::size_t length = 0;
    std::string_view json;
};

// The header and every chunk of a binary glTF, checked before the parser sees them: the parser
// trusts the lengths it reads, and checks a chunk's length against the total without its own
// 8-byte header, so a BIN chunk may end up to 8 bytes past the file. `fault` says why the layout
// cannot be read, or stays empty.
glb_layout read_glb_layout(std::string_view bytes, std::string& fault) {
    constexpr std::size_t header = 12;
    constexpr std::size_t chunk_header = 8;
    constexpr std::uint32_t json_chunk = 0x4E4F534A;  // "JSON"
    glb_layout out;
    if (bytes.size() < header) {
        fault = "it is shorter than the 12-byte header of a binary glTF";
        return out;
    }
    if (const std::uint32_t version = little_endian_u32(bytes, 4); version != 2) {
        fault = version == 1 ? other_version("1.0")
                             : "it is binary glTF of version " + std::to_string(version) + ", and only glTF 2.0 is read";
        return out;
    }
    const std::uint32_t length = little_endian_u32(bytes, 8);
    if (length > bytes.size()) {
        fault = "its header gives it " + std::to_string(length) + " bytes, more than the file's " +
                std::to_string(bytes.size());
        return out;
    }
    std::size_t at = header;
    int chunk = 0;
    for (; at < length; ++chunk) {
        if (length - at < chunk_header) {
            fault = "the 8-byte header of its chunk " + std::to_string(chunk) + " runs past the end of the file";
            return out;
        }
        const std::uint32_t size = little_endian_u32(bytes, at);
        if (size > length - at - chunk_header) {
            const std::size_t past = at + chunk_header + size - length;
            fault = "its chunk " + std::to_string(chunk) + " runs " + std::to_string(past) +
                    (past == 1 ? " byte" : " bytes") + " past the end of the file";
            return out;
        }
        if (chunk == 0) {
            if (little_endian_u32(bytes, at + 4) != json_chunk) {
                fault = "its first chunk is no JSON";
                return out;
            }
            if (size == 0) {
                fault = "its JSON chunk is empty";
                return out;
            }
            out.json = bytes.substr(at + chunk_header, size);
        }
        at += chunk_header + size;
    }
    if (chunk == 0) fault = "it holds no chunk";
    out.length = length;
    return out;
}

// The bytes of JSON text the count below stops at; every other byte is skipped in a tight loop.
constexpr std::array<bool, 256> json_stops = [] {
    std::array<bool, 256> stops{};
    for (const char c : {'"', '{', '[', '}', ']', ',', ':'}) stops[static_cast<unsigned char>(c)] = true;
    return stops;
}();

// The end of a string whose text starts at `at`: its closing quote, the first one not escaped
// (preceded by an even number of backslashes), or `end`.
const char* string_end(const char* at, const char* end) {
    for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
        if (!quote) return end;
        const char* back = quote;
        while (back > at && back[-1] == '\\') --back;
        if ((quote - back) % 2 == 0) return quote;
        at = quote + 1;
    }
}

struct gltf_json_count {
    std::size_t bytes = 0;  // gltf_json_bytes
    std::size_t depth = 0;  // the deepest nesting of arrays and objects
};

// One walk over the text gives both the model's JSON checks: it runs on every load.
gltf_json_count count_gltf_json(std::string_view json) {
    // Deeper text is refused before this count matters; past it, frames are no longer followed.
    std::array<json_frame, max_json_depth> frames{};
    std::array<std::size_t, static_cast<std::size_t>(json_list::count)> elements{};
    std::size_t depth = 0;
    std::size_t deepest = 0;
    std::size_t values = 1;  // values and keys
    std::size_t copied = 0;  // of them, those inside "extras" and "extensions"
    std::size_t copy_depth = 0;  // the depth of the "extras" or "extensions" being read, else 0
    const char* at = json.data();
    const char* const end = at + json.size();
    const auto top = [&]() -> json_frame* {
        return depth > 0 && depth <= frames.size() ? &frames[depth - 1] : nullptr;
    };
    const auto count = [&] {
        ++values;
        copied += copy_depth > 0;
    };
    // Tested in the order of how often each comes, each test a branch of its own: one jump over
    // a table of them was mispredicted at most stops.
    for (;;) {
        while (at < end && !json_stops[static_cast<unsigned char>(*at)]) ++at;
        if (at == end) break;
        const char c = *at++;
        if (c == '"') {
            const char* const start = at;
            at = string_end(at, end);
            json_frame* f = top();
            if (f && f->expect_key) {  // only an object's frame expects one
                f->key = std::string_view(start, static_cast<std::size_t>(at - start));
                f->expect_key = false;
            }
            if (at < end) ++at;
        } else if (c == ':') {
            count();
        } else if (c == ',') {
            count();
            if (json_frame* f = top(); f && f->object) f->expect_key = true;
        } else if (c == '{' || c == '[') {
            const json_frame* parent = top();
            if (parent && parent->what == holder::list && c == '{') ++elements[static_cast<std::size_t>(parent->list)];
            if (parent && parent->object && copy_depth == 0 && (key_is(parent->key, "extras") || key_is(parent->key, "extensions"))) {
                copy_depth = depth + 1;
            }
            count();
            if (depth < frames.size()) frames[depth] = opened(parent ? *parent : json_frame{}, c == '{', depth);
            deepest = std::max(deepest, ++depth);
        } else {  // a closing bracket
            if (depth > 0) --depth;
            if (depth < copy_depth) copy_depth = 0;
        }
    }
    std::size_t bytes = json.size() * bytes_per_text_byte + values * bytes_per_value + copied * bytes_per_copy;
    for (std::size_t l = 0; l < elements.size(); ++l) bytes += elements[l] * record_bytes[l];
    return {bytes, deepest};
}

}  // namespace

std::size_t gltf_json_bytes(std::string_view json) { return count_gltf_json(json).bytes; }

std::vector<std::uint32_t> read_gltf_indices(const tinygltf::Model& file, int accessor) {
    std::vector<std::uint32_t> out;
    std::uint32_t largest = 0;
    if (!read_indices(file, accessor, out, largest)) out.clear();
    return out;
}

gltf_data read_gltf(const std::string& path, size_t clips_before, size_t max_values, size_t max_pixels) {
    callback_context context;
    const std::u8string base = std::filesystem::path(path).parent_path().u8string();
    context.base_dir.assign(reinterpret_cast<const char*>(base.data()), base.size());

    tinygltf::TinyGLTF loader;
    tinygltf::FsCallbacks callbacks{};
    callbacks.FileExists = &exists_callback;
    callbacks.ExpandFilePath = &tinygltf::ExpandFilePath;
    callbacks.ReadWholeFile = &read_callback;
    callbacks.WriteWholeFile = &tinygltf::WriteWholeFile;
    callbacks.user_data = &context;
    loader.SetFsCallbacks(callbacks);
    tinygltf::Model file;
    loader.SetImageLoader(&keep_image, nullptr);

    // Its size is judged before it is read whole, like every file it names.
    files::whole_file bytes;
    switch (files::read_whole(path, bytes, max_model_file_bytes)) {
    case files::read_result::ok:
        break;
    case files::read_result::too_large:
        throw load_failure(path, "it is larger than " + std::to_string(max_model_file_bytes) + " bytes");
    case files::read_result::unreadable:
        throw load_failure(path, "could not read it");
    }
    const std::string_view text = bytes.text();
    // Binary or JSON as the bytes say, whatever the name: exporters and levels spell it either way.
    const gltf_form form = gltf_form_of(text);
    if (form == gltf_form::neither) {
        throw load_failure(path, gltf_form_refusal(text));
    }
    const bool binary = form == gltf_form::binary;
    glb_layout layout{text.size(), text};
    if (binary) {
        std::string fault;
        layout = read_glb_layout(text, fault);
        if (!fault.empty()) throw load_failure(path, fault);
    }

    const gltf_json_count json = count_gltf_json(layout.json);
    if (json.depth > max_json_depth) {
        throw load_failure(path, "its JSON nests deeper than " + std::to_string(max_json_depth) + " levels");
    }
    // The parsed model keeps hundreds of bytes a value (a material, thousands): counted before parsing.
    if (json.bytes > max_model_json_bytes) {
        throw load_failure(path, "its JSON would take more than " + std::to_string(max_model_json_bytes >> 20) +
                                     " MB parsed");
    }

    budget_scope scope(path, max_values, max_pixels);
    model_budget& budget = scope.budget();
    budget.files_read.insert(std::filesystem::path(path).lexically_normal().string());
    budget.file_bytes_left -= bytes.size();
    context.file = &file;
    std::string error;
    std::string warning;
    const auto length = static_cast<unsigned int>(layout.length);
    const bool parsed =
        binary ? loader.LoadBinaryFromMemory(&file, &error, &warning, bytes.data(), length, context.base_dir)
               : loader.LoadASCIIFromString(&file, &error, &warning, text.data(), length, context.base_dir);
    // The parser refuses a version written as anything but text (glTF 1.0's `1`) as no asset at all.
    const std::string numbered = parsed ? std::string() : version_not_text(layout.json);
    // The parser has copied what it keeps of them.
    bytes = files::whole_file{};
    if (!warning.empty()) log_warning("model_gltf:", printable(path), "warning:", shown_warning(warning));
    // Judged once the parser has read the asset, whether or not it went on: a compressed mesh's
    // accessors have no buffer view, which the parser refuses in terms of its own.
    if (!numbered.empty()) throw load_failure(path, numbered);
    if (parsed || context.asset_read || !file.asset.version.empty()) {
        if (const std::string why = unshowable(file); !why.empty()) throw load_failure(path, why);
    }
    if (budget.overrun) throw budget.values_spent();
    if (!parsed) throw load_failure(path, printable(parser_error(error)));

    budget.located.resize(file.accessors.size());
    budget.located_in = &file;
    const auto mesh_of = [&](const tinygltf::Node& node) {
        return node.mesh >= 0 && static_cast<size_t>(node.mesh) < file.meshes.size() ? static_cast<size_t>(node.mesh)
                                                                                      : file.meshes.size();
    };
    // Every node visits each primitive of its mesh, and a visit may make a record, a material and
    // log lines: all visits are charged before the first, so that many nodes naming one mesh of
    // many primitives (empty or not) are refused at once.
    // The JSON budget holds nodes and primitives to well under a million each, so neither the
    // count nor its values come near overflowing.
    size_t visits = 0;
    for (const auto& node : file.nodes) {
        if (const size_t m = mesh_of(node); m < file.meshes.size()) visits += file.meshes[m].primitives.size();
    }
    constexpr size_t visit_values = (sizeof(gltf_primitive_data) + sizeof(::orv::material) + 3) / 4;
    if (visits * visit_values > budget.values_left) {
        throw load_failure(path, "its nodes visit " + std::to_string(visits) + " primitives, more than the " +
                                     std::to_string(max_values) + " values a model may make allow (" +
                                     std::to_string(visit_values) + " a visit)");
    }
    charge(visits * visit_values);
    // What the visits, skins and clips make is summed from their accessors before any of it is
    // made, so a model past the budget is refused before the costly part of its load. The readers
    // below still charge each part as they make it.
    size_t planned = 0;
    const auto plan = [&](size_t values) {
        planned += values;
        if (planned > budget.values_left) throw budget.values_spent();
    };
    for (const auto& node : file.nodes) {
        if (const size_t m = mesh_of(node); m < file.meshes.size()) {
            for (const auto& primitive : file.meshes[m].primitives) plan(primitive_values(file, primitive));
        }
    }
    for (const auto& skin : file.skins) plan(accessor_values(file, skin.inverseBindMatrices));
    for (const auto& animation : file.animations) {
        for (const auto& sampler : animation.samplers) {
            accessor_view output;
            plan(accessor_values(file, sampler.input) + (locate(file, sampler.output, output) ? output.count * 4 : 0));
        }
    }

    gltf_data data;
    data.name = !file.scenes.empty() && !file.scenes.front().name.empty() ? file.scenes.front().name : path;
    data.skeleton = std::make_shared<::orv::skeleton>();
    read_joints(file, path, *data.skeleton);
    read_skins(file, *data.skeleton);

    data.images.resize(file.images.size());
    primitive_reader primitives{file, path, data, std::vector<char>(file.images.size(), 0)};
    const size_t skin_count = data.skeleton->skins.size();
    for (size_t k = 0; k < file.nodes.size(); ++k) {
        const auto& node = file.nodes[k];
        const size_t m = mesh_of(node);
        if (m == file.meshes.size()) continue;
        const int32_t skin = node.skin >= 0 && static_cast<size_t>(node.skin) < skin_count ? node.skin : -1;
        for (size_t p = 0; p < file.meshes[m].primitives.size(); ++p) {
            primitives.read(m, p, static_cast<int32_t>(k), skin);
        }
    }
    read_clips(file, data, clips_before);
    return data;
}

}  // namespace orv
