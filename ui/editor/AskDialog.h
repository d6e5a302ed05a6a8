#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qorv::kyt::ui
{

/** A modal yes-or-no question: an alert window with a title, a message and two buttons (the
    first also pressed by RETURN, the second by ESC), held by whoever asks.

    The window is one of its own on the desktop, centred over the editor it is asked for and
    given that editor as its owner, so it does not open behind the host's window. Its holder
    deletes it when the holder goes; a question taken down that way gets no answer.
    Message thread only. */
class AskDialog
{
public:
    struct Texts
    {
        juce::String title, message, yes, no;
    };

    AskDialog() = default;
    ~AskDialog();

    /** Asks over the editor that holds (or is) opener; one still open is taken down first.
        onAnswer is called once, with true for the first button or RETURN. */
    void open (juce::Component& opener, const Texts& texts, std::function<void (bool yes)> onAnswer);

    /** Takes an open question down without an answer. */
    void dismiss();

    /** The open window; null when none. */
    juce::AlertWindow* window() const noexcept { return dialog.getComponent(); }

private:
    juce::Component::SafePointer<juce::AlertWindow> dialog;

    JUCE_DECLARE_NON_COPYABLE (AskDialog)
};

} // namespace qorv::kyt::ui
