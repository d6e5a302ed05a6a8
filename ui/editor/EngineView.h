#pragma once

#include <juce_core/juce_core.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** What the editor's pages read of the engine, and the looper command they post: the one file
    of the editor that knows where the engine keeps them. Every read is one relaxed atomic load
    (or a plain read of a value that stays put while the editor runs); nothing is locked. The
    read memory is chosen afresh at every call and never held between calls. Message thread. */
class EngineView
{
public:
    explicit EngineView (const QorvKytProcessor& owner) noexcept : processor (owner) {}

    /** Seconds the read memory holds (normally 180); 0 while there is none (never prepared). */
    double memorySeconds() const noexcept;
    /** Whether this instance has a memory of its own yet (its host has prepared it). */
    bool hasOwnMemory() const noexcept;
    /** Whether any frame has been written into the read memory. */
    bool memoryHasFrames() const noexcept;
    static constexpr int numOverviewBins = 1800;
    /** Peak 0..1 of overview bin 0..1799 of the read memory; 0 without one. */
    float overviewPeak (int bin) const noexcept;

    float nowPosition() const noexcept;   // newest frame, fraction 0..1 of the read memory
    float windowStart() const noexcept;   // oldest frame of the qorv window; -1 while the qorv is off
    float windowLength() const noexcept;  // fraction of the memory; 0 while off
    float playhead (int k) const noexcept; // k 0..15; -1 for a free slot
    static constexpr int numPlayheads = 16;
    double bpm() const noexcept;
    bool captureOn() const noexcept;
    bool readingOther() const noexcept;
    int sourceBar() const noexcept;       // bar being written + 1; 0 while the clock stands
    int songBarStatus() const noexcept;   // 0 playable, 1 not played yet, 2 gone

    int loopState() const noexcept;       // LoopState: 0 Empty, 1 Armed, ...
    /** ORs LoopCommand bits into the looper's command word. */
    void postLoopCommand (int bits) const noexcept;

private:
    const QorvKytProcessor& processor;
};

/** A value the audio thread published, made safe to compute with: NaN and infinities read as
    fallback. */
inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

} // namespace qorv::kyt::ui
