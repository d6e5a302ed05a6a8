#include "ui/editor/TextDialog.h"

namespace qorv::kyt::ui
{

void TextDialog::open (juce::Component& opener, const Texts& texts, ResultHandler onResult)
{
    dismiss();

    auto* window = new juce::AlertWindow (texts.title, texts.message, juce::MessageBoxIconType::NoIcon,
                                          HeldAlert::ownerFor (opener));
    window->addTextEditor ("name", texts.field, {});
    window->addButton (texts.accept, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (texts.cancel, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    alert.show (window,
                [handler = std::move (onResult)] (juce::AlertWindow& closed, int result)
                {
                    if (handler)
                        handler (result, closed.getTextEditorContents ("name"));
                });

    // The buttons come first in the window's focus order; the name is what the user types.
    if (auto* field = window->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

} // namespace qorv::kyt::ui
