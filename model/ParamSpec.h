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

/** The index of the parameter with this identifier; -1 when there is none. */
int paramIndexOf (const std::string& id);

// Index helpers: the families are not contiguous, so every reader goes through these.
namespace param
{
    /** Indices of the parameters that are not part of a family (DIPs, steps). */
    enum Index : int
    {
        qorvMode = 0,
        qorvFocus = 1,
        qorvLength = 2,
        qorvSpeed = 3,
        qorvPitch = 4,
        qorvSize = 5,
        qorvBlur = 6,
        qorvDensity = 7,
        qorvRegen = 8,
        qorvMix = 9,
        qorvCapture = 10,
        qorvReverse = 11,
        colorType = 12,
        colorA = 13,
        colorB = 14,
        colorMix = 15,
        motionType = 16,
        motionA = 17,
        motionB = 18,
        motionMix = 19,
        ageWow = 20,
        ageFlutter = 21,
        ageSaturate = 22,
        ageLoss = 23,
        ageDropout = 24,
        echoLevel = 25,
        echoDiv = 26,
        echoFeedback = 27,
        echoTone = 28,
        echoWow = 29,
        echoPingpong = 30,
        spaceLevel = 31,
        spaceSize = 32,
        spaceDecay = 33,
        spaceDamp = 34,
        spacePre = 35,
        spaceFreeze = 36,
        wetMix = 37,
        outputGain = 38,
        bypass = 39,
        rampShape = 40,
        rampRate = 41,
        seqRate = 74,
        seqLength = 75,
        seqGlide = 76,
        seqGate = 77,
        loopLevel = 158,
        loopFade = 159,
        loopSpeed = 160,
        loopReverse = 161,
        loopPlace = 162,
        loopSync = 163,
        loopBars = 164,
        loopPitch = 165,
        loopTempo = 166,
        qorvReach = 167,
        qorvBarsAgo = 168,
        qorvSongBar = 169,
        loopStart = 170,
        loopEnd = 171,
        filterType = 172,
        filterCutoff = 173,
        filterReso = 174,
        filterDrive = 175,
        filterEnv = 176,
        envAttack = 177,
        envDecay = 178,
        envSustain = 179,
        envRelease = 180,
        envTrigger = 181,
        envThreshold = 182,
        qorvOn = 183,
        filterOn = 184,
        colorOn = 185,
        motionOn = 186,
        ageOn = 187,
        echoOn = 188,
        spaceOn = 189,
        rampOn = 190,
        stepsOn = 191,
        envOn = 192,
        echoType = 193,
        spaceType = 194,
    };

    inline constexpr int firstModuleSwitch = qorvOn;
    inline constexpr int lastModuleSwitch = envOn;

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
