/*
 * Builds the full factory preset list once, sorted by category, and returns a reference to it.
 * buildFactoryPresets appends the INIT preset, the hand-written presets, the packs, the ROBOT
 * pack, and the LOOPER, FILTER, ECHO and SPACE groups into one local vector. It then stable-sorts
 * them by each category's position in categoryOrder. factoryPresets keeps the result in a
 * function-local static, so the build runs on the first call only. Some ROBOT and LOOPER presets
 * copy their step levels from named patterns returned by buildPatterns.
 */
#include "content/FactoryPresets.h"

#include "content/FactoryPresetBlocks.h"
#include "content/StepPatterns.h"

#include <algorithm>

namespace qorv::kyt
{

using namespace presets;

namespace
{
    /** The first `count` levels of a factory step pattern. */
    std::vector<float> patternLevels (const char* name, int count)
    {
        // Calls buildPatterns on every lookup and returns the first pattern whose name matches.
        // count must not exceed that pattern's step count, because the range is taken straight
        // from begin().
        for (const auto& p : buildPatterns())
            if (p.name == name)
                return { p.steps.begin(), p.steps.begin() + count };
        // jassertfalse stops debug builds. After that, an unknown name falls back to count zeros,
        // so the preset's steps are all 0.
        jassertfalse;
        return std::vector<float> ((size_t) count, 0.0f);
    }

    /** The STEPS block with the levels of a factory step pattern. */
    Pairs patternSteps (int stepRate, float glide, float gate, const char* patternName, int count)
    {
        // Builds the same pairs as steps(), but reads its levels from a named pattern. For
        // example, "ROBOT 2" with count 8 gives a length pair of 7.0f and then step pairs 0 to 7.
        const auto levels = patternLevels (patternName, count);
        Pairs pairs { { param::seqRate, (float) stepRate }, { param::seqLength, (float) (count - 1) },
                      { param::seqGlide, glide }, { param::seqGate, gate } };
        for (int k = 0; k < count; ++k)
            pairs.push_back ({ param::step (k), levels[(size_t) k] });
        return pairs;
    }

