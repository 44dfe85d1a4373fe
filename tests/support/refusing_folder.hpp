#pragma once
// The ways the player's folder refuses a file the game replaces in it, each made for real: the
// folder read-only, its disk full, the folder another user's, and a folder lying at the name the
// file is first written under ("<name>.tmp"). Some need root, as CI has: a bind mount made
// read-only, a small memory file system filled up, the thread that saves acting as another user
// (its file-system user id, which takes root's powers over files away with it). Where a way
// cannot be made, `made` is false and says why.
//
//   for (const auto way : qm_test::refusals) {
//       qm_test::refusing_folder refusing(folder, "settings.json", way);  // before the old file
//       if (!refusing.made()) continue;
//       ... the old file ...
//       refusing.arm();
//       ... the save, on this thread ...
//       refusing.disarm();
//       ... "...: " + refusing.reason(), the old file whole ...
//   }
#include <filesystem>
#include <string>

namespace qm_test {

enum class refusal { read_only, full, another_users, folder_at_temporary };

inline constexpr refusal refusals[] = {refusal::read_only, refusal::full, refusal::another_users,
                                       refusal::folder_at_temporary};

const char* refusal_name(refusal way);

class refusing_folder {
public:
    // `folder` is made when missing; a full disk is mounted over it now, empty.
    refusing_folder(std::filesystem::path folder, std::string file_name, refusal way);
    ~refusing_folder();
    refusing_folder(const refusing_folder&) = delete;
    refusing_folder& operator=(const refusing_folder&) = delete;

    // False, with why, where this way cannot be made here (it needs root).
    bool made() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }

    // From now on the folder refuses the file (on this thread, for another user's).
    void arm();
    // The thread is itself again; mounts stay until the end, so what is there can be read.
    void disarm();

    // What the game should give as why: the system's words, or what lies in the way.
    std::string reason() const;

private:
    std::filesystem::path folder_;
    std::string file_name_;
    refusal way_;
    std::string why_not_;
    int error_ = 0;  // the errno the way gives
    bool mounted_ = false;
    bool mode_changed_ = false;
    bool acting_as_another_ = false;
};

}  // namespace qm_test
