/*
 * Checks the factory preset list as hosts and users meet it. It covers 212 programs in sixteen
 * categories with fixed names and places, pairs that are valid values of their parameters, DIPs
 * that move only awake effects, and the rules of each category. It also covers exact pair lists of
 * chosen presets, step lists copied from the factory patterns, and choice values that read as the
 * preset names say. Checks on results first lay a preset's pairs over paramDefaults() with
 * loaded(). Checks on order read the raw pair list through sets(), holdsBlockAt() and
 * beginsWith().
 */
#include "ByName.h"

#include "content/DipWriter.h"
#include "content/FactoryPresets.h"
#include "content/StepPatterns.h"
#include "model/ParamMaths.h"
#include "model/ParamSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

using namespace qorv::kyt;

namespace
{
    using Pairs = std::vector<std::pair<int, float>>;

    // Category names in program order. namesByCategory uses the same order, so entry c here is the
    // category of every name in entry c there.
    const char* const categories[] { "INIT",  "REPEAT", "GRAIN",         "PULSE",        "TAPE",        "ECHO",  "SPACE",  "MOTION",
                                     "DRUMS", "VOCALS", "KEYS & GUITAR", "EXPERIMENTAL", "PERFORMANCE", "ROBOT", "LOOPER", "FILTER" };

    /** Every program's name, in program order, category by category. */
    const std::vector<std::vector<const char*>> namesByCategory {
        { "INIT" },
        { "Retro Loop", "Half Speed Tape", "Reverse Swell", "Fog Collector", "Tensor Bend", "Four Bar Memory",
          "Beat Repeat 1/8", "Beat Repeat 1/16", "Octave Down Loop", "Octave Up Sparkle", "Backwards Bar",
          "Slow Reverse Wash", "Tape Stop Loop", "Dusty Attic", "Rewind Echo", "Wobble Tape Loop", "Drunk Varispeed",
          "Shuffled Loop", "Half Time Groove", "Fifth Up Loop" },
        { "Particle Cloud", "Octave Shimmer", "Frozen Moment", "Down Under", "Scan Drift", "Grain Choir", "Dust Cloud",
          "Micro Glitter", "Stretched Time", "Reverse Grains", "Fifth Cloud", "Sub Grains", "Granular Wash",
          "Scatter Pan", "Freeze Frame", "Spectral Smear", "Particle Delay", "Grain Rise", "Breathing Cloud",
          "Octave Rain" },
        { "Slice Shuffle", "Glitch Mosaic", "Triplet Rain", "Sixteenth Chop", "Triplet Chop", "Stutter Gate",
          "Random Slicer", "Octave Jumper", "Backwards Slices", "Half Speed Slices", "Glitch Kit", "Pitch Up Pulse",
          "Dotted Pulse", "Sparse Pulse", "Pulse Ramp", "Ring Mod Chop", "Filtered Mosaic" },
        { "Generation Loss", "Warped VHS", "Cassette Dropouts", "Worn Cassette", "Dictaphone", "Warm Tape", "Seasick",
          "Flutter Box", "Old Radio", "Melted VHS", "Answering Machine", "Worn Beat Tape", "Hot Tape", "Degrading Loop",
          "Slow Decay" },
        { "Clean Repeats", "Digital Ping Pong", "Bucket Dub", "Bucket Chorus Echo", "Runaway Chip", "Backwards Answer",
          "Backwards Cloud" },
        { "Bloom Verb", "Ping Pong Tape", "Motorik Fog Chords", "Fog Delay", "Slapback", "Ping Pong Eighths",
          "Tape Echo Wobble", "Runaway Echo", "Cathedral", "Small Room", "Plate Shine", "Fjord Swell", "Shimmer Space",
          "Endless Hall", "Echo Into Space", "Reverse Reverb", "Dark Tunnel", "Bright Air", "Close Walls", "Drum Room",
          "Bright Plate", "Vocal Plate", "Amp Spring", "Surf Spring", "Shimmer Halo", "Heaven Octave", "Cloud Wash",
          "Fog Bank" },
        { "Filter Ramp", "Phaser Rise", "Frequency Spiral", "Stutter Throw", "Slow Chorus", "Jet Flanger", "Barber Phaser",
          "Ring Bell", "Wavefolder", "Bit Crush", "Auto Wah", "Tide Sweep", "Resonator Strings", "Frequency Barber",
          "Drive Stack" },
        { "Drum Smash", "Drum Bus Tape", "Break Chopper", "Snare Rush", "Roll Repeat", "Hats Glitter", "Room Kit",
          "Worn Breaks", "Kick Ghost", "Half Time Drums" },
        { "Vocal Choir", "Vocal Doubler", "Vocal Throw", "Vocal Stutter", "Formant Ghost", "Radio Voice", "Harmony Fifth",
          "Vocal Freeze Pad" },
        { "Fjord Guitar", "Swell Pad", "Shoegaze Wall", "Tine Tremble", "Piano Memory", "Clean Sparkle", "Wobbly Keys",
          "Reverse Guitar" },
        { "Black Hole", "Time Smear", "Data Corruption", "Alien Radio", "Memory Leak", "Planet Rings", "Robot Choir",
          "Feedback Garden", "Underwater", "Stop Start", "Fractured", "Static Storm" },
        { "Build Up", "Breakdown", "Riser Grains", "Drop Wash", "Sweeping Phaser", "Morphing Space", "Wet Dry Swell",
          "Everything Moves" },
        { "Robot Voice", "Robot Filter", "Aurora Gate 16ths", "Gated Verb", "Bit Talker", "Stepped Grains", "Stutter Robot",
          "Talk Box", "Fog Stabs", "Ring Arp", "Phaser Steps", "64th Buzz", "32nd Jet", "Gate Build 64", "Robot 64",
          "Glitch Sequencer" },
        { "Loop and Leave", "Grain the Loop", "Half Speed Layers", "Backwards Tape Loop", "Forgetting Loop", "Octave Loop",
          "Loop in the Hall", "Four Bar Loop", "One Bar Slicer", "Loop Robot", "Octave Up Loop", "Low Loop",
          "Fifth Above Loop", "Dub Builder", "Reverse Grain Loop" },
        { "Envelope Filter", "Hit Wah", "Quack", "Down Sweep", "Beat Pump Filter", "Step Filter Gate", "Note Sweep",
          "Thin Air", "Phone Line", "Hollow Notch", "Singing Resonance", "Hit Ducker" },
    };

