// The editor's preset menu (the factory presets by category and the user's files), the "<" and
// ">" keys' neighbours, and saving the current state as a user preset file.

#include "ui/editor/QorvKytEditor.h"

#include "content/FactoryPresets.h"
#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"
#include "ui/editor/PresetFiles.h"

#include <cstring>

using namespace qorv::kyt;
using namespace qorv::kyt::ui;

namespace
{
constexpr int userItemBase = 1000;
constexpr int presetMenuWidth = 260;
const char* const initCategory = "INIT";
const juce::Identifier presetNameProperty ("presetName");
// A USER item no wider than this (menu units): a long name would stretch the whole menu.
constexpr float userItemMaxWidth = 360.0f;

/** name as the USER menu shows it: whole when it fits maxWidth in font, else cut with an
    ellipsis. */
juce::String menuText (const juce::String& name, const juce::Font& font, float maxWidth)
{
    if (font.getStringWidthFloat (name) <= maxWidth)
        return name;

    const auto ellipsis = juce::String::charToString ((juce::juce_wchar)0x2026);
    auto kept = name;
    while (kept.isNotEmpty() && font.getStringWidthFloat (kept.trimEnd() + ellipsis) > maxWidth)
        kept = kept.dropLastCharacters (1);
    return kept.trimEnd() + ellipsis;
}

/** The chooser's file name box as it is typed into: characters a preset name cannot hold are
    changed or left out, and the name (without the extension the box may show) stops at the
    length that is kept. */
class PresetNameInput : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText (juce::TextEditor& box, const juce::String& typed) override
    {
        auto text = presetNameCharacters (typed);
        const auto all = box.getText();
        const auto selected = box.getHighlightedRegion();
        const auto before = all.substring (0, selected.getStart());
        const auto after = all.substring (selected.getEnd());
        while (text.isNotEmpty() && nameLength (before + text + after) > maxPresetNameLength)
            text = text.dropLastCharacters (1);
        return text;
    }

private:
    static int nameLength (const juce::String& boxText)
    {
        return boxText.length() - (boxText.endsWithIgnoreCase (presetExtension) ? (int)std::strlen (presetExtension) : 0);
    }
};

/** The text box where a non-native file chooser opened on parent takes the file name; null when
    the chooser is the desktop's own. */
juce::TextEditor* fileNameBoxOver (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
        {
            for (auto* part : browser->getChildren())
                if (auto* box = dynamic_cast<juce::TextEditor*> (part))
                    return box;
            return nullptr;
        }
        if (auto* box = fileNameBoxOver (*child))
            return box;
    }
    return nullptr;
}
} // namespace

//==============================================================================
juce::PopupMenu QorvKytEditor::buildPresetMenu (const juce::Array<juce::File>& userFiles)
{
    juce::String current;
    {
        const juce::ScopedLock sl (processorRef.messageSideLock);
        current = processorRef.presetName;
    }

    const auto& presets = factoryPresets();
    juce::StringArray categories;
    for (const auto& preset : presets)
        categories.addIfNotAlreadyThere (preset.category);

    juce::PopupMenu menu;
    for (const auto& category : categories)
    {
        if (category == initCategory)
        {
            menu.addItem (1, initCategory, true, false);
            continue;
        }

        juce::PopupMenu presetsOfCategory;
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].category == category)
                presetsOfCategory.addItem ((int)i + 1, presets[i].name, true, presets[i].name == current);
        menu.addSubMenu (category, presetsOfCategory);
    }

    juce::PopupMenu user;
    const auto font = getLookAndFeel().getPopupMenuFont();
    for (int i = 0; i < userFiles.size(); ++i)
        user.addItem (userItemBase + i, menuText (userFiles[i].getFileNameWithoutExtension(), font, userItemMaxWidth),
                      true, false);

    menu.addSeparator();
    menu.addSubMenu ("USER", user, !userFiles.isEmpty());
    return menu;
}

void QorvKytEditor::showPresetMenu()
{
    const auto files = listPresetFiles (presetFolder());
    buildPresetMenu (files).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&presetBox).withMinimumWidth (presetMenuWidth),
        [safe = juce::Component::SafePointer<QorvKytEditor> (this), files] (int id)
        {
            if (safe != nullptr)
                safe->presetMenuChosen (id, files);
        });
}

