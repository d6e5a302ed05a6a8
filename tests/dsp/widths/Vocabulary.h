#pragma once

// The SIMD vocabulary and the approximations run at one width over a table of probes: instantiated
// per width in a file of its own (built for that width's instruction set), compared with width 1.

#include <cstdint>
#include <vector>

namespace qorv::kyt::test
{

struct VocabularyProbe
{
    std::vector<float> x;                  // any floats, NaN, infinities, denormals among them
    std::vector<float> inRange;            // inside fastExp2's range
    std::vector<double> d, e;              // doubles for narrowing, truncation, comparison
    std::vector<std::int32_t> int16Pairs;  // two int16 side by side
    std::vector<float> ring;               // eight lines of ringLength slots each
    std::vector<std::int32_t> indices;     // slot indices, never a line's last
    static constexpr int ringLength = 64;
};

struct VocabularyResult
{
    std::vector<float> exp2, exp2WithinRange, padeTanh, flushed, negated, narrowed, kept, lowest, highest,
        fromInts, powers, hadamard, pair0, pair1, slot0, slot1, transposed;
    std::vector<std::int32_t> truncated, rounded, low16, high16, lanes;
    std::vector<float> selected, absolute, roots; // select (less (x, d) or x <= e, x, -x), |x|, sqrt x
    std::vector<double> widened, keptDoubles; // (double) x, d where x < inRange
    std::vector<double> addedInRegister;      // d + e in the registers of the first and last lanes
    std::vector<std::int32_t> stereoRuns; // four frames a probe, lane by lane
    // Stereo.h, and the constant kept in its register.
    std::vector<float> channelPairs;      // a probe's four frames of both channels, scaled, then its Catmull-Rom read
    std::vector<float> stereoFolds;       // both channels' sums of a group of four probes
    std::vector<std::int32_t> int16Stores;
    std::vector<std::int32_t> roundedAny; // roundToInt of any float: NaN, infinities, beyond the int range
    std::vector<float> keptInRegister;
    std::vector<float> safeInputs, silencedInputs; // the input cleaner over x but its last three samples
    static constexpr int channelPairValues = 10;

    // Made where the plain width is built: a copy made in an AVX2 file could be the one every
    // caller gets.
    VocabularyResult();
    ~VocabularyResult();
};

/** Runs every operation at width W: defined in Vocabulary.inl, instantiated per width. */
template <int W>
VocabularyResult runVocabulary (const VocabularyProbe& probe);

} // namespace qorv::kyt::test
