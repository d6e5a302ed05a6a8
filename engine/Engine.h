#pragma once

#include "core/ParamSpec.h"

namespace qorv::kyt
{

/** The DSP state of one instance. It knows nothing of the processor or the framework: it takes
    plain parameter values and sample buffers. Sized in prepare, allocation-free in process. */
class Engine
{
public:
    explicit Engine (const ParamVector& defaults) noexcept;

    static constexpr double defaultSampleRate = 48000.0;
    static constexpr int defaultMaxBlock = 512;
    static constexpr int minBlock = 32;

    /** Sizes everything for a rate and a largest block; message side, audio stopped. */
    void prepare (double newSampleRate, int newMaxBlock);

    /** Clears every running state. */
    void reset() noexcept;

    /** Renders numSamples frames from the two input channels into the two outputs. The input
        and output may be the same buffers. */
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;

    double sampleRate = defaultSampleRate;
    int maxBlock = defaultMaxBlock;

    /** The block's plain parameter values, and their modulated copy. */
    ParamVector params {};
    ParamVector mod {};
};

} // namespace qorv::kyt
