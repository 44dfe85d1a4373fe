#include "engine/model/gltf_reader.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "engine/core/json_depth.hpp"
#include "engine/model/animator.hpp"
#include "engine/render/material.hpp"
#include "tests/engine/model/model_test_util.hpp"
#include "tests/support/memory_cap.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/base64.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/png_maker.hpp"

namespace {

using model_test::capture_cout;
using quillmere::tools::gltf_builder;
using quillmere::tools::gltf_mesh_data;

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// How reading `path` ends (model_test::refusal).
int refusal(const std::string& path, const std::string& message, std::size_t cap) {
    return model_test::refusal([](const std::string& p) { orv::read_gltf(p); }, path, message, cap);
}

// A 16-bit RGBA PNG with every channel of every pixel set to `value`, stored uncompressed.
std::string png16(int width, int height, std::uint16_t value) {
    const auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xffffffffu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width * 4; ++x) raw += std::string{static_cast<char>(value >> 8), static_cast<char>(value)};
    }
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const auto n = static_cast<std::uint16_t>(raw.size());
    std::string zlib = std::string{'\x78', '\x01', '\x01'} + static_cast<char>(n & 0xff) + static_cast<char>(n >> 8) +
                       static_cast<char>(~n & 0xff) + static_cast<char>((~n >> 8) & 0xff) + raw + be32((b << 16) | a);
    const std::string header = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                               std::string{16, 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", "");
}

class gltf_reader : public ::testing::Test {
protected:
    // Writes the builder as "<name>.gltf" + "<name>.bin" and reads it back.
    orv::gltf_data read(const gltf_builder& b, const std::string& name = "model") {
        quillmere::tools::write_files(folder.str(), quillmere::tools::as_gltf_files(b, name));
        return orv::read_gltf(folder.str() + "/" + name + ".gltf");
    }
    orv::gltf_data read_glb(const gltf_builder& b, const std::string& name = "model") {
        folder.write(name + ".glb", b.glb());
        return orv::read_gltf(folder.str() + "/" + name + ".glb");
    }
    // The failure message of reading `bytes` stored as `name`.
    std::string failure(const std::string& name, const std::string& bytes) {
        folder.write(name, bytes);
        try {
            orv::read_gltf(folder.str() + "/" + name);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(loaded)";
    }

    qm_test::temp_folder folder;
};

TEST_F(gltf_reader, json_and_binary_forms_give_the_same_model) {
    const auto b = quillmere::tools::make_bending_strip();
    const auto a = read(b);
    const auto g = read_glb(b);
    ASSERT_EQ(1u, a.primitives.size());
    ASSERT_EQ(1u, g.primitives.size());
    EXPECT_EQ("strip", a.name);
    EXPECT_EQ(a.primitives[0].indices, g.primitives[0].indices);
    ASSERT_EQ(a.primitives[0].vertices.size(), g.primitives[0].vertices.size());
    EXPECT_EQ(0, std::memcmp(a.primitives[0].vertices.data(), g.primitives[0].vertices.data(),
                             a.primitives[0].vertices.size() * sizeof(orv::vertex)));
    EXPECT_EQ(2, a.primitives[0].node);
    EXPECT_EQ(0, a.primitives[0].skin);
    ASSERT_EQ(3u, a.skeleton->joints.size());
    EXPECT_EQ((std::vector<int32_t>{0, 2}), a.skeleton->roots);
    EXPECT_EQ(0, a.skeleton->joints[1].parent);
    ASSERT_EQ(1u, a.clips.size());
    EXPECT_EQ("bend", a.clips[0]->name);
    EXPECT_FLOAT_EQ(1.0f, a.clips[0]->duration);
    EXPECT_TRUE(model_test::near(glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 0)),
                                 a.skeleton->skins[0].inverse_bind_matrices[1]));
    // Vertex defaults: white colour when the file has none, weights as given.
    EXPECT_EQ(glm::vec3(1.0f), a.primitives[0].vertices[0].colour);
    EXPECT_EQ(glm::vec4(1, 0, 0, 0), a.primitives[0].vertices[0].weights);
    EXPECT_EQ(glm::vec4(1, 0, 0, 0), a.primitives[0].vertices[5].joints);
}

TEST_F(gltf_reader, unreadable_and_unparsable_files_fail_with_the_path_in_the_message) {
    const std::string missing = folder.str() + "/nothing.gltf";
    try {
        orv::read_gltf(missing);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("model_gltf: failed to load '" + missing + "': could not read it", std::string(e.what()));
    }
    EXPECT_NE("(loaded)", failure("noversion.gltf", R"({"asset":{}})"));
    EXPECT_NE("(loaded)", failure("syntax.gltf", R"({"asset":{"version":"2.0"},)"));
}

TEST_F(gltf_reader, truncated_and_corrupted_files_fail_cleanly) {
    auto b = quillmere::tools::make_bending_strip();
    const std::string glb = b.glb();
    const std::string json = b.gltf();
    for (size_t cut : {size_t{0}, size_t{4}, size_t{12}, size_t{19}, size_t{20}, size_t{64}, glb.size() / 2,
                       glb.size() - 4, glb.size() - 1}) {
        EXPECT_NE("(loaded)", failure("cut.glb", glb.substr(0, cut))) << cut;
    }
    for (size_t cut : {size_t{1}, json.size() / 3, json.size() - 2}) {
        EXPECT_NE("(loaded)", failure("cut.gltf", json.substr(0, cut))) << cut;
    }
    // Deep nesting must not exhaust the stack.
    const std::string deep = R"({"asset":{"version":"2.0"},"extras":)" + std::string(200000, '[') +
                             std::string(200000, ']') + "}";
    EXPECT_NE(std::string::npos, failure("deep.gltf", deep).find("nests deeper than 128 levels"));
    auto nested = quillmere::tools::make_static_model();
    nlohmann::json value = "bottom [ { \" ]";
    for (int i = 0; i < 126; ++i) value = nlohmann::json::array({value});
    nested.json()["extras"] = value;  // deep but sane, with brackets inside a string
    EXPECT_EQ(1u, read(nested, "nested").primitives.size());
    nested.json()["extras"] = nlohmann::json::array({nlohmann::json::array({value, value})});
    EXPECT_NE(std::string::npos, failure("nested.glb", nested.glb()).find("nests deeper"));
    auto wide = quillmere::tools::make_static_model();
    wide.json()["extras"] = nlohmann::json::array();
    for (std::size_t i = 0; i < 300000; ++i) wide.json()["extras"].push_back(0);
    EXPECT_EQ(1u, read(wide, "wide").primitives.size()) << "a model well within its JSON budget loads";
    // Random byte damage either loads or fails with a message; it never crashes or hangs.
    std::mt19937 random(7);
    capture_cout quiet;
    for (int round = 0; round < 300; ++round) {
        std::string damaged = glb;
        for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] = static_cast<char>(random());
        folder.write("damaged.glb", damaged);
        try {
            orv::read_gltf(folder.str() + "/damaged.glb");
        } catch (const std::runtime_error&) {
        }
    }
}

// A few hundred kilobytes of empty records may make hundreds of megabytes parsed (an empty
// material is about 3 KB): what the parser would make of the JSON is counted before parsing, and
// a file past the budget is refused with at most its text and the count made.
TEST_F(gltf_reader, json_past_what_its_parsed_records_may_take_is_refused_before_parsing) {
    const auto list = [](const std::string& element, std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? "," : "") + element;
        return text + "]";
    };
    const std::string model = R"({"asset":{"version":"2.0"},)";
    const std::string past = "its JSON would take more than " + std::to_string(orv::max_model_json_bytes >> 20) + " MB";
    const struct {
        const char* what;
        std::string text;
    } rows[] = {
        {"90,000 empty materials (270 KB)", model + R"("materials":)" + list("{}", 90000) + "}"},
        {"300,000 empty nodes (900 KB)", model + R"("nodes":)" + list("{}", 300000) + "}"},
        {"1.4 million zeros in extras (2.8 MB)", model + R"("extras":)" + list("0", 1400000) + "}"},
        {"lights in the lights extension",
         model + R"("extensions":{"KHR_lights_punctual":{"lights":)" + list(R"({"type":"point"})", 160000) + "}}}"},
    };
    for (const auto& r : rows) {
        ASSERT_LT(r.text.size(), std::size_t{3} << 20) << r.what;
        EXPECT_GT(orv::gltf_json_bytes(r.text), orv::max_model_json_bytes) << r.what;
        folder.write("past.gltf", r.text);
        EXPECT_EQ(0, refusal(folder.str() + "/past.gltf", past, std::size_t{64} << 20)) << r.what;
    }
    // The count follows the lists the parser makes records of, wherever they lie.
    const std::size_t empty = orv::gltf_json_bytes(R"({"materials":[]})");
    EXPECT_GE(orv::gltf_json_bytes(R"({"materials":[{}]})") - empty, 3000u);
    EXPECT_LT(orv::gltf_json_bytes(R"({"extras":{"materials":[{}]}})") - empty, 1000u);
    EXPECT_GE(orv::gltf_json_bytes(R"({"meshes":[{"primitives":[{},{}]}]})") -
                  orv::gltf_json_bytes(R"({"meshes":[{"primitives":[{},0]}]})"),
              400u);
    EXPECT_EQ(orv::gltf_json_bytes(R"({"materials\"":[{}]})"), orv::gltf_json_bytes(R"({"xxxxxxxxx\"":[{}]})"))
        << "a key is read to its closing quote, escapes and all";
    EXPECT_GE(orv::gltf_json_bytes(R"({"m\u0061terials":[{}]})") - orv::gltf_json_bytes(R"({"m\u0061terialz":[{}]})"), 3000u)
        << "a key is read as the parser reads it";
}

