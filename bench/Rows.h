#pragma once

// What the table measures, row by row: whole instances through the processor, and units through
// their public interface. Each row knows how to set itself up and how to run one iteration; the
// benchmark library, the instruction counter and the table all read this one list.

#include <functional>
#include <string>
#include <vector>

namespace qorv::bench
{

inline constexpr double unitRate = 48000.0;
inline constexpr int unitChunk = 32;
/** One host block of an instance, or sixteen chunks of a unit. */
inline constexpr int framesPerIteration = 512;

/** Runs framesPerIteration frames of a row that is set up. */
using Iteration = std::function<void()>;

struct Row
{
    enum class Section
    {
        instance,
        units
    };

    Section section;
    std::string name;  // unique: the benchmark's name
    std::string label; // as the table prints it
    double rate = unitRate;
    std::string reference; // name of the row this one is compared with; empty for none
    std::string goal;      // as the table prints it; empty for none
    std::function<bool (double percentOfCore, double ratio)> meets;

    /** Sets the row up on its first call (later calls reuse it) and returns its iteration. */
    std::function<Iteration()> start;

    /** The row of the median over the factory presets, which runs as one benchmark per program. */
    bool presets = false;
};

const std::vector<Row>& rows();

/** The programs the host's list offers (the factory presets). */
int numPrograms();

/** Loads a program into the instance the preset rows share, as a host does, and warms it up. */
Iteration startProgram (int program);

/** Frees every instance the rows set up. */
void releaseRows();

} // namespace qorv::bench
