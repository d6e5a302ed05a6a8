#include "engine/player/VoicePool.h"

#include "dsp/Constants.h"

namespace qorv::kyt
{

void VoicePool::startVoice (double from, double frameStep, int samples, float pan, Shape window) noexcept
{
    int chosen = -1;
    for (int v = 0; v < numVoices; ++v)
        if ((activeMask & (1u << v)) == 0)
        {
            chosen = v;
            break;
        }
    if (chosen < 0)
    {
        // All sound: the one that started first is the oldest. Cut off in the middle of its
        // window it would click, so it leaves while the new grain fades in.
        chosen = 0;
        for (int v = 0; v < numVoices; ++v)
            if (start[v] < start[chosen])
                chosen = v;
        leave (chosen);
    }

    const int v = chosen;
    position[v] = from;
    increment[v] = frameStep;
    length[v] = std::max (16, samples);
    age[v] = 0;
    start[v] = tick;
    nextEnd = std::min (nextEnd, tick + length[v] - 1);
    gains[2 * v] = std::min (1.0f, 1.0f - pan);
    gains[2 * v + 1] = std::min (1.0f, 1.0f + pan);
    playGainL[v] = gains[2 * v] * playScale;
    playGainR[v] = gains[2 * v + 1] * playScale;
    step[v] = frameStep;
    shape[v] = window;
    activeMask |= 1u << v;
    if (window == hann)
    {
        trapezoidMask &= ~(1u << v);
        startWindow (v, tick, 0.0, twoPi / length[v]);
    }
    else
    {
        trapezoidMask |= 1u << v;
        // A trapezoid has no window to turn: the rotation leaves it standing.
        dropAnchors (v);
        windowCos[v] = 1.0f;
        windowSin[v] = 0.0f;
        stepCos[v] = 1.0f;
        stepSin[v] = 0.0f;
    }
}

void VoicePool::leave (int v) noexcept
{
    int lane = -1;
    for (int k = numVoices; k < numLanes && lane < 0; ++k)
        if ((activeMask & (1u << k)) == 0)
            lane = k;
    if (lane < 0)
    {
        // All lanes busy (more take-overs within a fade than grains can come): the one that
        // ends first, by then all but silent, gives way.
        lane = numVoices;
        for (int k = numVoices + 1; k < numLanes; ++k)
            if (start[k] + length[k] < start[lane] + length[lane])
                lane = k;
    }

    copyVoice (v, lane);
    fadeOut (lane, leaveSamples);
}

void VoicePool::fadeOut (int v, int samples) noexcept
{
    const std::int64_t played = tick - start[v];
    if (length[v] - played <= samples)
        return; // it has faded out by then anyway

    // The envelope's level now goes into the gains, and the envelope becomes the falling half of
    // a Hann window `samples` long, whatever the voice's shape: from where it stands down to 0
    // along an S-curve that sets off level. A fade that set off at a slope would turn the sound
    // at a corner, and over a few milliseconds that corner is heard as a click. Where it stands
    // is what its window plays in this sample, its own or the fall of an earlier fade.
    const float level = shape[v] == hann ? 0.5f - 0.5f * windowCos[v] : trapezoidEnvelope (v);
    gains[2 * v] *= level;
    gains[2 * v + 1] *= level;
    playGainL[v] *= level;
    playGainR[v] *= level;

    // It keeps its start: a take-over still finds the voice that began first.
    length[v] = (int) played + samples + 1;
    shape[v] = hann;
    trapezoidMask &= ~(1u << v);
    startWindow (v, tick, pi, -pi / samples);
    nextEnd = std::min (nextEnd, tick + samples);
}

} // namespace qorv::kyt
