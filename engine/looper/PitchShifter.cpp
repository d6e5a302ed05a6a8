#include "engine/looper/PitchShifter.h"

#include <algorithm>

namespace qorv::kyt
{

void PitchShifter::prepare (double rate) noexcept
{
    window = std::max (64, (int) (0.05 * rate));
    twoOverWindow = 2.0 / window;
}

float PitchShifter::read (const LoopChannel& loop, double position, double direction) const noexcept
{
    float heard = 0.0f, same = 0.0f;
    readPair (loop, loop, position, direction, heard, same);
    return heard;
}

void PitchShifter::readPair (const LoopChannel& left, const LoopChannel& right, double position, double direction,
                             float& outLeft, float& outRight) const noexcept
{
    // The second head is half a window behind or ahead of the first, within the window.
    const double half = 0.5 * window;
    const double second = phase < half ? phase + half : phase - half;
    const auto point1 = left.pointAt (position - phase * direction);
    const auto point2 = left.pointAt (position - second * direction);
    const auto gain1 = (float) (1.0 - std::abs (phase * twoOverWindow - 1.0));
    outLeft = left.readAt (point1) * gain1 + left.readAt (point2) * (1.0f - gain1);
    outRight = right.readAt (point1) * gain1 + right.readAt (point2) * (1.0f - gain1);
}

} // namespace qorv::kyt
