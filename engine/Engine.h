#pragma once

#include "model/ParamSpec.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"
#include "engine/age/Age.h"
#include "engine/echo/EchoUnit.h"
#include "engine/effects/EffectSlot.h"
#include "engine/Envelope.h"
#include "engine/Filter.h"
#include "engine/GlidedSettings.h"
#include "engine/looper/Looper.h"
#include "engine/player/MemoryQorv.h"
#include "engine/store/MemoryStore.h"
#include "engine/Modulation.h"
#include "engine/space/SpaceUnit.h"
#include "engine/Telemetry.h"
#include "engine/UnitSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qorv::kyt
{

/** The DSP state of one instance. It knows nothing of the processor or the framework's GUI: it
    takes plain parameter values and sample buffers. Sized in prepare; renderChunk allocates
    nothing and takes no lock.

    The words for spans of samples, one idea each, from the largest down:
    - block: what the host hands the processor in one call, of any length.
    - sub-block: a block cut to the largest block the processor was prepared for. The engine
      takes one at a time, and the meters and positions are published once per sub-block.
    - chunk: at most maxChunk samples of a sub-block over which modulation, switch gains and
      unit settings hold (renderChunk renders one; a unit takes its settings once per chunk).
    - run: the consecutive samples a unit or kernel works through in one call, a chunk or the
      part of one over which its state holds still; at most the unit's maxRun.
    - piece: the part of a run whose input and output a unit stages in buffers of its own (ECHO's
      pieceSamples); a run longer than that goes through in pieces.
    - stretch: the part of a run that meets no ring buffer's end, so its loop needs no wrap test.
    - batch: the lanes a kernel works on at once (1, 4 or 8; see dsp/simd).
    Slices (STUTTER, PULSE), windows (grains, shifters) and a display's span are spans of the
    music or of the picture, not of the processing. */
class Engine
{
public:
    explicit Engine (const ParamVector& defaults);

    static constexpr double defaultSampleRate = 48000.0;
    static constexpr int defaultMaxBlock = 512;
    static constexpr int minBlock = 32;
    /** Everything per chunk (modulation, switch gains, targets) is at most this stale. */
    static constexpr int maxChunk = 32;
    static constexpr int maxNotes = 64;

    /** Sizes everything for a rate and a largest block, then resets. Message side, while the
        host keeps audio stopped. */
    void prepare (double newSampleRate, int newMaxBlock);

    /** Clears every running state; the clock, the generator and the parameters survive. */
    void reset();

    /** Renders count (1..32, at most maxBlock) samples of the two channels in place. Raises
        inPeak to the largest input magnitude and outPeak to the largest output magnitude.
        Returns the clock in beats at the end of the chunk. */
    double renderChunk (float* left, float* right, int count, const TransportInfo& transport,
                        float& inPeak, float& outPeak) noexcept;

    /** Nothing may be rendered before the first preparation: set (release) at its end. */
    std::atomic<bool> ready { false };

    double sampleRate = defaultSampleRate;
    int maxBlock = defaultMaxBlock;

    /** The block's plain parameter values, copied in by the processor once per host block. */
    ParamVector params {};

    /** The values the stages read in this chunk: params with the DIPs' offsets. */
    const ParamVector& modulated() const noexcept { return mod; }

    /** The engine's own clock in beats at the end of the last chunk; it runs whenever the host's
        position does not. */
    double clock() const noexcept { return clockPpq; }

    /** Note events of the current sub-block (for ENV), filled before its first chunk. */
    NoteEvent notes[maxNotes] {};
    int noteCount = 0;
    /** First sample of the current chunk within its sub-block. */
    int chunkOffset = 0;

    /** What the editor polls (meters, the memory ring, the loop display); written only here and
        by the looper. See Telemetry for the threads and the order. */
    Telemetry telemetry;
    static_assert (Telemetry::numPlayheads == MemoryQorv::numPlayheads);

    /** Publishes what the editor shows after a sub-block: the sub-block's peaks, the host's
        tempo and position as the sub-block saw them, and the memory and qorv displays.
        Audio thread. */
    void publishSubBlock (float inPeak, float outPeak, const TransportInfo& transport) noexcept;

    /** This instance's memory, made by every preparation. Other band members may hold it too. */
    std::shared_ptr<MemoryStore> ownStore;

    /** The memory of another band member to read (FROM); null reads the own memory. Stored with
        release order on the message thread, loaded with acquire order once per chunk. The
        message thread keeps the memory alive while it is published, and for a while after. */
    std::atomic<MemoryStore*> fromStore { nullptr };

    /** How many chunks have chosen the memory to read (each loads fromStore once, sequentially
        consistent): a memory that stopped being published is only released once this moved on. */
    const std::atomic<std::uint64_t>& chunksChosen() const noexcept { return reader.chunksChosen; }

    // The stages other threads reach: the editor and MIDI actions command the looper and read its
    // display; the slots are public for the tests.
    Looper looper { telemetry.looper };
    EffectSlot color;
    EffectSlot motion;

private:
    /** Maps the parameter vector to every unit's settings; built with the engine. */
    const UnitSettings settingsMap;

    ParamVector mod {};
    double clockPpq = 0.0;

    /** Every random draw of the engine, in stage order. Seeded once, never reseeded. */
    juce::Random random { 7749 };

    Modulation modulation;
    Envelope envelope;
    MemoryWriter writer;
    MemoryReader reader;
    MemoryQorv qorv;
    bool qorvReads = true; // the memory qorv may read the memory in this chunk
    Filter filter;
    Age age;
    EchoUnit echo;
    SpaceUnit space;

    /** The clock of the beat-locked events (ENV BEAT, bar starts, the looper): the host's
        position while it reports one, moving only while it plays; otherwise the chunk clock,
        always moving. */
    struct BeatClock
    {
        double start = 0.0;
        double perSample = 0.0;
        bool running = false;
    };

    LoopClockRun loopClock (const BeatClock& beat, const TransportInfo& transport, double spb) const noexcept
    {
        return { beat.start, beat.perSample, beat.running, spb, transport.hasPpq != 0, transport.hasPpq == 0 || transport.isPlaying != 0 };
    }

    // Module switch gains, smoothed once per chunk so a switch never clicks.
    enum Module { qorvModule, filterModule, ageModule, echoModule, spaceModule, numModules };
    Smoother onGain[numModules];
    float onGainCoef = 0.0f;

    // The settings the units multiply into their sound or their feedback (the rows of the
    // parameter table that say they glide). The host hands them over once per block, so automation
    // would step at its block edges, and an echo or a room would repeat each step: they glide once
    // per chunk (the units move on within the chunk as they do), over settingSeconds whatever the
    // chunk's length, so a ramp sounds the same in blocks of 512 as in blocks of 32.
    std::array<bool, numParams> glides {}; // copied from the table when the engine is made
    Smoother glided[numParams];             // one per parameter; only those that glide move
    float settingCoefs[maxChunk + 1] {}; // the glide's step for each chunk length
    float settingCoef = 1.0f;            // the step of this chunk
    bool settingsStarted = false;        // false after reset: the first chunk takes the settings at once

    /** The glided value of the setting of parameter `which` for this chunk, on its way to
        `target`; `jump` takes it at once (nothing yet sounds of it). A value that is not finite
        is passed on as it is, for the unit to hold, and the next finite one is taken at once. A
        parameter whose row does not glide passes `target` on. */
    float glide (int which, float target, bool jump = false) noexcept;
    /** glide for each of a unit's listed fields (engine/GlidedSettings.h). */
    template <typename Settings, std::size_t n>
    void glideAll (Settings& settings, const GlidedField<Settings> (&fields)[n], bool jump = false) noexcept
    {
        glideFields (settings, fields, [this] (int which, float target, bool now) noexcept { return glide (which, target, now); }, jump);
    }

    // Per-sample smoothers (4 ms) and their targets for the chunk.
    Smoother bypassSmoothed, colorASmoothed, colorBSmoothed, colorMixSmoothed,
             motionASmoothed, motionBSmoothed, motionMixSmoothed, qorvMixSmoothed,
             dryGain, wetGain, outGain, gateGain;
    float smoothCoef = 0.0f;
    float gateCoef = 0.0f;

    std::vector<float> dryLeft, dryRight, wetLeft, wetRight;

    /** What the stages after the sample loop take of each sample of the chunk: the smoothed
        knobs, mixes and gains, the envelope FILTER follows, and what the memory played. */
    struct ChunkValues
    {
        float envelope[maxChunk], bypass[maxChunk];
        float colorA[maxChunk], colorB[maxChunk], colorMix[maxChunk];
        float motionA[maxChunk], motionB[maxChunk], motionMix[maxChunk];
        float qorvMix[maxChunk], playedLeft[maxChunk], playedRight[maxChunk];
        float dryGain[maxChunk], outGain[maxChunk], wetGain[maxChunk], gateGain[maxChunk];
    };
    ChunkValues chunkValues;

    void resetSmoothers() noexcept;
    void setChunkTargets (const MixSettings& settings) noexcept;
    void setUnitSettings (double chunkClock, double spb, int count) noexcept;
    // The stages of a chunk, in the order renderChunk takes them.
    /** The memory qorv plays into chunkValues while the writer records the input, sample by
        sample where they meet; AGE's draws follow GRAIN's. */
    void playMemory (int count, const BeatClock& beat) noexcept;
    /** Steps the knob smoothers and fills the wet buffers with what the wet path hears. */
    void buildWetInput (int count) noexcept;
    /** Steps the gains and writes the dry and wet paths' sum into the outputs. */
    void mixDryAndWet (float* left, float* right, int count) noexcept;
    /** Soft-clips the outputs above the knee and raises outPeak to their largest magnitude. */
    void clipOutput (float* left, float* right, int count, float& outPeak) noexcept;
    /** ECHO's or SPACE's stage over the chunk, in place in the wet buffers: fed while its send
        (its level times its switch's gain) is heard, ringing on unfed until it has rung out;
        settingsFor (jump) gives its settings, their glides taken at once when jump is set. */
    template <typename Unit, typename SettingsFor>
    void renderRinging (Unit& unit, float send, int count, SettingsFor&& settingsFor) noexcept;
    /** ECHO's and SPACE's settings for the chunk, but their level; their glided settings taken at
        once when jump is set. */
    EchoSettings echoSettings (double spb, bool jump) noexcept;
    SpaceSettings spaceSettings (bool jump) noexcept;
};

} // namespace qorv::kyt
