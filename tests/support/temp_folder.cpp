/*
 * Picks a place for test files and keeps one uniquely named folder for an object's lifetime: the
 * constructor creates it, write fills it and the destructor deletes it.
 */
#include "tests/support/temp_folder.hpp"

#include <atomic>
#include <fstream>
#include <random>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace qm_test {

std::filesystem::path memory_backed_folder(std::uintmax_t needed_bytes) {
    struct statfs fs {};
    std::error_code ec;
    const auto space = std::filesystem::space("/dev/shm", ec);
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && !ec && space.available >= needed_bytes &&
        ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

temp_folder::temp_folder() : temp_folder(std::filesystem::temp_directory_path()) {}

temp_folder::temp_folder(const std::filesystem::path& under) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (;;) {
        path_ = under / ("qm-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
        // False means the folder already exists, so the loop tries again with a new count and
        // random number; another process's folder is never adopted. Other failures, such as a
        // missing parent, throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

temp_folder::~temp_folder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path temp_folder::write(const std::string& rel, std::string_view bytes) const {
    auto full = path_ / rel;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

}  // namespace qm_test
