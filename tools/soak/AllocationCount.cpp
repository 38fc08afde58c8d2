// Counts the heap blocks obtained with operator new and not yet given back, in the soak and in
// the plug-ins it loads (they resolve operator new to this executable's replacement).
#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<long> liveBlocks{0};

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p) {
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return p;
}

void release(void* p) {
    if (p) {
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
        std::free(p);
    }
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace kestrune::soak {

long liveHeapBlocks() {
    return liveBlocks.load(std::memory_order_relaxed);
}

} // namespace kestrune::soak
