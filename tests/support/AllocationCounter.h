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

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    bool wasCounting;
    std::size_t start;
    std::size_t outerLargest;
};

} // namespace qorv::test
