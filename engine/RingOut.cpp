/*
 * Works out, at a sample rate, the one-pole step of the level glide and the lengths of the input
 * and kind fades, and clamps the level glide's target.
 */
#include "engine/RingOut.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"

namespace qorv::kyt
{

void LevelGlide::prepare (double seconds, double sampleRate) noexcept
{
    coef = smoothingCoef (seconds, sampleRate);
}

void LevelGlide::aimAt (float settingsLevel, float maxLevel) noexcept
{
    level.target = clampSetting (settingsLevel, 0.0f, maxLevel);
    if (level.target < 1.0e-9f)
        level.target = 0.0f;
}

void RingOut::prepare (double fadeSeconds, double levelSeconds, double sampleRate) noexcept
{
    RingOutCore::prepare (fadeSeconds, sampleRate);
    // The kind's fade uses the same fadeSeconds as the input fade.
    kind.fade.prepare (fadeSeconds, sampleRate);
    level.prepare (levelSeconds, sampleRate);
}

} // namespace qorv::kyt
