#pragma once

// The level of one frequency in a signal, by Goertzel: its power, and its amplitude (a sine of
// amplitude 1 whose frequency falls on a whole number of cycles of the stretch reads 1). Plain
// C++, for the tests of every layer.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qorv::test
{

/** The Goertzel power of hz in count samples of x. */
inline double goertzelPower (const float* x, std::size_t count, double hz, double rate)
{
    const double coeff = 2.0 * std::cos (6.283185307179586 * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double s = (double) x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

inline double goertzelPower (const std::vector<float>& x, double hz, double rate)
{
    return goertzelPower (x.data(), x.size(), hz, rate);
}

/** The amplitude of hz in count samples of x. */
inline double toneAmplitude (const float* x, std::size_t count, double hz, double rate)
{
    return 2.0 * std::sqrt (std::max (0.0, goertzelPower (x, count, hz, rate))) / (double) count;
}

/** A ratio of amplitudes in dB; silence reads -600 dB, never minus infinity. */
inline double decibels (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-30));
}

} // namespace qorv::test
