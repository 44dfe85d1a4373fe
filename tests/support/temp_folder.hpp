#pragma once
// A fresh folder under the system temporary folder (or another), removed with everything in it
// at the end.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace qm_test {

// Where a test that writes, flushes and deletes many files keeps them: /dev/shm when it is a
// memory file system with `needed_bytes` to spare, else the temporary folder. (On a disk mounted
// with "discard", deleting each flushed file waits for the disk.)
inline std::filesystem::path memory_backed_folder(std::uintmax_t needed_bytes) {
    struct statfs fs {};
    std::error_code ec;
    const auto space = std::filesystem::space("/dev/shm", ec);
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && !ec && space.available >= needed_bytes &&
        ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

class temp_folder {
public:
    temp_folder() : temp_folder(std::filesystem::temp_directory_path()) {}
    explicit temp_folder(const std::filesystem::path& under) {
        static std::atomic<unsigned> counter{0};
        std::random_device rd;
        for (;;) {
            path_ = under / ("qm-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~temp_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Writes `bytes` to the relative path `rel`, making its folders; returns the full path.
    std::filesystem::path write(const std::string& rel, std::string_view bytes) const {
        auto full = path_ / rel;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return full;
    }

private:
    std::filesystem::path path_;
};

}  // namespace qm_test
