#pragma once
// An engine file source that counts every read by path: files from memory, and (when asked) the
// disk for any path it does not hold. Install it with orv::files::set_source for a test.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "engine/core/files.hpp"

namespace qm_test {

class counting_files : public orv::files::source {
public:
    explicit counting_files(std::map<std::string, std::string> files, bool disk_too = false)
        : files_(std::move(files)), disk_too_(disk_too) {}

    std::optional<std::string> read(const std::string& path) override {
        std::lock_guard lock(m_);
        ++reads_[path];
        const auto it = files_.find(path);
        if (it != files_.end()) return it->second;
        return disk_too_ ? orv::files::read_from_disk(path) : std::nullopt;
    }
    bool exists(const std::string& path) override {
        std::lock_guard lock(m_);
        if (files_.count(path) != 0) return true;
        std::error_code ec;
        return disk_too_ && std::filesystem::is_regular_file(path, ec);
    }
    int reads(const std::string& path) {
        std::lock_guard lock(m_);
        const auto it = reads_.find(path);
        return it == reads_.end() ? 0 : it->second;
    }
    int total_reads() {
        std::lock_guard lock(m_);
        int n = 0;
        for (const auto& [path, count] : reads_) n += count;
        return n;
    }
    void forget_reads() {
        std::lock_guard lock(m_);
        reads_.clear();
    }

private:
    std::mutex m_;
    std::map<std::string, std::string> files_;
    bool disk_too_;
    std::map<std::string, int> reads_;
};

}  // namespace qm_test
