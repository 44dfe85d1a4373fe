// Loading a generated mid-size model (about 50k triangles, 64 joints, 10 clips, one embedded
// image; 3 MB) and a large animated one (507,000 vertices, 60 clips; 37 MB) from JSON glTF with an
// external buffer and from binary glTF, every model of the sample content, the costliest model a
// small file can describe within the game's budgets, the largest honest model, and a small file
// of many nodes visiting one mesh of many primitives. The CPU
// parse (file read, tinygltf, vertex assembly, image decode) and the GPU upload (meshes and
// textures on Mesa's software renderer) are timed apart; bytes per second count the models' file
// bytes. The parse is compared with tinygltf's own parse of the same bytes, read through the same
// file layer.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <tiny_gltf.h>

#include "bench/median.hpp"
#include "bench/resident.hpp"
#include "bench/thread_clock.hpp"
#include "engine/core/files.hpp"
#include "engine/model/gltf_reader.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/texture.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/hidden_gl_window.hpp"
#include "tools/sample_content.hpp"

namespace {

// This run's model files, in a temporary folder removed when the program ends.
const std::filesystem::path& scratch() {
    static const struct folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("qm-bench-gltf-" + std::to_string(::getpid()));
        ~folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } f;
    return f.path;
}

// The busy model (about 3 MB) and the large animated one (37 MB), each written once per run in
// both forms.
struct model_files {
    std::string gltf, glb;
    std::int64_t gltf_bytes = 0, glb_bytes = 0;

    model_files(const quillmere::tools::gltf_builder& model, const std::string& name) {
        auto files = quillmere::tools::as_gltf_files(model, name);
        files[name + ".glb"] = model.glb();
        quillmere::tools::write_files(scratch().string(), files);
        gltf = (scratch() / (name + ".gltf")).string();
        glb = (scratch() / (name + ".glb")).string();
        gltf_bytes = static_cast<std::int64_t>(files[name + ".gltf"].size() + files[name + ".bin"].size());
        glb_bytes = static_cast<std::int64_t>(files[name + ".glb"].size());
    }
};

const model_files& files(bool large = false) {
    if (large) {
        static model_files f(quillmere::tools::make_large_animated_model(), "large");
        return f;
    }
    static model_files f(quillmere::tools::make_busy_model(50000, 64, 10), "busy");
    return f;
}

bool is_binary(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".glb") == 0; }

// Every model of the sample content (bodies, creatures, props, the stage's buildings; each one
// self-contained), written once per run.
struct sample_models {
    std::vector<std::string> paths;
    std::int64_t bytes = 0;

    sample_models() {
        const auto folder = scratch() / "samples";
        quillmere::tools::gltf_files models;
        for (auto& [path, data] : quillmere::tools::make_sample_content()) {
            const auto extension = std::filesystem::path(path).extension();
            if (extension != ".gltf" && extension != ".glb") continue;
            paths.push_back((folder / path).string());
            bytes += static_cast<std::int64_t>(data.size());
            models[path] = std::move(data);
        }
        quillmere::tools::write_files(folder.string(), models);
    }
};

const sample_models& samples() {
    static sample_models s;
    return s;
}

// The models whose whole cost is measured, written once per run: the costliest model a small
// file can describe (make_costliest_model), the largest honest one (make_library_model: a rig
// with 40 clips and 300 animated props) and 65,500 nodes naming one mesh of 43,600 empty
// primitives (1.47 MB, refused).
struct written_model {
    std::string path;
    std::int64_t bytes = 0;
};

const written_model& model_named(const std::string& which) {
    static std::map<std::string, written_model> made;
    if (const auto it = made.find(which); it != made.end()) return it->second;
    quillmere::tools::gltf_files files;
    std::string name = which + ".gltf";
    if (which == "costliest") {
        name = "costliest.glb";
        files[name] = quillmere::tools::make_costliest_model().glb();
    } else if (which == "library") {
        files = quillmere::tools::as_gltf_files(quillmere::tools::make_library_model(), which);
    } else {
        files[name] = quillmere::tools::make_visiting_nodes_json(65500, 43600);
    }
    quillmere::tools::write_files(scratch().string(), files);
    std::int64_t bytes = 0;
    for (const auto& [path, data] : files) bytes += static_cast<std::int64_t>(data.size());
    return made[which] = {(scratch() / name).string(), bytes};
}

