#pragma once
// Counts the heap allocations of a whole program by replacing the global operator new. Include
// it in exactly ONE file of a program (a replacement is defined once per program), and only in
// programs of their own: every allocation of that program is counted.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace qm_tools {

// Allocations so far.
static std::atomic<long> allocations{0};

}  // namespace qm_tools

// The replacements pair malloc with free; the compiler cannot see that they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    qm_tools::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
