#include "ui/editor/TextDialog.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qorv::kyt::ui
{

TextDialog::~TextDialog()
{
    dismiss();
}

void TextDialog::open (juce::Component& opener, const Texts& texts, ResultHandler onResult)
{
    dismiss();

    auto* owner = opener.findParentComponentOfClass<juce::AudioProcessorEditor>();
    auto* window = new juce::AlertWindow (texts.title, texts.message, juce::MessageBoxIconType::NoIcon, owner);
    window->addTextEditor ("name", texts.field, {});
    window->addButton (texts.accept, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (texts.cancel, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog = window;

    // Closed by a button or key, the window still exists while the callback runs (the modal
    // manager deletes it right after). Deleted by dismiss, the callback still comes, later, and
    // finds the window gone.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [shown = dialog, handler = std::move (onResult)] (int result)
                                 {
                                     if (shown != nullptr && handler)
                                         handler (result, shown->getTextEditorContents ("name"));
                                 }),
                             true);

    // The buttons come first in the window's focus order; the name is what the user types.
    if (auto* field = window->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

void TextDialog::dismiss()
{
    // Deleting a modal window ends its modal state; the manager then only calls back.
    if (auto* window = dialog.getComponent())
        delete window;
    dialog = nullptr;
}

} // namespace qorv::kyt::ui
