#include "ui/editor/AskDialog.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qorv::kyt::ui
{

AskDialog::~AskDialog()
{
    dismiss();
}

void AskDialog::open (juce::Component& opener, const Texts& texts, std::function<void (bool yes)> onAnswer)
{
    dismiss();

    auto* owner = dynamic_cast<juce::AudioProcessorEditor*> (&opener);
    if (owner == nullptr)
        owner = opener.findParentComponentOfClass<juce::AudioProcessorEditor>();

    auto* window = new juce::AlertWindow (texts.title, texts.message, juce::MessageBoxIconType::NoIcon, owner);
    window->addButton (texts.yes, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (texts.no, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog = window;

    // Answered by a button or key, the window still exists while the callback runs (the modal
    // manager deletes it right after). Deleted by dismiss, the callback still comes, later, and
    // finds the window gone.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [shown = dialog, handler = std::move (onAnswer)] (int result)
                                 {
                                     if (shown != nullptr && handler)
                                         handler (result == 1);
                                 }),
                             true);
}

void AskDialog::dismiss()
{
    // Deleting a modal window ends its modal state; the manager then only calls back.
    if (auto* window = dialog.getComponent())
        delete window;
    dialog = nullptr;
}

} // namespace qorv::kyt::ui