// The largest honest model: a rig of 64 joints with 40 clips, and 300 props on nodes of their own
// moved by 20 clips, in 7.5 MB of JSON.
TEST_F(gltf_reader, the_largest_honest_model_loads) {
    const gltf_builder library = quillmere::tools::make_library_model();
    const std::string text = library.gltf("library.bin");
    EXPECT_GT(orv::json_extent_of(text).values, 339195u);
    EXPECT_GT(text.size(), std::size_t{7} << 20);
    EXPECT_LT(orv::gltf_json_bytes(text), orv::max_model_json_bytes / 4 * 3);
    capture_cout quiet;
    const auto data = read(library, "library");
    EXPECT_EQ(301u, data.primitives.size());
    EXPECT_EQ(60u, data.clips.size());
    EXPECT_EQ(450u, data.clips.back()->targets.size());
    EXPECT_EQ(0u, quiet.red_lines());
}

// Every node visits every primitive of its mesh: the visits are charged before the first, so
// that a small file of many nodes naming one mesh of many empty primitives is refused at once,
// and a notice about one primitive is logged once however many nodes visit it.
TEST_F(gltf_reader, every_visit_of_a_node_to_a_primitive_is_charged) {
    const std::string visits = "its nodes visit 2855800000 primitives, more than the " +
                               std::to_string(orv::max_model_values) + " values a model may make allow";
    for (const int mode : {4, 0}) {
        const std::string text = quillmere::tools::make_visiting_nodes_json(65500, 43600, mode);
        ASSERT_LT(text.size(), std::size_t{3} << 20);
        folder.write("crowd.gltf", text);
        EXPECT_EQ(0, refusal(folder.str() + "/crowd.gltf", visits, std::size_t{256} << 20)) << mode;
    }
    folder.write("few.gltf", quillmere::tools::make_visiting_nodes_json(300, 200, 0));
    capture_cout log;
    EXPECT_TRUE(orv::read_gltf(folder.str() + "/few.gltf").primitives.empty());
    EXPECT_EQ(1u, count_of(log.text(), "model_gltf: skipping non-triangle primitive in mesh crowd"));
    EXPECT_THROW(orv::read_gltf(folder.str() + "/few.gltf", 0, 300 * 200), std::runtime_error)
        << "every visit costs at least a value";
}

// A strip of `vertices` vertices (positions only, no indices) on `nodes` nodes, and one mesh of
// `empty_primitives` primitives without attributes on `empty_nodes` nodes.
gltf_builder visited_model(std::size_t vertices, int nodes, int empty_primitives, int empty_nodes) {
    gltf_builder b;
    if (nodes > 0) {
        gltf_mesh_data strip;
        for (std::size_t i = 0; i < vertices; ++i) {
            strip.positions.emplace_back(static_cast<float>(i % 3), static_cast<float>(i / 3), 0.0f);
        }
        const int mesh = b.add_mesh("strip", {strip});
        for (int n = 0; n < nodes; ++n) b.add_node({{"mesh", mesh}});
    }
    if (empty_nodes > 0) {
        const int mesh = b.add_mesh("empty", {});
        for (int p = 0; p < empty_primitives; ++p) {
            b.json()["meshes"][static_cast<std::size_t>(mesh)]["primitives"].push_back({{"attributes", nlohmann::json::object()}});
        }
        for (int n = 0; n < empty_nodes; ++n) b.add_node({{"mesh", mesh}});
    }
    return b;
}

// A model costs what it makes, whether its buffer lies in a .bin beside it or in the binary
// file: the least budget that loads the one loads the other, and one value less refuses both.
TEST_F(gltf_reader, a_model_costs_the_same_with_its_buffer_beside_it_or_inside) {
    const gltf_builder busy = quillmere::tools::make_busy_model(50000, 64, 10);
    quillmere::tools::write_files(folder.str(), quillmere::tools::as_gltf_files(busy, "busy"));
    folder.write("busy.glb", busy.glb());
    ASSERT_GT(busy.bin().size(), std::size_t{2} << 20);
    const auto loads = [&](const std::string& name, std::size_t budget) {
        try {
            orv::read_gltf(folder.str() + "/" + name, 0, budget);
            return true;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("it asks for more than " + std::to_string(budget) + " values"))
                << e.what();
            return false;
        }
    };
    capture_cout quiet;
    std::size_t low = 0, high = orv::max_model_values;  // the .glb is refused at low and loads at high
    ASSERT_TRUE(loads("busy.glb", high));
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (loads("busy.glb", middle) ? high : low) = middle;
    }
    EXPECT_TRUE(loads("busy.gltf", high)) << "the least budget of the binary form: " << high;
    EXPECT_FALSE(loads("busy.gltf", high - 1));
}

// The whole cost is summed from the accessors before anything is made: a file of 1.2 MB whose ten
// nodes each show one strip of 100,000 vertices is refused with none of the 64 MB of vertices the
// budget allows made first, in either form.
TEST_F(gltf_reader, a_model_past_its_budget_is_refused_before_its_vertices_are_made) {
    const gltf_builder crowd = visited_model(100000, 10, 0, 0);
    quillmere::tools::write_files(folder.str(), quillmere::tools::as_gltf_files(crowd, "crowd"));
    folder.write("crowd.glb", crowd.glb());
    const std::string message = "it asks for more than " + std::to_string(orv::max_model_values) + " values";
    for (const char* name : {"crowd.gltf", "crowd.glb"}) {
        EXPECT_EQ(0, refusal(folder.str() + "/" + name, message, std::size_t{32} << 20)) << name;
    }
}

// Node visits are charged with everything else the model makes: visits that fit the budget alone,
// and vertices that fit it alone, are refused together.
TEST_F(gltf_reader, visits_that_fit_alone_but_not_with_the_vertices_are_refused) {
    // Each part about 60% of the budget: 5 visits of 100,000 vertices, and 500 nodes visiting a
    // mesh of 440 empty primitives.
    const struct {
        const char* what;
        gltf_builder model;
        bool loads;
    } rows[] = {
        {"the vertices alone", visited_model(100000, 5, 0, 0), true},
        {"the visits alone", visited_model(0, 0, 440, 500), true},
        {"both", visited_model(100000, 5, 440, 500), false},
    };
    const std::string message = "it asks for more than " + std::to_string(orv::max_model_values) + " values";
    for (const auto& r : rows) {
        folder.write("visited.glb", r.model.glb());
        std::string outcome = "loaded";
        try {
            capture_cout quiet;
            orv::read_gltf(folder.str() + "/visited.glb");
        } catch (const std::runtime_error& e) {
            outcome = e.what();
        }
        if (r.loads) {
            EXPECT_EQ("loaded", outcome) << r.what;
        } else {
            EXPECT_NE(std::string::npos, outcome.find(message)) << r.what << ": " << outcome;
        }
    }
}

