// Models without meshes need no GL context: rigs and clips alone.
#include "engine/model/model_gltf.hpp"

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/model/animator.hpp"
#include "engine/model/gltf_reader.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/mesh_3d.hpp"
#include "tests/engine/model/model_test_util.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using model_test::capture_cout;
namespace tools = quillmere::tools;

class model_gltf_rigs : public ::testing::Test {
protected:
    void SetUp() override {
        pair = tools::make_humanoid_pair();
        tools::clip_options swing;
        swing.duration = 1.0f;
        const auto walk = tools::make_swing_clip(pair.tall, "walk", swing);
        swing.swing_degrees = 50.0f;
        const auto wave = tools::make_swing_clip(pair.tall, "wave", swing);
        tall_model = tools::make_humanoid_model(pair.tall, {walk, wave}, false);
        folder.write("tall.glb", tall_model.glb());
        const auto own_walk = tools::make_swing_clip(pair.short_, "walk", swing);
        tools::write_files(folder.str(), tools::as_gltf_files(tools::make_humanoid_model(pair.short_, {own_walk}, false),
                                                              "short"));
        auto chain = tools::make_chain_model(12);
        chain.json()["nodes"].back().erase("mesh");  // no GPU mesh: this program has no GL context
        tools::write_files(folder.str(), tools::as_gltf_files(chain, "chain"));
        capture_cout quiet;
        tall = std::make_shared<orv::model_gltf>(folder.str() + "/tall.glb");
        small = std::make_shared<orv::model_gltf>(folder.str() + "/short.gltf");
    }

