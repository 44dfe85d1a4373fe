// A library a test loads into a real program with LD_PRELOAD (the shared library
// libqm_file_faults.so beside the tests): it counts the calls that change names inside one folder
// (renames, links, unlinks, folders made), logs them, and at a chosen one kills the program just
// before the call or makes calls fail, so a test can stop the real launcher at every step of its
// swap or break it there. Set in the program's environment:
//
//   QM_FAULTS_FOLDER  the folder watched, absolute and without links
//   QM_FAULTS_LOG     a file each watched call is appended to, one a line: "<n> <call> <path>"
//                     or "<n> <call> <path> -> <path>", paths relative to the folder
//   QM_FAULTS_AT      the number of the call to act on, counted from 0
//   QM_FAULTS_DO      "kill": SIGKILL before that call; "fail": that call fails; "fail-moves": that
//                     call and every later rename or link fail
//   QM_FAULTS_ERRNO   the errno of a failed call (EIO when unset)
//   QM_FAULTS_NAME_MAX  the longest name fpathconf reports for the folder, as a file system with
//                     shorter names than this one's would
//   QM_FAULTS_DISK_ROOM  bytes that writes into files inside the folder may put there in all; the
//                     write that would pass it fails with ENOSPC, as on a disk that fills
//   QM_FAULTS_CLOSE_AT  the number of the close, counted from 0, of a file inside the folder opened
//                     for writing that fails with QM_FAULTS_ERRNO once the file is closed, as a
//                     disk that fills may show only then; such closes are logged as
//                     "<n> close <path>", numbered on their own
//   QM_FAULTS_OPEN_FAILS  a path relative to the folder whose every open fails with
//                     QM_FAULTS_ERRNO, as a disk that cannot read it would
//   QM_FAULTS_FOLDER_OPENS  a file the program writes, as it ends, the number of folders inside the
//                     watched one it opened (".." of one counted too)
//
// Only calls the program makes through the C library's entry points are seen; the C library's own
// calls inside other functions are not.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class act { none, kill, fail, fail_moves };

struct settings {
    std::string folder, log;
    long at = -1;
    act what = act::none;
    int error = EIO;
    long name_max = 0;
    long long disk_room = -1;  // none set
    long close_at = -1;        // none set
    std::string open_fails;    // relative to the folder; none set when empty
    std::string folder_opens;  // where the count goes; none kept when empty
};

const settings& config() {
    static const settings s = [] {
        settings c;
        if (const char* f = std::getenv("QM_FAULTS_FOLDER")) c.folder = f;
        if (const char* l = std::getenv("QM_FAULTS_LOG")) c.log = l;
        if (const char* a = std::getenv("QM_FAULTS_AT")) c.at = std::strtol(a, nullptr, 10);
        if (const char* d = std::getenv("QM_FAULTS_DO")) {
            const std::string w = d;
            c.what = w == "kill" ? act::kill : w == "fail" ? act::fail : w == "fail-moves" ? act::fail_moves : act::none;
        }
        if (const char* e = std::getenv("QM_FAULTS_ERRNO")) c.error = std::atoi(e);
        if (const char* m = std::getenv("QM_FAULTS_NAME_MAX")) c.name_max = std::strtol(m, nullptr, 10);
        if (const char* r = std::getenv("QM_FAULTS_DISK_ROOM")) c.disk_room = std::strtoll(r, nullptr, 10);
        if (const char* n = std::getenv("QM_FAULTS_CLOSE_AT")) c.close_at = std::strtol(n, nullptr, 10);
        if (const char* o = std::getenv("QM_FAULTS_OPEN_FAILS")) c.open_fails = o;
        if (const char* f = std::getenv("QM_FAULTS_FOLDER_OPENS")) c.folder_opens = f;
        return c;
    }();
    return s;
}

std::atomic<long> counted{0};

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The full path of `name` below the folder descriptor `dir` (AT_FDCWD: the current folder).
std::string full_path(int dir, const char* name) {
    if (name == nullptr) return {};
    if (name[0] == '/') return name;
    std::string base;
    if (dir == AT_FDCWD) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
        base = buffer;
    } else {
        char buffer[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(dir);
        const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0) return {};
        base.assign(buffer, static_cast<std::size_t>(n));
    }
    if (name[0] == '\0') return base;
    return base + "/" + name;
}

// The path relative to the watched folder, or null when it lies outside.
bool inside(const std::string& path, std::string& relative) {
    const std::string& folder = config().folder;
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    if (path.size() == folder.size()) {
        relative = ".";
        return true;
    }
    if (path[folder.size()] != '/') return false;
    relative = path.substr(folder.size() + 1);
    return true;
}

