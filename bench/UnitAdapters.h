#pragma once

// The DSP units and the framework's reference units behind one small interface, each run the way
// the engine runs its units: a set-up for every chunk of at most 32 samples, then the chunk.
// UnitAdapters.cpp is the only place that calls the units themselves, so it is the one file to
// follow when their interface changes.

#include <memory>
#include <string>

namespace qorv::bench
{

/** One stereo unit, read from one pair of buffers and written into another. */
class UnitUnderTest
{
public:
    virtual ~UnitUnderTest() = default;

    /** Sizes and clears the unit for a rate. */
    virtual void prepare (double sampleRate) = 0;

    /** Runs one chunk (1..32 frames): reads inLeft/inRight, overwrites outLeft/outRight. */
    virtual void processChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               int count) noexcept = 0;
};

/** A plain copy of the audio: the floor every unit is measured against. */
std::unique_ptr<UnitUnderTest> makeCopyFloor();

/** The SPACE unit of one kind (0..5), at the settings a new instance starts with, level 1. */
std::unique_ptr<UnitUnderTest> makeSpaceUnit (int kind);

/** The framework's reverb at the same size and damping, wet only: SPACE's reference. */
std::unique_ptr<UnitUnderTest> makeFrameworkReverb();

/** The ECHO unit of one kind (0..3), at the settings a new instance starts with, level 1. */
std::unique_ptr<UnitUnderTest> makeEchoUnit (int kind);

/** The framework's delay line with third-order Lagrange reads, one tap per channel, the same
    time and feedback: ECHO's reference. */
std::unique_ptr<UnitUnderTest> makeFrameworkDelay();

/** An effect slot holding one type (EffectType, 1..15) with both knobs at their middle and the
    mix at 1. */
std::unique_ptr<UnitUnderTest> makeEffectSlot (int type);

/** The names of the kinds and types, as the editor shows them. */
std::string spaceKindName (int kind);
std::string echoKindName (int kind);
std::string effectTypeName (int type);

} // namespace qorv::bench
