#pragma once

// Mathematical constants, written once for every stage.

namespace qorv::kyt
{

inline constexpr double pi = 3.14159265358979323846;
inline constexpr double twoPi = 2.0 * pi;

} // namespace qorv::kyt