    //==========================================================================
    // Presets written out pair by pair: their mix comes after their other settings and before
    // their DIPs, which come last.
    void addWrittenPresets (PresetList& p)
    {
        using namespace param;

        // qorvMode is written here as a plain number. Integer constants such as note::bar1 convert
        // to float in the pair, so the length pair stores 11.0f.
        p.addPreset ("Retro Loop", "REPEAT", { { qorvMode, 1 }, { qorvLength, note::bar1 }, { wetMix, 0.5f } });
        // The age pairs are listed one by one here, the same five that the age block would write.
        p.addPreset ("Half Speed Tape", "REPEAT",
                     { { qorvMode, 1 }, { qorvLength, note::n1_2 }, { qorvSpeed, 0.5f }, { ageWow, 0.25f },
                       { ageFlutter, 0.15f }, { ageSaturate, 0.2f }, { ageLoss, 0.2f }, { ageDropout, 0.0f },
                       { wetMix, 0.55f } });
        // The reversed bar swells in over each bar.
        p.addPreset ("Reverse Swell", "REPEAT",
                     { { qorvMode, 1 }, { qorvLength, note::bar1 }, { qorvReverse, 1 }, { qorvMix, 0.3f },
                       { spaceLevel, 0.35f }, { spaceSize, 0.8f }, { spaceDecay, 5.0f }, { spaceDamp, 0.4f },
                       { rampShape, (float) RS::Rise }, { rampRate, rate::bar1 }, { wetMix, 0.55f },
                       { dipOn (dip::qorvMix), 1 }, { dipDepth (dip::qorvMix), 0.7f } });
        // What it plays goes back into the memory and thickens with every pass.
        p.addPreset ("Fog Collector", "REPEAT",
                     { { qorvMode, 1 }, { qorvLength, note::bars2 }, { qorvBlur, 0.3f }, { qorvRegen, 0.5f },
                       { ageLoss, 0.3f }, { spaceLevel, 0.4f }, { spaceSize, 0.85f }, { spaceDecay, 6.0f },
                       { spaceDamp, 0.55f }, { wetMix, 0.5f } });
        // With using namespace param, the one-argument dipOn and dipDepth calls are the
        // parameter-index helpers, not the two-argument block. Each DIP therefore appears here as
        // its own on pair and depth pair.
        p.addPreset ("Tensor Bend", "REPEAT",
                     { { qorvMode, 1 }, { qorvLength, note::n1_4D }, { rampShape, (float) RS::Bounce },
                       { rampRate, rate::bar1 }, { wetMix, 0.5f },
                       { dipOn (dip::pitch), 1 }, { dipDepth (dip::pitch), 0.1f } });

        // Grain presets in this function set qorvLength to bar1 or bars2 themselves, whereas
        // grainCore always writes bar1.
        p.addPreset ("Particle Cloud", "GRAIN",
                     { { qorvMode, 2 }, { qorvLength, note::bar1 }, { qorvSize, 120 }, { qorvDensity, 0.7f },
                       { qorvBlur, 0.6f }, { spaceLevel, 0.3f }, { spaceSize, 0.7f }, { spaceDecay, 4.0f },
                       { spaceDamp, 0.4f }, { wetMix, 0.5f } });
        // (float) SK::shimmer stores the kind's integer. The spaceType pair sits among the other
        // settings, not first as addSpacePreset puts it.
        p.addPreset ("Octave Shimmer", "GRAIN",
                     { { qorvMode, 2 }, { qorvLength, note::bar1 }, { qorvSize, 250 }, { qorvDensity, 0.7f },
                       { qorvBlur, 0.5f }, { qorvPitch, 12 }, { spaceType, (float) SK::shimmer }, { spaceLevel, 0.4f },
                       { spaceSize, 0.8f }, { spaceDecay, 6.0f }, { spaceDamp, 0.3f }, { wetMix, 0.5f } });
        // The scan stands still: long, dense grains hold one moment.
        p.addPreset ("Frozen Moment", "GRAIN",
                     { { qorvMode, 2 }, { qorvLength, note::bars2 }, { qorvSize, 600 }, { qorvDensity, 0.9f },
                       { qorvBlur, 0.9f }, { qorvSpeed, 0.0f }, { spaceLevel, 0.35f }, { spaceSize, 0.9f },
                       { spaceDecay, 10.0f }, { spaceDamp, 0.5f }, { wetMix, 0.6f } });
        // Seven pairs in all. The pitch of -12 is written right after blur.
        p.addPreset ("Down Under", "GRAIN",
                     { { qorvMode, 2 }, { qorvLength, note::bar1 }, { qorvSize, 300 }, { qorvDensity, 0.6f },
                       { qorvBlur, 0.4f }, { qorvPitch, -12 }, { wetMix, 0.55f } });
        // The grains wander back and forth through the last seconds.
        p.addPreset ("Scan Drift", "GRAIN",
                     { { qorvMode, 2 }, { qorvLength, note::bars2 }, { qorvSize, 180 }, { qorvDensity, 0.6f },
                       { qorvBlur, 0.3f }, { qorvSpeed, 0.25f }, { rampShape, (float) RS::Sine },
                       { rampRate, rate::bars4 },
                       { wetMix, 0.5f }, { dipOn (dip::focus), 1 }, { dipDepth (dip::focus), 0.35f } });

        // PULSE presets written here list size before density, unlike the order pulseCore writes
        // its pairs in.
        p.addPreset ("Slice Shuffle", "PULSE",
                     { { qorvMode, 3 }, { qorvLength, note::n1_8 }, { qorvSize, 250 }, { qorvDensity, 0.9f },
                       { qorvBlur, 0.7f }, { wetMix, 0.6f } });
        // The four Lofi color pairs sit between the qorv settings and the mix.
        p.addPreset ("Glitch Mosaic", "PULSE",
                     { { qorvMode, 3 }, { qorvLength, note::n1_16 }, { qorvSize, 100 }, { qorvDensity, 0.7f },
                       { qorvBlur, 0.8f }, { colorType, (float) ET::Lofi }, { colorA, 0.45f }, { colorB, 0.3f },
                       { colorMix, 0.5f }, { wetMix, 0.55f } });
        // The echo division reuses note::n1_8T (index 4), the same index as the slice length.
        p.addPreset ("Triplet Rain", "PULSE",
                     { { qorvMode, 3 }, { qorvLength, note::n1_8T }, { qorvSize, 150 }, { qorvDensity, 0.6f },
                       { qorvBlur, 0.4f }, { echoLevel, 0.25f }, { echoDiv, note::n1_8T }, { echoFeedback, 0.4f },
                       { echoTone, 0.7f }, { wetMix, 0.5f } });

        // TAPE presets here have no qorv pairs, and wetMix is written as 1.0f.
        p.addPreset ("Generation Loss", "TAPE",
                     { { ageWow, 0.35f }, { ageFlutter, 0.3f }, { ageSaturate, 0.35f }, { ageLoss, 0.5f },
                       { ageDropout, 0.2f }, { wetMix, 1 } });
        // Writes four age pairs, leaving out ageDropout, plus a chorus slot and an outputGain of
        // 2.
        p.addPreset ("Warped VHS", "TAPE",
                     { { ageWow, 0.7f }, { ageFlutter, 0.25f }, { ageSaturate, 0.3f }, { ageLoss, 0.45f },
                       { motionType, (float) ET::Chorus }, { motionA, 0.15f }, { motionB, 0.5f }, { motionMix, 0.3f },
                       { outputGain, 2 }, { wetMix, 1 } });
        // Leaves out ageWow, so only four age pairs are written.
        p.addPreset ("Cassette Dropouts", "TAPE",
                     { { ageFlutter, 0.2f }, { ageSaturate, 0.25f }, { ageLoss, 0.35f }, { ageDropout, 0.6f },
                       { wetMix, 1 } });

        // spacePre of 40 comes after the four space pairs, with no spaceType pair.
        p.addPreset ("Bloom Verb", "SPACE",
                     { { spaceLevel, 0.5f }, { spaceSize, 0.85f }, { spaceDecay, 6.0f }, { spaceDamp, 0.35f },
                       { spacePre, 40 }, { wetMix, 1 } });
        // echoWow and echoPingpong follow the four echo pairs, and the space pairs come after
        // them.
        p.addPreset ("Ping Pong Tape", "SPACE",
                     { { echoLevel, 0.4f }, { echoDiv, note::n1_8D }, { echoFeedback, 0.5f }, { echoTone, 0.5f },
                       { echoWow, 0.35f }, { echoPingpong, 1 }, { spaceLevel, 0.2f }, { spaceSize, 0.6f },
                       { spaceDecay, 2.5f }, { spaceDamp, 0.5f }, { wetMix, 1 } });
        // Thirteen pairs: four echo, four space, four motion and the mix.
        p.addPreset ("Motorik Fog Chords", "SPACE",
                     { { echoLevel, 0.3f }, { echoDiv, note::n1_8 }, { echoFeedback, 0.55f }, { echoTone, 0.45f },
                       { spaceLevel, 0.45f }, { spaceSize, 0.9f }, { spaceDecay, 9.0f }, { spaceDamp, 0.55f },
                       { motionType, (float) ET::Chorus }, { motionA, 0.2f }, { motionB, 0.4f }, { motionMix, 0.3f },
                       { wetMix, 1 } });

        // A Rise ramp over bars2 drives the colorA DIP at depth 0.5. Its on and depth pairs come
        // last.
        p.addPreset ("Filter Ramp", "MOTION",
                     { { colorType, (float) ET::Filter }, { colorA, 0.3f }, { colorB, 0.5f }, { colorMix, 1 },
                       { rampShape, (float) RS::Rise }, { rampRate, rate::bars2 }, { wetMix, 1 },
                       { dipOn (dip::colorA), 1 }, { dipDepth (dip::colorA), 0.5f } });
        // Two DIPs on motionA and motionB share one Rise ramp over bars4, with depths 0.6 and
        // 0.25.
        p.addPreset ("Phaser Rise", "MOTION",
                     { { motionType, (float) ET::Phaser }, { motionA, 0.2f }, { motionB, 0.6f }, { motionMix, 0.6f },
                       { rampShape, (float) RS::Rise }, { rampRate, rate::bars4 }, { wetMix, 1 },
                       { dipOn (dip::motionA), 1 }, { dipDepth (dip::motionA), 0.6f },
                       { dipOn (dip::motionB), 1 }, { dipDepth (dip::motionB), 0.25f } });
        // A Sine ramp over bars2 drives both motion DIPs, with depths 0.1 and 0.2.
        p.addPreset ("Frequency Spiral", "MOTION",
                     { { motionType, (float) ET::FreqShift }, { motionA, 0.55f }, { motionB, 0.5f },
                       { motionMix, 0.5f },
                       { rampShape, (float) RS::Sine }, { rampRate, rate::bars2 }, { wetMix, 1 },
                       { dipOn (dip::motionA), 1 }, { dipDepth (dip::motionA), 0.1f },
                       { dipOn (dip::motionB), 1 }, { dipDepth (dip::motionB), 0.2f } });
        // Stuttered slices thrown into an echo.
        p.addPreset ("Stutter Throw", "MOTION",
                     { { motionType, (float) ET::Stutter }, { motionA, 0.25f }, { motionB, 0.3f }, { motionMix, 0.6f },
                       { echoLevel, 0.3f }, { echoDiv, note::n1_8D }, { echoFeedback, 0.45f }, { echoTone, 0.6f },
                       { wetMix, 1 } });
    }

