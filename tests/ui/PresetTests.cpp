// The preset menu and the user's preset files: the factory list by category and the USER files,
// loading either as one undo step, saving the current state (its name, its extension, never
// replacing a file without asking, saying when it could not be written), and files from outside
// that are damaged, hostile or renamed and deleted behind the editor's back.

#include "ChooserParts.h"
#include "EditorHarness.h"
#include "MenuItems.h"

#include "content/FactoryPresets.h"
#include "model/ParamMaths.h"
#include "ui/editor/PresetFiles.h"

#include <atomic>
#include <thread>

#include <unistd.h>

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::browserIn;
using qorv::test::fileNameBoxIn;
using qorv::test::findItem;
using qorv::test::menuItems;
using qorv::test::MouseDriver;

namespace
{
    struct PresetFixture : qorv::test::EditorHarness
    {
        PresetFixture()
        {
            // The question before replacing a file is a window of its own on the (virtual) screen.
            qorv::test::ignoreXErrors();
            folder.createDirectory();
        }

        /** Writes a preset file by hand. */
        juce::File file (const juce::String& name, const juce::String& text)
        {
            auto f = folder.getChildFile (name);
            EXPECT_TRUE (f.replaceWithText (text));
            return f;
        }

        /** A preset file holding these parameter entries. */
        static juce::String presetText (std::initializer_list<std::pair<const char*, const char*>> params,
                                        const char* root = "QORV_KYT")
        {
            juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + juce::String (root) + " presetName=\"X\">\n";
            for (const auto& [id, value] : params)
                text << "  <PARAM id=\"" << id << "\" value=\"" << value << "\"/>\n";
            return text + "</" + root + ">\n";
        }

        juce::String presetName()
        {
            const juce::ScopedLock sl (processor.messageSideLock);
            return processor.presetName;
        }

        /** The menu as the preset box would show it now, with the folder's listing. */
        std::vector<qorv::test::MenuItem> menu()
        {
            listing = listPresetFiles (folder);
            builtMenu = editor->buildPresetMenu (listing);
            return menuItems (builtMenu);
        }

        /** Chooses a USER item by its text, from the listing of the last menu. */
        void chooseUser (const juce::String& text)
        {
            const auto top = menuItems (builtMenu);
            const auto* user = findItem (top, "USER");
            ASSERT_NE (user, nullptr);
            const auto items = menuItems (*user->submenu);
            const auto* item = findItem (items, text);
            ASSERT_NE (item, nullptr) << text;
            editor->presetMenuChosen (item->id, listing);
        }

        /** Moves every parameter away from its default, so a load has something to do. */
        void moveEverything()
        {
            auto values = paramDefaults();
            for (int i = 0; i < numParams; ++i)
            {
                const auto& spec = paramSpecs()[(size_t) i];
                values[(size_t) i] = values[(size_t) i] == spec.maxValue ? spec.minValue : spec.maxValue;
            }
            processor.applyValues (values.data(), "AWAY");
            processor.undoManager.clearUndoHistory();
        }

        static bool near (const ParamVector& a, const ParamVector& b)
        {
            for (int i = 0; i < numParams; ++i)
            {
                const auto& spec = paramSpecs()[(size_t) i];
                if (std::abs (a[(size_t) i] - b[(size_t) i]) > 1.0e-5f * (spec.maxValue - spec.minValue))
                    return false;
            }
            return true;
        }

        juce::File folder = presetFolder();
        juce::Array<juce::File> listing;
        juce::PopupMenu builtMenu;
    };
} // namespace

