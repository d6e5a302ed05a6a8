#pragma once

// Work run on a thread with a stack of a chosen size, as a host runs the plug-in on threads of
// its own (some with a small stack), and how much of that stack the work took. Header only: the
// unit tests and the host tests use it.

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qorv::test
{

/** Runs work on a new thread whose stack is stackBytes long, with a guard page below it (work
    that needs more crashes there, as it would on a host's thread), and waits for it. Returns the
    most of the stack the work used, in bytes (to the word: the stack's pages start as zeros and
    are read from the lowest the thread was given memory for), or 0 when the thread could not be
    made. */
inline size_t runOnStackOf (size_t stackBytes, const std::function<void()>& work)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    stackBytes = (stackBytes + page - 1) / page * page;
    void* mapping = mmap (nullptr, stackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return 0;
    mprotect (mapping, page, PROT_NONE);
    auto* stack = static_cast<std::uint8_t*> (mapping) + page;

    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstack (&attributes, stack, stackBytes);
    pthread_t thread;
    const auto run = [] (void* w) -> void*
    {
        (*static_cast<const std::function<void()>*> (w))();
        return nullptr;
    };
    const bool started = pthread_create (&thread, &attributes, run, const_cast<std::function<void()>*> (&work)) == 0;
    pthread_attr_destroy (&attributes);
    size_t used = 0;
    if (started)
    {
        pthread_join (thread, nullptr);

        // Pages the thread never wrote were never given memory: start at the lowest it was given.
        std::vector<unsigned char> resident (stackBytes / page);
        size_t untouched = 0;
        if (mincore (stack, stackBytes, resident.data()) == 0)
            while (untouched < resident.size() && (resident[untouched] & 1) == 0)
                ++untouched;
        untouched *= page / 8;

        const auto* words = reinterpret_cast<const std::uint64_t*> (stack);
        while (untouched < stackBytes / 8 && words[untouched] == 0)
            ++untouched;
        used = stackBytes - untouched * 8;
    }
    munmap (mapping, stackBytes + page);
    return used;
}

} // namespace qorv::test
