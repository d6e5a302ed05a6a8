/*
 * Turns the spec table into a cached table of ranges and skews, and maps plain values to and from
 * 0..1 through it. buildRanges works out each skew and its inverse once. paramRanges keeps the
 * result in a static that is built on the first call. normaliseParam and denormaliseParam clamp
 * the index and then use that table.
 */
#include "model/ParamMaths.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    bool hasSkewCentre (const ParamSpec& e) noexcept
    {
        return e.minValue < e.centre && e.centre < e.maxValue;
    }

    using RangeTable = std::array<ParamRange, numParams>;

    RangeTable buildRanges()
    {
        RangeTable table;
        const auto& specs = paramSpecs();
        for (int i = 0; i < numParams; ++i)
        {
            const auto& e = specs[(size_t) i];
            auto& r = table[(size_t) i];
            r.minValue = e.minValue;
            r.maxValue = e.maxValue;
            r.skew = paramSkew (e);
            r.inverseSkew = 1.0f / r.skew;
        }
        return table;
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
    // A centre on or outside the range means no skew, which also keeps the log below away from a
    // zero or negative ratio.
    if (! hasSkewCentre (e))
        return 1.0f;

    // Example: cutoff is 20..20000 with centre 800, so log(780 / 19980) ≈ -3.243 and the skew is
    // -0.693 / -3.243 ≈ 0.214; then 0.039^0.214 ≈ 0.5, and the centre lands mid-knob.
    const float logRatio = std::log ((e.centre - e.minValue) / (e.maxValue - e.minValue));
    return (float) (std::log (0.5) / (double) logRatio);
}

const ParamRange* paramRanges() noexcept
{
    static const RangeTable table = buildRanges();
    return table.data();
}

float normaliseParam (int index, float v) noexcept
{
    return paramRanges()[std::clamp (index, 0, numParams - 1)].normalise (v);
}

float denormaliseParam (int index, float t) noexcept
{
    return paramRanges()[std::clamp (index, 0, numParams - 1)].denormalise (t);
}

} // namespace qorv::kyt