//==============================================================================
TEST_F (PresetFixture, MenuHoldsTheFactoryListByCategoryAndADisabledUserEntryWithoutFiles)
{
    const auto items = menu();
    const auto& presets = factoryPresets();

    // INIT as a plain item, then the categories in their order, a separator, USER.
    ASSERT_GE (items.size(), 18u);
    EXPECT_EQ (items[0].id, 1);
    EXPECT_EQ (items[0].text, "INIT");
    EXPECT_EQ (items[0].submenu, nullptr);
    const char* const categories[] { "REPEAT", "GRAIN", "PULSE", "TAPE", "ECHO", "SPACE", "MOTION", "DRUMS",
                                     "VOCALS", "KEYS & GUITAR", "EXPERIMENTAL", "PERFORMANCE", "ROBOT", "LOOPER",
                                     "FILTER" };
    int listed = 1;
    for (size_t c = 0; c < std::size (categories); ++c)
    {
        const auto& item = items[c + 1];
        EXPECT_EQ (item.text, categories[c]);
        ASSERT_NE (item.submenu, nullptr) << categories[c];
        for (const auto& preset : menuItems (*item.submenu))
        {
            ASSERT_GE (preset.id, 1);
            const auto& factory = presets[(size_t) preset.id - 1];
            EXPECT_EQ (preset.text, factory.name);
            EXPECT_EQ (factory.category, categories[c]);
            EXPECT_TRUE (preset.enabled);
            ++listed;
        }
    }
    EXPECT_EQ (listed, (int) presets.size()); // every preset once
    EXPECT_TRUE (items[items.size() - 2].separator);
    EXPECT_EQ (items.back().text, "USER");
    EXPECT_FALSE (items.back().enabled);

    // A missing folder too.
    folder.deleteRecursively();
    EXPECT_FALSE (menu().back().enabled);
}

TEST_F (PresetFixture, FactoryChoicesLoadAsOneStepAndTheLoadedNameIsTicked)
{
    menu();
    editor->presetMenuChosen (6, listing);
    EXPECT_EQ (presetName(), factoryPresets()[5].name);
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (lastStep(), "PRESET  " + factoryPresets()[5].name);

    int ticked = 0;
    for (const auto& item : menu())
        if (item.submenu != nullptr)
            for (const auto& preset : menuItems (*item.submenu))
                if (preset.ticked)
                {
                    ++ticked;
                    EXPECT_EQ (preset.id, 6);
                }
    EXPECT_EQ (ticked, 1);

    editor->presetMenuChosen (0, listing); // dismissed
    EXPECT_EQ (processor.getCurrentProgram(), 5);
}

TEST_F (PresetFixture, ArrowKeysWaitForAHostThreadThatSetsTheProgram)
{
    // The host sets a program on its own thread while the user clicks "<" or ">": the key steps
    // from the program the host set, once the host is done, and never loads in the middle of it.
    const int n = processor.getNumPrograms();
    auto& m = mouse();
    for (auto* key : { &editor->nextKey, &editor->prevKey })
    {
        processor.setCurrentProgram (5);
        std::atomic<bool> hostHolds { false };
        std::thread host (
            [&]
            {
                const juce::ScopedLock sl (processor.messageSideLock);
                hostHolds = true;
                juce::Thread::sleep (300); // the host is busy with the program
                processor.setCurrentProgram (40);
            });
        while (! hostHolds)
            std::this_thread::yield();

        m.click (*key, qorv::test::MouseDriver::centreOf (*key));
        host.join();
        EXPECT_EQ (processor.getCurrentProgram(), (n + 40 + (key == &editor->nextKey ? 1 : -1)) % n) << key->getButtonText();
    }
}

TEST_F (PresetFixture, UserFilesAreListedByNameWhateverTheirCaseAndTheFolderOrder)
{
    for (const char* name : { "b pad.zembrova", "A LEAD.ZEMBROVA", "old one.qorvkyt", "pad 10.zembrova",
                              "pad 9.zembrova", "notes.txt", "zembrova", ".zembrova-backup" })
        file (name, presetText ({}));
    folder.getChildFile ("inside").createDirectory();
    folder.getChildFile ("inside").getChildFile ("deep.zembrova").replaceWithText (presetText ({}));

    const auto items = menu();
    ASSERT_TRUE (items.back().enabled);
    juce::StringArray texts;
    for (const auto& item : menuItems (*items.back().submenu))
    {
        texts.add (item.text);
        EXPECT_TRUE (item.enabled);
        EXPECT_FALSE (item.ticked);
    }
    EXPECT_EQ (texts, juce::StringArray ({ "A LEAD", "b pad", "old one", "pad 9", "pad 10" }));
    EXPECT_EQ (menuItems (*items.back().submenu)[0].id, 1000);
}

