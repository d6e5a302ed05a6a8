/*
 * Declares the presets of the eleven sound packs, one call per preset. Each preset is made of the
 * blocks from FactoryPresetBlocks joined left to right with operator+. Every pack function gets an
 * adder from inCategory, which fixes its category string and forwards the name and pairs to
 * PresetList::addPreset, so presets enter the caller's list in the order written. The small
 * helpers in the anonymous namespace add single qorv pairs that the core blocks leave out.
 * addPresetPacks is the only entry point and runs the packs in a fixed order.
 */
#include "content/FactoryPresetBlocks.h"

namespace qorv::kyt::presets
{

namespace
{
    using namespace note;

    /** Adds presets of one category. */
    auto inCategory (PresetList& p, const char* category)
    {
        // The lambda captures p by reference and keeps the category pointer, so the PresetList and
        // the category string must outlive every call of the returned adder. Each call moves its
        // pairs into addPreset.
        return [&p, category] (const char* name, Pairs pairs) { p.addPreset (name, category, std::move (pairs)); };
    }

    // One shared pair, appended wherever a preset plays its memory backwards. operator+ reads it
    // through a const reference and copies its pair, so the constant itself never changes. The int
    // 1 is stored as 1.0f.
    const Pairs reversed = set (param::qorvReverse, 1);
    // The value is passed in semitones exactly as written: pitch (-12) stores -12.0f and pitch (7)
    // stores 7.0f.
    Pairs pitch (float semitones) { return set (param::qorvPitch, semitones); }
    // The factor is stored as given, including 0 and negative values, as in Freeze Frame and Time
    // Smear.
    Pairs speed (float factor) { return set (param::qorvSpeed, factor); }
    Pairs qorvMix (float mix) { return set (param::qorvMix, mix); }
    Pairs blur (float amount) { return set (param::qorvBlur, amount); }
    Pairs regen (float amount) { return set (param::qorvRegen, amount); }

    // Presets inside each pack keep the order written here, because the full list is later sorted
    // stably by category only.
    void addRepeatPack (PresetList& p)
    {
        const auto add = inCategory (p, "REPEAT");
        // The space block follows the core, so this preset holds the three core pairs and then the
        // four space pairs, seven in all.
        add ("Four Bar Memory", repeatCore (bars4, 0.5f) + space (0.2f, 0.6f, 2.5f, 0.5f));
        add ("Beat Repeat 1/8", repeatCore (n1_8, 0.55f));
        add ("Beat Repeat 1/16", repeatCore (n1_16, 0.55f));
        // bar1 is note-length index 11, so the length pair stores 11.0f. The pitch pair of -12.0f
        // is the fourth and last pair.
        add ("Octave Down Loop", repeatCore (bar1, 0.5f) + pitch (-12));
        add ("Octave Up Sparkle", repeatCore (n1_2, 0.5f) + pitch (12) + space (0.3f, 0.7f, 4.0f, 0.2f));
        add ("Backwards Bar", repeatCore (bar1, 0.55f) + reversed);
        // Two single pairs sit between the core and the space block: the reverse pair first, then
        // a speed of 0.5.
        add ("Slow Reverse Wash", repeatCore (bars2, 0.55f) + reversed + speed (0.5f)
                + space (0.45f, 0.85f, 8.0f, 0.5f));
        // The tape slows to a stop over every bar.
        add ("Tape Stop Loop", repeatCore (bar1, 0.6f) + ramp (RS::Rise, rate::bar1) + dipOn (dip::speed, -0.25f));
        add ("Dusty Attic", repeatCore (bar1, 0.5f) + age (0.2f, 0.15f, 0.3f, 0.45f, 0.1f));
        add ("Rewind Echo", repeatCore (n1_4, 0.5f) + reversed + echo (0.35f, n1_8D, 0.45f, 0.5f));
        add ("Wobble Tape Loop", repeatCore (bar1, 0.5f) + age (0.6f, 0.35f, 0.2f, 0.2f, 0.0f));
        // A Random ramp at rate::r1_2 (index 5) feeds the speed DIP with a small positive depth of
        // 0.08.
        add ("Drunk Varispeed", repeatCore (n1_2, 0.5f) + ramp (RS::Random, rate::r1_2) + dipOn (dip::speed, 0.08f));
        // Every pass starts somewhere else in the window.
        add ("Shuffled Loop", repeatCore (n1_4, 0.5f) + blur (0.8f));
        // Only the speed pair is added to the core. The length stays at one bar (index 11).
        add ("Half Time Groove", repeatCore (bar1, 0.55f) + speed (0.5f));
        add ("Fifth Up Loop", repeatCore (bar1, 0.5f) + pitch (7));
    }

