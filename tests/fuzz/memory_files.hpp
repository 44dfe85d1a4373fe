#pragma once
// In-memory files for fuzz targets: the input becomes a file of the engine's file layer or the
// game's asset layer without touching the disk, so one run costs no system calls.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files.hpp"
#include "game/assets/game_data.hpp"
#include "tests/support/temp_folder.hpp"

namespace qm_fuzz {

class memory_files final : public orv::files::source, public quillmere::asset_source {
public:
    explicit memory_files(std::map<std::string, std::string> files) : files_(std::move(files)) {}

    std::optional<std::string> read(const std::string& path) override {
        const auto it = files_.find(path);
        if (it == files_.end()) return std::nullopt;
        return it->second;
    }
    bool exists(const std::string& path) override { return files_.count(path) != 0; }
    std::vector<std::string> list(const std::string& folder) override {
        std::vector<std::string> out;
        for (const auto& [path, bytes] : files_) {
            if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
                out.push_back(path);
        }
        return out;
    }

private:
    std::map<std::string, std::string> files_;
};

// Installs the files in both layers until destroyed.
class installed_files {
public:
    explicit installed_files(std::map<std::string, std::string> files) {
        auto source = std::make_shared<memory_files>(std::move(files));
        quillmere::set_asset_source(source);
        orv::files::set_source(std::move(source));
    }
    ~installed_files() {
        quillmere::set_asset_source(nullptr);
        orv::files::set_source(nullptr);
    }
    installed_files(const installed_files&) = delete;
    installed_files& operator=(const installed_files&) = delete;
};

// A folder on disk for readers that open a path themselves; one per process, removed at exit.
inline const qm_test::temp_folder& scratch_folder() {
    static const qm_test::temp_folder folder;
    return folder;
}

// Writes the bytes to `rel` below the scratch folder; returns the full path.
inline std::string scratch_file(const std::string& rel, std::string_view bytes) {
    return scratch_folder().write(rel, bytes).string();
}

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace qm_fuzz
