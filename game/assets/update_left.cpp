#include "game/assets/update_left.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/json_depth.hpp"
#include "game/assets/sha256.hpp"

namespace quillmere {

namespace {

class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The record the journal's update writes, by the digest of its text.
std::optional<std::string> journal_record_digest(std::string_view journal) {
    try {
        const nlohmann::json doc = orv::parse_json(journal);
        if (!doc.is_object()) return std::nullopt;
        const auto it = doc.find("record_sha256");
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string digest_of(std::string_view text) {
    sha256 h;
    h.init();
    h.update(text.data(), text.size());
    return h.hex();
}

}  // namespace

std::optional<std::string> read_small_file(int dir, const char* name, std::uint64_t limit) {
    // Non-blocking so that a FIFO in its place cannot hang the caller.
    const descriptor in(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit)
        return std::nullopt;
    std::string text;
    auto buffer = std::make_unique<char[]>(65536);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.get(), 65536);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        if (text.size() + static_cast<std::uint64_t>(got) > limit) return std::nullopt;
        text.append(buffer.get(), static_cast<std::size_t>(got));
    }
}

bool anything_at(int dir, const char* name) {
    struct stat info {};
    // Only a name surely missing is nothing: one that cannot be looked at may be anything.
    return ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

left_update look_for_left_update(int program_folder) {
    left_update found;
    const descriptor staging(::openat(program_folder, update_staging_name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (staging.get() < 0) {
        // No staging folder, or a file or link of the player's under its name: no update's work.
        // One that is there but cannot be looked into may hold anything.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) found.left = update_left::unknown;
        return found;
    }
    auto journal = read_small_file(staging.get(), update_journal_name.data(), max_update_journal_bytes);
    if (!journal) {
        // Cut short and then spoiled (removed, a folder in its place, too long to read): the
        // working area may still hold files of a release swapped out, or the player's.
        const bool work = anything_at(staging.get(), update_journal_name.data()) || anything_at(staging.get(), update_old_folder_name.data()) ||
                          anything_at(staging.get(), update_new_folder_name.data());
        if (work) found.left = update_left::unknown;
        return found;
    }
    found.journal = std::move(*journal);
    const auto digest = journal_record_digest(found.journal);
    if (!digest) {
        found.left = update_left::unknown;
        return found;
    }
    found.record = read_small_file(program_folder, installed_record_name.data(), max_installed_record_bytes);
    // The record is replaced only once every new file is in place: when it is the journal's, the
    // release is whole.
    found.left = found.record && digest_of(*found.record) == *digest ? update_left::clean_up : update_left::swap;
    return found;
}

update_left look_for_left_update(const std::filesystem::path& program_folder) {
    const descriptor folder(::open(program_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return update_left::nothing;
    return look_for_left_update(folder.get()).left;
}

}  // namespace quillmere
