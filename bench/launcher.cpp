// Verifying a staged release of 1 GiB (16 objects of 64 MiB, each hashed and compared with its
// digest as the updater does before installing) against `openssl dgst -sha256` over the same
// files; the counter "vs_openssl_dgst" is our throughput divided by OpenSSL's (goal: >= 0.8).
//
// Applying a release of 20,000 files and 1 GiB to an empty program folder as the launcher does
// (each object fetched from a local store standing in for the website, checked, put beside its
// target and checked again, then swapped in under the journal and flushed) against `cp -r` and
// `sha256sum` copying and hashing the same files; "files_per_s" is ours, "vs_cp_sha256sum" their
// time divided by ours (above 1: faster than copying and hashing).
//
// Installing 18 files, each at the end of a chain of 2,035 new folders (paths of 4,075 bytes),
// against the same 18 files two folders deep: the time from the call to the first file moved into
// place, the memory it adds at its peak and the journal's size, each deep over flat
// ("first_move_vs_flat", "peak_vs_flat"); and the deep install's first move over the flat one's
// plus making the same chains with mkdir alone ("first_move_vs_flat_and_mkdir", near 1 when the
// folders cost what the file system charges for them and no more).
//
// Putting the same deep release back at the next start after a kill left its chains made (none,
// the last chain half made, all): the put-back's CPU time against making every chain with mkdir
// ("vs_making_all"), against making what that state holds ("vs_making_these", near 1 when undoing
// costs what doing cost) and against `rm -rf` of the same folders ("vs_rm_rf").
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "game/assets/sha256.hpp"
#include "launcher/apply_update.hpp"
#include "launcher/manifest.hpp"
#include "launcher/update_plan.hpp"
#include "launcher/update_journal.hpp"
#include "resident.hpp"
#include "thread_clock.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t object_count = 16;
constexpr std::size_t object_bytes = std::size_t{64} << 20;

// The staged release in a temporary folder, removed at exit.
struct staged_release {
    fs::path folder;
    std::vector<quillmere::launcher::file_entry> entries;

    staged_release() {
        folder = fs::temp_directory_path() / ("qm-bench-launcher-" + std::to_string(::getpid()));
        fs::create_directories(folder / ".update");
        std::mt19937_64 rng(7);
        std::vector<std::uint64_t> chunk((1 << 20) / 8);
        for (std::size_t i = 0; i < object_count; ++i) {
            const fs::path scratch = folder / ".update" / "incoming";
            quillmere::sha256 h;
            h.init();
            {
                std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
                for (std::size_t written = 0; written < object_bytes; written += chunk.size() * 8) {
                    for (auto& w : chunk) w = rng();
                    h.update(chunk.data(), chunk.size() * 8);
                    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
                }
            }
            const std::string digest = h.hex();
            fs::rename(scratch, folder / ".update" / digest);
            entries.push_back({"data/part" + std::to_string(i) + ".bin", object_bytes, digest});
        }
    }
    ~staged_release() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path object(const quillmere::launcher::file_entry& e) const { return folder / ".update" / e.sha256; }
};

staged_release& release() {
    static staged_release r;
    return r;
}

// What the updater does with every staged object before it installs anything.
bool verify_staged() {
    bool all = true;
    for (const auto& e : release().entries) all = quillmere::sha256_file(release().object(e)) == e.sha256 && all;
    return all;
}

// `args` run with the standard output thrown away; true when it ended with status 0.
bool run_quietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `openssl dgst -sha256` over every object, its output thrown away.
bool openssl_dgst() {
    std::vector<std::string> args = {"openssl", "dgst", "-sha256"};
    for (const auto& e : release().entries) args.push_back(release().object(e).string());
    return run_quietly(std::move(args));
}

double seconds_of(const auto& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Taking turns over the same files, so that page cache and clock treat both alike.
void BM_verify_staged_release_vs_openssl_dgst(benchmark::State& state) {
    release();
    if (!verify_staged() || !openssl_dgst()) {
        state.SkipWithError("staged release does not verify, or openssl is missing");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += seconds_of([] { benchmark::DoNotOptimize(verify_staged()); });
        theirs += seconds_of([] { benchmark::DoNotOptimize(openssl_dgst()); });
    }
    const double mib = static_cast<double>(state.iterations()) * object_count * (object_bytes >> 20);
    state.counters["vs_openssl_dgst"] = theirs / ours;
    state.counters["ours_MiB/s"] = mib / ours;
    state.counters["openssl_MiB/s"] = mib / theirs;
}

}  // namespace

constexpr std::size_t release_files = 20000;
constexpr std::uint64_t release_bytes = std::uint64_t{1} << 30;

