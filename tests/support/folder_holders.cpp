/*
 * Learns who holds a folder and what runs from a file by probing with a folder_lock of its own,
 * reading /proc/locks and following the exe links under /proc. Each answer is a snapshot with no
 * state kept, so a test waiting for a change has to ask again. The other functions prepare and
 * check the folders of such a test. Program names and the shader folder are resolved against the
 * current directory, which must be the one holding the built files.
 */
#include "tests/support/folder_holders.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/folder_lock.hpp"
#include "tests/support/release_fixture.hpp"

namespace qm_test {

namespace fs = std::filesystem;
using quillmere::platform::folder_lock;
using quillmere::platform::lock_outcome;

bool a_game_holds(const fs::path& dir) {
    folder_lock probe;
    // The kind of holder is asked for only once the probe was refused as busy, so a folder nobody
    // holds gives false here and in a_launcher_holds alike.
    return probe.try_take(dir) == lock_outcome::busy && quillmere::platform::only_shared_holders(dir);
}

bool a_launcher_holds(const fs::path& dir) {
    folder_lock probe;
    return probe.try_take(dir) == lock_outcome::busy && !quillmere::platform::only_shared_holders(dir);
}

std::vector<pid_t> shared_holders(const fs::path& dir) {
    struct stat folder {};
    if (::stat(dir.c_str(), &folder) != 0) return {};
    std::vector<pid_t> pids;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  READ  1234 00:2d:5678 0 EOF"
        std::istringstream in(line);
        std::string number, kind, mode, access, device_inode;
        pid_t pid = 0;
        // A request still waiting for a lock is listed with "->" before its kind, which shifts the
        // fields so that the pid fails to parse; such lines are skipped, and only locks really
        // held count.
        if (!(in >> number >> kind >> mode >> access >> pid >> device_inode)) continue;
        const std::string inode = device_inode.substr(device_inode.rfind(':') + 1);
        if (kind == "FLOCK" && access == "READ" && inode == std::to_string(folder.st_ino)) pids.push_back(pid);
    }
    return pids;
}

int locks_of(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    int count = 0;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, access;
        pid_t holder = 0;
        if (in >> number >> kind >> mode >> access >> holder && holder == pid) ++count;
    }
    return count;
}

std::vector<pid_t> running(const fs::path& program) {
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Only names made wholly of digits are processes; /proc also has entries such as "self"
        // and "sys", on which stoi would throw.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        // A process that ended meanwhile, or whose link may not be read, yields an empty path and
        // so no match. The link holds a resolved absolute path, so `program` must be one too.
        if (fs::read_symlink(e.path() / "exe", ec) == program) pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
}

bool runs_the_file_at(pid_t pid, const fs::path& program) {
    const fs::path exe = fs::path("/proc") / std::to_string(pid) / "exe";
    struct stat run_file {}, folder_file {};
    std::error_code ec;
    // stat through the exe link reaches the file being run even after another took its name, so
    // device and inode tell an old copy from the new one. The link's text must match as well,
    // since a renamed file keeps its inode.
    return ::stat(exe.c_str(), &run_file) == 0 && ::stat(program.c_str(), &folder_file) == 0 && run_file.st_dev == folder_file.st_dev &&
           run_file.st_ino == folder_file.st_ino && fs::read_symlink(exe, ec) == program;
}

std::string proc_file(pid_t pid, const char* name) { return file_text(fs::path("/proc") / std::to_string(pid) / name); }

end_when_done::~end_when_done() {
    for (const pid_t pid : running(program)) ::kill(pid, SIGKILL);
}

std::vector<std::pair<std::string, std::string>> game_files() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::directory_iterator(fs::absolute("shader"))) {
        std::ifstream in(e.path(), std::ios::binary);
        files.emplace_back("shader/" + e.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return files;
}

void place_game_files(const fs::path& dir) {
    for (const auto& [path, content] : game_files()) {
        // An ofstream does not create missing folders, so "shader" has to exist before its first
        // file is written.
        fs::create_directories((dir / path).parent_path());
        std::ofstream(dir / path, std::ios::binary) << content;
    }
}

std::string only_the_games_log(const fs::path& user) {
    std::string others;
    for (const auto& e : fs::recursive_directory_iterator(user))
        if (!e.is_directory() && e.path() != user / "quillmere" / "quillmere-online.log") others += " " + e.path().string();
    // The stray paths are returned in place of the log's text, so a failed comparison in the test
    // names them.
    if (!others.empty()) return "it wrote more than its log:" + others;
    return file_text(user / "quillmere" / "quillmere-online.log");
}

bool copy_program(const std::string& name, const fs::path& dir) {
    const fs::path program = fs::absolute(name);
    if (!fs::exists(program)) return false;
    // Throws when `dir` already has a file of that name; false is kept for a program that was not
    // built.
    fs::copy_file(program, dir / name);
    return true;
}

}  // namespace qm_test
