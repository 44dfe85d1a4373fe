#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace quillmere::platform {

namespace {

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Owns the two spawn records for the length of one start.
struct spawn_records {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    bool files_ok = false;
    bool attributes_ok = false;

    spawn_records() {
        files_ok = ::posix_spawn_file_actions_init(&files) == 0;
        attributes_ok = ::posix_spawnattr_init(&attributes) == 0;
    }
    ~spawn_records() {
        if (attributes_ok) ::posix_spawnattr_destroy(&attributes);
        if (files_ok) ::posix_spawn_file_actions_destroy(&files);
    }
    spawn_records(const spawn_records&) = delete;
    spawn_records& operator=(const spawn_records&) = delete;
};

}  // namespace

bool start_process(const process_start& start) {
    // A relative program would be looked for from the child's folder, not from ours.
    if (start.program.empty() || start.program.front() != '/' || has_nul(start.program) || has_nul(start.folder))
        return false;
    for (const auto& a : start.arguments)
        if (has_nul(a)) return false;

    std::vector<std::string> texts;
    texts.reserve(start.arguments.size() + 1);
    texts.push_back(start.program);
    texts.insert(texts.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    spawn_records r;
    if (!r.files_ok || !r.attributes_ok) return false;
    // Nothing of ours lives on in the child: no socket or file above the three standard streams
    // (a listening port, a token file), no ignored SIGPIPE, no blocked signals, and a session of
    // its own so that our terminal's signals do not reach it.
    if (start.input_from_null && ::posix_spawn_file_actions_addopen(&r.files, 0, "/dev/null", O_RDONLY, 0) != 0)
        return false;
    if (::posix_spawn_file_actions_addclosefrom_np(&r.files, 3) != 0) return false;
    if (!start.folder.empty() && ::posix_spawn_file_actions_addchdir_np(&r.files, start.folder.c_str()) != 0)
        return false;
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&r.attributes, &defaults);
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&r.attributes, &none);
    ::posix_spawnattr_setflags(&r.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    // glibc reports a failed file action or exec as the result, so a missing program is false.
    pid_t child = -1;
    if (::posix_spawn(&child, start.program.c_str(), &r.files, &r.attributes, argv.data(), environ) != 0) return false;

    try {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child is reaped at the latest when this process exits.
    }
    return true;
}

}  // namespace quillmere::platform
