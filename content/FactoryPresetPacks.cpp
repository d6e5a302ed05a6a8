#include "content/FactoryPresetBlocks.h"

namespace qorv::kyt::presets
{

namespace
{
    using ET = EffectType;
    using FT = FilterType;
    using RS = RampShape;
    using EK = EchoKind;
    using SK = SpaceKind;
    using ETr = EnvTrigger;
    using namespace note;

    const Pairs reversed = set (param::qorvReverse, 1);
    Pairs pitch (float semitones) { return set (param::qorvPitch, semitones); }
    Pairs speed (float factor) { return set (param::qorvSpeed, factor); }
    Pairs qorvMix (float mix) { return set (param::qorvMix, mix); }
    Pairs blur (float amount) { return set (param::qorvBlur, amount); }
    Pairs regen (float amount) { return set (param::qorvRegen, amount); }

    void addRepeatPack (PresetList& p)
    {
        p.addPreset ("Four Bar Memory", "REPEAT", repeatCore (bars4, 0.5f) + space (0.2f, 0.6f, 2.5f, 0.5f));
        p.addPreset ("Beat Repeat 1/8", "REPEAT", repeatCore (n1_8, 0.55f));
        p.addPreset ("Beat Repeat 1/16", "REPEAT", repeatCore (n1_16, 0.55f));
        p.addPreset ("Octave Down Loop", "REPEAT", repeatCore (bar1, 0.5f) + pitch (-12));
        p.addPreset ("Octave Up Sparkle", "REPEAT", repeatCore (n1_2, 0.5f) + pitch (12) + space (0.3f, 0.7f, 4.0f, 0.2f));
        p.addPreset ("Backwards Bar", "REPEAT", repeatCore (bar1, 0.55f) + reversed);
        p.addPreset ("Slow Reverse Wash", "REPEAT", repeatCore (bars2, 0.55f) + reversed + speed (0.5f)
                                                        + space (0.45f, 0.85f, 8.0f, 0.5f));
        // The tape slows to a stop over every bar.
        p.addPreset ("Tape Stop Loop", "REPEAT", repeatCore (bar1, 0.6f) + ramp (RS::Rise, rate::bar1) + dipOn (dip::speed, -0.25f));
        p.addPreset ("Dusty Attic", "REPEAT", repeatCore (bar1, 0.5f) + age (0.2f, 0.15f, 0.3f, 0.45f, 0.1f));
        p.addPreset ("Rewind Echo", "REPEAT", repeatCore (n1_4, 0.5f) + reversed + echo (0.35f, n1_8D, 0.45f, 0.5f));
        p.addPreset ("Wobble Tape Loop", "REPEAT", repeatCore (bar1, 0.5f) + age (0.6f, 0.35f, 0.2f, 0.2f, 0.0f));
        p.addPreset ("Drunk Varispeed", "REPEAT", repeatCore (n1_2, 0.5f) + ramp (RS::Random, rate::r1_2) + dipOn (dip::speed, 0.08f));
        // Every pass starts somewhere else in the window.
        p.addPreset ("Shuffled Loop", "REPEAT", repeatCore (n1_4, 0.5f) + blur (0.8f));
        p.addPreset ("Half Time Groove", "REPEAT", repeatCore (bar1, 0.55f) + speed (0.5f));
        p.addPreset ("Fifth Up Loop", "REPEAT", repeatCore (bar1, 0.5f) + pitch (7));
    }