TEST_F (PresetFixture, SavedPresetLoadsBackAsOneStepWithTheSameValues)
{
    set (param::qorvMode, 2.0f);
    set (param::filterCutoff, 1234.5f);
    set (param::dipDepth (3), -0.37f);
    set (param::step (40), 0.61f);
    const auto saved = processor.currentValues();

    editor->savePresetAs (folder.getChildFile ("PAD 1.5"));
    const auto written = folder.getChildFile ("PAD 1.5.zembrova");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (presetName(), "PAD 1.5");
    EXPECT_TRUE (editor->statusText.isEmpty());

    // The file: the state's XML with the new name and the version.
    const auto xml = juce::parseXML (written);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("QORV_KYT"));
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "PAD 1.5");
    EXPECT_EQ (xml->getStringAttribute ("version"), QorvKytProcessor::stateVersion);
    EXPECT_EQ (xml->getNumChildElements(), numParams);

    moveEverything();
    menu();
    chooseUser ("PAD 1.5");
    EXPECT_TRUE (near (processor.currentValues(), saved));
    EXPECT_EQ (steps(), 1);
    EXPECT_EQ (lastStep(), "PRESET  PAD 1.5");
    editor->timerCallback();
    EXPECT_EQ (editor->presetBox.getButtonText(), "PAD 1.5");

    // The same file again changes nothing, so adds no step.
    chooseUser ("PAD 1.5");
    EXPECT_EQ (steps(), 1);

    // A user preset named like a factory preset ticks that factory item.
    size_t plainName = 1;
    while (legalPresetName (factoryPresets()[plainName].name) != factoryPresets()[plainName].name)
        ++plainName;
    editor->savePresetAs (folder.getChildFile (factoryPresets()[plainName].name));
    int ticked = 0;
    for (const auto& item : menu())
        if (item.submenu != nullptr && item.text != "USER")
            for (const auto& preset : menuItems (*item.submenu))
                ticked += preset.ticked ? 1 : 0;
    EXPECT_EQ (ticked, 1);
}

TEST_F (PresetFixture, TheTypedNameKeepsItsDotsAndGetsTheExtensionAdded)
{
    struct Case
    {
        const char* typed;
        const char* file;   // written in the folder; empty: nothing written
        const char* name;   // the preset's name afterwards
    };
    const Case cases[] {
        { "PAD 1.5", "PAD 1.5.zembrova", "PAD 1.5" },
        { "PAD 2.zembrova", "PAD 2.zembrova", "PAD 2" },
        { "PAD 3.ZEMBROVA", "PAD 3.zembrova", "PAD 3" },
        { "v1.2.3 final", "v1.2.3 final.zembrova", "v1.2.3 final" },
        { "old.qorvkyt", "old.qorvkyt.zembrova", "old.qorvkyt" },
        { "a:b*c?", "abc.zembrova", "abc" },
        { "...hidden", "hidden.zembrova", "hidden" },
        { ".zembrova", "", "hidden" }, // no name left: nothing written, the name stays
    };
    for (const auto& c : cases)
    {
        editor->statusText.clear();
        editor->savePresetAs (folder.getChildFile (c.typed));
        if (juce::String (c.file).isNotEmpty())
        {
            EXPECT_TRUE (folder.getChildFile (c.file).existsAsFile()) << c.typed;
        }
        else
        {
            EXPECT_EQ (editor->statusText, "PRESET NOT SAVED  |  IT NEEDS A NAME") << c.typed;
        }
        EXPECT_EQ (presetName(), c.name) << c.typed;
    }
    EXPECT_EQ (listPresetFiles (folder).size(), 7);

    // Cancelled: nothing.
    editor->savePresetAs ({});
    EXPECT_EQ (listPresetFiles (folder).size(), 7);
}

