#include "engine/space/LineNetwork.h"

#include "engine/space/Kinds.h"

#include "dsp/Constants.h"
#include "dsp/DspShared.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::spaceParts
{

void LineNetwork::prepare (double rate)
{
    for (size_t k = 0; k < lines.size(); ++k)
        lines[k].prepare ((int) ((size_t) (spaceLineMs[k] * maxScale * rate / 1000.0) + 64));
}

void LineNetwork::clear() noexcept
{
    for (auto& line : lines)
        line.reset();
    dampState.fill (0.0f);
    lfo.phase = 0.0;
}

void LineNetwork::turnOscillators() noexcept
{
    if (lfoIncrement != lfoTurnFor)
    {
        lfoTurnFor = lfoIncrement;
        lfoTurn1 = rotorAt (twoPi * lfoIncrement);
        lfoTurn2 = rotorAt (twoPi * lfoIncrement * 1.53);
        lfo.sines.anchorNext();
    }
}

int LineNetwork::runLength (int wanted) const noexcept
{
    // The shortest delay the run can reach: the first line (the shortest) at the smaller of the
    // size now and the size it glides to, swung as far as any line swings, and never below the
    // clamp of 2. A run shorter than it by 2 reads only samples written before the run.
    const auto& profile = spaceKindProfiles[(size_t) kind];
    const double size = (double) std::min (smoothedSize, sizeTarget);
    const double scale = std::min (profile.scaleBase + profile.scaleRange * size, maxScale);
    const double swing = (double) profile.modulation * 1.2; // CLOUD swings a line by 1.16 at most
    const double shortest = std::max (2.0, spaceLineMs[0] * scale * sampleRate / 1000.0 - swing);
    int n = std::clamp ((int) shortest - 2, 1, std::min (wanted, maxRun));

    // Nor does a line's write index wrap within the run: the run's writes are then one stretch.
    for (const auto& line : lines)
        n = std::min (n, line.length() - line.writeIndex());
    return n;
}

void LineNetwork::workOutLineBases() noexcept
{
    // The lines' delays before modulation and their swings follow the size, the kind and the
    // rate only; a settled size keeps them.
    const auto& profile = spaceKindProfiles[(size_t) kind];
    const bool cloud = kind == (int) SpaceKind::cloud;
    const double samplesPerMs = sampleRate / 1000.0;
    const auto modulation = (double) profile.modulation;
    baseSize = smoothedSize;
    baseKind = kind;
    baseRate = sampleRate;
    lineScaleBase = profile.scaleBase;
    lineScaleRange = profile.scaleRange;
    lineSamplesPerMs = samplesPerMs;
    const double scale = std::min (profile.scaleBase + profile.scaleRange * (double) smoothedSize, maxScale);
    swingingLines = 0;
    for (size_t k = 0; k < numLines; ++k)
    {
        lineBase[k] = spaceLineMs[k] * scale * samplesPerMs;
        lineLongest[k] = (double) lines[k].length() - 4.0;
        // In CLOUD every line moves, the odd ones with the first oscillator and the even ones
        // with the second; otherwise only firstSwingingLine (the first) and secondSwingingLine
        // (the second). A swing of 0 adds exactly nothing.
        lineSwing1[k] = lineSwing2[k] = 0.0;
        if (cloud)
            ((k & 1) != 0 ? lineSwing1 : lineSwing2)[k] = (0.6 + 0.08 * (double) k) * modulation;
        else if (k == (size_t) firstSwingingLine)
            lineSwing1[k] = modulation;
        else if (k == (size_t) secondSwingingLine)
            lineSwing2[k] = modulation;
        swingingLines += lineSwing1[k] != 0.0 || lineSwing2[k] != 0.0 ? 1 : 0;
        lineSamples[k] = spaceLineMs[k] * samplesPerMs;
        lineReach[k] = std::abs (lineSwing1[k]) + std::abs (lineSwing2[k]) + 2.0;
    }
}

} // namespace qorv::kyt::spaceParts
