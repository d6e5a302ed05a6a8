/*
 * Decides whether each effect group is asleep, supplies fallback wake values and the parameters
 * that make up a group's sound, writes DIP sets into a vector and names a DIP's target. writeDips
 * first records which groups were asleep before any write. It then sets RAMP, the on flags and the
 * depths. For each asleep group that a new DIP needs, it applies the caller's wake pairs and, if
 * the group is still asleep, groupDefaults. The tables in groupDefaults and groupWakeParams are
 * indexed by the Group's integer value, so their row order has to follow that numbering.
 */
#include "content/DipWriter.h"

#include "dsp/DspShared.h"
#include "model/EffectType.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    // A level or mix at or below this is off.
    constexpr float silentLevel = 0.001f;

    constexpr int minShape = 1; // BOUNCE: RAMP is never OFF once DIPs are written
    constexpr int maxShape = 5; // RANDOM
    constexpr int maxRate = 10; // 16 BARS

    bool slotAsleep (const ParamVector& v, int typeIndex, int mixIndex) noexcept
    {
        // Awake needs both a type at or above 0.5 and a mix above silentLevel; a type that is set
        // with a mix of 0 is asleep.
        return ! (v[(size_t) typeIndex] >= 0.5f && v[(size_t) mixIndex] > silentLevel);
    }

    bool isValidParam (int index) noexcept
    {
        return index >= 0 && index < numParams;
    }

    void writePairs (ParamVector& values, const WakeList& pairs) noexcept
    {
        // Pairs are written in order, so a later pair for the same index wins. Bad indices and NaN
        // values are skipped without stopping the rest.
        for (const auto& [index, value] : pairs)
            if (isValidParam (index) && ! std::isnan (value))
                values[(size_t) index] = value;
    }
} // namespace

bool isAsleep (const ParamVector& v, Group group) noexcept
{
    switch (group)
    {
        case Group::Qorv:
            return v[param::qorvMode] < 0.5f;
        case Group::Color:
            return slotAsleep (v, param::colorType, param::colorMix);
        case Group::Motion:
            return slotAsleep (v, param::motionType, param::motionMix);
        case Group::Age:
            // The amounts are summed: wow 0.0005 plus loss 0.0008 gives 0.0013, which counts as
            // awake even though each alone is below silentLevel.
            return v[param::ageWow] + v[param::ageFlutter] + v[param::ageSaturate] + v[param::ageLoss]
                       + v[param::ageDropout]
                   <= silentLevel;
        case Group::Echo:
            return v[param::echoLevel] <= silentLevel;
        case Group::Space:
            return v[param::spaceLevel] <= silentLevel;
        case Group::Mix:
        case Group::Other:
            break;
    }
    // Mix and Other reach here, so they are never reported asleep and never need waking.
    return false;
}

const WakeList& groupDefaults (Group group)
{
    using namespace param;
    static const std::array<WakeList, numWakeableGroups> defaults {
        WakeList { { qorvMode, 1.0f }, { qorvLength, 10.0f }, { qorvMix, 0.5f } },                    // REPEAT, 1/2
        WakeList { { colorType, 14.0f }, { colorA, 0.5f }, { colorB, 0.4f }, { colorMix, 1.0f } },     // FILTER
        WakeList { { motionType, 4.0f }, { motionA, 0.3f }, { motionB, 0.5f }, { motionMix, 0.5f } }, // CHORUS
        WakeList { { ageWow, 0.15f }, { ageSaturate, 0.2f }, { ageLoss, 0.2f } },
        WakeList { { echoLevel, 0.25f }, { echoDiv, 6.0f } }, // 1/8D
        WakeList { { spaceLevel, 0.25f } },
    };
    // This empty list is returned for any group outside the table, so callers can write the result
    // without checking.
    static const WakeList none;

    const int g = (int) group;
    return g >= 0 && g < numWakeableGroups ? defaults[(size_t) g] : none;
}

