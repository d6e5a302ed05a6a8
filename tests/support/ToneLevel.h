#pragma once

// The amplitude of one frequency in a stretch of a signal, by Goertzel: a sine of amplitude 1
// whose frequency falls on a whole number of cycles of the stretch reads 1.

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qorv::test
{

inline double toneAmplitude (const float* x, std::size_t count, double hz, double rate)
{
    const double coef = 2.0 * std::cos (2.0 * 3.14159265358979323846 * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double s0 = (double) x[i] + coef * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coef * s1 * s2;
    return 2.0 * std::sqrt (std::max (0.0, power)) / (double) count;
}

inline double decibels (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-30));
}

} // namespace qorv::test
