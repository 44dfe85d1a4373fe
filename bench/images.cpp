// Decoding the sample pictures the build draws (start-up picture, loading screen, sign-in
// background, emblem, window icon, a cursor) and JPEGs made from the loading screen (plain and
// progressive), upright and flipped (as level textures are), with the engine's decoder (libspng,
// libjpeg-turbo), against stb_image on the same bytes in the same run.
// Reported time: the engine's, in thread CPU time. "vs_stb" is the median engine time over the
// median stb time (below 1: faster than stb). Run from the build folder's programs: the pictures
// are read beside the program.
// Then JPEGs at the largest size the decode budget takes, each against a reference made by code
// in the same run ("vs_reference", median over median): a 1.3 KB progressive grey file whose AC
// refinement is repeated to 100 scans against its honest 3-scan twin (refused as libjpeg reads
// the scan whose work passes the budget, alone and behind a COM segment of length 0 that libjpeg
// reads past; decoded with the work uncounted, to show what it costs), the same for a refinement
// of every coefficient non-zero, and libjpeg's progressive script against the plain file of the
// same picture ("work M": the work of a decoded file's scans in millions).
// Then what each kind of scan costs a block against what its price charges (scan_kind/...), and
// how long the costliest files of the dearest kinds take at the budget (at_the_budget/...);
// single passes over the largest picture at the default limits (largest/...). Last, the dearest
// files a few bytes make (unbacked/...) and honest files of every script, within the defaults and
// within a texture's limits (honest/...), each against one flat pass over the largest picture in
// the same run ("vs_reference"), with what the decode counted in plain passes over the largest
// picture, the budget's unit ("passes"); what the count adds, against libjpeg's own decode of the
// same file (count_added/...). And where each reader refuses flat pictures in custom scripts: the
// largest side that decodes, within the defaults and within a texture's limits (largest_flat/...).
// scripts/bench-reader-budgets runs each group that docs/reader-budgets.md quotes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "bench/median.hpp"
#include "bench/thread_clock.hpp"
#include "engine/render/image.hpp"
#include "engine/render/texture.hpp"
#include "tools/jpeg_maker.hpp"

namespace {

struct picture {
    std::string name;
    std::string bytes;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<picture>& pictures() {
    static const std::vector<picture> all = [] {
        const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        std::vector<picture> out;
        for (const char* rel : {"orv-assets/orv-splash.png", "assets/loading-screens/redodaz.png", "assets/ui/login.png",
                                "assets/ui/emblem.png", "assets/ui/app-icon.png",
                                "assets/ui/magic-cursors-pack/24x24px/Cursor Default.png"}) {
            std::string bytes = read_file(beside / rel);
            if (!bytes.empty()) out.push_back({std::filesystem::path(rel).filename().string(), std::move(bytes)});
        }
        // The loading screen again as a JPEG, as a packager might ship it.
        for (const picture& p : std::vector<picture>(out)) {
            if (p.name != "redodaz.png") continue;
            int w = 0, h = 0, n = 0;
            stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(p.bytes.data()),
                                                 static_cast<int>(p.bytes.size()), &w, &h, &n, 3);
            std::string jpg;
            stbi_write_jpg_to_func(
                [](void* context, void* data, int size) {
                    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                               static_cast<std::size_t>(size));
                },
                &jpg, w, h, 3, rgb, 90);
            std::string progressive =
                quillmere::tools::encode_jpeg(rgb, w, h, quillmere::tools::jpeg_sampling::half, true);
            stbi_image_free(rgb);
            out.push_back({"redodaz.jpg", std::move(jpg)});
            out.push_back({"redodaz-progressive.jpg", std::move(progressive)});
        }
        return out;
    }();
    return all;
}

const std::uint8_t* data_of(const picture& p) { return reinterpret_cast<const std::uint8_t*>(p.bytes.data()); }

// Blocks of a few MB would otherwise be mapped anew and faulted in at every decode, on both
// sides; kept by the allocator, each side pays for its own work.
void reuse_freed_blocks() {
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        return true;
    }();
    (void)done;
}

