// Listens to every factory preset by measurement and prints one row per preset, for designing
// and checking the presets (not a test: run by hand).
//
//     qorv_preset_table [FIRST [LAST]]     programs FIRST..LAST (default all)
//     qorv_preset_table --character [FIRST [LAST]]   the character columns below instead
//
// Columns, each over the last eight of twelve seconds at 120 bpm, 44.1 kHz:
//   drums / chord  lvl  output loudness minus input loudness (dB, broadcast weighting)
//                  chg  how far the output is from INIT's, relative to the input (dB)
//                  pk   output peak (dBFS); clip: share of samples in the soft-clip region (%)
//   tail           what follows a lone hit, from 0.3 s to 6 s after it, minus INIT's (dB)
//   dips           how far the output moves when the preset's DIPs are switched off (dB, the
//                  larger of drums and chord; "-" without DIPs)
//   loop           LOOPER presets: chg with two bars recorded into the looper (dB)
// and flags for what does not sound as it should: LEVEL when the two levels differ from the
// input's by more than 6 dB on average or one by more than 9 dB.
//
// The character columns, for presets whose names promise something (dark, runaway, frozen,
// octave, smashed):
//   wet kHz   brightness of what the preset adds to the drums (output minus input, 2 to 8 s):
//             its power-weighted mean frequency, from the ratio of its slope's RMS to its RMS
//   dB/s      how the output changes once four seconds of drums stop (a line through its level
//             from 1 to 4 s after): negative decays, 0 or more holds or runs away
//   -40 s     seconds after the drums stop until the output stays 40 dB under their level
//   oct dB    a 440 Hz sine played for 3 s, then silence: the level at 880 Hz minus that at
//             440 Hz in the tail from 0.5 to 2.5 s after it stops
//   crest     peak over RMS of the output with the drums playing (the input's is printed first)
//   hold lo/hi  a chord held 2 s, then silence: the lowest and the highest level of the 0.5 s
//             windows over the 10 s after it stops, minus the level while it played (dB), and
//   12 s      seconds after it stops that the output stays within 12 dB of that level

#include "PresetSound.h"
#include "StereoSignals.h"
#include "ToneLevel.h"

#include "content/FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace qorv::test;

namespace
{
    constexpr double rate = 44100.0;
    constexpr double seconds = 12.0;
    constexpr double settled = 4.0;
    constexpr double hitAt = 4.0;
    constexpr double hitSeconds = 10.0;

    struct Inputs
    {
        juce::AudioBuffer<float> drums = makeDrumLoop (rate, seconds);
        juce::AudioBuffer<float> chords = makeChords (rate, seconds);
        juce::AudioBuffer<float> hit = makeLoneHit (rate, hitSeconds, hitAt);
    };

    struct Reference
    {
        juce::AudioBuffer<float> drums, chords, drumsLoop;
        double tail = 0.0;
    };

    int from() { return (int) (settled * rate); }
    int to() { return (int) (seconds * rate); }
    int tailFrom() { return (int) ((hitAt + 0.3) * rate); }

    std::string number (double v)
    {
        char s[16];
        std::snprintf (s, sizeof (s), "%6.1f", v < -99.0 ? -99.0 : v);
        return s;
    }

    /** The level of hz over frames [from, to) of both channels, in dB. */
    double toneDb (const juce::AudioBuffer<float>& b, int from, int to, double hz)
    {
        double power = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            power += goertzelPower (b.getReadPointer (c) + from, (size_t) (to - from), hz, rate);
        return decibels (std::sqrt (std::max (0.0, power)));
    }