    void addGrainPack (PresetList& p)
    {
        p.addPreset ("Grain Choir", "GRAIN", grainCore (400, 0.75f, 0.5f, 0.5f) + pitch (12) + motionSlot (ET::Chorus, 0.2f, 0.4f, 0.3f)
                                                 + space (0.5f, 0.8f, 6.0f, 0.4f));
        p.addPreset ("Dust Cloud", "GRAIN", grainCore (80, 0.85f, 0.7f, 0.5f) + age (0.1f, 0.1f, 0.2f, 0.4f, 0.15f));
        p.addPreset ("Micro Glitter", "GRAIN", grainCore (30, 0.9f, 0.6f, 0.45f) + pitch (12) + space (0.25f, 0.6f, 3.0f, 0.2f));
        p.addPreset ("Stretched Time", "GRAIN", grainCore (500, 0.8f, 0.4f, 0.55f) + speed (0.25f));
        p.addPreset ("Reverse Grains", "GRAIN", grainCore (200, 0.7f, 0.4f, 0.5f) + reversed);
        p.addPreset ("Fifth Cloud", "GRAIN", grainCore (250, 0.75f, 0.5f, 0.5f) + pitch (7) + space (0.35f, 0.75f, 5.0f, 0.4f));
        p.addPreset ("Sub Grains", "GRAIN", grainCore (350, 0.6f, 0.3f, 0.5f) + pitch (-12));
        p.addPreset ("Granular Wash", "GRAIN", grainCore (450, 0.85f, 0.7f, 0.6f) + space (0.5f, 0.9f, 9.0f, 0.5f));
        p.addPreset ("Scatter Pan", "GRAIN", grainCore (90, 0.65f, 1.0f, 0.55f));
        p.addPreset ("Freeze Frame", "GRAIN", grainCore (800, 0.95f, 0.2f, 0.6f) + speed (0) + set (param::outputGain, 2));
        p.addPreset ("Spectral Smear", "GRAIN", grainCore (600, 0.9f, 0.8f, 0.55f) + motionSlot (ET::Chorus, 0.3f, 0.8f, 0.5f)
                                                    + space (0.3f, 0.8f, 5.0f, 0.6f) + set (param::outputGain, 2));
        p.addPreset ("Particle Delay", "GRAIN", grainCore (60, 0.5f, 0.3f, 0.5f) + echo (0.35f, n1_8D, 0.5f, 0.6f));
        p.addPreset ("Grain Rise", "GRAIN", grainCore (200, 0.7f, 0.5f, 0.5f) + ramp (RS::Rise, rate::bars2) + dipOn (dip::pitch, 0.25f));
        p.addPreset ("Breathing Cloud", "GRAIN", grainCore (300, 0.7f, 0.5f, 0.5f) + ramp (RS::Sine, rate::bar1)
                                                     + dipOn (dip::density, -0.4f) + dipOn (dip::qorvMix, -0.3f));
        p.addPreset ("Octave Rain", "GRAIN", grainCore (60, 0.55f, 0.6f, 0.5f) + pitch (12) + echo (0.25f, n1_16, 0.45f, 0.7f));
    }

    void addPulsePack (PresetList& p)
    {
        p.addPreset ("Sixteenth Chop", "PULSE", pulseCore (n1_16, 0.85f, 0.3f, 120, 0.6f));
        p.addPreset ("Triplet Chop", "PULSE", pulseCore (n1_8T, 0.85f, 0.3f, 150, 0.6f));
        p.addPreset ("Stutter Gate", "PULSE", pulseCore (n1_16, 1.0f, 0.1f, 60, 0.7f)
                                                  + steps (rate::r1_16, 0.0f, 0.6f, { 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0 }));
        p.addPreset ("Random Slicer", "PULSE", pulseCore (n1_8, 0.7f, 0.9f, 200, 0.6f));
        // High blur: many slices jump an octave up or down.
        p.addPreset ("Octave Jumper", "PULSE", pulseCore (n1_8, 0.85f, 0.95f, 180, 0.55f));
        p.addPreset ("Backwards Slices", "PULSE", pulseCore (n1_8, 0.8f, 0.4f, 250, 0.6f) + reversed);
        p.addPreset ("Half Speed Slices", "PULSE", pulseCore (n1_8, 0.8f, 0.3f, 250, 0.55f) + speed (0.5f));
        p.addPreset ("Glitch Kit", "PULSE", pulseCore (n1_32, 0.6f, 0.8f, 40, 0.5f) + colorSlot (ET::Lofi, 0.5f, 0.3f, 0.6f));
        p.addPreset ("Pitch Up Pulse", "PULSE", pulseCore (n1_8, 0.8f, 0.3f, 150, 0.55f) + pitch (12));
        p.addPreset ("Dotted Pulse", "PULSE", pulseCore (n1_8D, 0.85f, 0.3f, 300, 0.55f));
        p.addPreset ("Sparse Pulse", "PULSE", pulseCore (n1_8, 0.35f, 0.5f, 200, 0.5f) + space (0.3f, 0.7f, 3.5f, 0.4f));
        p.addPreset ("Pulse Ramp", "PULSE", pulseCore (n1_16, 0.5f, 0.4f, 100, 0.55f) + ramp (RS::Rise, rate::bar1)
                                                + dipOn (dip::density, 0.4f));
        p.addPreset ("Ring Mod Chop", "PULSE", pulseCore (n1_16, 0.8f, 0.5f, 100, 0.55f) + colorSlot (ET::Ring, 0.45f, 0.2f, 0.6f));
        p.addPreset ("Filtered Mosaic", "PULSE", pulseCore (n1_16, 0.75f, 0.6f, 120, 0.5f) + motionSlot (ET::Filter, 0.5f, 0.45f, 1)
                                                     + ramp (RS::Sine, rate::bars2) + dipOn (dip::motionA, 0.35f));
    }

