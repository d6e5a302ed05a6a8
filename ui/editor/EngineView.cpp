/*
 * Gives the editor read-only views of engine state that the engine publishes as atomics, plus the
 * one write it makes: a looper command. The memory readers use the same store the engine reads,
 * which is the FROM store when its rate is within 1 Hz of the engine's and the engine's own store
 * otherwise. Getters given an index out of range return 0 or -1 and read nothing.
 */
#include "ui/editor/EngineView.h"

#include "core/QorvKytProcessor.h"

namespace qorv::kyt::ui
{

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // A FROM memory is read only when it was recorded at the engine's rate, as the engine does.
    constexpr double sameRateTolerance = 1.0;

    // The acquire load makes visible what was written to the FROM store before it was published.
    // At an engine rate of 48000, a 44100 store is passed over for the own store, which may be
    // null.
    const MemoryStore* readMemory (const Engine& engine) noexcept
    {
        if (const auto* other = engine.fromStore.load (std::memory_order_acquire))
            if (std::abs (other->sampleRate - engine.sampleRate) < sameRateTolerance)
                return other;
        return engine.ownStore.get();
    }
} // namespace

double EngineView::memorySeconds() const noexcept
{
    const auto& engine = processor.engine;
    const auto* memory = readMemory (engine);
    // The negated test also catches a rate that is NaN. For example, 480000 frames at 48000 give
    // 10 seconds.
    if (memory == nullptr || ! (engine.sampleRate > 0.0))
        return 0.0;
    return (double) memory->capacity / engine.sampleRate;
}

bool EngineView::hasOwnMemory() const noexcept
{
    return processor.engine.ownStore != nullptr;
}

bool EngineView::memoryHasFrames() const noexcept
{
    const auto* memory = readMemory (processor.engine);
    // True once any frame has been written to whichever store is being read.
    return memory != nullptr && memory->totalWritten.load (relaxed) > 0;
}

float EngineView::overviewPeak (int bin) const noexcept
{
    const auto* memory = readMemory (processor.engine);
    // Fails the build if the view's bin count and the store's bin count ever differ.
    static_assert (numOverviewBins == MemoryStore::numOverviewBins);
    if (memory == nullptr || ! juce::isPositiveAndBelow (bin, numOverviewBins))
        return 0.0f;
    return memory->overview[bin].load (relaxed);
}

// Each of these is a separate relaxed load, so values read one after another may come from
// different audio blocks.
float EngineView::nowPosition() const noexcept { return processor.engine.uiNow.load (relaxed); }
float EngineView::windowStart() const noexcept { return processor.engine.uiWindowStart.load (relaxed); }
float EngineView::windowLength() const noexcept { return processor.engine.uiWindowLength.load (relaxed); }

float EngineView::playhead (int k) const noexcept
{
    // k is bounded by the smaller of the view's count and the engine's count; -1 means there is no
    // playhead to draw.
    if (! juce::isPositiveAndBelow (k, std::min (numPlayheads, Engine::numUiPlayheads)))
        return -1.0f;
    return processor.engine.uiPlayheads[k].load (relaxed);
}

double EngineView::bpm() const noexcept { return processor.engine.uiBpm.load (relaxed); }
bool EngineView::captureOn() const noexcept { return processor.engine.uiCapture.load (relaxed); }
bool EngineView::readingOther() const noexcept { return processor.engine.uiReadingOther.load (relaxed); }
int EngineView::sourceBar() const noexcept { return processor.engine.uiSourceBar.load (relaxed); }
int EngineView::songBarStatus() const noexcept { return processor.engine.uiSongBarStatus.load (relaxed); }
int EngineView::loopState() const noexcept { return processor.engine.looper.uiState.load (relaxed); }

void EngineView::postLoopCommand (int bits) const noexcept
{
    // The looper's word is written through a const view: the one command the editor gives.
    const_cast<Engine&> (processor.engine).looper.post (bits);
}

} // namespace qorv::kyt::ui