// A model this reader cannot show is refused, naming why: a glTF 1.0 file (whose lists are
// objects, which would read as an empty model) and a file requiring an extension the reader
// lacks (a compressed mesh would read as none). Quantized attributes are read as they are.
TEST_F(gltf_reader, other_versions_and_lacking_required_extensions_are_refused_by_name) {
    const std::string version_1 =
        R"({"asset":{"version":"1.0"},"buffers":{"b":{"uri":"strip.bin","byteLength":36}},)"
        R"("bufferViews":{"v":{"buffer":"b","byteLength":36}},)"
        R"("accessors":{"p":{"bufferView":"v","componentType":5126,"count":3,"type":"VEC3"}},)"
        R"("meshes":{"m":{"primitives":[{"attributes":{"POSITION":"p"},"mode":4}]}},)"
        R"("nodes":{"n":{"meshes":["m"]}},"scene":"s","scenes":{"s":{"nodes":["n"]}}})";
    folder.write("strip.bin", std::string(36, '\0'));
    gltf_builder draco = quillmere::tools::make_static_model();
    draco.json()["extensionsUsed"] = {"KHR_draco_mesh_compression"};
    draco.json()["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    auto& primitive = draco.json()["meshes"][0]["primitives"][0];
    primitive["extensions"]["KHR_draco_mesh_compression"] = {{"bufferView", 0}, {"attributes", {{"POSITION", 0}}}};
    for (auto& accessor : draco.json()["accessors"]) accessor.erase("bufferView");
    gltf_builder several = quillmere::tools::make_static_model();
    several.json()["extensionsRequired"] = {"EXT_meshopt_compression", "KHR_mesh_quantization", "KHR_texture_basisu",
                                            "EXT_meshopt_compression"};
    const std::string draco_lacks = "it requires KHR_draco_mesh_compression, an extension this reader lacks";
    const struct {
        const char* what;
        std::string name;
        std::string bytes;
        std::string message;
    } rows[] = {
        {"glTF 1.0", "old.gltf", version_1, "it is glTF 1.0, and only glTF 2.0 is read"},
        {"no version, with its buffer beside it", "blank.gltf", [] {
             auto b = quillmere::tools::make_static_model();
             b.json()["asset"]["version"] = "";
             return b.gltf("draco.bin");
         }(), "it names no glTF version, and only glTF 2.0 is read"},
        {"glTF 3.0", "new.glb", [] {
             auto b = quillmere::tools::make_static_model();
             b.json()["asset"]["version"] = "3.0";
             return b.glb();
         }(), "it is glTF 3.0, and only glTF 2.0 is read"},
        {"Draco, binary", "draco.glb", draco.glb(), draco_lacks},
        {"Draco, with its buffer beside it", "draco.gltf", draco.gltf("draco.bin"), draco_lacks},
        {"two lacking", "several.glb", several.glb(),
         "it requires EXT_meshopt_compression, KHR_texture_basisu, extensions this reader lacks"},
    };
    folder.write("draco.bin", std::string(draco.bin().begin(), draco.bin().end()));
    for (const auto& r : rows) {
        folder.write(r.name, r.bytes);
        const std::string path = folder.str() + "/" + r.name;
        try {
            capture_cout quiet;
            orv::read_gltf(path);
            ADD_FAILURE() << r.what << " loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ("model_gltf: failed to load '" + path + "': " + r.message, std::string(e.what())) << r.what;
        }
    }

    // Positions in 16-bit integers and normals in normalised signed bytes, as the quantization extension
    // writes them, with the extension required.
    gltf_builder quantized;
    const std::vector<std::uint32_t> positions = {0, 0, 0, 2, 0, 0, 0, 3, 0};
    const std::vector<std::uint32_t> normals = {0, 0, 127, 0, 0, 127, 0, 0, 127};
    const int p = quantized.add_unsigned(positions, "VEC3", 5123);
    const int n = quantized.add_unsigned(normals, "VEC3", 5121);
    quantized.json()["accessors"][static_cast<std::size_t>(n)]["componentType"] = 5120;  // signed
    quantized.json()["accessors"][static_cast<std::size_t>(n)]["normalized"] = true;
    quantized.json()["meshes"].push_back({{"primitives", {{{"attributes", {{"POSITION", p}, {"NORMAL", n}}}}}}});
    quantized.add_node({{"mesh", 0}});
    quantized.json()["extensionsUsed"] = {"KHR_mesh_quantization"};
    quantized.json()["extensionsRequired"] = {"KHR_mesh_quantization"};
    const auto data = read_glb(quantized, "quantized");
    ASSERT_EQ(1u, data.primitives.size());
    EXPECT_EQ(glm::vec3(0, 3, 0), data.primitives[0].vertices[2].position);
    EXPECT_EQ(glm::vec3(0, 0, 1), data.primitives[0].vertices[2].normal);
}

// What a model keeps is charged whole, each part of it: the bytes of a picture no primitive shows
// (kept undecoded), and the index list made for a primitive without one.
TEST_F(gltf_reader, kept_pictures_and_made_index_lists_are_charged) {
    constexpr std::size_t vertex_values = sizeof(orv::vertex) / sizeof(float);
    constexpr std::size_t vertices = 40000;
    gltf_mesh_data strip;
    for (std::size_t i = 0; i < vertices; ++i) strip.positions.emplace_back(static_cast<float>(i % 3), static_cast<float>(i / 3), 0.0f);
    gltf_builder unindexed;
    unindexed.add_node({{"mesh", unindexed.add_mesh("strip", {strip})}});
    gltf_builder pictured = quillmere::tools::make_static_model();
    const std::string picture(400000, 'p');
    pictured.add_image_uri("data:image/png;base64," +
                           quillmere::tools::base64({reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()}));
    const struct {
        const char* what;
        const gltf_builder& model;
        std::size_t budget;
        bool loads;
    } rows[] = {
        {"vertices and their made index list", unindexed, vertices * (vertex_values + 1) + 1000, true},
        {"vertices without their made index list", unindexed, vertices * vertex_values + vertices / 2, false},
        {"an unshown picture of 400 KB, kept", pictured, picture.size() / 4 + 1000, true},
        {"an unshown picture of 400 KB, kept, in half its bytes", pictured, picture.size() / 8, false},
    };
    for (const auto& r : rows) {
        folder.write("kept.glb", r.model.glb());
        std::string outcome = "loaded";
        try {
            orv::read_gltf(folder.str() + "/kept.glb", 0, r.budget);
        } catch (const std::runtime_error& e) {
            outcome = e.what();
        }
        if (r.loads) {
            EXPECT_EQ("loaded", outcome) << r.what;
        } else {
            EXPECT_NE(std::string::npos, outcome.find("it asks for more than " + std::to_string(r.budget) + " values"))
                << r.what << ": " << outcome;
        }
    }
}

TEST_F(gltf_reader, hostile_accessor_numbers_read_as_empty) {
    auto b = quillmere::tools::make_bending_strip();
    auto& accessors = b.json()["accessors"];
    const int normals = b.json()["meshes"][0]["primitives"][0]["attributes"]["NORMAL"];
    const int indices = b.json()["meshes"][0]["primitives"][0]["indices"];
    accessors[static_cast<size_t>(normals)]["count"] = 4611686018427387904ull;  // overflows any 64-bit sum
    accessors[static_cast<size_t>(indices)]["byteOffset"] = 18446744073709551000ull;
    capture_cout log;
    const auto data = read(b);
    EXPECT_EQ(2u, count_of(log.text(), "model_gltf: accessor runs past the end of its buffer"));
    ASSERT_EQ(1u, data.primitives.size());
    // Normals generated, indices 0..n-1.
    EXPECT_NEAR(1.0f, data.primitives[0].vertices[0].normal.z, 1e-6f);
    ASSERT_EQ(8u, data.primitives[0].indices.size());
    EXPECT_EQ(7u, data.primitives[0].indices[7]);
}

TEST_F(gltf_reader, a_buffer_read_over_and_over_stops_the_load) {
    auto b = quillmere::tools::make_bending_strip();
    auto& primitives = b.json()["meshes"][0]["primitives"];
    for (int i = 0; i < 40; ++i) primitives.push_back(primitives[0]);
    quillmere::tools::write_files(folder.str(), quillmere::tools::as_gltf_files(b, "many"));
    const std::string path = folder.str() + "/many.gltf";
    EXPECT_EQ(41u, orv::read_gltf(path, 0, 100000).primitives.size());
    try {
        orv::read_gltf(path, 0, 5000);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("model_gltf: failed to load '" + path + "': it asks for more than 5000 values", std::string(e.what()));
    }
    // Elements that overlap in their view are refused.
    b.json()["bufferViews"][static_cast<size_t>(b.json()["accessors"][static_cast<size_t>(
        primitives[0]["attributes"]["NORMAL"].get<int>())]["bufferView"].get<int>())]["byteStride"] = 8;
    capture_cout log;
    const auto data = read(b, "overlap");
    EXPECT_NE(std::string::npos, log.text().find("model_gltf: accessor elements overlap in their buffer view"));
    EXPECT_NEAR(1.0f, data.primitives[0].vertices[0].normal.z, 1e-6f);
}

TEST_F(gltf_reader, scene_name_or_path_names_the_model) {
    auto named = quillmere::tools::make_static_model("shown");
    EXPECT_EQ("shown", read(named, "a").name);
    auto unnamed = quillmere::tools::make_static_model("");
    EXPECT_EQ(folder.str() + "/b.gltf", read(unnamed, "b").name);
    auto none = quillmere::tools::make_static_model("x");
    none.json().erase("scenes");
    none.json().erase("scene");
    EXPECT_EQ(folder.str() + "/c.gltf", read(none, "c").name);
}

// A node matrix split into a joint and put together again is the same matrix, whichever branch
// of the rotation extraction it takes; the rotation is the one the matrix was made from.
TEST_F(gltf_reader, node_matrices_round_trip_through_joints) {
    struct trs {
        glm::vec3 t;
        float degrees;
        glm::vec3 axis;
        glm::vec3 s;
    };
    const std::vector<trs> cases = {
        {{1, 2, 3}, 30.0f, {0, 1, 0}, {1, 1, 1}},
        {{0, 0, 0}, 170.0f, {1, 0, 0}, {2, 2, 2}},
        {{-4, 0.5f, 2}, 180.0f, {0, 0, 1}, {1, 3, 0.5f}},
        {{0, 1, 0}, 120.0f, {1, 1, 1}, {0.2f, 0.2f, 0.2f}},
        {{5, 5, 5}, 250.0f, {0.3f, -1, 0.2f}, {1, 1, 1}},
        {{1, 0, 0}, 45.0f, {0, 1, 0}, {-1, -1, -1}},
    };
    gltf_builder b;
    std::vector<glm::mat4> matrices;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const glm::quat q = glm::angleAxis(glm::radians(c.degrees), glm::normalize(c.axis));
        const glm::mat4 m = glm::translate(glm::mat4(1.0f), c.t) * glm::mat4_cast(q) * glm::scale(glm::mat4(1.0f), c.s);
        matrices.push_back(m);
        std::vector<double> values(glm::value_ptr(m), glm::value_ptr(m) + 16);
        b.add_node({{"name", "m" + std::to_string(i)}, {"matrix", values}});
    }
    // A matrix wins over translation, rotation and scale given beside it.
    const glm::mat4 shifted = glm::translate(glm::mat4(1.0f), glm::vec3(7, 8, 9));
    b.add_node({{"matrix", std::vector<double>(glm::value_ptr(shifted), glm::value_ptr(shifted) + 16)},
                {"translation", {1, 1, 1}},
                {"scale", {3, 3, 3}}});
    b.add_node({{"matrix", std::vector<double>(16, 0.0)}});
    b.add_node({{"translation", {1, 2}}, {"rotation", {0, 0, 0, 1, 0}}, {"scale", {2, 2, 2}}});
    capture_cout log;
    const auto data = read(b);
    const auto& joints = data.skeleton->joints;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(model_test::near(matrices[i], joints[i].local_matrix())) << "case " << i;
        if (cases[i].s.x > 0.0f) {
            const glm::quat q = glm::angleAxis(glm::radians(cases[i].degrees), glm::normalize(cases[i].axis));
            EXPECT_TRUE(model_test::same_rotation(q, joints[i].rotation)) << "case " << i;
        }
    }
    EXPECT_TRUE(model_test::near(shifted, joints[cases.size()].local_matrix()));
    const auto& flat = joints[cases.size() + 1];
    EXPECT_EQ(glm::vec3(1.0f), flat.scale);
    EXPECT_EQ(glm::vec3(0.0f), flat.translation);
    EXPECT_NE(std::string::npos,
              log.text().find("model_gltf: node " + std::to_string(cases.size() + 1) +
                              " has a matrix that cannot be decomposed"));
    // Wrong counts keep the defaults field by field.
    const auto& odd = joints[cases.size() + 2];
    EXPECT_EQ(glm::vec3(0.0f), odd.translation);
    EXPECT_TRUE(model_test::near(glm::quat(1, 0, 0, 0), odd.rotation));
    EXPECT_EQ(glm::vec3(2.0f), odd.scale);
}