    //==========================================================================
    void addRobotPack (std::vector<FactoryPreset>& list)
    {
        // Makes its own PresetList over the same vector, so these presets land between the packs
        // and the looper presets before sorting.
        PresetList p (list);

        // dipOnSteps makes the colorA DIP follow STEPS at depth 0.45. The first 8 levels of "ROBOT
        // 2" run at r1_32, and wetMix 1.0f is the last pair.
        p.addRobotPreset ("Robot Voice", colorSlot (ET::Ring, 0.2f, 0.3f, 0.8f) + dipOnSteps (dip::colorA, 0.45f)
                + patternSteps (rate::r1_32, 0.0f, 0.0f, "ROBOT 2", 8) + set (param::wetMix, 1));
        // Uses the first 16 levels of "ROBOT 1" at r1_16, so the length pair is 15.0f.
        p.addRobotPreset ("Robot Filter", colorSlot (ET::Filter, 0.35f, 0.7f, 1) + dipOnSteps (dip::colorA, 0.45f)
                + patternSteps (rate::r1_16, 0.0f, 0.0f, "ROBOT 1", 16));
        // Steps only, with the gate at 1.0. No DIP is switched on to follow them.
        p.addRobotPreset ("Aurora Gate 16ths", patternSteps (rate::r1_16, 0.0f, 1.0f, "AURORA GATE", 16));
        // Sixteen literal levels with a gate of 0.9, followed by a wetMix of 0.5.
        p.addRobotPreset ("Gated Verb", space (0.6f, 0.8f, 4.0f, 0.3f)
                + steps (rate::r1_16, 0.0f, 0.9f, { 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0 })
                + set (param::wetMix, 0.5f));
        // Two DIPs, colorA and colorB, both follow the same sixteen levels.
        p.addRobotPreset ("Bit Talker", colorSlot (ET::Lofi, 0.55f, 0.4f, 1) + dipOnSteps (dip::colorA, 0.35f)
                + dipOnSteps (dip::colorB, 0.4f)
                + steps (rate::r1_16, 0.0f, 0.0f,
                         { 1, 0, 0.5f, 0.2f, 0.8f, 0, 1, 0.4f, 0, 0.7f, 0.3f, 1, 0.1f, 0.6f, 0, 0.9f }));
        // The "ARP" pattern at r1_8 drives the pitch DIP at depth 0.25.
        p.addRobotPreset ("Stepped Grains", grainCore (120, 0.7f, 0.3f, 0.5f) + dipOnSteps (dip::pitch, 0.25f)
                + patternSteps (rate::r1_8, 0.0f, 0.0f, "ARP", 16));
        // Eight levels at r1_8 drive motionA of the Stutter slot at depth 0.5.
        p.addRobotPreset ("Stutter Robot", motionSlot (ET::Stutter, 0.25f, 0.4f, 1) + dipOnSteps (dip::motionA, 0.5f)
                + steps (rate::r1_8, 0.0f, 0.0f, { 0, 1, 0, 0.5f, 1, 0, 0.5f, 0 }));
        // The only literal step list in this pack with glide: 0.3 over eight levels.
        p.addRobotPreset ("Talk Box", colorSlot (ET::Filter, 0.45f, 0.85f, 1) + dipOnSteps (dip::colorA, 0.35f)
                + steps (rate::r1_16, 0.3f, 0.0f, { 0, 1, 0.3f, 0.8f, 0, 0.6f, 1, 0.2f }));
        // The space DIP follows sixteen on/off levels at r1_8, over a space level of only 0.1.
        p.addRobotPreset ("Fog Stabs", space (0.1f, 0.9f, 8.0f, 0.5f) + dipOnSteps (dip::space, 0.5f)
                + steps (rate::r1_8, 0.0f, 0.0f, { 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0 }));
        p.addRobotPreset ("Ring Arp", colorSlot (ET::Ring, 0.4f, 0.2f, 0.7f) + dipOnSteps (dip::colorA, 0.3f)
                + patternSteps (rate::r1_16, 0.0f, 0.0f, "ARP", 16));
        // The motionB DIP takes a negative depth of -0.5 and motionA a positive 0.3, both
        // following one set of eight levels.
        p.addRobotPreset ("Phaser Steps", motionSlot (ET::Phaser, 0.3f, 0.7f, 0.7f) + dipOnSteps (dip::motionB, -0.5f)
                + dipOnSteps (dip::motionA, 0.3f)
                + steps (rate::r1_8, 0.0f, 0.0f, { 1, 0, 0.5f, 0, 1, 0.25f, 0.75f, 0 }));
        // Uses a ramp, not steps. Bounce at rate::r1_64 (index 0) feeds colorA through the
        // default-source dipOn.
        p.addRobotPreset ("64th Buzz", colorSlot (ET::Filter, 0.5f, 0.6f, 1) + ramp (RS::Bounce, rate::r1_64)
                + dipOn (dip::colorA, 0.4f));
        // A Sine ramp at rate::r1_32 (index 1) drives motionB at depth -0.3.
        p.addRobotPreset ("32nd Jet", motionSlot (ET::Flanger, 0.4f, 0.8f, 0.6f) + ramp (RS::Sine, rate::r1_32)
                + dipOn (dip::motionB, -0.3f));
        // gateBuildStep is passed as robotSteps' step formula, so all 64 levels are generated and
        // clamped. The gate is 1.0.
        p.addRobotPreset ("Gate Build 64", robotSteps (gateBuildStep, 1.0f) + space (0.25f, 0.7f, 3.0f, 0.4f));
        // robotStep fills the 64 levels that the colorA DIP follows at depth 0.45, with the gate
        // at 0.
        p.addRobotPreset ("Robot 64", colorSlot (ET::Filter, 0.3f, 0.7f, 1) + dipOnSteps (dip::colorA, 0.45f)
                + robotSteps (robotStep, 0.0f));
        // The pitch DIP follows sixteen levels at r1_16 over a pulse core with 80 ms slices.
        p.addRobotPreset ("Glitch Sequencer", pulseCore (note::n1_16, 0.9f, 0.5f, 80, 0.6f)
                + dipOnSteps (dip::pitch, 0.25f)
                + steps (rate::r1_16, 0.0f, 0.5f,
                         { 1, 0.5f, 0, 1, 0.25f, 1, 0, 0.75f, 1, 0, 0.5f, 1, 0, 0.25f, 1, 0 }));
    }

