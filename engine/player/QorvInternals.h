#pragma once

// What the memory qorv's files share and nobody else needs: the frame arithmetic and the limits
// its modes keep to.

#include "engine/player/MemoryQorv.h"
#include "engine/player/VoiceKernels.h"

#include <cstdint>

namespace qorv::kyt
{

namespace
{
    inline StereoFrame operator* (StereoFrame f, float g) noexcept
    {
        return { f.left * g, f.right * g };
    }

    inline StereoFrame& operator+= (StereoFrame& a, StereoFrame b) noexcept
    {
        a.left += b.left;
        a.right += b.right;
        return a;
    }

    constexpr double highestRate = 8.0;         // speed 2 at +24 semitones
    constexpr double longestWindowSeconds = 32.0;
    constexpr double windowShareOfMemory = 0.45;
    constexpr double shortestWindow = 64.0;     // frames
    constexpr double playableShareOfMemory = 0.97;
    constexpr double silentBelowRate = 0.08;    // REPEAT fades to silence below this rate
    constexpr double pulseFiresAboveSpeed = 0.05;
    constexpr int maxPulseSlots = 16;
} // namespace

} // namespace qorv::kyt
