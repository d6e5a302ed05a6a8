#include "ui/editor/AskDialog.h"

namespace qorv::kyt::ui
{

void AskDialog::open (juce::Component& opener, const Texts& texts, std::function<void (bool yes)> onAnswer)
{
    dismiss();

    auto* alertWindow =
        new juce::AlertWindow (texts.title, texts.message, juce::MessageBoxIconType::NoIcon, ownerFor (opener));
    alertWindow->addButton (texts.yes, 1, juce::KeyPress (juce::KeyPress::returnKey));
    alertWindow->addButton (texts.no, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    show (alertWindow,
          [handler = std::move (onAnswer)] (juce::AlertWindow&, int result)
          {
              if (handler)
                  handler (result == 1);
          });
}

} // namespace qorv::kyt::ui
