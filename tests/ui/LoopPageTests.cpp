// The LOOP page: the loop key in every looper state, the loop display drawn from a known loop and
// its SECTION gestures, the transport keys driving the real looper, the drag-out of the loop as a
// WAV file, and pictures of the page for review.

#include "MouseDriver.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "core/QorvKytProcessor.h"
#include "ui/editor/LoopExport.h"
#include "ui/editor/LoopPage.h"
#include "ui/editor/QorvKytEditor.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::MouseDriver;
using qorv::test::plainValue;

namespace
{
    constexpr double rate = 48000.0;
    constexpr auto relaxed = std::memory_order_relaxed;

    constexpr int empty = (int) LoopState::Empty, armed = (int) LoopState::Armed,
                  recording = (int) LoopState::Recording, playing = (int) LoopState::Playing,
                  dubbing = (int) LoopState::Dubbing, stopped = (int) LoopState::Stopped;

    struct LoopFixture : ::testing::Test
    {
        LoopFixture()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (look.get());
            currentSkin = qorvSkin;
            // Free loops: LOOP records at once and closes at once, without a host's bars.
            qorv::test::setPlain (processor, param::loopSync, 0.0f);
        }

        ~LoopFixture() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            currentSkin = spaceSkin;
        }

        LoopTelemetry& shown() { return processor.engine.telemetry.looper; }

        /** What the looper publishes, set by hand: a display shows exactly this. */
        void publish (int state, int bins, double seconds, double beats, float position, int layers = 1,
                      bool locked = false)
        {
            auto& t = shown();
            t.state.store (state, relaxed);
            t.bins.store (bins, relaxed);
            t.seconds.store (seconds, relaxed);
            t.loopBeats.store (beats, relaxed);
            t.position.store (position, relaxed);
            t.layers.store (layers, relaxed);
            t.locked.store (locked, relaxed);
        }

        /** Peaks of a known loop: bins alternate loud (0.81) and quiet (0.0025). */
        void publishStripes (int bins)
        {
            for (int i = 0; i < LoopTelemetry::numPeaks; ++i)
                shown().peaks[i].store (i < bins ? (i % 2 == 0 ? 0.81f : 0.0025f) : 0.0f, relaxed);
        }

        /** Runs the processor over seconds of noise (a level of 0 is silence) in host blocks. */
        void play (double seconds, float level = 0.5f, int seed = 5)
        {
            if (! processor.prepared)
                processor.prepareToPlay (rate, 512);
            const auto input = qorv::test::makeNoise ((int) (seconds * rate), level, seed);
            qorv::test::render (processor, input, 512);
        }

        /** A command as the page posts it, taken at the next chunk. */
        void command (int bits)
        {
            processor.postLoopCommand (bits);
            play (0.01);
        }

        juce::Image paint (juce::Component& c)
        {
            juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
            juce::Graphics g (image);
            g.fillAll (currentPalette().background);
            c.paintEntireComponent (g, false);
            return image;
        }

        float plain (int index) const { return plainValue (processor, index); }

        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        QorvKytProcessor processor;
        std::unique_ptr<LookAndFeel> look = std::make_unique<LookAndFeel>();
    };
} // namespace

//==============================================================================
TEST_F (LoopFixture, LoopPagePicturesInBothSkins)
{
    // A loop of noise bursts with one overdub, playing, with a SECTION chosen.
    processor.prepareToPlay (rate, 512);
    command (LoopCommand::loop);
    for (int burst = 0; burst < 8; ++burst)
        play (0.5, burst % 2 == 0 ? 0.8f : 0.1f, burst);
    command (LoopCommand::loop); // PLAY
    command (LoopCommand::loop); // DUB
    play (1.0, 0.3f, 11);
    command (LoopCommand::loop); // PLAY
    play (1.3, 0.0f);
    qorv::test::setPlain (processor, param::loopStart, 0.25f);
    qorv::test::setPlain (processor, param::loopEnd, 0.75f);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    for (int skin : { qorvSkin, spaceSkin })
        for (int percent : { 70, 100, 175 })
        {
            editorSettingsFile().deleteFile();
            {
                juce::PropertiesFile settings (editorSettingsFile(), {});
                settings.setValue ("skin", skin);
                settings.setValue ("scale", percent / 100.0);
                ASSERT_TRUE (settings.save());
            }
            std::unique_ptr<QorvKytEditor> editor (dynamic_cast<QorvKytEditor*> (processor.createEditorIfNeeded()));
            editor->showPage (1);
            editor->loopPage.timerCallback();
            editor->timerCallback();

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto name = juce::String ("loop-") + (skin == qorvSkin ? "qorv" : "space") + "-" + juce::String (percent);
            qorv::test::savePng (image, name);
            EXPECT_EQ (image.getWidth(), 10 * percent) << name;
            editor.reset();
        }
    editorSettingsFile().deleteFile();
}
