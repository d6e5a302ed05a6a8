#include "engine/space/LineNetwork.h"

#include "engine/space/Kinds.h"

#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::spaceParts
{

void anchorOscillators (LineOscillators& state) noexcept
{
    state.first = rotorAt (twoPi * state.phase);
    state.second = rotorAt (twoPi * state.phase * 1.53 + 1.1);
    state.countdown = lfoAnchorSamples;
}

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
        lfo.countdown = 0;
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

bool LineNetwork::stepModulation (double& s1, double& s2) noexcept
{
    // One sample of the size's glide and of the two line oscillators; true when the lines' delays
    // before modulation were worked out afresh.
    smoothedSize = follow (smoothedSize, sizeTarget, sizeGlide);
    const bool moved = smoothedSize != baseSize || kind != baseKind || sampleRate != baseRate;
    if (kind != baseKind || sampleRate != baseRate)
    {
        workOutLineBases();
    }
    else if (moved)
    {
        // Only the size glides (every sample while it does): the bases alone follow it, as
        // workOutLineBases works them out.
        baseSize = smoothedSize;
        const double scale = std::min (lineScaleBase + lineScaleRange * (double) smoothedSize, maxScale);
        for (size_t k = 0; k < numLines; ++k)
            lineBase[k] = spaceLineMs[k] * scale * lineSamplesPerMs;
    }
    stepOscillators (lfo, s1, s2);
    return moved;
}

void LineNetwork::stepOscillators (LineOscillators& state, double& s1, double& s2) const noexcept
{
    if (state.countdown <= 0 || state.phase != state.statePhase)
        anchorOscillators (state);
    s1 = state.first.sine;
    s2 = state.second.sine;
    const double nextPhase = wrapOnce (state.phase + lfoIncrement);
    if (nextPhase < state.phase)
        state.countdown = 0; // the second oscillator jumps where the phase wraps
    state.phase = state.statePhase = nextPhase;
    --state.countdown;
    state.first.turn (lfoTurn1);
    state.second.turn (lfoTurn2);
}

void LineNetwork::readFilling (int n, float (*o)[numLines], simd::Width width) noexcept
{
    // Here, beside the motion, because every sample steps it: a run where some line has not been
    // written round yet, whose slots written before the reset are silence.

    // Every line's delay for every sample of the run first.
    alignas (32) double d[maxRun][numLines];
    for (int t = 0; t < n; ++t)
    {
        double s1 = 0.0, s2 = 0.0;
        stepModulation (s1, s2);
        for (size_t k = 0; k < numLines; ++k)
            d[t][k] = std::clamp (lineBase[k] + lineSwing1[k] * s1 + lineSwing2[k] * s2, 2.0, lineLongest[k]);
    }

    // The reads, line by line. head - d is split into its whole samples and the part between two
    // slots, worked out from d alone: d less its whole number is exact, and so is 1 less that
    // part, so a read is the same wherever the write index stands.
    alignas (32) float r[maxRun][numLines];
    for (size_t k = 0; k < numLines; ++k)
    {
        const float* const slots = lines[k].samples();
        const int head0 = lines[k].writeIndex(); // the run never wraps it
        const int size = lines[k].length();
        const int fresh = lines[k].freshCount();
        for (int t = 0; t < n; ++t)
        {
            const int head = head0 + t;
            const int whole = (int) d[t][k];
            const double part = d[t][k] - (double) whole;
            const bool between = part > 0.0;
            int index = head - whole - (between ? 1 : 0);
            if (index < 0)
                index += size;
            const float frac = between ? (float) (1.0 - part) : 0.0f;
            const int next = index + 1 == size ? 0 : index + 1;
            float y0 = slots[index], y1 = slots[next];
            // Slots written before the reset are silence, as DelayLine::read hears them.
            const int heard = std::min (fresh + t, size);
            const int age0 = head - index < 0 ? head - index + size : head - index;
            const int age1 = head - next < 0 ? head - next + size : head - next;
            if (heard < size)
            {
                y0 = age0 > heard ? 0.0f : y0;
                y1 = age1 > heard ? 0.0f : y1;
            }
            r[t][k] = y0 + (y1 - y0) * frac;
        }
    }

    for (int t = 0; t < n; ++t)
        simd::atWidth (width, [&] (auto w) noexcept { dampLines<w> (*this, r[t], d[t], o[t]); });
}

} // namespace qorv::kyt::spaceParts