    void addLooperPresets (PresetList& p)
    {
        using namespace loop;

        // free is 0, so this loop sets no bar length. Space and echo blocks follow the looper
        // pairs.
        p.addLooperPreset ("Loop and Leave", looper (throughFx, 0.12f, normalSpeed, false, free)
                + space (0.3f, 0.75f, 5.0f, 0.4f) + echo (0.2f, note::n1_8D, 0.4f, 0.6f));
        p.addLooperPreset ("Grain the Loop", looper (throughFx, 0.1f, normalSpeed, false, free)
                + grainCore (200, 0.7f, 0.5f, 0.5f));
        // halfSpeed is choice 0 of loop_speed.
        p.addLooperPreset ("Half Speed Layers", looper (throughFx, 0.1f, halfSpeed, false, free)
                + space (0.25f, 0.7f, 4.0f, 0.5f));
        p.addLooperPreset ("Backwards Tape Loop", looper (throughFx, 0.15f, normalSpeed, true, free)
                + age (0.3f, 0.2f, 0.3f, 0.3f, 0.0f));
        // Every pass is quieter and duller than the last.
        p.addLooperPreset ("Forgetting Loop", looper (throughFx, 0.6f, normalSpeed, false, free)
                + age (0.15f, 0.1f, 0.2f, 0.5f, 0.1f));
        // onTop is 1. loopPitch is a single pair of -12.0f.
        p.addLooperPreset ("Octave Loop", looper (onTop, 0.1f, normalSpeed, false, free)
                + set (param::loopPitch, -12));
        p.addLooperPreset ("Loop in the Hall", looper (throughFx, 0.1f, normalSpeed, false, free)
                + space (0.5f, 0.9f, 7.0f, 0.4f));
        // bars4 is loop_bars choice 3, and the fade is 0.05.
        p.addLooperPreset ("Four Bar Loop", looper (throughFx, 0.05f, normalSpeed, false, bars4)
                + space (0.15f, 0.6f, 2.5f, 0.5f));
        // A one-bar loop (choice 1) feeds a pulse core with 16th slices.
        p.addLooperPreset ("One Bar Slicer", looper (throughFx, 0.05f, normalSpeed, false, bar1)
                + pulseCore (note::n1_16, 0.8f, 0.5f, 120, 0.55f));
        // The same colorA DIP and "ROBOT 1" steps as Robot Filter, placed after the looper pairs.
        p.addLooperPreset ("Loop Robot", looper (throughFx, 0.1f, normalSpeed, false, free)
                + colorSlot (ET::Filter, 0.35f, 0.7f, 1) + dipOnSteps (dip::colorA, 0.45f)
                + patternSteps (rate::r1_16, 0.0f, 0.0f, "ROBOT 1", 16));
        p.addLooperPreset ("Octave Up Loop", looper (onTop, 0.1f, normalSpeed, false, free)
                + set (param::loopPitch, 12));
        // halfSpeed with a lp24 filter at 900, with resonance, drive and envelope amount all 0.
        p.addLooperPreset ("Low Loop", looper (onTop, 0.1f, halfSpeed, false, free)
                + filter (FT::lp24, 900, 0.0f, 0.0f, 0));
        p.addLooperPreset ("Fifth Above Loop", looper (onTop, 0.1f, normalSpeed, false, free)
                + set (param::loopPitch, 7));
        // bars2 is loop_bars choice 2. An echo block and a space block follow.
        p.addLooperPreset ("Dub Builder", looper (throughFx, 0.2f, normalSpeed, false, bars2)
                + echo (0.4f, note::n1_4D, 0.6f, 0.4f) + space (0.3f, 0.8f, 5.0f, 0.5f));
        // Two separate reverse pairs: looper's loopReverse 1.0f and the qorvReverse pair at the
        // end.
        p.addLooperPreset ("Reverse Grain Loop", looper (throughFx, 0.1f, normalSpeed, true, free)
                + grainCore (250, 0.7f, 0.5f, 0.5f) + set (param::qorvReverse, 1));
    }

