#include "ui/editor/AskDialog.h"

namespace qorv::kyt::ui
{

void AskDialog::open (juce::Component& opener, const Texts& texts, std::function<void (bool yes)> onAnswer)
{
    dismiss();

    auto* window = new juce::AlertWindow (texts.title, texts.message, juce::MessageBoxIconType::NoIcon,
                                          HeldAlert::ownerFor (opener));
    window->addButton (texts.yes, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (texts.no, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    alert.show (window,
                [handler = std::move (onAnswer)] (juce::AlertWindow&, int result)
                {
                    if (handler)
                        handler (result == 1);
                });
}

} // namespace qorv::kyt::ui