void decode(benchmark::State& state) {
    reuse_freed_blocks();
    const auto index = static_cast<std::size_t>(state.range(0));
    if (index >= pictures().size()) {
        state.SkipWithError("the sample pictures are not beside the program (run bench_images from the build)");
        return;
    }
    const picture& p = pictures()[index];
    const bool flip = state.range(1) != 0;
    state.SetLabel(p.name + (flip ? " flipped" : ""));
    using clock = qm_bench::thread_cpu_clock;
    std::vector<double> ours, theirs;
    bool ours_first = true;
    std::int64_t pixels = 0;
    for (auto _ : state) {
        double mine = 0.0;
        const auto run_ours = [&] {
            const auto start = clock::now();
            const auto image = orv::decode_image(data_of(p), p.bytes.size(), {}, flip);
            const auto end = clock::now();
            benchmark::DoNotOptimize(image);
            if (!image) state.SkipWithError("the engine could not decode it");
            else pixels = std::int64_t{image->header.size.width} * image->header.size.height;
            mine = std::chrono::duration<double>(end - start).count();
            ours.push_back(mine);
        };
        const auto run_stb = [&] {
            int w = 0, h = 0, n = 0;
            stbi_set_flip_vertically_on_load(flip ? 1 : 0);
            const auto start = clock::now();
            stbi_uc* image = stbi_load_from_memory(data_of(p), static_cast<int>(p.bytes.size()), &w, &h, &n, 4);
            const auto end = clock::now();
            stbi_set_flip_vertically_on_load(0);
            benchmark::DoNotOptimize(image);
            stbi_image_free(image);
            theirs.push_back(std::chrono::duration<double>(end - start).count());
        };
        if (ours_first) {
            run_ours();
            run_stb();
        } else {
            run_stb();
            run_ours();
        }
        ours_first = !ours_first;
        state.SetIterationTime(mine);
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["bytes"] = static_cast<double>(p.bytes.size());
    const double reference = qm_bench::median(theirs);
    state.counters["vs_stb"] = reference > 0.0 ? qm_bench::median(ours) / reference : 0.0;
}

}  // namespace

BENCHMARK(decode)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

namespace {

struct pair_of_files {
    std::string subject;
    std::string reference;
};

// A picture with detail in every block, as a photograph has.
std::vector<std::uint8_t> detailed_rgb(int width, int height) {
    std::vector<std::uint8_t> rgb(std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const std::size_t x = i / 3 % static_cast<std::size_t>(width);
        const std::size_t y = i / 3 / static_cast<std::size_t>(width);
        rgb[i] = static_cast<std::uint8_t>((x * (i % 3 + 1) + y * 2) / 8 + (noise >> 28));
    }
    return rgb;
}

pair_of_files libjpeg_script_and_plain(int width, int height, quillmere::tools::jpeg_sampling sampling) {
    const std::vector<std::uint8_t> rgb = detailed_rgb(width, height);
    return {quillmere::tools::encode_jpeg(rgb.data(), width, height, sampling, true),
            quillmere::tools::encode_jpeg(rgb.data(), width, height, sampling, false)};
}

// Each iteration decodes both files, in turns as to which goes first; the subject within
// `limits`, the reference within the defaults. "s" and "reference s": the median CPU seconds of
// each; "passes": what the subject's decode counted (up to where it stopped), in plain passes over
// the largest picture `limits` take, the budget's unit; "scans": the scans libjpeg read of it.
void against_reference(benchmark::State& state, const pair_of_files& files, const orv::image_limits& limits = {},
                       const std::string& what = {}) {
    reuse_freed_blocks();
    using clock = qm_bench::thread_cpu_clock;
    const auto time = [&](const std::string& file, orv::image_header* header) {
        const orv::image_limits& within = header ? limits : orv::image_limits{};
        const auto start = clock::now();
        orv::image_problem why = orv::image_problem::none;
        const auto image = orv::decode_image(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), within,
                                             false, &why, header);
        const auto end = clock::now();
        benchmark::DoNotOptimize(image);
        return std::pair{std::chrono::duration<double>(end - start).count(), why};
    };
    std::vector<double> subject, reference;
    orv::image_header header;
    orv::image_problem why = orv::image_problem::none;
    for (auto _ : state) {
        const bool subject_first = subject.size() % 2 == 0;
        if (!subject_first) reference.push_back(time(files.reference, nullptr).first);
        const auto [seconds, problem] = time(files.subject, &header);
        subject.push_back(seconds);
        why = problem;
        if (subject_first) reference.push_back(time(files.reference, nullptr).first);
        state.SetIterationTime(seconds);
    }
    state.SetLabel((what.empty() ? "" : what + ": ") +
                   (why == orv::image_problem::none ? "decoded" : std::string("refused: ") + orv::describe(why)));
    state.counters["file KB"] = static_cast<double>(files.subject.size()) / 1024.0;
    if (why == orv::image_problem::none) state.counters["work M"] = static_cast<double>(header.scan_work) / 1e6;
    if (header.plain_pass_work > 0) {
        state.counters["passes"] = static_cast<double>(header.decoded_work) / static_cast<double>(header.plain_pass_work);
    }
    state.counters["scans"] = static_cast<double>(header.scans);
    state.counters["s"] = qm_bench::median(subject);
    state.counters["reference s"] = qm_bench::median(reference);
    const double base = qm_bench::median(reference);
    state.counters["vs_reference"] = base > 0.0 ? qm_bench::median(subject) / base : 0.0;
}

// The largest grey picture a progressive decode may make (pixels and coefficients, 256 MiB).
constexpr int grey_width = 8192, grey_height = 5456;