    void addFilterPresets (PresetList& p)
    {
        // env with the Input trigger and a threshold of -32 dB, and an envelope amount of 0.7 in
        // the filter block.
        p.addFilterPreset ("Envelope Filter", filter (FT::lp24, 300, 0.55f, 0.15f, 0.7f)
                + env (ETr::Input, 0.004f, 0.25f, 0.2f, 0.2f, -32));
        p.addFilterPreset ("Hit Wah", filter (FT::bp, 450, 0.3f, 0.1f, 0.6f)
                + env (ETr::Input, 0.003f, 0.18f, 0.0f, 0.15f, -28));
        // outputGain of -3 comes after the env block.
        p.addFilterPreset ("Quack", filter (FT::lp12, 300, 0.35f, 0.1f, 0.7f)
                + env (ETr::Input, 0.002f, 0.09f, 0.0f, 0.08f, -30) + set (param::outputGain, -3));
        // An envelope amount of -0.7 from a cutoff of 6000, the only negative amount in these
        // filter presets.
        p.addFilterPreset ("Down Sweep", filter (FT::lp24, 6000, 0.5f, 0.1f, -0.7f)
                + env (ETr::Input, 0.002f, 0.6f, 0.0f, 0.4f, -30));
        // The envelope is triggered by ETr::Beat rather than by input.
        p.addFilterPreset ("Beat Pump Filter", filter (FT::hp12, 150, 0.1f, 0.1f, 0.5f)
                + env (ETr::Beat, 0.002f, 0.3f, 0.0f, 0.1f, -30));
        // The envelope is triggered by ETr::Steps, and the steps block supplies sixteen levels at
        // r1_16 with a gate of 0.6.
        p.addFilterPreset ("Step Filter Gate", filter (FT::lp24, 400, 0.3f, 0.1f, 0.7f)
                + env (ETr::Steps, 0.002f, 0.12f, 0.0f, 0.08f, -30)
                + steps (rate::r1_16, 0.0f, 0.6f, { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1 }));
        p.addFilterPreset ("Note Sweep", filter (FT::lp12, 500, 0.45f, 0.1f, 0.6f)
                + env (ETr::Input, 0.05f, 1.2f, 0.3f, 0.8f, -30));
        // Filter only, with no env block, drive and amount at 0, and outputGain 3.
        p.addFilterPreset ("Thin Air", filter (FT::hp12, 600, 0.2f, 0.0f, 0.0f) + set (param::outputGain, 3));
        p.addFilterPreset ("Phone Line", filter (FT::bp, 1400, 0.4f, 0.5f, 0.0f));
        // The notch type has resonance 0 and an envelope amount of 0.4.
        p.addFilterPreset ("Hollow Notch", filter (FT::notch, 700, 0.0f, 0.0f, 0.4f)
                + env (ETr::Input, 0.01f, 0.4f, 0.2f, 0.3f, -30));
        // The resonance of 0.8 is the highest here, with outputGain -3 last.
        p.addFilterPreset ("Singing Resonance", filter (FT::bp, 700, 0.8f, 0.2f, 0.35f)
                + env (ETr::Input, 0.02f, 0.5f, 0.3f, 0.5f, -30) + set (param::outputGain, -3));
        // The room and the echoes duck under every hit and swell back between them.
        p.addFilterPreset ("Hit Ducker", env (ETr::Input, 0.002f, 0.15f, 0.0f, 0.25f, -26)
                + space (0.6f, 0.85f, 6.0f, 0.4f) + echo (0.4f, note::n1_4D, 0.55f, 0.6f)
                + dipOnEnv (dip::mix, -0.7f));
    }

