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
    std::vector<double> anchoredSines, anchoredCosines; // AnchoredRotor of Pairs<W>, two lanes a pair

    // Made where the plain width is built: a copy made in an AVX2 file could be the one every
    // caller gets.
    RotorResult();
    ~RotorResult();
};

/** The anchored rotors (anchoredSteps apart) step in pieces, kept at width 1 between them, as a
    unit keeps them between its runs: piece k is pieceLength (k) steps long, and a piece whose
    number is a multiple of 3 asks for an anchor at its first step (anchorNext). A step t where
    asksAnchor (t) asks for one where it stands (anchorNow). At step t the angle is
    start + t * step, the turn the pair at the step. */
inline constexpr int anchoredSteps = 32;
inline int pieceLength (int k) { return 1 + (k * 29) % 71; }
inline bool asksAnchor (int t) { return t % 97 == 50; }

/** Defined in RotorWidths.inl, instantiated per width. */
template <int W>
RotorResult runRotors (const RotorProbe& probe);

} // namespace qorv::kyt::test