TEST_F (PresetFixture, AFileThatExistsOnlyUnderTheFinalNameIsNotReplacedWithoutAsking)
{
    const auto existing = file ("PAD.zembrova", presetText ({ { "wet_mix", "0.123" } }));
    const auto before = existing.loadFileAsString();
    set (param::wetMix, 0.9f);

    // "PAD" becomes PAD.zembrova, which exists: the question comes first.
    for (const bool replace : { false, true })
    {
        editor->savePresetAs (folder.getChildFile ("PAD"));
        auto* dialog = editor->replaceDialog.window();
        ASSERT_NE (dialog, nullptr) << replace;
        EXPECT_TRUE (dialog->isCurrentlyModal());
        EXPECT_EQ (dialog->getName(), "REPLACE PRESET");
        EXPECT_EQ (existing.loadFileAsString(), before) << replace; // nothing written while asking
        dialog->exitModalState (replace ? 1 : 0);
        qorv::test::dispatchPendingMessages();
        EXPECT_EQ (editor->replaceDialog.window(), nullptr);

        if (! replace)
        {
            EXPECT_EQ (existing.loadFileAsString(), before);
            EXPECT_EQ (presetName(), "INIT");
        }
        else
        {
            EXPECT_NE (existing.loadFileAsString(), before);
            EXPECT_EQ (presetName(), "PAD");
        }
    }

    // The name as the chooser returned it: the chooser asked already.
    editor->savePresetAs (existing);
    EXPECT_EQ (editor->replaceDialog.window(), nullptr);

    // Closing the editor takes an open question down, and nothing is written afterwards.
    set (param::wetMix, 0.4f);
    editor->savePresetAs (folder.getChildFile ("PAD"));
    juce::Component::SafePointer<juce::AlertWindow> open (editor->replaceDialog.window());
    ASSERT_NE (open, nullptr);
    const auto written = existing.loadFileAsString();
    close();
    EXPECT_EQ (open, nullptr);
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (existing.loadFileAsString(), written);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (PresetFixture, AFailedWriteKeepsTheNameAndSaysSo)
{
    // Places that cannot take the file whoever runs the test (root included).
    struct Case
    {
        const char* what;
        std::function<juce::File()> arrange; // gives the file as chosen
    };
    const Case cases[] {
        { "the preset folder is a file",
          [this]
          {
              folder.deleteRecursively();
              folder.replaceWithText ("x");
              return folder.getChildFile ("PAD");
          } },
        { "its name is a folder with something in it",
          [this]
          {
              folder.getChildFile ("PAD.zembrova").getChildFile ("inside").create();
              return folder.getChildFile ("PAD.zembrova");
          } },
    };
    for (const auto& c : cases)
    {
        editor->statusText.clear();
        editor->savePresetAs (c.arrange());
        EXPECT_EQ (presetName(), "INIT") << c.what;
        EXPECT_TRUE (editor->statusText.startsWith ("PRESET NOT SAVED  |  PAD")) << c.what << " " << editor->statusText;
        EXPECT_TRUE (editor->statusText.contains ("CANNOT BE WRITTEN")) << c.what;
        if (folder.existsAsFile())
        {
            folder.deleteFile();
            folder.createDirectory();
        }
    }

    // A read-only folder stops only someone who is not the superuser.
    if (geteuid() != 0)
    {
        ASSERT_TRUE (folder.setReadOnly (true));
        editor->savePresetAs (folder.getChildFile ("PAD"));
        EXPECT_EQ (presetName(), "INIT");
        EXPECT_TRUE (editor->statusText.contains ("CANNOT BE WRITTEN"));
        folder.setReadOnly (false);
    }
}

TEST_F (PresetFixture, ANameFromAProjectBecomesAPlainFileNameInThePresetsFolder)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog would open; the framework's own one is looked into here";

    struct Case
    {
        const char* name;
        const char* offered;
    };
    const Case cases[] { { "PAD 1.5", "PAD 1.5.zembrova" },
                         { "../../../outside", "outside.zembrova" },
                         { "/etc/passwd", "etc-passwd.zembrova" },
                         { "", "INIT.zembrova" },
                         { "..", "INIT.zembrova" } };
    for (const auto& c : cases)
    {
        {
            const juce::ScopedLock sl (processor.messageSideLock);
            processor.presetName = c.name;
        }
        editor->savePreset();
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        ASSERT_NE (modal, nullptr) << c.name;
        EXPECT_EQ (modal->getParentComponent(), editor.get()) << c.name; // opens over the editor
        auto* browser = browserIn (modal);
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getSelectedFile (0), folder.getChildFile (c.offered)) << c.name;

        // SAVE there, as the user would: the file is written under the name offered.
        modal->exitModalState (1);
        qorv::test::dispatchPendingMessages();
        EXPECT_TRUE (folder.getChildFile (c.offered).existsAsFile()) << c.name;
    }
    EXPECT_EQ (folder.getParentDirectory().getChildFile ("outside.zembrova").exists(), false);

    // Closing the editor while the chooser is open takes the chooser down; nothing is saved.
    const int files = listPresetFiles (folder).size();
    editor->savePreset();
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    close();
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (listPresetFiles (folder).size(), files);
}

