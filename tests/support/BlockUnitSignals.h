#pragma once

// Stereo signals for the tests of the block units (ECHO, SPACE): plain vectors, no framework.

#include <algorithm>
#include <utility>
#include <cmath>
#include <limits>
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

/** The input as a unit hears it while its input fades out: each sample times the fade's next gain. */
template <typename Fade>
Stereo fadingOut (Stereo input, Fade& fade)
{
    for (size_t n = 0; n < input.size(); ++n)
    {
        const float gain = fade.next (false);
        input.left[n] *= gain;
        input.right[n] *= gain;
    }
    return input;
}

/** Runs a unit that is no longer fed in chunks of 32 until it empties itself. Returns what came
    out and the sample after the chunk in which it emptied itself (0 if it never did). */
template <typename Unit, typename Settings>
std::pair<Stereo, size_t> runUnfedUntilEmpty (Unit& unit, const Stereo& input, const Settings& settings)
{
    unit.feed (false);
    Stereo out (input.size());
    for (size_t start = 0; start + 32 <= input.size(); start += 32)
    {
        unit.setSettings (settings);
        unit.process (input.left.data() + start, input.right.data() + start, out.left.data() + start,
                      out.right.data() + start, 32);
        if (! unit.holdsSound())
            return { out, start + 32 };
    }
    return { out, 0 };
}

/** Runs the whole input through a unit in calls of the lengths callLength (call) gives (cut short
    at the end), each after setUp (call, start) has set the unit up: the output, left then right. */
template <typename Unit, typename CallLength, typename SetUp>
std::vector<float> runInCallsOf (Unit& unit, const Stereo& input, CallLength callLength, SetUp setUp)
{
    Stereo out (input.size());
    int call = 0;
    for (size_t start = 0; start < input.size(); ++call)
    {
        const size_t count = std::min (input.size() - start, (size_t) callLength (call));
        setUp (call, start);
        unit.process (input.left.data() + start, input.right.data() + start, out.left.data() + start,
                      out.right.data() + start, (int) count);
        start += count;
    }
    std::vector<float> both (out.left);
    both.insert (both.end(), out.right.begin(), out.right.end());
    return both;
}

/** The samples of s from first on. */
inline Stereo tailFrom (const Stereo& s, size_t first)
{
    Stereo tail (s.size() - std::min (first, s.size()));
    std::copy (s.left.end() - (long) tail.size(), s.left.end(), tail.left.begin());
    std::copy (s.right.end() - (long) tail.size(), s.right.end(), tail.right.begin());
    return tail;
}

/** Neither infinite, NaN nor subnormal: what every sample of a unit must be. */
inline bool isFiniteNormal (float x)
{
    return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL;
}

/** Noise with a huge, an infinite, a NaN and a subnormal sample in it: what a broken host or a
    broken plug-in before this one may hand a unit. */
inline Stereo hostileNoise (size_t n, size_t burst)
{
    auto s = noise (n, burst, 1.0f);
    s.left[10] = 1.0e30f;
    s.right[11] = -std::numeric_limits<float>::infinity();
    s.left[12] = std::numeric_limits<float>::quiet_NaN();
    s.right[13] = 1.0e-40f;
    return s;
}

/** The two outputs of one unit run on input, set up once per chunk of 32 (as the engine runs
    it) and set up before every single sample (as an effect slot runs it), with the settings
    settingsAt (the chunk's first sample) gives. */
template <typename Unit, typename SettingsAt>
std::pair<Stereo, Stereo> runChunkedAndSingly (double rate, const Stereo& input, SettingsAt settingsAt)
{
    Unit chunked, single;
    chunked.prepare (rate);
    single.prepare (rate);
    Stereo a (input.size()), b (input.size());

    for (size_t start = 0; start < input.size(); start += 32)
    {
        const auto s = settingsAt (start);
        chunked.setSettings (s);
        chunked.process (input.left.data() + start, input.right.data() + start, a.left.data() + start,
                         a.right.data() + start, 32);
        for (size_t i = start; i < start + 32; ++i)
        {
            single.setSettings (s);
            single.process (input.left.data() + i, input.right.data() + i, b.left.data() + i, b.right.data() + i, 1);
        }
    }
    return { std::move (a), std::move (b) };
}

/** The outputs of two units run on input in chunks of 32 with the settings settingsAt gives: one
    adding into other buffers that start as a copy of the input, one in place on the input's own
    buffers (as the engine runs it). A unit that adds its output before it has read the input it
    needs hears itself in place. */
template <typename Unit, typename SettingsAt>
std::pair<Stereo, Stereo> runApartAndInPlace (double rate, const Stereo& input, SettingsAt settingsAt)
{
    Unit apart, inPlace;
    apart.prepare (rate);
    inPlace.prepare (rate);
    Stereo a = input, b = input;

    for (size_t start = 0; start < input.size(); start += 32)
    {
        const auto s = settingsAt (start);
        apart.setSettings (s);
        apart.process (input.left.data() + start, input.right.data() + start, a.left.data() + start,
                       a.right.data() + start, 32);
        inPlace.setSettings (s);
        inPlace.process (b.left.data() + start, b.right.data() + start, b.left.data() + start,
                         b.right.data() + start, 32);
    }
    return { std::move (a), std::move (b) };
}

} // namespace qorv::test