    void addGrainPack (PresetList& p)
    {
        const auto add = inCategory (p, "GRAIN");
        // grainCore fixes the length at one bar, so no grain preset in this pack picks a length.
        // The pitch pair comes before the chorus and space blocks.
        add ("Grain Choir", grainCore (400, 0.75f, 0.5f, 0.5f) + pitch (12)
                + motionSlot (ET::Chorus, 0.2f, 0.4f, 0.3f) + space (0.5f, 0.8f, 6.0f, 0.4f));
        add ("Dust Cloud", grainCore (80, 0.85f, 0.7f, 0.5f) + age (0.1f, 0.1f, 0.2f, 0.4f, 0.15f));
        add ("Micro Glitter", grainCore (30, 0.9f, 0.6f, 0.45f) + pitch (12) + space (0.25f, 0.6f, 3.0f, 0.2f));
        // A speed factor of 0.25 is the only pair added to the core.
        add ("Stretched Time", grainCore (500, 0.8f, 0.4f, 0.55f) + speed (0.25f));
        add ("Reverse Grains", grainCore (200, 0.7f, 0.4f, 0.5f) + reversed);
        add ("Fifth Cloud", grainCore (250, 0.75f, 0.5f, 0.5f) + pitch (7) + space (0.35f, 0.75f, 5.0f, 0.4f));
        add ("Sub Grains", grainCore (350, 0.6f, 0.3f, 0.5f) + pitch (-12));
        add ("Granular Wash", grainCore (450, 0.85f, 0.7f, 0.6f) + space (0.5f, 0.9f, 9.0f, 0.5f));
        add ("Scatter Pan", grainCore (90, 0.65f, 1.0f, 0.55f));
        // Grains short enough that all of them sound at once: with REGEN at its top they feed
        // back as much as they take, and the frame holds at its level once the input stops.
        add ("Freeze Frame", grainCore (300, 0.95f, 0.2f, 0.6f) + speed (0) + regen (1.2f));
        // outputGain is appended last, as a single pair of 2.0f after the motion and space blocks.
        add ("Spectral Smear", grainCore (600, 0.9f, 0.8f, 0.55f) + motionSlot (ET::Chorus, 0.3f, 0.8f, 0.5f)
                + space (0.3f, 0.8f, 5.0f, 0.6f) + set (param::outputGain, 2));
        add ("Particle Delay", grainCore (60, 0.5f, 0.3f, 0.5f) + echo (0.35f, n1_8D, 0.5f, 0.6f));
        // A Rise ramp over rate::bars2 (index 7) feeds the pitch DIP at depth 0.25.
        add ("Grain Rise", grainCore (200, 0.7f, 0.5f, 0.5f) + ramp (RS::Rise, rate::bars2)
                + dipOn (dip::pitch, 0.25f));
        // One Sine ramp drives two DIPs, both with negative depths. Their pairs follow in the
        // order written, density first.
        add ("Breathing Cloud", grainCore (300, 0.7f, 0.5f, 0.5f) + ramp (RS::Sine, rate::bar1)
                + dipOn (dip::density, -0.4f) + dipOn (dip::qorvMix, -0.3f));
        add ("Octave Rain", grainCore (60, 0.55f, 0.6f, 0.5f) + pitch (12) + echo (0.25f, n1_16, 0.45f, 0.7f));
    }

