#include "TestSupport.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingAllocations = false;
thread_local long allocationsCounted = 0;
} // namespace

// Every operator new of the test program goes through here (array and nothrow forms call it);
// the default operator delete frees with std::free.
void* operator new (std::size_t size)
{
    if (countingAllocations)
        ++allocationsCounted;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

namespace qorv::test
{

void useTemporaryHome()
{
    char pattern[] = "/tmp/qorv-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        std::abort();

    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);
    unsetenv ("XDG_MUSIC_DIR");
}

juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

void clearMusicFolder()
{
    musicFolder().deleteRecursively();
    musicFolder().createDirectory();
}

AllocationCounter::AllocationCounter()
{
    allocationsCounted = 0;
    countingAllocations = true;
}

AllocationCounter::~AllocationCounter()
{
    countingAllocations = false;
}

long AllocationCounter::count() const
{
    return allocationsCounted;
}

} // namespace qorv::test
