#pragma once

// One instance of the plug-in run the way a host runs it: prepared for a rate and a block size,
// fed noise at -6 dBFS, with a play head that plays at 120 bpm, parameters set as host automation.

#include "core/QorvKytProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qorv::bench
{

inline constexpr double hostBpm = 120.0;
inline constexpr float noisePeak = 0.5f; // -6 dBFS

/** Stops the program with a message when a set-up did not reach the state it was meant to: a
    figure measured in the wrong state would mislead. */
void require (bool condition, const char* what);

/** A parameter and its plain value. */
struct Setting
{
    int index;
    float value;
};

class HostRun
{
public:
    HostRun (double sampleRate, int blockSize);
    ~HostRun();

    QorvKytProcessor& processor() noexcept { return *instance; }
    double sampleRate() const noexcept { return rate; }
    int blockSize() const noexcept { return block; }

    /** Sets parameters to plain values as host automation does, then runs the message side's
        timer once (it makes the slots' ECHO and SPACE units). */
    void set (const std::vector<Setting>& settings);

    /** One host block of noise through processBlock, the play head moving on. */
    void renderBlock() noexcept;

    /** Whole blocks for at least this long. */
    void renderSeconds (double seconds) noexcept;

    /** Moves the host's play position by a number of beats from the next block on. */
    void jumpBeats (double beats) noexcept { beatOffset += beats; }

private:
    struct PlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };

    double rate;
    int block;
    std::unique_ptr<QorvKytProcessor> instance;
    PlayHead head;
    juce::AudioBuffer<float> noise;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int noisePosition = 0;
    std::int64_t framesPlayed = 0;
    double beatOffset = 0.0;
};

/** Noise at -6 dBFS, two independent channels. */
juce::AudioBuffer<float> makeNoise (int frames, int seed);

/** The heaviest settings the instance can be given, built parameter by parameter. */
std::vector<Setting> worstCaseSettings();

/** GRAIN with every voice sounding, everything else as INIT. */
std::vector<Setting> grainDensityOneSettings();

/** Runs an instance for longer than BARS AGO reaches back, so that its memory holds that past. */
void fillMemoryBeyondReach (HostRun& run);

/** Brings an INIT instance to the worst case as it runs in a session: a memory with more past
    than BARS AGO reaches back, a 32 s loop (as a saved project hands it over) being dubbed, the
    worst-case settings, and a few seconds for every stage to be in full swing. */
void setUpWorstCase (HostRun& run);

} // namespace qorv::bench
