// What the game's JSON data files and sealed bundle entries make of their bytes. No file under
// 1 MB may make a reader cost more than 512 MB or 10 s.
//
// json_document: nlohmann's document of 8 MB of text of one shape ("MB per MB" of text, "B per
// value"). data_reader: the game's own readers on their costliest text at their count of values
// (the document and the records they keep); gltf_*: a model whose one list fills the JSON budget
// of a model; full_level and gltf_library: the largest honest level and model. bundle_entry: a bundle of about 1 MB whose one entry is a deflate
// stream of repeated JSON claiming about 1 GB, read as the game reads the item catalogue and a
// level. Each case runs in a child process whose address space is capped at 3 GB above what it
// starts with ("ran out" 1 when an allocation failed there); "peak MB" is how far its resident
// set rose, "s" its wall time.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <iostream>
#include <new>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/resident.hpp"
#include "engine/core/json_depth.hpp"
#include "engine/model/gltf_reader.hpp"
#include "game/assets/bundles.hpp"
#include "game/assets/game_data.hpp"
#include "game/content/items.hpp"
#include "game/content/looks.hpp"
#include "game/content/quests.hpp"
#include "game/content/skills.hpp"
#include "game/content/skins.hpp"
#include "game/world/level/level_loading.hpp"
#include "game/world/level/level_writer.hpp"
#include "tools/bundle_writer.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/sample_level.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t child_cap = std::size_t{3} << 30;

struct cost {
    double seconds = 0.0;
    double peak_mb = 0.0;
    int ran_out = 0;
};

// The child's report, written to the pipe from the new-handler too.
int report_fd = -1;
clock_type::time_point child_start;
double child_before = 0.0;

void send_report(int ran_out) {
    const cost c{std::chrono::duration<double>(clock_type::now() - child_start).count(),
                 qm_bench::peak_resident_mb() - child_before, ran_out};
    [[maybe_unused]] const auto n = ::write(report_fd, &c, sizeof c);
}

// `work` in a child whose address space may grow by child_cap at most.
cost measured(const std::function<void()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        report_fd = fds[1];
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + child_cap;
        ::setrlimit(RLIMIT_AS, &cap);
        ::malloc_trim(0);  // what the parent freed must be paid for again, not reused unseen
        std::set_new_handler([] {
            send_report(1);
            std::_Exit(0);
        });
        qm_bench::reset_peak_resident();
        child_before = qm_bench::resident_mb();
        child_start = clock_type::now();
        work();
        send_report(0);
        std::_Exit(0);
    }
    ::close(fds[1]);
    cost c;
    if (child < 0 || ::read(fds[0], &c, sizeof c) != static_cast<ssize_t>(sizeof c)) c = {};
    ::close(fds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return c;
}

void report(benchmark::State& state, const cost& c) {
    state.counters["s"] = c.seconds;
    state.counters["peak MB"] = c.peak_mb;
    state.counters["ran out"] = c.ran_out;
}

// `head`, `unit` repeated to about `length` bytes, `tail`.
std::string repeated(const std::string& head, const std::string& unit, std::size_t length, const std::string& tail) {
    std::string text = head;
    while (text.size() + unit.size() + tail.size() <= length) text += unit;
    // A list's last element takes no comma.
    if (!text.empty() && text.back() == ',' && !tail.empty()) text.pop_back();
    return text + tail;
}

// This run's files, in a temporary folder removed when the benchmark ends.
class scratch_folder {
public:
    scratch_folder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("qm-bench-game-data-" + std::to_string(rd()));
        fs::create_directories(path_ / "assets");
    }
    ~scratch_folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    std::string write(const std::string& name, const std::string& bytes) const {
        const fs::path file = path_ / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

// Console lines of the readers are not what is measured.
struct quiet_log {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~quiet_log() { std::cout.rdbuf(old); }
};

void json_document(benchmark::State& state, const char* unit) {
    const std::string text = repeated("[", unit, std::size_t{8} << 20, "]");
    const std::size_t values = static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 2;
    cost c;
    for (auto _ : state) {
        c = measured([&text] {
            auto document = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(document);
        });
    }
    report(state, c);
    state.counters["MB per MB"] = c.peak_mb / (static_cast<double>(text.size()) / (1 << 20));
    state.counters["B per value"] = c.peak_mb * (1 << 20) / static_cast<double>(values);
}

// The costliest text a reader of game data may be given: a list of elements that each become a
// record with every default, as many as the reader's count of values (`cap`) allows. `unit(i)`
// is the i-th element with its comma.
std::string at_value_cap(const std::string& head, const std::function<std::string(std::size_t)>& unit,
                         const std::string& tail, std::size_t cap = quillmere::max_data_file_values) {
    std::string text = head;
    std::size_t values = orv::json_extent_of(head + tail).values;
    for (std::size_t i = 0;; ++i) {
        const std::string next = unit(i);
        const std::size_t more = orv::json_extent_of(next).values - 1;
        if (values + more > cap) break;
        text += next;
        values += more;
    }
    if (text.back() == ',') text.pop_back();
    return text + tail;
}

// A model of `head`, as many copies of `element` as the JSON budget of a model allows, `tail`.
std::string at_model_budget(const std::string& head, const std::string& element, const std::string& tail) {
    const std::size_t base = orv::gltf_json_bytes(head + element + tail);
    const std::size_t each = orv::gltf_json_bytes(head + element + "," + element + tail) - base;
    const std::size_t count = (orv::max_model_json_bytes - base) / each + 1;
    std::string text = head;
    for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? "," : "") + element;
    return text + tail;
}