// Within the budget (refused once libjpeg has read the scans it takes), behind a COM segment of
// length 0, and with the work left uncounted, as before the budget: what the file costs the
// decoder. Then the same for a refinement of every coefficient non-zero (each AC coefficient
// +-2, its refinement bit 0, arithmetic-coded: 2336 x 2336 grey in 100 scans, about 700 KB).
void repeated_refinement(benchmark::State& state) {
    using namespace quillmere::tools;
    static const std::string repeated = make_repeated_refinement_jpeg(grey_width, grey_height, 100);
    static const std::string twin = make_repeated_refinement_jpeg(grey_width, grey_height, 3);
    static const pair_of_files files{repeated, twin};
    static const pair_of_files hidden{with_segment_after_frame(repeated, 0xfe, 0), twin};
    static const pair_of_files busy = [] {
        repeated_scan_jpeg p{2336, 2336, jpeg_scan_kind::ac_refinement, jpeg_coefficients::twos, true, 100};
        pair_of_files out;
        out.subject = make_repeated_scan_jpeg(p);
        p.scans = 3;
        out.reference = make_repeated_scan_jpeg(p);
        return out;
    }();
    const pair_of_files* all[] = {&files, &hidden, &files, &busy, &busy};
    orv::image_limits limits;
    if (state.range(0) == 2 || state.range(0) == 4) limits.max_scan_work = limits.max_repeated_work = limits.plain_passes = std::numeric_limits<std::int64_t>::max();
    against_reference(state, *all[state.range(0)], limits);
}

// One kind of scan written again and again, and what one more of it costs.
struct scan_kind_case {
    quillmere::tools::jpeg_scan_kind kind;
    bool arithmetic;
    quillmere::tools::jpeg_coefficients coefficients;
    bool restarts;
};

// Names in the order of the makers' enumerations.
constexpr const char* kind_names[] = {"dc_first", "dc_refinement", "ac_first", "ac_refinement", "sequential"};
constexpr const char* coefficient_names[] = {"flat", "ones", "twos", "largest", "mixed", "widest"};

// The picture with the kind repeated against the same picture without the repeats, in turns:
// the median difference over the repeats and the blocks of the repeated scan's component is what
// one more scan costs a block ("ns/block"); the same difference of the decodes' counted work,
// what it is priced at ("steps/block"); their ratio, at most 1 where the price holds ("ns/step");
// and what a byte of the repeated scans' data took ("ns/byte").
// Flat pictures (every block empty; a restart after each when asked) show what a block costs on a
// large picture; non-zero coefficients of each shape, what a coefficient costs, at 2336 x 2336.
void scan_kind(benchmark::State& state, scan_kind_case c) {
    using namespace quillmere::tools;
    reuse_freed_blocks();
    const bool flat = c.coefficients == jpeg_coefficients::flat;
    const int side = flat ? 4096 : 2336;
    const bool costly = c.arithmetic && (c.kind == jpeg_scan_kind::ac_first || c.kind == jpeg_scan_kind::sequential);
    const int repeats = flat ? 40 : costly ? 2 : 8;
    repeated_scan_jpeg p{side, side, c.kind, c.coefficients, c.arithmetic, fewest_scans(c.kind), c.restarts};
    const std::string reference = make_repeated_scan_jpeg(p);
    p.scans += repeats;
    const std::string subject = make_repeated_scan_jpeg(p);
    orv::image_limits any;
    any.max_scan_work = any.max_repeated_work = any.plain_passes = std::numeric_limits<std::int64_t>::max();
    any.max_scans = p.scans;
    using clock = qm_bench::thread_cpu_clock;
    const auto decode = [&](const std::string& file, std::int64_t& work) {
        const auto start = clock::now();
        const auto image = orv::decode_image(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), any);
        const auto end = clock::now();
        if (!image) return -1.0;
        work = image->header.decoded_work;
        benchmark::DoNotOptimize(image);
        return std::chrono::duration<double>(end - start).count();
    };
    std::vector<double> added;
    std::int64_t subject_work = 0, reference_work = 0;
    for (auto _ : state) {
        const bool subject_first = added.size() % 2 == 0;
        double reference_seconds = subject_first ? 0.0 : decode(reference, reference_work);
        const double subject_seconds = decode(subject, subject_work);
        if (subject_first) reference_seconds = decode(reference, reference_work);
        if (subject_seconds < 0 || reference_seconds < 0) {
            state.SkipWithError("a made picture did not decode");
            return;
        }
        added.push_back(subject_seconds - reference_seconds);
        state.SetIterationTime(subject_seconds);
    }
    const double blocks = static_cast<double>((side + 7) / 8) * static_cast<double>((side + 7) / 8) * repeats;
    const double ns = qm_bench::median(added) * 1e9 / blocks;
    const double steps = static_cast<double>(subject_work - reference_work) / blocks;
    state.counters["KB/scan"] = static_cast<double>(subject.size() - reference.size()) / 1024.0 / repeats;
    state.counters["ns/byte"] = qm_bench::median(added) * 1e9 / static_cast<double>(subject.size() - reference.size());
    state.counters["ns/block"] = ns;
    state.counters["steps/block"] = steps;
    state.counters["ns/step"] = steps > 0.0 ? ns / steps : 0.0;
}