    void addTapePack (PresetList& p)
    {
        p.addPreset ("Worn Cassette", "TAPE", age (0.3f, 0.25f, 0.3f, 0.4f, 0.15f));
        p.addPreset ("Dictaphone", "TAPE", age (0.2f, 0.4f, 0.5f, 0.85f, 0.1f) + filter (FT::bp, 1500, 0.3f, 0.3f, 0)
                                               + set (param::outputGain, 3));
        p.addPreset ("Warm Tape", "TAPE", age (0.1f, 0.1f, 0.45f, 0.15f, 0.0f));
        p.addPreset ("Seasick", "TAPE", age (0.9f, 0.2f, 0.15f, 0.2f, 0.0f));
        p.addPreset ("Flutter Box", "TAPE", age (0.05f, 0.9f, 0.2f, 0.2f, 0.0f));
        p.addPreset ("Old Radio", "TAPE", age (0.1f, 0.2f, 0.5f, 0.7f, 0.05f) + filter (FT::bp, 1200, 0.35f, 0.4f, 0));
        p.addPreset ("Melted VHS", "TAPE", age (0.8f, 0.4f, 0.35f, 0.55f, 0.1f) + motionSlot (ET::Chorus, 0.1f, 0.7f, 0.4f)
                                               + set (param::outputGain, 3));
        p.addPreset ("Answering Machine", "TAPE", age (0.15f, 0.3f, 0.6f, 0.9f, 0.2f) + filter (FT::hp12, 400, 0.2f, 0.3f, 0)
                                                      + set (param::outputGain, 3));
        p.addPreset ("Worn Beat Tape", "TAPE", age (0.15f, 0.15f, 0.5f, 0.35f, 0.05f) + colorSlot (ET::Lofi, 0.35f, 0.3f, 0.5f));
        p.addPreset ("Hot Tape", "TAPE", age (0.05f, 0.1f, 0.9f, 0.15f, 0.0f));
        // A bar replayed into itself, a little more worn on every pass.
        p.addPreset ("Degrading Loop", "TAPE", repeatCore (bar1, 0.55f) + regen (0.5f) + age (0.2f, 0.2f, 0.4f, 0.5f, 0.15f));
        p.addPreset ("Slow Decay", "TAPE", age (0.2f, 0.1f, 0.2f, 0.3f, 0.05f) + echo (0.3f, n1_4D, 0.5f, 0.4f)
                                               + space (0.35f, 0.8f, 10.0f, 0.6f));
    }

