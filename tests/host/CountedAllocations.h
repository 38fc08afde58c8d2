// Counts heap allocations made while an instance is alive, in this executable and in the plug-in
// libraries it loads (they resolve operator new to this executable's replacement), keeps count of
// those not freed yet, and can make one of them fail as if memory ran out. An executable that
// uses it compiles tests/host/CountedAllocations.cpp, which replaces the global operator new and
// delete, into itself.
#pragma once

namespace kestrune::testhost {

class CountedAllocations {
public:
    CountedAllocations();
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;

    long count() const;
    // Allocations made while counting and not freed yet.
    long live() const;
    // The allocation after the next `allowed` ones fails (operator new throws std::bad_alloc,
    // the nothrow form answers null); later ones succeed again. Negative: none fails.
    void failAfter(long allowed);
    // True once the allocation chosen by failAfter has failed.
    bool failed() const;
};

} // namespace kestrune::testhost
