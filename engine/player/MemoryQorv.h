#pragma once

// The memory qorv: plays from the memory, aimed into the past, as REPEAT (a window looped in
// time), GRAIN (a cloud of Hann grains over the window) or PULSE (slices re-fired on the beat).

#include "dsp/Smoother.h"
#include "engine/store/MemoryStore.h"
#include "engine/player/GrainSchedule.h"
#include "engine/player/RepeatHeads.h"
#include "engine/player/VoicePool.h"

#include <cstdint>

namespace juce
{
class Random;
}

namespace qorv::kyt
{

/** Values of qorv_mode. */
enum class QorvMode : int
{
    off = 0,
    repeat = 1,
    grain = 2,
    pulse = 3
};

/** Values of qorv_reach. */
enum class ReachMode : int
{
    now = 0,
    barsAgo = 1,
    songBar = 2
};

/** Whether the SONG BAR aimed at can be played. */
enum class SongBarStatus : int
{
    usable = 0,
    notInMemory = 1, // outside 1..1024, or the bar never began in the read memory
    overwritten = 2  // too old: overwritten, or it would be before the window is played through
};

/** What the memory qorv needs for a chunk. Every field is clamped where it is used. */
struct QorvSettings
{
    QorvMode mode = QorvMode::off;
    ReachMode reach = ReachMode::now;
    double lengthBeats = 2.0;  // the note length of the window or slice, beats (`qorv_length`)
    float focus = 0.0f;        // NOW: seconds back from now, 0..60
    int barsAgo = 4;           // BARS AGO: 1..64
    int songBar = 1;           // SONG BAR: 1..1024; 0 and above 1024 are never in the memory
    float speed = 1.0f;        // -2..2
    float pitch = 0.0f;        // semitones, -24..24
    bool reverse = false;
    float blur = 0.2f;         // 0..1
    float density = 0.5f;      // 0..1
    bool capture = false;      // the memory stands still
    float grainSize = 120.0f;  // ms, 10..1000
    int chunkLength = 1;       // samples of the chunk, over which GRAIN's level glides from the last chunk's

    // The chunk's time.
    double chunkClock = 0.0;         // beats
    double samplesPerBeat = 24000.0; // at least 1
};

/** REPEAT, GRAIN and PULSE with the 6 ms mode crossfade. All positions count frames of the read
    memory's song-so-far, so a window that is held for a REPEAT cycle keeps meaning the same audio
    while the writer moves on. Audio thread except prepare and reset; allocation-free. */
class MemoryQorv
{
public:
    static constexpr int numVoices = VoicePool::numVoices;
    static constexpr int numPlayheads = 16;
    /** A window ends at least this many frames behind "now" (room for the four-point read). */
    static constexpr int nowGuardFrames = 8;
    /** Frames kept free beyond the writer's lead between the oldest frame read and the writer. */
    static constexpr int writerMarginFrames = 64;
    static constexpr int maxRepeatHeads = RepeatHeads::maxHeads;
    /** PITCH and SPEED glide to a new setting in REPEAT with this time constant, so automation
        bends the pitch instead of stepping it at every update. */
    static constexpr double rateGlideSeconds = 0.01;
    /** A GRAIN voice works its window out exactly this often (samples, a power of two) and turns
        it on by a rotation in between. */
    static constexpr int windowAnchorSamples = VoicePool::anchorSlots;
    /** The most samples processRun plays at once. */
    static constexpr int maxRun = 32;

    void prepare (double sampleRate, int maxBlock) noexcept;

    /** OFF, no cycle, all voices idle; the first GRAIN sample starts a grain and the first PULSE
        sample tests a slice. */
    void reset() noexcept;

    /** Once per chunk, after MemoryReader::chooseMemory: the chunk's settings and time. */
    void setSettings (const QorvSettings& settings, const MemoryReader& reader) noexcept;

    /** One output pair, for sample i of the chunk, after MemoryReader::beginSample. Every random
        draw of the stage comes from `random`, in a fixed order. */
    StereoFrame process (int i, const MemoryReader& reader, juce::Random& random) noexcept;

    /** process of samples i, i + 1, ... (at most `count`, at least 1, and at most maxRun), as
        many as the state allows to go at once: their outputs into out[], their number returned.
        The samples after the first read nothing the writer writes in the run and draw nothing
        at random, so the caller may write the run's frames after it, beginning the reader's
        sample before the last frame as sample by sample would. */
    int processRun (int i, int count, const MemoryReader& reader, juce::Random& random, StereoFrame* out) noexcept;

    /** Off and staying off since the last setSettings: the chunk plays silence and reads nothing
        of the memory, so the memory may be written as one run after it. */
    bool staysOff() const noexcept { return mode == QorvMode::off && targetMode == QorvMode::off; }

    /** process of `count` samples while staysOff(): they are silent and only the fade moves, the
        same steps as sample by sample. */
    void passOff (int count) noexcept;

    // State for the display and for tests.
    QorvMode activeMode() const noexcept { return mode; }
    float modeFade() const noexcept { return fade; }
    SongBarStatus songBarStatus() const noexcept { return barStatus; }
    double windowStart() const noexcept { return winStart; } // frames
    double windowLength() const noexcept { return winLength; }
    /** REPEAT's current head, its fade-in gain, and the heads fading out after jumps, newest first
        (their gains as heard in the last sample). */
    double readPosition() const noexcept { return readPos; }
    float headGain() const noexcept { return heads.currentGain(); }
    int fadingHeads() const noexcept { return heads.fading(); }
    double fadingPosition (int k = 0) const noexcept { return heads.fadingPosition (k); }
    /** The gain of fading head k; without an argument the sum of them all (0 once none sounds). */
    float fadingGain (int k) const noexcept { return heads.fadingGain (k); }
    float fadingGain() const noexcept { return heads.fadingGain(); }
    /** The voices of GRAIN and PULSE; the lanes from numVoices on hold voices on their way out. */
    const VoicePool& voicePool() const noexcept { return pool; }
    /** Samples voice (or lane) v has played: while it sounds, since it began; after, how far it got. */
    int voiceAge (int v) const noexcept { return pool.voiceAge (v); }
    /** The voices that sound, of the 24. */
    int activeVoices() const noexcept;

