#pragma once

// SPACE's line network: eight modulated lines, each damped and losing level with its delay, mixed
// back into each other through the 8 x 8 Hadamard matrix. Its state, its motion (LineMotion.cpp:
// the two line oscillators' turns, the run's length, the lines' delays before modulation) and its
// reads and writes (LineReads.cpp, the kernels in LineKernels.inl, which step the size's glide and
// the oscillators sample by sample). Audio thread apart from prepare.

#include "dsp/DelayLine.h"
#include "dsp/Rotor.h"
#include "dsp/simd/Width.h"

#include <array>
#include <cstddef>

namespace qorv::kyt::spaceParts
{

inline constexpr int numLines = 8;

/** The network runs up to maxRun samples at a time, stage by stage: every line is read for the
    whole run (the run is shorter than the shortest delay, so no read needs a sample the run
    writes), then the outputs, then the input path, then the mix written back. */
inline constexpr int maxRun = 32;

inline constexpr int lfoAnchorSamples = 32;

/** (sin 2 pi p, sin (2 pi p 1.53 + 1.1)) at the phase p: the two line oscillators, side by side.
    They turn by a rotation from sample to sample and keep themselves exact: worked out afresh
    every lfoAnchorSamples, when the phase wraps (where the second one jumps), and whenever the
    phase is not the one they turn to next (a reset, a kind change). One block, so that a run can
    step a copy of it in registers. */
struct LineOscillators
{
    double phase = 0.0;       // [0, 1)
    AnchoredRotor<simd::Pair, lfoAnchorSamples> sines; // (first, second) at the phase of the last step
    double statePhase = -1.0; // the phase they turn to at the next step
};

/** Outside CLOUD only these two lines swing, the first with the first line oscillator and the
    second with the second: workOutLineBases gives them their swing, and the reads add each
    swing into the one register of doubles that holds its line. */
inline constexpr int firstSwingingLine = 0;
inline constexpr int secondSwingingLine = 5;

struct LineNetwork
{
    static constexpr double maxScale = 2.2;

    /** Sizes the lines for the rate. Message thread, audio stopped. */
    void prepare (double rate);
    /** Empties the lines (as heard), the damping and the oscillators' phase. */
    void clear() noexcept;

    // Line motion (LineMotion.cpp).
    /** The oscillators' turns for the rate of the settings. */
    void turnOscillators() noexcept;
    /** The run's length: up to `wanted`, shorter than any delay the run can reach by 2, and short
        of every line's wrap. */
    int runLength (int wanted) const noexcept;
    void workOutLineBases() noexcept;

    // Reads and writes (LineReads.cpp).
    /** Whether every delay the kind can reach at this rate lies inside its clamps. */
    bool delaysInside() const noexcept;
    /** Whether the size has settled and at most two lines swing: a run of readSettled. */
    bool settled() const noexcept;
    /** Every line read for the run, damped and with its loss: o[t][k]. */
    void read (int n, float (*o)[numLines], simd::Width width) noexcept;
    /** The mix of the readings (turned round, line by line), with the input y, written back into
        the lines. */
    void mixIn (const float (*turned)[maxRun], const float* y, int n, simd::Width width) noexcept;

    // Set from the unit: its rate and kind, and the chunk's settings.
    double sampleRate = 44100.0;
    int kind = 0;
    float sizeGlide = 0.0f;
    float dampCoef = 1.0f;
    double lossPerSample = 0.0; // log2 of the line gain per sample of delay
    float sizeTarget = 0.5f;
    double lfoIncrement = 0.0;
    bool frozen = false;

    // Each line is a delay line whose reset costs nothing: from a reset on, every read of a
    // sample written before it counts as silence.
    std::array<DelayLine<>, numLines> lines;
    alignas (32) std::array<float, numLines> dampState {};
    LineOscillators lfo;
    Rotor<double> lfoTurn1 { 0.0, 1.0 }, lfoTurn2 { 0.0, 1.0 }; // of the first and the second oscillator
    double lfoTurnFor = -1.0; // the increment the turns are for
    // The lines' delays before modulation, their swings and their longest delays, for the size,
    // kind and rate they were worked out for.
    alignas (32) std::array<double, numLines> lineBase {};
    alignas (32) std::array<double, numLines> lineSwing1 {};
    alignas (32) std::array<double, numLines> lineSwing2 {};
    alignas (32) std::array<double, numLines> lineLongest {};
    // For bounds on the delays over a run: each line's samples at a scale of 1, and how far its
    // swings reach, 2 samples to spare.
    alignas (32) std::array<double, numLines> lineSamples {};
    alignas (32) std::array<double, numLines> lineReach {};
    int swingingLines = 0; // lines whose swing is not 0
    double lineScaleBase = 0.0, lineScaleRange = 0.0, lineSamplesPerMs = 0.0; // of the kind and rate in use
    float baseSize = -1.0f;
    int baseKind = -1;
    double baseRate = 0.0;
    float smoothedSize = 0.5f; // survives preparation, clearing and kind changes
};

// The line kernels, written once over the width W (LineKernels.inl) and instantiated per
// instruction set in LineKernelsPlain.cpp, LineKernelsSse2.cpp and LineKernelsAvx2.cpp.

/** A run of the eight lines side by side, sample by sample: the general read (lines still
    filling, the size gliding, most lines swinging). filling: some line has not been written round
    since its reset; everyLineSwings: the kind is CLOUD; clamped: some delay can reach its clamps. */
template <int W>
void readSideBySide (LineNetwork& network, int n, float (*o)[numLines], bool filling, bool everyLineSwings, bool clamped) noexcept;

/** A run of the full lines whose size has settled: each line read on its own, W samples at a time. */
template <int W>
void readSettled (LineNetwork& network, int n, float (*o)[numLines]) noexcept;

/** The Hadamard mix of W samples at a time from `from` on, with the input, into the lines (dest);
    the readings as turned[line][sample], its rows aligned, `from` a multiple of W. Returns where
    it stopped. */
template <int W>
int mixIntoLines (float* const* dest, const float (*turned)[maxRun], const float* y, int from, int n) noexcept;

/** The run's readings turned round line by line (turned[k][t] = o[t][k]) and summed into the
    outputs, even lines to the left, odd to the right, before the level. */
template <int W>
void turnAndSum (const float (*o)[numLines], float (*turned)[maxRun], float* sumLeft, float* sumRight, int n) noexcept;

} // namespace qorv::kyt::spaceParts
