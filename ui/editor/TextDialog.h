#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qorv::kyt::ui
{

/** A modal dialog that asks for one line of text: an alert window with a title, a message, a
    text field named "name" and two buttons (the first also pressed by RETURN, the second by
    ESC), held by the control that opens it.

    The window is one of its own on the desktop, so nothing would take it down with the editor
    (nor stop its result from reaching a page that is gone): its holder deletes it when the holder
    goes, and a dialog taken down that way gives no result. It is centred over the editor the
    holder sits in. Message thread only. */
class TextDialog
{
public:
    struct Texts
    {
        juce::String title, message, field, accept, cancel;
    };

    /** result: 1 accepted, 0 cancelled; typed: the field's text as the dialog closed. */
    using ResultHandler = std::function<void (int result, const juce::String& typed)>;

    TextDialog() = default;
    ~TextDialog();

    /** Opens the dialog over the editor that holds opener (one still open is taken down first).
        onResult is called once, when a button or key closes the dialog. */
    void open (juce::Component& opener, const Texts& texts, ResultHandler onResult);

    /** Takes an open dialog down without a result. */
    void dismiss();

    /** The open dialog; null when none. */
    juce::AlertWindow* window() const noexcept { return dialog.getComponent(); }

private:
    juce::Component::SafePointer<juce::AlertWindow> dialog;

    JUCE_DECLARE_NON_COPYABLE (TextDialog)
};

} // namespace qorv::kyt::ui