TEST_F (PresetFixture, FilesFromOutsideAreGuardedDroppedOrClamped)
{
    const auto deep = []
    {
        juce::String s;
        for (int i = 0; i < 5000; ++i)
            s << "<QORV_KYT>";
        return s;
    }();
    juce::MemoryOutputStream hugeStream;
    hugeStream << "<QORV_KYT>";
    while (hugeStream.getDataSize() < 11 * 1024 * 1024)
        hugeStream << "<PARAM id=\"wet_mix\" value=\"0.5\"/>";
    hugeStream << "</QORV_KYT>";
    const auto huge = hugeStream.toString();

    struct Case
    {
        const char* what;
        juce::String text;
        bool loads;
    };
    const Case cases[] {
        { "not xml", "this is not a preset", false },
        { "empty", "", false },
        { "truncated", "<QORV_KYT><PARAM id=\"wet_mix\" val", false },
        { "another plug-in's state", presetText ({ { "wet_mix", "0.2" } }, "SOMETHING_ELSE"), false },
        { "nested too deep", deep, false },
        { "too large", huge, false },
        { "entity bomb", "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxx\">]><QORV_KYT><PARAM id=\"wet_mix\" value=\"&x;\"/></QORV_KYT>", false },
        { "fine", presetText ({ { "wet_mix", "0.2" } }), true },
    };

    for (const auto& c : cases)
    {
        moveEverything();
        const auto f = file (juce::String ("case ") + c.what + ".zembrova", c.text);
        EXPECT_EQ (readPresetFile (f).has_value(), c.loads) << c.what;
        const auto before = processor.currentValues();
        editor->loadUserPreset (f);
        EXPECT_EQ (! near (before, processor.currentValues()), c.loads) << c.what;
        EXPECT_EQ (steps(), c.loads ? 1 : 0) << c.what;
        f.deleteFile();
    }
}

TEST_F (PresetFixture, ValuesThatAreNotNumbersAreDroppedAndTheRestClampedToTheirRange)
{
    const auto f = file ("odd.zembrova", presetText ({ { "wet_mix", "nan" },
                                                        { "output_gain", "inf" },
                                                        { "echo_feedback", "1e30" },
                                                        { "filter_cutoff", "-5" },
                                                        { "qorv_mode", "2" },
                                                        { "qorv_mix", "lots" },
                                                        { "no_such_param", "1" },
                                                        { "QORV_MODE", "3" } }));
    const auto values = readPresetFile (f);
    ASSERT_TRUE (values.has_value());
    const auto defaults = paramDefaults();
    const auto& specs = paramSpecs();
    for (int i = 0; i < numParams; ++i)
    {
        const float v = (*values)[(size_t) i];
        EXPECT_TRUE (std::isfinite (v)) << specs[(size_t) i].id;
        EXPECT_GE (v, specs[(size_t) i].minValue) << specs[(size_t) i].id;
        EXPECT_LE (v, specs[(size_t) i].maxValue) << specs[(size_t) i].id;
    }
    EXPECT_EQ ((*values)[param::wetMix], defaults[param::wetMix]);          // dropped
    EXPECT_EQ ((*values)[param::outputGain], defaults[param::outputGain]);  // dropped
    EXPECT_EQ ((*values)[param::echoFeedback], specs[param::echoFeedback].maxValue);
    EXPECT_EQ ((*values)[param::filterCutoff], specs[param::filterCutoff].minValue);
    EXPECT_EQ ((*values)[param::qorvMode], 2.0f);
    EXPECT_EQ ((*values)[param::qorvMix], 0.0f); // unreadable text reads as 0

    // A file of only some parameters sets the others to their defaults.
    moveEverything();
    editor->loadUserPreset (file ("some.zembrova", presetText ({ { "qorv_mode", "3" } })));
    auto expected = defaults;
    expected[param::qorvMode] = 3.0f;
    EXPECT_TRUE (near (processor.currentValues(), expected));
    EXPECT_EQ (presetName(), "some");
}

