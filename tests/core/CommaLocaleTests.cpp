// Every file the system writes and reads again keeps its numbers in a process whose locale
// writes commas into numbers, as a host does when it takes the user's locale for its C library
// (setlocale) and for C++ (std::locale::global): a decimal comma under de_DE.UTF-8, digit
// grouping ("12,345.5") under en_US.UTF-8. The files hold numbers with a full stop and no
// grouping, whatever the locale.
//
// Disabled in the ordinary run: ctest runs them in a process of their own under each of those
// locales (tests/support/in_comma_locale.sh, which makes them when the system lacks them); the
// test program's main takes the C library's locale from the environment, and each test takes
// the C++ global one from it too.

#include "EditorHarness.h"
#include "TestSupport.h"

#include "content/UserDipTemplates.h"
#include "core/QorvKytProcessor.h"
#include "ui/editor/PresetFiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>

using namespace qorv::kyt;

namespace
{
    struct CommaLocale : ::testing::Test
    {
        bool musicCleared = (qorv::test::clearMusicFolder(), true);

        std::locale previous;

        void SetUp() override
        {
            // As a host does: every C++ stream made from now on (the framework's number texts
            // among them) takes the user's locale.
            previous = std::locale::global (std::locale (""));

            // Without the commas these tests would prove nothing.
            const std::string comma (",");
            EXPECT_TRUE (std::localeconv()->decimal_point == comma || std::localeconv()->thousands_sep == comma)
                << "run under a locale with commas in its numbers (ctest's CommaLocale.FilesKeepTheirNumbers* do)";
            std::ostringstream text;
            text << 12345.5;
            ASSERT_NE (text.str().find (','), std::string::npos) << text.str();
        }

        void TearDown() override { std::locale::global (previous); }
    };

    /** Fractional values in parameters of every kind of range. */
    constexpr struct { int index; float plain; } fractional[] {
        { param::qorvMix, 0.375f },
        { param::echoFeedback, 0.8125f },
        { param::filterCutoff, 1234.5f },
        { param::outputGain, -3.25f },
        { param::qorvSpeed, -0.5f },
        { param::dipDepth (1), -0.625f },
        { param::step (5), 0.125f },
    };

    juce::MemoryBlock stateOf (QorvKytProcessor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    }

    juce::String textOf (const juce::MemoryBlock& state)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
    }
} // namespace

TEST_F (CommaLocale, DISABLED_DipTemplatesKeepTheirValuesAcrossReadsAndSaves)
{
    // A file as the system writes it.
    const auto file = userTemplatesFile();
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QORV_KYT_DIP_TEMPLATES>\n"
        "  <TEMPLATE name=\"MINE\" shape=\"2\" rate=\"7\""
        " dips=\"0.500 -0.250 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.750\""
        " src=\"0100000000000000\" hasSteps=\"1\" steps=\"0.125 0.875\" stepLength=\"2\" stepRate=\"3\""
        " stepGlide=\"0.25\" stepGate=\"0.625\" wake=\"echo_level=0.4000 echo_feedback=0.6500\"/>\n"
        "</QORV_KYT_DIP_TEMPLATES>\n"));

    const auto expectMine = [] (const DipTemplate& t)
    {
        EXPECT_FLOAT_EQ (t.depth[0], 0.5f);
        EXPECT_FLOAT_EQ (t.depth[1], -0.25f);
        EXPECT_FLOAT_EQ (t.depth[15], 0.75f);
        EXPECT_FLOAT_EQ (t.steps[0], 0.125f);
        EXPECT_FLOAT_EQ (t.steps[1], 0.875f);
        EXPECT_FLOAT_EQ (t.stepGlide, 0.25f);
        EXPECT_FLOAT_EQ (t.stepGate, 0.625f);
        ASSERT_EQ (t.wake.size(), 2u);
        EXPECT_FLOAT_EQ (t.wake[0].second, 0.4f);
        EXPECT_FLOAT_EQ (t.wake[1].second, 0.65f);
    };

    const auto read = readUserTemplates (file);
    ASSERT_FALSE (read.unreadable);
    ASSERT_EQ (read.templates.size(), 1u);
    expectMine (read.templates.front());

    // SAVE of another template rewrites the whole file from what it read.
    auto other = DipTemplate ("OTHER", 1, 4, { { 2, 0.3f } }, { { param::spaceLevel, 0.35f } });
    ASSERT_TRUE (saveUserTemplate (other, file).saved);
    EXPECT_FALSE (file.loadFileAsString().contains (",")) << file.loadFileAsString();

    const auto again = loadUserTemplates (file);
    ASSERT_EQ (again.size(), 2u);
    expectMine (again[0]);
    EXPECT_NEAR (again[1].depth[2], 0.3f, 0.0005f);
    ASSERT_EQ (again[1].wake.size(), 1u);
    EXPECT_NEAR (again[1].wake[0].second, 0.35f, 0.0001f);
}