    void addPulsePack (PresetList& p)
    {
        const auto add = inCategory (p, "PULSE");
        // pulseCore takes the size after blur. Here 120 is the slice size in ms and 0.6 is the wet
        // mix.
        add ("Sixteenth Chop", pulseCore (n1_16, 0.85f, 0.3f, 120, 0.6f));
        add ("Triplet Chop", pulseCore (n1_8T, 0.85f, 0.3f, 150, 0.6f));
        // The sixteen levels make steps write a length pair of 15.0f and then step pairs 0 to 15.
        // The rate is r1_16 (index 2), glide is 0 and the gate is 0.6.
        add ("Stutter Gate", pulseCore (n1_16, 1.0f, 0.1f, 60, 0.7f)
                + steps (rate::r1_16, 0.0f, 0.6f, { 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0 }));
        add ("Random Slicer", pulseCore (n1_8, 0.7f, 0.9f, 200, 0.6f));
        // High blur: many slices jump an octave up or down.
        add ("Octave Jumper", pulseCore (n1_8, 0.85f, 0.95f, 180, 0.55f));
        add ("Backwards Slices", pulseCore (n1_8, 0.8f, 0.4f, 250, 0.6f) + reversed);
        add ("Half Speed Slices", pulseCore (n1_8, 0.8f, 0.3f, 250, 0.55f) + speed (0.5f));
        // n1_32 is note-length index 0, the shortest length. The Lofi color slot follows with a
        // mix of 0.6.
        add ("Glitch Kit", pulseCore (n1_32, 0.6f, 0.8f, 40, 0.5f) + colorSlot (ET::Lofi, 0.5f, 0.3f, 0.6f));
        add ("Pitch Up Pulse", pulseCore (n1_8, 0.8f, 0.3f, 150, 0.55f) + pitch (12));
        add ("Dotted Pulse", pulseCore (n1_8D, 0.85f, 0.3f, 300, 0.55f));
        add ("Sparse Pulse", pulseCore (n1_8, 0.35f, 0.5f, 200, 0.5f) + space (0.3f, 0.7f, 3.5f, 0.4f));
        add ("Pulse Ramp", pulseCore (n1_16, 0.5f, 0.4f, 100, 0.55f) + ramp (RS::Rise, rate::bar1)
                + dipOn (dip::density, 0.4f));
        add ("Ring Mod Chop", pulseCore (n1_16, 0.8f, 0.5f, 100, 0.55f) + colorSlot (ET::Ring, 0.45f, 0.2f, 0.6f));
        // motionSlot's mix of 1 is an int converted to 1.0f. A Sine ramp over two bars drives
        // motionA through its DIP.
        add ("Filtered Mosaic", pulseCore (n1_16, 0.75f, 0.6f, 120, 0.5f) + motionSlot (ET::Filter, 0.5f, 0.45f, 1)
                + ramp (RS::Sine, rate::bars2) + dipOn (dip::motionA, 0.35f));
    }

    void addTapePack (PresetList& p)
    {
        const auto add = inCategory (p, "TAPE");
        // The age block always writes all five age pairs, so a zero argument such as dropout 0.0
        // is still written explicitly.
        add ("Worn Cassette", age (0.3f, 0.25f, 0.3f, 0.4f, 0.15f));
        // filter's last argument, the envelope amount, is 0, and no env block is added. outputGain
        // is appended last as 3.0f.
        add ("Dictaphone", age (0.2f, 0.4f, 0.5f, 0.85f, 0.1f) + filter (FT::bp, 1500, 0.3f, 0.3f, 0)
                + set (param::outputGain, 3));
        add ("Warm Tape", age (0.1f, 0.1f, 0.45f, 0.15f, 0.0f));
        add ("Seasick", age (0.9f, 0.2f, 0.15f, 0.2f, 0.0f));
        add ("Flutter Box", age (0.05f, 0.9f, 0.2f, 0.2f, 0.0f));
        add ("Old Radio", age (0.1f, 0.2f, 0.5f, 0.7f, 0.05f) + filter (FT::bp, 1200, 0.35f, 0.4f, 0));
        add ("Melted VHS", age (0.8f, 0.4f, 0.35f, 0.55f, 0.1f) + motionSlot (ET::Chorus, 0.1f, 0.7f, 0.4f)
                + set (param::outputGain, 3));
        // The high-pass type FT::hp12 is stored as its enum integer, with the cutoff at 400.
        add ("Answering Machine", age (0.15f, 0.3f, 0.6f, 0.9f, 0.2f) + filter (FT::hp12, 400, 0.2f, 0.3f, 0)
                + set (param::outputGain, 3));
        add ("Worn Beat Tape", age (0.15f, 0.15f, 0.5f, 0.35f, 0.05f) + colorSlot (ET::Lofi, 0.35f, 0.3f, 0.5f));
        add ("Hot Tape", age (0.05f, 0.1f, 0.9f, 0.15f, 0.0f));
        // A bar replayed into itself, a little more worn on every pass.
        add ("Degrading Loop", repeatCore (bar1, 0.55f) + regen (0.5f) + age (0.2f, 0.2f, 0.4f, 0.5f, 0.15f));
        // Three blocks and no core, so this preset writes no qorv mode pair.
        add ("Slow Decay", age (0.2f, 0.1f, 0.2f, 0.3f, 0.05f) + echo (0.3f, n1_4D, 0.5f, 0.4f)
                + space (0.35f, 0.8f, 10.0f, 0.6f));
    }

