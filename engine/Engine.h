#pragma once

#include "core/ParamSpec.h"

#include <atomic>
#include <cstdint>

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

    // What the editor polls. The audio thread stores with relaxed order: each value stands on
    // its own and a display that is one block late is fine. The editor only loads them.
    static constexpr int numUiPlayheads = 16;
    std::atomic<float> uiPlayheads[numUiPlayheads];   // read heads as fractions of the memory; -1 unused
    std::atomic<float> uiNow { 0.0f };                 // "now" of the read memory, as a fraction
    std::atomic<float> uiWindowStart { -1.0f };        // REPEAT window start as a fraction; -1 while OFF
    std::atomic<float> uiWindowLength { 0.0f };
    std::atomic<float> uiRamp { -1.0f };               // RAMP output; -1 while RAMP is OFF
    std::atomic<float> uiInMeter { 0.0f };             // peak meters with a 0.85 fall per sub-block
    std::atomic<float> uiOutMeter { 0.0f };
    std::atomic<float> uiStepValue { 0.0f };
    std::atomic<int> uiStepIndex { 0 };
    std::atomic<double> uiBpm { 120.0 };
    std::atomic<float> uiEnvLevel { 0.0f };
    std::atomic<bool> uiEnvOpen { false };
    std::atomic<bool> uiHostPosition { false };
    std::atomic<bool> uiCapture { false };
    std::atomic<bool> uiReadingOther { false };
    std::atomic<int> uiSourceBar { 0 };
    std::atomic<int> uiSongBarStatus { 0 };
};

} // namespace qorv::kyt
