#include "ui/editor/DockChoices.h"

#include "content/NumberText.h"
#include "content/RandomRoll.h"
#include "model/ParamMaths.h"

#include <cmath>
#include <numeric>

namespace qorv::kyt::ui
{

namespace
{
    std::vector<int> range (int first, int last)
    {
        std::vector<int> r ((size_t)(last - first + 1));
        std::iota (r.begin(), r.end(), first);
        return r;
    }

    std::vector<int> join (std::initializer_list<std::vector<int>> parts)
    {
        std::vector<int> all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    }

    juce::StringArray keysOf (const std::vector<RandomDock::Chip>& chips)
    {
        juce::StringArray keys;
        for (const auto& chip : chips)
            keys.add (chip.key);
        return keys;
    }

    const juce::StringArray soundOnly{ "QORV", "FILTER", "ENV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE" };
} // namespace

std::vector<int> stepParameters()
{
    auto indices = range (param::seqRate, param::seqGate);
    for (int k = 0; k < param::numSteps; ++k)
        indices.push_back (param::step (k));
    return indices;
}

std::vector<int> dipParameters()
{
    std::vector<int> indices;
    for (int j = 0; j < param::numDips; ++j)
        for (int i : { param::dipOn (j), param::dipDepth (j), param::dipSource (j) })
            indices.push_back (i);
    return indices;
}

const std::vector<ResetModule>& resetModules()
{
    static const std::vector<ResetModule> modules{
        { "QORV", "QORV: the memory qorv, where it reaches, CAPTURE and REVERSE let go",
          join ({ range (param::qorvMode, param::qorvReverse),
                  range (param::qorvReach, param::qorvSongBar),
                  { param::qorvOn } }) },
        { "FILTER", "FILTER: type, cutoff, reso, drive, env amount",
          join ({ range (param::filterType, param::filterEnv), { param::filterOn } }) },
        { "ENV", "ENV: attack, decay, sustain, release, trigger, threshold",
          join ({ range (param::envAttack, param::envThreshold), { param::envOn } }) },
        { "COLOR", "COLOR: the effect in the slot and its knobs",
          join ({ range (param::colorType, param::colorMix), { param::colorOn } }) },
        { "MOTION", "MOTION: the effect in the slot and its knobs",
          join ({ range (param::motionType, param::motionMix), { param::motionOn } }) },
        { "AGE", "AGE: wow, flutter, saturate, loss, dropout",
          join ({ range (param::ageWow, param::ageDropout), { param::ageOn } }) },
        { "ECHO", "ECHO: its kind (TAPE), level, time, feedback, tone, wow, ping pong",
          join ({ range (param::echoLevel, param::echoPingpong), { param::echoOn, param::echoType } }) },
        { "SPACE", "SPACE: its kind (HALL), the reverb (FREEZE let go)",
          join ({ range (param::spaceLevel, param::spaceFreeze), { param::spaceOn, param::spaceType } }) },
        { "OUTPUT", "OUTPUT: MIX, level, BYPASS off", range (param::wetMix, param::bypass) },
        { "RAMP", "RAMP: shape and rate", { param::rampShape, param::rampRate, param::rampOn } },
        { "STEPS", "STEPS: the pattern (flat), rate, length, glide, gate",
          join ({ stepParameters(), { param::stepsOn } }) },
        { "DIPS", "DIPS: every DIP off, depths 0, sources RAMP", dipParameters() },
        { "LOOPER",
          "LOOPER: how the loop plays (level, fade, speed, pitch, THROUGH FX, the whole loop plays); never the loop "
          "itself",
          join ({ range (param::loopLevel, param::loopTempo), { param::loopStart, param::loopEnd } }) },
        { loopResetKey, "LOOP: the recorded loop is CLEARED. The looper's UNDO brings it back, exactly", {} },
    };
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
    return { { "SOUND", { "QORV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE" } },
             { "MOTION", { "DIPS", "STEPS" } },
             { "ALL", keysOf (randomDockChips()) } };
}

std::vector<RandomDock::Quick> resetDockQuicks()
{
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
    const int bar = text.indexOfChar ('|');
    if (bar < 0)
        return;

    const double number = numberFromText (text.substring (0, bar)).value_or (0.0);
    amount = std::isfinite (number) ? (float)(number / 100.0) : 0.0f;
    keys.clear();
    keys.addTokens (text.substring (bar + 1), " ", "");
    keys.removeEmptyStrings();
}

} // namespace qorv::kyt::ui
