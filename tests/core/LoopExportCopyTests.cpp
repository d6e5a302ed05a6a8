// The loop copied for a drag-out: the whole loop while the looper leaves it alone, and no copy
// while an overdub or FADE rewrites it, since such a copy could hold two moments of the loop.

#include "TestSupport.h"

#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

using namespace qorv::kyt;

namespace
{
    constexpr double rate = 48000.0;
    using Copy = QorvKytProcessor::LoopCopy;

    struct ExportCopyFixture : ::testing::Test
    {
        ExportCopyFixture()
        {
            qorv::test::setPlain (processor, param::loopSync, 0.0f);
            processor.prepareToPlay (rate, 512);
        }

        /** Silence (or a level) through the processor for seconds; commands are taken at once. */
        void play (double seconds, float level = 0.0f)
        {
            qorv::test::render (processor, qorv::test::makeNoise (std::max (1, (int) (seconds * rate)), level, 3), 512);
        }

        void command (int bits)
        {
            processor.postLoopCommand (bits);
            play (0.01);
        }

        int state() const { return processor.telemetry().looper.state.load (std::memory_order_relaxed); }

        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        QorvKytProcessor processor;
    };
} // namespace

TEST_F (ExportCopyFixture, TheLoopIsCopiedOnlyWhileNothingWritesIntoIt)
{
    LoopAudio loop;
    EXPECT_EQ (processor.copyLoopForExport (loop), Copy::noLoop);

    // A known loop: a ramp on the left, its negative on the right.
    const int n = (int) rate;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = -0.5f + (float) i / (float) n;
        right[(size_t) i] = -left[(size_t) i];
    }
    LoopSnapshot description;
    description.state = (int) LoopState::Playing;
    ASSERT_TRUE (processor.engine.looper.handOverLoop (left.data(), right.data(), n, rate, description));
    play (0.3);

    ASSERT_EQ (processor.copyLoopForExport (loop), Copy::copied);
    EXPECT_EQ (loop.sampleRate, rate);
    ASSERT_EQ (loop.description.length, n);
    EXPECT_EQ (loop.left, left);
    EXPECT_EQ (loop.right, right);

    struct Case
    {
        const char* what;
        std::function<void()> make;
        Copy expected;
    };
    const Case cases[] {
        { "dubbing", [&] { command (LoopCommand::loop); }, Copy::beingDubbed },
        { "playing again", [&] { command (LoopCommand::loop); play (0.3); }, Copy::copied },
        { "playing with FADE", [&] { qorv::test::setPlain (processor, param::loopFade, 0.4f); play (0.1); }, Copy::beingFaded },
        { "stopped with FADE", [&] { command (LoopCommand::stop); play (0.1); }, Copy::copied },
        { "cleared", [&] { command (LoopCommand::clear); }, Copy::noLoop },
        { "recording", [&] { command (LoopCommand::loop); play (0.5, 0.3f); }, Copy::noLoop },
    };
    for (const auto& c : cases)
    {
        c.make();
        LoopAudio copy;
        EXPECT_EQ (processor.copyLoopForExport (copy), c.expected) << c.what << ", state " << state();
    }
}