    // What loading `bytes` stored as `name` throws, or "(loaded)".
    std::string refusal_of(const std::string& name, const std::string& bytes) {
        folder.write(name, bytes);
        capture_cout quiet;
        try {
            orv::model_gltf model(folder.str() + "/" + name);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(loaded)";
    }

    tools::humanoid_pair pair;
    tools::gltf_builder tall_model;  // tall.glb: a rig without meshes, its clips in the BIN chunk
    qm_test::temp_folder folder;
    std::shared_ptr<orv::model_gltf> tall;
    std::shared_ptr<orv::model_gltf> small;
};

TEST_F(model_gltf_rigs, a_loaded_rig_keeps_its_joints_skins_and_clips) {
    EXPECT_EQ("humanoid", tall->name());
    EXPECT_EQ(folder.str() + "/tall.glb", tall->path());
    EXPECT_TRUE(tall->primitives().empty());
    EXPECT_TRUE(tall->multimesh()->parts().empty());
    EXPECT_TRUE(tall->has_skin());
    ASSERT_EQ(pair.tall.skeleton->joints.size(), tall->skeleton()->joints.size());
    EXPECT_EQ(pair.tall.hips, tall->skeleton()->find_joint("tall_hips"));
    EXPECT_EQ(pair.tall.skeleton->roots, tall->skeleton()->roots);
    ASSERT_EQ(2u, tall->clips().size());
    EXPECT_EQ("wave", tall->clips()[1]->name);
    EXPECT_EQ((std::vector<std::string>{"walk", "wave"}), tall->clip_names());
    for (size_t j = 0; j < pair.tall.skeleton->joints.size(); ++j) {
        EXPECT_TRUE(model_test::near(pair.tall.skeleton->joints[j].local_matrix(),
                                     tall->skeleton()->joints[j].local_matrix()))
            << j;
    }
}

TEST_F(model_gltf_rigs, loading_logs_one_summary_line) {
    capture_cout log;
    orv::model_gltf again(folder.str() + "/short.gltf");
    EXPECT_EQ("\033[33mmodel_gltf: loaded " + folder.str() + "/short.gltf - 0 primitives, 1 skins, 1 animations\033[0m\n",
              log.text());
    EXPECT_THROW(orv::model_gltf(folder.str() + "/none.gltf"), std::runtime_error);
}

// A model the engine cannot show is no model: the constructor throws the reason, naming it, for
// the caller to log as any failed load.
TEST_F(model_gltf_rigs, a_model_that_cannot_be_shown_is_not_made) {
    auto old = tools::make_static_model();
    old.json()["asset"]["version"] = "1.0";
    folder.write("old.glb", old.glb());
    auto draco = tools::make_static_model();
    draco.json()["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    folder.write("draco.glb", draco.glb());
    // glTF 1.0 in each shape exporters wrote it: a binary file of version 1, and the version
    // written as a number (which the parser takes for no version at all), in either form.
    folder.write("version_1.glb", tools::make_version_1_glb());
    const auto numbered = [&](const nlohmann::json& version) {
        auto b = tools::make_static_model();
        b.json()["asset"]["version"] = version;
        return b;
    };
    folder.write("one.gltf", numbered(1).gltf());
    folder.write("one_point_nought.glb", numbered(1.0).glb());
    folder.write("one_as_text.gltf", numbered("1").gltf());
    const std::string old_version = "it is glTF 1.0, and only glTF 2.0 is read";
    const struct {
        std::string path;
        std::string why;
    } rows[] = {
        {folder.str() + "/old.glb", old_version},
        {folder.str() + "/version_1.glb", old_version},
        {folder.str() + "/one.gltf", old_version},
        {folder.str() + "/one_point_nought.glb", old_version},
        {folder.str() + "/one_as_text.gltf", old_version},
        {folder.str() + "/draco.glb", "it requires KHR_draco_mesh_compression, an extension this reader lacks"},
    };
    for (const auto& r : rows) {
        capture_cout log;
        try {
            orv::model_gltf model(r.path);
            ADD_FAILURE() << r.path << " loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ("model_gltf: failed to load '" + r.path + "': " + r.why, std::string(e.what()));
        }
        EXPECT_EQ(std::string::npos, log.text().find("model_gltf: loaded"));
    }
}

// A refusal names what is there: a file too short to be either form, an asset version written
// as anything but text (which the parser reports as no asset at all), an odd version as it
// stands, and the parser's own error on one line.
TEST_F(model_gltf_rigs, a_refusal_names_the_fault_in_the_file) {
    const auto versioned = [this](const nlohmann::json& version) {
        auto b = tall_model;
        b.json()["asset"]["version"] = version;
        return b.glb();
    };
    const std::string as_text = "where a glTF version is text such as \"2.0\"";
    const struct {
        const char* name;
        std::string bytes;
        std::string why;
    } rows[] = {
        {"empty.glb", "", "the file is empty (0 bytes)"},
        {"one.glb", "g", "it is neither binary glTF nor a glTF JSON text (its first byte is 103)"},
        {"mark.gltf", "\xEF\xBB\xBFnull", "it is neither binary glTF nor a glTF JSON text (its first byte is 239)"},
        {"two.glb", versioned(2), "its asset version is the number 2, " + as_text},
        {"null.glb", versioned(nullptr), "its asset version is null, " + as_text},
        {"true.glb", versioned(true), "its asset version is true, " + as_text},
        {"object.glb", versioned(nlohmann::json::object()), "its asset version is an object, " + as_text},
        {"list.glb", versioned(nlohmann::json::array()), "its asset version is a list, " + as_text},
        {"huge.glb", versioned(1e300), "its asset version is the number 1e+300, " + as_text},
        {"minus.glb", versioned(-1), "its asset version is the number -1, " + as_text},
        {"minus_text.glb", versioned("-1"), "its asset version '-1' is no glTF version, and only glTF 2.0 is read"},
        {"exponent_text.glb", versioned("1e+300"),
         "its asset version '1e+300' is no glTF version, and only glTF 2.0 is read"},
        {"three.glb", versioned("3"), "it is glTF 3.0, and only glTF 2.0 is read"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ("model_gltf: failed to load '" + folder.str() + "/" + r.name + "': " + r.why, refusal_of(r.name, r.bytes))
            << r.name;
    }
    // The parser's error is one line, whatever it wrote.
    for (const char* bytes : {"{", " {\n", R"({"asset":{"version":"2.0"},)"}) {
        const std::string outcome = refusal_of("short.gltf", bytes);
        EXPECT_EQ(0u, outcome.find("model_gltf: failed to load")) << outcome;
        EXPECT_EQ(std::string::npos, outcome.find_first_of("\n\r?")) << outcome;
    }
    // A later 2.x loads.
    EXPECT_EQ("(loaded)", refusal_of("minor.glb", versioned("2.1")));
    EXPECT_EQ("(loaded)", refusal_of("spaced.gltf", "\xEF\xBB\xBF \n" + tall_model.gltf()));
}

// Binary or JSON as the file's first bytes say, whatever its name: a level may spell a model
// "models/PROP.GLB", a binary model may have no extension, and either form may carry the other's.
TEST_F(model_gltf_rigs, a_model_is_read_as_its_first_bytes_say_whatever_its_name) {
    const std::string binary = tall_model.glb();
    const std::string text = tall_model.gltf();
    for (const auto& [name, bytes] : {std::pair{"models/PROP.GLB", binary}, std::pair{"models/prop", binary},
                                      std::pair{"models/binary.gltf", binary}, std::pair{"models/text.glb", text},
                                      std::pair{"models/text", text}}) {
        folder.write(name, bytes);
        capture_cout quiet;
        try {
            const orv::model_gltf model(folder.str() + "/" + name);
            EXPECT_EQ(tall->skeleton()->joints.size(), model.skeleton()->joints.size()) << name;
            EXPECT_EQ(tall->clip_names(), model.clip_names()) << name;
            EXPECT_EQ(tall->clips()[1]->duration, model.clips()[1]->duration) << name;
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
}

// A binary model is read only as far as its header and chunks lie inside it, each checked before
// the parser sees the file: the parser checked a BIN chunk's length against the total without the
// chunk's own 8-byte header and copied up to 8 bytes from past the end of the file.
TEST_F(model_gltf_rigs, a_binary_model_laid_out_past_its_bytes_is_refused_with_the_reason) {
    const std::string whole = tall_model.glb();
    const auto le32 = [](std::uint32_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
        return out;
    };
    const auto with_u32 = [&](std::string bytes, std::size_t at, std::uint32_t v) { return bytes.replace(at, 4, le32(v)); };
    std::uint32_t json_length = 0;
    std::memcpy(&json_length, whole.data() + 12, 4);
    const std::size_t bin_at = 20 + json_length;  // the BIN chunk's header
    const std::string cut_in_bin_header = with_u32(whole.substr(0, bin_at + 4), 8, static_cast<std::uint32_t>(bin_at + 4));
    const struct {
        const char* what;
        std::string bytes;
        std::string why;  // empty: loads
    } rows[] = {
        {"BIN chunk 8 bytes past the end, the total the file's size", tools::glb_with_bin_chunk_past_end(tall_model, 8),
         "its chunk 1 runs 8 bytes past the end of the file"},
        {"BIN chunk 1 byte past the end", tools::glb_with_bin_chunk_past_end(tall_model, 1),
         "its chunk 1 runs 1 byte past the end of the file"},
        {"BIN chunk header cut", cut_in_bin_header, "the 8-byte header of its chunk 1 runs past the end of the file"},
        {"JSON chunk past the end", with_u32(whole, 12, 0x7ffffff0u), "its chunk 0 runs"},
        {"total past the file", with_u32(whole, 8, static_cast<std::uint32_t>(whole.size() + 4)),
         "its header gives it " + std::to_string(whole.size() + 4) + " bytes, more than the file's " +
             std::to_string(whole.size())},
        {"first chunk not JSON", with_u32(whole, 16, 0x004E4942u), "its first chunk is no JSON"},
        {"an empty JSON chunk", with_u32(whole, 12, 0), "its JSON chunk is empty"},
        {"no chunk", with_u32(whole.substr(0, 12), 8, 12), "it holds no chunk"},
        {"shorter than a header", whole.substr(0, 11), "it is shorter than the 12-byte header of a binary glTF"},
        {"binary version 3", with_u32(whole, 4, 3), "it is binary glTF of version 3, and only glTF 2.0 is read"},
        {"bytes after the total, left unread", whole + std::string(16, '\xff'), ""},
    };
    for (const auto& r : rows) {
        const std::string outcome = refusal_of("laid_out.glb", r.bytes);
        if (r.why.empty()) {
            EXPECT_EQ("(loaded)", outcome) << r.what;
        } else {
            EXPECT_EQ(0u, outcome.find("model_gltf: failed to load '" + folder.str() + "/laid_out.glb': " + r.why))
                << r.what << ": " << outcome;
        }
    }
}

// A model's files are its input, together held to what one binary file may hold: a .bin that
// fits alone beside the model's other files but not with them is refused unread, before the load
// could hold a gigabyte.
TEST_F(model_gltf_rigs, a_model_s_files_are_charged_together) {
    const std::size_t first = 1000;
    folder.write("first.bin", std::string(first, '\0'));
    auto doc = nlohmann::json::parse(tools::make_chain_model(2).gltf());
    doc.erase("meshes");
    for (auto& node : doc["nodes"]) node.erase("mesh");
    doc["buffers"].push_back({{"uri", "first.bin"}, {"byteLength", first}});
    doc["buffers"].push_back({{"uri", "second.bin"}, {"byteLength", 0}});
    // The second file's size takes the three one byte past the limit: the main file's size is
    // fixed first (its text gives the second's length in as many digits as the result).
    std::string text;
    std::size_t second = 0;
    for (int round = 0; round < 3; ++round) {
        text = doc.dump();
        second = orv::max_model_file_bytes - text.size() - first + 1;
        doc["buffers"].back()["byteLength"] = second;
    }
    text = doc.dump();
    ASSERT_EQ(orv::max_model_file_bytes + 1, text.size() + first + second);
    folder.write("pair.gltf", text);
    folder.write("second.bin", "");
    std::filesystem::resize_file(folder.path() / "second.bin", second);  // sparse: it takes no disk
    const auto load = [](const std::string& path) { orv::model_gltf model(path); };
    EXPECT_EQ(0, model_test::refusal(load, folder.str() + "/pair.gltf",
                                     "second.bin: the model's files come to more than " +
                                         std::to_string(orv::max_model_file_bytes) + " bytes",
                                     std::size_t{256} << 20));
}

// What a model's nodes make is planned from its accessors before any vertex is made, its index
// lists among them: five nodes showing one triangle through a list of 4 million indices (a 4 MB
// file) ask for more than a model may make, and are refused before they make a list: room for the
// file and the parser's copy of it, never for one list of 16 MB (each visit's would be made, and
// its degenerate triangles dropped, before the next visit's was charged).
TEST_F(model_gltf_rigs, a_huge_index_list_over_few_vertices_is_refused_before_anything_is_made) {
    tools::gltf_builder b;
    const int positions = b.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::vector<std::uint32_t> indices(std::size_t{4} << 20, 0);
    const int list = b.add_unsigned(indices, "SCALAR", 5121);
    b.json()["meshes"].push_back({{"primitives", {{{"attributes", {{"POSITION", positions}}}, {"indices", list}}}}});
    for (int n = 0; n < 5; ++n) b.add_node({{"mesh", 0}});
    folder.write("listed.glb", b.glb());
    const auto load = [](const std::string& path) { orv::model_gltf model(path); };
    EXPECT_EQ(0, model_test::refusal(load, folder.str() + "/listed.glb",
                                     "it asks for more than " + std::to_string(orv::max_model_values) + " values",
                                     std::size_t{12} << 20));
}

// Key times in a view they share with their values, each key's time followed by its translation
// (a stride of 16 bytes), read one element at a time as the stride says.
TEST_F(model_gltf_rigs, interleaved_key_times_are_read_at_their_stride) {
    tools::gltf_builder b;
    b.add_node({{"name", "mover"}});
    const std::vector<float> times = {0.0f, 0.5f, 2.0f};
    std::vector<float> interleaved;
    for (std::size_t k = 0; k < times.size(); ++k) {
        interleaved.insert(interleaved.end(), {times[k], static_cast<float>(k), 10.0f + static_cast<float>(k), -1.0f});
    }
    const int view = b.add_view(interleaved.data(), interleaved.size() * sizeof(float), 16);
    auto& accessors = b.json()["accessors"];
    accessors.push_back({{"bufferView", view}, {"componentType", 5126}, {"count", times.size()}, {"type", "SCALAR"},
                         {"min", {0.0}}, {"max", {2.0}}});
    accessors.push_back({{"bufferView", view}, {"byteOffset", 4}, {"componentType", 5126}, {"count", times.size()},
                         {"type", "VEC3"}});
    b.json()["animations"].push_back(
        {{"name", "slide"},
         {"samplers", {{{"input", 0}, {"output", 1}, {"interpolation", "LINEAR"}}}},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}});
    folder.write("slide.glb", b.glb());
    capture_cout quiet;
    const orv::model_gltf model(folder.str() + "/slide.glb");
    ASSERT_EQ(1u, model.clips().size());
    const orv::animation_channel& channel = model.clips()[0]->channels.at(0);
    EXPECT_EQ(times, channel.times);
    EXPECT_EQ(glm::vec4(2.0f, 12.0f, -1.0f, 0.0f), channel.values.at(2));
    EXPECT_FLOAT_EQ(2.0f, model.clips()[0]->duration);
}

TEST_F(model_gltf_rigs, instances_need_a_shared_owner) {
    capture_cout quiet;
    orv::model_gltf loose(folder.str() + "/short.gltf");
    EXPECT_THROW(loose.make_instance(), std::bad_weak_ptr);
    auto instance = small->make_gltf_instance();
    EXPECT_EQ(small, instance->model());
    EXPECT_EQ(small->skeleton(), instance->animator()->skeleton());
    EXPECT_EQ(1u, instance->animator()->clip_count());
    EXPECT_TRUE(std::dynamic_pointer_cast<orv::gltf_instance_3d>(small->make_instance()));
}

TEST_F(model_gltf_rigs, clips_are_borrowed_between_rigs_of_different_proportions) {
    auto before = small->make_gltf_instance();
    const auto own_walk = small->clips()[0];
    capture_cout log;
    EXPECT_EQ(1, small->borrow_clips(*tall, false));
    ASSERT_EQ(2u, small->clips().size());
    EXPECT_EQ(own_walk, small->clips()[0]);
    EXPECT_EQ("wave", small->clips()[1]->name);
    // Replacing keeps each clip's place in the list.
    EXPECT_EQ(2, small->borrow_clips(*tall, true));
    ASSERT_EQ(2u, small->clips().size());
    EXPECT_EQ((std::vector<std::string>{"walk", "wave"}), small->clip_names());
    EXPECT_NE(own_walk, small->clips()[0]);
    EXPECT_EQ("walk", small->clips()[0]->name);
    EXPECT_EQ(0u, log.red_lines());
    for (const auto& clip : small->clips()) {
        for (const auto& t : clip->targets) {
            EXPECT_GE(t.joint, 0);
            EXPECT_LT(static_cast<size_t>(t.joint), small->skeleton()->joints.size());
        }
    }
    // Instances made earlier keep their clip list; new ones play the borrowed clip.
    EXPECT_FALSE(before->animator()->play("wave"));
    auto after = small->make_gltf_instance();
    ASSERT_TRUE(after->animator()->play("wave"));
    after->animator()->set_time(0.3f);
    const auto arm = pair.short_.arm_plus_x[1];
    const auto moved = after->animator()->pose()[static_cast<size_t>(arm)].rotation;
    EXPECT_FALSE(model_test::same_rotation(small->skeleton()->joints[static_cast<size_t>(arm)].rotation, moved, 1e-3f));
}

TEST_F(model_gltf_rigs, borrowing_from_itself_or_an_unmatched_rig_adds_nothing) {
    capture_cout log;
    EXPECT_EQ(0, small->borrow_clips(*small, false));
    EXPECT_TRUE(log.text().empty());
    auto chain = std::make_shared<orv::model_gltf>(folder.str() + "/chain.gltf");
    const std::string before = log.text();
    EXPECT_EQ(0, small->borrow_clips(*chain, false));
    EXPECT_EQ("\033[31mmodel_gltf: " + folder.str() + "/short.gltf and " + folder.str() +
                  "/chain.gltf are not rigs this can match; no clips borrowed\033[0m\n",
              log.text().substr(before.size()));
    EXPECT_EQ(1u, small->clips().size());
}

}  // namespace
