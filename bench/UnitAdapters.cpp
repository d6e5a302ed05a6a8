/*
 * Wraps the engine's SPACE, ECHO and effect-slot units, a plain copy, and the framework's reverb
 * and delay line behind UnitUnderTest, all set from INIT's parameter defaults at a fixed tempo.
 * prepare runs once per rate and works out everything a chunk needs; processChunk then does per
 * chunk what the engine does, pushing settings before each call. The factory functions hand out
 * adapters as owning pointers, and the name functions read the choice lists of the parameter specs
 * and effectTypeNames.
 */
#include "UnitAdapters.h"

#include "dsp/DspShared.h"
#include "engine/echo/EchoUnit.h"
#include "engine/effects/EffectSlot.h"
#include "engine/space/SpaceUnit.h"
#include "engine/UnitSettings.h"
#include "model/ChoiceTables.h"
#include "model/EffectType.h"
#include "model/ParamSpec.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace qorv::bench
{

namespace
{
    using namespace qorv::kyt;

    // At 120 BPM a beat is half a second: 24000 samples at 48 kHz.
    constexpr double benchBpm = 120.0;
    // Sizes the slot's knob and mix arrays, so a chunk must never be longer than this.
    constexpr int maxChunk = 32;

    float defaultOf (int index)
    {
        return paramSpecs()[(size_t) index].defaultValue;
    }

    /** The echo time of the default echo_div at the bench's tempo, in samples. */
    double defaultEchoSamples (double sampleRate)
    {
        // The note value is scaled by samples per beat: a value of 0.5 at 48 kHz gives 0.5 × 48000
        // × 60 / 120 = 12000 samples.
        return noteLengthChoices[readInt (defaultOf (param::echoDiv), 0, numChoices (noteLengthChoices) - 1)].value * sampleRate * 60.0 / benchBpm;
    }

    //==============================================================================
    class CopyFloor final : public UnitUnderTest
    {
    public:
        void prepare (double) override {}

        void processChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                           int count) noexcept override
        {
            std::copy (inLeft, inLeft + count, outLeft);
            std::copy (inRight, inRight + count, outRight);
        }
    };

    //==============================================================================
    /** The parameter vector of INIT: what the units are measured with. */
    ParamVector defaultVector()
    {
        ParamVector values {};
        for (int i = 0; i < numParams; ++i)
            values[(size_t) i] = defaultOf (i);
        return values;
    }

    /** ECHO and SPACE as the engine runs them: the settings the engine's one mapping gives the
        default parameters (in the kind measured, heard at full level), then the chunk added into
        outputs that start at zero. */
    template <typename Unit, typename Settings>
    class BlockUnitAdapter final : public UnitUnderTest
    {
    public:
        explicit BlockUnitAdapter (int kind) : kindToRun (kind) {}

        void prepare (double sampleRate) override
        {
            unit.prepare (sampleRate);
            // The settings are worked out once per rate from the engine's own mapping; level and
            // kind are then overridden so the unit is heard alone, at full level, in the kind
            // asked for.
            settings = settingsFor (sampleRate);
            settings.level = 1.0f;
            settings.kind = kindToRun;
        }

        void processChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                           int count) noexcept override
        {
            // The unit adds into its outputs, so without clearing them the previous chunk's output
            // would be summed in.
            std::fill (outLeft, outLeft + count, 0.0f);
            std::fill (outRight, outRight + count, 0.0f);
            unit.setSettings (settings);
            unit.process (inLeft, inRight, outLeft, outRight, count);
        }

    private:
        static Settings settingsFor (double sampleRate)
        {
            const UnitSettings mapping;
            // The echo mapping also needs samples per beat (24000 at 48 kHz), while the space
            // mapping needs only the parameters.
            if constexpr (std::is_same_v<Unit, EchoUnit>)
                return mapping.echo (defaultVector(), sampleRate * 60.0 / benchBpm);
            else
                return mapping.space (defaultVector());
        }

        Unit unit;
        Settings settings;
        int kindToRun;
    };

    using SpaceAdapter = BlockUnitAdapter<SpaceUnit, SpaceSettings>;
    using EchoAdapter = BlockUnitAdapter<EchoUnit, EchoSettings>;

    class SlotAdapter final : public UnitUnderTest
    {
    public:
        explicit SlotAdapter (int effectType) : type (effectType)
        {
            // Every sample's knob is 0.5 and every mix 1; the arrays are filled once and read on
            // every chunk.
            knobs.fill (knob);
            mixes.fill (1.0f);
        }

        void prepare (double sampleRate) override
        {
            slot.prepare (sampleRate);
            samplesPerBeat = sampleRate * 60.0 / benchBpm;
        }

        void processChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                           int count) noexcept override
        {
            // As the engine runs it: the knobs and the mix of every sample, the chunk in place.
            slot.setSettings ({ type, knob, knob, samplesPerBeat });
            // The slot works in place, so the input is copied into the outputs first.
            std::copy (inLeft, inLeft + count, outLeft);
            std::copy (inRight, inRight + count, outRight);
            slot.process (outLeft, outRight, knobs.data(), knobs.data(), mixes.data(), count);
        }

    private:
        static constexpr float knob = 0.5f;
        std::array<float, maxChunk> knobs, mixes;
        EffectSlot slot;
        int type;
        // Samples per beat at 48 kHz and 120 BPM; prepare replaces it for the real rate.
        double samplesPerBeat = 24000.0;
    };

    //==============================================================================
    // The framework's units, configured to do the same job.
    class FrameworkReverb final : public UnitUnderTest
    {
    public:
        void prepare (double sampleRate) override
        {
            reverb.prepare ({ sampleRate, (juce::uint32) maxChunk, 2 });
            juce::dsp::Reverb::Parameters p;
            p.roomSize = defaultOf (param::spaceSize);
            p.damping = defaultOf (param::spaceDamp);
            // Wet at 1 and dry at 0 give reverb only, as SPACE at level 1 gives into cleared
            // outputs.
            p.wetLevel = 1.0f;
            p.dryLevel = 0.0f;
            p.width = 1.0f;
            p.freezeMode = 0.0f;
            reverb.setParameters (p);
            // Clears any tail, so every rate starts from silence.
            reverb.reset();
        }

        void processChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                           int count) noexcept override
        {
            const float* in[] { inLeft, inRight };
            float* out[] { outLeft, outRight };
            const juce::dsp::AudioBlock<const float> input (in, 2, (size_t) count);
            juce::dsp::AudioBlock<float> output (out, 2, (size_t) count);
            // Non-replacing because the input and output are separate buffers.
            reverb.process (juce::dsp::ProcessContextNonReplacing<float> (input, output));
        }

    private:
        juce::dsp::Reverb reverb;
    };

    class FrameworkDelay final : public UnitUnderTest
    {
    public:
        void prepare (double sampleRate) override
        {
            // The line is as long as ECHO's, so both have the same memory to work in.
            line.setMaximumDelayInSamples ((int) (EchoUnit::lineSeconds * sampleRate));
            line.prepare ({ sampleRate, (juce::uint32) maxChunk, 2 });
            line.reset();
            line.setDelay ((float) defaultEchoSamples (sampleRate));
            feedback = defaultOf (param::echoFeedback);
        }

        void processChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                           int count) noexcept override
        {
            const float* in[] { inLeft, inRight };
            float* out[] { outLeft, outRight };
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < count; ++i)
                {
                    // The tap is read at the set delay before the input plus the fed-back tap is
                    // written, and only the tap is output, so the result is wet only.
                    const float tap = line.popSample (channel);
                    line.pushSample (channel, in[channel][i] + feedback * tap);
                    out[channel][i] = tap;
                }
        }

    private:
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line;
        float feedback = 0.0f;
    };
} // namespace

