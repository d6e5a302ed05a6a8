#include "ui/editor/TextDialog.h"

namespace qorv::kyt::ui
{

void TextDialog::open (juce::Component& opener, const Texts& texts, ResultHandler onResult)
{
    dismiss();

    auto* alertWindow =
        new juce::AlertWindow (texts.title, texts.message, juce::MessageBoxIconType::NoIcon, ownerFor (opener));
    alertWindow->addTextEditor ("name", texts.field, {});
    alertWindow->addButton (texts.accept, 1, juce::KeyPress (juce::KeyPress::returnKey));
    alertWindow->addButton (texts.cancel, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    show (alertWindow,
          [handler = std::move (onResult)] (juce::AlertWindow& closed, int result)
          {
              if (handler)
                  handler (result, closed.getTextEditorContents ("name"));
          });

    // The buttons come first in the window's focus order; the name is what the user types.
    if (auto* field = alertWindow->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

} // namespace qorv::kyt::ui
