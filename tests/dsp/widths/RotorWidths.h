#pragma once

// The rotor turned at one width over a table of starting angles and steps, one a lane:
// instantiated per width in a file of its own (built for that width's instruction set), compared
// with width 1 and with the rotation written out.

#include <vector>

namespace qorv::kyt::test
{

struct RotorProbe
{
    std::vector<double> starts, steps; // radians, one a lane; a count that every width divides
    int turns = 0;
};

/** Each lane's sine and cosine after every turn, lane by lane within a turn. */
struct RotorResult
{
    std::vector<float> floatSines, floatCosines;     // Rotor<Floats<W>>
    std::vector<double> doubleSines, doubleCosines;  // Rotor<Doubles<W>>
    std::vector<double> pairSines, pairCosines;      // Rotor<Pairs<W>>, two lanes a pair
    std::vector<float> stereoSines, stereoCosines;   // Rotor<Stereo<W>>, two lanes a frame

    // Made where the plain width is built: a copy made in an AVX2 file could be the one every
    // caller gets.
    RotorResult();
    ~RotorResult();
};

/** Defined in RotorWidths.inl, instantiated per width. */
template <int W>
RotorResult runRotors (const RotorProbe& probe);

} // namespace qorv::kyt::test
