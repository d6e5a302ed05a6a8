#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qorv::kyt::ui
{

/** An alert window of its own on the desktop, modal, held by the control that opened it: the
    one place that keeps a dialog from outliving its holder or calling back into one that is gone.
    The dialogs (AskDialog, TextDialog) build their window and show it through this.

    Nothing would take such a window down with the editor, so the holder deletes it when the
    holder goes (or opens another), and a window taken down that way calls nobody back.
    Message thread only. */
class HeldAlert
{
public:
    ~HeldAlert();

    /** Takes an open window down; it calls nobody back. */
    void dismiss();

    /** The open window; null when none. */
    juce::AlertWindow* window() const noexcept { return shown.getComponent(); }

protected:
    HeldAlert() = default;

    /** closed: the window (still there while it runs) and the id of the button or key that
        closed it. */
    using ClosedHandler = std::function<void (juce::AlertWindow& window, int result)>;

    /** The editor that holds (or is) opener, which the window is centred over and owned by, so
        it does not open behind the host's window; null outside an editor. */
    static juce::Component* ownerFor (juce::Component& opener);

    /** Takes the window over and shows it modally (one still open is taken down first). closed
        is called once, when a button or key closes the window. */
    void show (juce::AlertWindow* window, ClosedHandler closed);

private:
    juce::Component::SafePointer<juce::AlertWindow> shown;

    JUCE_DECLARE_NON_COPYABLE (HeldAlert)
};

} // namespace qorv::kyt::ui