TEST_F (CommaLocale, DISABLED_StateComesBackWithItsValuesAndLoop)
{
    QorvKytProcessor source;
    source.prepareToPlay (44100.0, 512);
    for (const auto& f : fractional)
        qorv::test::setPlain (source, f.index, f.plain);

    std::vector<float> tone (20000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.25f * (float) std::sin (0.05 * (double) i);
    ASSERT_TRUE (source.engine.looper.handOverLoop (tone.data(), tone.data(), (int) tone.size(), 44100.0,
                                                    { (int) LoopState::Stopped, true, 2.5, 6.75, 22050.5, 2, 0 }));
    qorv::test::playSilence (source, 0.01);

    const auto saved = stateOf (source);
    EXPECT_FALSE (textOf (saved).contains ("value=\"0,")) << textOf (saved).substring (0, 400);

    QorvKytProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto values = target.currentValues();
    for (const auto& f : fractional)
        EXPECT_NEAR (values[(size_t) f.index], f.plain, 1.0e-4f * std::max (1.0f, std::abs (f.plain)))
            << paramSpecs()[(size_t) f.index].id;

    ASSERT_NE (target.pendingLoop, nullptr);
    const auto& d = target.pendingLoop->description;
    EXPECT_EQ (target.pendingLoop->sampleRate, 44100.0);
    EXPECT_EQ (d.loopBeats, 2.5);
    EXPECT_EQ (d.startBeat, 6.75);
    EXPECT_EQ (d.samplesPerBeat, 22050.5);
    EXPECT_EQ (d.layers, 2);
}

TEST_F (CommaLocale, DISABLED_PresetFilesKeepTheirValues)
{
    QorvKytProcessor processor;
    for (const auto& f : fractional)
        qorv::test::setPlain (processor, f.index, f.plain);

    const auto file = ui::presetFolder().getChildFile (juce::String ("Comma") + ui::presetExtension);
    ASSERT_TRUE (ui::writePresetFile (file, processor.copyState()));

    const auto values = ui::readPresetFile (file);
    ASSERT_TRUE (values.has_value());
    for (const auto& f : fractional)
        EXPECT_NEAR ((*values)[(size_t) f.index], f.plain, 1.0e-4f * std::max (1.0f, std::abs (f.plain)))
            << paramSpecs()[(size_t) f.index].id;
}

TEST_F (CommaLocale, DISABLED_MidiMapFileKeepsItsLinks)
{
    QorvKytProcessor processor;
    auto& map = *processor.midiMap;
    map.slots[(size_t) MidiMap::slotFor (3, 74)].store (param::filterCutoff + 1);
    map.slots[(size_t) MidiMap::slotFor (16, 1)].store (midiActionBase + 6 + 1);
    ASSERT_TRUE (map.save());

    QorvKytProcessor reloaded; // reads the file at construction
    for (int s = 0; s < MidiMap::numSlots; ++s)
        EXPECT_EQ (reloaded.midiMap->slots[(size_t) s].load(), map.slots[(size_t) s].load()) << s;
}

TEST_F (CommaLocale, DISABLED_ValueTextsReadBackAsThemselves)
{
    // What a host shows in a parameter's field, typed back into it: every parameter, at values
    // across its range, reads as the text it showed.
    QorvKytProcessor processor;
    int texts = 0, misread = 0;
    for (int k = 0; k < numParams; ++k)
    {
        auto& p = *processor.params[(size_t) k];
        for (int step = 0; step <= 13; ++step)
        {
            const auto text = p.getText ((float) step / 13.0f, 1024);
            const auto back = p.getText (p.getValueForText (text), 1024);
            ++texts;
            if (back != text && ++misread <= 10)
                ADD_FAILURE() << paramSpecs()[(size_t) k].id << ": \"" << text << "\" reads back as \"" << back << "\"";
        }
    }
    EXPECT_EQ (misread, 0) << "of " << texts << " texts";
}

TEST_F (CommaLocale, DISABLED_EditorSettingsKeepTheScale)
{
    editorSettingsFile().deleteFile();
    QorvKytProcessor processor;
    {
        auto editor = qorv::test::openEditor (processor);
        editor->viewMenuChosen (16); // 175 %, stored at once
    }
    EXPECT_TRUE (editorSettingsFile().loadFileAsString().contains ("\"1.75\"")) << editorSettingsFile().loadFileAsString();

    auto editor = qorv::test::openEditor (processor);
    EXPECT_EQ (editor->getWidth(), 1750);
    editor.reset();
    editorSettingsFile().deleteFile();
}