    void addSpacePack (PresetList& p)
    {
        p.addPreset ("Fog Delay", "SPACE", echo (0.35f, n1_4D, 0.6f, 0.4f) + space (0.35f, 0.8f, 6.0f, 0.6f));
        p.addPreset ("Slapback", "SPACE", echo (0.4f, n1_16, 0.05f, 0.7f));
        p.addPreset ("Ping Pong Eighths", "SPACE", echo (0.4f, n1_8, 0.45f, 0.7f) + set (param::echoPingpong, 1));
        p.addPreset ("Tape Echo Wobble", "SPACE", echo (0.4f, n1_8D, 0.5f, 0.45f) + set (param::echoWow, 0.8f));
        p.addPreset ("Runaway Echo", "SPACE", echo (0.45f, n1_4, 1.02f, 0.5f) + space (0.25f, 0.7f, 4.0f, 0.5f));
        p.addPreset ("Cathedral", "SPACE", space (0.55f, 1.0f, 12.0f, 0.45f) + set (param::spacePre, 60));
        p.addPreset ("Small Room", "SPACE", space (0.35f, 0.25f, 0.8f, 0.5f) + set (param::spaceType, (float) (int) SK::room));
        p.addPreset ("Plate Shine", "SPACE", space (0.45f, 0.6f, 3.5f, 0.15f) + set (param::spaceType, (float) (int) SK::plate));
        // The room swells up and back over two bars.
        p.addPreset ("Fjord Swell", "SPACE", space (0.3f, 0.95f, 10.0f, 0.5f) + ramp (RS::Sine, rate::bars2) + dipOn (dip::space, 0.3f));
        p.addPreset ("Shimmer Space", "SPACE", space (0.45f, 0.85f, 8.0f, 0.3f) + set (param::spaceType, (float) (int) SK::shimmer));
        p.addPreset ("Endless Hall", "SPACE", space (0.5f, 1.0f, 28.0f, 0.5f));
        p.addPreset ("Echo Into Space", "SPACE", echo (0.4f, n1_4, 0.55f, 0.5f) + space (0.45f, 0.85f, 7.0f, 0.45f));
        p.addPreset ("Reverse Reverb", "SPACE", set (param::echoType, (float) (int) EK::reverse) + echo (0.4f, n1_2, 0.3f, 0.5f)
                                                    + space (0.5f, 0.8f, 5.0f, 0.4f));
        p.addPreset ("Dark Tunnel", "SPACE", space (0.5f, 0.9f, 7.0f, 0.95f) + echo (0.25f, n1_4D, 0.5f, 0.1f));
        p.addPreset ("Bright Air", "SPACE", space (0.35f, 0.5f, 2.5f, 0.05f) + set (param::spacePre, 25));
    }

    void addMotionPack (PresetList& p)
    {
        p.addPreset ("Slow Chorus", "MOTION", motionSlot (ET::Chorus, 0.15f, 0.6f, 0.5f));
        p.addPreset ("Jet Flanger", "MOTION", motionSlot (ET::Flanger, 0.3f, 0.85f, 0.6f));
        p.addPreset ("Barber Phaser", "MOTION", motionSlot (ET::Phaser, 0.4f, 0.7f, 0.6f) + ramp (RS::Rise, rate::bar1)
                                                    + dipOn (dip::motionA, 0.3f));
        p.addPreset ("Ring Bell", "MOTION", colorSlot (ET::Ring, 0.6f, 0.0f, 0.5f) + space (0.3f, 0.6f, 3.0f, 0.3f));
        p.addPreset ("Wavefolder", "MOTION", colorSlot (ET::Fold, 0.55f, 0.5f, 0.8f));
        p.addPreset ("Bit Crush", "MOTION", colorSlot (ET::Lofi, 0.75f, 0.5f, 1));
        // The input's hits open a band-pass and let it fall back.
        p.addPreset ("Auto Wah", "MOTION", colorSlot (ET::Drive, 0.2f, 0.5f, 0.5f) + filter (FT::bp, 600, 0.35f, 0.1f, 0.6f)
                                               + env (ETr::Input, 0.005f, 0.2f, 0.1f, 0.2f, -30));
        p.addPreset ("Tide Sweep", "MOTION", motionSlot (ET::DjFilter, 0.3f, 0.4f, 1) + ramp (RS::Sine, rate::bars4)
                                                 + dipOn (dip::motionA, 0.4f));
        p.addPreset ("Resonator Strings", "MOTION", colorSlot (ET::Resonator, 0.35f, 0.75f, 0.5f) + space (0.25f, 0.7f, 3.0f, 0.4f));
        p.addPreset ("Frequency Barber", "MOTION", motionSlot (ET::FreqShift, 0.52f, 0.6f, 0.5f) + ramp (RS::Rise, rate::bar1)
                                                       + dipOn (dip::motionA, 0.05f));
        p.addPreset ("Drive Stack", "MOTION", colorSlot (ET::Drive, 0.6f, 0.55f, 1) + motionSlot (ET::Drive, 0.35f, 0.4f, 0.6f));
    }

