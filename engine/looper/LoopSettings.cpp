#include "engine/looper/LoopSettings.h"

#include "dsp/DspShared.h"
#include "model/ChoiceTables.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    /** For settings whose low end is far from neutral (pitch, the section): NaN and infinities
        read as `fallback`, where clampSetting would read NaN as the low end. */
    float clampOr (float value, float lo, float hi, float fallback) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, lo, hi) : fallback;
    }
} // namespace

LoopSettings loopSettingsFrom (const ParamVector& mod) noexcept
{
    LoopSettings s;
    s.level = clampSetting (mod[param::loopLevel], 0.0f, 1.0f);
    s.fade = clampSetting (mod[param::loopFade], 0.0f, 1.0f);
    s.speed = loopSpeedChoices[readInt (mod[param::loopSpeed], 0, numChoices (loopSpeedChoices) - 1)].value;
    s.reverse = readBool (mod[param::loopReverse]);
    s.sync = readBool (mod[param::loopSync]);
    s.bars = loopBarChoices[readInt (mod[param::loopBars], 0, numChoices (loopBarChoices) - 1)].value;
    s.pitch = clampOr (mod[param::loopPitch], -24.0f, 24.0f, 0.0f);
    s.stretch = readInt (mod[param::loopTempo], 0, 1) == 0;

    const double a = clampOr (mod[param::loopStart], -1.0f, 2.0f, 0.0f);
    const double b = clampOr (mod[param::loopEnd], -1.0f, 2.0f, 1.0f);
    s.sectionStart = std::min (a, b) < 0.0 ? 0.0 : std::min (0.99, std::min (a, b));
    s.sectionEnd = std::max (a, b) < s.sectionStart + 0.01 ? s.sectionStart + 0.01 : std::min (1.0, std::max (a, b));
    return s;
}

} // namespace qorv::kyt
