// Verifying a staged release of 1 GiB (16 objects of 64 MiB, each hashed and compared with its
// digest as the updater does before installing) against `openssl dgst -sha256` over the same
// files; the counter "vs_openssl_dgst" is our throughput divided by OpenSSL's (goal: >= 0.8).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "game/assets/sha256.hpp"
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

// `openssl dgst -sha256` over every object, its output thrown away.
bool openssl_dgst() {
    std::vector<std::string> args = {"openssl", "dgst", "-sha256"};
    for (const auto& e : release().entries) args.push_back(release().object(e).string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

BENCHMARK(BM_verify_staged_release_vs_openssl_dgst)->Unit(benchmark::kMillisecond)->Iterations(4);