    void addEchoPresets (PresetList& p)
    {
        // addEchoPreset puts the echoType pair first, so each of these starts with the kind and
        // then the echo pairs.
        p.addEchoPreset ("Clean Repeats", EK::digital, echo (0.45f, note::n1_4, 0.45f, 0.8f));
        p.addEchoPreset ("Digital Ping Pong", EK::digital, echo (0.45f, note::n1_8, 0.5f, 0.75f)
                + set (param::echoPingpong, 1));
        // echoWow of 0.35 and a space block come after the four echo pairs.
        p.addEchoPreset ("Bucket Dub", EK::bucket, echo (0.55f, note::n1_4, 0.72f, 0.5f) + set (param::echoWow, 0.35f)
                + space (0.25f, 0.6f, 3.0f, 0.4f));
        p.addEchoPreset ("Bucket Chorus Echo", EK::bucket, echo (0.55f, note::n1_8D, 0.55f, 0.6f)
                + set (param::echoWow, 0.6f) + motionSlot (ET::Chorus, 0.25f, 0.5f, 0.4f));
        // The feedback of 1.25 is stored as given, with a bucket kind.
        p.addEchoPreset ("Runaway Chip", EK::bucket, echo (0.45f, note::n1_8, 1.25f, 0.8f));
        p.addEchoPreset ("Backwards Answer", EK::reverse, echo (0.5f, note::n1_4, 0.35f, 0.6f));
        // The reverse kind, a half-note division (index 10) and a space block.
        p.addEchoPreset ("Backwards Cloud", EK::reverse, echo (0.45f, note::n1_2, 0.6f, 0.5f)
                + space (0.4f, 0.85f, 6.0f, 0.4f));
    }

