/*
 * Sizes the sweep window from the sample rate, and reads a single channel by passing it as both
 * sides of readPair.
 */
#include "engine/looper/PitchShifter.h"

#include <algorithm>

namespace qorv::kyt
{

void PitchShifter::prepare (double rate) noexcept
{
    // At 48000 Hz this gives 2400 frames; below 1280 Hz the floor of 64 frames holds.
    window = std::max (64, (int) (0.05 * rate));
    twoOverWindow = 2.0 / window;
}

float PitchShifter::read (const LoopChannel& loop, double position, double direction) const noexcept
{
    float heard = 0.0f, same = 0.0f;
    // The second output only receives the duplicate channel's value and is discarded.
    readPair (loop, loop, position, direction, heard, same);
    return heard;
}

} // namespace qorv::kyt
