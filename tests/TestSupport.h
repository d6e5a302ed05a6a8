#pragma once

#include <juce_core/juce_core.h>

namespace qorv::test
{

/** Points HOME (and the XDG folders) at a new temporary folder for this process. */
void useTemporaryHome();

/** The Music folder under the temporary HOME. */
juce::File musicFolder();

/** Removes everything the previous test left in the temporary Music folder. */
void clearMusicFolder();

/** Counts the allocations through operator new made on this thread while it lives, to show that
    audio-thread code allocates nothing. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    long count() const;
};

} // namespace qorv::test