TEST_F (PresetFixture, FilesRenamedOrDeletedBehindTheEditorsBack)
{
    set (param::wetMix, 0.42f);
    editor->savePresetAs (folder.getChildFile ("FIRST"));
    set (param::wetMix, 0.5f);

    // Renamed outside: it loads under its new file name, whatever name it carries inside.
    ASSERT_TRUE (folder.getChildFile ("FIRST.zembrova").moveFileTo (folder.getChildFile ("SECOND.zembrova")));
    menu();
    chooseUser ("SECOND");
    EXPECT_EQ (presetName(), "SECOND");
    EXPECT_FLOAT_EQ (plain (param::wetMix), 0.42f);

    // Deleted after the menu listed it: the choice does nothing.
    set (param::wetMix, 0.5f);
    processor.undoManager.clearUndoHistory();
    menu();
    ASSERT_TRUE (folder.getChildFile ("SECOND.zembrova").deleteFile());
    chooseUser ("SECOND");
    EXPECT_FLOAT_EQ (plain (param::wetMix), 0.5f);
    EXPECT_EQ (steps(), 0);

    // A listing that no longer holds the chosen number does nothing either.
    editor->presetMenuChosen (1000 + 5, listing);
    EXPECT_EQ (steps(), 0);
}

TEST_F (PresetFixture, AUserPresetForgetsTheRollsAndKeepsTheProgram)
{
    editor->nextPreset();
    const int program = processor.getCurrentProgram();
    editor->rollTicked ({ "QORV" }, 1.0f);
    ASSERT_TRUE (processor.hasPreRoll);

    editor->loadUserPreset (file ("plain.zembrova", presetText ({ { "qorv_mix", "0.5" } })));
    EXPECT_FALSE (processor.hasPreRoll);
    EXPECT_FALSE (processor.showingOriginal);
    EXPECT_EQ (processor.getCurrentProgram(), program);

    // "<" and ">" step on from the last factory preset loaded.
    editor->nextPreset();
    EXPECT_EQ (processor.getCurrentProgram(), program + 1);
}

TEST_F (PresetFixture, AHostileNameTypedInTheChooserSavesAPresetDirectlyInTheFolder)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog would open; the framework's own one is typed into here";

    struct Case
    {
        const char* typed;
        const char* file; // written directly in the preset folder; empty: nothing written
    };
    const Case cases[] {
        { "Verse 1/2 chorus", "Verse 1-2 chorus.zembrova" },
        { "A\\B:C", "A-BC.zembrova" },
        { "tab\there", "tabhere.zembrova" },
        { "../../outside", "-..-outside.zembrova" },
        { "/etc/passwd.zembrova", "-etc-passwd.zembrova" },
        { "  .hidden. ", "hidden.zembrova" },
        { "..", "" },
        { ".", "" },
        { "...", "" },
        { " ", "" },
    };
    const auto outside = folder.getParentDirectory();
    for (const auto& c : cases)
    {
        const int filesBefore = listPresetFiles (folder).size();
        editor->savePreset();
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        auto* box = fileNameBoxIn (modal);
        ASSERT_NE (box, nullptr) << c.typed;
        box->selectAll();
        box->insertTextAtCaret (c.typed);
        const auto shown = box->getText();
        modal->exitModalState (1);
        qorv::test::dispatchPendingMessages();
        // The chooser hands its result over through the message queue, behind its folder
        // scanner's messages: under load that can take longer than one pass of the queue.
        for (int i = 0; i < 200 && juce::String (c.file).isNotEmpty() && ! folder.getChildFile (c.file).existsAsFile(); ++i)
            qorv::test::dispatchMessagesFor (10);

        if (juce::String (c.file).isNotEmpty())
        {
            EXPECT_TRUE (folder.getChildFile (c.file).existsAsFile()) << c.typed << " shown as " << shown;
            EXPECT_EQ (presetName(), folder.getChildFile (c.file).getFileNameWithoutExtension()) << c.typed;
        }
        else
        {
            EXPECT_EQ (listPresetFiles (folder).size(), filesBefore) << c.typed;
        }
    }

    // Every file in the folder itself, none in a folder of its own nor beside the folder, and
    // USER lists each.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findDirectories), 0);
    EXPECT_EQ (outside.findChildFiles (juce::File::findFiles, true, "*.zembrova").size(), listPresetFiles (folder).size());
    const auto items = menu();
    ASSERT_TRUE (items.back().enabled);
    const auto user = menuItems (*items.back().submenu);
    for (const auto& c : cases)
    {
        if (juce::String (c.file).isNotEmpty())
        {
            EXPECT_NE (findItem (user, folder.getChildFile (c.file).getFileNameWithoutExtension()), nullptr) << c.typed;
        }
    }
}

