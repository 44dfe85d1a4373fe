#pragma once
// Fuzz entry points for the readers of asset files: glTF models, the data pack and its manifest,
// sealed blobs, asset bundles and the key settings. Seeds come from the fixture makers in tools/.
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/json_depth.hpp"
#include "engine/model/gltf_reader.hpp"
#include "game/assets/bundles.hpp"
#include "game/assets/data_pack.hpp"
#include "game/assets/game_data.hpp"
#include "game/assets/manifest.hpp"
#include "game/assets/sealed_blob.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/memory_files.hpp"
#include "tools/base64.hpp"
#include "tools/bundle_writer.hpp"
#include "tools/data_pack_writer.hpp"
#include "tools/gltf_maker.hpp"

namespace qm_fuzz {

inline const quillmere::seal_key& fuzz_seal_key() { return quillmere::default_seal_key(); }
inline const quillmere::data_pack_key& fuzz_pack_key() { return quillmere::default_data_pack_key(); }

// glTF: the first byte picks the name's extension (which decides nothing: the bytes say which
// form a file is); the rest is the file, read with the budgets the game reads models with (a JSON
// form's buffers are data: URIs). Loading may fail with a load_failure, never otherwise.
inline const char* gltf_one(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return nullptr;
    const std::string path = (data[0] & 1) ? "fuzz/model.glb" : "fuzz/model.gltf";
    installed_files files(std::map<std::string, std::string>{{path, std::string(bytes_of(data + 1, size - 1))}});
    try {
        const orv::gltf_data model = orv::read_gltf(path, 0, orv::max_model_values, orv::max_model_pixels);
        // What the model holds stays within what it was charged.
        std::size_t values = 0;
        for (const auto& p : model.primitives) {
            for (const std::uint32_t i : p.indices) {
                if (i >= p.vertices.size()) return "an index past the vertices";
            }
            values += p.vertices.size() * (sizeof(orv::vertex) / sizeof(float)) + p.indices.size();
        }
        for (const auto& clip : model.clips) {
            for (const auto& channel : clip->channels) values += channel.times.size() + 4 * channel.values.size();
        }
        if (values > orv::max_model_values) return "the model holds more values than its budget";
        std::size_t pixels = 0;
        for (const auto& image : model.images) {
            const std::size_t shown = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
            if (image.pixels.size() != 4 * shown) return "a picture's pixels are not its size";
            pixels += shown;
        }
        if (pixels > orv::max_model_pixels) return "the model's pictures hold more pixels than its budget";
    } catch (const std::runtime_error&) {
    }
    return nullptr;
}

inline std::vector<std::string> gltf_seeds() {
    using namespace quillmere::tools;
    std::vector<std::string> seeds;
    auto with = [&](char form, const std::string& file) { seeds.push_back(form + file); };
    const gltf_builder still = make_static_model();
    with('\1', still.glb());
    with('\0', still.gltf());
    const gltf_builder chain = make_chain_model(3);
    with('\1', chain.glb());
    with('\0', chain.gltf());
    // Pictures the quad shows (only those are decoded): in the buffer, as a data: URI, one whose
    // header claims more than a texture may hold, and images sharing one picture.
    gltf_builder pictured = make_static_model();
    pictured.show_image(0, pictured.add_image_bytes(make_png(2, 2, {255, 0, 0, 255})));
    with('\1', pictured.glb());
    with('\0', pictured.gltf());
    const std::string png = make_png(2, 2, {0, 255, 0, 255});
    gltf_builder uri_pictured = make_static_model();
    uri_pictured.show_image(0, uri_pictured.add_image_uri(
        "data:image/png;base64," + base64({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()})));
    with('\0', uri_pictured.gltf());
    gltf_builder hollow = make_static_model();
    hollow.show_image(0, hollow.add_image_bytes(make_hollow_png(8192, 8193)));
    with('\1', hollow.glb());
    with('\1', make_shared_picture_model(make_black_png(2048, 2048), 5).glb());
    with('\1', make_shared_picture_model(make_jpg(16, 16, {10, 20, 30}), 3, "image/jpeg").glb());
    // Samplers sharing one accessor of keys.
    with('\1', make_shared_keys_model(200, 20000).glb());
    // Models refused by name: glTF 1.0 files (the version as text, as a number, a binary file of
    // version 1), and one requiring Draco compression.
    gltf_builder old = make_static_model();
    old.json()["asset"]["version"] = "1.0";
    with('\0', old.gltf());
    old.json()["asset"]["version"] = 1;
    with('\0', old.gltf());
    with('\1', make_version_1_glb());
    // A BIN chunk claiming the 8 bytes past the file's end that its header takes, the total length
    // the file's size: what the parser would copy from past the end of the file, refused first.
    with('\1', glb_with_bin_chunk_past_end(make_static_model(), 8));
    with('\1', glb_with_bin_chunk_past_end(make_static_model(), 1));
    gltf_builder draco = make_static_model();
    draco.json()["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    with('\1', draco.glb());
    return seeds;
}

inline const target gltf_target{"gltf", gltf_one, gltf_seeds};

// The data pack: loaded from a file, then the manifest made from it (every entry, sorted, unique).
inline const char* data_pack_one(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch_file("data.pak", bytes_of(data, size));
    if (!quillmere::load_data_pack(path, fuzz_pack_key())) return nullptr;
    const auto manifest = quillmere::game_data_manifest("assets", "levels");
    std::size_t entries = 0;
    {
        quillmere::locked_pack pack;
        entries = pack.table().size();
    }
    if (manifest.size() != entries) return "the manifest does not list every entry";
    for (std::size_t i = 0; i < manifest.size(); ++i) {
        if (manifest[i].sha256.size() != 64) return "a digest is not 64 digits";
        if (i > 0 && !(manifest[i - 1].name < manifest[i].name)) return "the manifest is not sorted and unique";
    }
    return nullptr;
}

inline std::vector<std::string> data_pack_seeds() {
    using namespace quillmere::tools;
    // 200 entries naming one 30 KB range: far more than the file backs.
    std::string shared = data_pack_header(200);
    for (int i = 0; i < 200; ++i) append_directory_entry(shared, "e" + std::to_string(i), 0, 30000);
    shared += std::string(30000, 's');
    return {build_data_pack({{"assets/items/items.json", R"([{"id": "potion"}])"}, {"levels/town.json", "{}"}},
                            fuzz_pack_key()),
            build_data_pack({{"a", ""}, {"a", "x"}, {"../b", std::string(300, 'b')}}, fuzz_pack_key()), shared,
            build_data_pack({}, fuzz_pack_key())};
}

inline const target data_pack_target{"data_pack", data_pack_one, data_pack_seeds};

// Sealed blobs: whatever comes out is no longer than deflate could make of the input.
inline const char* sealed_blob_one(const std::uint8_t* data, std::size_t size) {
    const std::string blob(bytes_of(data, size));
    const auto plain = quillmere::unseal(blob, fuzz_seal_key());
    if (!plain) return nullptr;
    if (!quillmere::is_sealed(blob)) return *plain == blob ? nullptr : "a blob that is not sealed changed";
    if (plain->size() > quillmere::sealed_max_inflated_length(size)) return "more came out than the input backs";
    return nullptr;
}

inline std::vector<std::string> sealed_blob_seeds() {
    using quillmere::tools::seal_blob;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "{\"id\": \"sword_" + std::to_string(i % 7) + "\"}\n";
    const quillmere::seal_nonce nonce{};
    return {seal_blob(text, fuzz_seal_key(), {true, nonce}), seal_blob("plain", fuzz_seal_key(), {false, nonce}),
            seal_blob("", fuzz_seal_key(), {true, nonce})};
}

inline const target sealed_blob_target{"sealed_blob", sealed_blob_one, sealed_blob_seeds};

// Asset bundles: mounted from a folder, then every file it lists read through both layers.
inline const char* bundle_one(const std::uint8_t* data, std::size_t size) {
    const std::string folder = (scratch_folder().path() / "bundle" / "assets").string();
    scratch_file("bundle/assets/fuzz.qma", bytes_of(data, size));
    if (quillmere::mount_bundles(folder, fuzz_seal_key())) {
        for (const std::string& path : quillmere::list_asset_folder(folder)) {
            const auto bytes = quillmere::read_asset(path);
            const auto again = orv::files::read(path);
            if (bytes != again) return "the two layers read a file differently";
        }
        quillmere::unmount_bundles();
    }
    return nullptr;
}

inline std::vector<std::string> bundle_seeds() {
    using namespace quillmere::tools;
    const std::vector<bundle_file> files = {{"assets/a.txt", "alpha"}, {"assets/models/b.gltf", std::string(200, 'b')}};
    // A directory that inflates a thousandfold, past what the game reads.
    std::string inflating = R"({"files": [["assets/a.txt", 0, 5]], "pad": ")";
    inflating += std::string(quillmere::bundle_max_directory_text, ' ') + "\"}";
    return {build_bundle(files, fuzz_seal_key()), build_bundle(files, fuzz_seal_key(), {false, false, false}),
            build_bundle(files, fuzz_seal_key(), {true, true, false}),
            bundle_from_parts(seal_blob(inflating, fuzz_seal_key(), {true, quillmere::seal_nonce{}}), "alpha")};
}

inline const target bundle_target{"bundle", bundle_one, bundle_seeds};

// The key settings: a settings file read for the data pack key and the seal key.
inline const char* settings_keys_one(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch_file("settings.default.json", bytes_of(data, size));
    std::string error;
    const auto pack = quillmere::read_data_pack_key(path, error);
    if (pack.has_value() == !error.empty()) return "a key and an error, or neither";
    error.clear();
    const auto seal = quillmere::read_seal_key(path, error);
    if (seal.has_value() == !error.empty()) return "a seal key and an error, or neither";
    if (pack && quillmere::parse_data_pack_key(quillmere::data_pack_key_hex(*pack)) != pack)
        return "a key does not survive its hex form";
    return nullptr;
}

inline std::vector<std::string> settings_keys_seeds() {
    const std::string hex = quillmere::data_pack_key_hex(fuzz_pack_key());
    return {R"({"data_pack_key": ")" + hex + R"(", "seal_key": ")" + hex + R"("})",
            R"({"site_url": "https://example.invalid", "data_pack_key": 5})", "[1, 2]", "{}"};
}

inline const target settings_keys_target{"settings_keys", settings_keys_one, settings_keys_seeds};

}  // namespace qm_fuzz
