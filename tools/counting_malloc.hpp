#pragma once
// Counts the bytes live on the heap and their peak by replacing malloc and its relatives: every
// allocation of the program is counted, C libraries' and the GL driver's included (Mesa's
// software textures live on this heap). Include it in exactly ONE file of a program of its own.
// The replacements hand each call to glibc's own allocator.
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace qm_tools {

inline std::atomic<std::size_t> heap_live{0};
inline std::atomic<std::size_t> heap_peak{0};

namespace detail {

inline void* counted(void* p) {
    if (!p) return p;
    const std::size_t now = heap_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t seen = heap_peak.load();
    while (now > seen && !heap_peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

inline void uncounted(void* p) {
    if (p) heap_live.fetch_sub(malloc_usable_size(p));
}

}  // namespace detail

// The peak starts over from what is live now; returns that.
inline std::size_t restart_heap_peak() {
    const std::size_t now = heap_live.load();
    heap_peak.store(now);
    return now;
}

}  // namespace qm_tools

extern "C" {
void* malloc(std::size_t size) { return qm_tools::detail::counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return qm_tools::detail::counted(__libc_calloc(count, size)); }
void free(void* p) {
    qm_tools::detail::uncounted(p);
    __libc_free(p);
}
void* realloc(void* p, std::size_t size) {
    // A failed realloc keeps the old block, which stays counted.
    const std::size_t before = p ? malloc_usable_size(p) : 0;
    void* moved = __libc_realloc(p, size);
    if (!moved && size != 0) return nullptr;
    qm_tools::heap_live.fetch_sub(before);
    return qm_tools::detail::counted(moved);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return qm_tools::detail::counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) { return memalign(4096, size); }
void* pvalloc(std::size_t size) { return memalign(4096, (size + 4095) / 4096 * 4096); }
}
