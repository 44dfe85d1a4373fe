#pragma once
// A lock on a folder that every process asking for it sees, and that the system drops when its
// holder ends, however it ends (a killed process leaves no lock behind): exclusive for one
// launcher at work on the folder, shared for every game running from it. Advisory: it keeps out
// only those who ask for it.
#include <filesystem>

namespace quillmere::platform {

enum class lock_outcome {
    taken,  // held by this object now
    busy,   // another holds it in a way that keeps this one out
    failed  // the folder could not be opened or locked at all
};

enum class lock_kind { exclusive, shared };

class folder_lock {
public:
    folder_lock() = default;
    ~folder_lock();
    folder_lock(folder_lock&& other) noexcept;
    folder_lock& operator=(folder_lock&& other) noexcept;
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;

    // Takes the lock on `folder` without waiting; `taken` at once while this object holds it.
    lock_outcome try_take(const std::filesystem::path& folder, lock_kind kind = lock_kind::exclusive);
    // Turns the held lock into one of the other kind without waiting. Not atomic: when another
    // process takes the folder in between, `busy`, and this object holds nothing any more.
    lock_outcome change_to(lock_kind kind);
    bool held() const { return fd_ >= 0; }
    void release();
    // Says to whoever asks (`only_held_open`) that this holder's work on the folder is over: it
    // only keeps the folder open now. The mark goes with the lock; false when it cannot be made.
    bool mark_open_only();

    // The held lock kept open across an exec (its close-on-exec flag cleared), for a program that
    // runs another in its own place: no launcher can take the folder in between. The descriptor,
    // -1 when nothing is held or the flag cannot be cleared.
    int hand_on();
    // Takes over, shared, the lock a program before this one handed on with `hand_on`: `taken`
    // when `fd` is open on `folder` and holds its share (it is close-on-exec again then);
    // `failed` for anything else. An open folder is made close-on-exec whether taken or not;
    // anything else (the standard streams above all) is left as it is.
    lock_outcome take_handed_on(int fd, const std::filesystem::path& folder);

private:
    int fd_ = -1;
};

// Whether nobody holds `folder` exclusively (looked at by taking a shared lock for a moment):
// what keeps a launcher out is then a running game. False when it cannot be told.
bool only_shared_holders(const std::filesystem::path& folder);
// Whether the one holding `folder` has marked that it only keeps it open (`mark_open_only`).
// False when nobody has, or it cannot be told.
bool only_held_open(const std::filesystem::path& folder);

}  // namespace quillmere::platform