    // indexByName yields the program number, the position a host or MIDI program change selects.
    const FactoryPreset& preset (const char* name)
    {
        return qorv::test::byName (factoryPresets(), name);
    }

    int programOf (const char* name)
    {
        return qorv::test::indexByName (factoryPresets(), name);
    }

    /** The preset laid over the defaults, as loading it does. */
    ParamVector loaded (const FactoryPreset& p)
    {
        // Pairs are written in list order. No index appears twice (checked in
        // EveryPairIsAValidValueOfItsParameter), so the order does not change the result.
        auto v = paramDefaults();
        for (const auto& [index, value] : p.values)
            v[(size_t) index] = value;
        return v;
    }

    bool sets (const FactoryPreset& p, int index)
    {
        // True when any pair names the index, whatever its value, so a pair that writes the
        // default still counts.
        return std::any_of (p.values.begin(), p.values.end(), [index] (const auto& pair) { return pair.first == index; });
    }

    /** Whether the preset's pairs hold these indices one after the other, from position `from`. */
    bool holdsBlockAt (const FactoryPreset& p, size_t from, std::initializer_list<int> block)
    {
        // A block that would run past the last pair fails here instead of reading out of range.
        if (from + block.size() > p.values.size())
            return false;
        size_t k = from;
        for (const int index : block)
            if (p.values[k++].first != index)
                return false;
        return true;
    }

    bool beginsWith (const FactoryPreset& p, std::initializer_list<int> block) { return holdsBlockAt (p, 0, block); }

    std::vector<int> dipsOn (const ParamVector& v)
    {
        // A switch reads as on from 0.5 up. The result lists 0-based DIP indices in ascending
        // order.
        std::vector<int> on;
        for (int j = 0; j < param::numDips; ++j)
            if (v[(size_t) param::dipOn (j)] >= 0.5f)
                on.push_back (j);
        return on;
    }

    // Sources are stored as floats, and rounding reads them as 0 for RAMP, 1 for STEPS and 2 for
    // ENV.
    int dipSourceOf (const ParamVector& v, int j) { return (int) std::lround (v[(size_t) param::dipSource (j)]); }

    bool setsStepsBlock (const FactoryPreset& p)
    {
        // The four step settings must appear back to back somewhere in the pairs, in rate, length,
        // glide, gate order, as stepPairs writes them.
        for (size_t k = 0; k < p.values.size(); ++k)
            if (holdsBlockAt (p, k, { param::seqRate, param::seqLength, param::seqGlide, param::seqGate }))
                return true;
        return false;
    }

