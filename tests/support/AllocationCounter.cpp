#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;
    thread_local std::size_t largestAllocation = 0;

    void* allocate (std::size_t size, std::size_t alignment = 0)
    {
        if (counting)
        {
            ++allocations;
            largestAllocation = size > largestAllocation ? size : largestAllocation;
        }

        if (size == 0)
            size = 1;

        void* p = nullptr;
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
    : wasCounting (counting), start (allocations), outerLargest (largestAllocation)
{
    counting = true;
    largestAllocation = 0;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting = wasCounting;
    largestAllocation = outerLargest > largestAllocation ? outerLargest : largestAllocation;
}

std::size_t ScopedAllocationCount::count() const
{
    return allocations - start;
}

std::size_t ScopedAllocationCount::largest() const
{
    return largestAllocation;
}

} // namespace qorv::test