    void addSpacePack (PresetList& p)
    {
        const auto add = inCategory (p, "SPACE");
        // The SPACE pack has no core either. Echo and space blocks are the whole preset.
        add ("Fog Delay", echo (0.35f, n1_4D, 0.6f, 0.4f) + space (0.35f, 0.8f, 6.0f, 0.6f));
        add ("Slapback", echo (0.4f, n1_16, 0.05f, 0.7f));
        // echoPingpong is written as 1.0f after the four echo pairs.
        add ("Ping Pong Eighths", echo (0.4f, n1_8, 0.45f, 0.7f) + set (param::echoPingpong, 1));
        add ("Tape Echo Wobble", echo (0.4f, n1_8D, 0.5f, 0.45f) + set (param::echoWow, 0.8f));
        // echo passes the feedback through as given, so 1.25 is stored above 1. The echo level is
        // lowered to 0.15.
        add ("Runaway Echo", echo (0.15f, n1_8, 1.25f, 0.9f) + space (0.25f, 0.7f, 4.0f, 0.5f));
        add ("Cathedral", space (0.55f, 1.0f, 12.0f, 0.45f) + set (param::spacePre, 60));
        // The space block writes no type pair, so the spaceType pair after it is the only type
        // this preset sets. Presets without such a pair write no space type at all.
        add ("Small Room", space (0.35f, 0.25f, 0.8f, 0.5f) + set (param::spaceType, (float) (int) SK::room));
        add ("Plate Shine", space (0.45f, 0.6f, 3.5f, 0.15f) + set (param::spaceType, (float) (int) SK::plate));
        // The room swells up and back over two bars.
        add ("Fjord Swell", space (0.3f, 0.95f, 10.0f, 0.5f) + ramp (RS::Sine, rate::bars2)
                + dipOn (dip::space, 0.3f));
        add ("Shimmer Space", space (0.45f, 0.85f, 8.0f, 0.3f) + set (param::spaceType, (float) (int) SK::shimmer));
        // The decay is the space block's third argument, in seconds, so 28.0f is stored here.
        add ("Endless Hall", space (0.5f, 1.0f, 28.0f, 0.5f));
        add ("Echo Into Space", echo (0.4f, n1_4, 0.55f, 0.5f) + space (0.45f, 0.85f, 7.0f, 0.45f));
        // Here the echoType pair is placed before the echo block, while Dark Tunnel places it
        // after. Since echo writes no type pair, neither order overlaps another pair.
        add ("Reverse Reverb", set (param::echoType, (float) (int) EK::reverse) + echo (0.4f, n1_2, 0.3f, 0.5f)
                + space (0.5f, 0.8f, 5.0f, 0.4f));
        add ("Dark Tunnel", space (0.5f, 0.9f, 7.0f, 0.95f) + echo (0.25f, n1_4D, 0.5f, 0.1f)
                + set (param::echoType, (float) (int) EK::bucket));
        add ("Bright Air", space (0.35f, 0.5f, 2.5f, 0.05f) + set (param::spacePre, 25));
    }

