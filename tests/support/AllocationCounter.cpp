/*
 * Replaces the global new and delete operators so that a thread can count its own heap
 * allocations. Every form of new goes through allocate, which updates thread-local counters while
 * counting is on. If onlyWithin set a code range, it counts only when the backtrace passes through
 * that range. It then takes memory from malloc, or from posix_memalign for large alignments.
 * ScopedAllocationCount saves the thread's counting state when built and restores it when
 * destroyed, so counters nest.
 */
#include "AllocationCounter.h"

#include <execinfo.h>

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;
    thread_local std::size_t largestAllocation = 0;
    // When set, only allocations with a return address in this range on the stack count.
    thread_local const void* stackBegin = nullptr;
    thread_local const void* stackEnd = nullptr;

    // Only the innermost 128 frames are searched, so a range that lies deeper on the stack does
    // not count.
    bool stackPassesThrough (const void* begin, const void* end)
    {
        void* frames[128];
        const int n = backtrace (frames, 128);
        for (int i = 0; i < n; ++i)
            if (frames[i] >= begin && frames[i] < end)
                return true;
        return false;
    }

    void* allocate (std::size_t size, std::size_t alignment = 0)
    {
        if (counting && (stackBegin == nullptr || stackPassesThrough (stackBegin, stackEnd)))
        {
            ++allocations;
            // The count is taken before memory is sought, so a request that then fails and throws
            // bad_alloc is still counted.
            largestAllocation = size > largestAllocation ? size : largestAllocation;
        }

        // malloc (0) may return null, which would make new (0) throw; asking for one byte gives a
        // distinct pointer.
        if (size == 0)
            size = 1;

        void* p = nullptr;
        // malloc already meets any alignment up to max_align_t, so only stricter ones need
        // posix_memalign.
        if (alignment > alignof (std::max_align_t))
        {
            if (posix_memalign (&p, alignment, size) != 0)
                p = nullptr;
        }
        else
        {
            p = std::malloc (size);
        }
        return p;
    }

    void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
    {
        if (void* p = allocate (size, alignment))
            return p;
        throw std::bad_alloc();
    }
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
// Every delete form frees with free, which releases memory from both malloc and posix_memalign.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace qorv::test
{

ScopedAllocationCount::ScopedAllocationCount()
    : wasCounting (counting), start (allocations), outerLargest (largestAllocation), outerBegin (stackBegin), outerEnd (stackEnd)
{
    counting = true;
    // A nested counter starts its own largest at zero; its destructor folds the outer value back
    // in: outer 64, inner 32, outer then reads 64.
    largestAllocation = 0;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting = wasCounting;
    stackBegin = outerBegin;
    stackEnd = outerEnd;
    largestAllocation = outerLargest > largestAllocation ? outerLargest : largestAllocation;
}

std::size_t ScopedAllocationCount::count() const
{
    // The counter is never reset, so this difference cannot underflow.
    return allocations - start;
}

std::size_t ScopedAllocationCount::largest() const
{
    return largestAllocation;
}

void ScopedAllocationCount::onlyWithin (const void* begin, const void* end)
{
    // The first backtrace loads the unwinder, which allocates; it happens here, uncounted.
    const bool was = counting;
    counting = false;
    void* frames[4];
    backtrace (frames, 4);
    counting = was;

    stackBegin = begin;
    stackEnd = end;
}

} // namespace qorv::test