TEST_F (PresetFixture, WhereverTheChooserWentThePresetIsSavedInThePresetFolder)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog would open; the framework's own one is driven here";

    // The chooser leaves the preset folder for the one above it, three ways; a name typed there
    // and RETURN still save into the preset folder, where USER lists it.
    using Browser = juce::FileBrowserComponent;
    const auto outside = folder.getParentDirectory();
    const auto pressReturn = [] (juce::TextEditor& box)
    {
        box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        qorv::test::dispatchPendingMessages();
    };
    struct Case
    {
        const char* what;
        const char* name;
        std::function<void (Browser&, juce::TextEditor&)> wander;
    };
    const Case cases[] {
        { "\"..\" and RETURN in the name box", "my pad",
          [&] (Browser&, juce::TextEditor& box)
          {
              box.selectAll();
              box.insertTextAtCaret ("..");
              pressReturn (box);
          } },
        { "the up key", "my lead",
          [&] (Browser& browser, juce::TextEditor&)
          {
              auto* up = qorv::test::browserPart<juce::DrawableButton> (browser);
              ASSERT_NE (up, nullptr);
              mouse().click (*up, MouseDriver::centreOf (*up));
          } },
        { "the folder typed in the path box", "my bass",
          [&] (Browser& browser, juce::TextEditor&)
          {
              auto* path = qorv::test::browserPart<juce::ComboBox> (browser);
              ASSERT_NE (path, nullptr);
              path->setText (outside.getFullPathName(), juce::sendNotificationSync);
          } },
    };
    mouse(); // the window on the screen, for the clicks
    for (const auto& c : cases)
    {
        editor->savePreset();
        auto* chooser = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        auto* browser = qorv::test::browserIn (chooser);
        auto* box = fileNameBoxIn (chooser);
        ASSERT_NE (box, nullptr) << c.what;

        c.wander (*browser, *box);
        qorv::test::awaitListing (*browser);
        ASSERT_EQ (browser->getRoot(), outside) << c.what << " should have left the preset folder";

        box->selectAll();
        box->insertTextAtCaret (c.name);
        pressReturn (*box);
        const auto saved = folder.getChildFile (juce::String (c.name) + ".zembrova");
        for (int i = 0; i < 200 && ! saved.existsAsFile(); ++i)
            qorv::test::dispatchMessagesFor (10);

        EXPECT_TRUE (saved.existsAsFile()) << c.what;
        EXPECT_EQ (presetName(), c.name) << c.what;
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << c.what;
    }

    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFiles, "*.zembrova"), 0);
    const auto items = menu();
    ASSERT_TRUE (items.back().enabled);
    const auto user = menuItems (*items.back().submenu);
    for (const auto& c : cases)
        EXPECT_NE (findItem (user, c.name), nullptr) << c.what;
}

