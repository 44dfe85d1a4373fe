#pragma once
// A write layer that makes the real system calls and remembers them in order, so a test can see
// that a replaced file's bytes reached the disk before the rename put it in place.
#include <string>
#include <vector>

#include "engine/core/replace_file.hpp"

namespace qm_test {

class recorded_writes {
public:
    recorded_writes();
    recorded_writes(const recorded_writes&) = delete;
    recorded_writes& operator=(const recorded_writes&) = delete;

    const orv::files::write_ops& ops() const { return ops_; }

    // The file renamed onto `target` was "<target>.tmp", written, then flushed (fsync of its own
    // descriptor after its last write) and closed, all before the rename.
    bool flushed_before_rename(const std::string& target) const;
    // After the rename onto `target`, the folder holding it was opened and flushed.
    bool folder_flushed_after_rename(const std::string& target) const;
    // The calls as readable lines ("open a.tmp = 5", "write 5", "fsync 5", "rename a.tmp a"...).
    std::string listing() const;

private:
    struct call {
        std::string what;
        int fd = -1;
        std::string from;
        std::string to;
    };
    std::vector<call> calls_;
    orv::files::write_ops ops_;
};

}  // namespace qm_test
