#include "platform/program_file.hpp"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace quillmere::platform {

namespace {

namespace fs = std::filesystem;

// The environment entry a restart in place leaves: "<pid>:<descriptor>:<device>:<inode>", the last
// two naming the file executed. The pid is kept across an exec, so only the restarted process
// itself takes the mark for its own, and only while it runs that file.
constexpr std::string_view restart_variable = "QUILLMERE_RESTARTED";

struct read_mark {
    long pid = 0;
    int fd = -1;
    bool names_a_file = false;
    unsigned long long device = 0, inode = 0;
};

// The fields of a mark, in order; absent for anything else. An earlier program's mark names the
// pid and the descriptor alone.
std::optional<read_mark> read_mark_text(std::string_view text) {
    // One number, then the end or a ':' before the next; false for anything else.
    const auto field = [&](auto& value, bool& more) {
        const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
        if (read.ec != std::errc() || read.ptr == text.data()) return false;
        text.remove_prefix(static_cast<std::size_t>(read.ptr - text.data()));
        more = !text.empty();
        if (more && text.front() != ':') return false;
        if (more) text.remove_prefix(1);
        return true;
    };
    read_mark mark;
    bool more = false;
    if (!field(mark.pid, more) || !more || !field(mark.fd, more)) return std::nullopt;
    if (!more) return mark;
    if (!field(mark.device, more) || !more || !field(mark.inode, more) || more) return std::nullopt;
    mark.names_a_file = true;
    return mark;
}

// The file this process runs, as the process itself knows it; where the system does not show it,
// the file at its program's place.
bool running_file(struct stat& s) {
    if (::stat("/proc/self/exe", &s) == 0) return true;
    return !program_path().empty() && ::stat(program_path().c_str(), &s) == 0;
}

fs::path started_place() {
    std::error_code ec;
    // The path execve was given. A start through a descriptor names no place in a folder.
    const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    const std::string_view given = started != nullptr ? started : "";
    if (!given.empty() && !given.starts_with("/dev/fd/") && !given.starts_with("/proc/")) {
        fs::path place = fs::canonical(given, ec);
        if (!ec) return place;
        // Gone from its place already: where it was, its folder resolved.
        place = fs::weakly_canonical(fs::absolute(given, ec), ec);
        if (!ec) return place;
    }
    // The system's link to the running file, which ends in " (deleted)" once nothing names it.
    std::string text = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return {};
    constexpr std::string_view deleted = " (deleted)";
    struct stat s {};
    if (text.ends_with(deleted) && ::lstat(text.c_str(), &s) != 0) text.resize(text.size() - deleted.size());
    return text;
}

}  // namespace

const fs::path& program_path() {
    static const fs::path place = started_place();
    return place;
}

program_match look_at_program_file() {
    const fs::path& place = program_path();
    struct stat running {}, there {};
    // stat follows the link to the file this process runs, wherever it lies by now, named or not.
    if (place.empty() || ::stat("/proc/self/exe", &running) != 0) return program_match::unknown;
    if (::stat(place.c_str(), &there) != 0) return errno == ENOENT || errno == ENOTDIR ? program_match::gone : program_match::unknown;
    return running.st_dev == there.st_dev && running.st_ino == there.st_ino ? program_match::same : program_match::other;
}

restart_mark take_restart_mark() {
    restart_mark mark;
    const char* value = std::getenv(restart_variable.data());
    if (value == nullptr) return mark;
    const auto read = read_mark_text(value);
    ::unsetenv(restart_variable.data());
    if (!read || read->pid != ::getpid()) return mark;
    struct stat running {};
    mark.restarted = read->names_a_file && running_file(running) && static_cast<unsigned long long>(running.st_dev) == read->device &&
                     static_cast<unsigned long long>(running.st_ino) == read->inode;
    // Taken over only once it is seen to be the program folder (an earlier program restarting
    // into this one hands it on too); never one of the standard streams.
    if (read->fd > 2) mark.handed_on = read->fd;
    return mark;
}

std::string restart_in_place(const char* const* arguments, int hand_on) {
    const fs::path& place = program_path();
    if (place.empty()) return "the program's own file is not known";
    const char* const own[] = {place.c_str(), nullptr};
    if (arguments == nullptr || arguments[0] == nullptr) arguments = own;
    // What is executed: the file at that place as it is now (the caller holds the folder, so no
    // update changes it in between).
    struct stat executed {};
    if (::stat(place.c_str(), &executed) != 0) return std::generic_category().message(errno);
    // The environment as it stands, with this restart's mark in place of any other.
    std::string mark(restart_variable);
    mark.append("=").append(std::to_string(::getpid())).append(":").append(std::to_string(hand_on));
    mark.append(":").append(std::to_string(static_cast<unsigned long long>(executed.st_dev)));
    mark.append(":").append(std::to_string(static_cast<unsigned long long>(executed.st_ino)));
    std::vector<const char*> environment;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (!(entry.starts_with(restart_variable) && entry.size() > restart_variable.size() && entry[restart_variable.size()] == '='))
            environment.push_back(*e);
    }
    environment.push_back(mark.c_str());
    environment.push_back(nullptr);
    // The program file itself, by its absolute path: never argv[0], which may name another file
    // from the folder this process started in, or one on the PATH.
    ::execve(place.c_str(), const_cast<char* const*>(arguments), const_cast<char* const*>(environment.data()));
    return std::generic_category().message(errno);
}

std::string run_in_place(const fs::path& program) {
    const char* const arguments[] = {program.c_str(), nullptr};
    ::execve(program.c_str(), const_cast<char* const*>(arguments), environ);
    return std::generic_category().message(errno);
}

}  // namespace quillmere::platform