std::unique_ptr<UnitUnderTest> makeCopyFloor()
{
    return std::make_unique<CopyFloor>();
}
std::unique_ptr<UnitUnderTest> makeSpaceUnit (int kind)
{
    return std::make_unique<SpaceAdapter> (kind);
}
std::unique_ptr<UnitUnderTest> makeFrameworkReverb()
{
    return std::make_unique<FrameworkReverb>();
}
std::unique_ptr<UnitUnderTest> makeEchoUnit (int kind)
{
    return std::make_unique<EchoAdapter> (kind);
}
std::unique_ptr<UnitUnderTest> makeFrameworkDelay()
{
    return std::make_unique<FrameworkDelay>();
}
std::unique_ptr<UnitUnderTest> makeEffectSlot (int type)
{
    return std::make_unique<SlotAdapter> (type);
}

std::string spaceKindName (int kind)
{
    // at throws when the kind is outside the parameter's choice list.
    return paramSpecs()[param::spaceType].choices.at ((size_t) kind);
}

std::string echoKindName (int kind)
{
    return paramSpecs()[param::echoType].choices.at ((size_t) kind);
}

std::string effectTypeName (int type)
{
    // A type out of range is clamped to the nearest valid one: 20 gives the last name.
    return effectTypeNames[std::clamp (type, 0, numEffectTypes - 1)];
}

} // namespace qorv::bench
