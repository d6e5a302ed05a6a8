// The FX page: its seven modules (what each holds, where it sits, RESET and menus), the slots'
// knob names, THRESH dimming, the ENV meter following the engine's envelope, and pictures.

#include "TestSupport.h"
#include "UiTestSupport.h"

#include "core/QorvKytProcessor.h"
#include "ui/editor/FxPage.h"
#include "ui/editor/QorvKytEditor.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::plainValue;

namespace
{
    constexpr double rate = 48000.0;
    constexpr auto relaxed = std::memory_order_relaxed;

    struct FxFixture : ::testing::Test
    {
        FxFixture()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (look.get());
            currentSkin = qorvSkin;
        }

        ~FxFixture() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            currentSkin = spaceSkin;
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
TEST_F (FxFixture, FxPagePicturesInBothSkins)
{
    // Every module on, a few choices away from their defaults, the ENV open at 0.6.
    for (int i : { param::filterOn, param::colorOn, param::motionOn, param::ageOn, param::echoOn, param::spaceOn })
        qorv::test::setPlain (processor, i, 1.0f);
    qorv::test::setPlain (processor, param::filterType, 1.0f);
    qorv::test::setPlain (processor, param::colorType, 10.0f); // TAPE STOP
    qorv::test::setPlain (processor, param::motionType, 4.0f); // CHORUS
    qorv::test::setPlain (processor, param::echoLevel, 0.4f);
    qorv::test::setPlain (processor, param::spaceFreeze, 1.0f);
    qorv::test::setPlain (processor, param::envTrigger, 1.0f); // MIDI: THRESH dims
    processor.engine.telemetry.envLevel.store (0.6f, relaxed);
    processor.engine.telemetry.envOpen.store (true, relaxed);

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
            editor->showPage (2);
            editor->fxPage.timerCallback();
            editor->timerCallback();

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto name = juce::String ("fx-") + (skin == qorvSkin ? "qorv" : "space") + "-" + juce::String (percent);
            qorv::test::savePng (image, name);
            EXPECT_EQ (image.getWidth(), 10 * percent) << name;
            editor.reset();
        }
    editorSettingsFile().deleteFile();
}
