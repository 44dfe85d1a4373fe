#include "platform/web_page.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace quillmere::platform {

namespace {

std::mutex opener_mutex;
web_page_opener current_opener;

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's full path from PATH. Empty and relative entries are skipped: the current folder
// is never searched.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string list = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos)
            end = list.size();
        const std::string dir = list.substr(begin, end - begin);
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = dir + "/" + name;
            if (is_executable_file(candidate))
                return candidate;
        }
        begin = end + 1;
    }
    return {};
}

}  // namespace

bool is_openable_web_address(std::string_view address) {
    std::size_t scheme = 0;
    if (starts_with_ci(address, "https://"))
        scheme = 8;
    else if (starts_with_ci(address, "http://"))
        scheme = 7;
    else
        return false;
    if (address.size() <= scheme)
        return false;
    for (const char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool open_web_page(const std::string& address) {
    if (!is_openable_web_address(address))
        return false;
    web_page_opener opener;
    {
        std::lock_guard lock(opener_mutex);
        opener = current_opener;
    }
    return opener ? opener(address) : start_xdg_open(address);
}

web_page_opener set_web_page_opener(web_page_opener opener) {
    std::lock_guard lock(opener_mutex);
    web_page_opener previous = std::move(current_opener);
    current_opener = std::move(opener);
    return previous;
}

bool start_xdg_open(const std::string& address) {
    if (address.find('\0') != std::string::npos)
        return false;
    std::string program = find_program("xdg-open");
    if (program.empty())
        return false;
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t files;
    if (::posix_spawn_file_actions_init(&files) != 0)
        return false;
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&files);
        return false;
    }
    // Nothing of the game lives on in the browser: no input, no socket or file above the three
    // standard streams (a listening port, a token file), no ignored SIGPIPE, no blocked signals,
    // and its own session so that the game's terminal signals do not reach it.
    ::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&files, 3);
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    pid_t child = -1;
    const int failed = ::posix_spawn(&child, program.c_str(), &files, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&files);
    if (failed != 0)
        return false;

    // Reaped on a thread of its own, so the caller never waits and no zombie stays behind.
    try {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child is reaped at the latest when the game exits.
    }
    return true;
}

}  // namespace quillmere::platform
