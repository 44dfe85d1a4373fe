#pragma once
// Writes every byte to a descriptor, going on after short writes and interruptions.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace quillmere::launcher {

inline bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace quillmere::launcher