// Appends one line to the log, when there is one.
void log_line(const std::string& line) {
    if (config().log.empty()) return;
    const int fd = ::open(config().log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t put = ::write(fd, line.data(), line.size());
    static const auto real_close = real<int (*)(int)>("close");
    real_close(fd);
}

// Counts a watched call and says what to do with it: 0 to go on, else the errno to fail with.
// Kills the program when asked to.
int watch(const char* call, bool move, int dir_a, const char* a, int dir_b = AT_FDCWD, const char* b = nullptr) {
    std::string first, second;
    const bool in_a = inside(full_path(dir_a, a), first);
    const bool in_b = b != nullptr && inside(full_path(dir_b, b), second);
    if (!in_a && !in_b) return 0;
    const settings& c = config();
    const long n = counted.fetch_add(1);
    if (!c.log.empty()) {
        std::string line = std::to_string(n) + " " + call + " " + (in_a ? first : std::string("(outside)"));
        if (b != nullptr) line += " -> " + (in_b ? second : std::string("(outside)"));
        log_line(line + "\n");
    }
    if (c.at < 0 || n < c.at) return 0;
    switch (c.what) {
        case act::kill:
            if (n == c.at) ::kill(::getpid(), SIGKILL);
            return 0;
        case act::fail: return n == c.at ? c.error : 0;
        case act::fail_moves: return move ? c.error : 0;
        case act::none: return 0;
    }
    return 0;
}

int failed(int error) {
    errno = error;
    return -1;
}

std::atomic<long> folders_opened{0};

// Written as the program ends (a program killed writes nothing). Made after the settings, so it
// ends before them.
struct opens_report {
    opens_report() : to(config().folder_opens) {}
    ~opens_report() {
        if (to.empty()) return;
        const std::string count = std::to_string(folders_opened.load()) + "\n";
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        [[maybe_unused]] const ssize_t put = ::write(fd, count.data(), count.size());
        static const auto real_close = real<int (*)(int)>("close");
        real_close(fd);
    }
    std::string to;
} report_at_exit;

// Looks at an open of `name` below `dir`: counts a folder's, and says whether it is to fail.
int watch_open(int dir, const char* name, int flags) {
    const settings& c = config();
    if (c.open_fails.empty() && c.folder_opens.empty()) return 0;
    std::string relative;
    if (!inside(full_path(dir, name), relative)) return 0;
    if ((flags & O_DIRECTORY) != 0) folders_opened.fetch_add(1);
    return relative == c.open_fails ? c.error : 0;
}

// The mode argument, present only when the flags create a file.
mode_t mode_of(int flags, va_list& rest) {
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(rest, int)) : 0;
}

}  // namespace

extern "C" {

int renameat(int a, const char* from, int b, const char* to) noexcept {
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    if (const int e = watch("rename", true, a, from, b, to)) return failed(e);
    return next(a, from, b, to);
}

int renameat2(int a, const char* from, int b, const char* to, unsigned flags) noexcept {
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (const int e = watch("rename", true, a, from, b, to)) return failed(e);
    return next(a, from, b, to, flags);
}

int rename(const char* from, const char* to) noexcept {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (const int e = watch("rename", true, AT_FDCWD, from, AT_FDCWD, to)) return failed(e);
    return next(from, to);
}

int linkat(int a, const char* from, int b, const char* to, int flags) noexcept {
    static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (const int e = watch("link", true, a, from, b, to)) return failed(e);
    return next(a, from, b, to, flags);
}

int unlinkat(int dir, const char* name, int flags) noexcept {
    static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
    if (const int e = watch((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", false, dir, name)) return failed(e);
    return next(dir, name, flags);
}

int unlink(const char* name) noexcept {
    static const auto next = real<int (*)(const char*)>("unlink");
    if (const int e = watch("unlink", false, AT_FDCWD, name)) return failed(e);
    return next(name);
}

int rmdir(const char* name) noexcept {
    static const auto next = real<int (*)(const char*)>("rmdir");
    if (const int e = watch("rmdir", false, AT_FDCWD, name)) return failed(e);
    return next(name);
}

int mkdirat(int dir, const char* name, mode_t mode) noexcept {
    static const auto next = real<int (*)(int, const char*, mode_t)>("mkdirat");
    if (const int e = watch("mkdir", false, dir, name)) return failed(e);
    return next(dir, name, mode);
}

long fpathconf(int fd, int name) noexcept {
    static const auto next = real<long (*)(int, int)>("fpathconf");
    std::string relative;
    if (name == _PC_NAME_MAX && config().name_max > 0 && inside(full_path(fd, ""), relative)) return config().name_max;
    return next(fd, name);
}

ssize_t write(int fd, const void* data, size_t n) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    static std::atomic<long long> written{0};
    std::string relative;
    if (config().disk_room >= 0 && n > 0 && inside(full_path(fd, ""), relative)) {
        if (written.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n) > config().disk_room) return failed(ENOSPC);
    }
    return next(fd, data, n);
}

// Watched only when asked for, since it looks at every descriptor the program closes.
int close(int fd) {
    static const auto next = real<int (*)(int)>("close");
    static std::atomic<long> closes{0};
    const settings& c = config();
    if (c.close_at < 0 && c.log.empty()) return next(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    struct stat info {};
    std::string relative;
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !inside(full_path(fd, ""), relative))
        return next(fd);
    const long n = closes.fetch_add(1);
    log_line(std::to_string(n) + " close " + relative + "\n");
    const int closed = next(fd);
    if (n == c.close_at) return failed(c.error);
    return closed;
}

int openat(int dir, const char* name, int flags, ...) {
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat");
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = mode_of(flags, rest);
    va_end(rest);
    if (const int e = watch_open(dir, name, flags)) return failed(e);
    return next(dir, name, flags, mode);
}

int open(const char* name, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = mode_of(flags, rest);
    va_end(rest);
    return openat(AT_FDCWD, name, flags, mode);
}

int mkdir(const char* name, mode_t mode) noexcept {
    static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
    if (const int e = watch("mkdir", false, AT_FDCWD, name)) return failed(e);
    return next(name, mode);
}

}  // extern "C"
