#pragma once

#include <cstddef>

namespace qorv::test
{

/** Counts the heap allocations the current thread makes while it lives. The test program
    replaces the global operator new to make this possible. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    std::size_t count() const;

    /** The largest single allocation, in bytes, made while this counter lived. */
    std::size_t largest() const;

    /** From now on (for this thread, while this counter lives) counts only allocations made
        while code in [begin, end) is on the call stack: a library's own allocations, without
        those of its caller. */
    void onlyWithin (const void* begin, const void* end);

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    bool wasCounting;
    std::size_t start;
    std::size_t outerLargest;
    const void* outerBegin;
    const void* outerEnd;
};

} // namespace qorv::test
