#include "ui/editor/HeldAlert.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qorv::kyt::ui
{

HeldAlert::~HeldAlert()
{
    dismiss();
}

juce::Component* HeldAlert::ownerFor (juce::Component& opener)
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (&opener))
        return editor;
    return opener.findParentComponentOfClass<juce::AudioProcessorEditor>();
}

void HeldAlert::show (juce::AlertWindow* window, ClosedHandler closed)
{
    dismiss();
    shown = window;

    // Closed by a button or key, the window still exists while the callback runs (the modal
    // manager deletes it right after). Deleted by dismiss, the callback still comes, later, and
    // finds the window gone.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [stillShown = shown, handler = std::move (closed)] (int result)
                                 {
                                     if (stillShown != nullptr && handler)
                                         handler (*stillShown, result);
                                 }),
                             true);
}

void HeldAlert::dismiss()
{
    // Deleting a modal window ends its modal state; the manager then only calls back.
    if (auto* window = shown.getComponent())
        delete window;
    shown = nullptr;
}

} // namespace qorv::kyt::ui