    void addMotionPack (PresetList& p)
    {
        const auto add = inCategory (p, "MOTION");
        // Motion presets use only the effect slots. The type, A, B and mix of each slot are
        // written in that order.
        add ("Slow Chorus", motionSlot (ET::Chorus, 0.15f, 0.6f, 0.5f));
        add ("Jet Flanger", motionSlot (ET::Flanger, 0.3f, 0.85f, 0.6f));
        // A Rise ramp per bar (rate::bar1) drives motionA at depth 0.3.
        add ("Barber Phaser", motionSlot (ET::Phaser, 0.4f, 0.7f, 0.6f) + ramp (RS::Rise, rate::bar1)
                + dipOn (dip::motionA, 0.3f));
        // Ring with colorB at 0.0, plus a space tail. colorSlot writes all four color pairs
        // whatever their values.
        add ("Ring Bell", colorSlot (ET::Ring, 0.6f, 0.0f, 0.5f) + space (0.3f, 0.6f, 3.0f, 0.3f));
        add ("Wavefolder", colorSlot (ET::Fold, 0.55f, 0.5f, 0.8f));
        add ("Bit Crush", colorSlot (ET::Lofi, 0.75f, 0.5f, 1));
        // The input's hits open a band-pass and let it fall back.
        add ("Auto Wah", colorSlot (ET::Drive, 0.2f, 0.5f, 0.5f) + filter (FT::bp, 600, 0.35f, 0.1f, 0.6f)
                + env (ETr::Input, 0.005f, 0.2f, 0.1f, 0.2f, -30));
        // A Sine ramp over rate::bars4 (index 8) feeds motionA of the DjFilter slot at depth 0.4.
        add ("Tide Sweep", motionSlot (ET::DjFilter, 0.3f, 0.4f, 1) + ramp (RS::Sine, rate::bars4)
                + dipOn (dip::motionA, 0.4f));
        add ("Resonator Strings", colorSlot (ET::Resonator, 0.35f, 0.75f, 0.5f) + space (0.25f, 0.7f, 3.0f, 0.4f));
        // The Rise ramp per bar moves motionA by a depth of only 0.05, on top of its set value of
        // 0.52.
        add ("Frequency Barber", motionSlot (ET::FreqShift, 0.52f, 0.6f, 0.5f) + ramp (RS::Rise, rate::bar1)
                + dipOn (dip::motionA, 0.05f));
        // Drive sits in both slots. The color pairs come first, then the motion pairs.
        add ("Drive Stack", colorSlot (ET::Drive, 0.6f, 0.55f, 1) + motionSlot (ET::Drive, 0.35f, 0.4f, 0.6f));
    }

    void addDrumsPack (PresetList& p)
    {
        const auto add = inCategory (p, "DRUMS");
        // The room type is set after the space block. Room Kit below puts the same pair first.
        add ("Drum Smash", colorSlot (ET::Drive, 0.9f, 0.5f, 1.0f) + space (0.25f, 0.35f, 1.0f, 0.4f)
                + set (param::spaceType, (float) (int) SK::room));
        add ("Drum Bus Tape", age (0.05f, 0.1f, 0.5f, 0.15f, 0.0f));
        add ("Break Chopper", pulseCore (n1_16, 0.8f, 0.6f, 120, 0.6f));
        // A Rise ramp per bar drives the density DIP at depth 0.6, and a short space block follows
        // the DIP pairs.
        add ("Snare Rush", pulseCore (n1_32, 0.4f, 0.2f, 60, 0.6f) + ramp (RS::Rise, rate::bar1)
                + dipOn (dip::density, 0.6f) + space (0.2f, 0.5f, 1.5f, 0.4f));
        // The colorA DIP takes a negative depth of -0.4 from a Rise ramp per bar.
        add ("Roll Repeat", repeatCore (n1_16, 0.7f) + colorSlot (ET::Filter, 0.7f, 0.3f, 1)
                + ramp (RS::Rise, rate::bar1) + dipOn (dip::colorA, -0.4f));
        // filter's drive and envelope amount are both 0, and no env block follows.
        add ("Hats Glitter", grainCore (40, 0.8f, 0.6f, 0.45f) + pitch (12) + filter (FT::hp24, 3000, 0.2f, 0.0f, 0));
        add ("Room Kit", set (param::spaceType, (float) (int) SK::room) + space (0.4f, 0.35f, 0.9f, 0.45f));
        add ("Worn Breaks", age (0.1f, 0.15f, 0.45f, 0.4f, 0.08f) + colorSlot (ET::Lofi, 0.4f, 0.25f, 0.5f));
        // Dark echoes that only the kick reaches.
        add ("Kick Ghost", echo (0.4f, n1_8D, 0.4f, 0.05f) + set (param::echoType, (float) (int) EK::bucket));
        add ("Half Time Drums", repeatCore (bar1, 0.6f) + speed (0.5f));
    }