// The loader's notices would flood the report.
struct quiet_log {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~quiet_log() { std::cout.rdbuf(old); }
};

const std::string& path_of(bool binary, bool large = false) {
    return binary ? files(large).glb : files(large).gltf;
}
std::int64_t bytes_of(bool binary, bool large = false) {
    return binary ? files(large).glb_bytes : files(large).gltf_bytes;
}

void report(benchmark::State& state, bool binary, std::size_t triangles, bool large = false) {
    state.SetBytesProcessed(state.iterations() * bytes_of(binary, large));
    state.counters["file_bytes"] = static_cast<double>(bytes_of(binary, large));
    state.counters["triangles"] = static_cast<double>(triangles);
}

// tinygltf's bare parse, given what the reader has: the file's bytes read through the same
// file layer (into a zeroed buffer, as tinygltf's own loader reads a file; the reader reads its
// own without zeroing it), the same file callbacks for the .bin beside a .gltf, and images left
// undecoded.
bool bare_parse(const std::string& path, bool binary) {
    const auto bytes = orv::files::read(path);
    if (!bytes) {
        return false;
    }
    struct folder {
        std::string base;
    } where{std::filesystem::path(path).parent_path().string()};
    tinygltf::TinyGLTF parser;
    tinygltf::FsCallbacks callbacks{};
    callbacks.FileExists = [](const std::string& p, void* user) {
        return orv::gltf_paths::exists(p, static_cast<folder*>(user)->base);
    };
    callbacks.ExpandFilePath = &tinygltf::ExpandFilePath;
    callbacks.ReadWholeFile = [](std::vector<unsigned char>* out, std::string* error, const std::string& p,
                                 void* user) {
        return orv::gltf_paths::read(*out, error, p, static_cast<folder*>(user)->base) == orv::files::read_result::ok;
    };
    callbacks.WriteWholeFile = &tinygltf::WriteWholeFile;
    callbacks.user_data = &where;
    parser.SetFsCallbacks(callbacks);
    parser.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*,
                             int, void*) { return true; },
                          nullptr);
    tinygltf::Model bare;
    std::string error, warning;
    const auto length = static_cast<unsigned int>(bytes->size());
    return binary ? parser.LoadBinaryFromMemory(&bare, &error, &warning,
                                                reinterpret_cast<const unsigned char*>(bytes->data()), length,
                                                where.base)
                  : parser.LoadASCIIFromString(&bare, &error, &warning, bytes->data(), length, where.base);
}

// Large blocks come back from the heap instead of fresh mappings: on the shared virtual machine
// a first touch of a page can cost more than parsing it, and which side's blocks happen to be
// mapped anew then decides the ratio. Both sides run under the same setting.
void reuse_freed_blocks() {
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        return true;
    }();
    (void)done;
}

