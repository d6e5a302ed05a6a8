#pragma once

// AGE makes the wet path older: wow and flutter through a short modulated delay line,
// saturation, loss (band limiting, narrowing and hiss) and random dropouts. Audio thread only,
// apart from prepare.

#include "dsp/DelayLine.h"
#include "dsp/Rotor.h"
#include "dsp/Smoother.h"

#include <juce_core/juce_core.h>

namespace qorv::kyt
{

/** What AGE needs of the modulated parameters for one chunk; the amounts are 0..1. */
struct AgeSettings
{
    float wow = 0.0f;        // `age_wow`
    float flutter = 0.0f;    // `age_flutter`
    float saturate = 0.0f;   // `age_saturate`
    float loss = 0.0f;       // `age_loss`
    float dropout = 0.0f;    // `age_dropout`
    float switchGain = 1.0f; // AGE's smoothed on-switch gain, 0..1; scales all five amounts
    int chunkLength = 1;     // samples of the chunk, over which each amount glides from the last chunk's
};

class Age
{
public:
    /** Sizes the delay lines for the rate and clears everything. Message thread, audio stopped. */
    void prepare (double sampleRate);

    /** Clears the lines and every state; the dropout gain rests at 1. */
    void reset() noexcept;

    /** Once per chunk, before its samples: the amounts of the chunk. Each amount glides from the
        previous chunk's value to this one over the chunk's samples. */
    void setSettings (const AgeSettings& settings) noexcept;

    /** The most samples `draw` may run ahead of `process`. */
    static constexpr int maxPending = 64;

    /** Everything of the next sample that does not depend on the sound: the chunk's progress, the
        wow and flutter's delay, the hiss's noise and the dropouts, with every random draw they
        take. The engine shares one generator between its stages and their draws interleave sample
        by sample, so it calls this for each sample at that sample's place in the order, then runs
        the sound of the samples drawn with the block `process`. At most maxPending draws wait. */
    void draw (juce::Random& random) noexcept;

    /** `count` calls of draw in a row, with nothing else taking from the generator between them:
        the same draws in the same order, the generator's steps worked out inline. */
    void draw (juce::Random& random, int count) noexcept;

    /** Whether draw takes anything from the generator in this chunk. A sleeping AGE takes nothing,
        so its draws need no place in the order: drawQuietly draws a run of them at once. */
    bool drawsAtRandom() const noexcept { return ! asleep; }

    /** `count` draws of a sleeping AGE (see drawsAtRandom), as many calls of draw would make them. */
    void drawQuietly (int count) noexcept;

    /** The sound of the `count` samples drawn since the last call (count equals the draws), in
        place; bypassAmount holds the smoothed bypass (0..1) of each, which silences the hiss. */
    void process (float* left, float* right, const float* bypassAmount, int count) noexcept;

    /** One stereo sample in place: draw, then process. */
    void process (float& left, float& right, float bypassAmount, juce::Random& random) noexcept;

    // Under this sum of the five amounts AGE passes the pair (once a dropout has recovered).
    static constexpr float sleepTotal = 0.0005f;
    // The loss filter fades in over the first part of the loss range: its band limits at loss 0
    // (25 Hz to 18 kHz) are not transparent, so switching them in or out would click.
    static constexpr float lossFadeSpan = 0.1f;
    // The dropout gain counts as recovered from here on and rests at exactly 1.
    static constexpr float dropoutRest = 0.9999f;

private:
    void clearLoss() noexcept;
    /** The dropout gain of a sleeping AGE's next sample, recovering towards 1. */
    float recoverDropout() noexcept;
    /** The delays of the wow and flutter in samples for the `count` samples drawn, from their
        stored targets, into pending.delay: below 0 where neither moves it and the pair passes.
        Only draws take from the generator, so this maths may run over the chunk at once. */
    template <int W>
    void wowAndFlutterDelays (int count) noexcept;
    /** The wow and flutter's writes and reads of `count` samples (below maxPending, the lines'
        length above it) at pending.delay, where every slot of the lines has been written. */
    template <int W>
    void readFullLines (float* left, float* right, int count) noexcept;
    /** The same where some slots may still be unwritten: sample by sample through the line. */
    void readLines (float* left, float* right, int count) noexcept;
    /** process for an AGE awake, its kernels run W lanes at a time. */
    template <int W>
    void processAwake (float* left, float* right, const float* bypassAmount, int count, int drawn) noexcept;
    /** What draw changes (at rest as constructed), copied into the caller's locals for a run of
        draws and back (the stores into `pending` would otherwise send each field back to memory
        at every draw). */
    struct DrawState
    {
        int pendingCount = 0;          // samples drawn and not yet processed
        ChunkProgress progress;        // of the chunk's glides, one step per draw
        int wowCountdown = 0;          // samples to the next wow target
        int dropoutCountdown = 0;      // samples left of the running dropout
        float wowTarget = 0.0f;        // -1..1: where the wow's walk heads, drawn every wowHoldSamples
        float noise = 0.0f;            // low-passed white noise for the hiss
        float dropoutGain = 1.0f, dropoutTarget = 1.0f;
        float dropoutDepth = 0.0f;     // 0.4..0.95 of the dropout amount, drawn per dropout
    };
    /** draw's work for a waking AGE, with the amounts held still where `steady`: the wow's
        target, drawn afresh where its hold is over, the hiss's noise and the dropout gain (1
        where none runs). */
    template <bool steady, typename Generator>
    void drawAwake (DrawState& state, Generator& random) noexcept;