// A benchmark of one case, named "<what>/<coding>/<kind>/<coefficients>".
void register_case(const char* what, void (*run)(benchmark::State&, scan_kind_case), const scan_kind_case& c) {
    const std::string name = std::string(what) + (c.arithmetic ? "/arithmetic/" : "/huffman/") +
                             kind_names[static_cast<int>(c.kind)] + "/" +
                             coefficient_names[static_cast<int>(c.coefficients)] + (c.restarts ? "+restarts" : "");
    benchmark::RegisterBenchmark(name.c_str(), run, c)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}

// The costliest files of the dearest kinds, 100 scans over 2336 x 2336, at the default budget:
// how long each takes until it is refused (or decoded), the ceiling the prices hold scans to.
void at_the_budget(benchmark::State& state, scan_kind_case c) {
    using namespace quillmere::tools;
    reuse_freed_blocks();
    const std::string file =
        make_repeated_scan_jpeg({2336, 2336, c.kind, c.coefficients, c.arithmetic, 100, c.restarts});
    using clock = qm_bench::thread_cpu_clock;
    std::vector<double> seconds;
    orv::image_problem why = orv::image_problem::none;
    for (auto _ : state) {
        const auto start = clock::now();
        const auto image = orv::decode_image(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), {},
                                             false, &why);
        const auto end = clock::now();
        benchmark::DoNotOptimize(image);
        seconds.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(seconds.back());
    }
    state.SetLabel(why == orv::image_problem::none ? "decoded" : std::string("refused: ") + orv::describe(why));
    state.counters["file KB"] = static_cast<double>(file.size()) / 1024.0;
    state.counters["s"] = qm_bench::median(seconds);
}

const bool at_the_budget_registered = [] {
    using namespace quillmere::tools;
    const scan_kind_case dearest[] = {
        {jpeg_scan_kind::sequential, false, jpeg_coefficients::mixed, false},
        {jpeg_scan_kind::ac_first, false, jpeg_coefficients::mixed, false},
        {jpeg_scan_kind::ac_refinement, false, jpeg_coefficients::mixed, false},
        {jpeg_scan_kind::dc_refinement, false, jpeg_coefficients::mixed, true},
        {jpeg_scan_kind::sequential, true, jpeg_coefficients::widest, false},
        {jpeg_scan_kind::ac_first, true, jpeg_coefficients::widest, false},
        {jpeg_scan_kind::ac_refinement, true, jpeg_coefficients::mixed, false},
        {jpeg_scan_kind::ac_refinement, true, jpeg_coefficients::twos, false},
        {jpeg_scan_kind::dc_first, true, jpeg_coefficients::mixed, false},
    };
    for (const scan_kind_case& c : dearest) register_case("at_the_budget", at_the_budget, c);
    return true;
}();

// Every kind in both codings, each over flat blocks with and without restarts and over non-zero
// coefficients of every shape (the widest only in arithmetic coding, the only one that takes them).
const bool scan_kinds_registered = [] {
    using namespace quillmere::tools;
    for (const bool arithmetic : {false, true}) {
        for (const jpeg_scan_kind kind : {jpeg_scan_kind::sequential, jpeg_scan_kind::dc_first,
                                          jpeg_scan_kind::dc_refinement, jpeg_scan_kind::ac_first,
                                          jpeg_scan_kind::ac_refinement}) {
            std::vector<scan_kind_case> cases = {{kind, arithmetic, jpeg_coefficients::flat, false},
                                                 {kind, arithmetic, jpeg_coefficients::flat, true}};
            for (const jpeg_coefficients coefficients : {jpeg_coefficients::ones, jpeg_coefficients::twos,
                                                         jpeg_coefficients::largest, jpeg_coefficients::mixed,
                                                         jpeg_coefficients::widest}) {
                if (coefficients != jpeg_coefficients::widest || arithmetic) {
                    cases.push_back({kind, arithmetic, coefficients, false});
                }
            }
            for (const scan_kind_case& c : cases) register_case("scan_kind", scan_kind, c);
        }
    }
    return true;
}();

void libjpeg_script(benchmark::State& state) {
    using quillmere::tools::jpeg_sampling;
    static const pair_of_files grey = libjpeg_script_and_plain(grey_width, grey_height, jpeg_sampling::grey);
    static const pair_of_files half = libjpeg_script_and_plain(6144, 6144, jpeg_sampling::half);
    static const pair_of_files full = libjpeg_script_and_plain(5120, 5120, jpeg_sampling::full);
    static const pair_of_files across = libjpeg_script_and_plain(5792, 5792, jpeg_sampling::half_across);
    const pair_of_files* all[] = {&grey, &half, &full, &across};
    against_reference(state, *all[state.range(0)]);
}

}  // namespace