    /** A frame as a fraction 0..1 of the read memory's ring. */
    float ringFraction (double frame) const noexcept;

    /** The read heads as ring fractions: REPEAT its head; GRAIN and PULSE the active voices in
        voice order; every other entry -1 (all of them while OFF). */
    void playheads (float* fractions, int count) const noexcept;

    /** The window as ring fractions: start -1 and length 0 while OFF. */
    float windowStartFraction() const noexcept;
    float windowLengthFraction() const noexcept;

private:
    // The modes, their crossfade and aim (player/MemoryQorv.cpp).
    /** How far back SONG BAR aims in this sample; false (and barStatus says why) where its bar
        cannot be played. */
    bool aimAtSongBar (const MemoryReader& reader, double& back) noexcept;
    static double backWithin (double back0, double modeLimit) noexcept;
    void clearModeState() noexcept;
    void shiftPositions (double frames) noexcept;

    // REPEAT and its heads (player/RepeatHeads.cpp).
    StereoFrame repeat (double clock, double back, const MemoryReader& reader, juce::Random& random) noexcept;

    // When GRAIN starts a grain and PULSE fires a slice (player/GrainScheduler.cpp).
    StereoFrame grain (double back, const MemoryReader& reader, juce::Random& random) noexcept;
    /** GRAIN's level for the next sample, on its way across the chunk while size or density glide. */
    float nextNormalise() noexcept
    {
        if (grainNormaliseLeft > 0)
            grainNormalise = --grainNormaliseLeft == 0 ? grainNormaliseEnd : grainNormalise + grainNormaliseStep;
        return grainNormalise;
    }
    StereoFrame pulse (double clock, double back, const MemoryReader& reader, juce::Random& random) noexcept;

    // Playing the voice pool (player/QorvVoices.cpp), whose loops over the ring the voice kernels
    // play (player/SteadyRun.h, player/RingRun.h).
    StereoFrame voices (const MemoryReader& reader) noexcept;
    int grainRun (int count, const MemoryReader& reader, MemoryReader::RingSpan& span) const noexcept;
    /** The sounding voices over `count` samples in the ring; inRun for processRun's runs, where no
        trapezoid sounds. */
    template <bool inRun>
    void voicesInRing (const MemoryReader::RingSpan& span, int count, StereoFrame* sums) noexcept;
    /** The voices that would read past "now" once CAPTURE holds it fade out before they reach it. */
    void fadeOutBeforeNow (const MemoryReader& reader) noexcept;

    // Prepared.
    double sampleRate = 48000.0;
    int maxBlock = 512;
    float xfStep = 1.0f;
    float rateGlideCoef = 1.0f;

    // Settings of the chunk.
    QorvMode targetMode = QorvMode::off;
    ReachMode reach = ReachMode::now;
    double chunkClock = 0.0;
    double beatSamples = 24000.0;
    double beats = 2.0;
    double noteSamples = 48000.0; // O
    double window = 48000.0;      // P
    double maxWindow = 48000.0;
    double limit = 0.0;
    double repeatLimit = 0.0;
    double nowBack = 0.0;
    double barsBack = 0.0;
    int songBar = 1;
    double speed = 1.0;
    double pitch = 0.0;
    float velocity = 1.0f; // direction x speed
    double pitchRatio = 1.0;
    double direction = 1.0;
    double blur = 0.0;
    double density = 0.0;
    double grainsPerSecond = 1.0;   // 40^density
    float grainNormalise = 1.0f;    // keeps the level of overlapping grains
    float grainNormaliseEnd = 1.0f; // where it arrives at the chunk's end
    float grainNormaliseStep = 0.0f;
    int grainNormaliseLeft = 0;     // samples until it gets there; 0 while it holds still
    int grainLength = 16;
    int capacity = 1;
    bool capture = false;
    bool captureBegins = false;   // CAPTURE came on with this chunk: the first sample looks ahead of the voices
    double chunkBack[2] {};       // how far back NOW and BARS AGO aim: [0] GRAIN and PULSE, [1] REPEAT
    double grainPhaseStep = 0.0;  // GRAIN's phase step per sample

    // Running state.
    QorvMode mode = QorvMode::off;
    float fade = 0.0f;
    SongBarStatus barStatus = SongBarStatus::usable;
    double repeatPhase = 0.0;
    double winStart = 0.0;
    double winLength = 0.0;
    double blurOffset = 0.0;
    double readPos = 0.0;
    double readDelta = 0.0;
    double travel = 0.0;          // windows the head has played this cycle (signed, from its start)
    bool repeatRunning = false;
    Smoother velocityGlide;       // REPEAT's direction x speed
    Smoother pitchGlide;          // REPEAT's pitch, semitones
    float ratioPitch = 0.0f;      // the glided pitch glidedRatio is worked out for
    double glidedRatio = 1.0;
    RepeatHeads heads;
    VoicePool pool {};            // the voices of GRAIN and PULSE, one array per field
    GrainSchedule schedule;       // when GRAIN starts a grain and PULSE tests a slice
};

} // namespace qorv::kyt
