#include "engine/Engine.h"

#include <algorithm>

namespace qorv::kyt
{

Engine::Engine (const ParamVector& defaults) noexcept
    : params (defaults), mod (defaults)
{
    for (auto& p : uiPlayheads)
        p.store (-1.0f);
}

void Engine::prepare (double newSampleRate, int newMaxBlock)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    maxBlock = std::max (minBlock, newMaxBlock);
}

void Engine::reset() noexcept
{
    mod = params;
}

void Engine::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept
{
    // The sound stages arrive stage by stage; until then the engine passes its input through.
    if (outL != inL)
        std::copy (inL, inL + numSamples, outL);
    if (outR != inR)
        std::copy (inR, inR + numSamples, outR);
}

} // namespace qorv::kyt