    void addDrumsPack (PresetList& p)
    {
        p.addPreset ("Drum Smash", "DRUMS", colorSlot (ET::Drive, 0.55f, 0.5f, 0.6f) + space (0.25f, 0.35f, 1.0f, 0.4f)
                                                + set (param::spaceType, (float) (int) SK::room));
        p.addPreset ("Drum Bus Tape", "DRUMS", age (0.05f, 0.1f, 0.5f, 0.15f, 0.0f));
        p.addPreset ("Break Chopper", "DRUMS", pulseCore (n1_16, 0.8f, 0.6f, 120, 0.6f));
        p.addPreset ("Snare Rush", "DRUMS", pulseCore (n1_32, 0.4f, 0.2f, 60, 0.6f) + ramp (RS::Rise, rate::bar1)
                                                + dipOn (dip::density, 0.6f) + space (0.2f, 0.5f, 1.5f, 0.4f));
        p.addPreset ("Roll Repeat", "DRUMS", repeatCore (n1_16, 0.7f) + colorSlot (ET::Filter, 0.7f, 0.3f, 1)
                                                 + ramp (RS::Rise, rate::bar1) + dipOn (dip::colorA, -0.4f));
        p.addPreset ("Hats Glitter", "DRUMS", grainCore (40, 0.8f, 0.6f, 0.45f) + pitch (12) + filter (FT::hp24, 3000, 0.2f, 0.0f, 0));
        p.addPreset ("Room Kit", "DRUMS", set (param::spaceType, (float) (int) SK::room) + space (0.4f, 0.35f, 0.9f, 0.45f));
        p.addPreset ("Worn Breaks", "DRUMS", age (0.1f, 0.15f, 0.45f, 0.4f, 0.08f) + colorSlot (ET::Lofi, 0.4f, 0.25f, 0.5f));
        // Dark echoes that only the kick reaches.
        p.addPreset ("Kick Ghost", "DRUMS", echo (0.4f, n1_8D, 0.4f, 0.05f));
        p.addPreset ("Half Time Drums", "DRUMS", repeatCore (bar1, 0.6f) + speed (0.5f));
    }

    void addVocalsPack (PresetList& p)
    {
        p.addPreset ("Vocal Choir", "VOCALS", grainCore (350, 0.7f, 0.4f, 0.5f) + pitch (12) + qorvMix (0.5f)
                                                  + motionSlot (ET::Chorus, 0.2f, 0.4f, 0.3f) + space (0.45f, 0.8f, 5.0f, 0.4f));
        p.addPreset ("Vocal Doubler", "VOCALS", motionSlot (ET::Chorus, 0.3f, 0.25f, 0.5f) + echo (0.15f, n1_32, 0.0f, 0.7f));
        p.addPreset ("Vocal Throw", "VOCALS", echo (0.4f, n1_4D, 0.55f, 0.55f) + set (param::echoPingpong, 1)
                                                  + space (0.3f, 0.75f, 4.0f, 0.4f));
        p.addPreset ("Vocal Stutter", "VOCALS", pulseCore (n1_16, 0.7f, 0.2f, 80, 0.5f));
        p.addPreset ("Formant Ghost", "VOCALS", grainCore (150, 0.6f, 0.5f, 0.45f) + pitch (12)
                                                    + colorSlot (ET::Resonator, 0.6f, 0.6f, 0.4f) + space (0.3f, 0.7f, 4.0f, 0.5f));
        p.addPreset ("Radio Voice", "VOCALS", filter (FT::bp, 1500, 0.45f, 0.5f, 0) + age (0.0f, 0.1f, 0.4f, 0.6f, 0.0f));
        p.addPreset ("Harmony Fifth", "VOCALS", grainCore (120, 0.8f, 0.2f, 0.45f) + pitch (7));
        p.addPreset ("Vocal Freeze Pad", "VOCALS", grainCore (700, 0.9f, 0.6f, 0.6f) + speed (0) + space (0.45f, 0.9f, 8.0f, 0.5f));
    }

