#pragma once

// The resonant FILTER of the wet path: a topology-preserving state-variable filter in six kinds,
// with drive before it and a cutoff that the envelope can sweep by up to six octaves either way.
// Audio thread only, apart from prepare.

#include "dsp/Fade.h"
#include "dsp/Smoother.h"
#include "dsp/Svf.h"

namespace qorv::kyt
{

/** Values of `filter_type`. */
enum class FilterType : int
{
    off = 0,
    lp24 = 1,
    lp12 = 2,
    bp = 3,
    hp12 = 4,
    hp24 = 5,
    notch = 6
};

/** What the filter needs of the modulated parameters for one chunk. */
struct FilterSettings
{
    int type = 0;              // `filter_type` rounded; below 0 reads as OFF, 6 and above as NOTCH
    float cutoffHz = 2000.0f;  // `filter_cutoff`
    float resonance = 0.2f;    // `filter_reso`, 0..1 (Q 0.5 .. 18.5)
    float drive = 0.0f;        // `filter_drive`, 0..1
    float envDepth = 0.0f;     // `filter_env`, -1..1 (six octaves at full depth)
    bool envOn = false;        // `env_on`: without it the envelope does not move the cutoff
    float switchGain = 1.0f;   // the filter's smoothed on-switch gain, 0..1
    int chunkLength = 1;       // samples of the chunk, over which the switch gain glides from the last chunk's
};

class Filter
{
public:
    /** Takes the rate and clears the state. Message thread, audio stopped. */
    void prepare (double sampleRate) noexcept;

    /** Clears the integrators; the next active sample takes its cutoff at once. */
    void reset() noexcept;

    /** Once per chunk, before its samples: the targets of the chunk. The switch gain glides
        from the previous chunk's value to this one over the chunk's samples. A change of type
        while the filter runs crossfades over `changeFadeSeconds` from the old type, which runs on
        until then, to the new one, which starts afresh (OFF being the dry pair); a type asked for
        during a change follows once it is over. A sleeping filter takes a new type at once. */
    void setSettings (const FilterSettings& settings) noexcept;

    /** False while the type is OFF (and no change from another type is fading) or the switch gain
        is negligible: process then leaves the pair untouched, and the filter starts afresh when it
        wakes. */
    bool isActive() const noexcept { return active; }

    /** `count` stereo samples in place; envValues holds the envelope's output (0..1) at each. The
        same sound as the samples one at a time. */
    void process (float* left, float* right, const float* envValues, int count) noexcept;

    /** One stereo sample in place; envValue is the envelope's output at this sample (0..1). */
    void process (float& left, float& right, float envValue) noexcept { process (&left, &right, &envValue, 1); }

    static constexpr float minCutoffHz = 20.0f;
    static constexpr float maxCutoffHz = 20000.0f;
    // The cutoff stays below this fraction of the rate, where the tangent is still well behaved.
    static constexpr double maxCutoffRatio = 0.45;
    // Damping of the fixed first stage of the 24 dB kinds: a Butterworth Q of 0.707.
    static constexpr float butterworthDamping = 1.0f / 0.707f;
    // The notch keeps at least this damping however high the resonance, so it stays audible.
    static constexpr float minNotchDamping = 0.2f;
    // The switch gain under which the stage sleeps.
    static constexpr float sleepGain = 0.0001f;
    // The drive's shaper fades in over the lowest part of its range, so that drive reaching 0
    // does not step the level (the shaper has a gain of 1.2 for small signals).
    static constexpr float driveFadeSpan = 0.05f;
    // The crossfade of a change of type.
    static constexpr double changeFadeSeconds = 0.005;
    // While the resonance or the drive moves, the chunk runs in pieces this long, each at the
    // value its last sample reaches on the way: a damping or a gain held for a whole chunk would
    // step at its edges, and a jump of the setting (a preset loaded) would tick at every one.
    static constexpr int shapePiece = 4;

private:
    struct Stage
    {
        SvfState channels[2];
        bool fresh = true; // not run since it was cleared: the next sample sets its resting state
    };