TEST_F(gltf_reader, node_loops_are_refused) {
    struct graph {
        std::vector<std::vector<int>> children;
        std::string message;
    };
    const std::vector<graph> cases = {
        {{{1}, {2}, {0}}, "the nodes form a cycle through node 0"},
        {{{}, {1}}, "node 1 lists itself as its child"},
        // Node 1 follows its higher-numbered parent 2, which is its own child.
        {{{1}, {2}, {1}, {}}, "the nodes form a cycle through node 1"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        gltf_builder b;
        for (size_t k = 0; k < cases[i].children.size(); ++k) {
            b.add_node({{"name", "n" + std::to_string(k)}, {"children", cases[i].children[k]}});
        }
        const std::string name = "graph" + std::to_string(i) + ".gltf";
        EXPECT_EQ("model_gltf: failed to load '" + folder.str() + "/" + name + "': " + cases[i].message,
                  failure(name, b.gltf()));
    }
    // Out-of-range children are ignored.
    gltf_builder fine;
    fine.add_node({{"children", {1, 7, -1}}});
    fine.add_node(nlohmann::json::object());
    const auto data = read(fine);
    EXPECT_EQ((std::vector<int32_t>{1}), data.skeleton->joints[0].children);
    EXPECT_EQ((std::vector<int32_t>{0}), data.skeleton->roots);
}

TEST_F(gltf_reader, a_node_listed_by_two_parents_follows_the_higher_numbered_one) {
    gltf_builder b;
    b.add_trs_node("left", glm::vec3(-5.0f, 0.0f, 0.0f));
    b.add_trs_node("right", glm::vec3(5.0f, 0.0f, 0.0f));
    b.add_trs_node("shared", glm::vec3(0.0f, 1.0f, 0.0f));
    b.add_trs_node("below", glm::vec3(0.0f, 2.0f, 0.0f));
    b.add_child(0, 2);
    b.add_child(1, 2);
    b.add_child(0, 2);  // the same parent twice changes nothing
    b.add_child(2, 3);
    capture_cout log;
    const auto data = read(b);
    EXPECT_EQ(1u, log.yellow_lines());
    EXPECT_NE(std::string::npos,
              log.text().find("model_gltf: node 2 is a child of both node 0 and node 1 - it follows node 1"));
    const auto& joints = data.skeleton->joints;
    EXPECT_EQ(1, joints[2].parent);
    EXPECT_EQ((std::vector<int32_t>{2}), joints[0].children);
    EXPECT_EQ((std::vector<int32_t>{2}), joints[1].children);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), data.skeleton->roots);
    // Posed once, under that parent, and so is everything below it.
    orv::animator pose(data.skeleton, {});
    pose.update(0.0f);
    EXPECT_TRUE(model_test::near(glm::vec4(5.0f, 1.0f, 0.0f, 1.0f), pose.joint_matrix(2)[3]));
    EXPECT_TRUE(model_test::near(glm::vec4(5.0f, 3.0f, 0.0f, 1.0f), pose.joint_matrix(3)[3]));
    EXPECT_EQ(1u, log.yellow_lines());  // and the walk itself finds nothing to complain about
    EXPECT_EQ(0u, log.red_lines());
}

TEST_F(gltf_reader, a_skin_of_70_joints_keeps_the_first_64_and_drops_weights_beyond) {
    capture_cout log;
    const auto data = read(quillmere::tools::make_chain_model(70));
    EXPECT_EQ(1u, log.red_lines());
    EXPECT_NE(std::string::npos,
              log.text().find("model_gltf: skin chain has 70 joints; the shader supports 64 - extra joints are dropped"));
    const auto& skin = data.skeleton->skins.at(0);
    ASSERT_EQ(64u, skin.joints.size());
    ASSERT_EQ(64u, skin.inverse_bind_matrices.size());
    EXPECT_EQ(63, skin.joints[63]);
    EXPECT_NEAR(-6.3f, skin.inverse_bind_matrices[63][3].y, 1e-5f);
    // The strip's vertices on joints 64 to 69 lose their weight, with one notice.
    EXPECT_EQ(1u, count_of(log.text(), "24 vertex weights on joint numbers beyond its skin's 64 joints"));
    const auto& vertices = data.primitives.at(0).vertices;
    EXPECT_EQ(glm::vec4(1, 0, 0, 0), vertices[63 * 4].weights);
    EXPECT_EQ(glm::vec4(0.0f), vertices[64 * 4].weights);
    EXPECT_EQ(glm::vec4(69, 0, 0, 0), vertices[69 * 4].joints);
}

