#pragma once

#include <juce_core/juce_core.h>

namespace qorv::test
{

/** How many values a generator seeded with seed has drawn to reach r's state; -1 beyond limit.
    Every draw of `juce::Random` (nextInt, nextFloat, nextBool) advances it by one step. */
inline int drawsTaken (juce::int64 seed, const juce::Random& r, int limit = 100000)
{
    juce::Random replay (seed);
    for (int n = 0; n <= limit; ++n)
    {
        if (replay.getSeed() == r.getSeed())
            return n;
        replay.nextInt();
    }
    return -1;
}

} // namespace qorv::test

namespace qorv::test
{

/** The n-th seed of a test's run of seeds. Small seeds make `juce::Random` start with small
    values (its first draws would all pick the first option), so the seeds are spread over the
    generator's 48 bits. */
inline juce::int64 testSeed (int n)
{
    return (juce::int64) (((juce::uint64) n * 0x9E3779B97F4A7C15ull) >> 16);
}

} // namespace qorv::test