// The costliest lists of a model for the parser's records, each as {head, element, tail}.
struct model_list {
    const char* head;
    const char* element;
    const char* tail;
};
const std::map<std::string, model_list> model_lists = {
    {"materials", {R"({"asset":{"version":"2.0"},"materials":[)", "{}", "]}"}},
    {"nodes", {R"({"asset":{"version":"2.0"},"nodes":[)", "{}", "]}"}},
    {"cameras",
     {R"({"asset":{"version":"2.0"},"cameras":[)", R"({"type":"perspective","perspective":{"yfov":1,"znear":1}})", "]}"}},
    {"extras", {R"({"asset":{"version":"2.0"},"extras":[)", "0", "]}"}},
    {"primitives", {R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[)", R"({"attributes":{}})", "]}]}"}},
};

void data_reader(benchmark::State& state, const char* what) {
    const scratch_folder folder;
    const std::string name = what;
    const std::string root = folder.path() + "/assets";
    const auto same = [](const char* unit) { return [unit](std::size_t) { return std::string(unit); }; };
    const auto numbered = [](const char* before, const char* after) {
        return [before, after](std::size_t i) { return before + std::to_string(i) + after; };
    };
    std::function<void()> read;
    std::string text;
    if (name == "level") {
        text = at_value_cap(R"({"monster_slots":[)", same("0,"), "]}", quillmere::max_level_values);
        const std::string path = folder.write("levels/slots.json", text);
        read = [path] { benchmark::DoNotOptimize(quillmere::load_level(path)); };
    } else if (name == "full_level") {
        text = quillmere::level_to_json(quillmere::tools::make_full_level()).dump(2);
        const std::string path = folder.write("levels/full.json", text);
        read = [path] { benchmark::DoNotOptimize(quillmere::load_level(path)); };
    } else if (name == "items") {
        text = at_value_cap("[", same(R"({"id":"a"},)"), "]");
        folder.write("assets/items/items.json", text);
        read = [root] { quillmere::load_items(root); };
    } else if (name == "skills") {
        text = at_value_cap(R"({"skills":[)", same(R"({"id":"a"},)"), "]}");
        folder.write("assets/skills/skills.json", text);
        read = [root] { quillmere::load_skills(root); };
    } else if (name == "quests") {
        text = at_value_cap(R"({"quests":[)", same(R"({"id":"a"},)"), "]}");
        folder.write("assets/quests/quests.json", text);
        read = [root] { quillmere::load_quests(root); };
    } else if (name == "looks") {
        text = at_value_cap(R"({"classes":{)", numbered("\"", "\":{},"), "}}");
        folder.write("assets/characters/looks.json", text);
        read = [root] { quillmere::load_looks(root); };
    } else if (name == "skins") {
        text = at_value_cap(R"({"skins":[)", numbered(R"({"id":")", R"("},)"), "]}");
        folder.write("assets/skins/catalog.json", text);
        read = [root] {
            quillmere::skin_catalogue skins;
            skins.load(root);
            benchmark::DoNotOptimize(skins.skins().data());
        };
    } else if (name.rfind("gltf_", 0) == 0) {
        const model_list& list = model_lists.at(name.substr(5));
        text = at_model_budget(list.head, list.element, list.tail);
        const std::string path = folder.write("assets/model.gltf", text);
        read = [path] {
            try {
                benchmark::DoNotOptimize(orv::read_gltf(path));
            } catch (const std::exception&) {
            }
        };
    } else if (name == "library") {
        const auto model = quillmere::tools::make_library_model();
        const auto files = quillmere::tools::as_gltf_files(model, "library");
        quillmere::tools::write_files(folder.path() + "/assets", files);
        text = files.at("library.gltf");
        read = [path = folder.path() + "/assets/library.gltf"] { benchmark::DoNotOptimize(orv::read_gltf(path)); };
    }
    quiet_log quiet;
    cost c;
    for (auto _ : state) c = measured(read);
    report(state, c);
    state.counters["file KB"] = static_cast<double>(text.size()) / 1024.0;
    state.counters["values"] = static_cast<double>(orv::json_extent_of(text).values);
}