    void addVocalsPack (PresetList& p)
    {
        const auto add = inCategory (p, "VOCALS");
        // qorvMix (0.5) comes between the pitch pair and the chorus block.
        add ("Vocal Choir", grainCore (350, 0.7f, 0.4f, 0.5f) + pitch (12) + qorvMix (0.5f)
                + motionSlot (ET::Chorus, 0.2f, 0.4f, 0.3f) + space (0.45f, 0.8f, 5.0f, 0.4f));
        // Echo feedback is 0.0 at n1_32 (index 0) with a level of 0.15.
        add ("Vocal Doubler", motionSlot (ET::Chorus, 0.3f, 0.25f, 0.5f) + echo (0.15f, n1_32, 0.0f, 0.7f));
        add ("Vocal Throw", echo (0.4f, n1_4D, 0.55f, 0.55f) + set (param::echoPingpong, 1)
                + space (0.3f, 0.75f, 4.0f, 0.4f));
        add ("Vocal Stutter", pulseCore (n1_16, 0.7f, 0.2f, 80, 0.5f));
        add ("Formant Ghost", grainCore (150, 0.6f, 0.5f, 0.45f) + pitch (12)
                + colorSlot (ET::Resonator, 0.6f, 0.6f, 0.4f) + space (0.3f, 0.7f, 4.0f, 0.5f));
        // The filter block comes first, then age with wow and dropout at 0.
        add ("Radio Voice", filter (FT::bp, 1500, 0.45f, 0.5f, 0) + age (0.0f, 0.1f, 0.4f, 0.6f, 0.0f));
        add ("Harmony Fifth", grainCore (120, 0.8f, 0.2f, 0.45f) + pitch (7));
        // Held as "Freeze Frame" holds, and the hall over it.
        add ("Vocal Freeze Pad", grainCore (300, 0.9f, 0.6f, 0.6f) + speed (0) + regen (1.2f)
                + space (0.45f, 0.9f, 12.0f, 0.5f));
    }

    void addKeysAndGuitarPack (PresetList& p)
    {
        const auto add = inCategory (p, "KEYS & GUITAR");
        add ("Fjord Guitar", echo (0.3f, n1_4D, 0.5f, 0.5f) + space (0.45f, 0.9f, 8.0f, 0.4f));
        add ("Swell Pad", grainCore (500, 0.8f, 0.5f, 0.5f) + space (0.4f, 0.85f, 7.0f, 0.45f));
        add ("Shoegaze Wall", colorSlot (ET::Drive, 0.6f, 0.6f, 0.7f) + motionSlot (ET::Chorus, 0.25f, 0.7f, 0.5f)
                + space (0.55f, 0.95f, 10.0f, 0.5f));
        // A soft tremolo: the steps glide between loud and quiet every sixteenth.
        add ("Tine Tremble", motionSlot (ET::Chorus, 0.2f, 0.3f, 0.3f)
                + steps (rate::r1_16, 0.4f, 0.5f, { 1, 0, 1, 0, 1, 0, 1, 0 }));
        // qorvFocus is written as 2.0f through set. The mix and blur pairs follow in the order
        // written.
        add ("Piano Memory", repeatCore (bars2, 0.5f) + set (param::qorvFocus, 2) + qorvMix (0.5f) + blur (0.2f)
                + space (0.35f, 0.7f, 5.0f, 0.4f));
        add ("Clean Sparkle", echo (0.25f, n1_8D, 0.35f, 0.9f) + space (0.3f, 0.6f, 3.0f, 0.15f)
                + motionSlot (ET::Chorus, 0.2f, 0.3f, 0.3f));
        add ("Wobbly Keys", age (0.5f, 0.3f, 0.1f, 0.15f, 0.0f) + motionSlot (ET::Chorus, 0.4f, 0.5f, 0.4f));
        add ("Reverse Guitar", repeatCore (n1_2, 0.55f) + reversed + space (0.3f, 0.7f, 4.0f, 0.4f));
    }

