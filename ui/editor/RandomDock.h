#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace qorv::kyt::ui
{

/** The small panel over the lower left of the canvas that serves as the RANDOM dock (tick sound
    categories, set an AMOUNT, roll) and as the RESET dock (tick modules, put them back). It knows
    nothing of parameters: its action key hands the ticked keys and the amount to onRoll, and the
    editor writes a short result into status. Its choices read and write as one line of text
    ("60|QORV COLOR DIPS"), which the editor keeps in its settings between openings.

    Keys are compared exactly, case included. The dock keeps the keyboard focus: RETURN rolls, ESC
    closes. Message thread only. */
class RandomDock : public juce::Component
{
public:
    /** A toggle chip: its text (and the key that reaches onRoll) and its tooltip. */
    struct Chip
    {
        juce::String key;
        juce::String label;
    };

    /** A quick-pick key: its text and the chip keys it ticks. */
    struct Quick
    {
        juce::String name;
        juce::StringArray keys;
    };

    /** The texts of one dock. */
    struct Words
    {
        juce::String title, action, close, actionTip, closeTip, hint;
        bool hasAmount = true; // the AMOUNT slider and its caption and word
    };

    /** chips must not be empty (its grid divides by the number of columns). */
    RandomDock (std::vector<Chip> chips, std::vector<Quick> quicks, const juce::StringArray& ticked, Words words);
    ~RandomDock() override;

    /** Shows or hides and labels the ORIGINAL key: hidden without a roll, "ORIGINAL" while the
        roll is applied, "BACK TO RANDOM" (lit) while the values from before it are. Returns at
        once when nothing changed, since the editor calls it every tick. */
    void setRollState (bool hasRoll, bool showingOriginal);

    /** Ticks exactly the chips whose key is listed. */
    void setTicked (const juce::StringArray& keys);

    /** The ticked keys (in chip order) and the amount 0..1 to onRoll; nothing when none is ticked. */
    void roll();

    /** The amount 0..100 as a whole number, "|", the ticked keys joined by blanks. */
    juce::String getState() const;

    /** Reads a getState text back. Without a '|' nothing changes; a missing number reads as 0, and
        numbers are clamped to 0..100; keys that name no chip tick nothing. */
    void setState (const juce::String& text);

    /** The word for an amount 0..100: SUBTLE, MILD, BOLD or WILD. */
    static juce::String amountWord (int amount);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    std::function<void (const juce::StringArray& keys, float amount)> onRoll;
    std::function<void()> onClose;
    std::function<void()> onOriginal;

    struct ChipToggle
    {
        std::unique_ptr<juce::TextButton> button;
        juce::String key;
    };

    struct QuickKey
    {
        std::unique_ptr<juce::TextButton> button;
        juce::StringArray keys;
    };

    std::vector<ChipToggle> chipToggles;
    std::vector<QuickKey> quickKeys;
    juce::TextButton actionKey;
    juce::TextButton closeKey;
    juce::TextButton originalKey;
    juce::Slider amountSlider;
    /** A result line written by the editor (then it repaints the dock); replaces the hint while
        not empty. */
    juce::String status;
    Words words;
    /** The last layout was at least wideWidth wide: the quick keys are wider and the AMOUNT
        caption shows. */
    bool wide = true;

    /** The width from which the dock lays itself out wide. */
    static constexpr int wideWidth = 540;

private:
    void updateActionKey();
    juce::StringArray tickedKeys() const;

    // showingOriginal + 2 * hasRoll of the last setRollState; -1 before the first.
    int rollStateCode = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomDock)
};

} // namespace qorv::kyt::ui
