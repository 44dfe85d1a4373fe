#pragma once
// One process at a time on a folder: an exclusive lock that every process asking for it sees,
// and that the system drops when its holder ends, however it ends (a killed process leaves no
// lock behind). Advisory: it keeps out only those who ask for it.
#include <filesystem>

namespace quillmere::platform {

enum class lock_outcome {
    taken,  // held by this object now
    busy,   // another holds it
    failed  // the folder could not be opened or locked at all
};

class folder_lock {
public:
    folder_lock() = default;
    ~folder_lock();
    folder_lock(folder_lock&& other) noexcept;
    folder_lock& operator=(folder_lock&& other) noexcept;
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;

    // Takes the lock on `folder` without waiting; `taken` at once while this object holds it.
    lock_outcome try_take(const std::filesystem::path& folder);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

}  // namespace quillmere::platform