// One bundle of three entries, each under 1 MB stored: about 1 GB of `[{},{},...]` as the item
// catalogue, a level listing as many monster slots, and a level at both caps (as many values as a
// data file may hold, and a name that fills it to the most a stored file may unseal to).
struct bomb_bundle {
    struct entry {
        std::string path;  // below the bundle's root
        std::size_t stored = 0;
        std::uint64_t plain = 0;
    };
    scratch_folder folder;
    std::map<std::string, entry> entries;

    bomb_bundle() {
        const quillmere::seal_key& key = quillmere::default_seal_key();
        using quillmere::tools::zlib_repeated;
        constexpr std::uint64_t units = (std::uint64_t{1} << 30) / 3;
        const std::string slots = at_value_cap(R"({"monster_slots":[)", [](std::size_t) { return std::string("0,"); },
                                               R"(],"name":")", quillmere::max_level_values);
        const std::uint64_t name_length = quillmere::bundle_max_file_length - slots.size() - 2;
        struct made {
            const char* as;
            const char* path;
            std::string stream;
            std::uint64_t plain;
        };
        const made streams[] = {
            {"items", "assets/items/items.json", zlib_repeated("[", "{},", units, "{}]"), 3 * units + 4},
            {"level", "levels/bomb.json", zlib_repeated(R"({"monster_slots":[)", "{},", units, "{}]}"), 3 * units + 22},
            {"level_at_caps", "levels/at_caps.json", zlib_repeated(slots, "a", name_length, "\"}"),
             quillmere::bundle_max_file_length},
        };
        nlohmann::json files = nlohmann::json::array();
        std::string data;
        for (const made& m : streams) {
            const std::string sealed = quillmere::tools::seal_raw(1, m.plain, m.stream, key, {});
            files.push_back({m.path, data.size(), sealed.size()});
            entries[m.as] = {m.path, sealed.size(), m.plain};
            data += sealed;
        }
        folder.write("assets/bomb.qma", quillmere::tools::bundle_from_parts(nlohmann::json{{"files", files}}.dump(), data));
    }
};

const bomb_bundle& bomb() {
    static const bomb_bundle made;
    return made;
}

void bundle_entry(benchmark::State& state, const char* as) {
    const bomb_bundle& b = bomb();
    const std::string root = b.folder.path() + "/assets";
    if (!quillmere::mount_bundles(root, quillmere::default_seal_key())) {
        state.SkipWithError("the bundle did not mount");
        return;
    }
    const bomb_bundle::entry& e = b.entries.at(as);
    std::function<void()> read;
    if (e.path == "assets/items/items.json") {
        read = [root] { quillmere::load_items(root); };
    } else {
        read = [level = b.folder.path() + "/" + e.path] {
            try {
                benchmark::DoNotOptimize(quillmere::load_level(level));
            } catch (const std::exception&) {
            }
        };
    }
    quiet_log quiet;
    cost c;
    for (auto _ : state) c = measured(read);
    quillmere::unmount_bundles();
    report(state, c);
    state.counters["entry KB"] = static_cast<double>(e.stored) / 1024.0;
    state.counters["claims MB"] = static_cast<double>(e.plain) / (1 << 20);
}

}  // namespace

BENCHMARK_CAPTURE(json_document, zeros, "0,")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(json_document, empty_arrays, "[],")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(json_document, empty_objects, "{},")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(json_document, empty_strings, "\"\",")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(json_document, one_key_objects, "{\"a\":0},")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, level, "level")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, items, "items")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, skills, "skills")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, quests, "quests")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, looks, "looks")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, skins, "skins")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, full_level, "full_level")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, gltf_materials, "gltf_materials")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, gltf_nodes, "gltf_nodes")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, gltf_cameras, "gltf_cameras")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, gltf_extras, "gltf_extras")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, gltf_primitives, "gltf_primitives")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(data_reader, gltf_library, "library")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(bundle_entry, items, "items")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(bundle_entry, level, "level")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(bundle_entry, level_at_caps, "level_at_caps")->Unit(benchmark::kMillisecond)->Iterations(1);