void QorvKytEditor::presetMenuChosen (int id, const juce::Array<juce::File>& userFiles)
{
    if (id <= 0)
        return;

    if (id < userItemBase)
    {
        const juce::ScopedLock sl (processorRef.messageSideLock);
        processorRef.loadFactoryPreset (id - 1);
        return;
    }

    const int i = id - userItemBase;
    if (i < userFiles.size())
        loadUserPreset (userFiles[i]);
}

void QorvKytEditor::loadUserPreset (const juce::File& file)
{
    const auto values = readPresetFile (file);
    if (!values.has_value())
        return;

    const auto name = file.getFileNameWithoutExtension();
    const juce::ScopedLock sl (processorRef.messageSideLock);
    processorRef.presetName = name;
    processorRef.applyValues (values->data(), makeUndoName ("PRESET  " + name));
    processorRef.hasPreRoll = false;
    processorRef.showingOriginal = false;
}

//==============================================================================
void QorvKytEditor::savePreset()
{
    const auto folder = presetFolder();
    folder.createDirectory(); // a folder that cannot be made shows when the file is written

    juce::String name;
    {
        const juce::ScopedLock sl (processorRef.messageSideLock);
        name = processorRef.presetName;
    }
    // The name may come from a project: it has to be a plain file name before it meets a path.
    auto fileName = legalPresetName (name);
    if (fileName.isEmpty())
        fileName = "INIT";
    const auto start = folder.getChildFile (fileName + presetExtension);

    fileChooser = std::make_unique<juce::FileChooser> ("Save preset", start, juce::String ("*") + presetExtension, true,
                                                       false, this);
    fileChooser->launchAsync (
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [safe = juce::Component::SafePointer<QorvKytEditor> (this)] (const juce::FileChooser& chooser)
        {
            if (safe != nullptr)
                safe->presetFileChosen (chooser);
        });

    // The chooser gives the keys to its window, whose keys go to whatever comes first in it:
    // what the musician types is the name.
    chooserNameBox = fileNameBoxOver (*this);
    if (auto* box = dynamic_cast<juce::TextEditor*> (chooserNameBox.getComponent()))
    {
        box->setInputFilter (new PresetNameInput(), true);
        takeKeysIfFree();
    }
}

void QorvKytEditor::presetFileChosen (const juce::FileChooser& chooser)
{
    savePresetAs (chooser.getResult());
}

void QorvKytEditor::savePresetAs (const juce::File& chosen)
{
    if (chosen == juce::File())
        return; // cancelled

    // A name typed with separators must find the preset folder there, not make it part of the
    // name (the user may have removed it while the chooser was open).
    presetFolder().createDirectory();
    const auto file = presetFileFor (chosen);
    if (file == juce::File())
    {
        setStatus ("PRESET NOT SAVED  |  IT NEEDS A NAME");
        return;
    }

    // The chooser asked before it returned a file that exists. A name that gained its extension
    // here is another file, which may exist too: that one is asked about now.
    if (file != chosen && file.exists())
    {
        replaceDialog.open (*this,
                            { "REPLACE PRESET",
                              "\"" + file.getFileNameWithoutExtension() + "\" is saved already. Replace it?", "REPLACE",
                              "CANCEL" },
                            [safe = juce::Component::SafePointer<QorvKytEditor> (this), file] (bool replace)
                            {
                                if (safe != nullptr && replace)
                                    safe->writeUserPreset (file);
                            });
        return;
    }

    writeUserPreset (file);
}

void QorvKytEditor::writeUserPreset (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();

    const juce::ScopedLock sl (processorRef.messageSideLock);
    auto state = processorRef.copyState();
    state.setProperty (presetNameProperty, name, nullptr);

    // The preset takes its new name only once the file holds it.
    if (!writePresetFile (file, state))
    {
        setStatus ("PRESET NOT SAVED  |  " + name + ": THE FILE CANNOT BE WRITTEN");
        return;
    }
    processorRef.presetName = name;
}