    /** The filter of one type: the integrators of stage one and stage two (the one-stage kinds
        use stage one only). */
    struct Voice
    {
        Stage stages[2];
        FilterType kind = FilterType::off;
        bool restsAtInput = false; // started by a change: every kind's fresh stage rests at its input
    };

    /** The damping, the band gain and the drive's gains at a resonance and a drive. */
    void setShape (float resonance, float drive) noexcept;

    /** The voice a change to `kind` starts, beside the voice heard so far. */
    static Voice voiceAfter (const Voice& old, FilterType kind) noexcept;

    void clearState() noexcept;
    void flushTinyStates() noexcept;
    // The most samples process works on in one run; a longer call goes through in runs.
    static constexpr int maxRun = 32;

    /** The integrator gains of a run, with their three coefficients at a damping. */
    struct RunGains
    {
        alignas (16) float g[maxRun];
    };
    struct RunCoefficients
    {
        alignas (16) float a1[maxRun], a2[maxRun], a3[maxRun];
        void set (const RunGains& gains, float k, int count) noexcept;
    };

    // The run's loops at W lanes (see simd::inlineLanes): every width gives the same bits.
    template <int W>
    void processRun (float* left, float* right, const float* envValues, int count) noexcept;
    /** The integrator gain of each sample of a run from its cutoff on the octave scale. */
    template <int W>
    void workOutGains (const float* cutoffs, RunGains& gains, int count) noexcept;
    /** A run of a voice: `in` the pairs before the drive, `s` after it (left and right
        interleaved); OFF gives `in`. */
    template <int W>
    void runVoice (Voice& voice, const float* in, const float* s, const RunGains& gains, float* filtered,
                   int count) const noexcept;
    /** What a stage hands on: SvfOutputs' low, band (times bandGain), high or notch. */
    enum class StageOutput { low, band, high, notch };
    /** A run of one stage on both channels, interleaved in x and y. */
    template <StageOutput output>
    void runStage (Stage& stage, const float* x, const RunCoefficients& c, float k, float* y, int count) const noexcept;
    /** A run of the two stages of a 24 dB kind (low or high) on both channels, the second one sample
        behind the first in the same register: the operations of runStage on each. `one` has run
        nothing of the run yet; `startTwo` is called with the first stage's first output before the
        second stage runs. Four lanes: each stage a stereo pair. */
    template <int W, StageOutput output, typename StartTwo>
    static void runStagePair (Stage& one, Stage& two, const float* x, const RunGains& gains, float kTwo, float* y,
                              int count, StartTwo&& startTwo) noexcept;

    double rate = 48000.0;
    float cutoffGlide = 1.0f;     // per-sample coefficient of the 2 ms glide on the octave scale
    float maxCutoffLog2 = 0.0f;   // log2 of the highest usable cutoff
    float piOverRate = 0.0f;

    // voices[current] is heard; during a change of type the other one fades out. Both follow the
    // one cutoff.
    Voice voices[2];
    int current = 0;
    bool changing = false;
    FadeGain change;              // the new type's share of the crossfade
    float cutoffLog2 = -1.0f;     // smoothed log2 of the cutoff in Hz; below 0: not started
    // The integrator gain of the last cutoff: a settled cutoff needs no tan and no power.
    float g = 0.0f;
    float gCutoffLog2 = -1.0f;
    float gPiOverRate = 0.0f;

    // Per-chunk values.
    bool active = false;
    float damping = 2.0f;         // k = 1 / Q
    float driveGain = 1.0f;       // d = 1 + 8 * drive
    float driveNorm = 1.2f;       // 1.2 / sqrt(d)
    float driveMix = 0.0f;        // share of the driven signal
    float bandGain = 1.0f;        // 1 + resonance, for the band-pass
    float baseCutoffLog2 = 0.0f;  // log2 of the cutoff parameter
    float envOctaves = 0.0f;      // octaves of cutoff movement per unit of envelope

    ChunkGlide gain;              // the switch gain across the chunk
    ChunkGlide resonance, drive;  // the settings across the chunk, from the last chunk's
    bool gainStarted = false;     // false after reset: the first chunk takes its gain at once
    ChunkProgress progress;
};

} // namespace qorv::kyt
