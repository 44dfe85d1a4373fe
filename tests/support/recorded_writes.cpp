#include "tests/support/recorded_writes.hpp"

#include <cstddef>
#include <filesystem>

namespace qm_test {

recorded_writes::recorded_writes() {
    const orv::files::write_ops& real = orv::files::write_ops::system();
    ops_.open = [this, &real](const char* path, int flags, mode_t mode) {
        const int fd = real.open(path, flags, mode);
        calls_.push_back({"open", fd, path, {}});
        return fd;
    };
    ops_.write = [this, &real](int fd, const void* data, std::size_t size) {
        calls_.push_back({"write", fd, {}, {}});
        return real.write(fd, data, size);
    };
    ops_.fchmod = [this, &real](int fd, mode_t mode) {
        calls_.push_back({"fchmod", fd, {}, {}});
        return real.fchmod(fd, mode);
    };
    ops_.fsync = [this, &real](int fd) {
        calls_.push_back({"fsync", fd, {}, {}});
        return real.fsync(fd);
    };
    ops_.close = [this, &real](int fd) {
        calls_.push_back({"close", fd, {}, {}});
        return real.close(fd);
    };
    ops_.rename = [this, &real](const char* from, const char* to) {
        calls_.push_back({"rename", -1, from, to});
        return real.rename(from, to);
    };
    ops_.unlink = [this, &real](const char* path) {
        calls_.push_back({"unlink", -1, path, {}});
        return real.unlink(path);
    };
}

bool recorded_writes::flushed_before_rename(const std::string& target) const {
    const std::string temporary = target + ".tmp";
    std::size_t rename_at = calls_.size();
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (calls_[i].what == "rename" && calls_[i].to == target) rename_at = i;
    }
    if (rename_at == calls_.size() || calls_[rename_at].from != temporary) return false;
    // The descriptor the temporary was opened as, last before the rename.
    std::size_t opened_at = rename_at;
    for (std::size_t i = rename_at; i-- > 0;) {
        if (calls_[i].what == "open" && calls_[i].from == temporary && calls_[i].fd >= 0) {
            opened_at = i;
            break;
        }
    }
    if (opened_at == rename_at) return false;
    const int fd = calls_[opened_at].fd;
    bool written = false, flushed = false, closed = false;
    for (std::size_t i = opened_at + 1; i < rename_at; ++i) {
        const call& c = calls_[i];
        if (c.fd != fd || closed) continue;
        if (c.what == "write") {
            written = true;
            flushed = false;  // a later write needs its own flush
        } else if (c.what == "fsync") {
            flushed = written;
        } else if (c.what == "close") {
            closed = true;
        }
    }
    return written && flushed && closed;
}

bool recorded_writes::folder_flushed_after_rename(const std::string& target) const {
    const std::filesystem::path path(target);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    std::size_t i = 0;
    while (i < calls_.size() && !(calls_[i].what == "rename" && calls_[i].to == target)) ++i;
    int fd = -1;
    for (++i; i < calls_.size(); ++i) {
        const call& c = calls_[i];
        if (c.what == "open" && c.from == folder) fd = c.fd;
        if (c.what == "fsync" && fd >= 0 && c.fd == fd) return true;
    }
    return false;
}

std::string recorded_writes::listing() const {
    std::string out;
    for (const call& c : calls_) {
        out += c.what;
        if (!c.from.empty()) out += " " + c.from;
        if (!c.to.empty()) out += " " + c.to;
        if (c.what == "open") out += " =";
        if (c.fd >= 0 || c.what == "open") out += " " + std::to_string(c.fd);
        out += "\n";
    }
    return out;
}

}  // namespace qm_test