    using namespace param;
    // These are the blocks a category's presets must open with, in this order. Retro Loop's pairs
    // {0,1},{2,11},{37,0.5} are qorvMode, qorvLength and wetMix, so it opens with repeatCore.
    const std::initializer_list<int> repeatCore { qorvMode, qorvLength, wetMix };
    // grainCore and pulseCore hold the same six indices in different orders. beginsWith compares
    // order, so a GRAIN preset written in PULSE order fails.
    const std::initializer_list<int> grainCore { qorvMode, qorvLength, qorvSize, qorvDensity, qorvBlur, wetMix };
    const std::initializer_list<int> pulseCore { qorvMode, qorvLength, qorvDensity, qorvBlur, qorvSize, wetMix };
    const std::initializer_list<int> echoBlock { echoLevel, echoDiv, echoFeedback, echoTone };
    const std::initializer_list<int> looperBlock { loopPlace, loopFade, loopSpeed, loopReverse, loopBars, loopSync };
    const std::initializer_list<int> filterBlock { filterType, filterCutoff, filterReso, filterDrive, filterEnv };
    // The ENV block starts with the trigger, not the attack. Hit Ducker's pairs 181, 177, 178,
    // 179, 180, 182 follow it.
    const std::initializer_list<int> envBlock { envTrigger, envAttack, envDecay, envSustain, envRelease, envThreshold };
} // namespace

TEST (FactoryPresets, ProgramListHoldsEveryNameInItsCategoryAndPlace)
{
    const auto& list = factoryPresets();
    ASSERT_EQ (list.size(), 212u);
    // The same address on a second call shows that the table is built once and returned by
    // reference.
    EXPECT_EQ (&list, &factoryPresets()); // built once

    // program runs on across categories, so category c starts where c - 1 ended. REPEAT takes
    // 1..20, GRAIN 21..40, PULSE 41..57, and FILTER ends at 211.
    size_t program = 0;
    for (size_t c = 0; c < namesByCategory.size(); ++c)
    {
        for (const char* name : namesByCategory[c])
        {
            ASSERT_LT (program, list.size());
            EXPECT_EQ (list[program].name, name) << "program " << program;
            EXPECT_EQ (list[program].category, categories[c]) << name;
            ++program;
        }
    }
    // Together with the ASSERT in the loop, this makes the list and the expected names the same
    // length.
    EXPECT_EQ (program, list.size());

    // Checkpoints a host and a MIDI program change rely on.
    const struct { int program; const char* name; } checkpoints[] {
        { 0, "INIT" },         { 1, "Retro Loop" },    { 14, "Dusty Attic" },  { 20, "Fifth Up Loop" },
        { 21, "Particle Cloud" }, { 73, "Clean Repeats" }, { 79, "Backwards Cloud" }, { 80, "Bloom Verb" },
        { 107, "Fog Bank" },    { 168, "Everything Moves" }, { 169, "Robot Voice" }, { 211, "Hit Ducker" },
    };
    for (const auto& c : checkpoints)
        EXPECT_EQ (list[(size_t) c.program].name, c.name);

    // Names must be unique, because the tests, through byName and indexByName, find a preset by
    // its name.
    std::set<juce::String> names;
    for (const auto& p : list)
        EXPECT_TRUE (names.insert (p.name).second) << "twice: " << p.name;
    // INIT carries no pairs, so loading it leaves every parameter at its default.
    EXPECT_TRUE (list[0].values.empty());
}

// Every pair must name a parameter in the table, appear once per preset, and stay out of neverSet.
// It must also be finite, lie within its spec's range, and be a whole number for Int, Bool and
// Choice kinds.
TEST (FactoryPresets, EveryPairIsAValidValueOfItsParameter)
{
    const auto& specs = paramSpecs();
    // A preset leaves these alone: loading one never switches a module off, bypasses, captures,
    // freezes, aims the memory elsewhere or touches the loop's level, tempo or section.
    const std::set<int> neverSet { qorvOn, filterOn, colorOn, motionOn, ageOn, echoOn, spaceOn, rampOn, stepsOn, envOn,
                                   bypass, qorvCapture, spaceFreeze, qorvReach, qorvBarsAgo, qorvSongBar, loopLevel,
                                   loopTempo, loopStart, loopEnd };
    int pairs = 0;

    for (const auto& p : factoryPresets())
    {
        SCOPED_TRACE (p.name);
        std::set<int> seen;
        for (const auto& [index, value] : p.values)
        {
            ++pairs;
            // ASSERT stops this preset at an index outside the table, before specs is read with
            // it.
            ASSERT_TRUE (index >= 0 && index < numParams) << index;
            const auto& s = specs[(size_t) index];
            EXPECT_TRUE (seen.insert (index).second) << "twice: " << s.id;
            EXPECT_EQ (neverSet.count (index), 0u) << s.id;
            EXPECT_TRUE (std::isfinite (value)) << s.id;
            EXPECT_GE (value, s.minValue) << s.id;
            EXPECT_LE (value, s.maxValue) << s.id;
            if (s.kind != ParamKind::Float)
            {
                EXPECT_EQ (value, std::round (value)) << s.id;
            }
        }
    }
    // More than 636 pairs over 212 programs means more than three values per preset on average, so
    // a list of near-empty presets cannot pass.
    EXPECT_GT (pairs, 212 * 3);
}

