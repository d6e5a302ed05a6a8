// The loop copied for a drag-out: the whole loop in every state that has one, also while an
// overdub or FADE rewrites it (that the copy then holds one instant of it is the threaded tests'
// business), and none without a loop or while one is being recorded.

#include "TestSupport.h"

#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

using namespace qorv::kyt;

namespace
{
    constexpr double rate = 48000.0;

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

TEST_F (ExportCopyFixture, TheLoopIsCopiedInEveryStateThatHasOne)
{
    LoopAudio loop;
    EXPECT_FALSE (processor.copyLoopForExport (loop));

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

    ASSERT_TRUE (processor.copyLoopForExport (loop));
    EXPECT_EQ (loop.sampleRate, rate);
    ASSERT_EQ (loop.description.length, n);
    EXPECT_EQ (loop.left, left);
    EXPECT_EQ (loop.right, right);

    struct Case
    {
        const char* what;
        std::function<void()> make;
        bool copied;
    };
    const Case cases[] {
        { "dubbing", [&] { command (LoopCommand::loop); }, true },
        { "playing again", [&] { command (LoopCommand::loop); play (0.3); }, true },
        { "playing with FADE", [&] { qorv::test::setPlain (processor, param::loopFade, 0.4f); play (0.1); }, true },
        { "stopped with FADE", [&] { command (LoopCommand::stop); play (0.1); }, true },
        { "cleared", [&] { command (LoopCommand::clear); }, false },
        { "recording", [&] { command (LoopCommand::loop); play (0.5, 0.3f); }, false },
    };
    for (const auto& c : cases)
    {
        c.make();
        LoopAudio copy;
        EXPECT_EQ (processor.copyLoopForExport (copy), c.copied) << c.what << ", state " << state();
        EXPECT_EQ (copy.description.length, c.copied ? n : 0) << c.what;
    }
}
