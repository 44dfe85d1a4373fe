// Loading a generated mid-size model (about 50k triangles, 64 joints, 10 clips, one embedded
// image) from JSON glTF with an external buffer and from binary glTF. The CPU parse (file
// read, tinygltf, vertex assembly, image decode) and the GPU upload (meshes and textures on
// Mesa's software renderer) are timed apart; bytes per second count the model's file bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <tiny_gltf.h>

#include "bench/thread_clock.hpp"
#include "engine/model/gltf_reader.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/texture.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/hidden_gl_window.hpp"

namespace {

// The model files, written once per run into a temporary folder.
struct model_files {
    std::filesystem::path folder;
    std::string gltf, glb;
    std::int64_t gltf_bytes = 0, glb_bytes = 0;

    model_files() {
        folder = std::filesystem::temp_directory_path() / ("qm-bench-gltf-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const auto model = quillmere::tools::make_busy_model(50000, 64, 10);
        auto files = quillmere::tools::as_gltf_files(model, "busy");
        files["busy.glb"] = model.glb();
        quillmere::tools::write_files(folder.string(), files);
        gltf = (folder / "busy.gltf").string();
        glb = (folder / "busy.glb").string();
        gltf_bytes = static_cast<std::int64_t>(files["busy.gltf"].size() + files["busy.bin"].size());
        glb_bytes = static_cast<std::int64_t>(files["busy.glb"].size());
    }
    ~model_files() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const model_files& files() {
    static model_files f;
    return f;
}

// The loader's notices would flood the report.
struct quiet_log {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~quiet_log() { std::cout.rdbuf(old); }
};

const std::string& path_of(bool binary) { return binary ? files().glb : files().gltf; }
std::int64_t bytes_of(bool binary) { return binary ? files().glb_bytes : files().gltf_bytes; }

void report(benchmark::State& state, bool binary, std::size_t triangles) {
    state.SetBytesProcessed(state.iterations() * bytes_of(binary));
    state.counters["file_bytes"] = static_cast<double>(bytes_of(binary));
    state.counters["triangles"] = static_cast<double>(triangles);
}

// Reported time: the reader's, in thread CPU time. Each iteration also times tinygltf's bare
// parse of the same files (no vertex assembly, no image decode) as the reference;
// "vs_tinygltf" is the ratio of CPU times, "vs_tinygltf_wall" of wall times (load-dependent).
void cpu_parse(benchmark::State& state, bool binary) {
    using clock = qm_bench::thread_cpu_clock;
    using wall_clock = std::chrono::steady_clock;
    quiet_log quiet;
    std::size_t triangles = 0;
    double ours = 0.0, reference = 0.0, ours_wall = 0.0, reference_wall = 0.0;
    for (auto _ : state) {
        const auto start_wall = wall_clock::now();
        const auto start = clock::now();
        auto data = orv::read_gltf(path_of(binary));
        const auto middle = clock::now();
        const auto middle_wall = wall_clock::now();
        tinygltf::TinyGLTF parser;
        parser.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int,
                                 const unsigned char*, int, void*) { return true; },
                              nullptr);
        tinygltf::Model bare;
        std::string error, warning;
        const bool parsed = binary ? parser.LoadBinaryFromFile(&bare, &error, &warning, path_of(binary))
                                   : parser.LoadASCIIFromFile(&bare, &error, &warning, path_of(binary));
        const auto end = clock::now();
        const auto end_wall = wall_clock::now();
        benchmark::DoNotOptimize(parsed);
        triangles = data.primitives.at(0).indices.size() / 3;
        benchmark::DoNotOptimize(data.primitives.data());
        const double mine = std::chrono::duration<double>(middle - start).count();
        ours += mine;
        reference += std::chrono::duration<double>(end - middle).count();
        ours_wall += std::chrono::duration<double>(middle_wall - start_wall).count();
        reference_wall += std::chrono::duration<double>(end_wall - middle_wall).count();
        state.SetIterationTime(mine);
    }
    report(state, binary, triangles);
    state.counters["vs_tinygltf"] = reference > 0.0 ? ours / reference : 0.0;
    state.counters["vs_tinygltf_wall"] = reference_wall > 0.0 ? ours_wall / reference_wall : 0.0;
}

// Upload alone: the same mesh and texture construction the model does, from parsed data.
void gpu_upload(benchmark::State& state, bool binary) {
    qm_tools::hidden_gl_window();
    quiet_log quiet;
    const auto data = orv::read_gltf(path_of(binary));
    for (auto _ : state) {
        std::vector<std::shared_ptr<orv::mesh_3d>> meshes;
        std::map<int32_t, std::shared_ptr<orv::texture>> textures;
        for (const auto& part : data.primitives) {
            std::shared_ptr<orv::texture> tex;
            if (part.image >= 0) {
                auto& slot = textures[part.image];
                const auto& image = data.images[static_cast<std::size_t>(part.image)];
                if (!slot) {
                    slot = std::make_shared<orv::texture>(image.pixels.data(), image.width, image.height,
                                                          image.components, false, orv::texture::filter_nearest);
                }
                tex = slot;
            }
            meshes.push_back(std::make_shared<orv::mesh_3d>(part.vertices, part.indices, tex));
        }
        glFinish();
        benchmark::DoNotOptimize(meshes.data());
    }
    report(state, binary, data.primitives.at(0).indices.size() / 3);
}

void whole_load(benchmark::State& state, bool binary) {
    qm_tools::hidden_gl_window();
    quiet_log quiet;
    std::size_t triangles = 0;
    for (auto _ : state) {
        auto model = std::make_shared<orv::model_gltf>(path_of(binary));
        glFinish();
        triangles = model->primitives().at(0).mesh->indices().size() / 3;
        benchmark::DoNotOptimize(model.get());
    }
    report(state, binary, triangles);
}

BENCHMARK_CAPTURE(cpu_parse, gltf, false)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(cpu_parse, glb, true)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(gpu_upload, gltf, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gpu_upload, glb, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_load, gltf, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_load, glb, true)->Unit(benchmark::kMillisecond);

}  // namespace
