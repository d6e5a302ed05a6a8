#pragma once

// The power of one frequency in a signal, for tests that measure pitch and level. Plain C++.

#include <cmath>
#include <vector>

namespace qorv::test
{

inline double goertzelPower (const std::vector<float>& x, double hz, double rate)
{
    const double coeff = 2.0 * std::cos (6.283185307179586 * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (const float v : x)
    {
        const double s = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

} // namespace qorv::test