// The release's objects in a store folder, one file per digest, and its manifest.
struct stored_release {
    fs::path folder;
    quillmere::launcher::manifest release;

    stored_release() {
        folder = fs::temp_directory_path() / ("qm-bench-apply-" + std::to_string(::getpid()));
        fs::create_directories(folder / "store");
        std::mt19937_64 rng(11);
        std::vector<char> bytes;
        std::uint64_t left = release_bytes;
        for (std::size_t i = 0; i < release_files; ++i) {
            const std::uint64_t size = left / (release_files - i);
            left -= size;
            bytes.resize(size);
            for (auto& b : bytes) b = static_cast<char>(rng());
            quillmere::sha256 h;
            h.init();
            h.update(bytes.data(), bytes.size());
            const std::string digest = h.hex();
            std::ofstream(folder / "store" / digest, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            release.files.push_back({"data/" + std::to_string(i % 50) + "/" + std::to_string(i / 50 % 20) + "/f" + std::to_string(i) + ".bin", size, digest});
        }
        release.version = "bench";
    }
    ~stored_release() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

stored_release& stored() {
    static stored_release r;
    return r;
}

// The object copied from the store as a download would write it, reporting its progress.
bool fetch_from_store(const std::string& digest, const fs::path& file, const quillmere::launcher::progress_function& progress) {
    std::ifstream in(stored().folder / "store" / digest, std::ios::binary);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    auto buffer = std::make_unique<char[]>(65536);
    std::uint64_t received = 0;
    while (in.read(buffer.get(), 65536) || in.gcount() > 0) {
        out.write(buffer.get(), in.gcount());
        received += static_cast<std::uint64_t>(in.gcount());
        if (!out || !progress(received)) return false;
    }
    return static_cast<bool>(out.flush());
}

void BM_apply_release_vs_cp_and_sha256sum(benchmark::State& state) {
    const auto& r = stored();
    const fs::path ours = r.folder / "install";
    const fs::path theirs = r.folder / "copy";
    double ours_s = 0, theirs_s = 0;
    for (auto _ : state) {
        bool ok = false;
        ours_s += seconds_of([&] {
            const auto plan = quillmere::launcher::make_plan({}, r.release, ours);
            ok = quillmere::launcher::apply_update(plan, r.release, ours, fetch_from_store, [](auto&&...) {}).ok;
        });
        theirs_s += seconds_of([&] {
            ok = run_quietly({"cp", "-r", (r.folder / "store").string(), theirs.string()}) &&
                 run_quietly({"sh", "-c", "find \"$1\" -type f -exec sha256sum {} +", "sh", theirs.string()}) && ok;
        });
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(ours, ec);
        fs::remove_all(theirs, ec);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the release did not apply, or cp or sha256sum failed");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["files_per_s"] = n * release_files / ours_s;
    state.counters["vs_cp_sha256sum"] = theirs_s / ours_s;
    state.counters["ours_s"] = ours_s / n;
    state.counters["cp_sha256sum_s"] = theirs_s / n;
}

BENCHMARK(BM_verify_staged_release_vs_openssl_dgst)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_apply_release_vs_cp_and_sha256sum)->Unit(benchmark::kMillisecond)->Iterations(2);

namespace {

// The deep release: 18 files of 1 KB each, file i at the end of a chain of 2,035 folders (a
// distinct first folder for each chain, then 2,034 more of one letter: 4,075 bytes a path).
constexpr int chain_count = 18;
constexpr int chain_folders = 2035;

std::string deep_path(int i) {
    std::string path(1, static_cast<char>('a' + i));
    for (int k = 1; k < chain_folders; ++k) path += "/x";
    return path + "/f.bin";
}

// 18 files of 1 KB each, at `path(i)`, and their objects.
struct release_of_18 {
    quillmere::launcher::manifest release;
    std::map<std::string, std::string> objects;
    template <typename Path>
    explicit release_of_18(const Path& path) {
        for (int i = 0; i < chain_count; ++i) {
            const std::string content(1024, static_cast<char>('a' + i));
            quillmere::sha256 h;
            h.init();
            h.update(content.data(), content.size());
            const std::string digest = h.hex();
            release.files.push_back({path(i), content.size(), digest});
            objects[digest] = content;
        }
        release.version = "deep";
    }
};

// What one install in a child process cost: until its first move, at its peak, and its journal.
struct install_cost {
    double first_move_s = -1;
    double peak_mb = 0;
    double journal_kb = 0;
};

// 18 files of 1 KB each, at `path(i)`, installed into an empty folder in a child process.
template <typename Path>
install_cost install_in_a_child(const Path& path) {
    const fs::path folder = fs::temp_directory_path() / ("qm-bench-deep-" + std::to_string(::getpid()));
    const release_of_18 made(path);
    const auto& release = made.release;
    const auto& objects = made.objects;
    int report[2];
    if (::pipe(report) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        install_cost cost;
        const auto download = [&](const std::string& digest, const fs::path& file, const quillmere::launcher::progress_function& progress) {
            std::ofstream(file, std::ios::binary) << objects.at(digest);
            return progress(objects.at(digest).size());
        };
        const double before = qm_bench::resident_mb();
        qm_bench::reset_peak_resident();
        const auto start = std::chrono::steady_clock::now();
        auto ops = quillmere::launcher::file_ops::system();
        const auto rename = ops.rename_at;
        ops.rename_at = [&](int a, const char* from, int b, const char* to) {
            // The journal takes its name first; the next rename moves a file into place.
            if (cost.first_move_s < 0 && std::string_view(to) != "journal.json") {
                cost.first_move_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                struct stat s {};
                if (::stat((folder / ".update" / "journal.json").c_str(), &s) == 0) cost.journal_kb = static_cast<double>(s.st_size) / 1024.0;
            }
            return rename(a, from, b, to);
        };
        const auto plan = quillmere::launcher::make_plan({}, release, folder);
        const bool ok = quillmere::launcher::apply_update(plan, release, folder, download, [](auto&&...) {}, ops).ok;
        cost.peak_mb = qm_bench::peak_resident_mb() - before;
        if (!ok) cost.first_move_s = -1;
        [[maybe_unused]] const ssize_t put = ::write(report[1], &cost, sizeof cost);
        ::_exit(0);
    }
    ::close(report[1]);
    install_cost cost;
    if (::read(report[0], &cost, sizeof cost) != static_cast<ssize_t>(sizeof cost)) cost = {};
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return cost;
}

// The floor under the deep install: the same chains of folders made with mkdir, a folder at a
// time from the one above, in seconds of `Clock`; the first `count` of them, in order.
template <typename Clock, typename Path>
double making_the_folders(const Path& path, std::size_t count = static_cast<std::size_t>(-1)) {
    const fs::path folder = fs::temp_directory_path() / ("qm-bench-mkdir-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto start = Clock::now();
    std::size_t made = 0;
    for (int i = 0; i < chain_count && made < count; ++i) {
        const std::string p = path(i);
        int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t from = 0, slash; at >= 0 && made < count && (slash = p.find('/', from)) != std::string::npos; from = slash + 1) {
            const std::string name = p.substr(from, slash - from);
            ::mkdirat(at, name.c_str(), 0755);
            ++made;
            const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(at);
            at = next;
        }
        if (at >= 0) ::close(at);
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return took;
}

void BM_deep_folder_chains_vs_flat(benchmark::State& state) {
    const auto deep = deep_path;
    const auto flat = [](int i) { return std::string(1, static_cast<char>('a' + i)) + "/x/f.bin"; };
    install_cost d, f;
    double mkdir_s = 0;
    for (auto _ : state) {
        d = install_in_a_child(deep);
        f = install_in_a_child(flat);
        mkdir_s = making_the_folders<std::chrono::steady_clock>(deep);
        if (d.first_move_s < 0 || f.first_move_s < 0) {
            state.SkipWithError("an install failed");
            return;
        }
    }
    state.counters["deep_first_move_s"] = d.first_move_s;
    state.counters["flat_first_move_s"] = f.first_move_s;
    state.counters["first_move_vs_flat"] = d.first_move_s / f.first_move_s;
    state.counters["mkdir_chains_s"] = mkdir_s;
    // Beyond the flat install, what the deep one costs over making its folders and nothing else.
    state.counters["first_move_vs_flat_and_mkdir"] = d.first_move_s / (f.first_move_s + mkdir_s);
    state.counters["deep_peak_MB"] = d.peak_mb;
    state.counters["flat_peak_MB"] = f.peak_mb;
    state.counters["peak_vs_flat"] = d.peak_mb / std::max(f.peak_mb, 0.01);
    state.counters["deep_journal_KB"] = d.journal_kb;
    state.counters["flat_journal_KB"] = f.journal_kb;
}

}  // namespace

BENCHMARK(BM_deep_folder_chains_vs_flat)->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

// How far the install had made its chains when it was killed.
enum class chains_made { none, half_of_the_last, all };

std::size_t folders_made(chains_made made) {
    switch (made) {
        case chains_made::none: return 0;
        case chains_made::half_of_the_last: return (chain_count - 1) * chain_folders + chain_folders / 2;
        case chains_made::all: return chain_count * chain_folders;
    }
    return 0;
}

// The deep release's install into `folder`, killed once it has made `made` of its chains' folders
// (all of them: as its first file moves in, with one new file then lost so the start cannot finish
// it). What a start then finds: an update to put back. False when the install was not killed.
bool left_by_a_kill(const fs::path& folder, const release_of_18& r, chains_made made) {
    const pid_t child = ::fork();
    if (child == 0) {
        auto ops = quillmere::launcher::file_ops::system();
        const std::size_t kill_at = folders_made(made);
        std::size_t count = 0;
        if (made != chains_made::all) {
            ops.mkdir_at = [&, plain = ops.mkdir_at](int dir, const char* name, mode_t mode) {
                // The chains' folders: a letter at the top, "x" below it.
                if (std::strlen(name) == 1 && count++ == kill_at) ::raise(SIGKILL);
                return plain(dir, name, mode);
            };
        } else {
            ops.rename_at = [plain = ops.rename_at](int a, const char* from, int b, const char* to) {
                if (std::string_view(to) != quillmere::launcher::journal_name) ::raise(SIGKILL);
                return plain(a, from, b, to);
            };
        }
        const auto download = [&](const std::string& digest, const fs::path& file, const quillmere::launcher::progress_function& progress) {
            std::ofstream(file, std::ios::binary) << r.objects.at(digest);
            return progress(r.objects.at(digest).size());
        };
        quillmere::launcher::apply_update(quillmere::launcher::make_plan({}, r.release, folder), r.release, folder, download,
                                          [](auto&&...) {}, ops);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return false;
    if (made == chains_made::all) {
        std::error_code ec;
        return fs::remove(folder / ".update" / quillmere::launcher::new_folder_name /
                              quillmere::launcher::new_copy_name(chain_count - 1),
                          ec);
    }
    return true;
}

// The CPU seconds (user and system) `rm -rf` of each chain's top folder takes.
double rm_rf_seconds(const fs::path& folder) {
    std::vector<std::string> args = {"rm", "-rf"};
    for (int i = 0; i < chain_count; ++i) args.push_back((folder / std::string(1, static_cast<char>('a' + i))).string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage used {};
    if (::wait4(pid, &status, 0, &used) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(used.ru_utime) + seconds(used.ru_stime);
}

void BM_put_back_deep_chains(benchmark::State& state, chains_made made) {
    const release_of_18 r(deep_path);
    const fs::path base = fs::temp_directory_path() / ("qm-bench-put-back-" + std::to_string(::getpid()));
    double put_back_s = 0, rm_s = 0, these_s = 0, all_s = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(base, ec);
        const fs::path ours = base / "ours", theirs = base / "theirs";
        if (!left_by_a_kill(ours, r, made) || !left_by_a_kill(theirs, r, made)) {
            state.SkipWithError("the install was not killed where it should be");
            return;
        }
        state.ResumeTiming();
        const auto start = qm_bench::thread_cpu_clock::now();
        const auto result = quillmere::launcher::recover_interrupted_update(ours);
        put_back_s = std::chrono::duration<double>(qm_bench::thread_cpu_clock::now() - start).count();
        state.PauseTiming();
        if (!result.ok || fs::exists(ours / "a") || fs::exists(ours / ".update" / quillmere::launcher::journal_name)) {
            state.SkipWithError("the update was not put back");
            return;
        }
        rm_s = rm_rf_seconds(theirs);
        these_s = making_the_folders<qm_bench::thread_cpu_clock>(deep_path, folders_made(made));
        all_s = making_the_folders<qm_bench::thread_cpu_clock>(deep_path);
        fs::remove_all(base, ec);
        state.ResumeTiming();
    }
    state.counters["folders_made"] = static_cast<double>(folders_made(made));
    state.counters["put_back_cpu_s"] = put_back_s;
    state.counters["rm_rf_cpu_s"] = rm_s;
    state.counters["vs_rm_rf"] = put_back_s / std::max(rm_s, 1e-3);
    state.counters["making_these_cpu_s"] = these_s;
    if (folders_made(made) > 0) state.counters["vs_making_these"] = put_back_s / these_s;
    state.counters["making_all_cpu_s"] = all_s;
    state.counters["vs_making_all"] = put_back_s / all_s;
}

}  // namespace

BENCHMARK_CAPTURE(BM_put_back_deep_chains, none_made, chains_made::none)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_put_back_deep_chains, last_chain_half_made, chains_made::half_of_the_last)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_put_back_deep_chains, all_made, chains_made::all)->Unit(benchmark::kMillisecond)->Iterations(1);