// 0: the budget; 1: the budget, behind a COM of length 0; 2: no budget; 3: every coefficient
// non-zero, the budget; 4: the same, no budget.
BENCHMARK(repeated_refinement)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// Grey 8192 x 5456, 4:2:0 6144 x 6144, 4:4:4 5120 x 5120, 4:2:2 5792 x 5792.
BENCHMARK(libjpeg_script)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

namespace {

// Single-pass files at the largest picture (2^26 pixels, 4:4:4), arithmetic-coded, at the default
// limits: the dearest (every coefficient at its widest, all decisions but the signs all but
// certain), a photograph's worth of detail, and a flat one of a few hundred bytes (the cheapest).
// Then libjpeg's progressive script arithmetic-coded at the largest picture the decode budget
// takes. Each the decoder's own cost of the picture: nothing in its header tells them apart.
void largest(benchmark::State& state) {
    using namespace quillmere::tools;
    reuse_freed_blocks();
    static const std::string steady =
        make_repeated_scan_jpeg({8192, 8192, jpeg_scan_kind::interleaved, jpeg_coefficients::steady, true, 1});
    const auto detailed = [](int width, int height, bool progressive) {
        const std::vector<std::uint8_t> rgb = detailed_rgb(width, height);
        jpeg_encoding how;
        how.arithmetic = true;
        how.progressive = progressive;
        return encode_jpeg(rgb.data(), width, height, how);
    };
    static const std::string honest = detailed(8192, 8192, false);
    static const std::string flat =
        make_repeated_scan_jpeg({8192, 8192, jpeg_scan_kind::interleaved, jpeg_coefficients::flat, true, 1});
    static const std::string script = detailed(5120, 5120, true);
    const std::string* all[] = {&steady, &honest, &flat, &script};
    const std::string& file = *all[state.range(0)];
    using clock = qm_bench::thread_cpu_clock;
    std::vector<double> seconds;
    orv::image_problem why = orv::image_problem::none;
    std::int64_t work = 0;
    for (auto _ : state) {
        const auto start = clock::now();
        const auto image = orv::decode_image(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), {},
                                             false, &why);
        const auto end = clock::now();
        if (image) work = image->header.scan_work;
        benchmark::DoNotOptimize(image);
        seconds.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(seconds.back());
    }
    state.SetLabel(why == orv::image_problem::none ? "decoded" : std::string("refused: ") + orv::describe(why));
    state.counters["file KB"] = static_cast<double>(file.size()) / 1024.0;
    state.counters["work G"] = static_cast<double>(work) / 1e9;
    state.counters["s"] = qm_bench::median(seconds);
}

}  // namespace

BENCHMARK(largest)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

namespace {

// One flat arithmetic-coded pass over the largest picture (8192 x 8192, 4:4:4): the reference
// the files below are held against.
const std::string& flat_largest() {
    static const std::string flat = quillmere::tools::make_repeated_scan_jpeg(
        {8192, 8192, quillmere::tools::jpeg_scan_kind::interleaved, quillmere::tools::jpeg_coefficients::flat, true, 1});
    return flat;
}

// Files that ask the decoder to walk its blocks for next to no bytes, arithmetic-coded, each
// against one flat pass over the largest picture in the same run ("vs_reference"): refinements
// walking every position of every block (CMYK 4728 x 4728 in 55 scans, 1.3 KB; 4:4:4 5176 x
// 5176 in 44, 1 KB), a plain 4:4:4 file of the widest coefficients cut 2,000 bytes into its data
// (8192 x 8192), which decodes the rest on zeros, and a CMYK one cut 64 KiB in, alone, behind
// 930,000 bytes of COM after its SOI, and with 900,000 fill bytes before its end. At the
// defaults, and (the walks) with the count of what the decoder does lifted, as it was before that
// count.
const std::vector<std::pair<std::string, std::string>>& dearest_files() {
    using namespace quillmere::tools;
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        repeated_scan_jpeg strip{8192, 256, jpeg_scan_kind::interleaved, jpeg_coefficients::widest, true, 1};
        strip.cmyk = true;
        const std::string cut = cut_inside_first_scan(with_frame_height(make_repeated_scan_jpeg(strip), 8192), 65536);
        return std::vector<std::pair<std::string, std::string>>{
            {"walked CMYK 4728", make_walked_refinement_jpeg({4728, true})},
            {"walked 4:4:4 5176", make_walked_refinement_jpeg({5176, false})},
            {"4:4:4 8192 cut 2 KB in",
             cut_inside_first_scan(with_frame_height(make_repeated_scan_jpeg({8192, 256, jpeg_scan_kind::interleaved,
                                                                              jpeg_coefficients::largest, true, 1}),
                                                     8192),
                                   2000)},
            {"CMYK 8192 cut 64 KiB in", cut},
            {"the same, 930,000 bytes of COM", with_comments_after_start(cut, 930000)},
            {"the same, 900,000 fill bytes", cut.substr(0, cut.size() - 2) + std::string(900000, '\xff') + "\xff\xd9"},
        };
    }();
    return files;
}