TEST_F(gltf_reader, vertices_take_their_defaults_and_weights_are_normalised) {
    gltf_builder b;
    gltf_mesh_data m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    m.weights = {{0.5f, 0.25f, 0.25f, 0.5f}, {0, 0, 0, 0}, {2, 0, 0, 0}};
    m.colours = {{0.5f, 0.25f, 0.0f, 0.1f}};
    const int mesh = b.add_mesh("loose", {m});
    b.add_node({{"mesh", mesh}});
    const auto data = read(b);
    const auto& p = data.primitives.at(0);
    ASSERT_EQ(7u, p.vertices.size());
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}), p.indices);
    EXPECT_TRUE(model_test::near(glm::vec4(1 / 3.0f, 1 / 6.0f, 1 / 6.0f, 1 / 3.0f), p.vertices[0].weights));
    EXPECT_EQ(glm::vec4(0.0f), p.vertices[1].weights);
    EXPECT_EQ(glm::vec4(1, 0, 0, 0), p.vertices[2].weights);
    EXPECT_EQ(glm::vec4(0.0f), p.vertices[3].weights);
    EXPECT_EQ(glm::vec3(0.5f, 0.25f, 0.0f), p.vertices[0].colour);
    EXPECT_EQ(glm::vec3(1.0f), p.vertices[1].colour);
    EXPECT_EQ(glm::vec2(0.0f), p.vertices[1].uv);
    EXPECT_EQ(-1, p.skin);
    // Triangle 0 faces +z; triangle 1 (3, 4, 5) is a real one too; vertex 6 sits in the
    // trailing incomplete triangle and gets the fallback normal.
    EXPECT_TRUE(model_test::near(glm::vec4(0, 0, 1, 0), glm::vec4(p.vertices[0].normal, 0)));
    EXPECT_TRUE(model_test::near(glm::vec4(0, 1, 0, 0), glm::vec4(p.vertices[6].normal, 0)));
}

// Primitives longer than the steps the reader makes vertices and indices in, of counts that are no
// multiple of them, with attributes shorter than the positions and one triangle out of range at
// the end (its bad index in a step of eight or in what is left after them): every vertex and
// index reads as it would one at a time.
TEST_F(gltf_reader, long_primitives_read_every_vertex_and_index) {
    struct row {
        int index_type;
        std::uint32_t vertices;
        int joint_type;
    };
    for (const row& r : {row{5121, 250, 5121}, row{5123, 1001, 5123}, row{5125, 4099, 5123}}) {
        SCOPED_TRACE(r.index_type);
        gltf_builder b;
        gltf_mesh_data m;
        const std::uint32_t n = r.vertices;
        std::vector<std::uint32_t> joints;
        std::vector<orv::vertex> expected(n);
        std::size_t dropped = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float f = static_cast<float>(i);
            orv::vertex& v = expected[i];
            m.positions.push_back(v.position = {f, 2 * f, -f});
            if (i + 3 < n) m.normals.push_back(v.normal = {0, 1, f});
            m.uvs.push_back(v.uv = {f / 1000.0f, 1.0f - f / 1000.0f});
            joints.insert(joints.end(), {i % 64, i * 3 % 70, 0, 0});
            v.joints = {static_cast<float>(i % 64), static_cast<float>(i * 3 % 70), 0, 0};
            m.weights.push_back({0.5f, 0.5f, 0.0f, 0.0f});
            // Without a skin, joints from 64 on are dropped.
            const bool kept = i * 3 % 70 < 64;
            dropped += kept ? 0 : 1;
            v.weights = kept ? glm::vec4(0.5f, 0.5f, 0, 0) : glm::vec4(1, 0, 0, 0);
            v.colour = glm::vec3(1.0f);
        }
        for (std::uint32_t i = 0; i + 2 < n; ++i) m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
        const std::vector<std::uint32_t> kept_indices = m.indices;
        m.indices.insert(m.indices.end(), {0, n, 1});
        m.index_type = r.index_type;
        const int mesh = b.add_mesh("long", {m});
        b.json()["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = b.add_unsigned(joints, "VEC4", r.joint_type);
        b.add_node({{"mesh", mesh}});
        capture_cout log;
        const auto p = read(b).primitives.at(0);
        EXPECT_EQ(kept_indices, p.indices);
        ASSERT_EQ(expected.size(), p.vertices.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            const orv::vertex& got = p.vertices[i];
            const orv::vertex& want = expected[i];
            ASSERT_TRUE(got.position == want.position && got.normal == want.normal && got.colour == want.colour &&
                        got.uv == want.uv && got.joints == want.joints && got.weights == want.weights)
                << "vertex " << i;
        }
        EXPECT_NE(std::string::npos, log.text().find("mesh long has " + std::to_string(dropped) +
                                                     " vertex weights on joint numbers beyond its skin's 64 joints"))
            << log.text();
        EXPECT_NE(std::string::npos, log.text().find("mesh long has 1 triangles with vertex indices out of range"));
    }
}

TEST_F(gltf_reader, generated_normals_are_area_weighted_and_degenerate_triangles_add_nothing) {
    gltf_builder b;
    gltf_mesh_data m;
    // Vertex 0 is shared by a big triangle facing +z and a small one facing +x, and by a
    // degenerate one; vertex 6 is used by no triangle.
    m.positions = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, -1}, {0, 1, 0}, {0, 2, 0}, {9, 9, 9}};
    m.indices = {0, 1, 2, 0, 3, 4, 0, 4, 5};
    const int mesh = b.add_mesh("fan", {m});
    b.add_node({{"mesh", mesh}});
    const auto p = read(b).primitives.at(0);
    const glm::vec3 expected = glm::normalize(glm::vec3(1, 0, 16));
    EXPECT_TRUE(model_test::near(glm::vec4(expected, 0), glm::vec4(p.vertices[0].normal, 0)));
    EXPECT_TRUE(model_test::near(glm::vec4(0, 0, 1, 0), glm::vec4(p.vertices[1].normal, 0)));
    EXPECT_TRUE(model_test::near(glm::vec4(1, 0, 0, 0), glm::vec4(p.vertices[3].normal, 0)));
    EXPECT_TRUE(model_test::near(glm::vec4(0, 1, 0, 0), glm::vec4(p.vertices[6].normal, 0)));
    // Vertex 5 only belongs to the degenerate triangle.
    EXPECT_TRUE(model_test::near(glm::vec4(0, 1, 0, 0), glm::vec4(p.vertices[5].normal, 0)));
}

TEST_F(gltf_reader, indices_are_exact_integers_and_out_of_range_triangles_are_dropped) {
    tinygltf::Model file;
    tinygltf::Buffer buffer;
    const std::vector<std::uint32_t> big = {16777217u, 16777219u, 4294967295u, 3u};
    buffer.data.resize(big.size() * 4);
    std::memcpy(buffer.data.data(), big.data(), buffer.data.size());
    file.buffers.push_back(buffer);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteLength = buffer.data.size();
    file.bufferViews.push_back(view);
    tinygltf::Accessor accessor;
    accessor.bufferView = 0;
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = big.size();
    file.accessors.push_back(accessor);
    EXPECT_EQ(big, orv::read_gltf_indices(file, 0));
    EXPECT_TRUE(orv::read_gltf_indices(file, 1).empty());

    gltf_builder b;
    gltf_mesh_data m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.indices = {0, 1, 2, 1, 3, 4, 2, 1, 3};
    const int mesh = b.add_mesh("holes", {m});
    b.add_node({{"mesh", mesh}});
    capture_cout log;
    const auto p = read(b).primitives.at(0);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}), p.indices);
    EXPECT_NE(std::string::npos, log.text().find("model_gltf: mesh holes has 1 triangles with vertex indices out of range"));
}

