#pragma once

// Stereo signals for the tests of the block units (ECHO, SPACE): plain vectors, no framework.

#include <algorithm>
#include <random>
#include <vector>

namespace qorv::test
{

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

/** n samples whose first `burst` are uniform noise of the given gain, the rest silence. */
inline Stereo noise (size_t n, size_t burst, float gain, unsigned seed = 1)
{
    Stereo s (n);
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-gain, gain);
    for (size_t i = 0; i < burst && i < n; ++i)
    {
        s.left[i] = uniform (generator);
        s.right[i] = uniform (generator);
    }
    return s;
}

/** Runs the whole input through a block unit in chunks of `chunk` samples, as the engine does;
    the unit adds into outputs that start silent. */
template <typename Unit, typename Settings>
Stereo runInChunks (Unit& unit, const Stereo& input, const Settings& settings, int chunk = 32)
{
    Stereo out (input.size());
    for (size_t start = 0; start < input.size(); start += (size_t) chunk)
    {
        const int count = (int) std::min ((size_t) chunk, input.size() - start);
        unit.setSettings (settings);
        unit.process (input.left.data() + start, input.right.data() + start, out.left.data() + start,
                      out.right.data() + start, count);
    }
    return out;
}

} // namespace qorv::test