// For every DIP a preset leaves on, the depth must be nonzero and the moved group awake. Its
// source must also be able to move: RAMP needs a shape, STEPS needs a played step above 0, and ENV
// is allowed only in Hit Ducker.
TEST (FactoryPresets, EveryDipMovesSomethingThatIsAwake)
{
    for (const auto& p : factoryPresets())
    {
        SCOPED_TRACE (p.name);
        const auto v = loaded (p);

        bool followsEnv = false;
        for (const int j : dipsOn (v))
        {
            const int source = dipSourceOf (v, j);
            EXPECT_NE (v[(size_t) param::dipDepth (j)], 0.0f) << "DIP " << j + 1;
            EXPECT_FALSE (isAsleep (v, dipTargets[(size_t) j].group)) << "DIP " << j + 1 << " moves a sleeping effect";

            if (source == 0)
            {
                // Shape 0 is RAMP OFF, so a DIP following it would never move.
                EXPECT_GE (v[rampShape], 1.0f) << "DIP " << j + 1 << " follows RAMP, which has no shape";
            }
            else if (source == 1)
            {
                // seqLength stores the count minus one, so 7 scans eight steps; only the played
                // steps count.
                const int length = (int) v[seqLength] + 1;
                float highest = 0.0f;
                for (int k = 0; k < length; ++k)
                    highest = std::max (highest, v[(size_t) param::step (k)]);
                EXPECT_GT (highest, 0.0f) << "DIP " << j + 1 << " follows STEPS that never rise";
            }
            else
            {
                followsEnv = true;
                // Hit Ducker's pairs {72,1},{73,-0.7},{109,2} are dipOn, dipDepth and dipSource of
                // DIP 16 (0-based 15), the one DIP in the list that follows ENV.
                EXPECT_EQ (p.name, "Hit Ducker");
            }
        }

        // A source is only ever set to STEPS or (once) ENV.
        for (int j = 0; j < param::numDips; ++j)
        {
            // A preset writes a source only to pick STEPS or ENV. A DIP that follows RAMP leaves
            // its source unset and relies on the default, which the PERFORMANCE check reads as 0.
            if (sets (p, param::dipSource (j)))
            {
                EXPECT_GE (dipSourceOf (v, j), 1) << "DIP " << j + 1;
            }
        }
        EXPECT_EQ (followsEnv, p.name == "Hit Ducker");
    }
}

