#pragma once

// The per-chunk modulation: RAMP, STEPS and the sixteen DIPs. Each runs once at the start of a
// chunk on the audio thread with the settings of that chunk and keeps its own state; none of
// them allocates or locks.

#include "model/ParamSpec.h"

#include <array>
#include <cstdint>

namespace juce
{
class Random;
}

namespace qorv::kyt
{

/** Values of ramp_shape; 5 and above read as Random. */
enum class RampShape : int
{
    Off = 0,
    Bounce = 1,
    Rise = 2,
    Fall = 3,
    Sine = 4,
    Random = 5
};

/** Values of dip1_src .. dip16_src. */
enum class DipSource : int
{
    Ramp = 0,
    Steps = 1,
    Env = 2
};

/** What RAMP needs for a chunk. */
struct RampSettings
{
    RampShape shape = RampShape::Off;
    double cycleBeats = 16.0; // length of one cycle in beats, > 0 (`ramp_rate`)
};

/** A cyclic shape locked to the beat, one value per chunk (0..1). */
class Ramp
{
public:
    /** Phase 0, both RANDOM ends and the value 0. */
    void reset() noexcept;

    void setSettings (const RampSettings& newSettings) noexcept { settings = newSettings; }

    /** chunkClock in beats (may be negative). Draws one nextFloat from random at every wrap of the
        cycle, whatever the shape, so the engine's sequence of draws does not depend on it. */
    void process (double chunkClock, juce::Random& random) noexcept;

    float value() const noexcept { return rampValue; }

    /** What the editor shows: the value, or -1 while the shape is OFF. */
    float displayValue() const noexcept { return shapeOff ? -1.0f : rampValue; }

    /** The phase of the last chunk, in [0, 1). */
    double phase() const noexcept { return rampPrevPhase; }

private:
    RampSettings settings;
    double rampPrevPhase = 0.0;
    float rampFrom = 0.0f;
    float rampTo = 0.0f;
    float rampValue = 0.0f;
    bool shapeOff = true;
};

/** What STEPS needs for a chunk. */
struct StepsSettings
{
    double stepBeats = 0.25;  // length of one step in beats, > 0 (`seq_rate`)
    int length = 16;          // steps in the pattern, 1 .. 64 (`seq_length` + 1)
    float glide = 0.0f;       // 0..1 of a step (`seq_glide`)

    /** The pattern's levels (0..1) where they stand, step k at param::step (k) of these plain
        values; read in place, so they must outlive the chunk. Null reads as silence (0). */
    const ParamVector* pattern = nullptr;

    float level (int k) const noexcept { return pattern != nullptr ? (*pattern)[(size_t) param::step (k)] : 0.0f; }
};

/** A pattern of up to 64 step values locked to the beat, with glide. */
class Steps
{
public:
    /** Value 0 and no step yet, so the first chunk raises a step trigger. */
    void reset() noexcept;

    void setSettings (const StepsSettings& newSettings) noexcept { settings = newSettings; }

    /** chunkClock in beats (may be negative); samplesPerBeat > 0; count = samples in this chunk,
        which the glide advances by. */
    void process (double chunkClock, double samplesPerBeat, int count) noexcept;

    float value() const noexcept { return stepValue; }
    int index() const noexcept { return lastStep; }

    /** +1 when a step above 0.05 began, -1 when a lower one began, 0 when none is pending. The
        ENV STEPS trigger takes it (sets it to 0); otherwise the next step change overwrites it. */
    int& trigger() noexcept { return stepTrigger; }

    /** Steps at or below this level release the envelope instead of starting it. */
    static constexpr float raisedStepLevel = 0.05f;

    /** Glide amounts below this jump straight to the step value. */
    static constexpr float minimumGlide = 0.001f;

private:
    StepsSettings settings;
    // The glide's coefficient and the time constant and chunk length it was worked out for.
    double glideSamples = -1.0;
    int glideCount = 0;
    float glideCoef = 0.0f;
    float stepValue = 0.0f;
    int lastStep = -1;
    int stepTrigger = 0;
};

/** What the sixteen DIPs need for a chunk. */
struct DipSettings
{
    struct Dip
    {
        bool on = false;
        float depth = 0.0f;                 // -1..1 of the target's normalised range
        DipSource source = DipSource::Ramp;
    };
    std::array<Dip, param::numDips> dips {};
    bool rampActive = false; // RAMP is on and has a shape: its DIPs move
    bool stepsOn = false;    // the STEPS DIPs move
    bool envOn = false;      // the ENV DIPs move
};

/** The three source values a DIP can take, as they stand at the start of a chunk. */
struct DipSources
{
    float ramp = 0.0f;
    float steps = 0.0f;
    float env = 0.0f; // ENV as the previous sample left it
};

/** mod := params, then every active DIP pushes its target by depth x its source value in the
    normalised domain (the AGE DIP all five AGE amounts). Every DIP starts from params, so the
    offsets never build up from chunk to chunk. */
void applyDips (const DipSettings& settings, const ParamVector& params, ParamVector& mod,
                const DipSources& sources) noexcept;

/** What RAMP, STEPS and the DIPs need for a chunk. */
struct ModulationSettings
{
    RampSettings ramp;
    StepsSettings steps;
    DipSettings dips;
};

/** RAMP, STEPS and the DIPs in the order a chunk runs them. */
class Modulation
{
public:
    /** Nothing depends on the rate; resets. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void setSettings (const ModulationSettings& settings) noexcept;

    /** Once at the start of every chunk, on the audio thread, after setSettings. params: the plain
        values the DIPs start from; mod: written entirely. chunkClock in beats, samplesPerBeat > 0,
        count = samples in the chunk, envValue = ENV output after the previous sample; random is
        the engine's one generator. */
    void process (const ParamVector& params, ParamVector& mod, double chunkClock, double samplesPerBeat, int count,
                  float envValue, juce::Random& random) noexcept;

    const Ramp& ramp() const noexcept { return rampSource; }
    const Steps& steps() const noexcept { return stepsSource; }

    /** The STEPS trigger word that the envelope takes (see Steps::trigger). */
    int& stepTrigger() noexcept { return stepsSource.trigger(); }

private:
    Ramp rampSource;
    Steps stepsSource;
    DipSettings dipSettings;
};

} // namespace qorv::kyt