void unbacked(benchmark::State& state) {
    const auto& [name, file] = dearest_files()[static_cast<std::size_t>(state.range(0))];
    orv::image_limits limits;
    if (state.range(1) != 0) limits.plain_passes = std::numeric_limits<std::int64_t>::max();
    against_reference(state, {file, flat_largest()}, limits, name);
}

}  // namespace

// Each dearest file at the defaults, and the walks with the count lifted.
BENCHMARK(unbacked)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0}})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

namespace {

// Honest files an encoder writes, each against one flat pass over the largest picture in the same
// run, decoded within the defaults and within a texture's limits ("honest/<file>/defaults",
// "honest/<file>/texture"): flat 2048 x 2048 pictures in a 17-scan arithmetic-coded script (grey
// 128, 134 and 200), once refused, and in the 39-scan one (4:2:0 pages, white and mid-grey; 4:4:4
// and 4:2:2); flat 4096 x 4096 4:2:0 pictures in custom scripts of 39 to 100 scans,
// arithmetic-coded; libjpeg's own script over the largest flat picture of each layout the
// decode's memory takes, in either coding; the largest flat 4:4:4 picture the 61-scan
// arithmetic-coded script takes at the defaults (4824 x 4824, some 1.3 KB), the dearest honest
// file under 1 MB for its time; and custom scripts over detailed pictures at the largest size the
// decode takes: 61 scans of successive approximation over 6192 x 6192 (4:2:0) and 100 of spectral
// selection over 5176 x 5176 (4:4:4), Huffman-coded at quality 100.
struct honest_file {
    const char* name;
    std::string (*make)();
    int readers = 3;  // 1: the defaults, 2: a texture's limits, 3: both
};

std::vector<std::uint8_t> flat_samples(int width, int height, int channels, std::uint8_t value) {
    return std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * std::size_t(channels), value);
}

// A flat picture of one grey in a script: `script` (libjpeg's own when none), 4:4:4, 4:2:2 or
// 4:2:0 by `across` and `down`, or grey or CMYK by `colours`.
std::string flat_in_script(int side_across, int side_down, quillmere::tools::jpeg_colours colours, int across,
                           int down, quillmere::tools::jpeg_script script, bool arithmetic, std::uint8_t value,
                           int quality = 90) {
    using namespace quillmere::tools;
    jpeg_encoding how;
    how.colours = colours;
    how.across[0] = across;
    how.down[0] = down;
    how.script = script;
    how.progressive = script == jpeg_script::none;
    how.arithmetic = arithmetic;
    how.quality = quality;
    const int channels = colours == jpeg_colours::grey ? 1 : colours == jpeg_colours::ycbcr ? 3 : 4;
    return encode_jpeg(flat_samples(side_across, side_down, channels, value).data(), side_across, side_down, how);
}

std::string detailed_in_script(int side, quillmere::tools::jpeg_script script, int across) {
    using namespace quillmere::tools;
    std::vector<std::uint8_t> rgb = detailed_rgb(side, side);
    std::uint32_t noise = 2463534242u;  // as much detail again, near the most a picture holds
    for (std::uint8_t& v : rgb) {
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(v + (noise >> 26));
    }
    jpeg_encoding how;
    how.quality = 100;
    how.across[0] = how.down[0] = across;
    how.script = script;
    return encode_jpeg(rgb.data(), side, side, how);
}

using quillmere::tools::jpeg_colours;
using quillmere::tools::jpeg_script;
constexpr jpeg_colours ycc = jpeg_colours::ycbcr;
constexpr jpeg_script deep = jpeg_script::deep_approximation;

