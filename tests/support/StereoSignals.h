#pragma once

// Stereo test signals, shared by the unit tests and the host tests (which do not link the
// library). The right channel runs a quarter higher, so the two channels are told apart.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace qorv::test
{

inline juce::AudioBuffer<float> makeSine (int frames, double rate, double hz, float amplitude)
{
    juce::AudioBuffer<float> b (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (1.0 + 0.25 * c) * i / rate));
    return b;
}

inline juce::AudioBuffer<float> makeNoise (int frames, float amplitude, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

} // namespace qorv::test
