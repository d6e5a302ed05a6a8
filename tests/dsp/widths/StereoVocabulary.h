#pragma once

// The two-channel batch (dsp/simd/Stereo.h) run at one width over a table of probes: instantiated
// per width in a file of its own, compared with width 1.

#include "Vocabulary.h"

#include <cstdint>
#include <vector>

namespace qorv::kyt::test
{

struct StereoProbe
{
    std::vector<float> x;         // any floats, NaN, infinities, denormals among them; a frame is two
    std::vector<double> d;        // doubles, a pair of them per probe
    std::vector<std::int32_t> ages; // ages of frames around a limit
    VocabularyProbe values;         // the vocabulary's probe as it stands: two values of a run a pair
    static constexpr int limit = 5;
};

struct StereoResult
{
    std::vector<float> sum, difference, product, quotient, clamped, flushed, crossedOver, interpolated, followed,
        saturated, scaled, channels;
    std::vector<float> firstsOf, secondsOf, firstOf, secondOf, kept, framed, spreadLow, spreadHigh, twiceSaturated;
    std::vector<double> lowest, highest;
    std::vector<std::int32_t> anyBelow, intSums, intDifferences, intKept;
    std::vector<float> zipped, evens, odds; // zipped a batch at a time, and unzipped again
    // Two neighbouring values of a run as a frame, and the pairs of doubles they widen to.
    std::vector<float> pairArithmetic, pairLowest, pairFlushed, pairNarrowed, pairLanes;
    std::vector<double> pairWidened, pairDoubleLowest, pairQuotients, pairExpShort, pairTanShort;
    std::vector<float> stacked; // two stereo stages side by side: 14 floats a probe pair, 16 apart

    // Made where the plain width is built: a copy made in an AVX2 file could be the one every
    // caller gets.
    StereoResult();
    ~StereoResult();
};

/** Every operation at width W: defined in StereoVocabulary.inl, instantiated per width. */
template <int W>
StereoResult runStereoVocabulary (const StereoProbe& probe);

} // namespace qorv::kyt::test
