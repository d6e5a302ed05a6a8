// Listens to every factory preset by measurement and prints one row per preset, for designing
// and checking the presets (not a test: run by hand).
//
//     qorv_preset_table [FIRST [LAST]]     programs FIRST..LAST (default all)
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

#include "PresetSound.h"

#include "content/FactoryPresets.h"

#include <juce_events/juce_events.h>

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
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto& presets = qorv::kyt::factoryPresets();
    const int first = argc > 1 ? std::atoi (argv[1]) : 0;
    const int last = argc > 2 ? std::atoi (argv[2]) : (int) presets.size() - 1;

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
