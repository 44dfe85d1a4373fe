/*
 * Vets a web address and passes it to a replaceable process-wide opener, or to `xdg-open` when
 * none is set. `open_web_page` applies the address check before either of them runs, while a
 * direct call to `start_xdg_open` refuses only embedded zero bytes. The opener is shared between
 * threads under a mutex that is held just long enough to copy or swap it.
 */
#include "platform/web_page.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/process.hpp"

namespace quillmere::platform {

namespace {

std::mutex opener_mutex;
web_page_opener current_opener;

// Only `text` is folded to lower case, so `prefix` must already be lower case.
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
    // The regular-file test matters because a folder can also pass the `X_OK` check.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's full path from PATH. Empty and relative entries are skipped: the current folder
// is never searched.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string list = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    // For "/usr/bin:/bin" the entries begin at 0 and 9; the last one ends at 13, the list's size,
    // and `begin` becomes 14, which ends the loop.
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
        // Where `char` is signed, bytes from 0x80 up would be negative and fail the test below
        // without this cast.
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
        // The copy lets the opener run unlocked, so it may call `set_web_page_opener` itself
        // without deadlock.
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
    // Program arguments end at the first zero byte, so such an address would arrive cut short.
    if (address.find('\0') != std::string::npos)
        return false;
    const std::string program = find_program("xdg-open");
    if (program.empty())
        return false;
    // Nothing of the game's input reaches the browser.
    return start_process({program, {address}, {}, true});
}

}  // namespace quillmere::platform