    void addSpacePresets (PresetList& p)
    {
        // addSpacePreset writes the spaceType pair first, then the four space pairs.
        p.addSpacePreset ("Close Walls", SK::room, space (0.4f, 0.2f, 0.6f, 0.6f));
        // spacePre of 8.0f comes after the space block.
        p.addSpacePreset ("Drum Room", SK::room, space (0.45f, 0.4f, 1.2f, 0.4f) + set (param::spacePre, 8));
        p.addSpacePreset ("Bright Plate", SK::plate, space (0.45f, 0.55f, 2.8f, 0.1f));
        // A vocal plate with spacePre 30 and an echo block after it.
        p.addSpacePreset ("Vocal Plate", SK::plate, space (0.4f, 0.6f, 2.2f, 0.35f) + set (param::spacePre, 30)
                + echo (0.15f, note::n1_8D, 0.3f, 0.6f));
        p.addSpacePreset ("Amp Spring", SK::spring, space (0.45f, 0.5f, 2.0f, 0.35f));
        // Sets an echoType pair after the echo block, so this SPACE preset writes both a space
        // kind and an echo kind.
        p.addSpacePreset ("Surf Spring", SK::spring, space (0.6f, 0.75f, 3.0f, 0.25f)
                + echo (0.2f, note::n1_8, 0.3f, 0.7f) + set (param::echoType, (float) (int) EK::bucket));
        p.addSpacePreset ("Shimmer Halo", SK::shimmer, space (0.5f, 0.85f, 7.0f, 0.25f));
        p.addSpacePreset ("Heaven Octave", SK::shimmer, space (0.55f, 0.95f, 12.0f, 0.2f)
                + set (param::spacePre, 50));
        p.addSpacePreset ("Cloud Wash", SK::cloud, space (0.55f, 0.9f, 9.0f, 0.5f));
        // A cloud kind at size 1.0 and decay 14, with an echo block.
        p.addSpacePreset ("Fog Bank", SK::cloud, space (0.5f, 1.0f, 14.0f, 0.7f)
                + echo (0.2f, note::n1_4D, 0.5f, 0.35f));
    }

