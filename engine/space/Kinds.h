#pragma once

// SPACE's kinds: what each makes of the network, and the lengths of its lines and allpasses.

#include <array>

namespace qorv::kyt
{

/** The values of space_type. */
enum class SpaceKind : int
{
    hall = 0,
    room = 1,
    plate = 2,
    spring = 3,
    shimmer = 4,
    cloud = 5
};

inline constexpr int numSpaceKinds = 6;

/** What each kind makes of the network. */
struct SpaceKindProfile
{
    double scaleBase;  // line scale = scaleBase + scaleRange x size, at most 2.2
    double scaleRange;
    float diffusion;   // gain of the four input allpasses
    float modulation;  // swing of the modulated line delays, samples
    float dampScale;   // multiplies the damp setting
    float maxDecay;    // longest decay time, seconds
};

inline constexpr std::array<SpaceKindProfile, numSpaceKinds> spaceKindProfiles { {
    { 0.4, 1.8, 0.65f, 6.0f, 1.0f, 30.0f },   // HALL
    { 0.22, 0.55, 0.6f, 2.0f, 1.15f, 2.5f },  // ROOM
    { 0.35, 0.75, 0.78f, 3.0f, 0.35f, 30.0f }, // PLATE
    { 0.18, 0.3, 0.55f, 1.0f, 0.6f, 6.0f },   // SPRING
    { 0.6, 1.55, 0.7f, 8.0f, 0.7f, 30.0f },   // SHIMMER
    { 0.8, 1.4, 0.8f, 28.0f, 0.9f, 30.0f },   // CLOUD
} };

/** Base lengths of the eight network lines, milliseconds (mutually prime-ish, so their echoes do
    not line up). */
inline constexpr std::array<double, 8> spaceLineMs { 29.7, 37.1, 41.1, 43.7, 53.3, 59.1, 67.9, 73.1 };

/** The four input allpasses, milliseconds, in the order the signal passes them. */
inline constexpr std::array<double, 4> spaceAllpassMs { 4.77, 3.59, 12.73, 9.31 };

} // namespace qorv::kyt
