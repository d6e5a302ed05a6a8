/*
 * Builds the fixed choices that the RANDOM and RESET docks are made from: their chip lists, quick
 * picks, first ticks and texts. The RESET side is read from the module table in resetModules, so
 * its chips follow the table's order and its keys are the same strings that resetValues compares.
 * resetValues puts the parameters of the ticked modules back to their defaults. readRollChoice
 * reads a stored "amount|keys" choice back into a roll's keys and amount.
 */
#include "ui/editor/DockChoices.h"

#include "content/NumberText.h"
#include "content/RandomRoll.h"
#include "model/ParamMaths.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    // Keeps the chips' order, so a quick pick built from it ticks every chip of the dock in the
    // order the chips are shown.
    juce::StringArray keysOf (const std::vector<RandomDock::Chip>& chips)
    {
        juce::StringArray keys;
        for (const auto& chip : chips)
            keys.add (chip.key);
        return keys;
    }

    // Both the SOUND ONLY pick and the first RESET ticks; an entry that matches no module key
    // resets nothing, because resetValues compares the keys exactly.
    const juce::StringArray soundOnly{ "QORV", "FILTER", "ENV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE" };
} // namespace

std::vector<int> stepParameters()
{
    auto indices = paramsOf (Module::Steps);
    // Erase-remove drops the STEPS ON switch and keeps paramsOf's order, so putting these back
    // never turns STEPS on or off.
    indices.erase (std::remove (indices.begin(), indices.end(), switchOf (Module::Steps)), indices.end());
    return indices;
}

std::vector<int> dipParameters()
{
    std::vector<int> indices;
    // Three indices per DIP: with two DIPs the list is on0, depth0, source0, on1, depth1, source1.
    for (int j = 0; j < param::numDips; ++j)
        for (int i : { param::dipOn (j), param::dipDepth (j), param::dipSource (j) })
            indices.push_back (i);
    return indices;
}

const std::vector<ResetModule>& resetModules()
{
    // Built once, on the first call, by the static initializer; every later call returns that same
    // list by reference.
    static const std::vector<ResetModule> modules = []
    {
        const std::pair<Module, const char*> descriptions[] {
            { Module::Qorv, "QORV: the memory qorv, where it reaches, CAPTURE and REVERSE let go" },
            { Module::Filter, "FILTER: type, cutoff, reso, drive, env amount" },
            { Module::Env, "ENV: attack, decay, sustain, release, trigger, threshold" },
            { Module::Color, "COLOR: the effect in the slot and its knobs" },
            { Module::Motion, "MOTION: the effect in the slot and its knobs" },
            { Module::Age, "AGE: wow, flutter, saturate, loss, dropout" },
            { Module::Echo, "ECHO: its kind (TAPE), level, time, feedback, tone, wow, ping pong" },
            { Module::Space, "SPACE: its kind (HALL), the reverb (FREEZE let go)" },
            { Module::Output, "OUTPUT: MIX, level, BYPASS off" },
            { Module::Ramp, "RAMP: shape and rate" },
            { Module::Steps, "STEPS: the pattern (flat), rate, length, glide, gate" },
            { Module::Dips, "DIPS: every DIP off, depths 0, sources RAMP" },
            { Module::Looper, "LOOPER: how the loop plays (level, fade, speed, pitch, THROUGH FX, the whole loop plays); "
                              "never the loop itself" },
        };
        std::vector<ResetModule> list;
        for (const auto& [module, description] : descriptions)
            list.push_back ({ moduleName (module), description, paramsOf (module) });
        // LOOP comes last with no parameters, so resetValues never names it or changes a value for
        // it.
        list.push_back ({ loopResetKey, "LOOP: the recorded loop is CLEARED. The looper's UNDO brings it back, exactly", {} });
        return list;
    }();
    return modules;
}

RandomDock::Words randomDockWords()
{
    RandomDock::Words w;
    w.title = "RANDOM";
    w.action = "ROLL";
    w.close = "CLOSE";
    w.actionTip = "ROLL (RETURN): roll again. Every roll is one undo step";
    w.closeTip = "Close RANDOM (ESC; the RANDOM key opens it again)";
    w.hint = "TICK WHAT CHANGES, THEN ROLL";
    w.hasAmount = true;
    return w;
}

RandomDock::Words resetDockWords()
{
    auto w = randomDockWords();
    w.title = "RESET";
    w.action = "RESET";
    w.close = "CANCEL";
    w.actionTip = "RESET (RETURN): what is ticked goes back to the start, as one undo step";
    w.closeTip = "CANCEL (ESC): nothing changes. The RESET key opens it again";
    w.hint = "EVERYTHING ELSE STAYS. UNDO TAKES IT BACK.";
    w.hasAmount = false;
    return w;
}

std::vector<RandomDock::Chip> randomDockChips()
{
    std::vector<RandomDock::Chip> chips;
    for (const auto& category : randomCategories())
        chips.push_back ({ category.name, category.help });
    return chips;
}

std::vector<RandomDock::Chip> resetDockChips()
{
    std::vector<RandomDock::Chip> chips;
    for (const auto& module : resetModules())
        chips.push_back ({ module.key, module.description });
    return chips;
}

std::vector<RandomDock::Quick> randomDockQuicks()
{
    // ALL takes every RANDOM category key, so it follows randomCategories and needs no edit when a
    // category is added.
    return { { "SOUND", { "QORV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE" } },
             { "MOTION", { "DIPS", "STEPS" } },
             { "ALL", keysOf (randomDockChips()) } };
}

std::vector<RandomDock::Quick> resetDockQuicks()
{
    // Every RESET key but LOOP, in table order; EVERYTHING below is the same list with LOOP kept.
    auto allButTheLoop = keysOf (resetDockChips());
    allButTheLoop.removeString (loopResetKey);
    return { { "SOUND ONLY", soundOnly },
             { "ALL BUT THE LOOP", allButTheLoop },
             { "EVERYTHING", keysOf (resetDockChips()) } };
}

juce::StringArray randomDockFirstTicks()
{
    return defaultRollKeys();
}

juce::StringArray resetDockFirstTicks()
{
    return soundOnly;
}

ParamVector resetValues (ParamVector values, const juce::StringArray& keys, juce::StringArray& names)
{
    names.clear();
    const auto defaults = paramDefaults();
    for (const auto& module : resetModules())
    {
        // Skips modules that are not ticked and those with no parameters: the keys "LOOP FILTER"
        // change FILTER's rows and give names only "FILTER".
        if (!keys.contains (module.key) || module.parameterIndices.empty())
            continue;
        names.add (module.key);
        for (int i : module.parameterIndices)
            values[(size_t)i] = defaults[(size_t)i];
    }
    return values;
}

void readRollChoice (const juce::String& text, juce::StringArray& keys, float& amount)
{
    // Only the first '|' splits the text, so any later '|' stays inside the keys part.
    const int bar = text.indexOfChar ('|');
    if (bar < 0)
        return;

    // "75|QORV DIPS" gives 0.75 with QORV and DIPS; "abc|QORV" and a text that starts with '|'
    // give 0; an infinite number also gives 0.
    const double number = numberFromText (text.substring (0, bar)).value_or (0.0);
    amount = std::isfinite (number) ? (float)(number / 100.0) : 0.0f;
    keys.clear();
    // removeEmptyStrings below drops any empty key that doubled or trailing blanks leave.
    keys.addTokens (text.substring (bar + 1), " ", "");
    keys.removeEmptyStrings();
}

} // namespace qorv::kyt::ui
