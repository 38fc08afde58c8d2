/*
 * Replaces the global operator new and delete so that, while a CountedAllocations instance has
 * counting switched on, every allocation gets a number, blocks not yet freed are tracked, and the
 * allocation with a chosen number fails. Each block carries a header whose mark records whether it
 * was counted. Because of that mark, release lowers the live count only for counted blocks,
 * whenever they are freed. The class's methods only reset, arm and read the shared atomic
 * counters.
 */
#include "tests/host/CountedAllocations.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The replacements pair malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};
std::atomic<long> liveCount{0};
std::atomic<long> failAt{-1}; // the index of the counted allocation that fails
std::atomic<bool> failureHappened{false};

// Each block carries a header that says whether it was counted, so that its release is too.
constexpr std::size_t headerBytes = 16;
constexpr std::uint32_t countedMark = 0x436F756E;
constexpr std::uint32_t plainMark = 0x506C616E;

void* allocate(std::size_t size) {
    bool counted = countingAllocations.load(std::memory_order_relaxed);
    if (counted) {
        // The allocation chosen to fail still takes an index, so count() includes it.
        long index = allocationCount.fetch_add(1, std::memory_order_relaxed);
        if (index == failAt.load(std::memory_order_relaxed)) {
            failureHappened = true;
            return nullptr;
        }
    }
    // A size of 0 becomes 1 byte, so each zero-size request still gets its own block.
    auto* block = static_cast<unsigned char*>(std::malloc(headerBytes + (size == 0 ? 1 : size)));
    if (!block) {
        return nullptr;
    }
    const std::uint32_t mark = counted ? countedMark : plainMark;
    std::memcpy(block, &mark, sizeof mark);
    if (counted) {
        liveCount.fetch_add(1, std::memory_order_relaxed);
    }
    // The header is 16 bytes, so the pointer handed out keeps malloc's alignment up to 16.
    return block + headerBytes;
}

void release(void* p) {
    if (!p) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(p) - headerBytes;
    std::uint32_t mark = 0;
    std::memcpy(&mark, block, sizeof mark);
    if (mark == countedMark) {
        liveCount.fetch_sub(1, std::memory_order_relaxed);
    }
    std::free(block);
}

} // namespace

// Throws both for the chosen failure and when malloc itself fails; the nothrow forms return null
// in both cases.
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

namespace kestrune::testhost {

CountedAllocations::CountedAllocations() {
    allocationCount = 0;
    liveCount = 0;
    failAt = -1;
    failureHappened = false;
    countingAllocations = true;
}

CountedAllocations::~CountedAllocations() {
    countingAllocations = false;
    failAt = -1;
}

long CountedAllocations::count() const {
    return allocationCount.load();
}

long CountedAllocations::live() const {
    return liveCount.load();
}

// Example: with count() at 10, failAfter(3) arms index 13, so three more allocations succeed and
// the fourth fails.
void CountedAllocations::failAfter(long allowed) {
    failureHappened = false;
    failAt = allowed < 0 ? -1 : allocationCount.load() + allowed;
}

bool CountedAllocations::failed() const {
    return failureHappened.load();
}

} // namespace kestrune::testhost
