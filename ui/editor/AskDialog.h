#pragma once

#include "ui/editor/HeldAlert.h"

#include <functional>

namespace qorv::kyt::ui
{

/** A modal yes-or-no question: an alert window with a title, a message and two buttons (the
    first also pressed by RETURN, the second by ESC), held by whoever asks.

    The window is a HeldAlert, centred over the editor it is asked for: its holder deletes it
    when the holder goes, and a question taken down (dismiss) gets no answer. Message thread only. */
class AskDialog : public HeldAlert
{
public:
    struct Texts
    {
        juce::String title, message, yes, no;
    };

    AskDialog() = default;

    /** Asks over the editor that holds (or is) opener; one still open is taken down first.
        onAnswer is called once, with true for the first button or RETURN. */
    void open (juce::Component& opener, const Texts& texts, std::function<void (bool yes)> onAnswer);
};

} // namespace qorv::kyt::ui
