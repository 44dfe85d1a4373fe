#pragma once
// A fresh folder under the system temporary folder (or another), removed with everything in it
// at the end.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm_test {

// Where a test that writes, flushes and deletes many files keeps them: /dev/shm when it is a
// memory file system with `needed_bytes` to spare, else the temporary folder. (On a disk mounted
// with "discard", deleting each flushed file waits for the disk.)
std::filesystem::path memory_backed_folder(std::uintmax_t needed_bytes);

class temp_folder {
public:
    temp_folder();
    explicit temp_folder(const std::filesystem::path& under);
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Writes `bytes` to the relative path `rel`, making its folders; returns the full path.
    std::filesystem::path write(const std::string& rel, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

}  // namespace qm_test
