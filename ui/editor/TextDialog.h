#pragma once

#include "ui/editor/HeldAlert.h"

#include <functional>

namespace qorv::kyt::ui
{

/** A modal dialog that asks for one line of text: an alert window with a title, a message, a
    text field named "name" and two buttons (the first also pressed by RETURN, the second by
    ESC), held by the control that opens it.

    The window is a HeldAlert, centred over the editor the holder sits in: its holder deletes it
    when the holder goes, and a dialog taken down (dismiss) gives no result. Message thread only. */
class TextDialog : public HeldAlert
{
public:
    struct Texts
    {
        juce::String title, message, field, accept, cancel;
    };

    /** result: 1 accepted, 0 cancelled; typed: the field's text as the dialog closed. */
    using ResultHandler = std::function<void (int result, const juce::String& typed)>;

    TextDialog() = default;

    /** Opens the dialog over the editor that holds opener (one still open is taken down first).
        onResult is called once, when a button or key closes the dialog. */
    void open (juce::Component& opener, const Texts& texts, ResultHandler onResult);
};

} // namespace qorv::kyt::ui
