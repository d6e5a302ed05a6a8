#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qorv::kyt
{

enum class ParamKind : std::int32_t
{
    Float = 0,
    Int = 1,
    Bool = 2,
    Choice = 3
};

/** One entry of the parameter table: everything the host, the engine and the content
    need to know about a parameter. */
struct ParamSpec
{
    std::string id;
    std::string name;
    std::string unit;
    ParamKind kind = ParamKind::Float;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    /** Plain value at normalised 0.5; only used when strictly inside the range. */
    float centre = 0.0f;
    std::vector<std::string> choices;
};

inline constexpr int numParams = 195;

/** A plain (not normalised) value for every parameter, in index order. */
using ParamVector = std::array<float, numParams>;

/** The table of all parameters, in index order. Built on first use from any thread. */
const std::vector<ParamSpec>& paramSpecs();

/** Shared choice lists. */
const std::vector<std::string>& noteLengthChoices();
const std::vector<std::string>& rateChoices();

// Index helpers: the families are not contiguous, so every reader goes through these.
namespace param
{
    inline constexpr int qorvMode = 0;
    inline constexpr int qorvFocus = 1;
    inline constexpr int qorvLength = 2;
    inline constexpr int qorvSpeed = 3;
    inline constexpr int qorvPitch = 4;
    inline constexpr int colorType = 12;
    inline constexpr int motionType = 16;
    inline constexpr int echoFeedback = 27;
    inline constexpr int spaceDecay = 33;
    inline constexpr int wetMix = 37;
    inline constexpr int outputGain = 38;
    inline constexpr int bypass = 39;
    inline constexpr int rampShape = 40;
    inline constexpr int rampRate = 41;
    inline constexpr int seqRate = 74;
    inline constexpr int seqLength = 75;
    inline constexpr int loopSync = 163;
    inline constexpr int qorvBarsAgo = 168;
    inline constexpr int filterCutoff = 173;
    inline constexpr int firstModuleSwitch = 183; // "qorv_on" .. "env_on"
    inline constexpr int lastModuleSwitch = 192;
    inline constexpr int echoType = 193;
    inline constexpr int spaceType = 194;

    inline constexpr int numDips = 16;
    inline constexpr int numSteps = 64;

    /** DIP j (0..15): its switch, depth and source. */
    constexpr int dipOn (int j) noexcept { return 42 + 2 * j; }
    constexpr int dipDepth (int j) noexcept { return 43 + 2 * j; }
    constexpr int dipSource (int j) noexcept { return 94 + j; }

    /** Step k (0..63) of the step pattern. */
    constexpr int step (int k) noexcept { return k < 16 ? 78 + k : 94 + k; }
} // namespace param

} // namespace qorv::kyt