const honest_file honest_files[] = {
    {"17_scans/grey_128/2048", [] { return flat_in_script(2048, 2048, jpeg_colours::grey, 1, 1, deep, true, 128, 75); }},
    {"17_scans/grey_134/2048", [] { return flat_in_script(2048, 2048, jpeg_colours::grey, 1, 1, deep, true, 134, 75); }},
    {"17_scans/grey_200/2048", [] { return flat_in_script(2048, 2048, jpeg_colours::grey, 1, 1, deep, true, 200, 75); }},
    {"39_scans/420_page_255/2048", [] { return flat_in_script(2048, 2048, ycc, 2, 2, deep, true, 255, 75); }},
    {"39_scans/420_page_128/2048", [] { return flat_in_script(2048, 2048, ycc, 2, 2, deep, true, 128, 75); }},
    {"39_scans/444/2048", [] { return flat_in_script(2048, 2048, ycc, 1, 1, deep, true, 128, 75); }},
    {"39_scans/422/2048", [] { return flat_in_script(2048, 2048, ycc, 2, 1, deep, true, 128, 75); }},
    {"39_scans/420/flat_4096", [] { return flat_in_script(4096, 4096, ycc, 2, 2, deep, true, 128); }},
    {"61_scans/420/flat_4096",
     [] { return flat_in_script(4096, 4096, ycc, 2, 2, jpeg_script::successive_approximation, true, 128); }},
    {"100_scans/420/flat_4096",
     [] { return flat_in_script(4096, 4096, ycc, 2, 2, jpeg_script::spectral_selection, true, 128); }},
    // Grey and 4:2:0 take more pixels than a texture's limits allow, in its memory: the largest
    // of each is as large again.
    {"libjpeg_script/grey/huffman", [] { return flat_in_script(8192, 5456, jpeg_colours::grey, 1, 1, jpeg_script::none, false, 96); }, 1},
    {"libjpeg_script/grey/arithmetic", [] { return flat_in_script(8192, 5456, jpeg_colours::grey, 1, 1, jpeg_script::none, true, 96); }, 1},
    {"libjpeg_script/grey_8192x4096/huffman", [] { return flat_in_script(8192, 4096, jpeg_colours::grey, 1, 1, jpeg_script::none, false, 96); }, 2},
    {"libjpeg_script/grey_8192x4096/arithmetic", [] { return flat_in_script(8192, 4096, jpeg_colours::grey, 1, 1, jpeg_script::none, true, 96); }, 2},
    {"libjpeg_script/420/huffman", [] { return flat_in_script(6144, 6144, ycc, 2, 2, jpeg_script::none, false, 96); }, 1},
    {"libjpeg_script/420/arithmetic", [] { return flat_in_script(6144, 6144, ycc, 2, 2, jpeg_script::none, true, 96); }, 1},
    {"libjpeg_script/420_5792/huffman", [] { return flat_in_script(5792, 5792, ycc, 2, 2, jpeg_script::none, false, 96); }, 2},
    {"libjpeg_script/420_5792/arithmetic", [] { return flat_in_script(5792, 5792, ycc, 2, 2, jpeg_script::none, true, 96); }, 2},
    {"libjpeg_script/422/huffman", [] { return flat_in_script(5792, 5792, ycc, 2, 1, jpeg_script::none, false, 96); }},
    {"libjpeg_script/422/arithmetic", [] { return flat_in_script(5792, 5792, ycc, 2, 1, jpeg_script::none, true, 96); }},
    {"libjpeg_script/444/huffman", [] { return flat_in_script(5120, 5120, ycc, 1, 1, jpeg_script::none, false, 96); }},
    {"libjpeg_script/444/arithmetic", [] { return flat_in_script(5120, 5120, ycc, 1, 1, jpeg_script::none, true, 96); }},
    {"libjpeg_script/cmyk/huffman",
     [] { return flat_in_script(4728, 4728, jpeg_colours::adobe_cmyk, 1, 1, jpeg_script::none, false, 96); }},
    {"libjpeg_script/cmyk/arithmetic",
     [] { return flat_in_script(4728, 4728, jpeg_colours::adobe_cmyk, 1, 1, jpeg_script::none, true, 96); }},
    {"61_scans/444/flat_4824",
     [] { return flat_in_script(4824, 4824, ycc, 1, 1, jpeg_script::successive_approximation, true, 128); }},
    {"61_scans/420/detailed_6192", [] { return detailed_in_script(6192, jpeg_script::successive_approximation, 2); }},
    {"100_scans/444/detailed_5176", [] { return detailed_in_script(5176, jpeg_script::spectral_selection, 1); }},
};

void honest(benchmark::State& state, std::size_t index, bool texture) {
    static std::vector<std::string> made(std::size(honest_files));
    std::string& file = made[index];
    if (file.empty()) file = honest_files[index].make();
    against_reference(state, {file, flat_largest()}, texture ? orv::texture::decode_limits : orv::image_limits{});
}

const bool honest_registered = [] {
    for (std::size_t i = 0; i < std::size(honest_files); ++i) {
        for (const bool texture : {false, true}) {
            if ((honest_files[i].readers & (texture ? 2 : 1)) == 0) continue;
            const std::string name = std::string("honest/") + honest_files[i].name + (texture ? "/texture" : "/defaults");
            benchmark::RegisterBenchmark(name.c_str(), honest, i, texture)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(3);
        }
    }
    return true;
}();

}  // namespace

