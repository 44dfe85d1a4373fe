// SHA-256 of a 256 MiB file against OpenSSL on the same bytes (goal: at least 0.8 of OpenSSL's
// throughput), and the data pack's load and lookups for a 10,000-entry pack.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "game/assets/data_pack.hpp"
#include "game/assets/game_data.hpp"
#include "game/assets/sha256.hpp"
#include "tools/data_pack_writer.hpp"

namespace {

namespace fs = std::filesystem;

// Times hashing and data pack reading on generated files kept in one scratch folder. The hash
// benchmarks put the same large file through the project's SHA-256, with and without the
// processor's instructions, and through OpenSSL, either in separate runs or in turns within one
// iteration. The pack benchmarks time loading a generated pack whole, then reading single entries
// from it. Inputs come from fixed seeds, so their contents repeat from run to run, and they are
// built outside the timed loops.
constexpr std::size_t big_size = std::size_t{256} << 20;

// One file per run, removed at exit.
struct scratch {
    fs::path folder;
    fs::path big_file;
    fs::path pack_file;
    std::vector<std::string> pack_names;

    scratch() {
        // The process id keeps two runs at the same time out of each other's folder, which the
        // destructor deletes whole.
        folder = fs::temp_directory_path() / ("qm-bench-sha256-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        big_file = folder / "big.bin";
        std::mt19937_64 rng(1);
        // 131,072 words of 8 bytes make 1 MiB, which divides big_size exactly, so the loop below
        // stops after 256 writes with no overshoot.
        std::vector<std::uint64_t> chunk((1 << 20) / 8);
        std::ofstream out(big_file, std::ios::binary);
        for (std::size_t written = 0; written < big_size; written += chunk.size() * 8) {
            for (auto& w : chunk) w = rng();
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
        }
    }
    ~scratch() {
        // With an error code, a failed removal is ignored; an exception leaving a destructor would
        // end the program.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Builds the pack on the first call and returns the same path afterwards. It also fills
    // pack_names, so call it before using them.
    const fs::path& pack() {
        if (pack_file.empty()) {
            std::vector<quillmere::tools::pack_entry> entries;
            std::mt19937 rng(2);
            for (int i = 0; i < 10000; ++i) {
                // A hundred levels to a zone: i = 1234 gives levels/zone12/level1234.json.
                std::string name = "levels/zone" + std::to_string(i / 100) + "/level" + std::to_string(i) + ".json";
                std::string content = "{\"name\": \"" + name + "\", \"cells\": [";
                const int cells = 20 + static_cast<int>(rng() % 200);
                for (int c = 0; c < cells; ++c) content += std::to_string(rng() % 1000) + ",";
                // Each number leaves a comma behind it, so the closing 0 keeps the array valid
                // JSON.
                content += "0]}";
                // Copied before the next line moves the name away.
                pack_names.push_back(name);
                entries.push_back({std::move(name), std::move(content)});
            }
            pack_file = folder / "data.pak";
            quillmere::tools::write_data_pack_file(pack_file, entries, quillmere::default_data_pack_key());
        }
        return pack_file;
    }
};

// Built on first use and shared by the benchmarks; even one that needs only the pack waits for the
// big file to be written.
scratch& files() {
    static scratch s;
    return s;
}

// Wall time, so waiting on file reads counts too.
double seconds_of(const auto& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// OpenSSL over the same file with the same 64 KiB reads.
std::string openssl_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    auto buffer = std::make_unique<unsigned char[]>(65536);
    for (ssize_t got; (got = ::read(fd, buffer.get(), 65536)) > 0;)
        EVP_DigestUpdate(ctx, buffer.get(), static_cast<std::size_t>(got));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, out, &length);
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    // The raw digest, 32 bytes, not hexadecimal text.
    return std::string(reinterpret_cast<char*>(out), length);
}

void sha256_file_with(benchmark::State& state, bool hardware) {
    // The switch outlasts the call and returns a setting to compare with the request; a mismatch
    // skips the run, so that one path is not reported as the other.
    if (quillmere::detail::sha256_use_hardware(hardware) != hardware) {
        state.SkipWithError("no SHA instructions on this processor");
        return;
    }
    const auto& path = files().big_file;
    for (auto _ : state) benchmark::DoNotOptimize(quillmere::sha256_file(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_size));
    // Puts hardware back after a portable run, for whatever runs next.
    quillmere::detail::sha256_use_hardware(true);
}

void BM_sha256_file(benchmark::State& state) { sha256_file_with(state, true); }
void BM_sha256_file_portable(benchmark::State& state) { sha256_file_with(state, false); }

void BM_openssl_sha256_file(benchmark::State& state) {
    const auto& path = files().big_file;
    for (auto _ : state) benchmark::DoNotOptimize(openssl_file(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_size));
}

// Both over the same file, taking turns so that caches and clocks treat them alike; the counter
// "vs_openssl" is our throughput divided by OpenSSL's (goal: at least 0.8).
void BM_sha256_file_vs_openssl(benchmark::State& state) {
    const auto& path = files().big_file;
    quillmere::detail::sha256_use_hardware(true);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += seconds_of([&] { benchmark::DoNotOptimize(quillmere::sha256_file(path)); });
        theirs += seconds_of([&] { benchmark::DoNotOptimize(openssl_file(path)); });
    }
    // Both hash the same bytes, so the inverse ratio of times is the ratio of throughputs: 0.25 s
    // against 0.20 s gives 0.8.
    state.counters["vs_openssl"] = theirs / ours;
    // The 256 is big_size in MiB and must change with it.
    state.counters["ours_MiB/s"] = static_cast<double>(state.iterations()) * 256.0 / ours;
    state.counters["openssl_MiB/s"] = static_cast<double>(state.iterations()) * 256.0 / theirs;
}

void BM_data_pack_load_10000(benchmark::State& state) {
    const std::string path = files().pack().string();
    for (auto _ : state) {
        if (!quillmere::load_data_pack(path, quillmere::default_data_pack_key())) state.SkipWithError("load failed");
    }
    // Counts the pack's size on disk, not that of its entries' text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(path)));
}

void BM_data_pack_read_10000(benchmark::State& state) {
    auto& s = files();
    quillmere::load_data_pack(s.pack().string(), quillmere::default_data_pack_key());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmere::read_game_data(s.pack_names[i]));
        // 7919 shares no factor with 10,000, so the walk (0, 7919, 5838, 3757...) reaches every
        // entry once before repeating, without reading neighbours in order.
        i = (i + 7919) % s.pack_names.size();
    }
}

}  // namespace

BENCHMARK(BM_sha256_file)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_openssl_sha256_file)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_sha256_file_portable)->Unit(benchmark::kMillisecond)->MinTime(2);
// Eight turns each, as the iteration time is the sum of both hashes; read the counters instead.
BENCHMARK(BM_sha256_file_vs_openssl)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_data_pack_load_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_data_pack_read_10000);
