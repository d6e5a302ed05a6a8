#pragma once

// What the RANDOM and RESET docks offer: their chips, quick picks, first ticks and texts, and the
// modules RESET puts back. Built on first use; message thread.

#include "model/ParamSpec.h"
#include "ui/editor/RandomDock.h"

#include <vector>

namespace qorv::kyt::ui
{

/** One module of the RESET dock: its chip key, the chip's tooltip and the parameters it puts
    back to their defaults, every row of its module in index order (none for LOOP, which clears
    the recorded loop instead). */
struct ResetModule
{
    juce::String key;
    juce::String description;
    std::vector<int> parameterIndices;
};

/** The fourteen modules in the order they show and are named: QORV, FILTER, ENV, COLOR, MOTION,
    AGE, ECHO, SPACE, OUTPUT, RAMP, STEPS, DIPS, LOOPER, LOOP. */
const std::vector<ResetModule>& resetModules();

/** STEPS' rate, length, glide and gate, then its 64 levels (the STEPS rows but its ON switch,
    in index order): what the DIPS page's STEPS section puts back. */
std::vector<int> stepParameters();

/** Every DIP's switch, depth and source, DIP by DIP: what RESET and the DIP BANK put back. */
std::vector<int> dipParameters();

/** The RESET key that clears the loop. */
inline constexpr const char* loopResetKey = "LOOP";

/** The texts of the RANDOM dock, and of the RESET dock. */
RandomDock::Words randomDockWords();
RandomDock::Words resetDockWords();

/** The chips of each dock: the RANDOM categories with their help texts, the RESET modules with
    their descriptions. */
std::vector<RandomDock::Chip> randomDockChips();
std::vector<RandomDock::Chip> resetDockChips();

/** The quick picks: SOUND, MOTION, ALL; and SOUND ONLY, ALL BUT THE LOOP, EVERYTHING. */
std::vector<RandomDock::Quick> randomDockQuicks();
std::vector<RandomDock::Quick> resetDockQuicks();

/** What each dock ticks before the user chose: QORV, COLOR and DIPS; the keys of SOUND ONLY. */
juce::StringArray randomDockFirstTicks();
juce::StringArray resetDockFirstTicks();

/** values with every parameter of the ticked modules (exact keys) at its default; names gets
    the keys of those modules that have parameters, in table order. */
ParamVector resetValues (ParamVector values, const juce::StringArray& keys, juce::StringArray& names);

/** A stored RANDOM dock choice read for a roll without the dock: the amount (0..1) and keys.
    Without a '|' in text both stay as they are; otherwise the number before the first '|' over
    100 (0 when it cannot be read) and the blank-separated keys after it (perhaps none). */
void readRollChoice (const juce::String& text, juce::StringArray& keys, float& amount);

} // namespace qorv::kyt::ui
