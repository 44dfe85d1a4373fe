// Verifying a staged release of 1 GiB (16 objects of 64 MiB, each hashed and compared with its
// digest as the updater does before installing) against `openssl dgst -sha256` over the same
// files; the counter "vs_openssl_dgst" is our throughput divided by OpenSSL's (goal: >= 0.8).
//
// Applying a release of 20,000 files and 1 GiB to an empty program folder as the launcher does
// (each object fetched from a local store standing in for the website, checked, put beside its
// target and checked again, then swapped in under the journal and flushed) against `cp -r` and
// `sha256sum` copying and hashing the same files; "files_per_s" is ours, "vs_cp_sha256sum" their
// time divided by ours (above 1: faster than copying and hashing).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "game/assets/sha256.hpp"
#include "launcher/apply_update.hpp"
#include "launcher/manifest.hpp"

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
