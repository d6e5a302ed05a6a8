#include "model/ParamMaths.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    const ParamSpec& specAt (int index) noexcept
    {
        const auto& specs = paramSpecs();
        return specs[(size_t) std::clamp (index, 0, numParams - 1)];
    }

    bool hasSkewCentre (const ParamSpec& e) noexcept
    {
        return e.minValue < e.centre && e.centre < e.maxValue;
    }
} // namespace

void paramDefaults (float* values) noexcept
{
    const auto& specs = paramSpecs();
    for (int i = 0; i < numParams; ++i)
        values[i] = specs[(size_t) i].defaultValue;
}

ParamVector paramDefaults() noexcept
{
    ParamVector values {};
    paramDefaults (values.data());
    return values;
}

float paramSkew (const ParamSpec& e) noexcept
{
    if (! hasSkewCentre (e))
        return 1.0f;

    const float logRatio = std::log ((e.centre - e.minValue) / (e.maxValue - e.minValue));
    return (float) (std::log (0.5) / (double) logRatio);
}

float normaliseParam (int index, float v) noexcept
{
    const auto& e = specAt (index);
    float t = (v - e.minValue) / (e.maxValue - e.minValue);
    t = std::clamp (t, 0.0f, 1.0f);

    const float s = paramSkew (e);
    if (s != 1.0f)
        t = std::pow (t, s);

    return t;
}

float denormaliseParam (int index, float t) noexcept
{
    const auto& e = specAt (index);
    t = std::clamp (t, 0.0f, 1.0f);

    const float s = paramSkew (e);
    if (s != 1.0f)
        t = std::pow (t, 1.0f / s);

    return (e.maxValue - e.minValue) * t + e.minValue;
}

} // namespace qorv::kyt