// Applies the rules of each preset's category once. The counters at the end fix how many presets
// take each optional branch, so a preset that drops its RAMP, steps or ENV block changes a count.
TEST (FactoryPresets, EachCategoryKeepsItsRules)
{
    int motionWithRamp = 0, robotWithSteps = 0, robotWithStepDips = 0, filterWithBlock = 0, filterWithEnv = 0;

    for (size_t n = 0; n < factoryPresets().size(); ++n)
    {
        const auto& p = factoryPresets()[n];
        const auto v = loaded (p);
        const auto c = p.category;
        const int program = (int) n;
        const auto dips = dipsOn (v);
        SCOPED_TRACE (p.name);

        if (c == "REPEAT")
        {
            EXPECT_EQ (v[qorvMode], 1.0f);
            EXPECT_TRUE (sets (p, qorvLength));
            EXPECT_TRUE (sets (p, wetMix) && v[wetMix] >= 0.45f && v[wetMix] <= 0.6f);
            // Programs 1 to 5 are exempt from the order. From Four Bar Memory (6) on, the pairs
            // must open with qorvMode, qorvLength, wetMix, as Tape Stop Loop (13) does.
            EXPECT_TRUE (program < 6 || beginsWith (p, repeatCore));
        }
        else if (c == "GRAIN" || c == "PULSE")
        {
            EXPECT_EQ (v[qorvMode], c == "GRAIN" ? 2.0f : 3.0f);
            for (const int index : { qorvLength, qorvSize, qorvDensity, qorvBlur, wetMix })
                EXPECT_TRUE (sets (p, index)) << paramSpecs()[(size_t) index].id;
            // GRAIN programs 21..25 and PULSE programs 41..43 are exempt. Grain Choir (26) opens
            // 0, 2, 5, 7, 6, 37 and Filtered Mosaic (57) opens 0, 2, 7, 6, 5, 37, matching
            // grainCore and pulseCore.
            const bool written = program < (c == "GRAIN" ? 26 : 44);
            EXPECT_TRUE (written || beginsWith (p, c == "GRAIN" ? grainCore : pulseCore));
        }
        else if (c == "TAPE")
        {
            // Every other TAPE preset sets all five AGE settings. These two must leave out at
            // least one of wow and dropout.
            const bool partial = p.name == "Warped VHS" || p.name == "Cassette Dropouts";
            for (const int index : { ageFlutter, ageSaturate, ageLoss })
                EXPECT_TRUE (sets (p, index));
            EXPECT_EQ (sets (p, ageWow) && sets (p, ageDropout), ! partial);
        }
        else if (c == "ECHO")
        {
            // ECHO presets open with echoType, then level, division, feedback and tone. Bucket Dub
            // (75) opens 193, 25, 26, 27, 28.
            EXPECT_TRUE (beginsWith (p, { echoType }) && holdsBlockAt (p, 1, echoBlock));
            const int kind = (int) v[echoType];
            // The type follows the program number: 73 and 74 use 1, 75 to 77 use 2, and 78 and 79
            // use 3.
            const int expected = program <= 74 ? 1 : (program <= 77 ? 2 : 3);
            EXPECT_EQ (kind, expected);
        }
        else if (c == "SPACE")
        {
            EXPECT_TRUE (sets (p, spaceLevel) || sets (p, echoLevel));
            // From program 98 on, each SPACE type covers two programs. 1 + (program - 98) / 2
            // gives 1 for 98 and 99, and 3 for Surf Spring at 103, whose first pair is {194, 3}.
            if (program >= 98)
            {
                EXPECT_TRUE (beginsWith (p, { spaceType }));
                EXPECT_EQ ((int) v[spaceType], 1 + (program - 98) / 2);
            }
        }
        else if (c == "MOTION")
        {
            EXPECT_TRUE (sets (p, colorType) || sets (p, motionType));
            // A MOTION preset that writes a RAMP shape must switch on one or two DIPs, and one
            // without it must switch on none. Six presets take the RAMP branch.
            if (sets (p, rampShape))
            {
                ++motionWithRamp;
                EXPECT_TRUE (dips.size() == 1 || dips.size() == 2);
            }
            else
            {
                EXPECT_TRUE (dips.empty());
            }
        }
        else if (c == "PERFORMANCE")
        {
            EXPECT_TRUE (sets (p, rampShape) && sets (p, rampRate));
            EXPECT_TRUE (dips.size() >= 1 && dips.size() <= 6);
            // Every PERFORMANCE DIP follows RAMP, read from its rounded source.
            for (const int j : dips)
                EXPECT_EQ (dipSourceOf (v, j), 0);
        }
        else if (c == "ROBOT")
        {
            // These two move by RAMP alone: no step settings and one DIP following RAMP. Their
            // rate is 0 or 1, which the choice test reads as 1/64 and 1/32.
            const bool rampOnly = p.name == "64th Buzz" || p.name == "32nd Jet";
            if (rampOnly)
            {
                EXPECT_FALSE (sets (p, seqRate) || sets (p, seqLength));
                EXPECT_EQ ((int) v[rampRate], p.name == "64th Buzz" ? 0 : 1);
                ASSERT_EQ (dips.size(), 1u);
                EXPECT_EQ (dipSourceOf (v, dips[0]), 0);
                // continue skips the step checks and the robotWithSteps count, which is why that
                // count is 14 of the 16 ROBOT presets.
                continue;
            }
            EXPECT_TRUE (setsStepsBlock (p));
            ++robotWithSteps;
            // count is the played length, and every played step must be written, so an eight-step
            // preset sets steps 1 to 8.
            const int count = (int) v[seqLength] + 1;
            EXPECT_TRUE (count == 8 || count == 16 || count == 64);
            for (int k = 0; k < count; ++k)
                EXPECT_TRUE (sets (p, param::step (k))) << "step " << k + 1;
            if (! dips.empty())
            {
                ++robotWithStepDips;
                EXPECT_LE (dips.size(), 2u);
                for (const int j : dips)
                    EXPECT_EQ (dipSourceOf (v, j), 1);
            }
        }
        else if (c == "LOOPER")
        {
            // LOOPER presets open with the looper block (Loop and Leave: 162, 159, 160, 161, 164,
            // 163) and keep sync on.
            EXPECT_TRUE (beginsWith (p, looperBlock));
            EXPECT_EQ (v[loopSync], 1.0f);
        }
        else if (c == "FILTER")
        {
            // Hit Ducker is the FILTER preset without the filter block. It opens with the ENV
            // block, sets no filter type, and is left out of both counters.
            if (p.name == "Hit Ducker")
            {
                EXPECT_TRUE (beginsWith (p, envBlock));
                EXPECT_FALSE (sets (p, filterType));
                continue;
            }
            EXPECT_TRUE (beginsWith (p, filterBlock));
            ++filterWithBlock;
            // The ENV block, when present, must follow straight after the filter block's five
            // pairs; 9 of the 11 filter presets have it.
            if (holdsBlockAt (p, filterBlock.size(), envBlock))
                ++filterWithEnv;
        }
    }

    EXPECT_EQ (motionWithRamp, 6);
    EXPECT_EQ (robotWithSteps, 14);
    EXPECT_EQ (robotWithStepDips, 11);
    EXPECT_EQ (filterWithBlock, 11);
    EXPECT_EQ (filterWithEnv, 9);
}

