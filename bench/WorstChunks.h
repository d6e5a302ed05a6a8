#pragma once

// The slowest single chunk around every command and jump that does a burst of work on the audio
// thread, measured with the worst case running at 192 kHz in host blocks of one chunk.

#include <string>
#include <vector>

namespace qorv::bench
{

inline constexpr double chunkRate = 192000.0;
inline constexpr int chunkFrames = 32;

/** The time one chunk may take at 192 kHz before the audio drops out, in microseconds. */
inline constexpr double chunkBudgetMicros = 1.0e6 * chunkFrames / chunkRate;

struct WorstChunk
{
    std::string event;
    double typicalMicros = 0.0; // the median chunk of all tries
    double slowestMicros = 0.0; // the slowest chunk position after the event, each position's time
                                // being its median over the tries
    double worstMicros = 0.0;   // the slowest single chunk of all tries, hiccups of the machine included
    int tries = 0;
};

/** Sets the worst case up (a minute or so of audio), then measures every event `tries` times.
    Progress goes to stderr. */
std::vector<WorstChunk> measureWorstChunks (int tries);

/** The CPU time this thread has used, in nanoseconds: unlike the wall clock it does not count
    the time another process had the core. */
double threadCpuNanos() noexcept;

} // namespace qorv::bench