    void addKeysAndGuitarPack (PresetList& p)
    {
        p.addPreset ("Fjord Guitar", "KEYS & GUITAR", echo (0.3f, n1_4D, 0.5f, 0.5f) + space (0.45f, 0.9f, 8.0f, 0.4f));
        p.addPreset ("Swell Pad", "KEYS & GUITAR", grainCore (500, 0.8f, 0.5f, 0.5f) + space (0.4f, 0.85f, 7.0f, 0.45f));
        p.addPreset ("Shoegaze Wall", "KEYS & GUITAR", colorSlot (ET::Drive, 0.6f, 0.6f, 0.7f) + motionSlot (ET::Chorus, 0.25f, 0.7f, 0.5f)
                                                           + space (0.55f, 0.95f, 10.0f, 0.5f));
        // A soft tremolo: the steps glide between loud and quiet every sixteenth.
        p.addPreset ("Tine Tremble", "KEYS & GUITAR", motionSlot (ET::Chorus, 0.2f, 0.3f, 0.3f)
                                                          + steps (rate::r1_16, 0.4f, 0.5f, { 1, 0, 1, 0, 1, 0, 1, 0 }));
        p.addPreset ("Piano Memory", "KEYS & GUITAR", repeatCore (bars2, 0.5f) + set (param::qorvFocus, 2) + qorvMix (0.5f)
                                                          + blur (0.2f) + space (0.35f, 0.7f, 5.0f, 0.4f));
        p.addPreset ("Clean Sparkle", "KEYS & GUITAR", echo (0.25f, n1_8D, 0.35f, 0.9f) + space (0.3f, 0.6f, 3.0f, 0.15f)
                                                           + motionSlot (ET::Chorus, 0.2f, 0.3f, 0.3f));
        p.addPreset ("Wobbly Keys", "KEYS & GUITAR", age (0.5f, 0.3f, 0.1f, 0.15f, 0.0f) + motionSlot (ET::Chorus, 0.4f, 0.5f, 0.4f));
        p.addPreset ("Reverse Guitar", "KEYS & GUITAR", repeatCore (n1_2, 0.55f) + reversed + space (0.3f, 0.7f, 4.0f, 0.4f));
    }

    void addExperimentalPack (PresetList& p)
    {
        p.addPreset ("Black Hole", "EXPERIMENTAL", grainCore (900, 1.0f, 0.8f, 0.7f) + pitch (-12) + regen (0.6f)
                                                       + space (0.8f, 1.0f, 25.0f, 0.3f));
        p.addPreset ("Time Smear", "EXPERIMENTAL", grainCore (900, 0.9f, 1.0f, 0.6f) + speed (-0.5f) + space (0.3f, 0.8f, 6.0f, 0.5f)
                                                       + set (param::outputGain, 3));
        p.addPreset ("Data Corruption", "EXPERIMENTAL", pulseCore (n1_32, 0.7f, 1.0f, 30, 0.55f) + colorSlot (ET::Lofi, 0.85f, 0.7f, 0.8f));
        p.addPreset ("Alien Radio", "EXPERIMENTAL", colorSlot (ET::Ring, 0.55f, 0.3f, 0.6f) + motionSlot (ET::FreqShift, 0.6f, 0.6f, 0.5f)
                                                        + filter (FT::bp, 900, 0.2f, 0.3f, 0) + set (param::outputGain, 6));
        p.addPreset ("Memory Leak", "EXPERIMENTAL", repeatCore (bars2, 0.55f) + regen (0.8f) + age (0.1f, 0.1f, 0.2f, 0.3f, 0.1f));
        p.addPreset ("Planet Rings", "EXPERIMENTAL", colorSlot (ET::Ring, 0.3f, 0.0f, 0.5f) + set (param::spaceType, (float) (int) SK::shimmer)
                                                         + space (0.5f, 1.0f, 15.0f, 0.3f));
        p.addPreset ("Robot Choir", "EXPERIMENTAL", grainCore (80, 0.9f, 0.2f, 0.5f) + pitch (12) + colorSlot (ET::Ring, 0.4f, 0.5f, 0.5f));
        p.addPreset ("Feedback Garden", "EXPERIMENTAL", echo (0.4f, n1_8D, 1.05f, 0.5f) + motionSlot (ET::FreqShift, 0.52f, 0.3f, 0.5f)
                                                            + space (0.35f, 0.8f, 6.0f, 0.5f));
        p.addPreset ("Underwater", "EXPERIMENTAL", filter (FT::lp24, 400, 0.15f, 0.1f, 0) + motionSlot (ET::Chorus, 0.2f, 0.9f, 0.6f)
                                                       + age (0.3f, 0.0f, 0.0f, 0.2f, 0.0f));
        // The tape stops on the steps that are up and starts again on those that are down.
        p.addPreset ("Stop Start", "EXPERIMENTAL", colorSlot (ET::TapeStop, 0.2f, 0.0f, 1) + dipOnSteps (dip::colorB, 1.0f)
                                                       + steps (rate::r1_4, 0.0f, 0.0f, { 0, 0, 0, 1, 0, 0, 1, 1 }));
        p.addPreset ("Fractured", "EXPERIMENTAL", pulseCore (n1_16, 0.9f, 0.9f, 60, 0.6f) + reversed + colorSlot (ET::Fold, 0.4f, 0.5f, 0.5f));
        p.addPreset ("Static Storm", "EXPERIMENTAL", age (0.2f, 0.3f, 0.6f, 0.7f, 0.5f) + colorSlot (ET::Lofi, 0.8f, 0.9f, 0.5f)
                                                         + set (param::outputGain, 3));
    }