TEST_F(gltf_reader, accessor_components_convert_by_type_and_normalisation) {
    gltf_builder b;
    gltf_mesh_data m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const int mesh = b.add_mesh("typed", {m});
    b.add_node({{"mesh", mesh}});
    // COLOR_0 as normalised unsigned bytes (3 components), TEXCOORD_0 as normalised signed
    // shorts, NORMAL as plain signed bytes.
    const std::uint8_t colours[] = {255, 0, 51, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::int16_t uvs[] = {32767, -32768, 0, 0, 0, 0};
    const std::int8_t normals[] = {0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto& attributes = b.json()["meshes"][0]["primitives"][0]["attributes"];
    b.json()["accessors"].push_back({{"bufferView", b.add_view(colours, 9)}, {"componentType", 5121},
                                     {"normalized", true}, {"count", 3}, {"type", "VEC3"}});
    attributes["COLOR_0"] = b.json()["accessors"].size() - 1;
    b.json()["accessors"].push_back({{"bufferView", b.add_view(uvs, sizeof(uvs))}, {"componentType", 5122},
                                     {"normalized", true}, {"count", 3}, {"type", "VEC2"}});
    attributes["TEXCOORD_0"] = b.json()["accessors"].size() - 1;
    b.json()["accessors"].push_back({{"bufferView", b.add_view(normals, 12)}, {"componentType", 5120},
                                     {"count", 3}, {"type", "VEC3"}, {"byteOffset", 0}});
    b.json()["bufferViews"].back()["byteStride"] = 4;
    attributes["NORMAL"] = b.json()["accessors"].size() - 1;
    const auto v = read(b).primitives.at(0).vertices;
    EXPECT_TRUE(model_test::near(glm::vec4(1.0f, 0.0f, 0.2f, 0), glm::vec4(v[0].colour, 0)));
    EXPECT_TRUE(model_test::near(glm::vec4(1.0f, -1.0f, 0, 0), glm::vec4(v[0].uv, 0, 0)));
    EXPECT_EQ(glm::vec3(0, 0, -1), v[0].normal);
}

TEST_F(gltf_reader, materials_follow_the_metal_and_roughness_rules) {
    gltf_builder b;
    gltf_mesh_data m = quillmere::tools::quad_mesh();
    std::vector<gltf_mesh_data> parts;
    m.material = b.add_material("rough", glm::vec4(0.5f, 0.4f, 0.2f, 0.5f), 0.0f, 1.0f);
    parts.push_back(m);
    m.material = b.add_material("shiny", glm::vec4(1.0f, 0.5f, 0.0f, 1.0f), 0.5f, 0.25f);
    parts.push_back(m);
    m.material = 9;
    parts.push_back(m);
    const int mesh = b.add_mesh("quads", parts);
    b.add_node({{"mesh", mesh}});
    const auto data = read(b);
    ASSERT_EQ(3u, data.primitives.size());
    const auto& rough = *data.primitives[0].material;
    EXPECT_EQ("rough", rough.name());
    EXPECT_TRUE(model_test::near(glm::vec4(0.1f, 0.08f, 0.04f, 0), glm::vec4(rough.ambient(), 0)));
    EXPECT_EQ(glm::vec3(0.0f), rough.specular());
    EXPECT_FLOAT_EQ(2.0f, rough.shininess());
    EXPECT_FLOAT_EQ(0.5f, rough.dissolve());
    const auto& shiny = *data.primitives[1].material;
    // 0.5 x 0.75 x (0.5 + 0.5 x base)
    EXPECT_TRUE(model_test::near(glm::vec4(0.375f, 0.28125f, 0.1875f, 0), glm::vec4(shiny.specular(), 0)));
    EXPECT_FLOAT_EQ(144.0f, shiny.shininess());
    const auto& fallback = *data.primitives[2].material;
    EXPECT_EQ(glm::vec3(0.8f), fallback.diffuse());
    EXPECT_EQ(glm::vec3(0.2f), fallback.ambient());
    EXPECT_FLOAT_EQ(16.0f, fallback.shininess());
    EXPECT_NE(data.primitives[0].material, data.primitives[1].material);
}

TEST_F(gltf_reader, primitives_are_loaded_per_node_and_non_triangles_are_skipped) {
    gltf_builder b;
    gltf_mesh_data lines = quillmere::tools::quad_mesh();
    lines.mode = 1;
    const int mesh = b.add_mesh("mixed", {lines, quillmere::tools::quad_mesh()});
    const int unused = b.add_mesh("unused", {quillmere::tools::quad_mesh()});
    (void)unused;
    b.add_node({{"mesh", mesh}});
    b.add_node({{"mesh", mesh}, {"skin", 3}});
    b.add_node({{"mesh", 12}});
    capture_cout log;
    const auto data = read(b);
    ASSERT_EQ(2u, data.primitives.size());
    EXPECT_EQ(0, data.primitives[0].node);
    EXPECT_EQ(1, data.primitives[1].node);
    EXPECT_EQ(-1, data.primitives[1].skin);
    EXPECT_EQ(1u, count_of(log.text(), "model_gltf: skipping non-triangle primitive in mesh mixed"))
        << "once a model, however many nodes visit it";
}

TEST_F(gltf_reader, names_from_the_file_reach_the_console_printable) {
    // A name that would clear the player's terminal and forge a line of its own.
    const std::string hostile = "crowd\033[2J\n\033[32mquillmere-online: signed in";
    gltf_builder b;
    gltf_mesh_data lines = quillmere::tools::quad_mesh();
    lines.mode = 1;
    b.add_node({{"mesh", b.add_mesh(hostile, {lines, quillmere::tools::quad_mesh()})}});
    orv::animation_clip clip;
    orv::animation_channel step;
    step.times = {0.0f};
    step.values = {{1, 2, 3, 0}};
    clip.channels.push_back(step);
    clip.targets = {{0, orv::animation_path::translation, 0}};
    b.add_animation(clip);
    b.json()["animations"][0]["channels"].push_back({{"sampler", 0}, {"target", {{"node", 0}, {"path", hostile}}}});
    capture_cout log;
    const auto data = read(b);
    EXPECT_EQ(1u, data.primitives.size());
    EXPECT_EQ(1u, count_of(log.text(), "model_gltf: skipping non-triangle primitive in mesh crowd?[2J??[32m"));
    EXPECT_EQ(1u, count_of(log.text(), "model_gltf: unsupported animation path crowd?[2J??[32m"));
    EXPECT_EQ(std::string::npos, log.text().find("\033[2J"));
    EXPECT_EQ(std::string::npos, log.text().find("\nquillmere-online"));
}

TEST_F(gltf_reader, animations_are_named_keyed_and_unsupported_paths_skipped) {
    gltf_builder b;
    b.add_node({{"name", "a"}});
    b.add_node({{"name", "b"}});
    orv::animation_clip clip;
    orv::animation_channel step;
    step.times = {0.0f, 0.5f, 2.5f};
    step.values = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    step.interpolation = orv::interpolation::step;
    clip.channels.push_back(step);
    orv::animation_channel cubic;
    cubic.times = {0.0f, 1.0f};
    cubic.values = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    cubic.interpolation = orv::interpolation::cubic_spline;
    clip.channels.push_back(cubic);
    clip.targets = {{0, orv::animation_path::translation, 0}, {1, orv::animation_path::rotation, 1},
                    {1, orv::animation_path::scale, 0}};
    b.add_animation(clip);
    b.add_animation(clip);
    // The second animation also drives morph weights, which the engine does not support.
    b.json()["animations"][1]["channels"].push_back({{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}});
    capture_cout log;
    const auto data = read(b);
    ASSERT_EQ(2u, data.clips.size());
    EXPECT_EQ("animation_0", data.clips[0]->name);
    EXPECT_EQ("animation_1", data.clips[1]->name);
    EXPECT_FLOAT_EQ(2.5f, data.clips[0]->duration);
    EXPECT_EQ(1u, count_of(log.text(), "model_gltf: unsupported animation path weights"));
    const auto& c = *data.clips[1];
    ASSERT_EQ(3u, c.targets.size());
    EXPECT_EQ(orv::interpolation::step, c.channels[0].interpolation);
    EXPECT_EQ(orv::interpolation::cubic_spline, c.channels[1].interpolation);
    EXPECT_EQ(glm::vec4(4, 5, 6, 0), c.channels[0].values[1]);
    EXPECT_EQ(6u, c.channels[1].values.size());
    EXPECT_EQ(orv::animation_path::scale, c.targets[2].path);
    EXPECT_EQ(0, c.targets[2].channel);
    // Unnamed animations count on from the clips a model already holds.
    gltf_builder again = b;
    quillmere::tools::write_files(folder.str(), quillmere::tools::as_gltf_files(again, "again"));
    EXPECT_EQ("animation_3", orv::read_gltf(folder.str() + "/again.gltf", 2).clips[1]->name);
}

TEST_F(gltf_reader, uris_that_leave_the_model_folder_are_refused) {
    folder.write("secret.bin", std::string(64, 'x'));
    const auto strip = quillmere::tools::make_bending_strip();
    const std::string inside = folder.str() + "/models";
    std::filesystem::create_directories(inside);
    for (const std::string& uri : std::vector<std::string>{"../secret.bin", "sub/../../secret.bin", folder.str() + "/secret.bin", "..\\secret.bin"}) {
        auto b = strip;
        auto doc = nlohmann::json::parse(b.gltf("x.bin"));
        doc["buffers"][0]["uri"] = uri;
        doc["buffers"][0]["byteLength"] = 64;
        folder.write("models/m.gltf", doc.dump());
        try {
            orv::read_gltf(inside + "/m.gltf");
            ADD_FAILURE() << uri << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("model_gltf: failed to load '" + inside + "/m.gltf': "))
                << e.what();
            if (uri.find("..") != std::string::npos && uri.find('\\') == std::string::npos) {
                EXPECT_NE(std::string::npos, std::string(e.what()).find("inside its folder")) << e.what();
            }
        }
    }
    // A buffer missing beside the model is not looked for in the working folder either.
    auto b = strip;
    folder.write("models/m.gltf", b.gltf("only_here.bin"));
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    folder.write("only_here.bin", std::string(b.bin().begin(), b.bin().end()));
    EXPECT_THROW(orv::read_gltf("models/m.gltf"), std::runtime_error);
    folder.write("models/only_here.bin", std::string(b.bin().begin(), b.bin().end()));
    EXPECT_NO_THROW(orv::read_gltf("models/m.gltf"));
    std::filesystem::current_path(old);
}

TEST_F(gltf_reader, images_decode_once_and_missing_ones_are_reported_once) {
    gltf_builder b;
    const int shared = b.add_texture(b.add_image_uri("shared.png"));
    const int missing = b.add_texture(b.add_image_uri("missing.png"));
    const int embedded = b.add_texture(b.add_image_bytes(quillmere::tools::make_png(4, 2, {1, 2, 3, 255})));
    const int deep = b.add_texture(b.add_image_bytes(png16(3, 2, 0xabcd)));
    std::vector<gltf_mesh_data> parts;
    for (int t : {shared, shared, missing, missing, embedded, deep}) {
        gltf_mesh_data m = quillmere::tools::quad_mesh();
        m.material = b.add_material("m", glm::vec4(1.0f), 0.0f, 1.0f, t);
        parts.push_back(m);
    }
    const int mesh = b.add_mesh("pictures", parts);
    b.add_node({{"mesh", mesh}});
    folder.write("shared.png", quillmere::tools::make_png(8, 8, {255, 0, 0, 255}));
    capture_cout log;
    const auto data = read(b);
    ASSERT_EQ(6u, data.primitives.size());
    EXPECT_EQ(0, data.primitives[0].image);
    EXPECT_EQ(0, data.primitives[1].image);
    EXPECT_EQ(-1, data.primitives[2].image);
    EXPECT_EQ(-1, data.primitives[3].image);
    EXPECT_EQ(2, data.primitives[4].image);
    EXPECT_EQ(1u, count_of(log.text(), "model_gltf: image 1 could not be decoded"));
    EXPECT_EQ(1u, log.red_lines());
    EXPECT_NE(std::string::npos, log.text().find("warning:"));  // the parser's own notice
    EXPECT_EQ(8, data.images[0].width);
    EXPECT_EQ(4, data.images[0].components);
    ASSERT_EQ(8u * 8u * 4u, data.images[0].pixels.size());
    EXPECT_EQ(255, data.images[0].pixels[0]);
    EXPECT_EQ(4, data.images[2].width);
    EXPECT_EQ(2, data.images[2].pixels[1]);
    // 16-bit channels keep their high bytes.
    ASSERT_EQ(3u * 2u * 4u, data.images[3].pixels.size());
    EXPECT_EQ(0xab, data.images[3].pixels[0]);
    EXPECT_EQ(0xab, data.images[3].pixels.back());
}

// Embedded images meet the same ceiling as image files, judged from their header before any
// decoding: the hollow PNGs are ~60 bytes, the black one 420 KB that decodes to 256 MiB.
TEST_F(gltf_reader, images_too_large_or_outside_their_buffer_are_refused_before_decoding) {
    using quillmere::tools::make_black_png;
    using quillmere::tools::make_hollow_png;
    const auto data_uri = [](const std::string& png) {
        return "data:image/png;base64," +
               quillmere::tools::base64({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
    };
    enum class form { glb_view, uri, file_beside };
    struct row {
        const char* what;
        form how;
        std::string png;
        std::string message;
    };
    const std::string over = "image 0 is 8192 x 8193 pixels, more than a texture may hold";
    const row rows[] = {
        {"a hollow PNG in the binary chunk", form::glb_view, make_hollow_png(8192, 8193), over},
        {"a hollow PNG as a data: URI", form::uri, make_hollow_png(8192, 8193), over},
        {"a decodable PNG beside the model", form::file_beside, make_black_png(8192, 8193), over},
        {"wider than a texture side", form::uri, make_hollow_png(16385, 1),
         "image 0 is 16385 x 1 pixels, more than a texture may hold"},
    };
    for (const row& r : rows) {
        gltf_builder b = quillmere::tools::make_static_model();
        std::string name = "model.gltf";
        std::string file;
        switch (r.how) {
        case form::glb_view:
            b.show_image(0, b.add_image_bytes(r.png));
            name = "model.glb";
            file = b.glb();
            break;
        case form::uri:
            b.show_image(0, b.add_image_uri(data_uri(r.png)));
            file = b.gltf();
            break;
        case form::file_beside:
            b.show_image(0, b.add_image_uri("picture.png"));
            folder.write("picture.png", r.png);
            file = b.gltf();
            break;
        }
        const std::string message = failure(name, file);
        EXPECT_NE(std::string::npos, message.find("model_gltf: failed to load '" + folder.str() + "/" + name + "'"))
            << r.what << ": " << message;
        EXPECT_NE(std::string::npos, message.find(r.message)) << r.what << ": " << message;
    }

    // A view past its buffer's end would have the decoder read whatever memory lies there.
    gltf_builder b = quillmere::tools::make_static_model();
    const int image = b.add_image_bytes(quillmere::tools::make_png(2, 2, {1, 2, 3, 255}));
    b.show_image(0, image);
    const int view = b.json()["images"][static_cast<std::size_t>(image)]["bufferView"];
    for (const std::uint64_t offset : {std::uint64_t{1} << 40, std::uint64_t{b.bin().size()}}) {
        b.json()["bufferViews"][static_cast<std::size_t>(view)]["byteOffset"] = offset;
        const std::string message = failure("view.glb", b.glb());
        EXPECT_NE(std::string::npos, message.find("image 0 lies outside its buffer")) << offset << ": " << message;
    }
    // Within the ceiling, the same paths still decode.
    gltf_builder fine = quillmere::tools::make_static_model();
    fine.show_image(0, fine.add_image_uri(data_uri(make_black_png(64, 32))));
    fine.json()["meshes"][0]["primitives"].push_back(fine.json()["meshes"][0]["primitives"][0]);
    fine.json()["meshes"][0]["primitives"][1]["material"] =
        fine.add_material("second", glm::vec4(1.0f), 0.0f, 1.0f,
                          fine.add_texture(fine.add_image_bytes(quillmere::tools::make_png(2, 2, {1, 2, 3, 255}))));
    EXPECT_EQ("(loaded)", failure("fine.glb", fine.glb()));
    const auto data = orv::read_gltf(folder.str() + "/fine.glb");
    EXPECT_EQ(64, data.images.at(0).width);
    EXPECT_EQ(2, data.images.at(1).height);
}

// Only what a loaded primitive shows is decoded: pictures that are too large, broken, outside
// their buffer or simply many cost nothing while no material of a drawn primitive names them.
TEST_F(gltf_reader, pictures_that_no_drawn_primitive_shows_are_never_decoded) {
    using quillmere::tools::make_black_png;
    gltf_builder b = quillmere::tools::make_static_model();
    b.add_image_bytes(quillmere::tools::make_hollow_png(8192, 8193));
    b.add_image_bytes("not a picture at all");
    const int outside = b.add_image_bytes(quillmere::tools::make_png(2, 2, {1, 2, 3, 255}));
    b.json()["bufferViews"][b.json()["images"][static_cast<std::size_t>(outside)]["bufferView"].get<std::size_t>()]
            ["byteOffset"] = std::uint64_t{1} << 40;
    // Shown, but only by a lines primitive, by a mesh no node carries, and by a material no
    // primitive names.
    const int big = b.add_image_bytes(make_black_png(8192, 8192));
    gltf_mesh_data lines = quillmere::tools::quad_mesh();
    lines.mode = 1;
    lines.material = b.add_material("lines", glm::vec4(1.0f), 0.0f, 1.0f, b.add_texture(big));
    b.json()["meshes"][0]["primitives"].push_back(b.make_primitive(lines));
    gltf_mesh_data hidden = quillmere::tools::quad_mesh();
    hidden.material = b.add_material("hidden", glm::vec4(1.0f), 0.0f, 1.0f, b.add_texture(big));
    b.add_mesh("carried by no node", {hidden});
    b.add_material("unused", glm::vec4(1.0f), 0.0f, 1.0f, b.add_texture(big));
    for (int i = 0; i < 8; ++i) b.add_image_bytes(make_black_png(2048, 2048));
    folder.write("unshown.glb", b.glb());
    capture_cout log;
    const auto data = orv::read_gltf(folder.str() + "/unshown.glb");
    ASSERT_EQ(1u, data.primitives.size());
    EXPECT_EQ(-1, data.primitives[0].image);
    ASSERT_EQ(12u, data.images.size());
    for (const auto& image : data.images) EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(0u, log.red_lines());
}

// One budget over the decoded pixels of all a model's pictures, charged from each header before
// decoding: images that all name one small picture cost its pixels each time.
TEST_F(gltf_reader, the_pictures_of_one_model_share_one_pixel_budget) {
    using quillmere::tools::make_shared_picture_model;
    // A picture of a quarter of the budget: four fit, the fifth does not.
    const std::uint32_t width = 2048;
    const auto height = static_cast<std::uint32_t>(orv::max_model_pixels / 4 / width);
    const std::string quarter = "(image 4 is " + std::to_string(width) + " x " + std::to_string(height) + ")";
    const std::string over = "its pictures come to more than " + std::to_string(orv::max_model_pixels) + " pixels ";
    const struct {
        const char* what;
        gltf_builder model;
        std::string message;  // empty: loads
    } rows[] = {
        {"eight images naming one 8192 x 8192 PNG of 420 KB",
         make_shared_picture_model(quillmere::tools::make_black_png(8192, 8192), 8), over + "(image 0 is 8192 x 8192)"},
        {"four images naming one hollow 8192 x 8192 JPEG",
         make_shared_picture_model(quillmere::tools::make_hollow_jpg(8192, 8192), 4, "image/jpeg"),
         over + "(image 0 is 8192 x 8192)"},
        {"eight images naming one PNG of a quarter of the budget",
         make_shared_picture_model(quillmere::tools::make_black_png(width, height), 8), over + quarter},
        {"five images naming one JPEG of a quarter of the budget",
         make_shared_picture_model(quillmere::tools::make_jpg(static_cast<int>(width), static_cast<int>(height),
                                                             {40, 80, 120}),
                                   5, "image/jpeg"),
         over + quarter},
        {"four images naming one PNG of a quarter of the budget",
         make_shared_picture_model(quillmere::tools::make_black_png(width, height), 4), ""},
    };
    for (const auto& r : rows) {
        folder.write("shared.glb", r.model.glb());
        const std::string path = folder.str() + "/shared.glb";
        if (r.message.empty()) {
            const auto data = orv::read_gltf(path);
            ASSERT_EQ(4u, data.images.size()) << r.what;
            for (const auto& image : data.images) {
                EXPECT_EQ(std::size_t{width} * height * 4, image.pixels.size()) << r.what;
            }
            continue;
        }
        // Refused with at most the budget decoded, where eight pictures would take 2 GB.
        EXPECT_EQ(0, refusal(path, r.message, std::size_t{160} << 20)) << r.what;
    }
}

// A key is charged as what it keeps: its time and four floats, whatever the accessor holds,
// once for every sampler that reads it.
TEST_F(gltf_reader, animation_keys_are_charged_as_kept_for_every_sampler) {
    using quillmere::tools::make_shared_keys_model;
    const struct {
        int samplers;
        int keys;
        std::size_t budget;
        bool loads;
    } rows[] = {
        {2, 1000, 10000, true},  // 2 x 1000 x (1 + 4)
        {2, 1000, 9999, false},
        {1, 1000, 5000, true},
        {130, 1000, 5 * 129 * 1000, false},
    };
    for (const auto& r : rows) {
        folder.write("keys.glb", make_shared_keys_model(r.samplers, r.keys).glb());
        const std::string path = folder.str() + "/keys.glb";
        try {
            const auto data = orv::read_gltf(path, 0, r.budget);
            EXPECT_TRUE(r.loads) << r.samplers << " samplers of " << r.keys << " keys in " << r.budget;
            ASSERT_EQ(1u, data.clips.size());
            ASSERT_EQ(static_cast<std::size_t>(r.samplers), data.clips[0]->channels.size());
            for (const auto& channel : data.clips[0]->channels) {
                EXPECT_EQ(static_cast<std::size_t>(r.keys), channel.values.size());
                EXPECT_EQ(static_cast<std::size_t>(r.keys), channel.times.size());
            }
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(r.loads) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find("it asks for more than " +
                                                                     std::to_string(r.budget) + " values"));
        }
    }
    // 130 samplers sharing one accessor of 100,000 keys: 13 million keys, 260 MB as kept. The
    // game's budget refuses them with at most its 64 MB made.
    folder.write("many.glb", make_shared_keys_model(130, 100000).glb());
    EXPECT_EQ(0, refusal(folder.str() + "/many.glb",
                         "it asks for more than " + std::to_string(orv::max_model_values) + " values",
                         std::size_t{160} << 20));
}

// Any number of buffers or images may name one file beside the model, which the parser reads
// anew for each: every read after the first is a copy, charged, and one past the budget is
// refused unread. The files themselves are the model's input, as a binary file's bytes are, and
// together may hold what one binary file may.
TEST_F(gltf_reader, a_file_named_over_and_over_is_charged_for_every_read_after_the_first) {
    const std::size_t size = std::size_t{1} << 20;
    folder.write("blob.bin", std::string(size, '\0'));
    const std::string message = "it asks for more than " + std::to_string(orv::max_model_values) + " values";
    const auto naming = [&](const char* list, const std::vector<std::string>& uris, std::size_t bytes) {
        gltf_builder b = quillmere::tools::make_static_model();
        auto doc = nlohmann::json::parse(b.gltf());
        for (const auto& uri : uris) {
            if (std::string(list) == "buffers") {
                doc["buffers"].push_back({{"uri", uri}, {"byteLength", bytes}});
            } else {
                doc["images"].push_back({{"uri", uri}});
            }
        }
        folder.write("named.gltf", doc.dump());
        return folder.str() + "/named.gltf";
    };
    // Spelled alike or not, one file read 300 times: 300 MB of copies before; now refused at the
    // budget's 64 MB.
    for (const char* list : {"buffers", "images"}) {
        for (const char* spelling : {"blob.bin", "./blob.bin"}) {
            const std::string path = naming(list, std::vector<std::string>(300, spelling), size);
            EXPECT_EQ(0, refusal(path, message, std::size_t{160} << 20)) << list << " " << spelling;
        }
    }
    std::vector<std::string> spellings{"blob.bin"};
    for (int i = 0; i < 299; ++i) spellings.push_back("./" + spellings.back());
    EXPECT_EQ(0, refusal(naming("buffers", spellings, size), message, std::size_t{160} << 20)) << "./././blob.bin";
    // Read once, a file costs nothing of the budget: a buffer of 80 MB beside the model loads,
    // where the budget's 64 MB of values could not hold it.
    const std::size_t whole = std::size_t{80} << 20;
    folder.write("whole.bin", "");
    std::filesystem::resize_file(folder.path() / "whole.bin", whole);
    EXPECT_EQ(2, refusal(naming("buffers", {"whole.bin"}, whole), message, whole + (std::size_t{64} << 20)));
    // Read again, it is refused before it is read: the copy would pass the budget.
    EXPECT_EQ(0, refusal(naming("buffers", {"whole.bin", "whole.bin"}, whole), message,
                         whole + (std::size_t{64} << 20)));
    // A file that would take the model's files past what one binary file may hold is refused
    // unread (sparse: it takes no disk).
    folder.write("huge.bin", "");
    std::filesystem::resize_file(folder.path() / "huge.bin", orv::max_model_file_bytes);
    EXPECT_EQ(0, refusal(naming("buffers", {"huge.bin"}, orv::max_model_file_bytes),
                         "the model's files come to more than " + std::to_string(orv::max_model_file_bytes) + " bytes",
                         std::size_t{96} << 20));
}

// A model and the pictures inside it cost what their sizes allow, judged before reading or
// decoding: each load runs in a process that may map only a little more than it holds.
TEST_F(gltf_reader, a_huge_model_file_or_a_chunk_claiming_gigabytes_is_refused_unread) {
    if (!qm_test::address_space_capped_runs) GTEST_SKIP() << "no address-space cap under the sanitizers";
    // A few KB of .glb whose embedded 1 x 1 PNG has an IDAT chunk claiming 1.8 GB.
    std::string png = quillmere::tools::encode_png(quillmere::tools::patterned_png(6, 8, 1, 1));
    const std::uint32_t claimed = 0x70000000u;
    for (int i = 0; i < 4; ++i) png[33 + static_cast<std::size_t>(i)] = static_cast<char>(claimed >> (24 - 8 * i));
    gltf_builder pictured = quillmere::tools::make_static_model();
    pictured.show_image(0, pictured.add_image_bytes(png));
    folder.write("claims.glb", pictured.glb());
    // A main file one byte over the ceiling, sparse so it takes no disk.
    const std::string huge = folder.str() + "/huge.gltf";
    folder.write("huge.gltf", "{}");
    std::filesystem::resize_file(huge, orv::max_model_file_bytes + 1);

    const struct {
        std::string path;
        std::string message;
    } rows[] = {
        {folder.str() + "/claims.glb", "image 0 has a chunk that runs past the end of the file"},
        {huge, "it is larger than " + std::to_string(orv::max_model_file_bytes) + " bytes"},
    };
    for (const auto& r : rows) {
        const int status = qm_test::run_with_memory_cap(std::size_t{256} << 20, [&] {
            try {
                orv::read_gltf(r.path);
            } catch (const std::runtime_error& e) {
                return std::string(e.what()).find(r.message) != std::string::npos ? 0 : 1;
            }
            return 2;
        });
        EXPECT_EQ(0, status) << r.path;
    }
}

}  // namespace