    /** The character columns of programs first..last (see the header). */
    int printCharacter (int first, int last)
    {
        const auto& presets = qorv::kyt::factoryPresets();
        const double stopAt = 4.0, length = 10.0;
        const auto drums = makeDrumLoop (rate, 8.0);
        auto stopping = makeDrumLoop (rate, length);
        stopping.clear ((int) (stopAt * rate), stopping.getNumSamples() - (int) (stopAt * rate));
        auto sine = makeSine ((int) (7.0 * rate), rate, 440.0, 0.25f);
        sine.clear ((int) (3.0 * rate), sine.getNumSamples() - (int) (3.0 * rate));
        const auto chord = makeHeldChord (rate, 12.0);
        const int chordStop = (int) (2.0 * rate);

        const int stop = (int) (stopAt * rate);
        const double drumsDb = rmsDb (stopping, (int) rate, stop);
        std::printf ("%-4s %-22s %-13s %7s %7s %6s %7s %6s %7s %6s %5s   (input crest %.1f dB)\n", "prog", "name", "category",
                     "wet kHz", "dB/s", "-40 s", "oct dB", "crest", "hold lo", "hi", "12 s", crestDb (drums, 2 * (int) rate, drums.getNumSamples()));

        for (int n = first; n <= last && n < (int) presets.size(); ++n)
        {
            const auto& p = presets[(size_t) n];
            const auto played = renderPreset ({ n }, drums, rate);
            auto wet = played;
            for (int c = 0; c < 2; ++c)
                wet.addFrom (c, 0, drums, c, 0, drums.getNumSamples(), -1.0f);
            const double centroid = meanFrequency (wet, 2 * (int) rate, wet.getNumSamples(), rate) / 1000.0;
            const double crest = crestDb (played, 2 * (int) rate, played.getNumSamples());

            const auto after = renderPreset ({ n }, stopping, rate);
            const double slope = levelSlopeDb (after, stop + (int) rate, stop + 4 * (int) rate, rate);
            const double below = secondsAbove (after, stop, drumsDb - 40.0, rate);

            const auto shimmer = renderPreset ({ n }, sine, rate);
            const int a = (int) (3.5 * rate), b = (int) (5.5 * rate);
            const double octave = toneDb (shimmer, a, b, 880.0) - toneDb (shimmer, a, b, 440.0);

            const auto held = renderPreset ({ n }, chord, rate);
            const double heldDb = rmsDb (held, (int) (0.5 * rate), chordStop);
            double lowest = 200.0, highest = -200.0;
            for (int i = chordStop; i + (int) (0.5 * rate) <= held.getNumSamples(); i += (int) (0.5 * rate))
            {
                const double level = rmsDb (held, i, i + (int) (0.5 * rate)) - heldDb;
                lowest = std::min (lowest, level);
                highest = std::max (highest, level);
            }
            const double within = secondsHeldWithin (held, chordStop, heldDb, 12.0, rate);

            std::printf ("%4d %-22.22s %-13.13s %7.2f %7.2f %6.2f %7.1f %6.1f %7.1f %6.1f %5.1f\n", n, p.name.toRawUTF8(),
                         p.category.toRawUTF8(), centroid, slope, below, octave, crest, lowest, highest, within);
            std::fflush (stdout);
        }
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto& presets = qorv::kyt::factoryPresets();
    const bool character = argc > 1 && std::string (argv[1]) == "--character";
    if (character)
    {
        --argc;
        ++argv;
    }
    const int first = argc > 1 ? std::atoi (argv[1]) : 0;
    const int last = argc > 2 ? std::atoi (argv[2]) : (int) presets.size() - 1;
    if (character)
        return printCharacter (first, last);

    const Inputs in;
    Reference init;
    init.drums = renderPreset ({ 0 }, in.drums, rate);
    init.chords = renderPreset ({ 0 }, in.chords, rate);
    init.drumsLoop = renderPreset ({ 0, false, true }, in.drums, rate);
    init.tail = rmsDb (renderPreset ({ 0 }, in.hit, rate), tailFrom(), in.hit.getNumSamples());

    const double drumsIn = rmsDb (in.drums, from(), to());
    const double chordsIn = rmsDb (in.chords, from(), to());
    const double drumsLoud = loudnessDb (in.drums, from(), to(), rate);
    const double chordsLoud = loudnessDb (in.chords, from(), to(), rate);

    std::printf ("%-4s %-22s %-13s | %-27s | %-27s | %6s %6s %6s | flags\n", "prog", "name", "category", "drums lvl chg pk clip",
                 "chord lvl chg pk clip", "tail", "dips", "loop");

    int flagged = 0;
    for (int n = first; n <= last && n < (int) presets.size(); ++n)
    {
        const auto& p = presets[(size_t) n];
        const auto drums = renderPreset ({ n }, in.drums, rate);
        const auto chords = renderPreset ({ n }, in.chords, rate);
        const auto hit = renderPreset ({ n }, in.hit, rate);

        const double dLvl = loudnessDb (drums, from(), to(), rate) - drumsLoud;
        const double cLvl = loudnessDb (chords, from(), to(), rate) - chordsLoud;
        const double dChg = differenceDb (drums, init.drums, from(), to()) - drumsIn;
        const double cChg = differenceDb (chords, init.chords, from(), to()) - chordsIn;
        const double dClip = 100.0 * clippedShare (drums, from(), to());
        const double cClip = 100.0 * clippedShare (chords, from(), to());
        const double tail = rmsDb (hit, tailFrom(), hit.getNumSamples()) - init.tail;

        double dips = -200.0;
        if (presetHasDips (n))
        {
            const auto drumsStill = renderPreset ({ n, true }, in.drums, rate);
            const auto chordsStill = renderPreset ({ n, true }, in.chords, rate);
            dips = std::max (differenceDb (drums, drumsStill, from(), to()) - drumsIn,
                             differenceDb (chords, chordsStill, from(), to()) - chordsIn);
        }

        double loop = -200.0;
        if (p.category == "LOOPER")
            loop = differenceDb (renderPreset ({ n, false, true }, in.drums, rate), init.drumsLoop, from(), to()) - drumsIn;

        std::string flags;
        const bool finite = allFinite (drums) && allFinite (chords) && allFinite (hit);
        if (! finite)
            flags += " NOT-FINITE";
        if (rmsDb (drums, from(), to()) < -50.0 || rmsDb (chords, from(), to()) < -50.0)
            flags += " SILENT";
        if (dClip > 1.0 || cClip > 1.0)
            flags += " CLIPS";
        if (std::abs (dLvl + cLvl) > 12.0 || std::abs (dLvl) > 9.0 || std::abs (cLvl) > 9.0)
            flags += " LEVEL";
        if (n > 0 && std::max ({ dChg, cChg, loop }) < -30.0)
            flags += " NO-CHANGE";
        if (presetHasDips (n) && dips < -30.0)
            flags += " DIPS-STILL";
        if (p.category == "ECHO" && tail < 10.0)
            flags += " NO-ECHO";
        if (! flags.empty())
            ++flagged;

        std::printf ("%4d %-22.22s %-13.13s | %s %s %s %4.1f | %s %s %s %4.1f | %s %s %s |%s\n", n, p.name.toRawUTF8(),
                     p.category.toRawUTF8(), number (dLvl).c_str(), number (dChg).c_str(), number (peakDb (drums)).c_str(),
                     dClip, number (cLvl).c_str(), number (cChg).c_str(), number (peakDb (chords)).c_str(), cClip,
                     number (tail).c_str(), presetHasDips (n) ? number (dips).c_str() : "     -",
                     p.category == "LOOPER" ? number (loop).c_str() : "     -", flags.c_str());
        std::fflush (stdout);
    }

    std::printf ("%d preset(s) flagged\n", flagged);
    return flagged == 0 ? 0 : 1;
}