// EXPECT_EQ on the vectors compares order as well as values, so these presets must write their
// pairs in exactly this order. The program number is asserted first, so a moved preset fails
// clearly.
TEST (FactoryPresets, GivenPresetsHoldExactlyTheirPairs)
{
    std::vector<float> gateBuild, robot2;
    // The first 32 steps sound on every fourth (k = 0, 4, 8 ...), the next 16 on every second, and
    // the last 16 all on. k = 34 gives 1 and k = 35 gives 0.
    for (int k = 0; k < 64; ++k)
        gateBuild.push_back (k < 32 ? (k % 4 == 0 ? 1.0f : 0.0f) : (k < 48 ? (k % 2 == 0 ? 1.0f : 0.0f) : 1.0f));

    auto stepPairs = [] (int rate, int count, float gate, const std::vector<float>& levels)
    {
        // Builds the step block in the order the presets write it: rate, length as count - 1,
        // glide 0, gate, then one pair per played step. For Robot Voice that is seqRate 1,
        // seqLength 7 and steps at indices 78..85.
        Pairs p { { seqRate, (float) rate }, { seqLength, (float) (count - 1) }, { seqGlide, 0 }, { seqGate, gate } };
        for (int k = 0; k < count; ++k)
            p.push_back ({ param::step (k), levels[(size_t) k] });
        return p;
    };
    // The first list is taken by value and the second appended, so blocks chain in the order a
    // preset writes them.
    auto join = [] (Pairs a, const Pairs& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    // Pairs use raw indices: 0 is qorvMode, 37 wetMix, 40 and 41 rampShape and rampRate. 42 + 2j,
    // 43 + 2j and 94 + j are the switch, depth and source of DIP j, so Tape Stop Loop's
    // {44,1},{45,-0.25} switch on DIP 2 at depth -0.25.
    const struct { int program; const char* name; Pairs pairs; } cases[] {
        { 0, "INIT", {} },
        { 1, "Retro Loop", { { 0, 1 }, { 2, 11 }, { 37, 0.5f } } },
        { 13, "Tape Stop Loop", { { 0, 1 }, { 2, 11 }, { 37, 0.6f }, { 40, 2 }, { 41, 6 }, { 44, 1 }, { 45, -0.25f } } },
        { 26, "Grain Choir", { { 0, 2 }, { 2, 11 }, { 5, 400 }, { 7, 0.75f }, { 6, 0.5f }, { 37, 0.5f }, { 4, 12 }, { 16, 4 },
                               { 17, 0.2f }, { 18, 0.4f }, { 19, 0.3f }, { 31, 0.5f }, { 32, 0.8f }, { 33, 6 }, { 34, 0.4f } } },
        { 57, "Filtered Mosaic", { { 0, 3 }, { 2, 2 }, { 7, 0.75f }, { 6, 0.6f }, { 5, 120 }, { 37, 0.5f }, { 16, 14 }, { 17, 0.5f },
                                   { 18, 0.45f }, { 19, 1 }, { 40, 4 }, { 41, 7 }, { 60, 1 }, { 61, 0.35f } } },
        { 58, "Generation Loss", { { 20, 0.35f }, { 21, 0.3f }, { 22, 0.35f }, { 23, 0.5f }, { 24, 0.2f }, { 37, 1 } } },
        { 75, "Bucket Dub", { { 193, 2 }, { 25, 0.55f }, { 26, 8 }, { 27, 0.72f }, { 28, 0.5f }, { 29, 0.35f }, { 31, 0.25f },
                              { 32, 0.6f }, { 33, 3 }, { 34, 0.4f } } },
        { 103, "Surf Spring", { { 194, 3 }, { 31, 0.6f }, { 32, 0.75f }, { 33, 3 }, { 34, 0.25f }, { 25, 0.2f }, { 26, 5 },
                                { 27, 0.3f }, { 28, 0.7f }, { 193, 2 } } },
        { 109, "Phaser Rise", { { 16, 5 }, { 17, 0.2f }, { 18, 0.6f }, { 19, 0.6f }, { 40, 2 }, { 41, 8 }, { 37, 1 }, { 60, 1 },
                                { 61, 0.6f }, { 62, 1 }, { 63, 0.25f } } },
        { 127, "Roll Repeat", { { 0, 1 }, { 2, 2 }, { 37, 0.7f }, { 12, 14 }, { 13, 0.7f }, { 14, 0.3f }, { 15, 1 }, { 40, 2 },
                                { 41, 6 }, { 56, 1 }, { 57, -0.4f } } },
        { 133, "Vocal Choir", { { 0, 2 }, { 2, 11 }, { 5, 350 }, { 7, 0.7f }, { 6, 0.4f }, { 37, 0.5f }, { 4, 12 }, { 9, 0.5f },
                                { 16, 4 }, { 17, 0.2f }, { 18, 0.4f }, { 19, 0.3f }, { 31, 0.45f }, { 32, 0.8f }, { 33, 5 }, { 34, 0.4f } } },
        { 145, "Piano Memory", { { 0, 1 }, { 2, 12 }, { 37, 0.5f }, { 1, 2 }, { 9, 0.5f }, { 6, 0.2f }, { 31, 0.35f }, { 32, 0.7f },
                                 { 33, 5 }, { 34, 0.4f } } },
        { 149, "Black Hole", { { 0, 2 }, { 2, 11 }, { 5, 900 }, { 7, 1 }, { 6, 0.8f }, { 37, 0.7f }, { 4, -12 }, { 8, 0.6f },
                               { 31, 0.8f }, { 32, 1 }, { 33, 25 }, { 34, 0.3f } } },
        { 168, "Everything Moves", { { 0, 2 }, { 2, 11 }, { 5, 200 }, { 7, 0.6f }, { 6, 0.4f }, { 37, 0.5f }, { 12, 14 }, { 13, 0.5f },
                                     { 14, 0.4f }, { 15, 1 }, { 16, 4 }, { 17, 0.2f }, { 18, 0.4f }, { 19, 0.3f }, { 25, 0.2f },
                                     { 26, 6 }, { 27, 0.4f }, { 28, 0.6f }, { 31, 0.3f }, { 32, 0.7f }, { 33, 4 }, { 34, 0.4f },
                                     { 40, 5 }, { 41, 7 }, { 42, 1 }, { 43, 0.3f }, { 48, 1 }, { 49, 0.4f }, { 56, 1 }, { 57, 0.3f },
                                     { 60, 1 }, { 61, 0.3f }, { 66, 1 }, { 67, 0.2f }, { 70, 1 }, { 71, 0.2f } } },
        { 169, "Robot Voice", join (Pairs { { 12, 7 }, { 13, 0.2f }, { 14, 0.3f }, { 15, 0.8f }, { 56, 1 }, { 57, 0.45f }, { 101, 1 } },
                                    join (stepPairs (1, 8, 0, { 0, 1, 0, 0.5f, 0, 1, 0.25f, 0.75f }), Pairs { { 37, 1 } })) },
        { 182, "Gate Build 64", join (stepPairs (2, 64, 1, gateBuild), Pairs { { 31, 0.25f }, { 32, 0.7f }, { 33, 3 }, { 34, 0.4f } }) },
        { 185, "Loop and Leave", { { 162, 0 }, { 159, 0.12f }, { 160, 1 }, { 161, 0 }, { 164, 0 }, { 163, 1 }, { 31, 0.3f },
                                   { 32, 0.75f }, { 33, 5 }, { 34, 0.4f }, { 25, 0.2f }, { 26, 6 }, { 27, 0.4f }, { 28, 0.6f } } },
        { 200, "Envelope Filter", { { 172, 1 }, { 173, 300 }, { 174, 0.55f }, { 175, 0.15f }, { 176, 0.7f }, { 181, 0 }, { 177, 0.004f },
                                    { 178, 0.25f }, { 179, 0.2f }, { 180, 0.2f }, { 182, -32 } } },
        { 211, "Hit Ducker", { { 181, 0 }, { 177, 0.002f }, { 178, 0.15f }, { 179, 0 }, { 180, 0.25f }, { 182, -26 }, { 31, 0.6f },
                               { 32, 0.85f }, { 33, 6 }, { 34, 0.4f }, { 25, 0.4f }, { 26, 9 }, { 27, 0.55f }, { 28, 0.6f },
                               { 72, 1 }, { 73, -0.7f }, { 109, 2 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (programOf (c.name), c.program);
        EXPECT_EQ (preset (c.name).values, c.pairs);
    }
}

// Presets built on a factory step pattern must copy its first count levels exactly. levels() reads
// from the loaded values, so a step left at its default is compared too.
TEST (FactoryPresets, StepListsFollowTheFactoryPatterns)
{
    auto levels = [] (const FactoryPreset& p, int count)
    {
        std::vector<float> v;
        const auto values = loaded (p);
        for (int k = 0; k < count; ++k)
            v.push_back (values[(size_t) param::step (k)]);
        return v;
    };
    auto pattern = [] (const char* name, int count)
    {
        // Pattern entries carry 64 levels, and only the first count are taken.
        const auto& p = qorv::test::byName (buildPatterns(), name);
        return std::vector<float> (p.steps.begin(), p.steps.begin() + count);
    };

    const struct { const char* preset; const char* pattern; int count; } cases[] {
        { "Robot Filter", "ROBOT 1", 16 }, { "Loop Robot", "ROBOT 1", 16 },  { "Aurora Gate 16ths", "AURORA GATE", 16 },
        { "Stepped Grains", "ARP", 16 },   { "Ring Arp", "ARP", 16 },        { "Robot Voice", "ROBOT 2", 8 },
        { "Robot 64", "ROBOT 64", 64 },    { "Gate Build 64", "GATE BUILD 64", 64 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (levels (preset (c.preset), c.count), pattern (c.pattern, c.count)) << c.preset;

    // Eight-step presets leave the steps after the eighth at their default.
    for (const char* name : { "Robot Voice", "Talk Box" })
    {
        const auto v = loaded (preset (name));
        // seqLength 7 is eight played steps, which is why the check below starts at index 8.
        EXPECT_EQ (v[seqLength], 7.0f) << name;
        for (int k = 8; k < 64; ++k)
            EXPECT_FALSE (sets (preset (name), param::step (k))) << name << " step " << k + 1;
    }
}

TEST (FactoryPresets, ChoiceNamesOfThePresetsReadAsTheirTexts)
{
    // Spot checks that the presets' choice values mean what their names say.
    const struct { const char* preset; int index; const char* text; } cases[] {
        { "Retro Loop", qorvLength, "1 BAR" },      { "Beat Repeat 1/8", qorvLength, "1/8" },
        { "Beat Repeat 1/16", qorvLength, "1/16" }, { "Four Bar Memory", qorvLength, "4 BARS" },
        { "Triplet Chop", qorvLength, "1/8T" },     { "Dotted Pulse", qorvLength, "1/8D" },
        { "64th Buzz", rampRate, "1/64" },          { "32nd Jet", rampRate, "1/32" },
        { "Aurora Gate 16ths", seqRate, "1/16" },   { "Ping Pong Eighths", echoDiv, "1/8" },
        { "Four Bar Loop", loopBars, "4 BARS" },    { "One Bar Slicer", loopBars, "1 BAR" },
        { "Half Speed Layers", loopSpeed, "1/2x" }, { "Small Room", spaceType, "ROOM" },
        { "Cathedral", spaceType, "HALL" },         { "Phone Line", filterType, "BP" },
        { "Hollow Notch", filterType, "NOTCH" },    { "Bit Crush", colorType, "LOFI" },
        { "Jet Flanger", motionType, "FLANGER" },   { "Beat Pump Filter", envTrigger, "BEAT" },
    };
    for (const auto& c : cases)
    {
        const auto v = loaded (preset (c.preset));
        const auto& choices = paramSpecs()[(size_t) c.index].choices;
        // The rounded plain value indexes the spec's choice list directly; Retro Loop's qorvLength
        // of 11 reads as 1 BAR.
        EXPECT_EQ (choices[(size_t) std::lround (v[(size_t) c.index])], c.text) << c.preset;
    }
}
