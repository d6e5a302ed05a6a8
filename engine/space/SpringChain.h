#pragma once

// SPRING's two parts: the dispersion chain on the input (twelve first-order allpasses, so high
// frequencies come out before low ones, the drip of a spring) and the band-pass on the output.
// Audio thread apart from prepare.

#include <array>

namespace qorv::kyt::spaceParts
{

class SpringChain
{
public:
    static constexpr int numStages = 12;

    /** The band's coefficients for the rate. */
    void prepare (double rate) noexcept;
    void clear() noexcept;

    /** The chain on the input v and the band on the output (left, right), side by side. */
    void chainAndBand (float* v, float* left, float* right, int n) noexcept;
    /** The band alone (frozen: no input to disperse). */
    void band (float* left, float* right, int n) noexcept;

private:
    std::array<float, numStages> inputs {}, outputs {};
    float lowPass = 0.0f, highPass = 0.0f;
    float lowCoef = 0.0f, highCoef = 0.0f;
};

} // namespace qorv::kyt::spaceParts
