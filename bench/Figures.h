#pragma once

// Small helpers the benchmark's parts share for turning measurements into figures.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qorv::bench
{

/** The median of some values; -1 when there are none. */
inline double median (std::vector<double> values)
{
    if (values.empty())
        return -1.0;
    std::sort (values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 == 1 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

/** "48 kHz". */
inline std::string rateText (double rate)
{
    return std::to_string ((int) std::lround (rate / 1000.0)) + " kHz";
}

} // namespace qorv::bench