namespace {

// What the count adds: the engine's decode of a file against libjpeg's own decode of it, with
// nothing counted, in turns in the same run ("vs_libjpeg", median over median): detailed 5120 x
// 5120 4:4:4 photographs, plain and in libjpeg's script in either coding, and in the 61-scan
// script arithmetic-coded.
// libjpeg alone, its CPU seconds; negative when it fails.
double libjpeg_alone(const std::string& file) {
    const auto start = qm_bench::thread_cpu_clock::now();
    const std::vector<std::uint8_t> pixels = quillmere::tools::libjpeg_rgba(file);
    const auto end = qm_bench::thread_cpu_clock::now();
    return pixels.empty() ? -1.0 : std::chrono::duration<double>(end - start).count();
}

void count_added(benchmark::State& state) {
    using namespace quillmere::tools;
    reuse_freed_blocks();
    static const std::vector<std::uint8_t> rgb = detailed_rgb(5120, 5120);
    const auto made = [](bool progressive, jpeg_script script, bool arithmetic) {
        jpeg_encoding how;
        how.progressive = progressive;
        how.script = script;
        how.arithmetic = arithmetic;
        return encode_jpeg(rgb.data(), 5120, 5120, how);
    };
    static const std::string files[] = {made(false, jpeg_script::none, false), made(true, jpeg_script::none, false),
                                        made(false, jpeg_script::none, true), made(true, jpeg_script::none, true),
                                        made(false, jpeg_script::successive_approximation, true)};
    static const char* names[] = {"plain, Huffman", "libjpeg's script, Huffman", "plain, arithmetic",
                                  "libjpeg's script, arithmetic", "61 scans, arithmetic"};
    const std::string& file = files[state.range(0)];
    using clock = qm_bench::thread_cpu_clock;
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const bool ours_first = ours.size() % 2 == 0;
        if (!ours_first) theirs.push_back(libjpeg_alone(file));
        const auto start = clock::now();
        const auto image = orv::decode_image(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        const auto end = clock::now();
        benchmark::DoNotOptimize(image);
        if (!image) state.SkipWithError("the engine did not decode it");
        ours.push_back(std::chrono::duration<double>(end - start).count());
        if (ours_first) theirs.push_back(libjpeg_alone(file));
        state.SetIterationTime(ours.back());
    }
    state.SetLabel(names[state.range(0)]);
    state.counters["file KB"] = static_cast<double>(file.size()) / 1024.0;
    state.counters["s"] = qm_bench::median(ours);
    state.counters["libjpeg s"] = qm_bench::median(theirs);
    const double base = qm_bench::median(theirs);
    state.counters["vs_libjpeg"] = base > 0.0 ? qm_bench::median(ours) / base : 0.0;
}

}  // namespace

BENCHMARK(count_added)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

namespace {

// Where each reader refuses an honest kind of file: the largest flat square picture that decodes
// (found by halving, in steps of the layout's MCU, up to 8,192 a side) in each custom script,
// coding and layout, within the decoders' ceiling (the defaults: the pictures of glTF models) and
// within a texture's limits (level textures and screen pictures). Flat pictures in scripts of many
// scans are the dearest honest files for their bytes. "side": the largest that decodes; "passes":
// what its decode counted, in plain passes over the largest picture the reader takes; the label
// says why the next size up is refused.
void largest_flat(benchmark::State& state) {
    using namespace quillmere::tools;
    const jpeg_script scripts[] = {jpeg_script::none, jpeg_script::deep_approximation,
                                   jpeg_script::successive_approximation, jpeg_script::spectral_selection};
    jpeg_encoding how;
    how.script = scripts[state.range(0)];
    how.progressive = how.script == jpeg_script::none;  // libjpeg's own script
    how.arithmetic = state.range(2) != 0;
    // 4:4:4, 4:2:0, 4:2:2.
    const int layout = static_cast<int>(state.range(1));
    how.across[0] = layout == 0 ? 1 : 2;
    how.down[0] = layout == 1 ? 2 : 1;
    const orv::image_limits limits = state.range(3) != 0 ? orv::texture::decode_limits : orv::image_limits{};
    const int mcu = layout == 0 ? 8 : 16;  // a square picture in steps of whole MCUs
    const auto decode = [&](int side, orv::image_header& counted, orv::image_problem& why) {
        const std::vector<std::uint8_t> flat(std::size_t(side) * std::size_t(side) * 3, 128);
        const std::string file = encode_jpeg(flat.data(), side, side, how);
        why = orv::image_problem::none;
        return orv::decode_image(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), limits, false, &why,
                                 &counted)
            .has_value();
    };
    int side = 0;
    orv::image_header header;
    orv::image_problem next_refused = orv::image_problem::none;
    for (auto _ : state) {
        int low = 0, high = 8192 / mcu + 1;  // in MCUs: `low` decodes (0: none tried), `high` does not
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            orv::image_header counted;
            orv::image_problem why;
            if (decode(middle * mcu, counted, why)) {
                low = middle;
                header = counted;
            } else {
                high = middle;
                next_refused = why;
            }
        }
        side = low * mcu;
    }
    state.SetLabel(side >= 8192 ? "every size" : std::string("next refused: ") + orv::describe(next_refused));
    state.counters["side"] = side;
    state.counters["scans"] = static_cast<double>(header.scans);
    if (header.plain_pass_work > 0) {
        state.counters["passes"] = static_cast<double>(header.decoded_work) / static_cast<double>(header.plain_pass_work);
    }
}

}  // namespace

// script (libjpeg's, 39, 61, 100 scans) x layout (4:4:4, 4:2:0, 4:2:2) x coding (Huffman,
// arithmetic) x reader (defaults, texture).
BENCHMARK(largest_flat)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}, {0, 1}, {0, 1}})->Unit(benchmark::kSecond)->Iterations(1);
