#pragma once

// AGE makes the wet path older: wow and flutter through a short modulated delay line,
// saturation, loss (band limiting, narrowing and hiss) and random dropouts. Audio thread only,
// apart from prepare.

#include "dsp/DelayLine.h"
#include "dsp/SineRotor.h"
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

    /** One stereo sample in place. bypassAmount is the smoothed bypass (0..1), which silences
        the hiss; every random draw comes from random, in a fixed order. */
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
    void recoverDropout (float& left, float& right) noexcept;
    /** Reads the pair from the lines (written with it, not yet moved on) at the wow and flutter's
        delay. */
    void wowAndFlutter (float& left, float& right, float t, juce::Random& random) noexcept;

    double rate = 48000.0;

    DelayLine<2> lines; // (size_t)(0.02 * rate) + 8 samples each, left and right

    // Wow and flutter.
    double wowPhase = 0.0, flutterPhase = 0.0; // cycles, 0..1
    double flutterOvertonePhase = 0.0;         // cycles of the flutter's 1.83 times faster part
    SineRotor wowSine, flutterSine, flutterOvertoneSine;
    float wowWalk = 0.0f, wowTarget = 0.0f;    // -1..1: the wow's rate wanders with it
    int wowCountdown = 0;                      // samples to the next wow target

    // Loss: two low-pass poles then a one-pole high-pass, per channel (left, right).
    float lossLow1[2] {}, lossLow2[2] {}, lossHigh[2] {};
    float noise = 0.0f;                        // low-passed white noise for the hiss

    // Dropouts.
    float dropoutGain = 1.0f, dropoutTarget = 1.0f;
    float dropoutDepth = 0.0f;                 // 0.4..0.95 of the dropout amount, drawn per dropout
    int dropoutCountdown = 0;                  // samples left of the running dropout

    // Rate-dependent constants, set in prepare.
    int wowHoldSamples = 1;                    // 0.35 s between wow targets
    float wowWalkCoef = 0.0f;                  // 1 / (0.3 s)
    double wowBaseStep = 0.0, wowWanderStep = 0.0, flutterStep = 0.0; // cycles per sample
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
    ChunkProgress progress;
};

} // namespace qorv::kyt