    void addExperimentalPack (PresetList& p)
    {
        const auto add = inCategory (p, "EXPERIMENTAL");
        // Size 900 ms, density 1.0, regen 0.6, then a space block with a decay of 25 seconds.
        add ("Black Hole", grainCore (900, 1.0f, 0.8f, 0.7f) + pitch (-12) + regen (0.6f)
                + space (0.8f, 1.0f, 25.0f, 0.3f));
        // speed (-0.5f) passes a negative factor straight through. outputGain of 3 is the last
        // pair.
        add ("Time Smear", grainCore (900, 0.9f, 1.0f, 0.6f) + speed (-0.5f) + space (0.3f, 0.8f, 6.0f, 0.5f)
                + set (param::outputGain, 3));
        add ("Data Corruption", pulseCore (n1_32, 0.7f, 1.0f, 30, 0.55f) + colorSlot (ET::Lofi, 0.85f, 0.7f, 0.8f));
        // outputGain of 6.0f is the highest gain in these packs and is written last.
        add ("Alien Radio", colorSlot (ET::Ring, 0.55f, 0.3f, 0.6f) + motionSlot (ET::FreqShift, 0.6f, 0.6f, 0.5f)
                + filter (FT::bp, 900, 0.2f, 0.3f, 0) + set (param::outputGain, 6));
        add ("Memory Leak", repeatCore (bars2, 0.55f) + regen (0.8f) + age (0.1f, 0.1f, 0.2f, 0.3f, 0.1f));
        add ("Planet Rings", colorSlot (ET::Ring, 0.3f, 0.0f, 0.5f)
                + set (param::spaceType, (float) (int) SK::shimmer) + space (0.5f, 1.0f, 15.0f, 0.3f));
        add ("Robot Choir", grainCore (80, 0.9f, 0.2f, 0.5f) + pitch (12) + colorSlot (ET::Ring, 0.4f, 0.5f, 0.5f));
        // The echo feedback of 1.05 is stored as given, above 1.
        add ("Feedback Garden", echo (0.4f, n1_8D, 1.05f, 0.5f) + motionSlot (ET::FreqShift, 0.52f, 0.3f, 0.5f)
                + space (0.35f, 0.8f, 6.0f, 0.5f));
        add ("Underwater", filter (FT::lp24, 400, 0.15f, 0.1f, 0) + motionSlot (ET::Chorus, 0.2f, 0.9f, 0.6f)
                + age (0.3f, 0.0f, 0.0f, 0.2f, 0.0f));
        // The tape stops on the steps that are up and starts again on those that are down.
        add ("Stop Start", colorSlot (ET::TapeStop, 0.2f, 0.0f, 1) + dipOnSteps (dip::colorB, 1.0f)
                + steps (rate::r1_4, 0.0f, 0.0f, { 0, 0, 0, 1, 0, 0, 1, 1 }));
        // pulseCore with both density and blur at 0.9. The reverse pair and a Fold color slot
        // follow.
        add ("Fractured", pulseCore (n1_16, 0.9f, 0.9f, 60, 0.6f) + reversed
                + colorSlot (ET::Fold, 0.4f, 0.5f, 0.5f));
        add ("Static Storm", age (0.2f, 0.3f, 0.6f, 0.7f, 0.5f) + colorSlot (ET::Lofi, 0.8f, 0.9f, 0.5f)
                + set (param::outputGain, 3));
    }