TEST_F (PresetFixture, APathOrAFolderFromTheDesktopsChooserStaysInThePresetFolder)
{
    // A desktop chooser returns what was typed as a path: "/" made folders of the name.
    struct Case
    {
        const char* typed;
        const char* file; // written directly in the preset folder; empty: refused
    };
    const Case cases[] {
        { "Verse 1/2 chorus", "Verse 1-2 chorus.zembrova" },
        { "live/set/intro.zembrova", "live-set-intro.zembrova" },
        { "..", "" },
        { ".", "" },
    };
    for (const auto& c : cases)
    {
        editor->statusText.clear();
        editor->savePresetAs (folder.getChildFile (c.typed));
        if (juce::String (c.file).isNotEmpty())
        {
            EXPECT_TRUE (folder.getChildFile (c.file).existsAsFile()) << c.typed;
        }
        else
        {
            EXPECT_EQ (editor->statusText, "PRESET NOT SAVED  |  IT NEEDS A NAME") << c.typed;
        }
    }
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findDirectories), 0);
    EXPECT_EQ (folder.getParentDirectory().findChildFiles (juce::File::findFiles, true, "*.zembrova").size(), 2);
    EXPECT_EQ (listPresetFiles (folder).size(), 2);
}

TEST_F (PresetFixture, TheChoosersNameBoxStopsAtTheLengthThatIsKept)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog would open; the framework's own one is typed into here";

    const auto typed = juce::String::repeatedString ("LongName ", 34).substring (0, 300);
    editor->savePreset();
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    auto* box = fileNameBoxIn (modal);
    ASSERT_NE (box, nullptr);

    // Typed over the whole box, and typed on behind the extension the box shows.
    box->selectAll();
    box->insertTextAtCaret (typed);
    EXPECT_EQ (box->getText().length(), maxPresetNameLength);
    box->insertTextAtCaret ("MORE");
    EXPECT_EQ (box->getText(), typed.substring (0, maxPresetNameLength));

    box->setCaretPosition (box->getTotalNumChars());
    box->insertTextAtCaret (".zembrova");
    const auto shown = box->getText();
    modal->exitModalState (1);
    qorv::test::dispatchPendingMessages();

    // What the box showed is the preset's name and its file's: nothing more is cut.
    const auto name = shown.upToLastOccurrenceOf (".zembrova", false, true);
    EXPECT_EQ (presetName(), name);
    EXPECT_TRUE (folder.getChildFile (shown).existsAsFile()) << shown;
}

TEST_F (PresetFixture, ALongNameIsShortenedWithAnEllipsisInTheMenuAndStillLoads)
{
    const auto longName = juce::String::repeatedString ("Wide Name ", 13).trimEnd(); // 129 characters
    const auto kept = longName.substring (0, maxPresetNameLength).trimEnd();
    file (kept + ".zembrova", presetText ({ { "wet_mix", "0.25" } }));
    file ("short.zembrova", presetText ({}));

    const auto items = menu();
    const auto user = menuItems (*items.back().submenu);
    ASSERT_EQ (user.size(), 2u);
    const auto& shortened = user[0].text.startsWith ("Wide") ? user[0] : user[1];
    const auto& whole = user[0].text.startsWith ("Wide") ? user[1] : user[0];
    EXPECT_EQ (whole.text, "short");
    EXPECT_TRUE (shortened.text.endsWith (juce::String::charToString ((juce::juce_wchar) 0x2026))) << shortened.text;
    EXPECT_TRUE (kept.startsWith (shortened.text.dropLastCharacters (1))) << shortened.text;

    // The menu is as wide as its widest item: the long name no longer makes it wide.
    int widest = 0;
    for (const auto& item : user)
    {
        int width = 0, height = 0;
        editor->look.getIdealPopupMenuItemSize (item.text, false, -1, width, height);
        widest = std::max (widest, width);
    }
    EXPECT_LE (widest, 420);

    set (param::wetMix, 0.9f);
    chooseUser (shortened.text);
    EXPECT_FLOAT_EQ (plain (param::wetMix), 0.25f);
    EXPECT_EQ (presetName(), kept);
}
