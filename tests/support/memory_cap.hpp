#pragma once
// Runs code in a child process whose address space is capped, to prove that a reader refuses a
// claim the input cannot back before allocating for it: in the child a failed operator new ends
// the process at once instead of throwing a bad_alloc the reader might catch and report as a
// plain refusal.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>

namespace qm_test {

// The child's exit status when an allocation failed.
inline constexpr int allocation_failed = 99;

// AddressSanitizer reserves terabytes of shadow memory, so an address-space cap means nothing
// there (and the allocation-counting tests are skipped under it anyway).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_space_capped_runs = false;
#else
inline constexpr bool address_space_capped_runs = true;
#endif

// Bytes of address space this process holds now.
inline std::size_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// `body`'s return value (0..98), run in a child that may map at most `extra` bytes beyond what
// it holds at the start; allocation_failed when an operator new failed there; -1 when the child
// died of a signal.
inline int run_with_memory_cap(std::size_t extra, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::set_new_handler([] { std::_Exit(allocation_failed); });
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max = address_space_in_use() + extra;
        if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(98);
        std::_Exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qm_test