// Reported time: the reader's, in thread CPU time. Each iteration also times tinygltf's bare
// parse of the same bytes (bare_parse: no vertex assembly, no image decode) as the
// reference, the two taking turns at going first; "vs_tinygltf" is the ratio of the median CPU
// times, "vs_tinygltf_wall" of the median wall times (load-dependent), "refused" the loads the
// reader refused. `paths` are parsed one after the other as one sample; returns their triangles.
std::size_t compare_parse(benchmark::State& state, const std::vector<std::string>& paths) {
    using clock = qm_bench::thread_cpu_clock;
    using wall_clock = std::chrono::steady_clock;
    quiet_log quiet;
    reuse_freed_blocks();
    std::size_t triangles = 0;
    std::size_t refused = 0;
    std::vector<double> ours, reference, ours_wall, reference_wall;
    bool ours_first = true;
    for (auto _ : state) {
        double mine = 0.0;
        const auto run_ours = [&] {
            triangles = 0;
            const auto start_wall = wall_clock::now();
            const auto start = clock::now();
            for (const auto& path : paths) {
                try {
                    auto data = orv::read_gltf(path);
                    for (const auto& part : data.primitives) triangles += part.indices.size() / 3;
                    benchmark::DoNotOptimize(data.primitives.data());
                } catch (const std::runtime_error&) {
                    ++refused;
                }
            }
            const auto end = clock::now();
            const auto end_wall = wall_clock::now();
            mine = std::chrono::duration<double>(end - start).count();
            ours.push_back(mine);
            ours_wall.push_back(std::chrono::duration<double>(end_wall - start_wall).count());
        };
        const auto run_reference = [&] {
            const auto start_wall = wall_clock::now();
            const auto start = clock::now();
            bool parsed = true;
            for (const auto& path : paths) parsed = bare_parse(path, is_binary(path)) && parsed;
            const auto end = clock::now();
            const auto end_wall = wall_clock::now();
            benchmark::DoNotOptimize(parsed);
            reference.push_back(std::chrono::duration<double>(end - start).count());
            reference_wall.push_back(std::chrono::duration<double>(end_wall - start_wall).count());
        };
        if (ours_first) {
            run_ours();
            run_reference();
        } else {
            run_reference();
            run_ours();
        }
        ours_first = !ours_first;
        state.SetIterationTime(mine);
    }
    const double r = qm_bench::median(reference), rw = qm_bench::median(reference_wall);
    state.counters["vs_tinygltf"] = r > 0.0 ? qm_bench::median(ours) / r : 0.0;
    state.counters["vs_tinygltf_wall"] = rw > 0.0 ? qm_bench::median(ours_wall) / rw : 0.0;
    if (refused > 0) state.counters["refused"] = static_cast<double>(refused);
    return triangles;
}

void cpu_parse(benchmark::State& state, bool binary, bool large) {
    const std::size_t triangles = compare_parse(state, {path_of(binary, large)});
    report(state, binary, triangles, large);
}

// The sample content's models, all of them in one sample.
void cpu_parse_samples(benchmark::State& state) {
    const std::size_t triangles = compare_parse(state, samples().paths);
    state.SetBytesProcessed(state.iterations() * samples().bytes);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["models"] = static_cast<double>(samples().paths.size());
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

// A model read (and, with `upload`, put on the GPU, whose copies Mesa keeps in this process):
// "peak_MB" is how far resident memory rose above what it held before the load, "refused" 1 when
// the reader refused it. No file under 1 MB may make a model cost more than 512 MB or 10 s. Run
// each alone (--benchmark_filter=costly_load/costliest): blocks other benchmarks freed would be
// reused and hide growth.
void costly_load(benchmark::State& state, const char* which, bool upload) {
    if (upload) qm_tools::hidden_gl_window();
    const written_model& model = model_named(which);
    quiet_log quiet;
    double peak_mb = 0.0;
    bool refused = false;
    for (auto _ : state) {
        ::malloc_trim(0);  // what making the model freed must be paid for again, not reused unseen
        const double before = qm_bench::resident_mb();
        qm_bench::reset_peak_resident();
        try {
            if (upload) {
                auto loaded = std::make_shared<orv::model_gltf>(model.path);
                glFinish();
                benchmark::DoNotOptimize(loaded.get());
            } else {
                auto data = orv::read_gltf(model.path);
                benchmark::DoNotOptimize(data.primitives.data());
            }
        } catch (const std::runtime_error&) {
            refused = true;
        }
        peak_mb = std::max(peak_mb, qm_bench::peak_resident_mb() - before);
    }
    state.counters["peak_MB"] = peak_mb;
    state.counters["file_KB"] = static_cast<double>(model.bytes) / 1024.0;
    state.counters["refused"] = refused ? 1.0 : 0.0;
}

BENCHMARK_CAPTURE(cpu_parse, gltf, false, false)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(cpu_parse, glb, true, false)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(cpu_parse, large_gltf, false, true)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(cpu_parse, large_glb, true, true)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(cpu_parse_samples)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(gpu_upload, gltf, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gpu_upload, glb, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_load, gltf, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_load, glb, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(costly_load, costliest_read, "costliest", false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costly_load, costliest_whole, "costliest", true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costly_load, library_read, "library", false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costly_load, library_whole, "library", true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costly_load, crowd_read, "crowd", false)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