const std::vector<int>& groupWakeParams (Group group)
{
    using namespace param;
    static const std::array<std::vector<int>, numWakeableGroups> params {
        std::vector<int> { qorvMode, qorvLength, qorvMix, qorvDensity, qorvSize, qorvBlur },
        std::vector<int> { colorType, colorA, colorB, colorMix },
        std::vector<int> { motionType, motionA, motionB, motionMix },
        std::vector<int> { ageWow, ageFlutter, ageSaturate, ageLoss, ageDropout },
        std::vector<int> { echoLevel, echoDiv, echoFeedback, echoTone },
        std::vector<int> { spaceLevel, spaceSize, spaceDecay },
    };
    static const std::vector<int> none;

    const int g = (int) group;
    return g >= 0 && g < numWakeableGroups ? params[(size_t) g] : none;
}

ParamVector writeDips (ParamVector values, int shape, int rate, const DipDepths& depths,
                       const std::function<WakeList (Group)>& wakeFor)
{
    // Sleep is judged on the values as they came in, before anything below wakes a group.
    std::array<bool, numWakeableGroups> wasAsleep {};
    for (int g = 0; g < numWakeableGroups; ++g)
        wasAsleep[(size_t) g] = isAsleep (values, (Group) g);

    // The shape is clamped up to 1, so a shape of 0 (OFF) becomes BOUNCE; a rate of 12 becomes 10.
    values[param::rampShape] = (float) std::clamp (shape, minShape, maxShape);
    values[param::rampRate] = (float) std::clamp (rate, 0, maxRate);

    std::array<bool, numWakeableGroups> touched {};
    for (int j = 0; j < param::numDips; ++j)
    {
        const float depth = depths[(size_t) j];
        // NaN and 0 both switch the DIP off, and its stored depth is then left alone.
        const bool on = ! std::isnan (depth) && depth != 0.0f;
        values[(size_t) param::dipOn (j)] = on ? 1.0f : 0.0f;
        if (! on)
            continue;

        values[(size_t) param::dipDepth (j)] = std::clamp (depth, -1.0f, 1.0f);
        const int g = (int) dipTargets[(size_t) j].group;
        // Groups numbered past the wake tables are never marked, so they are never woken.
        if (g < numWakeableGroups)
            touched[(size_t) g] = true;
    }

    for (int g = 0; g < numWakeableGroups; ++g)
    {
        // Only groups that a DIP now needs and that were asleep before the call are changed; a
        // group that was awake keeps every value.
        if (! touched[(size_t) g] || ! wasAsleep[(size_t) g])
            continue;

        const auto group = (Group) g;
        if (wakeFor)
            writePairs (values, wakeFor (group));
        // The group is checked again after the caller's pairs. For example, pairs that set
        // `color_type` to 14 but no mix leave COLOR asleep when `color_mix` is 0. The defaults
        // then write type, A, B and a mix of 1 over those pairs.
        if (isAsleep (values, group))
            writePairs (values, groupDefaults (group));
    }

    return values;
}

juce::String dipTargetName (const ParamVector& values, int j, juce::String* prefix)
{
    // The prefix is cleared first, so it stays empty for DIPs that keep their table name.
    if (prefix != nullptr)
        prefix->clear();

    const int dip = std::clamp (j, 0, param::numDips - 1);
    const auto group = dipTargets[(size_t) dip].group;
    // An out-of-range j always gets the clamped DIP's table name and no prefix, even when that DIP
    // targets COLOR or MOTION.
    if (dip != j || (group != Group::Color && group != Group::Motion))
        return dipTargetNames[(size_t) dip];

    const bool color = group == Group::Color;
    if (prefix != nullptr)
        *prefix = color ? "COLOR" : "MOTION";

    const int target = dipTargets[(size_t) dip].param;
    // Knob 0 is the A parameter; any other parameter in the slot is knob 1.
    const int knob = target == param::colorA || target == param::motionA ? 0 : 1;
    const float typeValue = values[color ? param::colorType : param::motionType];
    // A NaN or infinite type reads as 0 (OFF). The clamp keeps the value small before lround, and
    // 13.6 reads as type 14.
    const long type = std::isfinite (typeValue) ? std::lround (std::clamp (typeValue, -1.0f, 1000.0f)) : 0;

    // A slot that is OFF, or holds a negative type, keeps the DIP's table name.
    if (type < 1)
        return dipTargetNames[(size_t) dip];

    // Types beyond the knob table read as OFF there, whose knobs are "A" and "B".
    return effectKnobName ((int) type, knob);
}

} // namespace qorv::kyt
