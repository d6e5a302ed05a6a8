#pragma once

// Listening to the factory presets by measurement: test signals (a drum loop, a sustained chord
// progression, a lone hit), a render of a preset through the whole processor as a host plays it,
// and the numbers that say whether a preset does what it promises. Shared by the preset sound
// test and the table tool.

#include "model/ParamSpec.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace qorv::test
{

constexpr double presetBpm = 120.0;

/** Four bars of drums at 120 bpm (kick, snare, hats, a fill in the fourth bar), repeated. Peaks
    near -8 dBFS. */
juce::AudioBuffer<float> makeDrumLoop (double rate, double seconds);

/** A sustained chord progression, one chord a bar (A minor, F, C, G), RMS near -17 dBFS. */
juce::AudioBuffer<float> makeChords (double rate, double seconds);

/** The progression's first chord held for its bar (2 s at 120 bpm), then silence, `seconds` long. */
juce::AudioBuffer<float> makeHeldChord (double rate, double seconds);

/** Silence with one short hit at `hitSeconds`. */
juce::AudioBuffer<float> makeLoneHit (double rate, double seconds, double hitSeconds);

/** How a preset is played: which preset, whether its DIPs are switched off afterwards (to hear
    what they move), and whether the looper records two bars from the start and plays them. */
struct PresetRender
{
    int program = 0;
    bool dipsOff = false;
    bool recordLoop = false;
    /** A second preset loaded at frame switchAt (a multiple of the host block of 512), as a
        program change loads it between two host blocks; -1 none. */
    int switchTo = -1;
    int switchAt = 0;
    /** When not empty, only these parameters take the second preset's values at the switch. */
    std::vector<int> switchOnly {};
};

/** A factory preset's values laid over the defaults, as loading it sets them. */
qorv::kyt::ParamVector presetValues (int program);

/** Loads the preset into a new prepared processor through `loadFactoryPreset`, then plays the
    input through it in host blocks of 512 with the transport running at 120 bpm (loading the
    second preset on the way, if one is named), and returns the output. */
juce::AudioBuffer<float> renderPreset (const PresetRender& how, const juce::AudioBuffer<float>& input, double rate);

/** RMS over frames [from, to) of both channels, in dBFS (-200 for silence). */
double rmsDb (const juce::AudioBuffer<float>& b, int from, int to);

/** Loudness over frames [from, to): the mean square after the broadcast loudness weighting (a
    high-pass near 38 Hz and a 4 dB shelf above 1.5 kHz), in dB. Differences between two
    signals' values are differences in perceived loudness. */
double loudnessDb (const juce::AudioBuffer<float>& b, int from, int to, double rate);

/** RMS of a - b over frames [from, to), in dBFS. */
double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to);

/** Largest magnitude, in dBFS. */
double peakDb (const juce::AudioBuffer<float>& b);

/** Share of samples (0..1) in the output stage's soft-clip region (|x| > 0.7). */
double clippedShare (const juce::AudioBuffer<float>& b, int from, int to);

/** The power-weighted mean frequency over frames [from, to) of both channels, in Hz: from the
    RMS of the signal's first difference over its RMS (2 sin (w / 2) per sample at w). 0 for
    silence. */
double meanFrequency (const juce::AudioBuffer<float>& b, int from, int to, double rate);

/** Peak over RMS of frames [from, to), in dB. */
double crestDb (const juce::AudioBuffer<float>& b, int from, int to);

/** How the level changes over frames [from, to): the slope of a least-squares line through the
    RMS of 50 ms windows (those of digital silence left out), in dB per second (negative: it
    decays). */
double levelSlopeDb (const juce::AudioBuffer<float>& b, int from, int to, double rate);

/** Seconds from frame `from` to the end of the last 50 ms window whose RMS is above thresholdDb
    (dBFS); 0 when none is. */
double secondsAbove (const juce::AudioBuffer<float>& b, int from, double thresholdDb, double rate);

/** How long a sound is held once its input stops at frame `from`: seconds until the end of the
    last of the 0.5 s windows in a row from there whose RMS lies within rangeDb of referenceDb
    (dBFS); 0 when the first does not. */
double secondsHeldWithin (const juce::AudioBuffer<float>& b, int from, double referenceDb, double rangeDb, double rate);

/** Whether every sample is a finite number. */
bool allFinite (const juce::AudioBuffer<float>& b);

/** Whether a preset switches on at least one DIP. */
bool presetHasDips (int program);

} // namespace qorv::test