    /** Category order: the list is sorted by it, and the host and the preset menu show it. */
    juce::StringArray categoryOrder()
    {
        // A category missing from this list gets index -1 from indexOf and sorts before INIT, so
        // every new category string needs an entry here.
        return { "INIT",  "REPEAT", "GRAIN",        "PULSE",         "TAPE",         "ECHO",        "SPACE",  "MOTION",
                 "DRUMS", "VOCALS", "KEYS & GUITAR", "EXPERIMENTAL", "PERFORMANCE", "ROBOT", "LOOPER", "FILTER" };
    }

    std::vector<FactoryPreset> buildFactoryPresets()
    {
        // Every builder below writes into this one vector, either through p or, in addRobotPack,
        // directly.
        std::vector<FactoryPreset> list;
        PresetList p (list);

        // An empty pair list. Its category is first in categoryOrder, so it stays the first
        // preset.
        p.addPreset ("INIT", "INIT", {});
        addWrittenPresets (p);
        addPresetPacks (p);
        // Takes the vector, not p, and wraps it in a second PresetList over the same storage.
        addRobotPack (list);
        addLooperPresets (p);
        addFilterPresets (p);
        addEchoPresets (p);
        addSpacePresets (p);

        // Within a category the presets keep the order they were made in.
        const auto order = categoryOrder();
        // stable_sort compares category positions only. ECHO presets added after FILTER move
        // between TAPE and SPACE, and within ECHO they keep their call order.
        std::stable_sort (list.begin(), list.end(), [&order] (const FactoryPreset& a, const FactoryPreset& b)
                          { return order.indexOf (a.category) < order.indexOf (b.category); });
        return list;
    }
} // namespace

const std::vector<FactoryPreset>& factoryPresets()
{
    // A function-local static, built on the first call; C++11 makes that initialisation
    // thread-safe. Later calls return the same vector, and the reference stays valid until the
    // program exits.
    static const std::vector<FactoryPreset> presets = buildFactoryPresets();
    return presets;
}

} // namespace qorv::kyt