    void addPerformancePack (PresetList& p)
    {
        p.addPreset ("Build Up", "PERFORMANCE", colorSlot (ET::DjFilter, 0.55f, 0.5f, 1) + echo (0.2f, n1_8, 0.4f, 0.6f)
                                                    + ramp (RS::Rise, rate::bars4) + dipOn (dip::colorA, 0.4f) + dipOn (dip::echo, 0.3f));
        p.addPreset ("Breakdown", "PERFORMANCE", colorSlot (ET::Filter, 0.9f, 0.4f, 1) + space (0.3f, 0.8f, 5.0f, 0.5f)
                                                     + ramp (RS::Fall, rate::bars4) + dipOn (dip::colorA, -0.6f) + dipOn (dip::space, 0.3f));
        p.addPreset ("Riser Grains", "PERFORMANCE", grainCore (150, 0.6f, 0.4f, 0.5f) + ramp (RS::Rise, rate::bars2)
                                                        + dipOn (dip::pitch, 0.25f) + dipOn (dip::density, 0.3f));
        p.addPreset ("Drop Wash", "PERFORMANCE", space (0.3f, 0.9f, 8.0f, 0.5f) + echo (0.2f, n1_4, 0.5f, 0.5f)
                                                     + ramp (RS::Fall, rate::bars2) + dipOn (dip::space, 0.5f) + dipOn (dip::echo, 0.3f));
        p.addPreset ("Sweeping Phaser", "PERFORMANCE", motionSlot (ET::Phaser, 0.2f, 0.7f, 0.7f) + ramp (RS::Sine, rate::bars2)
                                                           + dipOn (dip::motionB, -0.4f) + dipOn (dip::motionA, 0.3f));
        p.addPreset ("Morphing Space", "PERFORMANCE", space (0.4f, 0.6f, 5.0f, 0.4f) + echo (0.2f, n1_8D, 0.4f, 0.5f)
                                                          + ramp (RS::Random, rate::bar1) + dipOn (dip::space, 0.5f)
                                                          + dipOn (dip::echoFeedback, 0.4f));
        p.addPreset ("Wet Dry Swell", "PERFORMANCE", grainCore (300, 0.7f, 0.5f, 0.3f) + space (0.4f, 0.8f, 6.0f, 0.4f)
                                                         + ramp (RS::Sine, rate::bars2) + dipOn (dip::mix, 0.6f));
        p.addPreset ("Everything Moves", "PERFORMANCE", grainCore (200, 0.6f, 0.4f, 0.5f) + colorSlot (ET::Filter, 0.5f, 0.4f, 1)
                                                            + motionSlot (ET::Chorus, 0.2f, 0.4f, 0.3f) + echo (0.2f, n1_8D, 0.4f, 0.6f)
                                                            + space (0.3f, 0.7f, 4.0f, 0.4f) + ramp (RS::Random, rate::bars2)
                                                            + dipOn (dip::focus, 0.3f) + dipOn (dip::blur, 0.4f)
                                                            + dipOn (dip::colorA, 0.3f) + dipOn (dip::motionA, 0.3f)
                                                            + dipOn (dip::echo, 0.2f) + dipOn (dip::space, 0.2f));
    }
} // namespace

void addPresetPacks (PresetList& presets)
{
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
