#pragma once
// A fresh folder under the system temporary folder, removed with everything in it at the end.
#include <filesystem>
#include <string>
#include <string_view>

namespace qm_test {

class temp_folder {
public:
    temp_folder();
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
