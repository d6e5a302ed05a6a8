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

/** The module a parameter belongs to: what the RESET dock puts back together, an FX page
    section, a RANDOM category. Every parameter belongs to exactly one. */
enum class Module : int
{
    Qorv = 0,
    Filter,
    Env,
    Color,
    Motion,
    Age,
    Echo,
    Space,
    Output,
    Ramp,
    Steps,
    Dips,
    Looper
};

inline constexpr int numModules = 13;

/** The module's name as the user reads it ("QORV", "FILTER" ... "LOOPER"): the title of its
    section, its RESET and RANDOM chips. */
const char* moduleName (Module module) noexcept;

/** The effect group a DIP or a parameter belongs to. A group that is switched off ("asleep") is
    woken when a DIP that needs it is switched on. Mix (the DIP on `wet_mix`) is never woken;
    Other is every parameter outside the groups. */
enum class Group : int
{
    Qorv = 0,
    Color = 1,
    Motion = 2,
    Age = 3,
    Echo = 4,
    Space = 5,
    Mix = 6,
    Other = 7
};

/** One entry of the parameter table: everything the host, the engine, the content and the
    editor need to know about a parameter. */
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

    Module module = Module::Qorv;
    /** The effect group a DIP template wakes it with; Other for everything after the effects'
        first settings (their switches and kinds, the reach, the looper ...). */
    Group group = Group::Other;
    /** What the editor writes beside its control ("CUTOFF"); empty where it writes none. */
    std::string caption;
    /** The sentence the editor shows as its control's tooltip. */
    std::string help;
    /** What the module is (its type, its mode): first in the module's header and its roll. */
    bool isKind = false;
    /** The engine glides the setting once per chunk instead of taking each block's value. */
    bool glides = false;
    /** RANDOM moves it when its module's category is rolled. */
    bool rolled = false;
};

inline constexpr int numParams = 195;

/** A plain (not normalised) value for every parameter, in index order. */
using ParamVector = std::array<float, numParams>;

/** The table of all parameters, in index order. Built on first use from any thread. */
const std::vector<ParamSpec>& paramSpecs();

/** The index of the parameter with this identifier; -1 when there is none. */
int paramIndexOf (const std::string& id);

/** The parameters of a module, in index order. */
std::vector<int> paramsOf (Module module);

/** The same indices with the module's kind moved to the front, the rest in their order. */
std::vector<int> kindFirst (std::vector<int> indices);

/** The module's ON switch; -1 for a module without one (OUTPUT, DIPS, LOOPER). */
int switchOf (Module module);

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
