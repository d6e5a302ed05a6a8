#include "engine/looper/PitchShifter.h"

#include <algorithm>

namespace qorv::kyt
{

void PitchShifter::prepare (double rate) noexcept
{
    window = std::max (64, (int) (0.05 * rate));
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
    const double w = window;
    const double second = floorMod (phase / w + 0.5, 1.0) * w;
    const auto point1 = left.pointAt (position - phase * direction);
    const auto point2 = left.pointAt (position - second * direction);
    const auto gain1 = (float) (1.0 - std::abs (2.0 * phase / w - 1.0));
    outLeft = left.readAt (point1) * gain1 + left.readAt (point2) * (1.0f - gain1);
    outRight = right.readAt (point1) * gain1 + right.readAt (point2) * (1.0f - gain1);
}

} // namespace qorv::kyt