    // Every preset here joins one ramp with one or more dipOn blocks, so each DIP in this pack
    // keeps its default source of RAMP.
    void addPerformancePack (PresetList& p)
    {
        const auto add = inCategory (p, "PERFORMANCE");
        // Two DIPs share a Rise ramp over rate::bars4 (index 8).
        add ("Build Up", colorSlot (ET::DjFilter, 0.55f, 0.5f, 1) + echo (0.2f, n1_8, 0.4f, 0.6f)
                + ramp (RS::Rise, rate::bars4) + dipOn (dip::colorA, 0.4f) + dipOn (dip::echo, 0.3f));
        // A Fall shape with a negative colorA depth of -0.6 and a positive space depth of 0.3.
        add ("Breakdown", colorSlot (ET::Filter, 0.9f, 0.4f, 1) + space (0.3f, 0.8f, 5.0f, 0.5f)
                + ramp (RS::Fall, rate::bars4) + dipOn (dip::colorA, -0.6f) + dipOn (dip::space, 0.3f));
        add ("Riser Grains", grainCore (150, 0.6f, 0.4f, 0.5f) + ramp (RS::Rise, rate::bars2)
                + dipOn (dip::pitch, 0.25f) + dipOn (dip::density, 0.3f));
        add ("Drop Wash", space (0.3f, 0.9f, 8.0f, 0.5f) + echo (0.2f, n1_4, 0.5f, 0.5f)
                + ramp (RS::Fall, rate::bars2) + dipOn (dip::space, 0.5f) + dipOn (dip::echo, 0.3f));
        add ("Sweeping Phaser", motionSlot (ET::Phaser, 0.2f, 0.7f, 0.7f) + ramp (RS::Sine, rate::bars2)
                + dipOn (dip::motionB, -0.4f) + dipOn (dip::motionA, 0.3f));
        // dip::echoFeedback is index 13. The Random ramp per bar moves it together with the space
        // DIP.
        add ("Morphing Space", space (0.4f, 0.6f, 5.0f, 0.4f) + echo (0.2f, n1_8D, 0.4f, 0.5f)
                + ramp (RS::Random, rate::bar1) + dipOn (dip::space, 0.5f) + dipOn (dip::echoFeedback, 0.4f));
        add ("Wet Dry Swell", grainCore (300, 0.7f, 0.5f, 0.3f) + space (0.4f, 0.8f, 6.0f, 0.4f)
                + ramp (RS::Sine, rate::bars2) + dipOn (dip::mix, 0.6f));
        // Six dipOn blocks follow one Random ramp. This preset writes 6+4+4+4+4+2+6×2 = 36 pairs.
        add ("Everything Moves", grainCore (200, 0.6f, 0.4f, 0.5f) + colorSlot (ET::Filter, 0.5f, 0.4f, 1)
                + motionSlot (ET::Chorus, 0.2f, 0.4f, 0.3f) + echo (0.2f, n1_8D, 0.4f, 0.6f)
                + space (0.3f, 0.7f, 4.0f, 0.4f) + ramp (RS::Random, rate::bars2) + dipOn (dip::focus, 0.3f)
                + dipOn (dip::blur, 0.4f) + dipOn (dip::colorA, 0.3f) + dipOn (dip::motionA, 0.3f)
                + dipOn (dip::echo, 0.2f) + dipOn (dip::space, 0.2f));
    }
} // namespace

void addPresetPacks (PresetList& presets)
{
    // The packs run in the order the header lists. Together with the stable sort in
    // buildFactoryPresets, this is the order each category's presets keep.
    addRepeatPack (presets);
    addGrainPack (presets);
    addPulsePack (presets);
    addTapePack (presets);
    addSpacePack (presets);
    addMotionPack (presets);
    addDrumsPack (presets);
    addVocalsPack (presets);
    addKeysAndGuitarPack (presets);
    addExperimentalPack (presets);
    addPerformancePack (presets);
}

} // namespace qorv::kyt::presets