    double rate = 48000.0;

    DelayLine<2> lines; // (size_t)(0.02 * rate) + 8 samples each, left and right

    // Wow and flutter.
    double wowPhase = 0.0, flutterPhase = 0.0; // cycles, 0..1
    double flutterOvertonePhase = 0.0;         // cycles of the flutter's 1.83 times faster part
    // The sines and cosines of the three phases (wow, flutter, overtone), turned on by each
    // sample's step and worked out afresh from the phases every sineAnchorSamples, so the rounding
    // of the turns cannot build up (it stays near 1e-14). The two anchor on the same samples.
    static constexpr int sineAnchorSamples = 128;
    AnchoredRotor<double, sineAnchorSamples> wowSine;
    AnchoredRotor<simd::Pair, sineAnchorSamples> flutterSines; // (flutter, overtone)
    float wowWalk = 0.0f;                      // -1..1: the wow's rate wanders with it

    // Loss: two low-pass poles then a one-pole high-pass, per channel (left, right).
    float lossLow1[2] {}, lossLow2[2] {}, lossHigh[2] {};

    // Rate-dependent constants, set in prepare.
    int wowHoldSamples = 1;                    // 0.35 s between wow targets
    float wowWalkCoef = 0.0f;                  // 1 / (0.3 s)
    double wowBaseStep = 0.0, wowWanderStep = 0.0, flutterStep = 0.0; // cycles per sample
    double flutterOvertoneStep = 0.0;
    Rotor<double> flutterTurns[2] { { 0.0, 1.0 }, { 0.0, 1.0 } }; // the fixed turns of flutter and overtone
    float wowDepthSamples = 0.0f;              // 4.5 ms of wow
    float flutterDepthSamples = 0.0f;          // 0.7 ms of flutter
    float dropoutChance = 0.0f;                // 1.4 per second, per sample
    float dropoutSlope = 1.0f;                 // 5 ms

    // Per-chunk values.
    ChunkGlide wow, flutter, loss, dropout, total;
    ChunkGlide satDrive, satMakeup, satMix;    // saturation: d, d^-0.8 and min (1, 2 * saturate)
    float lossLowCoef = 1.0f, lossHighCoef = 0.0f;
    bool started = false;                      // false after reset: the first chunk takes its amounts at once
    bool asleep = true;                        // the whole chunk is under sleepTotal
    // The wow, flutter, loss and dropout amounts hold still across the chunk: a draw takes them
    // as they stand instead of working them out at its progress.
    bool steadyAmounts = false;

    // What draw worked out for each pending sample, in order.
    struct Drawn
    {
        float t[maxPending] {};       // the chunk's progress
        float wowTarget[maxPending] {}; // the wow's target as drawn
        float delay[maxPending] {};   // of the wow and flutter, samples; below 0: none (set by process)
        double wowSine[maxPending] {}, flutterSine[maxPending] {}, overtoneSine[maxPending] {}; // (by process)
        float noise[maxPending] {};   // the hiss's noise, where the loss is on
        float dropout[maxPending] {}; // the dropout gain
    };
    Drawn pending;
    DrawState drawing;
    bool pendingDropouts = false; // a sleeping AGE drew a dropout gain below 1 since the last process
};

} // namespace qorv::kyt
